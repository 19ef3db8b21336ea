/*
 * Turns a movement request (wander, approach, flee, back off, jump, turn) into a direction
 * numbered as on a numeric keypad: 2 down, 4 left, 6 right, 8 up, odd numbers for the diagonals.
 * Approaching, fleeing and turning work on dx and dy, the character's own place minus the target's
 * in half tiles, so a positive dx means the target is to the left and a positive dy that it is
 * above. Chosen steps pass through StepByDirection, which leads to the collision-tested steps of
 * character_movement.cpp; turns end in Face. The game's direction setting and data version decide
 * whether diagonals are considered.
 */
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "engine/data/engine_random.h"
#include "engine/data/game_basic_data.h"
#include "engine/map/current_map.h"
#include "engine/map/game_character.h"
#include "engine/map/game_player.h"
#include "engine/map/map_arithmetic.h"
#include "engine/state/engine_globals.h"

namespace {

// Games made before this data version flee and turn away in four directions only.
constexpr int32_t kFirstEightWayFleeVersion = 220;

// A setting other than 4 or 8 makes StepRandom and StepToward do nothing, while StepAwayFromPlayer
// then flees in four directions.
int32_t MoveDirections() { return GameBasicDataRecord.ByteOrZero(kBasicByteMoveDirections); }
bool EightWayMoves() { return MoveDirections() == 8; }
bool FourWayMoves() { return MoveDirections() == 4; }
bool EightWayFleeing() {
  return EightWayMoves() && GameBasicDataRecord.Number(kBasicNumberDataVersion) >= kFirstEightWayFleeVersion;
}

// A target standing a quarter tile or more into its half tile counts as the next one.
int64_t GridAdjustment(int32_t subOffset) { return subOffset >= TileSize / 4 ? 1 : 0; }

// Both non-zero and neither more than three times the other.
bool WithinDiagonalRatio(int64_t dx, int64_t dy) {
  const int64_t ax = Magnitude(dx);
  const int64_t ay = Magnitude(dy);
  // With dy = 2, a dx of 6 still counts as diagonal (6 <= 3 * 2) and a dx of 7 does not.
  return dx != 0 && dy != 0 && ax <= 3 * ay && ay <= 3 * ax;
}

// A tie between the axes is broken by a random bit: even favours the horizontal one.
void BreakTie(int64_t& ax, int64_t& ay) {
  // Callers pass copies of the magnitudes, so the extra 1 only picks the axis and never reaches dx
  // or dy. Without a tie no random number is drawn.
  if (ax != ay) return;
  if (EngineRandom(0) % 2 == 0) {
    ++ax;
  } else {
    ++ay;
  }
}

const Game_Character* CharacterById(int32_t characterId) {
  if (characterId == kPlayerCharacterId) return &GamePlayer;
  // Followers count downward from -3: ID -3 is followers[0], -4 is followers[1].
  if (characterId <= -3 && characterId >= -3 - (kFollowerCount - 1))
    return &GamePlayer.followers[static_cast<size_t>(-characterId - 3)];
  if (characterId < 0) return nullptr;
  for (const Game_Event& event : GameCurrentMap.events) {
    if (event.mapEvent.id == characterId) return &event;
  }
  return nullptr;
}

}  // namespace

void Game_Character::StepByDirection(int32_t stepDirection, bool turnFirst) {
  if (triesSteps) {
    TryStepInDirection(stepDirection, turnFirst);
  } else {
    SingleStep(stepDirection, turnFirst);
  }
}

void Game_Character::SingleStep(int32_t stepDirection, bool turnFirst) {
  switch (stepDirection) {
    case 1:
      StepDownLeft(turnFirst);
      break;
    case 2:
      StepDown(turnFirst);
      break;
    case 3:
      StepDownRight(turnFirst);
      break;
    case 4:
      StepLeft(turnFirst);
      break;
    case 6:
      StepRight(turnFirst);
      break;
    case 7:
      StepUpLeft(turnFirst);
      break;
    case 8:
      StepUp(turnFirst);
      break;
    case 9:
      StepUpRight(turnFirst);
      break;
    // 5 and numbers outside 1 to 9 take no step; StepBack relies on this for the 0 in its table.
    default:
      break;
  }
}

// Does not look at directionFix: the turn methods test it before they call. Clearing stopCount
// holds back the return to the standing pattern in UpdateWalkingAnimation.
void Game_Character::Face(int32_t facing) {
  direction = static_cast<int16_t>(facing);
  stopCount = 0;
}

