#pragma once

// Starts the media library on one hardware API, so that the model handle types register, and ends
// it again with the Direct3D 11 back end enabled, as a fresh process has it.
#include "media/graphics/graphics_system.h"
#include "media/system/system_core.h"
#include "media/windows/d3d11/d3d11_startup.h"
#include "tests/support/library_session.h"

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

inline const char* ApiName(int api) { return api == DiVod::GraphicsApi_D3D11 ? "Direct3D11" : "Direct3D9"; }

}  // namespace TestSupport
