/*
 * Rewrites the command lists of the common events in place so that they run with less work.
 * PrecompileCommonEvents brings every command back to its slow form, takes a backup, and then
 * passes over each event for skippable runs, for loops forwards and backwards, and for the
 * remaining commands. Results are left in the command itself: a fast code, line numbers in
 * jumpTargets, and packed positions in operandRefs. The Resolve functions turn such a position
 * into a pointer at the moment of use. A command that does not fit keeps its slow code, and in
 * test play a ValWatch text puts all lists back.
 */
#include "engine/interpreter/common_event_precompiler.h"

#include <algorithm>
#include <deque>
#include <vector>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/common_event_list.h"
#include "engine/data/database.h"
#include "engine/data/database_name_index.h"
#include "engine/interpreter/variable_reference.h"
#include "engine/state/engine_globals.h"
#include "media/system/system_core.h"
#include "media/system/system_time.h"
#include "media/system/window.h"

namespace {

void LibraryWindowTitle(const std::string& title) { DiVod::Window_SetTitle(title.c_str()); }
void LibraryProcessMessages() { DiVod::System_ProcessMessages(); }
void LibraryWaitMs(int32_t milliseconds) { DiVod::System_WaitMs(milliseconds); }

// Null members take the library's.
PrecompilerServices WithLibrary(PrecompilerServices table) {
  if (table.setWindowTitle == nullptr) table.setWindowTitle = LibraryWindowTitle;
  if (table.processMessages == nullptr) table.processMessages = LibraryProcessMessages;
  if (table.waitMs == nullptr) table.waitMs = LibraryWaitMs;
  return table;
}

// Assigned here and in SetPrecompilerServices, both through WithLibrary, so no member is null and
// the passes call them without a test.
PrecompilerServices services = WithLibrary({});

// The message loop gets a turn every this many common events.
constexpr int32_t kEventsPerMessagePump = 40;
// The notice stays in the window title at least this long.
constexpr int32_t kValWatchNoticeMs = 400;
// The count field of a condition can hold up to 15. Four is what the jump data has room for: slots
// 2 to 5 for the comparisons and 6 to 9 for their case lines.
constexpr int32_t kMaxConditions = 4;
// Four comparison cases and one else case.
constexpr int32_t kMaxRecordedCases = 5;
// Same value as the constant of this name in command_interpreter.h. Keep the two equal, since
// label jumps place it in the loop-stack changes.
constexpr int32_t kEndlessLoopCount = 2000000000;

// Slow command codes the passes look at.
enum : int32_t {
  kCommentCode = 103,
  kDebugTextCode = 106,
  kDebugClearCode = 107,
  kConditionCode = 111,
  kVariableOperationCode = 121,
  kEndlessLoopCode = 170,
  kLoopBreakCode = 171,
  kLoopContinueCode = 176,
  kCountedLoopCode = 179,
  kLabelCode = 212,
  kJumpToLabelCode = 213,
  kDatabaseCode = 250,
  kCaseCode = 401,
  kElseCaseCode = 420,
  kLoopEndCode = 498,
  kBranchEndCode = 499,
};

// ---------------------------------------------------------------------------------------------
// Operand identities, packed into 32 bits so they fit a pointer-sized entry on any target:
// bits 30-31 the kind; an argument: bits 0-7 its index; a numbered variable: bits 17-20 the list,
// bits 0-16 the element; a common-event self variable: bits 7-20 the event, bits 0-6 the slot; a
// database cell: bits 28-29 the database (DatabaseRange), bits 21-27 the type, bits 7-20 the row,
// bits 0-6 the field.

enum class OperandKind : uint32_t { kArgument = 0, kNumbered = 1, kCommonSelf = 2, kDatabase = 3 };

// These limits double as the masks that cut a field out of a packed value, so each must match its
// bit width in the layout above.
constexpr uint32_t kMaxPackedArgument = 0xFF;
constexpr int32_t kMaxPackedEvent = 0x3FFF;
constexpr int32_t kMaxPackedType = 0x7F;
constexpr int32_t kMaxPackedRow = 0x3FFF;
constexpr int32_t kMaxPackedField = 0x7F;

// The result is a number in pointer form and must not be dereferenced. The payload has to stay
// below bit 30 or it changes the kind. Kind 0 with index 0 packs to null, so a null entry reads as
// argument 0, not as "no operand".
OperandReference Pack(OperandKind kind, uint32_t payload) {
  return reinterpret_cast<OperandReference>(static_cast<uintptr_t>((static_cast<uint32_t>(kind) << 30) | payload));
}

uint32_t Unpack(OperandReference reference) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(reference));
}

OperandKind KindOf(uint32_t packed) { return static_cast<OperandKind>(packed >> 30); }

// Callers check the limits first, because a value that is too large spills into the neighbouring
// field. Type 3, row 5 and field 2 give 3 * 2097152 + 5 * 128 + 2 = 6292098 below the range bits.
OperandReference PackDatabase(DatabaseRange range, int32_t type, int32_t row, int32_t field) {
  return Pack(OperandKind::kDatabase, (static_cast<uint32_t>(range) << 28) | (static_cast<uint32_t>(type) << 21) |
                                          (static_cast<uint32_t>(row) << 7) | static_cast<uint32_t>(field));
}

