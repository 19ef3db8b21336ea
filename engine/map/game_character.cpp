/*
 * Sets up a map character and turns its grid and drawn positions into screen pixels, a chip layout
 * and a facing. The drawn position minus the map's scroll is first brought from quarter pixels to
 * pixels; on a looping map it is then moved by whole map lengths. The character's shift is added
 * after that, so it cannot cause a wrap. Sums run in 64 bits and are saturated to 32 at the end.
 */
#include "engine/map/game_character.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/data/game_basic_data.h"
#include "engine/map/current_map.h"
#include "engine/map/map_arithmetic.h"
#include "engine/state/runtime_state.h"
#include "engine/state/system_state.h"
#include "engine/state/engine_globals.h"

namespace {

// Quarter pixels to pixels: up for positive distances, toward zero for negative ones.
int64_t QuarterToPixels(int64_t quarters) { return quarters >= 0 ? (quarters + 3) / 4 : quarters / 4; }

// The least value + k * period (k >= 0) that is at least floor; value itself when the period is
// not positive. The same as adding the period in a loop, without the loop.
int64_t RaiseToAtLeast(int64_t value, int64_t floor, int64_t period) {
  if (value >= floor || period <= 0) return value;
  // The division rounds the number of periods up: value -70, floor 0 and period 32 give 101 / 32 =
  // 3 periods, so 26.
  return value + (floor - value + period - 1) / period * period;
}

// The first row a looping map's characters count from while zoomed drawing is on.
int64_t ScreenTop() {
  if (GameSystemState.zoomedDrawing <= 0) return 0;
  return std::min<int64_t>(0, int64_t{4} * TileSize * (int64_t{GameRuntimeState.visibleFirstRow} + 1));
}

int64_t MapPixelsWide() { return int64_t{GameCurrentMap.GetMapWidth()} * TileSize; }
int64_t MapPixelsHigh() { return int64_t{GameCurrentMap.GetMapHeight()} * TileSize; }

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

}  // namespace

Game_Character::Game_Character() {
  eightDirChip = GameBasicDataRecord.ByteOrZero(kBasicByteChipDirections) == 8;
  SetCharacterGraphic(std::string());
  ApplyCharacterSystemOptions();
  // Must follow the options, which may have changed standPattern.
  pattern = standPattern;
  effectList.clear();
  overlayChips.clear();
}

void Game_Character::ApplyCharacterSystemOptions() {
  tallCollision = GameBasicDataRecord.ByteOrZero(kBasicByteTallCollision) == 1;
  stepSize = GameBasicDataRecord.ByteOrZero(kBasicByteWholeTileMovement) == 1 ? 2 : 1;
  const int32_t patterns = GameBasicDataRecord.ByteOrZero(kBasicByteAnimationPatterns);
  // Any count other than 3 or 5 leaves both patterns as they were.
  if (patterns == 3) cycleMiddle = standPattern = 1;
  if (patterns == 5) cycleMiddle = standPattern = 2;
}

bool Game_Character::UpdateMovingFlag() {
  const int64_t tileQuarters = int64_t{TileSize} * 2;
  // A half tile is TileSize * 2 quarter pixels: with 32-pixel tiles, x = 5 and subX = 3, the
  // character rests at preciseX 5 * 64 + 12 = 332.
  moving = int64_t{preciseX} - int64_t{4} * subX != x * tileQuarters ||
           int64_t{preciseY} - int64_t{4} * subY != y * tileQuarters;
  return moving;
}

int32_t Game_Character::GetCharacterScreenX(bool wrapNegative) const {
  const CurrentMap& map = GameCurrentMap;
  int64_t sx = QuarterToPixels(int64_t{preciseX} - map.scrollX) + TileSize / 2;
  if (map.loopX) {
    const int64_t mapPixels = MapPixelsWide();
    if (wrapNegative) sx = RaiseToAtLeast(sx, 0, mapPixels);
    const int64_t view = ScreenWidth / std::max(ScreenScale, 1);
    const int64_t margin = (mapPixels - view) / 2;
    // The hidden part of the map is split evenly between both sides: on a 1280-pixel map with a
    // 640-pixel view, sx 1000 is past 640 + 320 and becomes -280, just off the left edge.
    if (sx > view + std::max<int64_t>(margin, 0)) sx -= mapPixels;
  }
  return SaturateToInt32(sx + shiftX);
}

