#pragma once
// The library started on the renderer a benchmark asks for, for programs that time Direct3D 9
// against Direct3D 11 on the machine's devices: the other renderer's library is ended first.
#include <cstdlib>

#include "media/graphics/draw_target.h"
#include "media/graphics/graphics_start.h"
#include "media/graphics/graphics_system.h"
#include "media/system/system_core.h"
#include "media/windows/d3d11/d3d11_startup.h"
#include "media/windows/d3d9/d3d9_startup.h"
#include "tests/support/graphics_back_ends.h"
#include "tests/support/library_session.h"

namespace BenchSupport {

// True when the library was (re)started on `api` by this call, false when it already ran there.
// Ends the program when the start does not reach the asked renderer, since no figure would mean
// anything then.
inline bool RunningOn(DiVod::GraphicsApiType api, const char* title) {
  using namespace DiVod;
  static GraphicsApiType running = GraphicsApi_None;
  if (running == api) return false;
  if (running != GraphicsApi_None) Library_End();
  const bool d3d9 = api == GraphicsApi_D3D9;
  TestSupport::SetDirect3D11Available(d3d9 ? 0 : 1);
  TestSupport::SetDirect3D9Available(d3d9 ? 1 : 0);
  GraphicsConfig_SetUseDirect3D11(d3d9 ? 0 : 1);
  if (d3d9) Graphics_D3D9_ChooseDirect3D9Ex(1);
  TestSupport::StartLibraryWithTitle(title);
  if (g_GraphicsApiType != api) std::abort();
  DrawScreen_SetTarget(kDrawTargetBackScreen);
  running = api;
  return true;
}

}  // namespace BenchSupport
