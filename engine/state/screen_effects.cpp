// The screen effects kept on the system state: the colour tone and its fade, the flash countdown,
// the screen filter and the two screen snapshots. Values from a save are trusted nowhere: tones
// and flash colours are clamped where they are drawn, and every divisor counts as at least 1.

#include <algorithm>

#include "engine/data/saturating_arithmetic.h"
#include "engine/state/engine_globals.h"
#include "engine/state/system_state.h"
#include "media/graphics/draw_graph.h"
#include "media/graphics/draw_shapes.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_transfer.h"
#include "media/image/color_value.h"
#include "media/image/graph_filter.h"
#include "media/soft/soft_image.h"

namespace {

constexpr int kBlendNone = 0;
constexpr int kBlendAlpha = 1;
constexpr int kBlendAdd = 2;
// The blur strength a running fade may reach; a settled blur is not limited.
constexpr int32_t kFadingBlurLimit = 1600;

int32_t AtLeastOne(int32_t value) { return std::max(value, 1); }

// The value of a fading setting: the target once the timer is out, else on the way from the start.
int32_t Fading(int32_t target, int32_t start, int32_t timer, int32_t length) {
  return ValueInForce(target, start, timer, length);
}

void ApplyFilterSet(int32_t screen, int32_t kind, const ScreenFilterSet& set) {
  const bool colourSettled = set.colourTimer == set.colourLength;
  const bool colourIdle = set.targetColour[0] == 0 && set.targetColour[1] == 0 && set.targetColour[2] == 0;
  if (!colourSettled || (set.colourTimer <= 0 && !colourIdle)) {
    std::array<int32_t, 3> colour = set.targetColour;
    if (!colourSettled)
      for (size_t k = 0; k < 3; ++k)
        colour[k] = Fading(set.targetColour[k], set.startColour[k], set.colourTimer, set.colourLength);
    DiVod::Filter_Apply(screen, DiVod::FilterType_Hsb, kind, colour[0], colour[1], colour[2]);
  }
  int32_t strength = 0;
  if (set.blurTimer == set.blurLength) {
    if (set.blurTimer <= 0 && set.targetBlur != 0) strength = SaturateToInt32(int64_t{set.targetBlur} * 100);
  } else {
    const __int128 fading = __int128{set.targetBlur} * 100 + (__int128{set.startBlur} - set.targetBlur) *
                                                                 set.blurTimer * 100 /
                                                                 AtLeastOne(set.blurLength);
    strength =
        SaturateToInt32(static_cast<int64_t>(std::clamp<__int128>(fading, INT64_MIN, kFadingBlurLimit)));
  }
  if (strength != 0) DiVod::Filter_Apply(screen, DiVod::FilterType_Gauss, strength > 800 ? 16 : 8, strength);
}

}  // namespace

void SystemState::ApplyScreenTone(int32_t stage, bool reset, std::array<int32_t, 3>* brightnessOut) const {
  if (reset) {
    DiVod::DrawState_SetBrightness(255, 255, 255);
    return;
  }
  std::array<int32_t, 3> tone{};
  for (size_t k = 0; k < 3; ++k) tone[k] = std::clamp<int32_t>(screenTone.current[k], -255, 255);
  if (stage == 0) {
    if (tone[0] >= 1 && tone[1] >= 1 && tone[2] >= 1) return;
    std::array<int32_t, 3> brightness{};
    for (size_t k = 0; k < 3; ++k) brightness[k] = tone[k] < 1 ? 255 + tone[k] : 255;
    DiVod::DrawState_SetBrightness(brightness[0], brightness[1], brightness[2]);
    if (brightnessOut != nullptr) *brightnessOut = brightness;
    return;
  }
  DiVod::DrawState_SetBlendMode(kBlendAdd, 255);
  DiVod::DrawState_SetBrightness(255, 255, 255);
  if (tone[0] > 0 || tone[1] > 0 || tone[2] > 0) {
    const uint32_t colour =
        DiVod::Color_PackScreen(std::max(tone[0], 0), std::max(tone[1], 0), std::max(tone[2], 0));
    DiVod::Draw2D_Box(0, 0, ScreenWidth, ScreenHeight, colour, 1);
  }
}

void SystemState::DrawScreenFlash() const {
  const ScreenFlash& flash = screenFlash;
  if (flash.remainingFrames <= 0) return;
  const int32_t alpha = std::min<int32_t>(flash.remainingFrames * 255 / AtLeastOne(flash.totalFrames), 255);
  DiVod::DrawState_SetBlendMode(kBlendAlpha, alpha);
  DiVod::DrawState_SetBrightness(255, 255, 255);
  const uint32_t colour = DiVod::Color_PackScreen(std::clamp<int32_t>(flash.colour[0], 0, 255),
                                                  std::clamp<int32_t>(flash.colour[1], 0, 255),
                                                  std::clamp<int32_t>(flash.colour[2], 0, 255));
  DiVod::Draw2D_Box(0, 0, ScreenWidth, ScreenHeight, colour, 1);
}

