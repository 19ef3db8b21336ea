#pragma once

// Starts the media library in window mode, always running, under a title of the test process's
// own, so that its window class never meets another test's while the suite runs in parallel.
#include <windows.h>

#include <string>

#include "media/base/char_code.h"
#include "media/graphics/graphics_start.h"
#include "media/system/system_core.h"
#include "media/system/window.h"

namespace TestSupport {

// The title a test process uses: the program's name and the process id, since every test case
// of a program runs as a process of its own beside the others.
inline std::string ProcessTitle(const char* program) {
  return std::string(program) + "-" + std::to_string(GetCurrentProcessId());
}
inline std::wstring ProcessClassName(const char* program) {
  const std::string title = ProcessTitle(program);
  return std::wstring(title.begin(), title.end());
}

// Always-run keeps the pump from waiting when another program's window takes the focus.
inline int StartLibraryWithTitle(const char* program) {
  DiVod::ChangeWindowMode(1);
  DiVod::Window_SetAlwaysRun(1);
  DiVod::Window_SetTitle(ProcessTitle(program).c_str());
  return DiVod::Library_Start();
}

// The same start on the software renderer, chosen as a game with soft mode on chooses it, for
// tests of what the software renderer draws whatever the library's default graphics API is.
inline int StartSoftwareLibraryWithTitle(const char* program) {
  DiVod::GraphicsConfig_SetUseHardware(0);
  return StartLibraryWithTitle(program);
}

// Whether a window of the class exists anywhere in the session.
inline bool ClassHasWindow(const wchar_t* className) { return FindWindowW(className, nullptr) != nullptr; }

// Pumps the library's messages a few times so posted messages reach the window procedure.
inline void PumpLibrary(int passes = 3) {
  for (int pass = 0; pass < passes; ++pass) DiVod::Library_ProcessMessages();
}

}  // namespace TestSupport
