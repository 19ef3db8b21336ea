#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/engine_utilities.h"
#include "engine/data/game_basic_data.h"
#include "engine/interpreter/location_text.h"
#include "engine/map/current_map.h"
#include "engine/map/game_character.h"
#include "engine/map/game_player.h"
#include "engine/map/map_arithmetic.h"
#include "engine/state/engine_globals.h"
#include "engine/state/error_report.h"
#include "engine/state/frame_timing.h"
#include "engine/state/system_state.h"

namespace {

int32_t LevelIndex(int32_t level) { return std::clamp(level, 0, kSpeedLevels - 1); }

// Frames of animation time before the next pattern, by animation speed level; five patterns
// per direction change them twice as often at the middle levels.
double AnimationThreshold(int32_t level) {
  static constexpr int32_t kThresholds[kSpeedLevels] = {0, 6, 10, 16, 24, 60, 84};
  const int32_t index = LevelIndex(level);
  const int32_t frames = kThresholds[index];
  if (GameBasicDataRecord.ByteOrZero(kBasicByteAnimationPatterns) != 5) return frames;
  if (index >= 1 && index <= 4) return frames / 2;
  if (index == 5) return frames * 2 / 3;
  if (index == 6) return frames * 3 / 4;
  return frames;
}

int32_t FrameStepOrOne() { return std::max(FrameStep, 1); }

// The map's size in half tiles; both above 0 on any map a character can move on.
struct HalfTileSpan {
  int64_t x;
  int64_t y;
  bool Empty() const { return x <= 0 || y <= 0; }
};

HalfTileSpan MapSpan() {
  return {2 * int64_t{GameCurrentMap.GetMapWidth()}, 2 * int64_t{GameCurrentMap.GetMapHeight()}};
}

// Columns as the characters compare them: wrapped on a map that loops horizontally, as they are
// on a plain one, whose last half column does not adjoin its first. Someone the half-tile position
// command put at column -1 stands half over column 0 and takes it; someone at 2 x width - 1 (the
// last half column) leaves column 0 free.
struct MapColumns {
  int64_t span;
  bool loops;
  int64_t Of(int64_t column) const { return loops ? WrapInto(column, span) : column; }
};

// Another character blocks a character stepping into column tx when it stands in one of the
// columns tx - 1 .. tx + 1.
struct BlockedColumns {
  MapColumns columns;
  int64_t left;
  int64_t middle;
  int64_t right;
  BlockedColumns(int64_t tx, MapColumns mapColumns)
      : columns(mapColumns), left(columns.Of(tx - 1)), middle(columns.Of(tx)), right(columns.Of(tx + 1)) {}
  bool Meet(int64_t column) const {
    const int64_t c = columns.Of(column);
    return c == left || c == middle || c == right;
  }
};

}  // namespace

int32_t Game_Character::WalkSpeed() const {
  const int32_t table = isPlayer || isFollower ? kBasicNumberPlayerSteps : kBasicNumberEventSteps;
  const int32_t number = table + 2 * LevelIndex(moveSpeed);
  const std::vector<int16_t>& numbers = GameBasicDataRecord.basicNumbers;
  if (static_cast<size_t>(number) < numbers.size()) return numbers[static_cast<size_t>(number)];
  return 1 << LevelIndex(moveSpeed);
}

bool Game_Character::CanStep(int32_t x, int32_t y, int32_t direction) const {
  if (!CanStepFrom(x, y, direction)) return false;
  // A tall character stepping by half tiles also needs the row above.
  if (stepSize == 1 && tallCollision) return CanStepFrom(x, SaturateToInt32(int64_t{y} - 1), direction);
  return true;
}

