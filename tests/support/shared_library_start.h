#pragma once

// One library start shared by the cases of a test suite that run on one renderer. A start with
// its window and device costs seconds (shaders made, and Wine waits about two seconds for a shown
// window to go at the end), so the first case of a renderer starts the library, the next cases of
// that renderer take it over, and the suite's TearDownTestSuite ends it. The cases of a renderer
// run one after another when each renderer has an INSTANTIATE_TEST_SUITE_P of its own.
// A case gives back what it changed (its handles and settings); a case that failed ends the
// library, so that no case after it runs on what it left.
#include <gtest/gtest.h>

#include <string>

#include "media/graphics/draw_state.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graphics_start.h"
#include "media/system/system_core.h"
#include "tests/support/renderer_session.h"

namespace TestSupport {

// What the running shared start was made with; empty when none runs.
inline std::string& SharedStartKey() {
  static std::string key;
  return key;
}

// Ends the shared start if one runs, with the renderer choice back at the library's default.
inline void EndSharedLibrary() {
  if (!SharedStartKey().empty()) DiVod::Library_End();
  SharedStartKey().clear();
  DiVod::GraphicsConfig_SetUseDirect3D11(1);
  DiVod::GraphicsConfig_SetUseHardware(1);
}

// In SetUp: the library started by `start` (which a later case with the same `key` takes over),
// and on a start taken over the draw target, screen and blend mode of a fresh start: `fresh`
// does for it what `start` does after Library_Start.
template <typename Start, typename Fresh>
::testing::AssertionResult UseSharedLibrary(const std::string& key, Start start, Fresh fresh) {
  if (!SharedStartKey().empty() && SharedStartKey() == key && DiVod::System_State().started == 1) return fresh();
  EndSharedLibrary();
  ::testing::AssertionResult started = start();
  if (started) SharedStartKey() = key;
  return started;
}

// What a fresh start leaves for drawing: the back screen cleared as draw target, blend mode 0 at 255.
inline ::testing::AssertionResult FreshBackScreen() {
  if (DiVod::DrawScreen_SetTarget(DiVod::kDrawTargetBackScreen) != 0) return ::testing::AssertionFailure() << "draw target";
  DiVod::DrawScreen_ClearAll();
  DiVod::DrawState_SetBlendMode(0, 255);
  return ::testing::AssertionSuccess();
}

// The start of StartLibraryOn shared: a taken-over start has the back screen cleared as draw
// target and blend mode 0 at 255 again.
inline ::testing::AssertionResult UseSharedLibraryOn(Renderer renderer, int width, int height, const char* program) {
  const std::string key = std::string(program) + "/" + std::to_string(renderer) + "/" + std::to_string(width) + "x" +
                          std::to_string(height);
  return UseSharedLibrary(
      key, [&] { return StartLibraryOn(renderer, width, height, program); },
      FreshBackScreen);
}

// The start of StartLibraryWithTitle on Direct3D 11 or on Direct3D 9 (a 9Ex device) at the screen
// mode set, shared; a taken-over start has the back screen cleared as draw target and blend mode 0
// at 255 again. Fails when the start lands on another API.
inline ::testing::AssertionResult UseSharedDevice(Renderer renderer, const char* program) {
  return UseSharedLibrary(
      std::string(program) + "/device/" + std::to_string(renderer),
      [&] {
        if (renderer == kD3D9) {
          if (DiVod::Graphics_D3D9_ChooseDirect3D9Ex(1) != 0) return ::testing::AssertionFailure() << "Direct3D 9Ex";
        } else {
          DiVod::GraphicsConfig_SetUseDirect3D11(1);
        }
        if (StartLibraryWithTitle(program) != 0) return ::testing::AssertionFailure() << "library start";
        if (DiVod::g_GraphicsApiType != (renderer == kD3D9 ? DiVod::GraphicsApi_D3D9 : DiVod::GraphicsApi_D3D11))
          return ::testing::AssertionFailure() << "another graphics API";
        return FreshBackScreen();
      },
      FreshBackScreen);
}

// The start of StartSoftwareLibraryWithTitle shared: the software renderer's window, for cases
// that start and tear down a hardware back end on it themselves.
inline ::testing::AssertionResult UseSharedSoftwareLibrary(const char* program) {
  return UseSharedLibrary(
      std::string(program) + "/software",
      [&] {
        if (StartSoftwareLibraryWithTitle(program) != 0)
          return ::testing::AssertionFailure() << "library start";
        return ::testing::AssertionSuccess();
      },
      [] { return ::testing::AssertionSuccess(); });
}

// In TearDown, after the case gave back what it changed: a failed case ends the library.
inline void LeaveSharedLibrary() {
  if (::testing::Test::HasFailure()) EndSharedLibrary();
}

}  // namespace TestSupport