DatabaseRange PackedDatabaseRange(uint32_t packed) { return static_cast<DatabaseRange>((packed >> 28) & 3); }

// The database command selects 0 changeable, 1 system, 2 user.
DatabaseRange RangeOfDatabaseSelector(int32_t selector) {
  switch (selector) {
    case 0:
      return DatabaseRange::kChangeable;
    case 1:
      return DatabaseRange::kSystem;
    case 2:
      return DatabaseRange::kUser;
    default:
      // kNone makes PrecompileDatabaseOperation leave the command as it is.
      return DatabaseRange::kNone;
  }
}

// ---------------------------------------------------------------------------------------------
// Command access

int32_t CodeOf(const EventCommand& command) { return command.intArgs.empty() ? 0 : command.intArgs[0]; }

void SetCode(EventCommand& command, int32_t code) {
  if (!command.intArgs.empty()) command.intArgs[0] = code;
}

bool HasArgument(const EventCommand& command, size_t index) { return index < command.intArgs.size(); }

// A missing argument reads 0. Where a missing one and a literal 0 must differ, the caller also
// asks HasArgument, as the counted loop does.
int32_t Argument(const EventCommand& command, size_t index) {
  return HasArgument(command, index) ? command.intArgs[index] : 0;
}

bool FirstTextStartsWith(const EventCommand& command, const char* prefix) {
  // rfind from position 0 compares at the start of the text only, without searching the rest.
  return !command.stringArgs.empty() && command.stringArgs[0].rfind(prefix, 0) == 0;
}

bool IsLoopStart(int32_t code) { return code == kEndlessLoopCode || code == kCountedLoopCode; }

// The line of the next command after line with the same indent; the last line when there is none.
int32_t NextLineWithIndent(const std::vector<EventCommand>& commands, int32_t line) {
  const uint8_t indent = commands[static_cast<size_t>(line)].indent;
  const int32_t count = static_cast<int32_t>(commands.size());
  for (int32_t i = line + 1; i < count; ++i) {
    if (commands[static_cast<size_t>(i)].indent == indent) return i;
  }
  // Asked about the last line, this returns that same line.
  return count - 1;
}

// A stack of lines whose empty top reads -1 and whose empty pop does nothing.
class LineStack {
 public:
  int32_t Top() const { return lines_.empty() ? -1 : lines_.back(); }
  void Push(int32_t line) { lines_.push_back(line); }
  int32_t Pop() {
    if (lines_.empty()) return -1;
    const int32_t line = lines_.back();
    lines_.pop_back();
    return line;
  }

 private:
  // Starts with -1 at the bottom. Popping it is harmless, since an empty stack reads -1 as well,
  // so surplus loop ends need no special care.
  std::vector<int32_t> lines_{-1};
};

// ---------------------------------------------------------------------------------------------
// Passes

// Every command back to its slow form without jump data, so that the passes below see the same
// list at every run and a run gives the same result as the first.
void RestoreSlowForms(std::vector<EventCommand>& commands) {
  for (EventCommand& command : commands) {
    // Just the code and the jump data go back. Database names that were already replaced by
    // numbers in intArgs stay replaced, and a debug text turned into a comment stays a comment.
    SetCode(command, SlowCommandCode(CodeOf(command)));
    command.jumpTargets.clear();
    command.operandRefs.clear();
  }
}

bool IsSkippable(const EventCommand& command) {
  const int32_t code = CodeOf(command);
  if (code == kCommentCode) return true;
  // In test play debug commands have to run. It also keeps a ValWatch text from disappearing into
  // a skipped run before PrecompileDebugText has seen it.
  if (TestPlayFlag != 0) return false;
  // A debug text that shows a message box stays a command outside test play too.
  if (code == kDebugTextCode) return !FirstTextStartsWith(command, "MessageBox:");
  return code == kDebugClearCode;
}

void MarkSkippedRuns(std::vector<EventCommand>& commands) {
  int32_t runStart = -1;
  const int32_t count = static_cast<int32_t>(commands.size());
  for (int32_t line = 0; line < count; ++line) {
    if (IsSkippable(commands[static_cast<size_t>(line)])) {
      if (runStart < 0) runStart = line;
      continue;
    }
    if (runStart >= 0 && line - runStart >= 2) {
      EventCommand& first = commands[static_cast<size_t>(runStart)];
      // Only the head of the run changes. Its former code is not kept: SlowCommandCode gives a
      // comment back, even where the head was a debug command.
      SetCode(first, kFastSkipRun);
      first.jumpTargets = {line - 1};
    }
    runStart = -1;
  }
}