bool Game_Character::CanStepFrom(int32_t x, int32_t y, int32_t direction) const {
  const CurrentMap& map = GameCurrentMap;
  const HalfTileSpan span = MapSpan();
  // A map of no size (the reader accepts one) has nowhere to step.
  if (span.Empty()) return false;
  int64_t tx = int64_t{x} + HorizontalOffset(direction, stepSize);
  int64_t ty = int64_t{y} + VerticalOffset(direction, stepSize);
  const int64_t raised = stepSize == 1 && tallCollision ? 1 : 0;
  if (!map.loopX && (tx < 0 || tx >= span.x - 1)) return false;
  if (!map.loopY && (ty + raised < 0 || ty + raised >= span.y)) return false;
  if (map.loopX) tx = WrapInto(tx, span.x);
  if (map.loopY) ty = WrapInto(ty, span.y);
  if (passThrough) return true;
  if (!map.CanPassTile(x, y, direction, stepSize)) return false;
  if (!map.CanPassTile(static_cast<int32_t>(tx), static_cast<int32_t>(ty), 10 - direction, stepSize))
    return false;

  const bool partyMember = isPlayer || isFollower;
  // Rows compare with the target row and the row below it as they are (wrapped only on a looping
  // map): a tall character stepping onto the top edge of a plain map is not blocked by someone on
  // its bottom row, nor the other way round (the tiles refuse a plain map's last row anyway).
  const int64_t row = ty;
  const int64_t rowBelow = map.loopY ? WrapInto(ty + 1, span.y) : ty + 1;
  const BlockedColumns columns(tx, MapColumns{span.x, map.loopX});
  // Every moving character scans the whole list several times a frame: the row, which rarely
  // meets, is tested first and the rest only for the few events it lets through.
  for (const Game_Event& event : map.events) {
    const int64_t eventRow = WrapInto(event.y, span.y);
    if (eventRow != row && (eventRow != rowBelow || !event.tallCollision)) continue;
    if (!columns.Meet(event.x) || event.id == id || event.passThrough) continue;
    // The party walks through events that show nothing.
    if (!partyMember || event.HasGraphic()) return false;
  }
  if (!isPlayer) {
    const Game_Player& player = GamePlayer;
    const int64_t playerRow = WrapInto(player.y, span.y);
    const bool rowsMeet = playerRow == row || (player.tallCollision && playerRow == rowBelow);
    // A character without any graphic is never blocked by the player.
    if (rowsMeet && columns.Meet(player.x) && !player.passThrough && HasGraphic()) return false;
  }
  return true;
}

bool IsPositionFreeOfEvents(int32_t x, int32_t y) {
  const CurrentMap& map = GameCurrentMap;
  const HalfTileSpan span = MapSpan();
  if (span.Empty()) return true;
  // The queried row wraps on every map, the row above only on a looping map, so that a plain
  // map's first row is free of whoever stands tall on its last row. Columns compare as a step
  // compares them.
  const int64_t row = WrapInto(y, span.y);
  const int64_t rowAbove = map.loopY ? WrapInto(int64_t{y} - 1, span.y) : int64_t{y} - 1;
  const MapColumns columns{span.x, map.loopX};
  const int64_t column = columns.Of(x);
  const int64_t columnLeft = columns.Of(int64_t{x} - 1);
  for (const Game_Event& event : map.events) {
    const int64_t eventRow = WrapInto(event.y, span.y);
    const int64_t eventColumn = columns.Of(event.x);
    const bool rowsMeet = eventRow == row || (event.tallCollision && eventRow == rowAbove);
    const bool columnsMeet = eventColumn == columnLeft || eventColumn == column;
    if (rowsMeet && columnsMeet && !event.passThrough && event.HasGraphic()) return false;
  }
  return true;
}

void Game_Character::SetCharacterPosition(int32_t newX, int32_t newY, int32_t unit) {
  unit = std::clamp(unit, 0, 1);
  const CurrentMap& map = GameCurrentMap;
  const int32_t width = map.GetMapWidth();
  const int32_t height = map.GetMapHeight();
  int64_t px = newX;
  int64_t py = newY;
  if (px / (unit + 1) >= width || py / (unit + 1) >= height) {
    ShowErrorBox(
        FormatText(
            GetMessageText(L"エラー：キャラクター%dをマップ外[X%d Y%d](Map%d)に場所移動させようとしました"),
            id, newX, newY, map.mapId),
        FormatText(GetMessageText(L"強制的にマップ内におさめます、このマップ最大位置は[%d,%d]です"),
                   width - 1, height - 1),
        ProcessLocationText());
    px = std::min<int64_t>(px, (int64_t{width} - 1) * (unit + 1));
    py = std::min<int64_t>(py, (int64_t{height} - 1) * (unit + 1));
  }
  // The remainder keeps the sign: negative places stay negative. A map of no size has no span.
  if (width > 0) px %= 2 * int64_t{width};
  if (height > 0) py %= 2 * int64_t{height};
  x = SaturateToInt32(px * (2 - unit));
  y = SaturateToInt32(py * (2 - unit));
  subX = 0;
  subY = 0;
  facingBeforeStart = 0;
  preciseX = SaturateToInt32(int64_t{x} * TileSize * 2);
  preciseY = SaturateToInt32(int64_t{y} * TileSize * 2);
}

