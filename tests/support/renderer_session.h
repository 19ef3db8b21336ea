#pragma once

// Starts the library on one of the three renderers with a cleared back screen as the draw
// target, for tests that run the same case on each renderer.
#include <gtest/gtest.h>

#include <string>

#include "media/graphics/draw_state.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graphics_start.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/screen_mode.h"
#include "tests/support/library_session.h"

namespace TestSupport {

enum Renderer { kD3D11, kD3D9, kSoftware };

// The test-name suffix of each renderer, for INSTANTIATE_TEST_SUITE_P.
inline std::string RendererName(const ::testing::TestParamInfo<Renderer>& info) {
  const char* const names[] = {"Direct3D11", "Direct3D9", "Software"};
  return names[info.param];
}

// Fails when the start fails or lands on another API than the one asked for.
inline ::testing::AssertionResult StartLibraryOn(Renderer renderer, int width, int height, const char* program) {
  DiVod::GraphicsConfig_SetUseHardware(renderer == kSoftware ? 0 : 1);
  DiVod::GraphicsConfig_SetUseDirect3D11(renderer == kD3D11 ? 1 : 0);
  if (DiVod::GraphicsConfig_SetScreenMode(width, height, 32, 60) != 0) return ::testing::AssertionFailure() << "screen mode";
  if (StartLibraryWithTitle(program) != 0) return ::testing::AssertionFailure() << "library start";
  const DiVod::GraphicsApiType expected[] = {DiVod::GraphicsApi_D3D11, DiVod::GraphicsApi_D3D9, DiVod::GraphicsApi_None};
  if (DiVod::g_GraphicsApiType != expected[renderer]) return ::testing::AssertionFailure() << "another graphics API";
  if (DiVod::DrawScreen_SetTarget(DiVod::kDrawTargetBackScreen) != 0) return ::testing::AssertionFailure() << "draw target";
  DiVod::DrawScreen_ClearAll();
  DiVod::DrawState_SetBlendMode(0, 255);
  return ::testing::AssertionSuccess();
}

}  // namespace TestSupport