void MarkLoopContinuesForward(std::vector<EventCommand>& commands) {
  LineStack starts;
  const int32_t count = static_cast<int32_t>(commands.size());
  for (int32_t line = 0; line < count; ++line) {
    EventCommand& command = commands[static_cast<size_t>(line)];
    const int32_t code = CodeOf(command);
    if (IsLoopStart(code)) {
      starts.Push(line);
    } else if (code == kLoopEndCode) {
      starts.Pop();
    } else if (code == kLoopContinueCode && starts.Top() != -1) {
      SetCode(command, kFastLoopContinue);
      command.jumpTargets = {starts.Top(), 0};
    }
  }
}

void MarkLoopsBackward(std::vector<EventCommand>& commands) {
  LineStack ends;
  // Read from the bottom up, loop ends open a loop and loop starts close it, so the top of the
  // stack is the end of the innermost loop around the current line.
  for (int32_t line = static_cast<int32_t>(commands.size()) - 1; line >= 0; --line) {
    EventCommand& command = commands[static_cast<size_t>(line)];
    const int32_t code = CodeOf(command);
    if (code == kFastLoopContinue) {
      // The loop has a start but no end, so the mark from the forward pass is taken back.
      if (ends.Top() == -1 || command.jumpTargets.size() < 2) {
        SetCode(command, kLoopContinueCode);
        command.jumpTargets.clear();
      } else {
        command.jumpTargets[1] = ends.Top();
      }
    } else if (code == kEndlessLoopCode) {
      const int32_t end = ends.Pop();
      if (end != -1) {
        // The end command gets the line of its start, the way back for the next repetition.
        SetCode(commands[static_cast<size_t>(end)], kFastEndlessLoopEnd);
        commands[static_cast<size_t>(end)].jumpTargets = {line};
      }
    } else if (code == kLoopBreakCode) {
      if (ends.Top() != -1) {
        SetCode(command, kFastLoopBreak);
        command.jumpTargets = {ends.Top()};
      }
    } else if (code == kCountedLoopCode) {
      // A count of the literal 0 skips the loop; without a loop end there is nowhere to go.
      if (Argument(command, 1) == 0 && HasArgument(command, 1) && ends.Top() != -1) {
        SetCode(command, kFastEmptyCountedLoop);
        command.jumpTargets = {ends.Top()};
      }
      // Done for the empty loop too, so its end is paired and the stack stays level for the loops
      // around it.
      const int32_t end = ends.Pop();
      if (end != -1) {
        SetCode(commands[static_cast<size_t>(end)], kFastCountedLoopEnd);
        commands[static_cast<size_t>(end)].jumpTargets = {line};
      }
    } else if (code == kLoopEndCode) {
      ends.Push(line);
    }
  }
}

// The label a jump at line jumpLine goes to, with the loop-stack changes on the way: J = [1, line,
// count, a1, b1, ...]. Empty when the label is missing.
std::vector<int32_t> FindLabelJump(const std::vector<EventCommand>& commands, int32_t jumpLine, const std::string& label) {
  // kBefore: neither the jump nor the label seen yet. kBetween: the label was found first, so the
  // jump goes backwards. kAfter: the jump was reached first, so the label is searched below it. A
  // label above the jump thus wins over one below, and among several on the same side the first in
  // the list wins.
  enum class State { kBefore, kBetween, kAfter };
  State state = State::kBefore;
  // The loops open at the current line; pairs collects the changes the jump must make to that
  // stack, with -1 for a pop and an entry for a push.
  std::vector<int32_t> loops;
  std::deque<int32_t> pairs;
  int32_t target = -1;
  const auto popLoop = [&loops](int32_t& entry) {
    // A loop end without an open loop changes nothing and adds no pair.
    if (loops.empty()) return false;
    entry = loops.back();
    loops.pop_back();
    return true;
  };
  const int32_t count = static_cast<int32_t>(commands.size());
  for (int32_t line = 0; line < count; ++line) {
    const EventCommand& command = commands[static_cast<size_t>(line)];
    // Loop commands may already carry their fast codes.
    const int32_t code = SlowCommandCode(CodeOf(command));
    // Packs indent and loop kind into one number: an endless loop at indent 2 gives 21, a counted
    // one 20. It is not negative, so it cannot be mistaken for -1.
    const int32_t entry = command.indent * 10 + (code == kEndlessLoopCode ? 1 : 0);
    const bool isLabel = code == kLabelCode && !command.stringArgs.empty() && command.stringArgs[0] == label;
    int32_t popped = 0;
    if (state == State::kBefore) {
      if (line == jumpLine) {
        state = State::kAfter;
      } else if (IsLoopStart(code)) {
        loops.push_back(entry);
      } else if (code == kLoopEndCode) {
        popLoop(popped);
      } else if (isLabel) {
        target = line;
        state = State::kBetween;
      }
    } else if (state == State::kBetween) {
      if (line == jumpLine) break;
      if (IsLoopStart(code)) {
        loops.push_back(entry);
        // A backward jump undoes the lines between label and jump in reverse order, hence
        // push_front: a loop entered there is popped, and a loop left there is pushed again.
        pairs.push_front(-1);
      } else if (code == kLoopEndCode && popLoop(popped)) {
        pairs.push_front(popped);
      }
    } else {
      if (IsLoopStart(code)) {
        loops.push_back(entry);
        pairs.push_back(entry);
      } else if (code == kLoopEndCode && popLoop(popped)) {
        pairs.push_back(-1);
      } else if (isLabel) {
        target = line;
        break;
      }
    }
  }
  if (target < 0) return {};
  std::vector<int32_t> jump = {1, target, static_cast<int32_t>(pairs.size())};
  for (int32_t entry : pairs) {
    if (entry == -1) {
      jump.insert(jump.end(), {-1, -1});
    } else {
      // Undoes the packing: 21 becomes indent 2 with the endless count, 20 becomes indent 2 with
      // count 0.
      jump.insert(jump.end(), {entry / 10, entry % 10 == 1 ? kEndlessLoopCount : 0});
    }
  }
  return jump;
}