void Game_Character::UpdateCharacter() {
  const int32_t f = FrameStepOrOne();
  if (jumpCount < 1) {
    if (!UpdateMovingFlag() && shiftMoving == 0) {
      if (animMode == 1 && walkAnim) {
        animTimer += f;
      } else if (stepAnim) {
        animTimer += 0.75 * f;
      } else if (pattern != standPattern) {
        animTimer += f;
      }
      stopCount = SaturateToInt32(int64_t{stopCount} + f);
    } else {
      AdvanceCharacterMotion();
    }
  } else {
    // The drawn position closes the rest of the distance linearly over the frames left.
    jumpCount = std::max(0, jumpCount - f);
    const int64_t targetX = (int64_t{x} * TileSize + 2 * int64_t{subX}) * 2;
    const int64_t targetY = (int64_t{y} * TileSize + 2 * int64_t{subY}) * 2;
    preciseX = SaturateToInt32((int64_t{preciseX} * jumpCount + targetX) / (int64_t{jumpCount} + 1));
    preciseY = SaturateToInt32((int64_t{preciseY} * jumpCount + targetY) / (int64_t{jumpCount} + 1));
  }
  if (flashRemaining > 0) --flashRemaining;
  if (blinkPeriod > 0) {
    if (blinkMode == 0)
      blinkPhase = static_cast<int32_t>((int64_t{blinkPhase} + 1) % (2 * int64_t{blinkPeriod}));
    if (blinkMode == 1) blinkPhase = static_cast<int32_t>((int64_t{blinkPhase} + 1) % blinkPeriod);
  }
  UpdateShake();
  if (fadeRemaining > 0) --fadeRemaining;
  UpdateWalkingAnimation();
  if (routeWait >= 1) {
    routeWait -= f;
  } else if (!isPlayer && forcedRoute) {
    RunForcedMoveRoute();
  }
  movingPrev2 = movingPrev;
  movingPrev = moving;
  shiftDonePrev2X = shiftDonePrevX;
  shiftDonePrev2Y = shiftDonePrevY;
  shiftDonePrevX = shiftDoneX;
  shiftDonePrevY = shiftDoneY;
}

void Game_Character::UpdateShake() {
  if (shakeCount < 1) {
    shiftX = 0;
    shiftY = 0;
    return;
  }
  // A period of 0 or less would divide by zero: it counts as 1.
  const int64_t period = std::max(shakePeriod, 1);
  const int64_t phase = shakePhase;
  const auto amplitude = [&](int64_t full) {
    return phase < period ? phase * full / period : full - (phase - period) * full / period;
  };
  const int64_t sign = (shakeCount & 1) != 0 ? 1 : -1;
  shiftX = SaturateToInt32(sign * amplitude(shakeAmpX));
  shiftY = SaturateToInt32(sign * amplitude(shakeAmpY));
  shakePhase = SaturateToInt32(phase - 1);
  if (shakePhase < 1) {
    shakePhase = SaturateToInt32(2 * period);
    // An endless shake steps back up before each half swing, so its count only alternates.
    if (shakeCount >= kEndlessShake && (shakeCount & 1) == 0) shakeCount += 2;
    --shakeCount;
  }
}

