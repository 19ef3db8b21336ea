/*
 * Runs the commands of an event until it has to give up its turn. ExecuteCommand steps through the
 * list, Dispatch turns a command's code into an action, and the returned Outcome decides whether
 * the next command follows at once. Jumps set interpreter.line to the line before the one wanted,
 * because the stepping loop adds one before each fetch. Open loops lie on two parallel stacks, one
 * of indents and one of counters, while branches keep one state per indent. Codes without an
 * action here go to registered or built-in handlers.
 */
#include "engine/interpreter/command_dispatch.h"

#include <algorithm>
#include <set>
#include <unordered_map>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/database.h"
#include "engine/data/engine_utilities.h"
#include "engine/data/game_basic_data.h"
#include "engine/data/saturating_arithmetic.h"
#include "engine/data/tile_set.h"
#include "engine/interpreter/command_handlers.h"
#include "engine/interpreter/chip_write_command.h"
#include "engine/interpreter/command_interpreter.h"
#include "engine/interpreter/common_event_precompiler.h"
#include "engine/interpreter/debug_text_command.h"
#include "engine/interpreter/event_calls.h"
#include "engine/interpreter/interpreter_frame.h"
#include "engine/interpreter/location_text.h"
#include "engine/interpreter/message_commands.h"
#include "engine/interpreter/picture_command.h"
#include "engine/interpreter/variable_operation.h"
#include "engine/interpreter/variable_reference.h"
#include "engine/interpreter/variable_store.h"
#include "engine/map/current_map.h"
#include "engine/state/debug_log.h"
#include "engine/state/error_report.h"
#include "engine/state/event_runtime_state.h"
#include "engine/state/runtime_state.h"
#include "engine/state/system_state.h"