void PrecompileJumpToLabel(std::vector<EventCommand>& commands, int32_t line) {
  EventCommand& command = commands[static_cast<size_t>(line)];
  // A label name built from text codes is known only when the jump runs.
  if (command.stringArgs.empty() || command.stringArgs[0].find('\\') != std::string::npos) {
    command.jumpTargets.clear();
    return;
  }
  // The code stays 213. Empty jump data covers both a missing label and a name that is not known
  // yet.
  command.jumpTargets = FindLabelJump(commands, line, command.stringArgs[0]);
}

// The operands of one comparison; false when one has no integer slot to point at.
bool PrecompileComparison(EventCommand& command, int32_t k, int32_t commonEvent) {
  // Each comparison takes three arguments: left, right and flags. Comparison 0 uses arguments 2 to
  // 4, comparison 1 uses 5 to 7. The caller has already sized jumpTargets and operandRefs.
  const size_t leftIndex = static_cast<size_t>(2 + 3 * k);
  if (!HasArgument(command, leftIndex + 2)) return false;
  const int32_t left = command.intArgs[leftIndex];
  const int32_t right = command.intArgs[leftIndex + 1];
  const int32_t flags = command.intArgs[leftIndex + 2];
  if (left >= kChangeableDatabaseFirst) return false;
  const std::optional<OperandReference> leftOperand = VariableOperand(left, commonEvent);
  if (!leftOperand) return false;
  command.operandRefs[static_cast<size_t>(2 * k)] = *leftOperand;
  // Bit 0x10 makes the right side a plain number even when it is large enough to be a variable id.
  if ((flags & 0x10) == 0 && right >= kFirstVariableId) {
    const std::optional<OperandReference> rightOperand = VariableOperand(right, commonEvent);
    if (!rightOperand) return false;
    command.operandRefs[static_cast<size_t>(2 * k + 1)] = *rightOperand;
  } else {
    // A literal is not copied: the operand names the command's own argument, which is argument 3
    // for comparison 0.
    command.operandRefs[static_cast<size_t>(2 * k + 1)] = ArgumentOperand(static_cast<int32_t>(leftIndex + 1));
  }
  command.jumpTargets[static_cast<size_t>(2 + k)] = flags & 15;
  return true;
}

// The case headers of a condition at line, found at its indent up to its branch end. False (slow
// form) for more than five, for a branch without its end, and for fewer case headers than
// comparisons.
bool ScanConditionCases(std::vector<EventCommand>& commands, int32_t line, int32_t comparisons) {
  EventCommand& condition = commands[static_cast<size_t>(line)];
  const uint8_t indent = condition.indent;
  std::vector<int32_t> cases;
  int32_t end = -1;
  const int32_t count = static_cast<int32_t>(commands.size());
  for (int32_t i = line + 1; i < count; ++i) {
    const EventCommand& command = commands[static_cast<size_t>(i)];
    // A smaller indent means that the enclosing block has ended, so this branch has no end of its
    // own. Deeper lines belong to nested commands and are passed over.
    if (command.indent < indent) break;
    if (command.indent != indent) continue;
    const int32_t code = CodeOf(command);
    if (code == kCaseCode || code == kElseCaseCode) cases.push_back(i);
    if (code == kBranchEndCode) {
      end = i;
      break;
    }
  }
  if (end < 0 || cases.size() > static_cast<size_t>(kMaxRecordedCases)) return false;
  // The first case headers must match the comparisons one to one. An else case among them would
  // shift the numbering, so it sends the condition back to the slow form.
  for (int32_t k = 0; k < comparisons; ++k) {
    if (static_cast<size_t>(k) >= cases.size() || CodeOf(commands[static_cast<size_t>(cases[static_cast<size_t>(k)])]) != kCaseCode) {
      return false;
    }
    condition.jumpTargets[static_cast<size_t>(6 + k)] = cases[static_cast<size_t>(k)];
  }
  // Written after all checks have passed, so a failed scan leaves the headers untouched. The
  // leading 2 tells this form from the {1, next line} form that PrecompileCommands gives to
  // headers still without jump data.
  for (int32_t caseLine : cases) commands[static_cast<size_t>(caseLine)].jumpTargets = {2, end};
  for (int32_t i = line + 1; i <= end; ++i) {
    const EventCommand& command = commands[static_cast<size_t>(i)];
    const int32_t code = CodeOf(command);
    if (command.indent == indent && (code == kElseCaseCode || code == kBranchEndCode)) {
      // Where to go when no comparison holds: the else case, or the branch end if there is none.
      // The branch end itself matches the test, so the slot is always filled.
      condition.jumpTargets[10] = i;
      break;
    }
  }
  return true;
}

