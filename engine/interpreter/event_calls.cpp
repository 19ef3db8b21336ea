/*
 * Calls and jumps work by rearranging interpreter state; no called command runs inside these
 * functions. A call fills the caller's single child, and the frame runner then runs that child to
 * its end before the caller goes on. Arguments travel through the called event's self variables,
 * while a return value is only noted in returnTarget and returnSource for the frame runner to copy
 * later. A call that cannot be made still counts as complete, so the caller continues with its
 * next command. A jump adjusts the two parallel loop stacks to the label's position before it
 * moves the line.
 */
#include "engine/interpreter/event_calls.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/common_event_list.h"
#include "engine/data/engine_utilities.h"
#include "engine/interpreter/command_dispatch.h"
#include "engine/interpreter/command_interpreter.h"
#include "engine/interpreter/common_event_precompiler.h"
#include "engine/interpreter/location_text.h"
#include "engine/interpreter/variable_reference.h"
#include "engine/interpreter/variable_store.h"
#include "engine/map/current_map.h"
#include "engine/presentation/text_codes.h"
#include "engine/state/engine_globals.h"
#include "engine/state/error_report.h"


namespace {

constexpr int32_t kCommonEventCallBase = 500000;
constexpr int32_t kRelativeCommonEventBase = 600000;
constexpr int32_t kRelativeCommonEventZero = 600100;
constexpr int32_t kLoopStartEndless = 170;
constexpr int32_t kLoopStartCounted = 179;
constexpr int32_t kLabelCode = 212;
constexpr char kCommonImportMark[] = ".common";

// Interpreters chained by calls, the caller included, beyond which no call is made. Calls of
// map-event pages and calls by name past the depth limit would otherwise nest without end, one
// frame runner deeper each, until the stack gives out.
constexpr int32_t kMaxCallChain = 1000;

int32_t CommonEventCount() { return static_cast<int32_t>(CommonEventList.size()); }

// Follows the parent links and counts the interpreter itself: a root gives 1, the child of its
// child gives 3.
int32_t ChainLength(const CommandInterpreter& interpreter) {
  int32_t length = 1;
  for (const CommandInterpreter* caller = interpreter.parent; caller != nullptr; caller = caller->parent)
    ++length;
  return length;
}

void ReportCallNotMade(const std::string& callee) {
  ShowErrorBox(
      GetMessageText(
          L"【エラー】コモンイベント呼び出しが500階層を超えたため、以下のイベントは呼び出されませんでした。"),
      callee, ProcessLocationText());
}

// Indexes CommonEventList without a check, so callers must have tested the number against
// CommonEventCount() first.
void ReportDepthExceeded(int32_t commonEvent) {
  const std::string& name = CommonEventList[static_cast<size_t>(commonEvent)].name;
  ReportCallNotMade(FormatText(GetMessageText(L"コモンイベント %d [%s]"), commonEvent, name.c_str()));
}

// A missing string argument reads as empty, so commands with few strings need no check at the
// call.
std::string StringArg(const EventCommand& command, size_t index) {
  return index < command.stringArgs.size() ? command.stringArgs[index] : std::string();
}

std::string ConvertIn(const CommandInterpreter& interpreter, const std::string& text, int32_t mode) {
  return ConvertTextCodes(text, interpreter.commonEventId, interpreter.mapId, interpreter.mapEventId, mode);
}

// Makes the caller hold exactly one child, cleared, at line 0, with the caller as its parent.
CommandInterpreter& SetUpChild(CommandInterpreter& caller) {
  // An existing child keeps its slot, so its old state has to be cleared before new fields are
  // set. The returned reference points into the vector and ends when children is cleared or
  // resized.
  caller.children.resize(1);
  CommandInterpreter& child = caller.children.front();
  child.ClearInterpreterState();
  child.line = 0;
  child.parent = &caller;
  return child;
}

// The values of a common-event call, from integer argument firstArgument (the descriptor) on,
// written to the self variables of common event target.
void PassArguments(CommandInterpreter& caller, const EventCommand& command, size_t descriptorIndex,
                   int32_t target) {
  // Bits 0-3 count the integers, bits 4-7 the strings, and bits 12-19 mark strings given as
  // literals. With 0x1012 at index 2, arguments 3 and 4 go to self variables 0 and 1, and the one
  // string, a literal, goes to self variable 5.
  const int32_t descriptor = CommandArg(command, descriptorIndex);
  const int32_t integers = descriptor & 15;
  const int32_t strings = (descriptor >> 4) & 15;
  for (int32_t i = 0; i < integers; ++i) {
    const int32_t value =
        caller.ResolveIntArgument(CommandArg(command, descriptorIndex + 1 + static_cast<size_t>(i)));
    GameVariableStore.WriteIntVariable(CommonSelfVariableId(target, i), value);
  }
  for (int32_t j = 0; j < strings; ++j) {
    // Only the first eight strings have a literal bit; from the ninth on, the text is resolved
    // from an integer argument.
    const bool literal = j < 8 && ((descriptor >> (12 + j)) & 1) != 0;
    // Literal j sits at string argument j + 1, since entry 0 holds the name in a call by name. Its
    // place among the integer arguments stays reserved even so, which the position of the return
    // destination depends on.
    const std::string text =
        literal ? ConvertIn(caller, StringArg(command, static_cast<size_t>(j + 1)), kTextCodesPlain)
                : caller.ResolveStringArgument(
                      CommandArg(command, descriptorIndex + 1 + static_cast<size_t>(integers + j)));
    GameVariableStore.WriteStringVariable(CommonSelfVariableId(target, kFirstStringSelfSlot + j), nullptr,
                                          text);
  }
}

// The return destination in the caller's context; false (after the report) when it names a map
// event's self variable and the caller runs no map event.
bool AbsoluteReturnTarget(const CommandInterpreter& caller, VariableCallId& destination) {
  // A mapEventId of -1 means that no map event is running, so there is no self variable to write
  // to.
  if (destination >= kThisMapSelfFirst && destination <= kThisMapSelfLast && caller.mapEventId == -1) {
    ReportSelfVariableWithoutMapEvent(destination);
    return false;
  }
  // Rewrites the destination in place now, because the frame runner stores to it only after the
  // child has ended.
  caller.RebaseForStore(destination);
  return true;
}

// Only records where the result comes from and goes to; RunChild does the copy when the child has
// ended.
void ArrangeReturnValue(CommandInterpreter& caller, const EventCommand& command, size_t descriptorIndex,
                        int32_t target) {
  // Zero means nothing to store. Setting it before the tests keeps a target from an earlier call
  // from being used when one of them returns early.
  caller.returnTarget = 0;
  const int32_t descriptor = CommandArg(command, descriptorIndex);
  const int32_t returnSlot = CommonEventList[static_cast<size_t>(target)].returnSlot;
  if ((descriptor & kCallWantsReturnValue) == 0 || returnSlot == -1) return;
  // The destination follows all integer and string places. With descriptor 0x1001012 at index 2,
  // two integers and one string take arguments 3 to 5, so it is argument 6.
  const size_t slot = descriptorIndex + 1 + static_cast<size_t>((descriptor & 15) + ((descriptor >> 4) & 15));
  VariableCallId destination = CommandArg(command, slot);
  if (!AbsoluteReturnTarget(caller, destination)) return;
  caller.returnTarget = destination;
  caller.returnSource = CommonSelfVariableId(target, returnSlot);
}

// Steps shared by both calls once the common event is known: the arguments, the child and the
// return value.
void CallCommonEvent(CommandInterpreter& caller, const EventCommand& command, size_t descriptorIndex,
                     int32_t target) {
  PassArguments(caller, command, descriptorIndex, target);
  const int32_t mapEvent = caller.mapEventId;
  const int32_t depth = caller.callDepth;
  const uint8_t isMain = caller.isMain;
  CommandInterpreter& child = SetUpChild(caller);
  child.commands = CommandListRef::CommonEvent(target);
  child.mapId = GameCurrentMap.mapId;
  child.commonEventId = target;
  // The child inherits the caller's map event, so a common event called from a map event still
  // works on that event.
  child.mapEventId = mapEvent;
  // Depth 0 is reserved for the root: the frame runner starts the next event, and EndEvent turns a
  // map event back, only there.
  child.callDepth = depth + 1;
  // Inherited so that a chain begun by the main interpreter may still import ".common" files
  // further down.
  child.isMain = isMain;
  ArrangeReturnValue(caller, command, descriptorIndex, target);
}

// Runs a copy of a page's commands in the child. No return value is arranged and callDepth is not
// assigned here, so the chain length is the check that bounds this kind of nesting.
bool CallMapEventPage(CommandInterpreter& caller, const EventCommand& command, int32_t number) {
  // -1 stands for the map event the caller itself runs.
  const int32_t eventId = number == -1 ? caller.mapEventId : number;
  const int32_t index = FindMapEventIndex(GameCurrentMap.mapData, eventId);
  const int32_t page = caller.ResolveIntArgument(CommandArg(command, 2));
  const int32_t pageCount = GameCurrentMap.EventPageCount(eventId);
  // Pages count from 0, hence the + 1 in the message. A negative page passes this test and selects
  // the commands the event currently has.
  if (index < 0 || page >= pageCount) {
    if (TestPlayFlag != 0) {
      ShowErrorBox(GetMessageText(L"【テストプレイ専用エラー】"),
                   FormatText(GetMessageText(L"存在しないマップEv%d,ページ%dを呼び出そうとしました"), number,
                              page + 1),
                   "");
    }
    return true;
  }
  if (ChainLength(caller) >= kMaxCallChain) {
    ReportCallNotMade(FormatText(GetMessageText(L"マップEv %d "), eventId));
    return true;
  }
  std::vector<EventCommand> commands;
  if (page >= 0) {
    commands =
        GameCurrentMap.mapData.events[static_cast<size_t>(index)].pages[static_cast<size_t>(page)].commands;
  } else if (const Game_Event* event = GameCurrentMap.FindEvent(eventId)) {
    commands = event->commands;
  }
  // An event without an active page ends its child at once.
  EnsureEndCommand(commands);
  CommandInterpreter& child = SetUpChild(caller);
  // The child owns its copy, so it does not depend on the map's page data while it runs. This has
  // to follow SetUpChild, which clears the child.
  child.ownCommands = std::move(commands);
  child.commands = CommandListRef::Own();
  child.mapId = GameCurrentMap.mapId;
  child.mapEventId = eventId;
  child.commonEventId = -1;
  return true;
}

// Imports the common events of a ".common" file once per name; the index of its first common
// event, or -1 when nothing was imported.
int32_t ImportCommonFile(const std::string& name) {
  // A file already imported is not read again; its events keep their first index.
  const auto known = CommonImportIndex.find(name);
  if (known != CommonImportIndex.end()) return known->second;
  // The name comes from game data: no file outside the game folder is read.
  if (!IsPathInsideGameFolder(0, name)) {
    ShowErrorBox(
        GetMessageText(L"エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"),
        ProcessLocationText(), "");
    return -1;
  }
  const int32_t first = CommonEventCount();
  // A failed import is not entered in CommonImportIndex, so the next call with this name tries
  // again.
  if (ImportCommonEvents(name, first) < 0) return -1;
  const int32_t count = CommonEventCount();
  // Each new common event needs its own row of self variables before a call writes arguments to
  // it. Existing rows keep their values.
  GameVariableStore.commonSelfInts.resize(static_cast<size_t>(count),
                                          std::vector<int32_t>(kCommonSelfIntCount, 0));
  GameVariableStore.commonSelfStrings.resize(static_cast<size_t>(count),
                                             std::vector<std::string>(kCommonSelfStringCount));
  CommonImportIndex[name] = first;
  for (int32_t index = first; index < count; ++index) {
    const std::string& eventName = CommonEventList[static_cast<size_t>(index)].name;
    // An imported event takes over a name that an earlier event already had.
    if (!eventName.empty()) CommonEventNameIndex[eventName] = index;
  }
  // Interpreters name common-event lists by index, so the grown list is found again by all.
  PrecompileCommonEvents();
  return first;
}

// --- Label jumps ---

bool IsLoopStart(int32_t code) {
  return code == kLoopStartEndless || code == kLoopStartCounted || code == kFastEmptyCountedLoop;
}
bool IsLoopEnd(int32_t code) {
  return code == 498 || code == kFastEndlessLoopEnd || code == kFastCountedLoopEnd;
}

int32_t LoopEntry(const EventCommand& command) {
  // Packs a loop into one number: an endless loop at indent 2 gives 21, a counted one 20. With
  // indents from 0 up, no entry can equal -1, the mark for leaving a loop.
  return command.indent * 10 + (CommandArg(command, 0) == kLoopStartEndless ? 1 : 0);
}

// Undoes LoopEntry: 21 pushes indent 2 with the endless count. A counted loop entered by a jump
// starts with its counter at 0.
void PushLoopEntry(CommandInterpreter& interpreter, int32_t entry) {
  interpreter.loopIndents.push_back(entry / 10);
  interpreter.loopCounters.push_back(entry % 10 == 1 ? kEndlessLoopCount : 0);
}

// Both stacks describe the same loops and must shrink together.
void PopInterpreterLoop(CommandInterpreter& interpreter) {
  if (!interpreter.loopIndents.empty()) interpreter.loopIndents.pop_back();
  if (!interpreter.loopCounters.empty()) interpreter.loopCounters.pop_back();
}

// Entry 1 is the label's line, entry 2 the number of pairs, and pairs of indent and counter start
// at entry 3. Given 12 at entry 1, 2 at entry 2 and the pairs (-1, 0) and (1, 5), one loop is
// left, a loop at indent 1 with counter 5 is entered, and the line becomes 12. A pair cut off by
// the end of the list is ignored.
void ApplyPrecompiledJump(CommandInterpreter& interpreter, const std::vector<int32_t>& jump) {
  const size_t pairs = jump.size() > 2 ? static_cast<size_t>(std::max(jump[2], 0)) : 0;
  for (size_t i = 0; i < pairs && 4 + 2 * i < jump.size(); ++i) {
    const int32_t indent = jump[3 + 2 * i];
    if (indent == -1) {
      PopInterpreterLoop(interpreter);
    } else {
      interpreter.loopIndents.push_back(indent);
      interpreter.loopCounters.push_back(jump[4 + 2 * i]);
    }
  }
  interpreter.line = jump.size() > 1 ? jump[1] : interpreter.line;
}

struct LabelSearch {
  int32_t target = -1;
  // Loop-stack operations that turn the jump's open loops into the label's: -1 leaves a loop,
  // an entry (indent x 10 + 1 endless, indent x 10 counted) enters one.
  std::vector<int32_t> operations;
};

// Scans the list once from the top, so the first matching label wins, even one far above the jump.
// Without a match the target stays -1.
LabelSearch FindLabel(CommandInterpreter& interpreter, const std::vector<EventCommand>& list,
                      const std::string& label) {
  enum class State { kBefore, kAfter, kBetween };
  LabelSearch search;
  // Loops open at the scanned position, tracked from the top so that a loop end met later can be
  // paired with its start.
  std::vector<int32_t> open;
  State state = State::kBefore;
  const auto matches = [&](const EventCommand& command) {
    // The label's own text is converted too, so a label built from text codes matches by its
    // present value.
    return CommandArg(command, 0) == kLabelCode &&
           ConvertIn(interpreter, StringArg(command, 0), kTextCodesPlain) == label;
  };
  for (int32_t index = 0; index < static_cast<int32_t>(list.size()); ++index) {
    const EventCommand& command = list[static_cast<size_t>(index)];
    const int32_t code = CommandArg(command, 0);
    if (index == interpreter.line) {
      // The label lies above the jump and everything between them has been seen.
      if (state == State::kBetween) break;
      state = State::kAfter;
      continue;
    }
    if (IsLoopStart(code)) {
      open.push_back(LoopEntry(command));
      // Below the jump, operations follow the list's order: a start enters its loop, an end leaves
      // one.
      if (state == State::kAfter) search.operations.push_back(open.back());
      // Above the jump the path runs backwards, so each step is reversed and put in front. If a
      // loop starts between label and jump, the result is -1: leave it. If the label stands inside
      // an endless loop at indent 0 that closes before the jump, the result is 1: enter it.
      if (state == State::kBetween) search.operations.insert(search.operations.begin(), -1);
    } else if (IsLoopEnd(code)) {
      // An unmatched loop end changes nothing.
      if (open.empty()) continue;
      const int32_t entry = open.back();
      open.pop_back();
      if (state == State::kAfter) search.operations.push_back(-1);
      if (state == State::kBetween) search.operations.insert(search.operations.begin(), entry);
    } else if (state != State::kBetween && matches(command)) {
      search.target = index;
      if (state == State::kAfter) break;
      state = State::kBetween;
    }
  }
  return search;
}

}  // namespace

