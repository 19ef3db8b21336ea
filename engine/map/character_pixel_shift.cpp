#include <algorithm>
#include <cstdint>

#include "engine/map/current_map.h"
#include "engine/map/game_character.h"
#include "engine/map/map_arithmetic.h"
#include "engine/state/engine_globals.h"
#include "engine/state/system_state.h"

namespace {

PlayerScrollFollower scrollFollower = nullptr;

int32_t Add(int32_t value, int64_t change) { return SaturateToInt32(int64_t{value} + change); }

// A looping axis repeats every whole map: once a shift has crossed a whole map freely, every
// further crossing passes too, so whole maps of what is left are crossed at once. A huge shift
// then costs one round of the map instead of one test per half tile.
struct LoopSkip {
  bool loops;
  int64_t spanHalfTiles;
  int64_t crossings = 0;

  // Whole maps that may be crossed at once, leaving at least one pixel of rest.
  int64_t MapsAfterCrossing(int64_t rest, int32_t halfTile) {
    ++crossings;
    if (!loops || spanHalfTiles <= 0 || crossings < spanHalfTiles) return 0;
    const int64_t magnitude = rest < 0 ? -rest : rest;
    return (magnitude - 1) / (spanHalfTiles * halfTile);
  }
};

}  // namespace

PlayerScrollFollower SetPlayerScrollFollower(PlayerScrollFollower follower) {
  const PlayerScrollFollower previous = scrollFollower;
  scrollFollower = follower;
  return previous;
}

void Game_Character::ShiftCharacterByPixels(int32_t dx, int32_t dy) {
  const int32_t halfTile = std::max(TileSize / 2, 1);
  const int32_t startX = preciseX;
  const int32_t startY = preciseY;
  shiftRequestX = Add(shiftRequestX, dx);
  shiftRequestY = Add(shiftRequestY, dy);
  // A shift crosses half tiles one at a time, each tested like a half-tile step.
  const int32_t keptStepSize = stepSize;
  stepSize = 1;
  if (dx != 0) {
    shiftMoving = 1;
    ShiftAlongAxis(true, dx, halfTile);
  }
  if (dy != 0) {
    shiftMoving = 1;
    ShiftAlongAxis(false, dy, halfTile);
  }
  shiftDoneX = Add(shiftDoneX, (int64_t{preciseX} - startX) / 4);
  shiftDoneY = Add(shiftDoneY, (int64_t{preciseY} - startY) / 4);
  stepSize = keptStepSize;
  if (isPlayer && GameSystemState.scrollLocked == 0 && scrollFollower != nullptr)
    scrollFollower(startX, startY);
}

// Both axes alike, with the axes exchanged. A shift onward re-tests passability at every half
// tile it enters, and the rest after a crossing may turn back by less than half a tile.
void Game_Character::ShiftAlongAxis(bool horizontal, int32_t distance, int32_t halfTile) {
  int32_t& position = horizontal ? x : y;
  int32_t& precise = horizontal ? preciseX : preciseY;
  int32_t& offset = horizontal ? subX : subY;
  const int32_t& crossOffset = horizontal ? subY : subX;
  const int32_t crossDirection = horizontal ? kDirectionDown : kDirectionRight;
  LoopSkip skip{horizontal ? GameCurrentMap.loopX : GameCurrentMap.loopY,
                2 * int64_t{horizontal ? GameCurrentMap.GetMapWidth() : GameCurrentMap.GetMapHeight()}};
  // A character standing across the other axis also needs the half tile beside the one ahead.
  const auto blocked = [&](int32_t direction, int32_t neighbour) {
    if (!CanStep(x, y, direction)) return true;
    if (crossOffset <= 0) return false;
    return horizontal ? !CanStep(Add(x, neighbour), y, crossDirection)
                      : !CanStep(x, Add(y, neighbour), crossDirection);
  };
  const auto cross = [&](int64_t sign) {
    position = Add(position, sign);
    shiftCrossed = 1;
    precise = Add(precise, sign * 4 * halfTile);
  };
  const auto skipWholeMaps = [&](int64_t sign, int64_t& rest) {
    const int64_t maps = skip.MapsAfterCrossing(rest, halfTile);
    position = Add(position, sign * maps * skip.spanHalfTiles);
    precise = Add(precise, sign * 4 * maps * skip.spanHalfTiles * halfTile);
    rest -= sign * maps * skip.spanHalfTiles * halfTile;
  };
  int64_t rest = distance;
  if (rest > 0) {
    while (true) {
      if (blocked(horizontal ? kDirectionRight : kDirectionDown, 1)) {
        // Blocked: the character goes back to its own column or row.
        precise = Add(precise, -4 * int64_t{offset});
        offset = 0;
        return;
      }
      if (rest + offset < halfTile) {
        offset = Add(offset, rest);
        precise = Add(precise, 4 * rest);
        return;
      }
      cross(1);
      if (rest == halfTile) return;
      rest -= halfTile;
      skipWholeMaps(1, rest);
    }
  }
  while (rest != 0) {
    if (blocked(horizontal ? kDirectionLeft : kDirectionUp, -1)) {
      // Blocked: only the offset within the half tile can be used up.
      const int64_t used = std::max<int64_t>(rest, -int64_t{offset});
      precise = Add(precise, 4 * used);
      offset = Add(offset, used);
      return;
    }
    if (rest + offset >= 0) {
      offset = Add(offset, rest);
      precise = Add(precise, 4 * rest);
      return;
    }
    cross(-1);
    rest += halfTile;
    skipWholeMaps(-1, rest);
  }
}