void Game_Character::StepRandom() {
  // The straight directions come first, so that the four-way case can draw from the first four
  // entries alone.
  static constexpr int32_t kEightWay[] = {2, 4, 6, 8, 1, 3, 7, 9};
  if (EightWayMoves()) {
    StepByDirection(kEightWay[EngineRandom(0) % 8], false);
  } else if (FourWayMoves()) {
    StepByDirection(kEightWay[EngineRandom(0) % 4], false);
  }
}

void Game_Character::StepTowardPlayer() {
  const CurrentMap& map = GameCurrentMap;
  // The player's own grid position: only a step toward it by character ID and the turns count
  // its sub-tile offset.
  StepToward(LoopDistance(int64_t{x} - GamePlayer.x, map.loopX, 2 * int64_t{map.GetMapWidth()}),
             LoopDistance(int64_t{y} - GamePlayer.y, map.loopY, 2 * int64_t{map.GetMapHeight()}));
}

void Game_Character::StepTowardTarget(bool byCharacter, int32_t a, int32_t b) {
  // A tile is a fixed place of the map: the step takes the way its coordinates give, not the
  // shorter one round a looping map's seam that a character target takes.
  if (!byCharacter) {
    // Tile coordinates are doubled into half tiles: at x = 10 with a = 3, dx is 4 and the step
    // goes left.
    StepToward(x - 2 * int64_t{a}, y - 2 * int64_t{b});
    return;
  }
  const CurrentMap& map = GameCurrentMap;
  // On a map without events this also ends a step toward the player or a follower.
  if (map.events.empty()) return;
  // -1 (the running event itself), IDs below the followers and events the map lacks have no
  // place to go to.
  const Game_Character* target = CharacterById(a);
  if (target == nullptr) return;
  const int64_t targetX = int64_t{target->x} + GridAdjustment(target->subX);
  const int64_t targetY = int64_t{target->y} + GridAdjustment(target->subY);
  StepToward(LoopDistance(x - targetX, map.loopX, 2 * int64_t{map.GetMapWidth()}),
             LoopDistance(y - targetY, map.loopY, 2 * int64_t{map.GetMapHeight()}));
}

// Expects own place minus target. In the eight-way case any two non-zero differences give a
// diagonal, however unequal: dx = -1 and dy = 20 still step up-right (9). The ratio test applies
// only to fleeing and turning.
void Game_Character::StepToward(int64_t dx, int64_t dy) {
  if (dx == 0 && dy == 0) return;
  if (FourWayMoves()) {
    StepTowardFourWay(dx, dy);
    return;
  }
  if (!EightWayMoves()) return;
  // Must be set before the step: DiagonalStep reads it to take one straight part of a blocked
  // diagonal instead of standing still.
  slideOnce = true;
  if (dx == 0) {
    StepByDirection(dy > 0 ? 8 : 2, true);
  } else if (dy == 0) {
    StepByDirection(dx > 0 ? 4 : 6, true);
  } else if (dx < 0) {
    StepByDirection(dy > 0 ? 9 : 3, true);
  } else {
    StepByDirection(dy > 0 ? 7 : 1, true);
  }
}

void Game_Character::StepTowardFourWay(int64_t dx, int64_t dy) {
  int64_t ax = Magnitude(dx);
  int64_t ay = Magnitude(dy);
  BreakTie(ax, ay);
  if (ax > ay) {
    StepByDirection(dx <= 0 ? 6 : 4, true);
    // If the step along the longer axis set nothing in motion, the other axis is tried. With dx =
    // 5 and dy = -3 the character tries left, then down. Since turnFirst is true, a plain step
    // that is blocked as well still leaves it facing the second direction, unless directionFix
    // holds.
    if (!UpdateMovingFlag() && dy != 0) StepByDirection(dy > 0 ? 8 : 2, true);
  } else {
    StepByDirection(dy <= 0 ? 2 : 8, true);
    if (!UpdateMovingFlag() && dx != 0) StepByDirection(dx > 0 ? 4 : 6, true);
  }
}