void PrecompileCondition(std::vector<EventCommand>& commands, int32_t line, int32_t commonEvent) {
  EventCommand& command = commands[static_cast<size_t>(line)];
  const int32_t comparisons = Argument(command, 1) & 15;
  if (comparisons > kMaxConditions) return;
  // Slot 0 is the ready mark, 1 the number of comparisons, 2 to 5 the comparison codes, 6 to 9 the
  // case lines and 10 the else case or branch end. Slot 11 stays 0.
  command.jumpTargets.assign(12, 0);
  command.jumpTargets[1] = comparisons;
  command.operandRefs.assign(static_cast<size_t>(2 * comparisons), nullptr);
  bool fast = true;
  for (int32_t k = 0; k < comparisons && fast; ++k) fast = PrecompileComparison(command, k, commonEvent);
  if (fast) fast = ScanConditionCases(commands, line, comparisons);
  // Both lists must be emptied, since an early stop leaves them partly filled.
  if (!fast) {
    command.jumpTargets.clear();
    command.operandRefs.clear();
    return;
  }
  command.jumpTargets[0] = 1;
  // A single comparison gets a code of its own per comparison code: 2 gives kFastConditionFirst +
  // 2. Other counts keep code 111 and differ from the slow form by their jump data alone.
  if (comparisons == 1) SetCode(command, kFastConditionFirst + command.jumpTargets[2]);
}

// The operand of argument index: the argument itself for a literal, else the variable it names.
std::optional<OperandReference> OperandOfArgument(const EventCommand& command, size_t index, int32_t commonEvent) {
  const int32_t id = Argument(command, index);
  if (id < kFirstVariableId) return ArgumentOperand(static_cast<int32_t>(index));
  return VariableOperand(id, commonEvent);
}

// Each early return leaves the command in its slow form. Later on the operands are recorded even
// if no fast code matches; then code 121 stays, together with its jump data.
void PrecompileVariableOperation(EventCommand& command, int32_t commonEvent) {
  if (!HasArgument(command, 4)) return;
  const int32_t target = command.intArgs[1];
  const int32_t a = command.intArgs[2];
  const int32_t b = command.intArgs[3];
  const int32_t flags = command.intArgs[4];
  VariableStore& store = GameVariableStore;
  if (target == kChangeableDatabaseFirst || (flags & 0x100FF) != 0) return;
  if (!store.IsIntegerVariable(a) || !store.IsIntegerVariable(b)) return;
  if (a >= kUserDatabaseFirst || b >= kUserDatabaseFirst) return;
  const std::optional<OperandReference> targetOperand = VariableOperand(target, commonEvent);
  const std::optional<OperandReference> aOperand = OperandOfArgument(command, 2, commonEvent);
  const std::optional<OperandReference> bOperand = OperandOfArgument(command, 3, commonEvent);
  if (!targetOperand || !aOperand || !bOperand) return;
  // Fixed order for the Resolve functions: 0 the target, 1 and 2 the two operands.
  command.operandRefs = {*targetOperand, *aOperand, *bOperand};
  // Flags 0x2100 give assignment 1 and operation 2, and so the code kFastVariableOperationFirst +
  // 12.
  const int32_t assignment = (flags >> 8) & 15;
  const int32_t operation = (flags >> 12) & 15;
  command.jumpTargets.assign(8, 0);
  // 2 marks an operation whose second operand has no effect, a + 0 or a - 0.
  command.jumpTargets[0] = (operation == 0 || operation == 1) && b == 0 ? 2 : 1;
  command.jumpTargets[1] = assignment;
  command.jumpTargets[2] = operation;
  if (assignment < 4 && operation < 3) {
    SetCode(command, kFastVariableOperationFirst + 10 * assignment + operation);
    return;
  }
  const bool literals = a < kFirstVariableId && b < kFirstVariableId;
  // 64 bits, because two operands of 2000000000 would overflow a 32-bit sum.
  const int64_t sum = static_cast<int64_t>(a) + b;
  const int64_t difference = static_cast<int64_t>(a) - b;
  // Assignment 4 gets a fast code only if the result is known now and is not 0. With variables the
  // result could become 0 later, so they stay with code 121.
  if (assignment == 4 && literals && ((operation == 0 && sum != 0) || (operation == 1 && difference != 0))) {
    SetCode(command, kFastVariableOperationFirst + 40 + operation);
  }
}

