// ctest: RUN_BY_SCRIPT (string_input_keys_test.py, which gives its cases what they read)
// Driven by string_input_keys_test.py, which types into the input box of the string command with
// xdotool; on its own it has nothing to read. The text comes through Wine's keyboard and the
// library's key input into the variable.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/interpreter/key_input_evaluation.h"
#include "media/system/system_core.h"
#include "media/system/window.h"
#include "tests/engine/interpreter/harness/interpreter_harness.h"
#include "tests/support/library_session.h"

namespace {

using namespace InterpreterHarness;

class StringInputKeysTest : public InterpreterTest {};

TEST_F(StringInputKeysTest, TypedTextReachesTheVariable) {
  if (std::getenv("GAME_STRING_INPUT_KEYS") == nullptr) {
    FAIL() << "run by string_input_keys_test.py";
  }
  ASSERT_EQ(0, TestSupport::StartLibraryWithTitle("StringInputKeysTest"));
  SetForegroundWindow(static_cast<HWND>(DiVod::Window_GetMainHandle()));
  SetMediaInputServices(LibraryMediaInputServices());
  GameBasicDataRecord.utf8Flag = 1;
  GameBasicDataRecord.basicNumbers[kBasicNumberDataVersion] = 250;
  // Two inputs in turn, each may be cancelled: the first is confirmed, the second cancelled.
  GameVariableStore.WriteStringVariable(StringVar(2), nullptr, "kept");
  std::vector<EventCommand> list = Program({Command(122, {StringVar(1), 3 | 1 << 12, 20}),
                                            Command(122, {StringVar(2), 3 | 1 << 8 | 1 << 12, 20})});
  CommandInterpreter interpreter;
  StartOn(interpreter, list);
  std::printf("READY %s\n", TestSupport::ProcessTitle("StringInputKeysTest").c_str());
  std::fflush(stdout);
  // Each input box opened and each change of its text is told as it happens, so the script types
  // the next key once the program has taken the last one instead of after a fixed time.
  int32_t shownHandle = 0;
  int32_t boxes = 0;
  std::string shownText;
  for (int round = 0; round < 30000 && interpreter.commands; ++round) {
    if (DiVod::Library_ProcessMessages() != 0) break;
    RunFrames(interpreter, 1);
    const int32_t handle = interpreter.stringInputHandle;
    if (handle != 0 && handle != shownHandle) {
      std::printf("BOX %d\n", ++boxes);
      shownText.clear();
    }
    shownHandle = handle;
    const std::string text = handle != 0 ? KeyInputString(handle) : std::string();
    if (handle != 0 && text != shownText) std::printf("TEXT [%s]\n", text.c_str());
    shownText = text;
    std::fflush(stdout);
    Sleep(1);
  }
  std::printf("TYPED [%s] [%s] %d\n", ReadText(StringVar(1)).c_str(), ReadText(StringVar(2)).c_str(),
              StringInputResult);
  std::fflush(stdout);
  EXPECT_EQ(ReadText(StringVar(1)), "Ann");
  EXPECT_EQ(ReadText(StringVar(2)), "kept");  // a cancel stores the prefix, the text before the input
  EXPECT_EQ(StringInputResult, -1);
  EXPECT_EQ(0, DiVod::Library_End());
}

}  // namespace