void Game_Character::StepAwayFromPlayer() {
  const CurrentMap& map = GameCurrentMap;
  const int64_t dx = LoopDistance(int64_t{x} - GamePlayer.x, map.loopX, 2 * int64_t{map.GetMapWidth()});
  const int64_t dy = LoopDistance(int64_t{y} - GamePlayer.y, map.loopY, 2 * int64_t{map.GetMapHeight()});
  if (dx == 0 && dy == 0) return;
  // Here the signs point the opposite way from StepToward: a positive dx means the character
  // stands right of the player and goes further right.
  if (EightWayFleeing()) {
    slideOnce = true;
    // dx = 6 with dy = -2 flees up-right (9); dx = 7 with dy = -2 is too flat and flees right (6).
    if (WithinDiagonalRatio(dx, dy)) {
      if (dx <= 0) {
        StepByDirection(dy > 0 ? 1 : 7, true);
      } else {
        StepByDirection(dy > 0 ? 3 : 9, true);
      }
    } else if (dx != 0 && (dy == 0 || Magnitude(dx) > Magnitude(dy))) {
      StepByDirection(dx > 0 ? 6 : 4, true);
    } else {
      StepByDirection(dy > 0 ? 2 : 8, true);
    }
    return;
  }
  int64_t ax = Magnitude(dx);
  int64_t ay = Magnitude(dy);
  BreakTie(ax, ay);
  if (ay < ax) {
    StepByDirection(dx <= 0 ? 4 : 6, true);
    if (!UpdateMovingFlag() && dy != 0) StepByDirection(dy > 0 ? 2 : 8, true);
  } else {
    StepByDirection(dy <= 0 ? 8 : 2, true);
    if (!UpdateMovingFlag() && dx != 0) StepByDirection(dx > 0 ? 6 : 4, true);
  }
}

void Game_Character::StepBack() {
  static constexpr int32_t kOpposite[10] = {0, 9, 8, 7, 6, 0, 4, 3, 2, 1};
  const bool keptFix = directionFix;
  // Holding the facing for the length of the step lets the character walk backward without turning
  // round; the former setting must be put back afterwards, whether or not the step succeeded.
  directionFix = true;
  if (direction >= 1 && direction <= 9) StepByDirection(kOpposite[direction], false);
  directionFix = keptFix;
}

void Game_Character::Jump(int32_t dx, int32_t dy) {
  // Event commands may give any distance: the products and squares are taken in 64 and 128 bits.
  const int64_t a = int64_t{dx} * stepSize;
  // Distances count in steps of stepSize, so a and b are half tiles. When both are 0 the character
  // jumps on the spot, with no turn and no landing test.
  const int64_t b = int64_t{dy} * stepSize;
  const bool moves = a != 0 || b != 0;
  if (moves && !directionFix) {
    stopCount = 0;
    // Equal distances face up or down. The turn comes before the landing test, so a refused jump
    // still turns the character.
    if (Magnitude(b) >= Magnitude(a)) {
      direction = b < 0 ? kDirectionUp : kDirectionDown;
    } else {
      direction = a < 0 ? kDirectionLeft : kDirectionRight;
    }
  }
  // The landing place is tested as a place, not as a path.
  if (moves && !CanStep(SaturateToInt32(x + a), SaturateToInt32(y + b), 0)) return;
  if (walkAnim || stepAnim) pattern = standPattern;
  animTimer = 0.0;
  facingBeforeStart = 0;
  // The grid position moves to the landing place at once; UpdateCharacter brings the drawn
  // position after it while jumpCount runs down.
  x = SaturateToInt32(x + a);
  y = SaturateToInt32(y + b);
  stopCount = 0;
  const unsigned __int128 squares = static_cast<unsigned __int128>(a * static_cast<__int128>(a)) +
                                    static_cast<unsigned __int128>(b * static_cast<__int128>(b));
  // The floating-point root is only an estimate; the two loops correct it to the exact whole root,
  // rounded down, so 8 gives 2.
  auto length = static_cast<uint64_t>(std::sqrt(static_cast<long double>(squares)));
  while (static_cast<unsigned __int128>(length) * length > squares) --length;
  while (static_cast<unsigned __int128>(length + 1) * (length + 1) <= squares) ++length;
  // For a = 3, b = 4 and moveSpeed 3 the length is 5, the peak (5 - 3 + 15) / 2 = 8 and jumpCount
  // 16. A higher moveSpeed shortens the jump.
  const int64_t peak = (static_cast<int64_t>(length) - moveSpeed + 15) / 2;
  jumpPeak = SaturateToInt32(peak);
  jumpCount = SaturateToInt32(2 * int64_t{jumpPeak});
}

void Game_Character::TurnClockwise() {
  if (directionFix) return;
  // Indexed by the facing; 0 keeps it.
  static constexpr int16_t kEightWay[10] = {0, 4, 1, 2, 7, 0, 3, 8, 9, 6};
  // Diagonal facings map to 0 here, so a four-direction chip that faces diagonally does not turn.
  static constexpr int16_t kFourWay[10] = {0, 0, 4, 0, 8, 0, 2, 0, 6, 0};
  if (direction < 0 || direction > 9) return;
  const int16_t facing = (eightDirChip ? kEightWay : kFourWay)[direction];
  if (facing != 0) Face(facing);
}