namespace {

// kDone and kRetry both end the running ExecuteCommand call, with true and false. kContinue ends
// it only when the frame's budget is spent or the event is over.
enum class Outcome { kContinue, kDone, kRetry };

Outcome FromHandler(bool result) { return result ? Outcome::kDone : Outcome::kRetry; }

// --- Handlers of later commands ---

// The codes handed to a handler: those whose result counts (done or retry) and those that
// always continue.
constexpr int32_t kHandlerCodes[] = {122, 123, 130, 151, 162, 173, 201, 220,
                                     221, 222, 242, 260, 270, 281, 290, 10001};
constexpr int32_t kContinuingHandlerCodes[] = {124, 125, 126, 140, 250, 251, 252};

std::unordered_map<int32_t, CommandHandler>& HandlerTable() {
  // Built on first use, so SetCommandHandler works even when it is called during the static
  // initialisation of another source file.
  static std::unordered_map<int32_t, CommandHandler> table;
  return table;
}

// Logs once per code that a command was skipped because its handler is not part of this build.
void ReportMissingHandler(int32_t code) {
  static std::set<int32_t> reported;
  // The second member is false for a code already in the set, which keeps a command inside a loop
  // from filling the log.
  if (!reported.insert(code).second) return;
  AppendDebugLogLine(FormatText(GetMessageText(L"イベントコマンド %d はこのビルドに処理がないため、飛ばしました。"), code));
}

Outcome RunRegisteredHandler(CommandInterpreter& interpreter, int32_t code, bool continues) {
  const auto& table = HandlerTable();
  const auto found = table.find(code);
  // A registered handler goes before the built-in one; an entry set to null counts as not
  // registered and falls back to the built-in one.
  const CommandHandler handler =
      found != table.end() && found->second != nullptr ? found->second : BuiltInCommandHandler(code);
  if (handler == nullptr) {
    ReportMissingHandler(code);
    // Never a retry here: the event would stay on this line for good, as no later call would find
    // a handler either.
    return continues ? Outcome::kContinue : Outcome::kDone;
  }
  const bool result = handler(interpreter);
  return continues ? Outcome::kContinue : FromHandler(result);
}

// --- Line movement ---

int32_t CommandCount(const std::vector<EventCommand>& list) { return static_cast<int32_t>(list.size()); }

// Sets line to the nearest earlier command with that indent (the next command executed is the
// one after it); the line stays when there is none.
void MoveBackToIndent(CommandInterpreter& interpreter, const std::vector<EventCommand>& list,
                      int32_t indent) {
  // Where the body is indented deeper than its loop command, the first match going back is that
  // loop command. Landing on it does not run it again, so no second loop is pushed.
  for (int32_t index = interpreter.line - 1; index >= 0; --index) {
    if (list[static_cast<size_t>(index)].indent == indent) {
      interpreter.line = index;
      return;
    }
  }
}

void PopLoop(CommandInterpreter& interpreter) {
  // Each stack is tested by itself, so a call without an open loop does nothing.
  if (!interpreter.loopIndents.empty()) interpreter.loopIndents.pop_back();
  if (!interpreter.loopCounters.empty()) interpreter.loopCounters.pop_back();
}

void PushLoop(CommandInterpreter& interpreter, int32_t indent, int32_t count) {
  // Both stacks grow and shrink together, so that their last entries belong to the same loop.
  interpreter.loopIndents.push_back(indent);
  interpreter.loopCounters.push_back(count);
}

bool IsLoopEndCode(int32_t code) { return code == 498 || (code >= 498000 && code <= 498999); }

// "Continue after J[k]": the next command executed is J[k] + 1.
void ContinueAfter(CommandInterpreter& interpreter, int32_t target) { interpreter.line = target; }

int32_t JumpTarget(const EventCommand& command, size_t index) {
  return index < command.jumpTargets.size() ? command.jumpTargets[index] : 0;
}

int32_t& BranchState(CommandInterpreter& interpreter, const EventCommand& command) {
  // Indents from kBranchStateCount - 1 upwards share the last state, which keeps the index in
  // range for deep nesting.
  return interpreter.branchStates[std::min<size_t>(command.indent, kBranchStateCount - 1)];
}

// --- Loops ---

void StartEndlessLoop(CommandInterpreter& interpreter, const EventCommand& command) {
  // An endless loop differs from a counted one only in its starting value; EndLoopPass counts it
  // down in the same way.
  PushLoop(interpreter, command.indent, kEndlessLoopCount);
}

void StartCountedLoop(CommandInterpreter& interpreter, const EventCommand& command) {
  const int32_t count = interpreter.ResolveIntArgument(CommandArg(command, 1));
  // The counter holds the passes still to come after the current one. A count of 3 is stored as 2,
  // the loop end goes back at 2 and at 1 and leaves at 0, which makes three passes. A count of 0
  // or less is pushed as well, because BreakLoop needs the indent on the stack to find the loop's
  // end and pops the entry again.
  PushLoop(interpreter, command.indent, count <= 0 ? count : count - 1);
  if (count <= 0) BreakLoop(interpreter);
}

void ContinueLoop(CommandInterpreter& interpreter, const std::vector<EventCommand>& list) {
  // On the last pass there is no next one to go to, so continuing means leaving the loop.
  if (!interpreter.loopCounters.empty() && interpreter.loopCounters.back() <= 0) {
    BreakLoop(interpreter);
    return;
  }
  if (interpreter.loopIndents.empty()) return;
  // A pass cut short uses up one count, just as a pass that reaches the loop end does.
  if (!interpreter.loopCounters.empty()) --interpreter.loopCounters.back();
  MoveBackToIndent(interpreter, list, interpreter.loopIndents.back());
}

void EndLoopPass(CommandInterpreter& interpreter, const std::vector<EventCommand>& list,
                 const EventCommand& command) {
  // A loop end reached without an open loop (a jump into a body) does nothing.
  if (interpreter.loopCounters.empty()) return;
  // The line stays on the loop end, so after the pop the command behind the loop runs next.
  if (interpreter.loopCounters.back() <= 0) {
    PopLoop(interpreter);
    return;
  }
  --interpreter.loopCounters.back();
  MoveBackToIndent(interpreter, list, command.indent);
}

// --- Branches ---

void CaseHeader(CommandInterpreter& interpreter, const EventCommand& command) {
  int32_t& state = BranchState(interpreter, command);
  if (state == CommandArg(command, 1)) {
    // The state held the number of the case looked for. Overwriting it marks the branch as used,
    // so that the headers that follow at this indent skip their bodies once this body has run.
    state = kBranchTaken;
  } else {
    SkipToNextCase(interpreter);
  }
}

void CaseHeaderWithJumps(CommandInterpreter& interpreter, const EventCommand& command) {
  const bool hasJumps = !command.jumpTargets.empty();
  // A first entry of 2 sends control straight to the target without looking at the branch state.
  if (hasJumps && command.jumpTargets[0] == 2) {
    interpreter.line = JumpTarget(command, 1) - 1;
    return;
  }
  int32_t& state = BranchState(interpreter, command);
  if (state == CommandArg(command, 1)) {
    state = kBranchTaken;
  } else if (hasJumps) {
    interpreter.line = JumpTarget(command, 1) - 1;
  } else {
    SkipToNextCase(interpreter);
  }
}

// --- Small inline commands ---

void ChooseTransition(CommandInterpreter& interpreter, const EventCommand& command) {
  const int32_t kind = CommandArg(command, 1);
  // With four or more integers the time has an argument of its own, which may name a variable.
  // Shorter commands pack it into the low 16 bits of argument 2, with the flag in bit 16 in both
  // forms: 0x1001E means 30 frames and flag 1.
  const int32_t frames = command.intArgs.size() >= 4 ? interpreter.ResolveIntArgument(CommandArg(command, 3))
                                                     : (CommandArg(command, 2) & 0xFFFF);
  const int32_t flag = (CommandArg(command, 2) >> 16) & 1;
  // Remembered with the saved system state: a load prepares the same transition again.
  SystemState& system = GameSystemState;
  system.transitionRuleNumber = kind;
  system.transitionTime = frames;
  system.transitionFlag = static_cast<uint8_t>(flag);
  GameRuntimeState.SetTransitionRule(kind, frames, flag);
}

Outcome PrepareTransition() {
  RuntimeState& runtime = GameRuntimeState;
  // The test comes before any change, so a retried command leaves the freeze flag and the work
  // screen as they were.
  if (runtime.messageWindowShown || runtime.transitionRunning) return Outcome::kRetry;
  runtime.screenFrozen = true;
  CaptureScreenToWorkScreen(0);
  return Outcome::kDone;
}

void Wait(CommandInterpreter& interpreter, const EventCommand& command) {
  const int32_t frames = interpreter.ResolveIntArgument(CommandArg(command, 1));
  // A variable may hold a negative number; it counts as no wait.
  interpreter.waitFrames = std::max(frames, 0);
}

void ReserveEvent(CommandInterpreter& interpreter, const EventCommand& command) {
  int32_t number = interpreter.ResolveIntArgument(CommandArg(command, 1));
  // Below 500000 the number names a map event, from there on a common event. Numbers from 600000
  // are first resolved by RelativeCommonEvent, and the remainder then drops the offset: 500012
  // reserves common event 12.
  if (number < 500000) {
    Game_Event* event = GameCurrentMap.FindEvent(number);
    if (event == nullptr) return;
    const int32_t page = interpreter.ResolveIntArgument(CommandArg(command, 2));
    // The map event is not run here, only marked to start. A request that fails one of these tests
    // is dropped without a message, and the command still counts as done.
    if (page < GameCurrentMap.EventPageCount(number) && !event->commands.empty() &&
        !event->IsBeingErased()) {
      event->startRequested = true;
    }
    return;
  }
  if (number >= 600000) number = 500000 + RelativeCommonEvent(interpreter, number);
  GameEventRuntimeState.ReservedCommonEvent = number % 500000;
}

// Compared with the raw argument before it is resolved, so a variable that holds this number does
// not restore the table.
constexpr int32_t kRestoreTileAttributes = -1000000;

void ChangeTileAttribute(CommandInterpreter& interpreter, const EventCommand& command) {
  CurrentMap& map = GameCurrentMap;
  const int32_t argument = CommandArg(command, 1);
  if (argument == kRestoreTileAttributes) {
    map.tileAttributes = map.loadedTileAttributes;
  } else {
    int32_t index = ResolveChipArgument(interpreter, argument);
    // In image mode the entry lies one above the chip number: chip 5 changes entry 6. The range
    // test must therefore follow the increment.
    if (GameSystemState.mapSettingMode == kMapSettingImageMode) ++index;
    if (index >= 0 && index < static_cast<int32_t>(map.tileAttributes.size())) {
      map.tileAttributes[static_cast<size_t>(index)] = CommandArg(command, 2);
    }
  }
  GameRuntimeState.tileImagesChanged = true;
  FlagChangedCellsForImageMode();
}

void ChangeTileSet(CommandInterpreter& interpreter, const EventCommand& command) {
  const int32_t index = interpreter.ResolveIntArgument(CommandArg(command, 1));
  CurrentMap& map = GameCurrentMap;
  if (index < 0 || static_cast<size_t>(index) >= map.tileSets.size()) return;
  // TakeTileSetImagesAndTables gets no index and works on the map itself, so the new tileset has
  // to be in place before the call.
  map.tileSet = map.tileSets[static_cast<size_t>(index)];
  map.TakeTileSetImagesAndTables();
  GameRuntimeState.tileImagesChanged = true;
  FlagChangedCellsForImageMode();
}

void ShakeScreen(CommandInterpreter& interpreter, const EventCommand& command) {
  const int32_t setting = CommandArg(command, 1);
  // Bits 8 to 11 choose the kind, bits 4 to 7 the speed and bits 0 to 3 the strength, the last two
  // as powers of two. A setting of 0x123 is kind 1 with speed 4 and strength 8.
  const int32_t kind = (setting >> 8) & 15;
  // Kind 2 stops both axes. Strength and speed may stay, since a new shake sets those of its axis
  // again.
  if (kind == 2) {
    GameCurrentMap.shake.durationX = 0;
    GameCurrentMap.shake.durationY = 0;
    return;
  }
  if (kind != 0 && kind != 1) return;
  // Kind 0 shakes vertically, kind 1 horizontally.
  MapShakeState& shake = GameCurrentMap.shake;
  const bool horizontal = kind == 1;
  (horizontal ? shake.strengthX : shake.strengthY) = 1 << (setting & 15);
  (horizontal ? shake.speedX : shake.speedY) = 1 << ((setting >> 4) & 15);
  (horizontal ? shake.directionX : shake.directionY) = 1;
  // Adding 1 to the largest int32_t would overflow, so the sum is made in 64 bits and then limited
  // to the int32_t range.
  const int64_t frames = static_cast<int64_t>(interpreter.ResolveIntArgument(CommandArg(command, 2))) + 1;
  (horizontal ? shake.durationX : shake.durationY) = SaturateToInt32(frames);
}

void ReportRemovedSpeech() {
  ShowErrorBox(
      GetMessageText(
          L"【合成音声】＜エラー＞ ZORV RPGエディターVer2.00より、合成音声機能は使用できなくなりました。"),
      GetMessageText(L"この処理は実行されません。"), ProcessLocationText());
}

void ClearDebugText() {
  // While the window is closed the text is kept, not cleared.
  if (DebugWindowOpen == 0) return;
  DebugLogText.clear();
  DebugWindowRefresh = 1;
}

void LeaveToTitle(CommandInterpreter& interpreter) {
  // Only the mode is changed here; ending the event as well keeps its remaining commands from
  // running.
  GameRuntimeState.RunMode = 0;
  GameSystemState.variables[kSysResetHistory] = 2;
  EndEvent(interpreter);
}

void EndGame(CommandInterpreter& interpreter) {
  GameRuntimeState.RunMode = -1;
  EndEvent(interpreter);
}

// --- Fast codes ---

void FastLoopContinue(CommandInterpreter& interpreter, const EventCommand& command) {
  // Does the work of ContinueLoop without a search: target 0 leads into the next pass and target 1
  // out of the loop. The counters still have to be kept, because other commands of the loop read
  // the same stacks.
  if (!interpreter.loopCounters.empty() && interpreter.loopCounters.back() > 0) {
    --interpreter.loopCounters.back();
    ContinueAfter(interpreter, JumpTarget(command, 0));
  } else {
    ContinueAfter(interpreter, JumpTarget(command, 1));
    PopLoop(interpreter);
  }
}

void FastCountedLoopEnd(CommandInterpreter& interpreter, const EventCommand& command) {
  // Unlike 498000, which jumps back whatever the counter says, this loop end counts. On the last
  // pass it moves no line, and the command after it runs.
  if (!interpreter.loopCounters.empty() && interpreter.loopCounters.back() > 0) {
    --interpreter.loopCounters.back();
    ContinueAfter(interpreter, JumpTarget(command, 0));
  } else {
    PopLoop(interpreter);
  }
}

void FastAssign(const EventCommand& command, int32_t op) {
  // The operator is the last digit of the code, so 250002 applies operator 2. The result goes
  // through a local variable, which leaves the target as it was when the operator is refused.
  int32_t* target = ResolveTargetOperand(command, 0);
  const int32_t* value = ResolveIntOperand(command, 1);
  int32_t result = 0;
  if (target != nullptr && value != nullptr && ApplyDatabaseOperator(*target, op, *value, result))
    *target = result;
}

// The last data number that addresses a row of the type itself.
constexpr int32_t kLastDatabaseDataNumber = 9999;

void ReportNegativeDataNumber(int32_t data) {
  ShowErrorBox(FormatText(GetMessageText(L"DB操作：データ番号がマイナスです！ => データ %d"), data),
               ProcessLocationText(), "");
}

// The integer cell of the fast database codes, the row made to exist first unless the caller
// only reads; null when it cannot exist.
int32_t* FastDatabaseCell(Database& database, int32_t type, int32_t data, int32_t slot, bool growRows) {
  if (growRows && (!database.HasTable(type) || data >= database.GetDatabaseDataCount(type))) {
    database.ResizeDatabaseData(type, data + 1);
  }
  if (!database.HasTable(type)) return nullptr;
  DatabaseTable& table = database.tables[static_cast<size_t>(type)];
  // Only the upper end is tested, so callers must turn away negative data numbers first, as both
  // fast codes do.
  if (data >= static_cast<int32_t>(table.rows.size())) return nullptr;
  DatabaseRow& row = table.rows[static_cast<size_t>(data)];
  if (slot < 0 || slot >= static_cast<int32_t>(row.integers.size())) return nullptr;
  // The pointer leads into the row's own vector and has to be used before anything resizes the row
  // or the table.
  return &row.integers[static_cast<size_t>(slot)];
}

// The fast database codes; false when an operand no longer resolves (the plain command then
// runs, which gives the same result).
bool FastDatabaseStore(const EventCommand& command) {
  Database* database = ResolveDatabaseOperand(command, 0);
  const int32_t* data = ResolveIntOperand(command, 1);
  const int32_t* value = ResolveIntOperand(command, 2);
  // For this code jumpTargets holds no lines: entry 1 is the field's slot and entry 2 the
  // operator. All tests that can return false come before the write, so the plain command starts
  // from unchanged data.
  if (database == nullptr || data == nullptr || value == nullptr || command.jumpTargets.size() < 5)
    return false;
  if (*data < 0) {
    // True although nothing was stored: the error has been shown, and the plain command must not
    // run after it.
    ReportNegativeDataNumber(*data);
    return true;
  }
  // A data number past the last row number carries into the next type's cells: the plain form.
  if (*data > kLastDatabaseDataNumber) return false;
  // A row the precompiler saw may have gone since: a missing row is grown (and reported where the
  // database reports it) by the plain form.
  int32_t* cell = FastDatabaseCell(*database, CommandArg(command, 1), *data, JumpTarget(command, 1), false);
  if (cell == nullptr) return false;
  int32_t result = 0;
  // A refused operator leaves the cell alone but still counts as handled.
  if (ApplyDatabaseOperator(*cell, JumpTarget(command, 2), *value, result)) *cell = result;
  return true;
}

bool FastDatabaseLoad(const EventCommand& command) {
  Database* database = ResolveDatabaseOperand(command, 0);
  const int32_t* data = ResolveIntOperand(command, 1);
  int32_t* target = ResolveTargetOperand(command, 2);
  // This operand only has to resolve; its value is not read here.
  const int32_t* fallback = ResolveFieldInitialValueOperand(command, 3);
  if (database == nullptr || data == nullptr || target == nullptr || fallback == nullptr ||
      command.jumpTargets.size() < 5) {
    return false;
  }
  if (*data < 0) {
    ReportNegativeDataNumber(*data);
    return true;
  }
  if (*data > kLastDatabaseDataNumber) return false;
  const int32_t* cell =
      FastDatabaseCell(*database, CommandArg(command, 1), *data, JumpTarget(command, 1), false);
  // A missing row reads as the variable layer reads it (the changeable database grows).
  if (cell == nullptr) return false;
  // The roles are the reverse of those in the store: the cell is the operand and the variable
  // takes the result.
  int32_t result = 0;
  if (ApplyDatabaseOperator(*target, JumpTarget(command, 2), *cell, result)) {
    *target = result;
  }
  return true;
}

// --- The table ---

Outcome Dispatch(CommandInterpreter& interpreter, const std::vector<EventCommand>& list,
                 const EventCommand& command) {
  // A command without integers has no code and is treated as the end of the event.
  const int32_t code = command.intArgs.empty() ? kEndCommandCode : command.intArgs[0];
  switch (code) {
    case kEndCommandCode:
    case 172:
      EndEvent(interpreter);
      return Outcome::kDone;
    case 101:
      return FromHandler(ShowMessageCommand(interpreter));
    case 102:
      return ExecuteChoiceCommand(interpreter) ? Outcome::kDone : Outcome::kRetry;
    case 104:
      GameEventRuntimeState.choiceCloseWhenShown = true;
      return Outcome::kDone;
    case 105:
      GameEventRuntimeState.messageCloseWhenShown = true;
      return Outcome::kDone;
    case 106:
      ExecuteDebugText(interpreter);
      return Outcome::kContinue;
    case 107:
      ClearDebugText();
      return Outcome::kContinue;
    case 111:
      ExecuteCondition(interpreter);
      return Outcome::kContinue;
    case 112:
      ExecuteStringCondition(interpreter);
      return Outcome::kContinue;
    case 121:
      ExecuteVariableOperation(interpreter);
      return Outcome::kContinue;
    case 141:
      ReportRemovedSpeech();
      return Outcome::kContinue;
    case 150:
      ExecutePictureCommand(interpreter);
      return Outcome::kContinue;
    case 160:
      ChooseTransition(interpreter, command);
      return Outcome::kDone;
    case 161:
      return PrepareTransition();
    case 170:
      StartEndlessLoop(interpreter, command);
      return Outcome::kContinue;
    case 171:
      BreakLoop(interpreter);
      return Outcome::kContinue;
    case 174:
      LeaveToTitle(interpreter);
      return Outcome::kDone;
    case 175:
      EndGame(interpreter);
      return Outcome::kDone;
    case 176:
      ContinueLoop(interpreter, list);
      return Outcome::kContinue;
    case 177:
      // The capture is made while map drawing is still on.
      CaptureScreenToWorkScreen(1);
      GameSystemState.mapDrawingOn = 0;
      return Outcome::kDone;
    case 178:
      GameSystemState.mapDrawingOn = 1;
      return Outcome::kDone;
    case 179:
      StartCountedLoop(interpreter, command);
      return Outcome::kContinue;
    case 180:
      Wait(interpreter, command);
      return Outcome::kDone;
    case 202:
      interpreter.waitMoveRoutes = 1;
      return Outcome::kDone;
    case 210:
      return FromHandler(ExecuteCallEvent(interpreter));
    case 211:
      ReserveEvent(interpreter, command);
      return Outcome::kDone;
    case 213:
      ExecuteJumpToLabel(interpreter);
      return Outcome::kContinue;
    case 230:
      GameSystemState.autonomousMoveDuringEvents = 1;
      return Outcome::kDone;
    case 231:
      GameSystemState.autonomousMoveDuringEvents = 0;
      return Outcome::kDone;
    case 240:
      ChangeTileAttribute(interpreter, command);
      return Outcome::kDone;
    case 241:
      ChangeTileSet(interpreter, command);
      return Outcome::kDone;
    case 280:
      ShakeScreen(interpreter, command);
      return Outcome::kDone;
    case 300:
      return FromHandler(ExecuteCallByName(interpreter));
    case 401:
    case 420:
      CaseHeaderWithJumps(interpreter, command);
      return Outcome::kContinue;
    case 402:
    case 421:
      CaseHeader(interpreter, command);
      return Outcome::kContinue;
    case 498:
      EndLoopPass(interpreter, list, command);
      return Outcome::kContinue;
    case 499:
      BranchState(interpreter, command) = kBranchTaken;
      return Outcome::kContinue;
    case 103000:
    case 498000:
      // A plain jump that leaves the loop stacks alone: going back through 498000 keeps the loop
      // open and its counter unchanged.
      ContinueAfter(interpreter, JumpTarget(command, 0));
      return Outcome::kContinue;
    case 171000:
      // This jump leaves a loop, so the loop must be popped too; otherwise a later break would
      // look for the end of a loop already left.
      ContinueAfter(interpreter, JumpTarget(command, 0));
      PopLoop(interpreter);
      return Outcome::kContinue;
    case 176000:
      FastLoopContinue(interpreter, command);
      return Outcome::kContinue;
    case 179000:
      // Pushes no loop, unlike 179, so there is nothing to pop where the jump lands.
      ContinueAfter(interpreter, JumpTarget(command, 0));
      return Outcome::kContinue;
    case 250000:
    case 250001:
    case 250002:
    case 250003:
      FastAssign(command, code - 250000);
      return Outcome::kContinue;
    case 250100:
      if (FastDatabaseStore(command)) return Outcome::kContinue;
      // Run under code 250, so a handler registered for the plain command also serves the fast
      // codes that fall back to it. The same holds for 250101.
      return RunRegisteredHandler(interpreter, 250, true);
    case 250101:
      if (FastDatabaseLoad(command)) return Outcome::kContinue;
      return RunRegisteredHandler(interpreter, 250, true);
    case 420000:
      // Makes the same test as CaseHeaderWithJumps but relies on the jump list being there, with
      // no search to fall back on.
      if (BranchState(interpreter, command) == CommandArg(command, 1)) {
        BranchState(interpreter, command) = kBranchTaken;
      } else {
        interpreter.line = JumpTarget(command, 1) - 1;
      }
      return Outcome::kContinue;
    case 498001:
      FastCountedLoopEnd(interpreter, command);
      return Outcome::kContinue;
    default:
      break;
  }
  if (code >= kFastConditionFirst && code <= kFastConditionLast) {
    ExecuteFastCondition(interpreter);
    return Outcome::kContinue;
  }
  if (code >= kFastVariableOperationFirst && code <= kFastVariableOperationLast) {
    ExecuteFastVariableOperation(interpreter);
    return Outcome::kContinue;
  }
  // Reached only by codes that neither the switch nor the fast ranges took, so registering a
  // handler for one of those has no effect.
  for (const int32_t handlerCode : kHandlerCodes) {
    if (code == handlerCode) return RunRegisteredHandler(interpreter, code, false);
  }
  for (const int32_t handlerCode : kContinuingHandlerCodes) {
    if (code == handlerCode) return RunRegisteredHandler(interpreter, code, true);
  }
  // Comments, labels and every code without a meaning continue.
  return Outcome::kContinue;
}

}  // namespace

