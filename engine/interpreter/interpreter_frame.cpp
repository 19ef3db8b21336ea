/*
 * Drives event interpreters one frame at a time. Each pass of the loop lets a called child run,
 * then polls text input, then tests the waits, and executes one command only when none of these
 * holds the interpreter. Running a child enters the same loop again, so a chain of calls nests on
 * the stack. State changes requested meanwhile are queued, StateReloadFlag makes the runners
 * return, and the queue is applied once the stack is empty.
 */
#include "engine/interpreter/interpreter_frame.h"

#include <string>
#include <utility>
#include <vector>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/data_read_cursor.h"
#include "engine/data/database.h"
#include "engine/data/engine_utilities.h"
#include "engine/data/game_basic_data.h"
#include "engine/data/map_data.h"
#include "engine/interpreter/command_dispatch.h"
#include "engine/interpreter/command_interpreter.h"
#include "engine/interpreter/key_input_evaluation.h"
#include "engine/interpreter/location_text.h"
#include "engine/interpreter/system_variables.h"
#include "engine/map/current_map.h"
#include "engine/map/game_player.h"
#include "engine/state/error_report.h"
#include "engine/state/event_runtime_state.h"
#include "engine/state/frame_timing.h"
#include "engine/state/input_state.h"
#include "engine/state/runtime_state.h"

