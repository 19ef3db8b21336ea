/*
 * Carries out four event commands that act on the screen or on map characters. Tone, flash and
 * erase write a starting state and a frame count; the gradual change is left to whatever counts
 * those frames down. The returned bool is the control signal: false leaves the command line where
 * it is, so the erase, which returns false on each path, has to move the interpreter along itself.
 */
#include "engine/interpreter/screen_commands.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/game_basic_data.h"
#include "engine/data/move_route.h"
#include "engine/interpreter/command_dispatch.h"
#include "engine/interpreter/command_interpreter.h"
#include "engine/interpreter/interpreter_frame.h"
#include "engine/interpreter/location_text.h"
#include "engine/map/current_map.h"
#include "engine/map/game_character.h"
#include "engine/state/error_report.h"
#include "engine/state/runtime_state.h"
#include "engine/state/system_state.h"

namespace {

constexpr int32_t kFlashBit = 1 << 24;
constexpr uint8_t kWaitForRouteBit = 0x04;
constexpr int32_t kRouteArgumentsResolvedFrom = 230;
// Route commands whose first argument is a plain number and whose others name variables twice.
constexpr uint8_t kRouteCodesWithPlainFirst[] = {28, 55};

// Time 0 still gives one frame. The sum is made in 64 bits because the largest int32 plus one
// would overflow.
int16_t FrameCount(int32_t time) { return static_cast<int16_t>(static_cast<int64_t>(time) + 1); }

// The opacity is saved before it may be set to 0; total and remaining start equal.
void StartErase(Game_Event& event, int32_t fadeFrames) {
  event.eraseStartOpacity = event.opacity;
  event.eraseTotal = fadeFrames;
  event.eraseRemaining = fadeFrames;
  // No fade: gone at once.
  if (fadeFrames == 0) event.opacity = 0;
}

// Puts the interpreter's map-event number back however the resolution ends.
class MapEventContext {
 public:
  MapEventContext(CommandInterpreter& interpreter, int32_t mapEventId)
      : interpreter_(interpreter), saved_(interpreter.mapEventId) {
    interpreter_.mapEventId = mapEventId;
  }
  ~MapEventContext() { interpreter_.mapEventId = saved_; }
  MapEventContext(const MapEventContext&) = delete;
  MapEventContext& operator=(const MapEventContext&) = delete;

 private:
  CommandInterpreter& interpreter_;
  int32_t saved_;
};

// Rewrites the arguments in place, so callers pass a copy. Meanwhile mapEventId names the moved
// character, so an argument that depends on it resolves for that character, not for the event
// giving the order.
void ResolveRouteArguments(CommandInterpreter& interpreter, MoveRoute& route, int32_t characterId) {
  MapEventContext context(interpreter, characterId);
  for (RouteCommand& command : route.commands) {
    const bool plainFirst = std::find(std::begin(kRouteCodesWithPlainFirst), std::end(kRouteCodesWithPlainFirst),
                                      command.code) != std::end(kRouteCodesWithPlainFirst);
    for (size_t i = 0; i < command.args.size(); ++i) {
      int32_t& argument = command.args[i];
      if (!plainFirst) {
        argument = interpreter.ResolveIntArgument(argument);
      } else if (i > 0) {
        argument = interpreter.ResolveIntArgument(interpreter.ResolveIntArgument(argument));
      }
    }
  }
}

}  // namespace

// 64-bit product, since a large percentage times 255 would overflow. 50 gives -12750 / 100 = -127;
// 200 gives 255.
int32_t ToneLevel(int32_t percent) { return static_cast<int32_t>((int64_t{percent} - 100) * 255 / 100); }

