#pragma once

// The program side of tests/support/window_readback.py: reports where the main window's client
// area lies on the screen ("READY x y width height") and keeps flipping until the script leaves
// a file "done" in the folder (at most a minute).
#include <windows.h>

#include <cstdio>
#include <string>

#include "media/graphics/screen_flip.h"
#include "media/system/system_core.h"
#include "media/system/window.h"

namespace TestSupport {

inline bool FileExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Tells the script where the client area lies: "READY x y width height".
inline void ReportClientArea() {
  HWND main = static_cast<HWND>(DiVod::Window_GetMainHandle());
  POINT origin = {0, 0};
  ClientToScreen(main, &origin);
  RECT client = {};
  GetClientRect(main, &client);
  std::printf("READY %d %d %ld %ld\n", static_cast<int>(origin.x), static_cast<int>(origin.y), client.right,
              client.bottom);
  std::fflush(stdout);
}

// True when the script said it is done.
inline bool ShowUntilRead(const std::string& folder) {
  ReportClientArea();
  const std::string done = folder + "\\done";
  for (int round = 0; round < 6000 && !FileExists(done); ++round) {
    if (DiVod::Library_ProcessMessages() != 0) break;
    DiVod::DrawScreen_Flip();
    Sleep(10);
  }
  return FileExists(done);
}

}  // namespace TestSupport
