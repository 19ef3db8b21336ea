/*
 * Works through a character's route commands. RunRoute fetches the command at routePos, resolves
 * its arguments with PrepareArguments and passes them to RunRouteCommand, whose returned kind
 * decides what follows: a setting lets the loop go on, a turn ends the call, and a move ends it
 * too but advances the position only if the character got going or blocked moves are skipped.
 * StartForcedMoveRoute puts the current route and position aside in savedRoute and savedRoutePos,
 * and RunRoute brings them back when the forced route runs out. A wait in routeWait holds up both
 * kinds of route.
 */
#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/database.h"
#include "engine/data/engine_random.h"
#include "engine/data/game_basic_data.h"
#include "engine/interpreter/location_text.h"
#include "engine/interpreter/variable_store.h"
#include "engine/map/current_map.h"
#include "engine/map/game_character.h"
#include "engine/map/map_arithmetic.h"
#include "engine/presentation/sound_calls.h"
#include "engine/presentation/sound_manager.h"
#include "engine/state/error_report.h"
#include "engine/state/system_state.h"

// The two route interpreters share one command table; the own route of a map event steps through
// the event's try-steps (which also start touch events), a forced route through the plain steps.

namespace {

// Route option bits.
constexpr uint8_t kRouteRepeat = 0x01;
// With this bit a move that left the character standing is passed over; without it routePos stays
// and the next call tries the same command again.
constexpr uint8_t kRouteSkipBlocked = 0x02;

// Argument ranges rebased to the character before each command.
constexpr int32_t kSelfVariableFirst = 1100000;
constexpr int32_t kSelfVariableLast = 1199999;
constexpr int32_t kSelfVariableBase = 1000000;
constexpr int32_t kRunningEventInfoFirst = 9190000;
constexpr int32_t kRunningEventInfoLast = 9199999;
constexpr int32_t kEventInfoBase = 9100000;
constexpr int32_t kCommonSelfFirst = 1600000;
constexpr int32_t kCommonSelfLast = 1699999;

// Games of this data version and below change only the standing pattern with codes 50 to 57.
constexpr int32_t kLastStandOnlyVersion = 305;
// The System database type whose field 0 names the graphic of code 44.
constexpr int32_t kGraphicType = 8;

int32_t ReadValue(int32_t id) { return GameVariableStore.ReadIntVariable(id); }

// A record too short to hold the version gives 0, which counts as an old game wherever it is
// compared with kLastStandOnlyVersion.
int32_t GameDataVersion() {
  const std::vector<int16_t>& numbers = GameBasicDataRecord.basicNumbers;
  return static_cast<size_t>(kBasicNumberDataVersion) < numbers.size() ? numbers[kBasicNumberDataVersion] : 0;
}

bool EightWayMoves() { return GameBasicDataRecord.ByteOrZero(kBasicByteMoveDirections) == 8; }

void ReportBadArgument(const wchar_t* message) {
  ShowErrorBox(GetMessageText(message), ProcessLocationText(), std::string());
}

// Only the last digit of the argument survives; the tens come from the character. For character 7,
// argument 1100003 with base 1000000 gives 1000000 + 70 + 3 = 1000073. The sum is formed in 64
// bits so that a huge id cannot overflow before the clamp.
int32_t Rebased(int64_t base, int32_t characterId, int32_t argument) {
  return SaturateToInt32(base + int64_t{10} * characterId + argument % 10);
}

bool NamesRunningEventInfo(int32_t argument) {
  return argument >= kRunningEventInfoFirst && argument <= kRunningEventInfoLast;
}

// The arguments as this character reads them. A forced route takes "this event" as its character
// in every argument; an own route only where it reads a value (ValueOf), so a variable it names
// for a write stays as written.
std::vector<int32_t> PrepareArguments(const std::vector<int32_t>& arguments, const Game_Character& character,
                                      bool forced) {
  // A copy is changed and the route keeps its arguments as written, so a repeated command is
  // resolved afresh on each run.
  std::vector<int32_t> prepared = arguments;
  const bool partyMember = character.isPlayer || character.isFollower;
  for (int32_t& argument : prepared) {
    if (argument >= kSelfVariableFirst && argument <= kSelfVariableLast) {
      if (forced && partyMember) {
        ReportBadArgument(L"[動作指定]主人公あるいは仲間に対してはセルフ変数を利用できません。");
        // The command is not dropped after the report: it still runs, with 0 in place of this
        // argument.
        argument = 0;
      } else {
        argument = Rebased(kSelfVariableBase, character.id, argument);
      }
    } else if (forced && NamesRunningEventInfo(argument)) {
      argument = Rebased(kEventInfoBase, character.id, argument);
    } else if (argument >= kCommonSelfFirst && argument <= kCommonSelfLast) {
      ReportBadArgument(L"[動作指定]ではコモンセルフ変数を利用できません。");
      argument = 0;
    }
  }
  return prepared;
}

// A command with too few arguments still runs; the absent ones count as 0.
int32_t Argument(const std::vector<int32_t>& arguments, size_t index) {
  return index < arguments.size() ? arguments[index] : 0;
}

int32_t ValueOf(const std::vector<int32_t>& arguments, size_t index, const Game_Character& character) {
  const int32_t argument = Argument(arguments, index);
  return ReadValue(NamesRunningEventInfo(argument) ? Rebased(kEventInfoBase, character.id, argument) : argument);
}

// The diagonal facings of codes 12 to 15 for chips without eight directions.
int16_t DiagonalTurn(int32_t code, int16_t facing, bool eightDirections) {
  // A four-way chip gets one straight part of the diagonal: the sideways part if it faces the
  // opposite side, otherwise the vertical part. Code 12 (diagonal 1) thus turns a character facing
  // 6 to 4, and one facing 2, 4 or 8 to 2.
  switch (code) {
    case 12:
      return eightDirections ? 1 : facing == 6 ? 4 : 2;
    case 13:
      return eightDirections ? 3 : facing == 4 ? 6 : 2;
    case 14:
      return eightDirections ? 7 : facing == 6 ? 4 : 8;
    default:
      return eightDirections ? 9 : facing == 4 ? 6 : 8;
  }
}

}  // namespace