// With common event 12 running, 600103 gives 15 and 600099 gives 11. The sum is taken in 64 bits
// so that large numbers cannot overflow before the clamp. An empty list gives 0, which the
// caller's range test then rejects.
int32_t RelativeCommonEvent(const CommandInterpreter& interpreter, int32_t eventNumber) {
  const int64_t relative =
      static_cast<int64_t>(interpreter.commonEventId) + eventNumber - kRelativeCommonEventZero;
  return static_cast<int32_t>(std::clamp<int64_t>(relative, 0, std::max(CommonEventCount() - 1, 0)));
}

void RebuildCommonEventNameIndex() {
  CommonEventNameIndex.clear();
  // Cleared as well, because its indexes refer to the previous list; a ".common" file is then
  // imported afresh on its next call.
  CommonImportIndex.clear();
  for (int32_t index = 0; index < CommonEventCount(); ++index) {
    const std::string& name = CommonEventList[static_cast<size_t>(index)].name;
    if (!name.empty()) CommonEventNameIndex[name] = index;
  }
}

bool ExecuteCallEvent(CommandInterpreter& interpreter) {
  const EventCommand& command = *interpreter.currentCommand;
  const int32_t number = interpreter.ResolveIntArgument(CommandArg(command, 1));
  if (number < kCommonEventCallBase) return CallMapEventPage(interpreter, command, number);

  // Absolute numbers drop the base: 500003 calls common event 3.
  const int32_t target = number >= kRelativeCommonEventBase ? RelativeCommonEvent(interpreter, number)
                                                            : number % kCommonEventCallBase;
  if (target >= CommonEventCount()) {
    if (TestPlayFlag != 0) {
      ShowErrorBox(GetMessageText(L"【テストプレイ専用エラー】"),
                   FormatText(GetMessageText(L"存在しないコモンEv%dを呼び出そうとしました"),
                              number % kCommonEventCallBase),
                   "");
    }
    return true;
  }
  if (interpreter.callDepth > kMaxCallDepth || ChainLength(interpreter) >= kMaxCallChain) {
    ReportDepthExceeded(target);
    return true;
  }
  CallCommonEvent(interpreter, command, 2, target);
  return true;
}