void Game_Character::UpdateWalkingAnimation() {
  if (animTimer <= AnimationThreshold(animSpeed)) return;
  const int32_t f = FrameStepOrOne();
  const int32_t patterns = GameBasicDataRecord.ByteOrZero(kBasicByteAnimationPatterns);
  if (!stepAnim && stopCount > f && animMode == 0) {
    pattern = standPattern;
    animStep = 0;
  } else if (GameBasicDataRecord.ByteOrZero(kBasicByteLoopingAnimation) == 0) {
    if (patterns == 3) {
      animStep = static_cast<int16_t>((animStep + 1) % 4);
      pattern = static_cast<int16_t>(animStep <= 1 ? cycleMiddle + animStep : cycleMiddle - animStep + 2);
    } else if (patterns == 5) {
      animStep = static_cast<int16_t>((animStep + 1) % 8);
      pattern = static_cast<int16_t>(animStep <= 4 ? cycleMiddle - std::abs(2 - animStep) + 2
                                                   : std::abs(6 - animStep) - 2 + cycleMiddle);
    }
  } else {
    // A count below 1 would divide by zero: it counts as 1.
    const int32_t count = std::max(patterns, 1);
    animStep = static_cast<int16_t>((animStep + 1) % count);
    pattern = static_cast<int16_t>((cycleMiddle + animStep) % count);
  }
  animTimer = 0.0;
}

void Game_Character::AdvanceCharacterMotion() {
  const int32_t f = FrameStepOrOne();
  const int64_t speed = int64_t{WalkSpeed()} * f;
  const int64_t targetX = (int64_t{x} * TileSize + 2 * int64_t{subX}) * 2;
  const int64_t targetY = (int64_t{y} * TileSize + 2 * int64_t{subY}) * 2;
  const auto stride = [speed](int32_t percent) { return std::max<int64_t>(1, speed * percent / 100); };
  const int64_t strideX = stride(GameSystemState.variables[kSysDiagonalSpeedX]);
  const int64_t strideY = stride(GameSystemState.variables[kSysDiagonalSpeedY]);
  int64_t px = preciseX;
  int64_t py = preciseY;
  if (py < targetY) py = std::min(py + (px == targetX ? speed : strideY), targetY);
  if (px > targetX) px = std::max(px - (py == targetY ? speed : strideX), targetX);
  if (px < targetX) px = std::min(px + (py == targetY ? speed : strideX), targetX);
  if (py > targetY) py = std::max(py - (px == targetX ? speed : strideY), targetY);
  preciseX = SaturateToInt32(px);
  preciseY = SaturateToInt32(py);
  const int64_t tileQuarters = int64_t{TileSize} * 2;
  if (px - 4 * int64_t{subX} > x * tileQuarters && py - 4 * int64_t{subY} == y * tileQuarters)
    slideOnce = false;
  if (px == targetX && py == targetY) stopCount = SaturateToInt32(int64_t{stopCount} + f);
  if (walkAnim) {
    animTimer += f;
  } else if (stepAnim) {
    animTimer += 0.75 * f;
  }
}

void Game_Character::TakeStep(int32_t stepDirection, int16_t facing) {
  lastStepDir = stepDirection;
  if (!directionFix) direction = facing;
  x = SaturateToInt32(int64_t{x} + HorizontalOffset(stepDirection, stepSize));
  y = SaturateToInt32(int64_t{y} + VerticalOffset(stepDirection, stepSize));
  stopCount = 0;
  if (isPlayer && this == &GamePlayer) GamePlayer.RecordPlayerStep(stepDirection);
}

void Game_Character::DropSubYAfterDown() {
  if (subY > 0 && !CanStep(x, y, kDirectionDown)) subY = 0;
}

void Game_Character::DropSubXAfterRight() {
  if (subX > 0 && !CanStep(x, y, kDirectionRight)) subX = 0;
}

void Game_Character::StraightStep(int32_t stepDirection, bool turnFirst) {
  const auto facing = static_cast<int16_t>(stepDirection);
  if (turnFirst && !directionFix) {
    direction = facing;
    stopCount = 0;
  }
  const bool free = CanStep(x, y, stepDirection);
  if (free) TakeStep(stepDirection, facing);
  switch (stepDirection) {
    case kDirectionDown:
      if (free) DropSubYAfterDown();
      break;
    case kDirectionLeft:
      if (!free) subX = 0;
      break;
    case kDirectionRight:
      if (free) DropSubXAfterRight();
      break;
    case kDirectionUp:
      if (!free) subY = 0;
      break;
    default:
      break;
  }
}