void Game_Character::TurnByRoute(int32_t facing) {
  // A fixed direction drops the turn and leaves stopCount alone, but the command still reports
  // kTurn and so uses up the call.
  if (directionFix) return;
  direction = static_cast<int16_t>(facing);
  stopCount = 0;
}

Game_Character::RouteCommandKind Game_Character::RunRouteCommand(const RouteCommand& command,
                                                                 const std::vector<int32_t>& args,
                                                                 bool forced) {
  static constexpr int32_t kStepDirections[8] = {2, 4, 6, 8, 1, 3, 7, 9};
  static constexpr int32_t kFaceDirections[4] = {2, 4, 6, 8};
  const int32_t code = command.code;
  // The own route's steps go through the event's try-steps.
  const bool trying = !forced && (code <= 7 || code == 16 || code == 17 || code == 19);
  // Declared ahead of the switch so that it spans the whole command. Codes 18, 20, 21, 53 and 54
  // also move but are not in the list above, so they run with trying false even on an own route.
  TryStepScope scope(triesSteps, trying);
  switch (code) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
      StepByDirection(kStepDirections[code], true);
      return RouteCommandKind::kMove;
    case 8:
    case 9:
    case 10:
    case 11:
      TurnByRoute(kFaceDirections[code - 8]);
      return RouteCommandKind::kTurn;
    case 12:
    case 13:
    case 14:
    case 15:
      TurnByRoute(DiagonalTurn(code, direction, eightDirChip));
      return RouteCommandKind::kTurn;
    case 16:
      StepRandom();
      return RouteCommandKind::kMove;
    case 17:
      StepTowardPlayer();
      return RouteCommandKind::kMove;
    case 18:
      StepAwayFromPlayer();
      return RouteCommandKind::kMove;
    case 19:
      // Any other facing makes no step, yet the command still reports a move, so RunRoute treats
      // it like a blocked one.
      if (direction >= 1 && direction <= 9 && direction != 5) StepByDirection(direction, false);
      return RouteCommandKind::kMove;
    case 20:
      StepBack();
      return RouteCommandKind::kMove;
    case 21:
      Jump(ValueOf(args, 0, *this), ValueOf(args, 1, *this));
      return RouteCommandKind::kMove;
    case 22:
      TurnClockwise();
      return RouteCommandKind::kTurn;
    case 23:
      TurnCounterclockwise();
      return RouteCommandKind::kTurn;
    case 24:
      if (EngineRandom(0) % 2 == 0) {
        TurnClockwise();
      } else {
        TurnCounterclockwise();
      }
      return RouteCommandKind::kTurn;
    case 25: {
      static constexpr int16_t kStraight[4] = {8, 6, 4, 2};
      if (EightWayMoves()) {
        const uint32_t roll = EngineRandom(0) % 8;
        // Rolls 0 to 3 pick a straight facing and 4 to 7 become the diagonal codes 12 to 15. Roll
        // 6 gives code 14: facing 7 on an eight-direction chip, otherwise 4 or 8.
        TurnByRoute(roll < 4 ? kStraight[roll]
                             : DiagonalTurn(static_cast<int32_t>(roll) + 8, direction, eightDirChip));
      } else {
        TurnByRoute(kStraight[EngineRandom(0) % 4]);
      }
      return RouteCommandKind::kTurn;
    }
    case 26:
      TurnTowardPlayer();
      return RouteCommandKind::kTurn;
    case 27:
      TurnAwayFromPlayer();
      return RouteCommandKind::kTurn;
    case 28:
      // The target is passed as an id and only the second argument is read as a value.
      GameVariableStore.WriteIntVariable(Argument(args, 0), ValueOf(args, 1, *this));
      GameCurrentMap.refreshPending = true;
      return RouteCommandKind::kSetting;
    case 29:
      // Codes 29 to 31 use the number as written, without the variable lookup of ValueOf.
      moveSpeed = static_cast<int16_t>(Argument(args, 0));
      return RouteCommandKind::kSetting;
    case 30:
      moveFrequency = static_cast<int16_t>(Argument(args, 0));
      return RouteCommandKind::kSetting;
    case 31:
      animSpeed = static_cast<int16_t>(Argument(args, 0));
      return RouteCommandKind::kSetting;
    case 32:
    case 33:
      stepAnim = code == 32;
      return RouteCommandKind::kSetting;
    case 34:
    case 35:
      walkAnim = code == 34;
      return RouteCommandKind::kSetting;
    case 36:
    case 37:
      directionFix = code == 36;
      return RouteCommandKind::kSetting;
    case 38:
    case 39:
      passThrough = code == 38;
      return RouteCommandKind::kSetting;
    case 40:
    case 41:
      aboveAll = code == 40;
      return RouteCommandKind::kSetting;
    case 44:
      SetCharacterGraphic(SystemDatabase.ReadDatabaseString(kGraphicType, ValueOf(args, 0, *this), 0));
      return RouteCommandKind::kSetting;
    case 45:
      // Clamped before the narrowing to 16 bits, so 300 becomes 255 and -5 becomes 0.
      opacity = static_cast<int16_t>(std::clamp(ValueOf(args, 0, *this), 0, 255));
      return RouteCommandKind::kSetting;
    case 46:
      PlayGameSound(kSoundKindSe, ValueOf(args, 0, *this), 1, 0, -1);
      return RouteCommandKind::kSetting;
    case 47:
      // RunRoute tests routeWait at the top of its next pass, so the wait takes effect in this
      // same call. The position has moved on by then, and the route later resumes after this
      // command.
      routeWait = ValueOf(args, 0, *this);
      return RouteCommandKind::kSetting;
    case 48:
    case 49:
      // Counted in half tiles: 1 is a half-tile step, 2 a whole tile.
      stepSize = code == 48 ? 1 : 2;
      return RouteCommandKind::kSetting;
    case 50:
    case 51:
    case 52:
    case 56:
    case 57: {
      // Codes 53 to 55 lie in the middle of the range and do other things, hence two offsets: 50
      // to 52 give patterns 0 to 2, 56 and 57 give 3 and 4.
      const int16_t stand = static_cast<int16_t>(code <= 52 ? code - 50 : code - 53);
      standPattern = stand;
      if (GameDataVersion() > kLastStandOnlyVersion) pattern = stand;
      return RouteCommandKind::kSetting;
    }
    case 53:
      StepTowardTarget(true, ValueOf(args, 0, *this), 0);
      return RouteCommandKind::kMove;
    case 54:
      StepTowardTarget(false, ValueOf(args, 0, *this), ValueOf(args, 1, *this));
      return RouteCommandKind::kMove;
    case 55: {
      const int32_t target = Argument(args, 0);
      // Added in 64 bits and then clamped, so raising 2147483647 by 1 leaves it there instead of
      // wrapping to a negative number.
      const int64_t sum = int64_t{ReadValue(target)} + ValueOf(args, 1, *this);
      GameVariableStore.WriteIntVariable(target, SaturateToInt32(sum));
      GameCurrentMap.refreshPending = true;
      return RouteCommandKind::kSetting;
    }
    case 58:
      height = ValueOf(args, 0, *this);
      return RouteCommandKind::kSetting;
    default:
      // Codes without a case, such as 42 and 43, count as settings, so the route steps over them
      // instead of stalling.
      return RouteCommandKind::kSetting;
  }
}

