/*
 * Checks how keys and pad buttons are assigned to three actions, how pressed ones are reported as
 * codes, and which names keys get for display. The fixture gives each test fresh system and input
 * state, and the tests write those globals directly before calling the functions under test.
 * Refused assignments are observed through a recorder of error reports. Most tests walk a table of
 * rows, each with a label or index that is printed when the row fails.
 */
#include "engine/shell/key_config.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "engine/catalogue/message_catalogue.h"
#include "engine/state/error_report.h"
#include "engine/state/runtime_state.h"
#include "engine/state/system_state.h"
#include "engine/state/engine_globals.h"
#include "engine/state/input_state.h"
#include "tests/support/error_report_recorder.h"

namespace {

std::vector<std::string>& KeyConfigErrors() { return TestSupport::ErrorReportRecorder::Reports(); }

class KeyConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GameSystemState = SystemState();
    GameInputState = InputState();
    MessageLanguage = 0;  // reports in the catalogue keys
  }
  // These globals outlive the fixture, and the range test leaves TestPlayFlag at 1. TearDown also
  // runs when an ASSERT ends a test early, so later tests don't inherit either value.
  void TearDown() override {
    MessageLanguage = 1;
    TestPlayFlag = 0;
  }
  TestSupport::ErrorReportRecorder reports_;
};

TEST_F(KeyConfigTest, AssigningATakenKeySwapsItWithTheOldOne) {
  using Set = std::array<int32_t, 3>;
  // Sets are ordered by action: 0 decide, 1 cancel, 2 sub. When action 0 takes 145 from {144, 145,
  // 146}, action 1 gets the old 144 in return, giving {145, 144, 146}, so no two actions end up on
  // the same key.
  const struct {
    const char* what;
    bool keyboard;
    Set before;
    int32_t code, action;
    Set after;
  } cases[] = {
      {"decide takes cancel's key", true, {144, 145, 146}, 145, 0, {145, 144, 146}},
      {"sub takes decide's key", true, {144, 145, 146}, 144, 2, {146, 145, 144}},
      {"cancel takes sub's key", true, {144, 145, 146}, 146, 1, {144, 146, 145}},
      {"a free key", true, {144, 145, 146}, 157, 1, {144, 157, 146}},
      {"the same key again", true, {144, 145, 146}, 144, 0, {144, 145, 146}},
      {"pad: decide takes button 2", false, {0x10, 0x20, 0x40}, 302, 0, {0x20, 0x10, 0x40}},
      {"pad: sub takes button 1", false, {0x10, 0x20, 0x40}, 301, 2, {0x40, 0x20, 0x10}},
      {"pad: 318 is the bit of 307", false, {0x10, 0x20, 0x40}, 318, 1, {0x10, 0x400, 0x40}},
      {"pad: 320", false, {0x10, 0x20, 0x40}, 320, 2, {0x10, 0x20, 0x400000}},
  };
  for (const auto& c : cases) {
    // A new state for each row keeps one row's swap out of the next, and passing its address
    // leaves the running game's configuration alone.
    SystemState state;
    (c.keyboard ? state.keyboardKeyCodes : state.padButtonBits) = c.before;
    SetKeyConfig(c.code, c.action, c.keyboard, &state);
    EXPECT_EQ(c.keyboard ? state.keyboardKeyCodes : state.padButtonBits, c.after) << c.what;
  }
  // Null means the running game's configuration.
  GameSystemState.keyboardKeyCodes = {144, 145, 146};
  SetKeyConfig(200, 0, true, nullptr);
  EXPECT_EQ(GameSystemState.keyboardKeyCodes[0], 200);
}

TEST_F(KeyConfigTest, OutOfRangeCodesChangeNothingAndTestPlaySaysSo) {
  GameSystemState.keyboardKeyCodes = {144, 145, 146};
  GameSystemState.padButtonBits = {0x10, 0x20, 0x40};
  // 99 lies just below the first key code and 321 just above the highest pad code accepted above.
  // With TestPlayFlag still 0 both are dropped without a report.
  SetKeyConfig(99, 0, true, nullptr);
  SetKeyConfig(321, 0, false, nullptr);
  EXPECT_TRUE(KeyConfigErrors().empty());
  TestPlayFlag = 1;
  // These are the opposite ends, one past the last key code 355 and one below the first pad code
  // 301. With the flag set, each refusal adds one report, in call order.
  SetKeyConfig(356, 0, true, nullptr);
  SetKeyConfig(300, 0, false, nullptr);
  ASSERT_EQ(KeyConfigErrors().size(), 2u);
  EXPECT_EQ(KeyConfigErrors()[0], "ERROR:キー設定(キーボード)で範囲外(100～355外)の値を与えました");
  EXPECT_EQ(KeyConfigErrors()[1], "ERROR:キー設定(パッド)で範囲外(301～308外)の値を与えました");
  EXPECT_EQ(GameSystemState.keyboardKeyCodes, (std::array<int32_t, 3>{144, 145, 146}));
  EXPECT_EQ(GameSystemState.padButtonBits, (std::array<int32_t, 3>{0x10, 0x20, 0x40}));
}

