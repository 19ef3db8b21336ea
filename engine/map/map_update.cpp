#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "engine/interpreter/command_interpreter.h"
#include "engine/interpreter/interpreter_frame.h"
#include "engine/map/current_map.h"
#include "engine/map/map_update.h"
#include "engine/map/map_arithmetic.h"
#include "engine/state/engine_globals.h"
#include "engine/state/frame_timing.h"
#include "engine/state/runtime_state.h"

namespace {

constexpr int32_t kShakeEndless = 100000;

int64_t BaseScrollStep(int32_t speed, int64_t distance) {
  const int64_t tile = std::max(TileSize, 1);
  if (speed == 8) return std::min<int64_t>(2000000000 / (2 * tile), distance) * tile * 2;
  const int32_t power = speed < 8 ? speed + 1 : speed;
  // 2^31 and above do not fit a step; such speeds finish at once like speed 8.
  if (power < 0) return 1;
  if (power >= 31) return std::numeric_limits<int32_t>::max();
  return int64_t{1} << power;
}

int32_t AxisSpeed(int64_t base, int64_t distance, double length) {
  // An axis that does not move goes at the least speed, also in a scroll of no length at all.
  if (distance == 0) return 1;
  const double speed = std::trunc(static_cast<double>(base) * static_cast<double>(distance) / length);
  return std::max(1, SaturateToInt32(static_cast<int64_t>(std::min(speed, 4.0e18))));
}

// Moves one axis of the scroll. forward is 6 (right) on X, 2 (down) on Y.
void ScrollAxis(int32_t& scroll, int32_t& remaining, int32_t direction, int32_t speed, int32_t forward, bool loops,
                int32_t mapTiles, int32_t screenPixels) {
  if (remaining <= 0) return;
  const int64_t step = std::clamp<int64_t>(speed, -static_cast<int64_t>(remaining), remaining);
  const int64_t mapQuarters = static_cast<int64_t>(mapTiles) * TileSize * 4;
  if (direction == forward) {
    const int64_t moved = static_cast<int64_t>(scroll) + step;
    if (loops) {
      scroll = SaturateToInt32(moved);
    } else {
      const int64_t upper = (static_cast<int64_t>(mapTiles) * TileSize - screenPixels) * 4;
      scroll = upper < 0 ? 0 : SaturateToInt32(std::clamp<int64_t>(moved, 0, upper));
    }
  } else if (!loops) {
    scroll = SaturateToInt32(std::max<int64_t>(0, static_cast<int64_t>(scroll) - step));
  } else if (mapQuarters > 0) {
    scroll = SaturateToInt32((mapQuarters - step + scroll) % mapQuarters);
  } else {
    // A map of no size has nothing to wrap around.
    scroll = 0;
  }
  remaining = SaturateToInt32(std::max<int64_t>(0, static_cast<int64_t>(remaining) - speed));
}

void ShakeAxis(int32_t strength, int32_t speed, int32_t& duration, int32_t& accumulator, int32_t& direction) {
  if (duration <= 0 && accumulator == 0) return;
  const int64_t frameStep = std::max(FrameStep, 1);
  const int64_t step = static_cast<int64_t>(speed) * strength * direction * 64 / frameStep / 10;
  if (duration > 1 || static_cast<int64_t>(accumulator) * (accumulator + step) > 0) {
    accumulator = SaturateToInt32(accumulator + step);
  } else {
    accumulator = 0;
  }
  const int64_t bound = static_cast<int64_t>(strength) * 128;
  if (accumulator > bound) direction = -1;
  if (accumulator < -bound) direction = 1;
  if (duration >= 1 && duration < kShakeEndless) --duration;
}

int32_t ZoomValue(int32_t target, int32_t start, int32_t framesLeft, int32_t duration) {
  return SaturateToInt32(target - (static_cast<int64_t>(target) - start) * framesLeft / duration);
}

void UpdateZoom(MapZoomState& zoom) {
  if (zoom.framesLeft > 0 && zoom.duration != 0) {
    --zoom.framesLeft;
    if (zoom.framesLeft == 0) zoom.startPercent = zoom.targetPercent;
    zoom.centreX = ZoomValue(zoom.targetCentreX, zoom.startCentreX, zoom.framesLeft, zoom.duration);
    zoom.centreY = ZoomValue(zoom.targetCentreY, zoom.startCentreY, zoom.framesLeft, zoom.duration);
    zoom.percent = ZoomValue(zoom.targetPercent, zoom.startPercent, zoom.framesLeft, zoom.duration);
    return;
  }
  // Also a damaged save with frames left and no duration: take the targets.
  zoom.framesLeft = std::min(zoom.framesLeft, 0);
  zoom.centreX = zoom.targetCentreX;
  zoom.centreY = zoom.targetCentreY;
  zoom.percent = zoom.targetPercent;
}

// One event's frame: its own update, its parallel interpreter, the end of its pixel shifts.
// Routes, sounds and the interpreter may replace the map's events (a loaded save), which frees
// the event: false then, and nothing more touches it. The interpreter runs from here, above the
// map's events, because the commands it runs work on those events.
bool UpdateMapEvent(Game_Event& event) {
  const uint32_t generation = MapEventsGeneration;
  event.UpdateEvent();
  if (generation != MapEventsGeneration) return false;
  if (CommandInterpreter* interpreter = event.ParallelInterpreterDue()) {
    RunInterpreterFrame(*interpreter);
    if (generation != MapEventsGeneration) return false;
  }
  event.EndFrame();
  return true;
}

}  // namespace