bool ExecuteCommand(CommandInterpreter& interpreter) {
  const std::vector<EventCommand>* list = interpreter.CommandList();
  if (list == nullptr) {
    // The list's owner is gone (a common event or map event that no longer exists).
    EndEvent(interpreter);
    return true;
  }
  InterpreterExecutionScope scope;
  // The loop adds one before each fetch, so this makes the first command run the one line points
  // at. It stands before the budget test so that a true result leaves line just before the next
  // command to run, even when nothing was run.
  --interpreter.line;
  // The count is kept outside the interpreter, so events running in the same frame draw on one
  // budget.
  if (FrameCommandCount >= kFrameCommandBudget) return true;
  for (;;) {
    // Tested ahead of each command, so once the flag is set the rest of a run of continuing
    // commands is not executed.
    if (GameEventRuntimeState.titleRestartInProgress) return true;
    ++interpreter.line;
    // Set before the command runs, so that a report made during it can name this line.
    CurrentLocation.line = interpreter.line;
    if (interpreter.line < 0 || interpreter.line >= CommandCount(*list)) {
      // Every list ends with the end command; a list that does not ends here all the same.
      EndEvent(interpreter);
      return true;
    }
    interpreter.SetCurrentCommand(*list, interpreter.line);
    switch (Dispatch(interpreter, *list, *interpreter.currentCommand)) {
      case Outcome::kContinue:
        // A continuing command may have ended the event (a branch without its end).
        if (!interpreter.commands) return true;
        // The command just run is counted first. When the budget is reached the call returns true
        // with that command complete, and the event goes on behind it later.
        if (++FrameCommandCount < kFrameCommandBudget) continue;
        return true;
      case Outcome::kDone:
        return true;
      case Outcome::kRetry:
        // The line has not moved on, so a later call runs the same command again.
        return false;
    }
  }
}