void SystemState::UpdateScreenEffects() {
  ScreenTone& tone = screenTone;
  if (tone.remainingFrames >= 0) {
    for (size_t k = 0; k < 3; ++k)
      tone.current[k] =
          static_cast<int16_t>(Fading(tone.target[k], tone.start[k], tone.remainingFrames, tone.totalFrames));
    tone.remainingFrames = tone.remainingFrames == 0
                               ? int16_t{-1}
                               : static_cast<int16_t>(std::max(tone.remainingFrames - FrameStep, 0));
  }
  if (screenFlash.remainingFrames > 0)
    screenFlash.remainingFrames = static_cast<int16_t>(screenFlash.remainingFrames - FrameStep);
  if (filterOn == 1) {
    for (ScreenFilterSet& set : filterSets) {
      set.colourTimer = std::max(set.colourTimer, 1) - 1;
      set.blurTimer = std::max(set.blurTimer, 1) - 1;
    }
  }
  capturedThisFrame = {0, 0};
}

void SystemState::CreateFilterScreen() {
  // A screen of this state that a deletion of every graph took (a load, a title restart) is made
  // again.
  if (filterScreen >= 0 && DiVod::GraphHandle_IsValid(filterScreen)) return;
  filterScreen = DiVod::GraphHandle_CreateRenderTarget(ScreenWidth, ScreenHeight, 0);
}

void SystemState::ApplyScreenFilter(int32_t stage) {
  if (stage == 0) {
    DiVod::DrawScreen_SetTarget(filterOn != 0 && filterScreen >= 0 ? filterScreen
                                                                   : DiVod::kDrawTargetBackScreen);
    return;
  }
  if (filterOn != 1 || filterScreen < 0 || (stage != 1 && stage != 2)) return;
  // Stage 2 filters the finished frame: after stage 1 the pictures, windows, flash, transition
  // and input boxes were drawn on the back screen, so the frame is taken from there first.
  if (stage == 2 && DiVod::DrawScreen_GetTarget() != filterScreen)
    DiVod::DrawScreen_CopyRectToGraph(0, 0, ScreenWidth, ScreenHeight, filterScreen);
  const size_t set = static_cast<size_t>(stage - 1);
  ApplyFilterSet(filterScreen, filterKinds[set], filterSets[set]);
  DiVod::DrawScreen_SetTarget(DiVod::kDrawTargetBackScreen);
  DiVod::DrawState_SetBlendMode(kBlendNone, 255);
  DiVod::Draw2D_Graph(0, 0, filterScreen, 0);
}

int32_t SystemState::AlternativeDrawTarget() const {
  return filterOn == 1 && filterScreen >= 0 && DiVod::GraphHandle_IsValid(filterScreen) ? filterScreen : -1;
}

int32_t SystemState::CaptureScreenSnapshot(int32_t kind) {
  // A deletion of every graph or image (a load, a title restart) leaves handles that no longer
  // exist: they count as absent.
  for (size_t k = 0; k < 2; ++k) {
    if (snapshotImages[k] >= 0 && DiVod::SoftImage_GetImage(snapshotImages[k]) == nullptr)
      snapshotImages[k] = -1;
    if (snapshotGraphs[k] >= 0 && !DiVod::GraphHandle_IsValid(snapshotGraphs[k])) snapshotGraphs[k] = -1;
  }
  if (kind == kSnapshotRemake) {
    for (size_t k = 0; k < 2; ++k) {
      if (snapshotImages[k] < 0) continue;
      if (snapshotGraphs[k] >= 0) DiVod::GraphHandle_Delete(snapshotGraphs[k]);
      snapshotGraphs[k] = DiVod::GraphHandle_CreateFromSoftImage(snapshotImages[k]);
    }
    return 0;
  }
  if (kind != kSnapshotMapScreen && kind != kSnapshotWholeScreen) return 0;
  const size_t k = kind == kSnapshotMapScreen ? 0 : 1;
  if (snapshotGraphs[k] >= 0 && (snapshotRequests[k] != 1 || capturedThisFrame[k] != 0)) return 0;
  if (snapshotImages[k] < 0) snapshotImages[k] = DiVod::SoftImage_NewXRGB8(ScreenWidth, ScreenHeight);
  if (snapshotImages[k] < 0) return 0;
  DiVod::SoftImage_CaptureScreen(0, 0, ScreenWidth, ScreenHeight, snapshotImages[k]);
  if (snapshotGraphs[k] >= 0) DiVod::GraphHandle_Delete(snapshotGraphs[k]);
  snapshotGraphs[k] = DiVod::GraphHandle_CreateFromSoftImage(snapshotImages[k]);
  // Only a capture that made a graph is one: without it the request stays for the next.
  if (snapshotGraphs[k] < 0) return 0;
  snapshotRequests[k] = 0;
  capturedThisFrame[k] = 1;
  return 1;
}