void StartMapScroll(int32_t dx, int32_t dy, int32_t speed) {
  CurrentMap& map = GameCurrentMap;
  const int64_t distanceX = std::llabs(static_cast<int64_t>(dx));
  const int64_t distanceY = std::llabs(static_cast<int64_t>(dy));
  map.scrollDirections[kAxisX] = dx > 0 ? 6 : 4;
  map.scrollDirections[kAxisY] = dy > 0 ? 2 : 8;
  map.scrollRemaining[kAxisX] = SaturateToInt32(distanceX);
  map.scrollRemaining[kAxisY] = SaturateToInt32(distanceY);
  const double length = std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
  map.scrollSpeeds[kAxisX] = AxisSpeed(BaseScrollStep(speed, distanceX), distanceX, length);
  map.scrollSpeeds[kAxisY] = AxisSpeed(BaseScrollStep(speed, distanceY), distanceY, length);
}

void StartMapFrame() { FrameCommandCount = 0; }

void UpdateMap() {
  CurrentMap& map = GameCurrentMap;
  StartMapFrame();
  if (map.refreshPending) RefreshMapEvents();

  const int32_t scale = std::max(ScreenScale, 1);
  ScrollAxis(map.scrollX, map.scrollRemaining[kAxisX], map.scrollDirections[kAxisX], map.scrollSpeeds[kAxisX], 6,
             map.loopX, map.GetMapWidth(), ScreenWidth / scale);
  ScrollAxis(map.scrollY, map.scrollRemaining[kAxisY], map.scrollDirections[kAxisY], map.scrollSpeeds[kAxisY], 2,
             map.loopY, map.GetMapHeight(), ScreenHeight / scale);

  MapShakeState& shake = map.shake;
  ShakeAxis(shake.strengthX, shake.speedX, shake.durationX, shake.accumulatorX, shake.directionX);
  ShakeAxis(shake.strengthY, shake.speedY, shake.durationY, shake.accumulatorY, shake.directionY);
  map.shakeOffset[kAxisX] = SaturateToInt32(static_cast<int64_t>(TileSize) * shake.accumulatorX / 2048);
  map.shakeOffset[kAxisY] = SaturateToInt32(static_cast<int64_t>(TileSize) * shake.accumulatorY / 2048);

  UpdateZoom(map.zoom);

  // By index: a parallel event's command may replace the map (a loaded save), and the walk stops
  // there instead of going on over a freed list.
  for (size_t index = 0; index < map.events.size(); ++index) {
    if (!UpdateMapEvent(map.events[index])) return;
  }
  map.frameCounter = static_cast<int32_t>((static_cast<int64_t>(map.frameCounter) + 1) % kFrameCounterPeriod);
}
