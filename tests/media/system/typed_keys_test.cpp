// ctest: RUN_BY_SCRIPT (typed_keys_test.py, which gives its cases what they read)
// Driven by typed_keys_test.py, which holds Z or types a line with xdotool; on its own it has
// nothing to read.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "media/system/input.h"
#include "media/system/key_input.h"
#include "media/system/system_core.h"
#include "media/system/window.h"
#include "tests/support/library_session.h"

using namespace DiVod;

namespace {

TEST(TypedKeys, ZHeldIsSeen) {
  const char* mode = std::getenv("DV_TYPED_KEYS_MODE");
  if (mode == nullptr || std::string(mode) == "text") {
    GTEST_SKIP() << "run by typed_keys_test.py";
  }
  const bool directInput = std::string(mode) == "directinput";
  Input_SetDirectInputUse(directInput ? 1 : 0);
  ASSERT_EQ(0, TestSupport::StartLibraryWithTitle("TypedKeysTest"));
  HWND main = static_cast<HWND>(Window_GetMainHandle());
  SetForegroundWindow(main);
  if (directInput) {
    EXPECT_NE(nullptr, Input_State().keyboardDevice) << "the DirectInput keyboard is open";
  }
  std::printf("READY %s\n", TestSupport::ProcessTitle("TypedKeysTest").c_str());
  std::fflush(stdout);
  bool held = false;
  for (int round = 0; round < 20000 && !held; ++round) {
    if (Library_ProcessMessages() != 0) break;
    held = Input_IsKeyHeld(44) == 1;
    Sleep(1);
  }
  std::printf(held ? "HELD\n" : "NOT HELD\n");
  std::fflush(stdout);
  EXPECT_TRUE(held);
  EXPECT_EQ(0, Library_End());
  EXPECT_FALSE(TestSupport::ClassHasWindow(TestSupport::ProcessClassName("TypedKeysTest").c_str()));
}

TEST(TypedKeys, TypedLineEndsTheKeyInput) {
  const char* mode = std::getenv("DV_TYPED_KEYS_MODE");
  if (mode == nullptr || std::string(mode) != "text") {
    GTEST_SKIP() << "run by typed_keys_test.py";
  }
  ASSERT_EQ(0, TestSupport::StartLibraryWithTitle("TypedKeysTest"));
  SetForegroundWindow(static_cast<HWND>(Window_GetMainHandle()));
  const int handle = KeyInput_Make(8, 1, 0, 0, 0, 0);
  ASSERT_NE(-1, handle);
  ASSERT_EQ(0, KeyInput_Activate(handle));
  std::printf("READY %s\n", TestSupport::ProcessTitle("TypedKeysTest").c_str());
  std::fflush(stdout);
  // The pump hands typed characters to the active handle; Enter finishes it. Each change of the
  // text is told, so the script types the next key once the last one has arrived.
  std::string shown;
  for (int round = 0; round < 20000 && KeyInput_GetState(handle) == 0; ++round) {
    if (Library_ProcessMessages() != 0) break;
    char typed[16] = {};
    KeyInput_GetString(typed, sizeof(typed), handle);
    if (shown != typed) {
      shown = typed;
      std::printf("TEXT [%s]\n", typed);
      std::fflush(stdout);
    }
    Sleep(1);
  }
  char text[16] = {};
  EXPECT_EQ(1, KeyInput_GetState(handle));
  KeyInput_GetString(text, sizeof(text), handle);
  std::printf(std::string(text) == "abc" ? "TYPED\n" : "NOT TYPED\n");
  std::fflush(stdout);
  EXPECT_STREQ("abc", text);
  EXPECT_EQ(0, Library_End());
}

}  // namespace