int32_t Game_Character::GetCharacterScreenY(bool wrapNegative) const {
  const CurrentMap& map = GameCurrentMap;
  // The arc is a parabola, 0 when jumpCount is 0 or twice jumpPeak and highest at jumpPeak: with
  // 32-pixel tiles and a peak of 10 it is 3 * -100 / 5 = -60 pixels.
  const int64_t fromPeak = std::llabs(int64_t{jumpCount} - jumpPeak);
  const int64_t arc =
      3 * (fromPeak * fromPeak - int64_t{jumpPeak} * jumpPeak) / std::max(160 / std::max(TileSize, 1), 1);
  int64_t sy = arc + QuarterToPixels(int64_t{preciseY} - map.scrollY) - height + TileSize;
  const int64_t top = ScreenTop();
  const int64_t mapPixels = MapPixelsHigh();
  if (!map.loopY) return SaturateToInt32(sy + shiftY);
  if (wrapNegative) sy = RaiseToAtLeast(sy, top, mapPixels);
  if (sy > mapPixels) sy -= mapPixels;
  if (sy <= top) sy += mapPixels;
  return SaturateToInt32(sy + shiftY);
}

int32_t Game_Character::GetCharacterDrawOrderY() const {
  const CurrentMap& map = GameCurrentMap;
  int64_t sy = TileSize + QuarterToPixels(int64_t{preciseY} - map.scrollY);
  if (map.loopY) {
    const int64_t top = ScreenTop();
    const int64_t mapPixels = MapPixelsHigh();
    sy = RaiseToAtLeast(sy, top, mapPixels);
    // This lasts only when top is negative enough. With 640 map pixels and a scroll of 200 pixels,
    // sy 500 becomes -140; a top of -256 keeps that, while a top of 0 makes the next line bring it
    // back to 500.
    if (sy > mapPixels - map.scrollY / 4) sy -= mapPixels;
    if (sy <= top) sy += mapPixels;
    if (sy > mapPixels) sy -= mapPixels;
  }
  return SaturateToInt32(sy + shiftY);
}

void Game_Character::SetCharacterGraphic(const std::string& name) {
  graphicName = name;
  chipLayout = 0;
  // Each form is tested exactly; later forms win over earlier ones.
  if (Contains(name, "T.png") || Contains(name, "T.PNG")) chipLayout = 1;
  if (Contains(name, "TX.png") || Contains(name, "TX.PNG")) chipLayout = 2;
  if (Contains(name, "$.png") || Contains(name, "$.PNG")) chipLayout = -1;
}

// Slots skipped on the way are filled with empty names: slot 3 on an empty list makes three
// entries, and emptying slot 3 again removes them all.
void Game_Character::SetOverlayChip(const std::string& name, int32_t slot) {
  slot = std::clamp(slot, 1, kOverlayChipSlots);
  if (overlayChips.size() < static_cast<size_t>(slot)) overlayChips.resize(static_cast<size_t>(slot));
  overlayChips[static_cast<size_t>(slot - 1)] = name;
  graphicReload = 1;
  while (!overlayChips.empty() && overlayChips.back().empty()) overlayChips.pop_back();
}

void Game_Character::FaceByVector(int32_t dx, int32_t dy) {
  if (directionFix || !eightDirChip) return;
  static constexpr int16_t kFacingBySector[] = {8, 9, 6, 3, 2, 1, 4, 7, 8};
  // The vertical part is negated as an integer: a negative zero would turn (0, 0) to face down.
  const double angle = std::atan2(static_cast<double>(dx), static_cast<double>(-int64_t{dy}));
  // Tenths of a degree clockwise from up; adding 225 centres each 450-wide sector on its
  // direction. For (1, 1), 1350 + 225 gives sector 3, facing 3. Sector 8 is the last stretch
  // before a full turn, so the table repeats up there.
  const int64_t tenths = static_cast<int64_t>(std::trunc(angle / 3.1415926535 * 1800 + 3600)) % 3600;
  direction = kFacingBySector[(tenths + 225) / 450];
  stopCount = 0;
}