TEST_F(KeyConfigTest, PressedKeyCodes) {
  InputState& in = GameInputState;
  in.keys[30] = in.prevKeys[30] = 1;  // A, held from before
  in.keys[28] = 1;                     // Enter never answers a scan
  in.keys[48] = 1;                     // B, new
  int32_t last = 77;
  // A returned code is the key index plus 100, while last stores the bare index: key 48 is
  // returned as 148 and remembered as 48. Enter (28) comes before A (30), so the plain scan giving
  // 130 shows that it is skipped, yet asking for 128 directly still finds it.
  const struct {
    const char* what;
    bool remember, newOnly;
    int32_t lastBefore, asked, code, lastAfter;
  } cases[] = {
      {"plain scan: the first held", false, false, 77, 0, 130, 77},
      {"new only: the first new", false, true, 77, 0, 148, 0},
      {"remember keeps the key", true, false, 77, 0, 148, 48},
      {"the remembered key is passed over", false, true, 48, 0, 0, 0},
      {"asked and held", false, false, 5, 128, 128, 5},
      {"asked and not held", false, false, 5, 131, 0, 5},
      {"asked with remember clears last", true, false, 5, 131, 0, 0},
  };
  for (const auto& c : cases) {
    last = c.lastBefore;
    EXPECT_EQ(GetPressedKeyCode(c.remember, c.newOnly, &last, c.asked), c.code) << c.what;
    EXPECT_EQ(last, c.lastAfter) << c.what;
  }
  // With nothing held, the plain scan clears last from 9 to 0, whereas the first row, which found
  // a key, left its 77 alone.
  in.keys = {};
  last = 9;
  EXPECT_EQ(GetPressedKeyCode(false, false, &last, 0), 0);
  EXPECT_EQ(last, 0);
}

TEST_F(KeyConfigTest, PressedPadCodes) {
  // 0x20 is code 302 and 0x40000 is code 315. The 0x80000 bit is set so that asking for 316 has
  // something to find and must still answer 0.
  GameInputState.padBits = 0x20 | 0x40000 | 0x80000;
  // Here last holds the whole code, 302, not an index as for keys. A last of 302 silences the
  // button only when remember is on; without it, 302 is returned again and last is cleared.
  const struct {
    const char* what;
    bool remember, newOnly;
    int32_t lastBefore, asked, code, lastAfter;
  } cases[] = {
      {"scan: the first set bit", false, false, 302, 0, 302, 0},
      {"remember", true, false, 0, 0, 302, 302},
      {"remembered is not reported twice", true, false, 302, 0, 0, 302},
      {"asked and set", false, true, 0, 315, 315, 0},
      {"asked 316 is never scanned", false, false, 9, 316, 0, 0},
      {"asked but not set", true, false, 9, 301, 0, 0},
  };
  for (const auto& c : cases) {
    int32_t last = c.lastBefore;
    EXPECT_EQ(GetPressedPadCode(c.remember, c.newOnly, &last, c.asked), c.code) << c.what;
    EXPECT_EQ(last, c.lastAfter) << c.what;
  }
}

TEST_F(KeyConfigTest, KeyNamesInBothLanguages) {
  // Names are looked up by bare key index, without the 100 that key codes add. A null English name
  // means that only the Japanese one is compared.
  const struct {
    int32_t index;
    const char* japanese;
    const char* english;
  } cases[] = {
      {1, "ESC", "ESC"},          {5, "4", "4"},           {11, "0", "0"},         {13, "???", "???"},
      {16, "Q", "Q"},             {38, "L", "L"},          {50, "M", "M"},         {59, "F1", "F1"},
      {68, "F10", "F10"},         {88, "F12", "F12"},      {29, "左Ctrl", "Left Ctrl"},
      {42, "左Shift", "Left Shift"}, {54, "右Shift", "Right Shift"}, {184, "右Alt", "Right Alt"},
      {200, "↑", nullptr},        {205, "→", nullptr},     {146, ":", ":"},        {125, "\\", "\\"},
      {156, "Num Enter", "Num Enter"}, {211, "DEL", "DEL"}, {255, "???", "???"},   {-1, "???", "???"},
  };
  for (const auto& c : cases) {
    MessageLanguage = 0;
    EXPECT_EQ(GetKeyCodeName(c.index), c.japanese) << c.index;
    MessageLanguage = 1;
    if (c.english != nullptr) {
      EXPECT_EQ(GetKeyCodeName(c.index), c.english) << c.index;
    }
    // Counts bytes, not characters, and runs while the English names are still selected, so it
    // also covers the rows that have no English name to compare.
    EXPECT_LE(GetKeyCodeName(c.index).size(), 31u);
  }
}

}  // namespace