// The name is looked up inside a block of its own so that no reference to the command outlives an
// import, which may move the list.
bool ExecuteCallByName(CommandInterpreter& interpreter) {
  int32_t target = -1;
  {
    const EventCommand& command = *interpreter.currentCommand;
    std::string name = StringArg(command, 0);
    if ((CommandArg(command, 2) & kCallNameThroughTextCodes) != 0)
      name = ConvertIn(interpreter, name, kTextCodesName);
    // The mark counts anywhere in the name, not only at its end.
    if (name.find(kCommonImportMark) != std::string::npos) {
      if (interpreter.isMain == 0) {
        ShowErrorBox(GetMessageText(L"【エラー】並列イベント中では.commonファイルの読み込みはできません。"),
                     ProcessLocationText(), "");
        return true;
      }
      if (TestPlayFlag != 0) {
        ShowErrorBox(GetMessageText(L"【テストプレイ専用メッセージ】.commonファイル読み込み機能は2."
                                    L"00でサポート対象外になりました。"),
                     GetMessageText(L"正常動作は保証できませんのでご了承ください"), ProcessLocationText());
      }
      target = ImportCommonFile(name);
    } else {
      const auto found = CommonEventNameIndex.find(name);
      if (found != CommonEventNameIndex.end()) target = found->second;
    }
  }
  // An unknown name or a failed import ends here without a message of its own.
  if (target < 0 || target >= CommonEventCount()) return true;
  // The import may have rebuilt the list this command stands in: read the command again.
  const std::vector<EventCommand>* list = interpreter.CommandList();
  if (list == nullptr || interpreter.CommandAt(interpreter.line) == nullptr) return true;
  interpreter.SetCurrentCommand(*list, interpreter.line);
  const EventCommand& command = *interpreter.currentCommand;
  if (ChainLength(interpreter) >= kMaxCallChain) {
    ReportDepthExceeded(target);
    return true;
  }
  // Here the depth limit only brings up a message and the call still goes ahead; the chain length
  // above is what refuses it.
  if (interpreter.callDepth > kMaxCallDepth) {
    ShowErrorBox(GetMessageText(L"コモン挿入：500階層以上呼び出そうとしています！処理を見直してください。"),
                 ProcessLocationText(), "");
  }
  CallCommonEvent(interpreter, command, 2, target);
  return true;
}

void ExecuteJumpToLabel(CommandInterpreter& interpreter) {
  const EventCommand& command = *interpreter.currentCommand;
  // A jump resolved beforehand carries its own line and loop changes, so no search is needed.
  if (!command.jumpTargets.empty()) {
    ApplyPrecompiledJump(interpreter, command.jumpTargets);
    return;
  }
  const std::vector<EventCommand>* list = interpreter.CommandList();
  if (list == nullptr) return;
  const std::string label = ConvertIn(interpreter, StringArg(command, 0), kTextCodesPlain);
  const LabelSearch search = FindLabel(interpreter, *list, label);
  // Without such a label nothing changes, and the event goes on after the jump command.
  if (search.target < 0) return;
  for (const int32_t operation : search.operations) {
    if (operation == -1) {
      PopInterpreterLoop(interpreter);
    } else {
      PushLoopEntry(interpreter, operation);
    }
  }
  // The line is the label's own; the frame runner's increment then moves past it.
  interpreter.line = search.target;
}