bool ExecuteScreenTone(CommandInterpreter& interpreter) {
  const EventCommand& command = *interpreter.currentCommand;
  const int32_t flags = CommandArg(command, 1);
  const int32_t time = interpreter.ResolveIntArgument(CommandArg(command, 2));
  std::array<int32_t, 3> levels{};
  for (size_t channel = 0; channel < levels.size(); ++channel) {
    // Four or more integer arguments mean percentages from index 3 on; otherwise the flag word
    // packs them a byte each. Low bytes 0x643264 read as 100, 50 and 100, giving levels 0, -127
    // and 0.
    const int32_t percent = command.intArgs.size() >= 4
                                ? interpreter.ResolveIntArgument(CommandArg(command, 3 + channel))
                                : (flags >> (8 * channel)) & 0xFF;
    levels[channel] = ToneLevel(percent);
  }
  if ((flags & kFlashBit) != 0) {
    ScreenFlash& flash = GameSystemState.screenFlash;
    for (size_t channel = 0; channel < levels.size(); ++channel) {
      flash.colour[channel] = static_cast<int16_t>(levels[channel] + 255);
    }
    flash.totalFrames = flash.remainingFrames = FrameCount(time);
  } else {
    ScreenTone& tone = GameSystemState.screenTone;
    // Starting from the current tone lets a new change take over from an unfinished one without a
    // jump.
    tone.start = tone.current;
    for (size_t channel = 0; channel < levels.size(); ++channel) {
      tone.target[channel] = static_cast<int16_t>(levels[channel]);
    }
    tone.totalFrames = tone.remainingFrames = FrameCount(time);
  }
  return true;
}

bool ExecuteTransition(CommandInterpreter&) { return StartConfiguredTransition(); }

bool StartConfiguredTransition() {
  RuntimeState& runtime = GameRuntimeState;
  // The running check inside comes before the capture, so a transition under way keeps its screen;
  // the check after the block serves the path that skips the capture.
  if (!runtime.screenFrozen && !runtime.messageWindowShown) {
    if (runtime.transitionRunning) return false;
    runtime.HoldScreenForTransition();
  }
  if (runtime.transitionRunning) return false;
  runtime.StartTransition();
  return true;
}

bool ExecuteEraseEvent(CommandInterpreter& interpreter) {
  const EventCommand& command = *interpreter.currentCommand;
  const int32_t target = CommandArg(command, 1);
  const int32_t fadeFrames = std::max(0, interpreter.ResolveIntArgument(CommandArg(command, 2)));
  if (target >= 0) {
    // A number without an event is passed over, but the line must still advance, or the command
    // would repeat next frame.
    Game_Event* event = GameCurrentMap.FindEvent(interpreter.ResolveIntArgument(target));
    if (event != nullptr) StartErase(*event, fadeFrames);
    ++interpreter.line;
    return false;
  }
  if (interpreter.mapEventId == -1) {
    // Only a map event can be erased: say so once and go on, instead of asking again every frame.
    ShowErrorBox(GetMessageText(std::string_view(
                     "【エラー】イベントの一時消去：コモンイベントを一時消去することはできません。")),
                 ProcessLocationText(), "");
    ++interpreter.line;
    return false;
  }
  // On another map the same number may belong to a different event, so nothing is erased and the
  // event just ends.
  if (interpreter.mapId != GameCurrentMap.mapId) {
    EndEvent(interpreter);
    return false;
  }
  if (Game_Event* event = GameCurrentMap.FindEvent(interpreter.mapEventId)) StartErase(*event, fadeFrames);
  EndEvent(interpreter);
  if (interpreter.isMain != 0 && interpreter.callDepth == 0) interpreter.StartNextEvent();
  return false;
}

bool ExecuteMoveRoute(CommandInterpreter& interpreter) {
  const EventCommand& command = *interpreter.currentCommand;
  Game_Character* character = interpreter.ResolveCharacter(CommandArg(command, 1));
  if (character == nullptr || command.moveRoutes.empty()) return true;
  // A copy, because resolving into the stored command would leave fixed numbers there for its next
  // run.
  MoveRoute route = command.moveRoutes.front();
  if ((route.routeFlags & kWaitForRouteBit) != 0) interpreter.awaitedCharacter = CommandArg(command, 1);
  if (GameBasicDataRecord.Number(kBasicNumberDataVersion) >= kRouteArgumentsResolvedFrom) {
    ResolveRouteArguments(interpreter, route, character->id);
  }
  character->StartForcedMoveRoute(route);
  return true;
}