int16_t Game_Character::DiagonalFacing(int32_t horizontal, int32_t vertical, int32_t diagonal) const {
  if (eightDirChip) return static_cast<int16_t>(diagonal);
  // Four-direction chips keep a sideways look when the character faced the other way.
  return static_cast<int16_t>(direction == 10 - horizontal ? horizontal : vertical);
}

void Game_Character::DiagonalStep(int32_t diagonal, bool turnFirst) {
  const int32_t horizontal = HorizontalOffset(diagonal, 1) > 0 ? kDirectionRight : kDirectionLeft;
  const int32_t vertical = VerticalOffset(diagonal, 1) > 0 ? kDirectionDown : kDirectionUp;
  const int32_t s = stepSize;
  // Decided once, from the facing the step starts with.
  const int16_t facing = DiagonalFacing(horizontal, vertical, diagonal);
  if (turnFirst && !directionFix) {
    direction = facing;
    stopCount = 0;
  }
  enum class Taken { None, Diagonal, Horizontal, Vertical } taken = Taken::None;
  const int32_t besideY = SaturateToInt32(int64_t{y} + VerticalOffset(diagonal, s));
  const int32_t besideX = SaturateToInt32(int64_t{x} + HorizontalOffset(diagonal, s));
  if (CanStep(x, y, vertical) && CanStep(x, besideY, horizontal) && CanStep(x, y, horizontal) &&
      CanStep(besideX, y, vertical)) {
    TakeStep(diagonal, facing);
    taken = Taken::Diagonal;
  } else if (slideAlong || slideOnce) {
    // Sliding along a wall alternates: the vertical part first unless it was the last step.
    const auto slide = [&](int32_t part) {
      if (!CanStep(x, y, part)) return false;
      TakeStep(part, facing);
      return true;
    };
    if (lastStepDir != vertical && slide(vertical)) {
      taken = Taken::Vertical;
    } else if (slide(horizontal)) {
      taken = Taken::Horizontal;
    } else if (slide(vertical)) {
      taken = Taken::Vertical;
    }
  }
  if (taken == Taken::None) return;
  switch (diagonal) {
    case 1:  // down-left
      if (taken == Taken::Horizontal) subY = 0;
      if (taken == Taken::Vertical) subX = 0;
      if (taken != Taken::Horizontal) DropSubYAfterDown();
      break;
    case 3:  // down-right
      if (taken != Taken::Vertical) DropSubXAfterRight();
      if (taken != Taken::Horizontal) DropSubYAfterDown();
      break;
    case 7:  // up-left
      if (taken == Taken::Horizontal) subY = 0;
      if (taken == Taken::Vertical) subX = 0;
      break;
    default:  // 9, up-right
      if (taken == Taken::Horizontal) subY = 0;
      if (taken == Taken::Vertical) subX = 0;
      if (taken != Taken::Vertical) DropSubXAfterRight();
      break;
  }
}

void Game_Character::StepDown(bool turnFirst) { StraightStep(kDirectionDown, turnFirst); }
void Game_Character::StepLeft(bool turnFirst) { StraightStep(kDirectionLeft, turnFirst); }
void Game_Character::StepRight(bool turnFirst) { StraightStep(kDirectionRight, turnFirst); }
void Game_Character::StepUp(bool turnFirst) { StraightStep(kDirectionUp, turnFirst); }
void Game_Character::StepDownLeft(bool turnFirst) { DiagonalStep(1, turnFirst); }
void Game_Character::StepDownRight(bool turnFirst) { DiagonalStep(3, turnFirst); }
void Game_Character::StepUpLeft(bool turnFirst) { DiagonalStep(7, turnFirst); }
void Game_Character::StepUpRight(bool turnFirst) { DiagonalStep(9, turnFirst); }