void Game_Character::TurnCounterclockwise() {
  if (directionFix) return;
  static constexpr int16_t kEightWay[10] = {0, 2, 3, 6, 1, 0, 9, 4, 7, 8};
  static constexpr int16_t kFourWay[10] = {0, 0, 6, 0, 2, 0, 8, 0, 4, 0};
  if (direction < 0 || direction > 9) return;
  const int16_t facing = (eightDirChip ? kEightWay : kFourWay)[direction];
  if (facing != 0) Face(facing);
}

// Returns false when both differences come out as 0, which leaves the callers no direction to
// face.
bool Game_Character::DifferenceToPlayerForTurns(int64_t& dx, int64_t& dy) const {
  const CurrentMap& map = GameCurrentMap;
  // On a looping axis a shorter way round replaces the difference, without the adjustment.
  const auto measure = [](int64_t raw, int64_t adjustment, bool loops, int64_t span) {
    // With a span of 40, x = 38 and the player at 1, the raw 37 becomes -3: the player is reached
    // to the right, across the seam.
    if (loops && Magnitude(raw + span) < Magnitude(raw)) return raw + span;
    if (loops && Magnitude(raw - span) < Magnitude(raw)) return raw - span;
    return raw - adjustment;
  };
  dx = measure(int64_t{x} - GamePlayer.x, GridAdjustment(GamePlayer.subX), map.loopX,
               2 * int64_t{map.GetMapWidth()});
  dy = measure(int64_t{y} - GamePlayer.y, GridAdjustment(GamePlayer.subY), map.loopY,
               2 * int64_t{map.GetMapHeight()});
  return dx != 0 || dy != 0;
}

void Game_Character::TurnTowardPlayer() {
  if (directionFix) return;
  int64_t dx = 0;
  int64_t dy = 0;
  if (!DifferenceToPlayerForTurns(dx, dy)) return;
  if (!WithinDiagonalRatio(dx, dy)) {
    if (Magnitude(dy) < Magnitude(dx)) {
      Face(dx <= 0 ? kDirectionRight : kDirectionLeft);
    } else {
      Face(dy > 0 ? kDirectionUp : kDirectionDown);
    }
    return;
  }
  if (eightDirChip) {
    if (dx <= 0) {
      Face(dy <= 0 ? 3 : 9);
    } else {
      Face(dy <= 0 ? 1 : 7);
    }
    return;
  }
  const int32_t horizontal = dx <= 0 ? kDirectionRight : kDirectionLeft;
  // Follows the rule of DiagonalFacing. With the player up and to the right, a character facing
  // left (10 - 6 = 4) turns right; with another facing it turns up.
  Face(direction == 10 - horizontal ? horizontal : (dy > 0 ? kDirectionUp : kDirectionDown));
}

void Game_Character::TurnAwayFromPlayer() {
  if (directionFix) return;
  int64_t dx = 0;
  int64_t dy = 0;
  if (!DifferenceToPlayerForTurns(dx, dy)) return;
  // Only a setting of exactly 4 or an older data version rules out diagonals here, whereas
  // EightWayFleeing asks for exactly 8.
  const bool straightOnly =
      FourWayMoves() || GameBasicDataRecord.Number(kBasicNumberDataVersion) < kFirstEightWayFleeVersion;
  if (straightOnly || !WithinDiagonalRatio(dx, dy)) {
    // Equal differences can get here when only straight facings are allowed; they go to the
    // vertical axis, without the random choice that fleeing steps make.
    if (Magnitude(dy) >= Magnitude(dx)) {
      Face(dy <= 0 ? kDirectionUp : kDirectionDown);
    } else {
      Face(dx <= 0 ? kDirectionLeft : kDirectionRight);
    }
    return;
  }
  if (eightDirChip) {
    if (dx <= 0) {
      Face(dy <= 0 ? 7 : 1);
    } else {
      Face(dy <= 0 ? 9 : 3);
    }
    return;
  }
  const int32_t horizontal = dx <= 0 ? kDirectionLeft : kDirectionRight;
  // With dx = -3 and dy = 4 the player is up and to the right: a character facing right turns
  // left, otherwise it turns down.
  Face(direction == 10 - horizontal ? horizontal : (dy <= 0 ? kDirectionUp : kDirectionDown));
}
