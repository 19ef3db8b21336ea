// Starting the library again in one process after the display state was read while the window
// closed: the display list of one run must not outlive the memory its end gives back.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>

#include "media/graphics/graphics_start.h"
#include "media/graphics/graphics_system.h"
#include "media/system/system_core.h"
#include "media/system/window.h"
#include "tests/support/library_session.h"
#include "tests/support/library_steps.h"

using namespace DiVod;

namespace {

constexpr char kTitle[] = "display_state_restart";

struct Desktop {
  int width = 0, height = 0, dpiX = 0, dpiY = 0;
};

Desktop ReadDisplayState() {
  Desktop desktop;
  Window_GetDisplayState(&desktop.width, &desktop.height, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, &desktop.dpiX, &desktop.dpiY);
  return desktop;
}

Desktop readAtWindowEnd;

// The window procedure reads the display state when the closing window loses the focus or
// changes size: after the graphics end gave its display list back, before the window end.
int ReadDisplayStateAtWindowEnd(const char* step) {
  if (std::strcmp(step, "Window_Terminate") == 0) readAtWindowEnd = ReadDisplayState();
  return 0;
}

void ExpectTheScreen(const Desktop& desktop) {
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), desktop.width);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), desktop.height);
  EXPECT_GT(desktop.dpiX, 0);
  EXPECT_GT(desktop.dpiY, 0);
}

TEST(DisplayStateRestart, EveryStartReadsTheScreenAfterTheLastEndReadItWhileClosing) {
  // One process starting three times, as a game does that restarts on the software renderer
  // and back.
  struct Run {
    const char* name;
    int useHardware;
  };
  const Run runs[] = {
      {"the default renderer", 1}, {"the software renderer", 0}, {"the default renderer again", 1}};
  TestSupport::SetLibraryStepHook(ReadDisplayStateAtWindowEnd);
  for (const Run& run : runs) {
    SCOPED_TRACE(run.name);
    ASSERT_EQ(0, GraphicsConfig_SetUseHardware(run.useHardware));
    ASSERT_EQ(0, TestSupport::StartLibraryWithTitle(kTitle));
    ExpectTheScreen(ReadDisplayState());
    readAtWindowEnd = Desktop{};
    ASSERT_EQ(0, Library_End());
    ExpectTheScreen(readAtWindowEnd);
    // The end destroys the library's heaps: a list left behind would be read from freed pages
    // (or from whatever the next start puts there) by the next start's window.
    EXPECT_EQ(nullptr, g_GraphicsSystem.displayList);
    EXPECT_EQ(0, g_GraphicsSystem.displayCount);
  }
  TestSupport::SetLibraryStepHook(nullptr);
  GraphicsConfig_SetUseHardware(1);
}

}  // namespace