namespace {

// Frame runners on the stack; deferred state changes wait until it is 0.
int32_t executingDepth = 0;
// Filled while a runner is on the stack and run in order of arrival by ApplyDeferredStateChanges.
std::vector<std::function<void()>> deferredChanges;

// The last data version whose string input always lets Escape cancel.
constexpr int32_t kLastVersionEscapeAlwaysCancels = 202;
constexpr int32_t kSlowFrameMultiple = 17;
constexpr int32_t kFrameMilliseconds = 16;

void SetLocation(const CommandInterpreter& interpreter) {
  CurrentLocation.mapEventId = interpreter.mapEventId;
  CurrentLocation.commonEventId = interpreter.commonEventId;
  CurrentLocation.line = interpreter.line;
}

void ReportBudgetExceeded(CommandInterpreter& interpreter) {
  const int64_t elapsedMs = (FrameClockMicroseconds() - FrameStartMicroseconds) / 1000;
  std::string detail;
  // The detail line appears only for a frame that was slow as well: from 17 ms on with a FrameStep
  // of 1, from 34 ms with 2.
  if (elapsedMs >= static_cast<int64_t>(kSlowFrameMultiple) * FrameStep) {
    detail = FormatText(
        GetMessageText(
            L"1フレームの処理時間が %d msになっています、1フレームの処理はなるべく%dms以下にしてください"),
        static_cast<int32_t>(elapsedMs), kFrameMilliseconds * FrameStep);
  }
  ShowErrorBox(
      GetMessageText(L"1フレームあたりの処理が500万回を越えました！ 無限ループに入った疑いがあります"),
      detail, ProcessLocationText());
  // The pause breaks up an endless loop so that the program can go on between frames. With a
  // FrameStep of 1 the wait test holds the interpreter three times: 3, 2, 1.
  interpreter.waitFrames = 3;
  FrameCommandCount = 0;
}

// True while the child still runs (the caller waits for it).
bool RunChild(CommandInterpreter& interpreter) {
  RunInterpreterFrame(interpreter.children.front());
  // The child may have asked for a reload or a stop; the return value must not be stored then.
  if (StateReloadFlag || GameRuntimeState.RunMode <= 0) return true;
  if (interpreter.children.empty()) return false;
  // EndEvent empties this reference, so a set one means the child is only waiting.
  if (interpreter.children.front().commands) return true;
  if (interpreter.returnTarget != 0) {
    // The last two digits of the variable's id are the self variable's slot. Slots 5 to 9 hold
    // strings, so 7 is copied as text and 12 as an integer.
    const int32_t slot = interpreter.returnSource % 100;
    if (slot >= 5 && slot <= 9) {
      interpreter.StoreStringResult(interpreter.returnTarget,
                                    interpreter.ResolveStringArgument(interpreter.returnSource));
    } else {
      interpreter.StoreIntResult(interpreter.returnTarget,
                                 interpreter.ResolveIntArgument(interpreter.returnSource));
    }
    interpreter.returnTarget = 0;
    interpreter.returnSource = 0;
  }
  // Returning false lets the caller continue in the same frame.
  interpreter.children.clear();
  return false;
}

// The typed text as the variable receives it: no 0x01 bytes, every backslash as the literal
// backslash run 01 02 01.
std::string TypedTextForVariable(const std::string& typed) {
  std::string text;
  for (const char byte : typed) {
    // Typed 0x01 bytes are dropped because that byte frames the backslash run. Typing a\b gives a,
    // 01 02 01, b.
    if (byte == '\x01') continue;
    if (byte == '\\') {
      text += "\x01\x02\x01";
    } else {
      text += byte;
    }
  }
  return text;
}

// True while the text is still being typed (the frame's work ends).
bool PollStringInput(CommandInterpreter& interpreter) {
  // Newer data can forbid cancelling through stringInputNoCancel; for older data that setting has
  // no effect here.
  const bool escapeMayCancel =
      GameBasicDataRecord.Number(kBasicNumberDataVersion) <= kLastVersionEscapeAlwaysCancels ||
      interpreter.stringInputNoCancel == 0;
  const bool escaped = GameInputState.escPressed && escapeMayCancel;
  int32_t state = 1;
  if (!escaped && !GameInputState.enterSimulated) {
    state = KeyInputState(interpreter.stringInputHandle);
    if (state == 0) return true;
  }
  StringInputOpen = 0;
  // Zeroing the handle first marks the input as over, so the next pass does not poll a deleted
  // handle.
  const int32_t handle = std::exchange(interpreter.stringInputHandle, 0);
  if (escaped || state == 2) {
    KeyInputDelete(handle);
    StringInputResult = -1;
    // Cancelling still writes the variable: it receives the prefix without the typed text.
    interpreter.StoreStringResult(interpreter.stringInputTarget, interpreter.stringInputPrefix);
    interpreter.stringInputNoCancel = 0;
    return false;
  }
  StringInputResult = 0;
  // The text has to be fetched before the handle is deleted.
  const std::string typed = KeyInputString(handle);
  KeyInputDelete(handle);
  interpreter.stringInputPrefix += TypedTextForVariable(typed);
  interpreter.StoreStringResult(interpreter.stringInputTarget, interpreter.stringInputPrefix);
  return false;
}

bool AnyForcedRouteRunning() {
  if (GamePlayer.forcedRoute) return true;
  for (const Game_Character& follower : GamePlayer.followers) {
    if (follower.forcedRoute) return true;
  }
  for (const Game_Event& event : GameCurrentMap.events) {
    if (event.forcedRoute) return true;
  }
  return false;
}

// True when a wait holds the interpreter this frame.
bool Waits(CommandInterpreter& interpreter) {
  const EventRuntimeState& runtime = GameEventRuntimeState;
  if (interpreter.waitDownload != 0) {
    const auto pending = GetSystemVariableServices().downloadWaitPending;
    if (pending == nullptr || pending(interpreter.waitDownload)) return true;
    interpreter.waitDownload = 0;
  }
  if (interpreter.waitMessage != 0) return true;
  if (runtime.transitionRunning && (runtime.transitionFlag != 0 || runtime.transferPending)) return true;
  if (interpreter.awaitedCharacter != kNoAwaitedCharacter) {
    // The character is looked up anew each frame from the command's argument 1, and one that is no
    // longer found ends the wait.
    const EventCommand* command = interpreter.CurrentCommandNow();
    Game_Character* character = command != nullptr && command->intArgs.size() > 1
                                    ? interpreter.ResolveCharacter(command->intArgs[1])
                                    : nullptr;
    if (character != nullptr && character->forcedRoute) return true;
    interpreter.awaitedCharacter = kNoAwaitedCharacter;
  }
  if (interpreter.waitMoveRoutes != 0) {
    if (AnyForcedRouteRunning()) return true;
    interpreter.waitMoveRoutes = 0;
  }
  if (interpreter.waitScroll != 0) {
    if (GameCurrentMap.scrollRemaining[kAxisX] > 0 || GameCurrentMap.scrollRemaining[kAxisY] > 0) return true;
    interpreter.waitScroll = 0;
  }
  if (interpreter.waitKeyInput != 0) {
    // Returns true even when the key arrives now, so the event resumes next frame at the earliest.
    EvaluateKeyInput(interpreter);
    return true;
  }
  if (interpreter.waitFrames > 0) {
    // May pass below zero: 5 with a FrameStep of 2 goes 3, 1, -1 and holds for three frames.
    interpreter.waitFrames -= FrameStep;
    return true;
  }
  return false;
}

void ReportDatabaseReadError(const CommandInterpreter& interpreter) {
  ShowErrorBox(FormatText(GetMessageText(L"Ev%d Common%d Line%d DBの存在しない部分を読みに行こうとしました"),
                          interpreter.mapEventId, interpreter.commonEventId, interpreter.line),
               "", "");
  DatabaseReadError = 0;
}

}  // namespace

