#pragma once

// Starts the media library on one hardware API, so that the model handle types register, and ends
// it again with the Direct3D 11 back end enabled, as a fresh process has it.
#include <gtest/gtest.h>

#include <string>

#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_system.h"
#include "media/model/model_system.h"
#include "media/system/system_core.h"
#include "media/windows/d3d11/d3d11_startup.h"
#include "tests/support/library_session.h"
#include "tests/support/shared_library_start.h"

namespace TestSupport {

inline int StartModelLibrary(const char* program, int api) {
  DiVod::GraphicsConfig_SetUseHardware(1);
  DiVod::Graphics_D3D11_SetBackEndEnabled(api == DiVod::GraphicsApi_D3D11 ? 1 : 0);
  return StartLibraryWithTitle(program);
}

inline void EndModelLibrary() {
  DiVod::Library_End();
  DiVod::Graphics_D3D11_SetBackEndEnabled(1);
}

// The model library shared by the cases of a suite on one API (tests/support/shared_library_start.h);
// the suite's TearDownTestSuite ends it with EndModelLibrary's settings.
inline ::testing::AssertionResult UseSharedModelLibrary(const char* program, int api) {
  return UseSharedLibrary(
      std::string(program) + "/" + std::to_string(api),
      [&] {
        if (StartModelLibrary(program, api) != 0) return ::testing::AssertionFailure() << "library start";
        return ::testing::AssertionSuccess();
      },
      [] { return ::testing::AssertionSuccess(); });
}

inline void EndSharedModelLibrary() {
  EndSharedLibrary();
  DiVod::Graphics_D3D11_SetBackEndEnabled(1);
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

}  // namespace TestSupport