// Names of types, rows and fields given by text become numbers once.
void ResolveDatabaseNames(EventCommand& command, int32_t selector) {
  std::vector<int32_t>& a = command.intArgs;
  const std::vector<std::string>& texts = command.stringArgs;
  // Bits 0x10000, 0x20000 and 0x40000 say that type, row and field are given by name, in texts 1,
  // 2 and 3. The caller has made sure that argument 4 exists.
  if ((a[4] & 0xF0000) == 0 || texts.size() < 2) return;
  const int32_t entry = selector;  // the index entries follow the selector's order
  if ((a[4] & 0x10000) != 0) {
    if (const std::optional<int32_t> type = GameDatabaseNameIndex.FindTypeNumber(entry, texts[1])) {
      a[1] = *type;
      // The number is stored in any case, but the name flag stays while row or field is -3. A name
      // that is not found leaves both number and flag as they were.
      if (a[2] != -3 && a[3] != -3) a[4] &= ~0x10000;
    }
  }
  // Rows and fields are looked up within a type, so the type must be a plain number by now, either
  // given or just resolved.
  if (a[1] < 0 || a[1] > 999999) return;
  // Rows of the changeable database, selector 0, are not resolved. Their flag stays set, which
  // also keeps the command from getting a fast code.
  if ((a[4] & 0x20000) != 0 && selector != 0 && texts.size() > 2) {
    if (const std::optional<int32_t> data = GameDatabaseNameIndex.FindDataNumber(entry, a[1], texts[2])) {
      a[2] = *data;
      if (a[3] != -3) a[4] &= ~0x20000;
    }
  }
  if ((a[4] & 0x40000) != 0 && texts.size() > 3) {
    if (const std::optional<int32_t> field = GameDatabaseNameIndex.FindFieldNumber(entry, a[1], texts[3])) {
      a[3] = *field;
      if (a[2] != -3) a[4] &= ~0x40000;
    }
  }
}

void PrecompileDatabaseOperation(EventCommand& command, int32_t commonEvent) {
  if (!HasArgument(command, 4)) return;
  const int32_t selector = (command.intArgs[4] >> 8) & 15;
  const DatabaseRange range = RangeOfDatabaseSelector(selector);
  if (range == DatabaseRange::kNone) return;
  // Runs before the checks below, so resolved names remain even when the command keeps its slow
  // code.
  ResolveDatabaseNames(command, selector);
  command.jumpTargets.clear();
  if (command.intArgs.size() <= 5) return;
  const std::vector<int32_t>& a = command.intArgs;
  Database& database = DatabaseOfRange(range);
  // Type and field must be plain numbers, while the row may also be a variable. The order counts:
  // HasTable is asked before the field count, and both before tables and fieldCodes are indexed
  // below.
  const bool simple = GameVariableStore.IsIntegerVariable(a[5]) && a[1] >= 0 && a[1] <= 999999 && a[3] >= 0 &&
                      a[3] <= 999999 && a[2] >= 0 && (a[4] & 15) == 0 && a[5] < kUserDatabaseFirst &&
                      (a[4] & 0x20000) == 0 && database.HasTable(a[1]) && a[3] < database.GetDatabaseFieldCount(a[1]);
  if (!simple) return;
  const DatabaseFieldCode code = database.tables[static_cast<size_t>(a[1])].fieldCodes[static_cast<size_t>(a[3])];
  if (!IsIntegerFieldCode(code)) return;
  const std::optional<OperandReference> data = OperandOfArgument(command, 2, commonEvent);
  const std::optional<OperandReference> value = OperandOfArgument(command, 5, commonEvent);
  const std::optional<OperandReference> initial = FieldInitialValueOperand(static_cast<int32_t>(range), a[1], a[3]);
  if (!data || !value || !initial) return;
  const int32_t direction = (a[4] >> 12) & 15;
  // A row given by a variable has an id far above any usual row count and so does not pass as
  // known. Changeable rows are not marked known.
  const bool rowKnown = selector != 0 && a[2] < database.GetDatabaseDataCount(a[1]);
  // Slot 0 is the ready mark, 1 the field code less 1000 (1003 gives 3), 2 bits 4 to 7 of the
  // flags, 3 the direction from bits 12 to 15, and 4 whether the row exists now.
  command.jumpTargets = {1, code - 1000, (a[4] >> 4) & 15, direction, rowKnown ? 1 : 0};
  // Order: 0 the database, 1 the row, 2 the value, 3 the field's initial value. The last needs
  // ResolveFieldInitialValueOperand.
  command.operandRefs = {DatabaseOperand(static_cast<int32_t>(range)), *data, *value, *initial};
  SetCode(command, kFastDatabaseCellFirst + direction);
}

// False when the run must stop (the notice that a watched variable turns the precompiler off).
bool PrecompileDebugText(EventCommand& command, std::vector<CommonEvent>& backup) {
  if (TestPlayFlag != 0) {
    if (!FirstTextStartsWith(command, "ValWatch:")) return true;
    // Entry by entry, so the lists keep their storage for interpreters that run them.
    const size_t restored = std::min(backup.size(), CommonEventList.size());
    // Also undoes the events finished earlier. It overwrites the list that command belongs to, so
    // neither this function nor its callers may touch the commands afterwards; the false result
    // makes them return at once.
    for (size_t i = 0; i < restored; ++i) CommonEventList[i].commands = backup[i].commands;
    services.setWindowTitle(GetMessageText(L"* ValWatch機能が使われているためコモンイベント高速化「オフ」で起動します。"));
    // One turn of the message loop while the notice stands, before the wait begins.
    services.processMessages();
    services.waitMs(kValWatchNoticeMs);
    return false;
  }
  // Outside test play an ordinary debug text has nothing to do and becomes a comment.
  if (!FirstTextStartsWith(command, "MessageBox:")) SetCode(command, kCommentCode);
  return true;
}