void SkipToNextCase(CommandInterpreter& interpreter) {
  const std::vector<EventCommand>* list = interpreter.CommandList();
  const EventCommand* current = interpreter.CommandAt(interpreter.line);
  if (list == nullptr || current == nullptr) return;
  for (int32_t index = interpreter.line + 1; index < CommandCount(*list); ++index) {
    if ((*list)[static_cast<size_t>(index)].indent == current->indent) {
      interpreter.line = index - 1;
      return;
    }
  }
  // A branch without its end has no next case: the event ends there.
  interpreter.line = CommandCount(*list) - 1;
  EndEvent(interpreter);
}

void BreakLoop(CommandInterpreter& interpreter) {
  if (interpreter.loopIndents.empty()) return;
  const std::vector<EventCommand>* list = interpreter.CommandList();
  if (list == nullptr) return;
  const int32_t indent = interpreter.loopIndents.back();
  // Starts behind the current command and leaves out the last one, the list's end command. If no
  // end is found, the line and the stacks stay as they are and the event goes on with the next
  // command.
  for (int32_t index = interpreter.line + 1; index < CommandCount(*list) - 1; ++index) {
    const EventCommand& command = (*list)[static_cast<size_t>(index)];
    // The indent test passes over the ends of inner loops, and the fast loop-end codes match as
    // well as 498.
    if (IsLoopEndCode(CommandArg(command, 0)) && command.indent == indent) {
      PopLoop(interpreter);
      // The loop end itself is not run: with its loop already popped, it would count a pass of the
      // loop around it.
      interpreter.line = index;
      return;
    }
  }
}

CommandHandler SetCommandHandler(int32_t code, CommandHandler handler) {
  // A code seen for the first time gets a null entry, so the first call returns null. Passing the
  // returned value back in restores the earlier behaviour, including the fallback to the built-in
  // handler.
  CommandHandler& slot = HandlerTable()[code];
  const CommandHandler previous = slot;
  slot = handler;
  return previous;
}

bool IsRegisteredHandlerCode(int32_t code) {
  // Tells whether Dispatch would look for a handler for this code, not whether one has been set.
  return std::find(std::begin(kHandlerCodes), std::end(kHandlerCodes), code) != std::end(kHandlerCodes) ||
         std::find(std::begin(kContinuingHandlerCodes), std::end(kContinuingHandlerCodes), code) !=
             std::end(kContinuingHandlerCodes);
}