void Game_Character::RunRoute(bool forced) {
  // With this system variable set, a forced route runs its next command even in the middle of a
  // step or jump; an own route always waits for the movement to end.
  const bool evenWhileMoving = forced && GameSystemState.variables[kSysForcedRouteOverride] != 0;
  if (!evenWhileMoving && (jumpCount > 0 || UpdateMovingFlag())) return;
  // Every pass either stops or completes a setting, so a route runs at most once round a frame.
  for (size_t pass = 0; pass <= route.commands.size(); ++pass) {
    if (routeWait > 0) return;
    // routePos is 16 bits wide. With the cap it can reach 32767 at most, which already counts as
    // the end, so the increments below cannot overflow it.
    const int32_t count = static_cast<int32_t>(std::min<size_t>(route.commands.size(), INT16_MAX));
    // A negative position would turn into a huge index in the cast to size_t below.
    if (routePos < 0) routePos = 0;
    // An empty route ends at once even with the repeat option: it would never give the own route
    // back and a waiting move-route command would wait for ever.
    if (routePos >= count) {
      if ((route.routeFlags & kRouteRepeat) != 0 && count > 0) {
        // The first command of the new round waits for the next call.
        routePos = 0;
      } else {
        if (forcedRoute) {
          forcedRoute = false;
          route = savedRoute;
          routePos = savedRoutePos;
          // The emptied list is the sign by which StartForcedMoveRoute knows it may save a route
          // again.
          savedRoute.commands.clear();
        }
        stopCount = 0;
      }
      return;
    }
    // Copied: a command may replace the route it came from (a graphic change refreshes nothing,
    // but a variable write may select another page at the next refresh).
    const RouteCommand command = route.commands[static_cast<size_t>(routePos)];
    const std::vector<int32_t> args = PrepareArguments(command.args, *this, forced);
    const RouteCommandKind kind = RunRouteCommand(command, args, forced);
    if (kind == RouteCommandKind::kMove) {
      // A jump counts as movement through jumpCount, even if the moving flag is not set.
      const bool stayed = !UpdateMovingFlag() && jumpCount < 1;
      if (stayed && (route.routeFlags & kRouteSkipBlocked) == 0) return;
      ++routePos;
      return;
    }
    ++routePos;
    if (kind == RouteCommandKind::kTurn) return;
  }
}

void Game_Character::RunMoveRoute() { RunRoute(false); }

void Game_Character::RunForcedMoveRoute() { RunRoute(true); }

void Game_Character::StartForcedMoveRoute(const MoveRoute& newRoute) {
  // While savedRoute holds commands, a further forced route replaces the running one but leaves
  // the saved route alone, so the end still leads back to the route saved first.
  if (savedRoute.commands.empty()) {
    savedRoute = route;
    savedRoutePos = routePos;
  }
  route = newRoute;
  forcedRoute = true;
  routePos = 0;
  facingBeforeStart = 0;
  // A wait left over from the replaced route would otherwise hold up the forced one.
  routeWait = 0;
  // The fields above must be set first: an empty newRoute ends within this very call, and the
  // saved route comes back only if forcedRoute is already true.
  RunForcedMoveRoute();
  // One call stops at the first move or turn, so with the override a second call can carry the
  // route one such command further at once.
  if (GameSystemState.variables[kSysForcedRouteOverride] != 0) RunForcedMoveRoute();
}
