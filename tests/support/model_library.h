#pragma once

// Starts the media library on one hardware API, so that the model handle types register, and ends
// it again with the Direct3D 11 back end enabled, as a fresh process has it.
#include <gtest/gtest.h>

#include <string>

#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_rebuild.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/light.h"
#include "media/model/model_system.h"
#include "media/system/system_core.h"
#include "media/windows/d3d11/d3d11_startup.h"
#include "tests/support/graphics_back_ends.h"
#include "tests/support/library_session.h"
#include "tests/support/shared_library_start.h"

namespace TestSupport {

inline int StartModelLibrary(const char* program, int api) {
  DiVod::GraphicsConfig_SetUseHardware(1);
  TestSupport::SetDirect3D11Available(api == DiVod::GraphicsApi_D3D11 ? 1 : 0);
  return StartLibraryWithTitle(program);
}

inline void EndModelLibrary() {
  DiVod::Library_End();
  TestSupport::SetDirect3D11Available(1);
}

// What a case on a shared start gives back: the model module ended and registered again, as the
// library's end and start do it (every model and base released, the module's settings and work
// buffer as a start leaves them), and every graph.
inline void GiveBackModels() {
  if (DiVod::System_State().started != 1) return;
  DiVod::MV1_ShutdownSystem();
  DiVod::MV1_RegisterHandleTypes();
  DiVod::GraphHandle_DeleteAll();
}

inline const char* ApiName(int api) { return api == DiVod::GraphicsApi_D3D11 ? "Direct3D11" : "Direct3D9"; }

// The screen mode the shared model start was made with.
struct SharedModelScreen {
  int width, height, colorBits, refreshRate;
};
inline SharedModelScreen& SharedModelStartScreen() {
  static SharedModelScreen screen = {};
  return screen;
}

// The lights a start leaves, made again on a running library: the default light alone, lighting on.
inline void ResetToStartLights() {
  DiVod::Light_DeleteAllAndDefault();
  DiVod::g_GraphicsSystem.transform.lights.defaultLight =
      DiVod::Light_CreateDirectional(DiVod::Vec3F{1.0f, -1.0f, 1.0f});
  DiVod::Light_SetLightingEnable(1);
}

// The start of StartModelLibrary shared by the cases of a suite (tests/support/shared_library_start.h):
// a start taken over has the lights of a fresh start again.
inline ::testing::AssertionResult UseSharedModelLibrary(const char* program, int api) {
  return UseSharedLibrary(
      std::string(program) + "/" + ApiName(api),
      [&] {
        if (StartModelLibrary(program, api) != 0) return ::testing::AssertionFailure() << "library start";
        if (DiVod::g_GraphicsApiType != api) return ::testing::AssertionFailure() << "another graphics API";
        const DiVod::GraphicsSystemState& gs = DiVod::g_GraphicsSystem;
        SharedModelStartScreen() = {gs.screenWidth, gs.screenHeight, gs.colorBits, gs.refreshRate};
        return ::testing::AssertionSuccess();
      },
      [] {
        ResetToStartLights();
        return ::testing::AssertionSuccess();
      });
}

// In TearDown: the case's models deleted and the start's screen mode given back (a failed case
// ends the library instead).
inline void LeaveSharedModelLibrary() {
  if (DiVod::System_State().started == 1 && !::testing::Test::HasFailure()) {
    DiVod::MV1_DeleteAllModels();
    DiVod::MV1_DeleteAllModelBases();
    const DiVod::GraphicsSystemState& gs = DiVod::g_GraphicsSystem;
    const SharedModelScreen& start = SharedModelStartScreen();
    if (gs.screenWidth != start.width || gs.screenHeight != start.height || gs.colorBits != start.colorBits) {
      EXPECT_EQ(DiVod::GraphicsSystem_RebuildDevice_PF(1, start.width, start.height, start.colorBits,
                                                       start.refreshRate),
                0)
          << "the start's screen mode given back";
    }
  }
  LeaveSharedLibrary();
}

// In TearDownTestSuite: the shared start ended, with the Direct3D 11 back end enabled again.
inline void EndSharedModelLibrary() {
  EndSharedLibrary();
  TestSupport::SetDirect3D11Available(1);
}

}  // namespace TestSupport