void RunInterpreterFrame(CommandInterpreter& interpreter) {
  if (StateReloadFlag) return;
  // Counts this runner as executing until any of the returns below.
  InterpreterExecutionScope scope;
  SetLocation(interpreter);
  for (;;) {
    // Counts passes of the loop across all interpreters, children included, not only finished
    // commands.
    if (++FrameCommandCount > kFrameCommandBudget) ReportBudgetExceeded(interpreter);

    if (!interpreter.children.empty() && RunChild(interpreter)) return;
    if (interpreter.stringInputHandle != 0 && PollStringInput(interpreter)) return;
    if (Waits(interpreter)) return;
    if (GameRuntimeState.RunMode == 0) return;

    if (!interpreter.commands) {
      // Only the root of the main chain picks up a new event; a called child without commands has
      // ended.
      if (interpreter.isMain != 0 && interpreter.callDepth == 0) interpreter.StartNextEvent();
      if (!interpreter.commands) return;
    }
    // Set again because a child run in this pass has left its own location behind.
    SetLocation(interpreter);
    GameCurrentMap.refreshPending = true;
    CurrentInterpreter = &interpreter;
    // False leaves the line where it is, so the same command is executed again next frame.
    if (!ExecuteCommand(interpreter)) return;
    if (GameRuntimeState.RunMode <= 0) return;
    if (DatabaseReadError != 0) ReportDatabaseReadError(interpreter);
    // The command is complete: a load that fails next frame leaves the event going on after it.
    ++interpreter.line;
    if (StateReloadFlag) return;
  }
}

// Emptying commands is what tells a waiting caller that its child has ended.
void EndEvent(CommandInterpreter& interpreter) {
  interpreter.commands = nullptr;
  // If the ending command completes, the frame runner's increment turns this into 0.
  interpreter.line = -1;
  interpreter.loopIndents.clear();
  interpreter.loopCounters.clear();
  if (GameEventRuntimeState.titleRestartInProgress) return;
  // Only the main root running a map event goes on; a called event must not turn the character
  // back while its caller still runs.
  if (interpreter.isMain == 0 || interpreter.callDepth != 0 || interpreter.mapEventId < 0) return;
  Game_Event* event = GameCurrentMap.FindEvent(interpreter.mapEventId);
  if (event == nullptr) return;
  if (event->turnedToPlayer) {
    event->turnedToPlayer = false;
    // A facingBeforeStart of 0 means there is no direction to restore.
    if (!event->directionFix && event->facingBeforeStart != 0) event->direction = static_cast<int16_t>(event->facingBeforeStart);
  }
  interpreter.mapEventId = -1;
}

// Runs the action at once when no runner is on the stack. Otherwise the action runs later, so
// whatever it captures must still be valid then.
void DeferUntilInterpretersIdle(std::function<void()> action) {
  if (executingDepth == 0) {
    action();
    return;
  }
  deferredChanges.push_back(std::move(action));
  StateReloadFlag = true;
}

bool ApplyDeferredStateChanges() {
  if (deferredChanges.empty()) return false;
  std::vector<std::function<void()>> changes;
  // Swapped out first, so that a change which queues another one does not alter the list being
  // walked. StateReloadFlag is not cleared here, and RunInterpreterFrame does nothing while it is
  // set.
  changes.swap(deferredChanges);
  for (std::function<void()>& change : changes) change();
  return true;
}

bool InterpreterIsExecuting() { return executingDepth > 0; }

// Scopes nest, one for each runner in a chain of calls, so the depth reaches 0 only when the
// outermost returns.
InterpreterExecutionScope::InterpreterExecutionScope() { ++executingDepth; }

InterpreterExecutionScope::~InterpreterExecutionScope() { --executingDepth; }
