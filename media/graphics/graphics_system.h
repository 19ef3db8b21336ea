#pragma once

#include <cstdint>

// Stand-in for the graphics front end's process-wide state until the front end lands: only the
// fields the image layer reads, answering as the software renderer on a 32-bit screen. The front
// end's own record replaces this file and keeps these field names.
namespace DiVod {

struct GraphicsSystemState {
  // 1 when the last start brought up a Direct3D back end.
  int hardwareInUse;
  // Screen colour depth: 8, 16 or 32.
  int colorBits;
};

extern GraphicsSystemState g_GraphicsSystem;

}  // namespace DiVod