// Pass 4 over one common event; false when the whole run stops.
bool PrecompileCommands(std::vector<EventCommand>& commands, int32_t commonEvent, std::vector<CommonEvent>& backup) {
  const int32_t count = static_cast<int32_t>(commands.size());
  // Must go from top to bottom: a condition that becomes fast fills the jump data of its case
  // headers below, and the empty() tests then leave those headers alone when the loop reaches
  // them.
  for (int32_t line = 0; line < count; ++line) {
    EventCommand& command = commands[static_cast<size_t>(line)];
    switch (CodeOf(command)) {
      case kElseCaseCode:
        if (command.jumpTargets.empty()) {
          command.jumpTargets = {1, NextLineWithIndent(commands, line)};
          // An else case gets a fast code here, while a normal case header keeps 401 and receives
          // the jump data only.
          SetCode(command, kFastCaseHeader);
        }
        break;
      case kCaseCode:
        if (command.jumpTargets.empty()) command.jumpTargets = {1, NextLineWithIndent(commands, line)};
        break;
      case kJumpToLabelCode:
        PrecompileJumpToLabel(commands, line);
        break;
      case kDatabaseCode:
        PrecompileDatabaseOperation(command, commonEvent);
        break;
      case kDebugTextCode:
        if (!PrecompileDebugText(command, backup)) return false;
        break;
      case kConditionCode:
        PrecompileCondition(commands, line, commonEvent);
        break;
      case kVariableOperationCode:
        PrecompileVariableOperation(command, commonEvent);
        break;
      default:
        break;
    }
  }
  return true;
}

void ProcessMessages() { services.processMessages(); }

}  // namespace

// ---------------------------------------------------------------------------------------------

int32_t SlowCommandCode(int32_t code) {
  if (code == kFastSkipRun) return kCommentCode;
  if (code >= kFastConditionFirst && code <= kFastConditionLast) return kConditionCode;
  if (code == kFastLoopBreak) return kLoopBreakCode;
  if (code == kFastLoopContinue) return kLoopContinueCode;
  if (code == kFastEmptyCountedLoop) return kCountedLoopCode;
  if (code >= kFastVariableOperationFirst && code <= kFastVariableOperationLast) return kVariableOperationCode;
  if (code >= kFastDatabaseCellFirst && code <= kFastDatabaseCellLast) return kDatabaseCode;
  if (code == kFastCaseHeader) return kElseCaseCode;
  if (code == kFastEndlessLoopEnd || code == kFastCountedLoopEnd) return kLoopEndCode;
  return code;
}

OperandReference ArgumentOperand(int32_t argumentIndex) {
  // The mask keeps eight bits, so index 256 would turn into 0. The passes here reach 12 at most,
  // the right side of the fourth comparison.
  return Pack(OperandKind::kArgument, static_cast<uint32_t>(argumentIndex) & kMaxPackedArgument);
}

std::optional<OperandReference> VariableOperand(VariableCallId id, int32_t commonEvent) {
  VariableStore& store = GameVariableStore;
  // Only what the store resolves to an integer slot now can be kept.
  if (store.GetVariableAddress(id, commonEvent) == nullptr) return std::nullopt;
  const DatabaseCellId cell = DecodeDatabaseCellId(id);
  if (cell.range != DatabaseRange::kNone) {
    // Types and fields above 127 or rows above 16383 do not fit their bits, so the command using
    // them stays slow.
    if (cell.type > kMaxPackedType || cell.data > kMaxPackedRow || cell.field > kMaxPackedField) return std::nullopt;
    return PackDatabase(cell.range, cell.type, cell.data, cell.field);
  }
  if (id >= kNumberedFirst && id <= kNumberedLast) {
    // Quotient and remainder of the list span give the list and the element, stored from bit 17
    // and from bit 0.
    const uint32_t list = static_cast<uint32_t>((id - kNumberedFirst) / kNumberedListSpan);
    return Pack(OperandKind::kNumbered, (list << 17) | static_cast<uint32_t>(id % kNumberedListSpan));
  }
  // An absolute id carries its event: kCommonSelfFirst + 1207 is event 12, slot 7. A relative id
  // is tied to the event being precompiled, so these operands must not be moved to another event's
  // commands.
  const int32_t event = id >= kCommonSelfFirst ? (id - kCommonSelfFirst) / 100 : commonEvent;
  if (event < 0 || event > kMaxPackedEvent) return std::nullopt;
  return Pack(OperandKind::kCommonSelf, (static_cast<uint32_t>(event) << 7) | static_cast<uint32_t>(id % 100));
}

