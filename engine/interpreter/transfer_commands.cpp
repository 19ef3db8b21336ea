/*
 * Carries out the event commands that move a character or transfer the player, and those that
 * play, preload or release sounds. A character on the map is moved at once, whereas the player's
 * move only fills the transfer fields of GameRuntimeState and sets a one-frame wait, leaving the
 * map change to the scene. The request comes before the optional screen transition, because a
 * request is refused while a transition runs. Sound commands first settle on a sound number, taken
 * from the flag word, an argument or a newly registered file, and then act on it.
 */
#include "engine/interpreter/transfer_commands.h"

#include <cstdint>
#include <string>

#include "engine/data/database.h"
#include "engine/interpreter/command_dispatch.h"
#include "engine/interpreter/command_interpreter.h"
#include "engine/map/current_map.h"
#include "engine/map/game_character.h"
#include "engine/map/map_arithmetic.h"
#include "engine/presentation/sound_calls.h"
#include "engine/presentation/sound_manager.h"
#include "engine/presentation/text_codes.h"
#include "engine/state/runtime_state.h"

namespace {

// Argument 1 of command 130 as stored.
constexpr int32_t kPlayerFromSystemDatabase = -10001;
constexpr int32_t kStoredPlayer = -1;
constexpr int32_t kStoredOwnEvent = -2;
// Resolved values of argument 1.
constexpr int32_t kNoTarget = -1000;
// The two meanings swap between the encodings: stored directly, -1 is the player and -2 the own
// event, but a variable holding -1 means the own event and one holding -2 the player.
constexpr int32_t kPlayerInVariable = -2;
constexpr int32_t kOwnEvent = -1;
constexpr int32_t kCurrentMap = -1;
constexpr int32_t kTransferPlaces = 7;  // System Database type of the transfer places

constexpr int32_t kHalfTileBit = 0x1;

// Sound command flag word.
constexpr int32_t kSoundPlay = 0;
constexpr int32_t kSoundPreload = 1;
constexpr int32_t kSoundRelease = 2;
constexpr int32_t kSoundReleaseUnused = 3;
constexpr int32_t kNumberInFlags = 0;
constexpr int32_t kNumberInArgument = 1;
constexpr int32_t kNumberFromFile = 2;
constexpr int32_t kNoSound = -2;

// Widening to 64 bits before the multiplication lets a huge coordinate saturate instead of
// overflowing.
int32_t Scaled(int32_t value, int32_t factor) { return SaturateToInt32(int64_t{value} * factor); }

// The player's transfer request; false while an earlier one or a transition is still under way.
bool RequestPlayerTransfer(CommandInterpreter& interpreter, const EventCommand& command, bool fromSystemDatabase,
                           bool onCurrentMap) {
  RuntimeState& runtime = GameRuntimeState;
  // This test comes before any field is written, so a refused request leaves the pending one as it
  // was.
  if (runtime.transferPending || runtime.transitionRunning) return false;
  runtime.transferPending = true;
  if (fromSystemDatabase) {
    const int32_t entry = interpreter.ResolveIntArgument(CommandArg(command, 2));
    auto item = [&](int32_t field) {
      // The database cell is resolved like a command argument, so it may name a variable instead
      // of holding the number itself.
      return interpreter.ResolveIntArgument(SystemDatabase.ReadDatabaseInt(kTransferPlaces, entry, field));
    };
    runtime.transferMapId = item(0);
    // Transfer coordinates are kept in half tiles and the database gives whole tiles, so tile 7
    // becomes 14.
    runtime.transferX = Scaled(item(1), 2);
    runtime.transferY = Scaled(item(2), 2);
  } else {
    // A player chosen through a variable stays on the current map whatever argument 4 says. The
    // comparison with -1 looks at the raw argument, before it is resolved.
    runtime.transferMapId = onCurrentMap || CommandArg(command, 4) == kCurrentMap
                                ? GameCurrentMap.mapId
                                : interpreter.ResolveIntArgument(CommandArg(command, 4));
    // With the half-tile bit set the factor is 1, as the position already counts half tiles;
    // otherwise it is 2. An x of 5 gives 5 or 10.
    const int32_t factor = command.intArgs.size() >= 6 ? 2 - (CommandArg(command, 5) & kHalfTileBit) : 2;
    runtime.transferX = Scaled(interpreter.ResolveIntArgument(CommandArg(command, 2)), factor);
    runtime.transferY = Scaled(interpreter.ResolveIntArgument(CommandArg(command, 3)), factor);
  }
  interpreter.waitFrames = 1;
  return true;
}

}  // namespace

void StartTransitionFromScreen() {
  RuntimeState& runtime = GameRuntimeState;
  if (runtime.messageWindowShown || runtime.transitionRunning) return;
  // The screen is held first so that the transition has the present picture to fade from.
  runtime.HoldScreenForTransition();
  runtime.StartTransition();
}

