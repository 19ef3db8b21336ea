// ctest: RUN_BY_SCRIPT (polled_keys_test.py, which gives its cases what they read)
// Driven by polled_keys_test.py, which presses Z, the arrows and F5 with xdotool; on its own it
// has nothing to read. The keys come through Wine's keyboard and the library into PollInput.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>

#include "engine/shell/input_poll.h"
#include "engine/state/input_replay.h"
#include "engine/state/system_state.h"
#include "engine/state/engine_globals.h"
#include "engine/state/input_state.h"
#include "media/system/system_core.h"
#include "media/system/window.h"
#include "tests/support/library_session.h"

namespace {

TEST(PolledKeys, TypedKeysReachTheInputState) {
  if (std::getenv("GAME_POLLED_KEYS") == nullptr) {
    FAIL() << "run by polled_keys_test.py";
  }
  ASSERT_EQ(0, TestSupport::StartLibraryWithTitle("PolledKeysTest"));
  SetForegroundWindow(static_cast<HWND>(DiVod::Window_GetMainHandle()));
  SetInputSource(LibraryInputSource());
  GameInputState = InputState();
  ResetInputState();
  GameSystemState.keyboardKeyCodes = {144, 145, 146};
  GameSystemState.padButtonBits = {0x10, 0x20, 0x40};
  GameSystemState.variables[kSysKeyRepeatFirstWait] = 16;
  GameSystemState.variables[kSysKeyRepeatNextWait] = 5;
  GameSystemState.variables[kSysMousePointerShown] = 1;
  std::printf("READY %s\n", TestSupport::ProcessTitle("PolledKeysTest").c_str());
  std::fflush(stdout);
  // Each change of what the script waits for is told as it happens, so the script holds a key
  // until the program has seen it instead of for a fixed time a loaded machine may miss. The
  // first line comes after the first poll: the library waits while its window is inactive.
  bool decideHeld = false;
  bool f5Pressed = false;
  std::set<int32_t> directions;
  int32_t lastDecide = -1, lastF5 = -1, lastDirection = -1;
  // The script bounds the run; this only ends a program left running on its own.
  const ULONGLONG end = GetTickCount64() + 300000;
  while (!(decideHeld && f5Pressed && directions.size() >= 2) && GetTickCount64() < end) {
    if (DiVod::Library_ProcessMessages() != 0) break;
    PollInput();
    const int32_t decide = GameInputState.buttonHeld[kButtonDecide] != 0;
    const int32_t f5 = GameInputState.fnKeys[kF5Pressed] != 0;
    const int32_t direction = GameInputState.dir4;
    if (decide != lastDecide || f5 != lastF5 || direction != lastDirection) {
      std::printf("decide %d F5 %d dir4 %d\n", static_cast<int>(decide), static_cast<int>(f5),
                  static_cast<int>(direction));
      std::fflush(stdout);
      lastDecide = decide;
      lastF5 = f5;
      lastDirection = direction;
    }
    decideHeld = decideHeld || decide != 0;
    f5Pressed = f5Pressed || f5 != 0;
    if (direction != 0) directions.insert(direction);
    Sleep(1);
  }
  const bool all = decideHeld && f5Pressed && directions.count(6) == 1 && directions.count(8) == 1;
  std::printf("decide %d, F5 %d, right %d, up %d\n", decideHeld, f5Pressed, static_cast<int>(directions.count(6)),
              static_cast<int>(directions.count(8)));
  std::printf(all ? "SEEN\n" : "NOT SEEN\n");
  std::fflush(stdout);
  EXPECT_TRUE(all);
  EXPECT_EQ(0, DiVod::Library_End());
}

}  // namespace
