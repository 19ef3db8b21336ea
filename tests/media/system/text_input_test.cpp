/*
 * Drives the ring of typed characters and the shared text-input state around it. Units go in
 * through CharBuf_Push and come out as whole characters through CharBuf_GetChar, while the other
 * checks read g_TextInput directly. That state is global: the fixture initializes the buffer
 * before a case, but the IME settings outlast initialization, so cases that change them put them
 * back.
 */
#include "media/system/text_input.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/media/system/text_input_fixture.h"

using namespace DiVod;

namespace {

class CharInputBufferTest : public TestSupport::TextInputTest {};

TEST_F(CharInputBufferTest, HoldsAtMost1024Units) {
  EXPECT_EQ(0, CharBuf_IsFull());
  // The letters repeat every 26 units and 1024 is no multiple of 26, so a lost or reordered unit
  // shows up when the ring is read back below.
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(0, CharBuf_Push(L'a' + i % 26)) << i;
  EXPECT_EQ(1, CharBuf_IsFull());
  EXPECT_EQ(-1, CharBuf_Push(L'z')) << "the 1025th unit is refused";
  wchar_t character[2];
  for (int i = 0; i < 1024; ++i) {
    ASSERT_EQ(1, CharBuf_GetChar(character, 1));
    ASSERT_EQ(L'a' + i % 26, character[0]) << i;
  }
  EXPECT_EQ(0, CharBuf_GetChar(character, 1)) << "empty";
}

TEST_F(CharInputBufferTest, WrapsAroundTheEndOfTheRing) {
  wchar_t character[2];
  // Indices pass the end of the ring several times; full and empty still hold.
  for (int round = 0; round < 5; ++round) {
    // Five rounds move 3500 units through a ring that holds 1024. The values run from 0x3000 to
    // 0x32BB, clear of the surrogates, so a read gives back one unit.
    for (int i = 0; i < 700; ++i) ASSERT_EQ(0, CharBuf_Push(0x3000 + i));
    for (int i = 0; i < 700; ++i) {
      ASSERT_EQ(1, CharBuf_GetChar(character, 1));
      ASSERT_EQ(0x3000 + i, character[0]);
    }
    ASSERT_EQ(0, CharBuf_GetChar(character, 1));
  }
  // The ring is empty here but its indices stand somewhere in the middle, and the capacity must
  // not depend on where they stand.
  int pushed = 0;
  while (CharBuf_Push(L'x') == 0) ++pushed;
  EXPECT_EQ(1024, pushed);
}

TEST_F(CharInputBufferTest, PairsComeWholeAndPeekingLeavesThem) {
  wchar_t character[2] = {};
  ASSERT_EQ(0, CharBuf_Push(0xD83D));
  EXPECT_EQ(0, CharBuf_GetChar(character, 1)) << "a high surrogate waits for its second unit";
  ASSERT_EQ(0, CharBuf_Push(0xDE00));
  // A second argument of 0 peeks and 1 takes; both return the number of units in the character.
  EXPECT_EQ(2, CharBuf_GetChar(character, 0));
  EXPECT_EQ(2, CharBuf_GetChar(character, 1)) << "peeking left it in the ring";
  EXPECT_EQ(0xD83D, character[0]);
  EXPECT_EQ(0xDE00, character[1]);
  EXPECT_EQ(0, CharBuf_GetChar(character, 1));
}

TEST_F(CharInputBufferTest, ClearDiscardsPendingInput) {
  // Five units go in, since the last character is a surrogate pair in a 16-bit wchar_t.
  for (wchar_t unit : std::wstring(L"abc\U0001F600")) CharBuf_Push(unit);
  EXPECT_EQ(0, CharBuf_Clear());
  wchar_t character[2];
  EXPECT_EQ(0, CharBuf_GetChar(character, 1));
  EXPECT_EQ(0, g_TextInput.pendingNarrowCount);
}

TEST_F(CharInputBufferTest, StartSetsItsDefaultsAndKeepsTheImeSwitches) {
  g_TextInput.imeUseSetting = 1;
  g_TextInput.activeKeyInput = 5;
  g_TextInput.composing = 1;
  CharBuf_Initialize();
  EXPECT_EQ(1, g_TextInput.imeUseSetting);
  EXPECT_EQ(0, g_TextInput.composing);
  EXPECT_EQ(-1, g_TextInput.activeKeyInput);
  EXPECT_EQ(-1, g_TextInput.keyInputFont);
  EXPECT_EQ(0, g_TextInput.cursorBlinkOn);
  EXPECT_EQ(1, g_TextInput.cursorVisible);
  EXPECT_EQ(500, g_TextInput.cursorBlinkInterval);
  EXPECT_EQ(nullptr, g_TextInput.threadManager) << "no text services before Windows 7";
  EXPECT_NE(g_TextInput.colors[0], g_TextInput.colors[1]) << "white text, black edge";
  // Initialization keeps this switch, so leaving it at 1 would carry it into later cases.
  g_TextInput.imeUseSetting = 0;
}

TEST_F(CharInputBufferTest, HooksReachTheModule) {
  EXPECT_EQ(0, TextInput_GetHooks().charBufPush(L'q'));
  EXPECT_EQ(0, TextInput_GetHooks().charBufIsFull());
  wchar_t character[2];
  EXPECT_EQ(1, CharBuf_GetChar(character, 1));
  EXPECT_EQ(L'q', character[0]);
  g_TextInput.composing = 1;
  EXPECT_EQ(1, TextInput_GetHooks().imeIsComposing());
  g_TextInput.imeEnabled = 1;
  g_TextInput.imeOpen = 1;
  EXPECT_EQ(1, TextInput_GetHooks().imeIsOpen());
  EXPECT_EQ(1, TextInput_GetHooks().imeIsEnabled());
  TextInput_GetHooks().imeSetRestoreStep(1);
  EXPECT_EQ(1, g_TextInput.imeRestoreStep);
  g_TextInput.imeOpen = 0;
  g_TextInput.imeEnabled = 0;
  g_TextInput.imeRestoreStep = 0;
}

TEST_F(CharInputBufferTest, ImeEndAtTheWindowEndLeavesNothing) {
  const int handle = KeyInput_Make(4, 0, 0, 0, 0, 0);
  KeyInput_Activate(handle);
  // Gives the end something to release, so that the null pointer checked below means something.
  ASSERT_NE(nullptr, Ime_AllocCandidateList(64));
  g_TextInput.composing = 1;
  g_TextInput.compositionString[0] = L'x';
  EXPECT_EQ(0, TextInput_GetHooks().imeTerminate());
  EXPECT_EQ(-1, KeyInput_GetState(handle));
  EXPECT_EQ(-1, g_TextInput.activeKeyInput);
  EXPECT_EQ(nullptr, g_TextInput.candidateList);
  EXPECT_EQ(0, g_TextInput.composing);
  EXPECT_EQ(0, g_TextInput.compositionString[0]);
}

}  // namespace