bool ExecuteTransfer(CommandInterpreter& interpreter) {
  const EventCommand& command = *interpreter.currentCommand;
  const int32_t stored = CommandArg(command, 1);
  bool player = stored == kPlayerFromSystemDatabase || stored == kStoredPlayer;
  bool fromVariable = false;
  int32_t characterId = kOwnEvent;
  if (!player && stored != kStoredOwnEvent) {
    const int32_t resolved = interpreter.ResolveIntArgument(stored);
    // Values of -1000 and below name nobody, and the command ends as done.
    if (resolved <= kNoTarget) return true;
    player = resolved == kPlayerInVariable;
    fromVariable = player;
    characterId = resolved;
  }
  const bool hasOptions = command.intArgs.size() >= 6;
  if (player) {
    // A refusal returns before the options are looked at, so no transition starts for a transfer
    // that was not accepted.
    if (!RequestPlayerTransfer(interpreter, command, stored == kPlayerFromSystemDatabase, fromVariable)) return false;
  } else {
    Game_Character* character = interpreter.ResolveCharacter(characterId);
    if (character == nullptr) return true;
    const int32_t x = interpreter.ResolveIntArgument(CommandArg(command, 2));
    const int32_t y = interpreter.ResolveIntArgument(CommandArg(command, 3));
    character->SetCharacterPosition(x, y, hasOptions ? CommandArg(command, 5) & kHalfTileBit : 0);
  }
  if (hasOptions) {
    // The transition choice sits in bits 4 to 7, beside the half-tile bit: 0x21 means option 2
    // with half-tile coordinates.
    const int32_t option = (CommandArg(command, 5) >> 4) & 0xF;
    if (option == 1 || option == 2) {
      // A transition can already be running here only after a character move, since the player's
      // request would have been refused.
      const bool wasRunning = GameRuntimeState.transitionRunning;
      StartTransitionFromScreen();
      // The second phase: once the old map has faded out, the transition starts over from the
      // screen then drawn and fades the new map in. Only a transition that started has one.
      if (option == 2 && !wasRunning && GameRuntimeState.transitionRunning)
        GameRuntimeState.transitionRestartRequest = true;
    }
  }
  return true;
}

bool ExecuteSoundCommand(CommandInterpreter& interpreter) {
  const EventCommand& command = *interpreter.currentCommand;
  const int32_t flags = CommandArg(command, 1);
  // Flag word: bits 0 to 3 operation, 4 to 7 kind, 8 to 23 number, 24 to 27 number source. 0x510
  // plays number 5 of kind 1.
  const int32_t operation = flags & 0xF;
  const int32_t kind = (flags >> 4) & 0xF;
  const int32_t source = (flags >> 24) & 0xF;
  int32_t number = source == kNumberInFlags ? (flags >> 8) & 0xFFFF : -1;
  const int32_t startMs = command.intArgs.size() >= 5 ? interpreter.ResolveIntArgument(CommandArg(command, 4)) : 0;
  if (source == kNumberInArgument) {
    number = interpreter.ResolveIntArgument(CommandArg(command, 3));
    if (operation == kSoundRelease && number == -1) return true;
  } else if (source == kNumberFromFile) {
    const std::string name = RevertTextCodes(
        ConvertTextCodes(command.stringArgs.empty() ? std::string() : command.stringArgs[0], interpreter.commonEventId,
                         GameCurrentMap.mapId, interpreter.mapEventId, kTextCodesName));
    const int32_t fade = interpreter.ResolveIntArgument(CommandArg(command, 2));
    // Argument 7 has two uses: for BGM and BGS it is passed on at registration, for SE it is the
    // effect id read when playing.
    const int32_t value = kind == kSoundKindBgm || kind == kSoundKindBgs
                              ? interpreter.ResolveIntArgument(CommandArg(command, 7))
                              : 0;
    auto percent = [&](size_t index) {
      const int32_t given = interpreter.ResolveIntArgument(CommandArg(command, index));
      // A volume or tempo of 0 stands for 100 percent; 80 stays 80.
      return given == 0 ? 100 : given;
    };
    const int32_t volume = percent(5);
    const int32_t tempo = percent(6);
    int32_t registeredVolume = 0;
    const int32_t result = RegisterSoundFiles(kind, fade, value, volume, tempo, startMs, name, registeredVolume);
    // Without a registration there is no number to work with, so the operation is skipped and the
    // command counts as done.
    if (result == kSoundNotRegistered) return true;
    number = result;
  }
  switch (operation) {
    case kSoundPlay:
      if (number != kNoSound) {
        const int32_t effectId = kind == kSoundKindSe && command.intArgs.size() >= 8
                                     ? interpreter.ResolveIntArgument(CommandArg(command, 7))
                                     : 0;
        PlayGameSound(kind, number, interpreter.ResolveIntArgument(CommandArg(command, 2)), startMs, effectId);
      }
      break;
    case kSoundPreload:
      if (number != kNoSound) PreloadGameSound(kind, number);
      break;
    case kSoundRelease:
      ReleaseGameSound(kind, number);
      break;
    case kSoundReleaseUnused:
      ReleaseUnusedGameSounds();
      break;
    default:
      break;
  }
  return true;
}
