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
    ShiftHorizontally(dx, halfTile);
  }
  if (dy != 0) {
    shiftMoving = 1;
    ShiftVertically(dy, halfTile);
  }
  shiftDoneX = Add(shiftDoneX, (int64_t{preciseX} - startX) / 4);
  shiftDoneY = Add(shiftDoneY, (int64_t{preciseY} - startY) / 4);
  stepSize = keptStepSize;
  if (isPlayer && GameSystemState.ScrollLock == 0 && scrollFollower != nullptr)
    scrollFollower(startX, startY);
}

// Each axis in its own direction: a shift onward re-tests passability at every half tile it
// enters, and the rest after a crossing may turn back by less than half a tile.
void Game_Character::ShiftHorizontally(int32_t dx, int32_t halfTile) {
  int64_t rest = dx;
  LoopSkip skip{GameCurrentMap.loopX, 2 * int64_t{GameCurrentMap.GetMapWidth()}};
  if (rest > 0) {
    while (true) {
      if (!CanStep(x, y, kDirectionRight) || (subY > 0 && !CanStep(Add(x, 1), y, kDirectionDown))) {
        // Blocked: the character goes back to its own column.
        preciseX = Add(preciseX, -4 * int64_t{subX});
        subX = 0;
        return;
      }
      if (rest + subX < halfTile) {
        subX = Add(subX, rest);
        preciseX = Add(preciseX, 4 * rest);
        return;
      }
      x = Add(x, 1);
      shiftCrossed = 1;
      preciseX = Add(preciseX, 4 * int64_t{halfTile});
      if (rest == halfTile) return;
      rest -= halfTile;
      const int64_t maps = skip.MapsAfterCrossing(rest, halfTile);
      x = Add(x, maps * skip.spanHalfTiles);
      preciseX = Add(preciseX, 4 * maps * skip.spanHalfTiles * halfTile);
      rest -= maps * skip.spanHalfTiles * halfTile;
    }
  }
  while (rest != 0) {
    if (!CanStep(x, y, kDirectionLeft) || (subY > 0 && !CanStep(Add(x, -1), y, kDirectionDown))) {
      // Blocked: only the offset within the half tile can be used up.
      const int64_t used = std::max<int64_t>(rest, -int64_t{subX});
      preciseX = Add(preciseX, 4 * used);
      subX = Add(subX, used);
      return;
    }
    if (rest + subX >= 0) {
      subX = Add(subX, rest);
      preciseX = Add(preciseX, 4 * rest);
      return;
    }
    x = Add(x, -1);
    shiftCrossed = 1;
    preciseX = Add(preciseX, -4 * int64_t{halfTile});
    rest += halfTile;
    const int64_t maps = skip.MapsAfterCrossing(rest, halfTile);
    x = Add(x, -maps * skip.spanHalfTiles);
    preciseX = Add(preciseX, -4 * maps * skip.spanHalfTiles * halfTile);
    rest += maps * skip.spanHalfTiles * halfTile;
  }
}

void Game_Character::ShiftVertically(int32_t dy, int32_t halfTile) {
  int64_t rest = dy;
  LoopSkip skip{GameCurrentMap.loopY, 2 * int64_t{GameCurrentMap.GetMapHeight()}};
  if (rest > 0) {
    while (true) {
      if (!CanStep(x, y, kDirectionDown) || (subX > 0 && !CanStep(x, Add(y, 1), kDirectionRight))) {
        preciseY = Add(preciseY, -4 * int64_t{subY});
        subY = 0;
        return;
      }
      if (rest + subY < halfTile) {
        subY = Add(subY, rest);
        preciseY = Add(preciseY, 4 * rest);
        return;
      }
      y = Add(y, 1);
      shiftCrossed = 1;
      preciseY = Add(preciseY, 4 * int64_t{halfTile});
      if (rest == halfTile) return;
      rest -= halfTile;
      const int64_t maps = skip.MapsAfterCrossing(rest, halfTile);
      y = Add(y, maps * skip.spanHalfTiles);
      preciseY = Add(preciseY, 4 * maps * skip.spanHalfTiles * halfTile);
      rest -= maps * skip.spanHalfTiles * halfTile;
    }
  }
  while (rest != 0) {
    if (!CanStep(x, y, kDirectionUp) || (subX > 0 && !CanStep(x, Add(y, -1), kDirectionRight))) {
      const int64_t used = std::max<int64_t>(rest, -int64_t{subY});
      preciseY = Add(preciseY, 4 * used);
      subY = Add(subY, used);
      return;
    }
    if (rest + subY >= 0) {
      subY = Add(subY, rest);
      preciseY = Add(preciseY, 4 * rest);
      return;
    }
    y = Add(y, -1);
    shiftCrossed = 1;
    preciseY = Add(preciseY, -4 * int64_t{halfTile});
    rest += halfTile;
    const int64_t maps = skip.MapsAfterCrossing(rest, halfTile);
    y = Add(y, -maps * skip.spanHalfTiles);
    preciseY = Add(preciseY, -4 * maps * skip.spanHalfTiles * halfTile);
    rest += maps * skip.spanHalfTiles * halfTile;
  }
}