OperandReference DatabaseOperand(int32_t kind) {
  // Names the database alone; the zeros are fillers that ResolveDatabaseOperand does not read.
  return PackDatabase(static_cast<DatabaseRange>(kind & 3), 0, 0, 0);
}

std::optional<OperandReference> FieldInitialValueOperand(int32_t kind, int32_t type, int32_t field) {
  if (type < 0 || type > kMaxPackedType || field < 0 || field > kMaxPackedField) return std::nullopt;
  // Row 0 is a filler. Read with ResolveTargetOperand, this reference would lead to the cell in
  // row 0 instead of the initial value.
  return PackDatabase(static_cast<DatabaseRange>(kind & 3), type, 0, field);
}

// Looks the position up in the store as it is now. Null means out of range or not writable, so
// callers must test it, and the pointer should not be kept past a change of the lists.
int32_t* ResolveTargetOperand(const EventCommand& command, size_t index) {
  if (index >= command.operandRefs.size()) return nullptr;
  const uint32_t packed = Unpack(command.operandRefs[index]);
  VariableStore& store = GameVariableStore;
  switch (KindOf(packed)) {
    case OperandKind::kArgument:
      // An argument is part of the command and not a place to store results.
      return nullptr;
    case OperandKind::kNumbered: {
      const size_t list = (packed >> 17) & 0xF;
      const size_t element = packed & 0x1FFFF;
      if (list >= store.numberedLists.size() || element >= store.numberedLists[list].size()) return nullptr;
      return &store.numberedLists[list][element];
    }
    case OperandKind::kCommonSelf: {
      const size_t event = (packed >> 7) & kMaxPackedEvent;
      const size_t slot = packed & 0x7F;
      if (event >= store.commonSelfInts.size() || slot >= store.commonSelfInts[event].size()) return nullptr;
      return &store.commonSelfInts[event][slot];
    }
    case OperandKind::kDatabase: {
      Database& database = DatabaseOfRange(PackedDatabaseRange(packed));
      return database.GetDatabaseIntAddress(static_cast<int32_t>((packed >> 21) & kMaxPackedType),
                                            static_cast<int32_t>((packed >> 7) & kMaxPackedRow),
                                            static_cast<int32_t>(packed & kMaxPackedField));
    }
  }
  return nullptr;
}

const int32_t* ResolveIntOperand(const EventCommand& command, size_t index) {
  if (index >= command.operandRefs.size()) return nullptr;
  const uint32_t packed = Unpack(command.operandRefs[index]);
  if (KindOf(packed) != OperandKind::kArgument) return ResolveTargetOperand(command, index);
  const size_t argument = packed & kMaxPackedArgument;
  // Points into the command itself, so it is valid as long as the command's arguments stay in
  // place.
  return argument < command.intArgs.size() ? &command.intArgs[argument] : nullptr;
}

Database* ResolveDatabaseOperand(const EventCommand& command, size_t index) {
  if (index >= command.operandRefs.size()) return nullptr;
  const uint32_t packed = Unpack(command.operandRefs[index]);
  if (KindOf(packed) != OperandKind::kDatabase) return nullptr;
  return &DatabaseOfRange(PackedDatabaseRange(packed));
}

const int32_t* ResolveFieldInitialValueOperand(const EventCommand& command, size_t index) {
  const Database* database = ResolveDatabaseOperand(command, index);
  if (database == nullptr) return nullptr;
  const uint32_t packed = Unpack(command.operandRefs[index]);
  const size_t type = (packed >> 21) & kMaxPackedType;
  const size_t field = packed & kMaxPackedField;
  // Type and field were checked when the command was precompiled, but the database may have
  // another size by now.
  if (type >= database->types.size() || field >= database->types[type].initialValues.size()) return nullptr;
  return &database->types[type].initialValues[field];
}

PrecompilerServices SetPrecompilerServices(const PrecompilerServices& replacement) {
  // The returned table is complete, so passing it back later restores the earlier services
  // exactly.
  PrecompilerServices previous = services;
  services = WithLibrary(replacement);
  return previous;
}

void PrecompileCommonEvents() {
  for (CommonEvent& event : CommonEventList) RestoreSlowForms(event.commands);
  // Taken after the slow forms are back, so a restore from it yields plain lists without any fast
  // codes.
  std::vector<CommonEvent> backup = CommonEventList;
  const int32_t count = static_cast<int32_t>(CommonEventList.size());
  for (int32_t c = 0; c < count; ++c) {
    // Also true for the first event: the loop gets its turn at events 0, 40, 80 and so on.
    if (c % kEventsPerMessagePump == 0) ProcessMessages();
    // The index c goes to the last pass as the event number for relative self variables.
    std::vector<EventCommand>& commands = CommonEventList[static_cast<size_t>(c)].commands;
    MarkSkippedRuns(commands);
    MarkLoopContinuesForward(commands);
    MarkLoopsBackward(commands);
    // On false the lists are back in their slow forms and the remaining events have not been
    // touched, so there is nothing to clean up.
    if (!PrecompileCommands(commands, c, backup)) return;
  }
}
