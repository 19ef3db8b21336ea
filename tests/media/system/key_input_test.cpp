/*
 * Exercises text inputs by pushing characters into the library's character buffer and running the
 * message pump's hook by hand, so that each key takes effect at once. Most editing rules sit in
 * one table whose rows give the options, starting text, cursor and keys, with the text, cursor,
 * selection and state they should end in. The fixture's fake system supplies the held modifier
 * keys and the clipboard. The remaining tests cover finishing and reactivating a handle, the reuse
 * of slots and check numbers, the limits on strings, the IME request and the colours.
 */
#include "media/system/key_input.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "media/base/handle.h"
#include "tests/media/system/text_input_fixture.h"

using namespace DiVod;
using TestSupport::FakeSystem;

namespace {

class KeyInputTest : public TestSupport::TextInputTest {};

// Bits of the test's own, so kCtrl | kShift holds both; PressEach turns them into held keys.
constexpr int kShift = 1;
constexpr int kCtrl = 2;
constexpr wchar_t kEuro[] = L"\u20AC";  // three bytes in UTF-8

// Editing keys arrive as control characters: 0x08 Backspace, 0x10 Delete, 0x1C Right, 0x1D Left,
// 0x1E Up, 0x1F Down, 0x1A Home, 0x19 End, 0x0D Enter and 0x1B Esc. With Ctrl held, 0x03, 0x18 and
// 0x16 copy, cut and paste.
struct Key {
  wchar_t unit;
  int modifiers = 0;
};

struct Options {
  // The maximum is measured in bytes of the narrow character code, as the rows with a three-byte
  // character show, and the count of UTF-16 units is bounded by it as well.
  int maxLength = 32;
  int cancelAllowed = 0;
  int singleByteOnly = 0;
  int numbersOnly = 0;
  int doubleByteOnly = 0;
  int newLinesAllowed = 0;
};

// Cursor and selection count UTF-16 units, so a surrogate pair takes two. An expected selection
// start of -1 stands for no selection. The state is 0 while typing, 1 once finished and 2 once
// cancelled.
struct EditCase {
  const char* name;
  Options options;
  const wchar_t* startText;
  int startCursor;
  std::vector<Key> keys;
  const wchar_t* expectedText;
  int expectedCursor;
  int expectedSelectionStart;
  int expectedSelectionEnd;
  int expectedState;
};

std::vector<Key> Keys(const std::wstring& units, int modifiers = 0) {
  std::vector<Key> keys;
  for (wchar_t unit : units) keys.push_back({unit, modifiers});
  return keys;
}

// One call of Keys gives all its units the same modifiers, so a row that presses Shift for only
// some of its keys joins several runs.
std::vector<Key> Join(std::initializer_list<std::vector<Key>> parts) {
  std::vector<Key> keys;
  for (const auto& part : parts) keys.insert(keys.end(), part.begin(), part.end());
  return keys;
}

void PressEach(const std::vector<Key>& keys) {
  for (const Key& key : keys) {
    // Starting from no held keys keeps one key's Shift or Ctrl from reaching the next.
    FakeSystem().heldKeys.clear();
    // 42 and 157 are the DirectInput codes of the left Shift and the right Ctrl key.
    if (key.modifiers & kShift) FakeSystem().heldKeys.insert(42);
    if (key.modifiers & kCtrl) FakeSystem().heldKeys.insert(157);
    // A failure here leaves only this helper; the calling test goes on.
    ASSERT_EQ(0, CharBuf_Push(key.unit));
    // Each key is handled before the held keys change again. Pushing the whole run first would let
    // all of it be seen with the last key's modifiers.
    TextInput_GetHooks().imeRestoreComposition();  // the pump's round
  }
  FakeSystem().heldKeys.clear();
}

TEST_F(KeyInputTest, EditingTable) {
  // The line ends are at 6, 9 and 14, and 14 is also the end of the text.
  const wchar_t lines[] = L"abcdef\nab\nabcd";  // lines start at 0, 7 and 10
  Options numbers;
  // In "-1.2.3-a" the minus passes because it stands at 0, and the first point passes. The second
  // point, the later minus and the letter are refused, which leaves "-1.23" with the cursor at 5.
  numbers.numbersOnly = 1;
  Options utf8Four;
  // "ab" and a three-byte character need 5 bytes. The last character "b" makes room, and the
  // result is 1 + 3 = 4 bytes.
  utf8Four.maxLength = 4;
  Options cancellable;
  cancellable.cancelAllowed = 1;
  Options multiLine;
  multiLine.newLinesAllowed = 1;
  Options singleByte;
  singleByte.singleByteOnly = 1;
  Options doubleByte;
  doubleByte.doubleByteOnly = 1;
  Options two;
  // Typing "x" at 1 into "ab" drops "b" from the end and gives "ax". A three-byte character could
  // not fit even into an empty text, so it is refused before anything is dropped.
  two.maxLength = 2;
  // The selection start is the fixed side and the end follows the cursor, so selecting to the left
  // gives a start above the end, as in 4 to 2. Up and Down take the column from where the cursor
  // is now: from 14, column 4, the first Up stops at 9, the end of the short line, and the second
  // goes to column 2 of the first line, not back to column 4.
  const EditCase cases[] = {
      {"typing inserts at the cursor", {}, L"ad", 1, Keys(L"bc"), L"abcd", 3, -1, -1, 0},
      {"Backspace deletes before the cursor", {}, L"abc", 3, Keys(L"\x08"), L"ab", 2, -1, -1, 0},
      {"Backspace at 0 does nothing", {}, L"abc", 0, Keys(L"\x08"), L"abc", 0, -1, -1, 0},
      {"Backspace deletes both halves of a pair", {}, L"a\U0001F600", 3, Keys(L"\x08"), L"a", 1, -1, -1, 0},
      {"Delete removes the character at the cursor", {}, L"abc", 1, Keys(L"\x10"), L"ac", 1, -1, -1, 0},
      {"Delete at the end does nothing", {}, L"abc", 3, Keys(L"\x10"), L"abc", 3, -1, -1, 0},
      {"Right steps over a pair as one", {}, L"\U0001F600b", 0, Keys(L"\x1C"), L"\U0001F600b", 2, -1, -1, 0},
      {"Shift+Right three times from 1 selects 1-4",
       {},
       L"abcdef",
       1,
       Keys(L"\x1C\x1C\x1C", kShift),
       L"abcdef",
       4,
       1,
       4,
       0},
      {"a following Backspace deletes the selection",
       {},
       L"abcdef",
       1,
       Join({Keys(L"\x1C\x1C\x1C", kShift), Keys(L"\x08")}),
       L"aef",
       1,
       -1,
       -1,
       0},
      {"Right without Shift clears the selection",
       {},
       L"abcdef",
       1,
       Join({Keys(L"\x1C\x1C", kShift), Keys(L"\x1C")}),
       L"abcdef",
       4,
       -1,
       -1,
       0},
      {"Shift+Left selects backwards", {}, L"abcdef", 4, Keys(L"\x1D\x1D", kShift), L"abcdef", 2, 4, 2, 0},
      {"typing replaces the selection",
       {},
       L"abcdef",
       1,
       Join({Keys(L"\x1C\x1C", kShift), Keys(L"X")}),
       L"aXdef",
       2,
       -1,
       -1,
       0},
      {"Shift+Delete cuts the selection",
       {},
       L"abcdef",
       0,
       Join({Keys(L"\x1C\x1C", kShift), Keys(L"\x10", kShift)}),
       L"cdef",
       0,
       -1,
       -1,
       0},
      {"Home goes to the start of the line", {}, lines, 9, Keys(L"\x1A"), lines, 7, -1, -1, 0},
      {"End goes to the end of the line", {}, lines, 7, Keys(L"\x19"), lines, 9, -1, -1, 0},
      {"Shift+End selects to the end of the line", {}, lines, 7, Keys(L"\x19", kShift), lines, 9, 7, 9, 0},
      {"Ctrl+Home goes to 0 without selection", {}, lines, 12, Keys(L"\x1A", kCtrl), lines, 0, -1, -1, 0},
      {"Ctrl+End goes to the end", {}, lines, 2, Keys(L"\x19", kCtrl), lines, 14, -1, -1, 0},
      {"Ctrl+Shift+End selects from the cursor to the end",
       {},
       lines,
       2,
       Keys(L"\x19", kCtrl | kShift),
       lines,
       14,
       2,
       14,
       0},
      {"Ctrl+Shift+Home selects to the start",
       {},
       lines,
       8,
       Keys(L"\x1A", kCtrl | kShift),
       lines,
       0,
       8,
       0,
       0},
      {"Up keeps the column, not beyond the line end", {}, lines, 14, Keys(L"\x1E"), lines, 9, -1, -1, 0},
      {"Up twice reaches the first line at the shorter column",
       {},
       lines,
       14,
       Keys(L"\x1E\x1E"),
       lines,
       2,
       -1,
       -1,
       0},
      {"Up on the first line stays", {}, lines, 3, Keys(L"\x1E"), lines, 3, -1, -1, 0},
      {"Down keeps the column", {}, lines, 2, Keys(L"\x1F\x1F"), lines, 12, -1, -1, 0},
      {"Down from a long line stops at the end of a short one",
       {},
       lines,
       5,
       Keys(L"\x1F"),
       lines,
       9,
       -1,
       -1,
       0},
      {"Shift+Down selects a line", {}, lines, 1, Keys(L"\x1F", kShift), lines, 8, 1, 8, 0},
      {"Down on the last line clears the selection",
       {},
       lines,
       12,
       Join({Keys(L"\x1D", kShift), Keys(L"\x1F")}),
       lines,
       11,
       -1,
       -1,
       0},
      {"numbers only: digits, a leading minus and one point", numbers, L"", 0, Keys(L"-1.2.3-a"), L"-1.23", 5,
       -1, -1, 0},
      {"numbers only: a minus anywhere but 0 is refused", numbers, L"5", 1, Keys(L"-"), L"5", 1, -1, -1, 0},
      {"\"ab\" plus a 3-byte character at maximum 4 gives \"a\" and the character", utf8Four, L"ab", 2,
       Keys(kEuro), L"a\u20AC", 2, -1, -1, 0},
      {"a character longer than the maximum alone is refused", two, L"ab", 2, Keys(kEuro), L"ab", 2, -1, -1,
       0},
      {"at the maximum the last character makes room", two, L"ab", 1, Keys(L"x"), L"ax", 2, -1, -1, 0},
      {"single-byte only refuses a wide character", singleByte, L"", 0, Keys(L"a\u3042b"), L"ab", 2, -1, -1,
       0},
      {"double-byte only refuses a one-byte character", doubleByte, L"", 0, Keys(L"a\u3042b"), L"\u3042", 1,
       -1, -1, 0},
      {"Tab, Page Up and Page Down are dropped", {}, L"a", 1, Keys(L"\x09\x17\x15\x01"), L"a", 1, -1, -1, 0},
      // Keys without an editing meaning leave a selection as it was: a name being typed keeps it.
      {"Tab, Page Up, Page Down and Ctrl+A leave the selection",
       {},
       L"abc",
       3,
       Join({Keys(L"\x1D\x1D", kShift), Keys(L"\x09\x17\x15\x01")}),
       L"abc",
       1,
       3,
       1,
       0},
      {"Esc without cancelling allowed is ignored", {}, L"a", 1, Keys(L"\x1B"), L"a", 1, -1, -1, 0},
      {"Esc with cancelling allowed cancels", cancellable, L"a", 1, Keys(L"\x1B"), L"a", 1, -1, -1, 2},
      {"Enter finishes a one-line handle", {}, L"a", 1, Keys(L"\x0D"), L"a", 1, -1, -1, 1},
      {"characters after Enter stay untyped", {}, L"a", 1, Keys(L"\x0Dz"), L"a", 1, -1, -1, 1},
      {"Enter inserts a new line when allowed", multiLine, L"ab", 1, Keys(L"\x0D"), L"a\nb", 2, -1, -1, 0},
      {"Backspace over a new line joins the lines", multiLine, L"a\nb", 2, Keys(L"\x08"), L"ab", 1, -1, -1,
       0},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Options& o = c.options;
    const int handle = KeyInput_Make(o.maxLength, o.cancelAllowed, o.singleByteOnly, o.numbersOnly,
                                     o.doubleByteOnly, o.newLinesAllowed);
    ASSERT_GE(handle, 0);
    ASSERT_EQ(0, KeyInput_SetStringW(c.startText, handle));
    // This has to follow SetStringW, which moves the cursor to the end of the text.
    KeyInput_GetData(handle)->cursor = c.startCursor;
    ASSERT_EQ(0, KeyInput_Activate(handle));
    PressEach(c.keys);
    const KeyInputData* data = KeyInput_GetData(handle);
    EXPECT_EQ(std::wstring(c.expectedText), Text(handle));
    EXPECT_EQ(c.expectedCursor, data->cursor);
    // A selection that was shrunk to nothing may keep equal ends instead of -1, and both forms
    // count as none.
    if (c.expectedSelectionStart < 0) {
      EXPECT_TRUE(data->selectionStart < 0 || data->selectionStart == data->selectionEnd);
    } else {
      EXPECT_EQ(c.expectedSelectionStart, data->selectionStart);
      EXPECT_EQ(c.expectedSelectionEnd, data->selectionEnd);
    }
    EXPECT_EQ(c.expectedState, KeyInput_GetState(handle));
    // Deleting the handle frees its slot for the next row, so the table can grow past the number
    // of slots.
    EXPECT_EQ(0, KeyInput_Delete(handle));
  }
}

TEST_F(KeyInputTest, FinishingLeavesNoActiveHandleAndActivateTypesAgain) {
  const int handle = KeyInput_Make(8, 1, 0, 0, 0, 0);
  KeyInput_Activate(handle);
  Type(L"ab\x0D");
  EXPECT_EQ(1, KeyInput_GetState(handle));
  EXPECT_EQ(-1, g_TextInput.activeKeyInput);
  // These keys are gone for good: after the handle is activated again the text continues as "abc",
  // with no "zz" in it.
  Type(L"zz");
  EXPECT_EQ(L"ab", Text(handle)) << "nothing types into a finished handle";
  EXPECT_EQ(0, KeyInput_Activate(handle));
  EXPECT_EQ(0, KeyInput_GetState(handle));
  // Esc cancels, as the second argument of the Make call allows, and the text typed so far stays
  // in the handle.
  Type(L"c\x1B");
  EXPECT_EQ(L"abc", Text(handle));
  EXPECT_EQ(2, KeyInput_GetState(handle));
  EXPECT_EQ(-1, KeyInput_Activate(0)) << "0 is no handle";
  // -1 is a request to have no active handle and succeeds, while 0 is taken as a handle and fails.
  EXPECT_EQ(0, KeyInput_Activate(-1));
}

TEST_F(KeyInputTest, ClipboardCopyCutAndPaste) {
  const int handle = KeyInput_Make(32, 0, 0, 0, 0, 0);
  KeyInput_SetStringW(L"hello", handle);
  KeyInput_GetData(handle)->cursor = 0;
  KeyInput_Activate(handle);
  // Copying keeps the selection, so the cut that follows works on the same two characters without
  // selecting them again.
  PressEach(Join({Keys(L"\x1C\x1C", kShift), Keys(L"\x03", kCtrl)}));
  EXPECT_EQ(L"he", FakeSystem().clipboard);
  PressEach(Keys(L"\x18", kCtrl));
  EXPECT_EQ(L"llo", Text(handle));
  // The cut left the cursor at 0, so the pasted text lands in front of "llo". The pair at its end
  // has to come through whole.
  FakeSystem().clipboard = L"x\r\ny\r\n\U0001F600";
  PressEach(Keys(L"\x16", kCtrl));
  EXPECT_EQ(L"xy\U0001F600llo", Text(handle)) << "a one-line handle types the text without its line breaks";

  const int multi = KeyInput_Make(32, 0, 0, 0, 0, 1);
  KeyInput_Activate(multi);
  // One break is CR LF and the other a lone LF; both must end up as a single new line character.
  FakeSystem().clipboard = L"a\r\nb\nc";
  PressEach(Keys(L"\x16", kCtrl));
  EXPECT_EQ(L"a\nb\nc", Text(multi)) << "CR LF is one line break";

  // Pasting with no text on the clipboard changes nothing, although the fake still holds the
  // earlier string.
  FakeSystem().clipboardHasText = false;
  PressEach(Keys(L"\x16", kCtrl));
  EXPECT_EQ(L"a\nb\nc", Text(multi));
}

TEST_F(KeyInputTest, TextNeverOutgrowsItsUnitsWhenTheNarrowCodeIsShorter) {
  // A character without a Shift-JIS form measures shorter in bytes than in units: the units
  // still bound the text, or it would run past its buffer.
  SetNarrowCharCode(kCharCodeShiftJis);
  // The pair takes two units, so a second one would make four where three are allowed. The
  // character typed last stays and the earlier one gives way.
  const int handle = KeyInput_Make(3, 0, 0, 0, 0, 0);
  KeyInput_Activate(handle);
  Type(L"\U0001F600\x1A\U0001F600");  // the second one typed in front of the first
  EXPECT_EQ(L"\U0001F600", Text(handle));
  EXPECT_LE(KeyInput_GetData(handle)->length, 3);
  // The narrow code is a global setting, so it is put back for the tests that follow.
  SetNarrowCharCode(kCharCodeUtf8);
}

TEST_F(KeyInputTest, MakeRefusesBadMaximaAndRunsOutOfSlots) {
  EXPECT_EQ(-1, KeyInput_Make(0, 0, 0, 0, 0, 0));
  EXPECT_EQ(-1, KeyInput_Make(-5, 0, 0, 0, 0, 0)) << "a negative maximum is refused";
  // Room for this many units plus a terminator could not be counted in an int.
  EXPECT_EQ(-1, KeyInput_Make(0x7FFFFFFF, 0, 0, 0, 0, 0));
  std::vector<int> handles;
  for (int i = 0; i < kKeyInputSlotCount; ++i) {
    handles.push_back(KeyInput_Make(4, 0, 0, 0, 0, 0));
    ASSERT_GE(handles.back(), 0);
    // A handle packs its type, a check number and its slot. Slots are given out from 0 upward
    // while none has been freed.
    EXPECT_EQ(HandleType_KeyInput, (handles.back() & HandleTypeMask) >> HandleTypeShift);
    EXPECT_EQ(i, handles.back() & HandleSlotMask);
  }
  EXPECT_EQ(-1, KeyInput_Make(4, 0, 0, 0, 0, 0));
  // Deleting works once. The handle is stale afterwards, and each further call with it gets -1.
  EXPECT_EQ(0, KeyInput_Delete(handles[7]));
  EXPECT_EQ(-1, KeyInput_Delete(handles[7]));
  EXPECT_EQ(-1, KeyInput_GetState(handles[7]));
  EXPECT_EQ(7, KeyInput_Make(4, 0, 0, 0, 0, 0) & HandleSlotMask) << "the first free slot";
  EXPECT_EQ(0, KeyInput_DeleteAll());
  EXPECT_EQ(-1, KeyInput_GetState(handles[0]));
  EXPECT_EQ(0, g_TextInput.imeWantedByHandle) << "the last handle withdraws the IME request";
}

// Each make gives the slot's next check number, and 254 is followed by 0. Since each handle is
// deleted before the next is made, slot 0 is used throughout: make 255 carries 254, and make 256
// returns the very value of the first handle. A handle kept that long after its deletion would be
// accepted again.
TEST_F(KeyInputTest, CheckNumberZeroIsReusedAtThe256thMake) {
  const int first = KeyInput_Make(4, 0, 0, 0, 0, 0);
  EXPECT_EQ(0, (first & HandleCheckMask) >> HandleCheckShift);
  KeyInput_Delete(first);
  int second = -1;
  for (int make = 2; make <= 255; ++make) {
    const int handle = KeyInput_Make(4, 0, 0, 0, 0, 0);
    ASSERT_EQ(0, handle & HandleSlotMask);
    EXPECT_EQ(make - 1, (handle & HandleCheckMask) >> HandleCheckShift);
    // This handle has check number 1 and the reused one 0, so it must still be refused though the
    // slot is in use.
    if (make == 2) second = handle;
    KeyInput_Delete(handle);
  }
  const int reused = KeyInput_Make(4, 0, 0, 0, 0, 0);
  EXPECT_EQ(first, reused) << "check numbers run 0-254";
  EXPECT_EQ(-1, KeyInput_GetState(second)) << "a stale handle of the same slot";
  EXPECT_EQ(0, KeyInput_GetState(reused));
}

TEST_F(KeyInputTest, StringsAreBoundedOnBothSides) {
  const int handle = KeyInput_Make(5, 0, 0, 0, 0, 0);
  EXPECT_EQ(0, KeyInput_SetStringW(L"abcdefgh", handle));
  EXPECT_EQ(L"abcde", Text(handle)) << "the first maxLength units";
  EXPECT_EQ(5, KeyInput_GetData(handle)->cursor);
  // The text has six units. Cutting at five would keep the first half of the pair, so the cut
  // moves back to four.
  EXPECT_EQ(0, KeyInput_SetStringW(L"abcd\U0001F600", handle));
  EXPECT_EQ(L"abcd", Text(handle)) << "no half of a pair is kept";

  char buffer[8];
  // Filling the buffer with a known letter makes a write past the given size visible.
  std::memset(buffer, 'x', sizeof(buffer));
  // The literal is split because "a" and "b" are hex digits and would otherwise be read as part of
  // the escape before them.
  EXPECT_EQ(0, KeyInput_SetString("\xE6\x97\xA5"
                                  "ab",
                                  handle));
  EXPECT_EQ(L"\u65E5ab", Text(handle));
  // Four bytes hold the three-byte character and the terminator; "a" no longer fits.
  EXPECT_EQ(0, KeyInput_GetString(buffer, 4, handle));
  EXPECT_STREQ("\xE6\x97\xA5", buffer) << "cut to the buffer with its terminator";
  EXPECT_EQ('x', buffer[4]) << "nothing written past the size";
  EXPECT_EQ(0, KeyInput_GetString(buffer, sizeof(buffer), handle));
  EXPECT_STREQ(
      "\xE6\x97\xA5"
      "ab",
      buffer);
  EXPECT_EQ(-1, KeyInput_GetString(buffer, 0, handle));
  EXPECT_EQ(-1, KeyInput_GetString(buffer, sizeof(buffer), handle + 1));

  const std::string longText(600, 'q');
  const int wide = KeyInput_Make(700, 0, 0, 0, 0, 0);
  EXPECT_EQ(0, KeyInput_SetString(longText.c_str(), wide)) << "longer texts through an allocated buffer";
  EXPECT_EQ(600u, Text(wide).size());
}

// Two wishes are kept apart, the program's own through Ime_SetEnabled and that of the handles, and
// the IME is enabled while either stands. Making a handle for ordinary text is enough to raise the
// second, even before it is activated. Leaving no handle active drops it again while the handle
// still exists.
TEST_F(KeyInputTest, ImeRequestFollowsTheHandles) {
  Ime_SetEnabled(0);
  const int ascii = KeyInput_Make(4, 0, 1, 0, 0, 0);
  EXPECT_EQ(0, g_TextInput.imeEnabled) << "a single-byte handle does not ask for the IME";
  const int text = KeyInput_Make(4, 0, 0, 0, 0, 0);
  EXPECT_EQ(1, g_TextInput.imeEnabled);
  KeyInput_Activate(text);
  Ime_SetEnabled(0);
  EXPECT_EQ(1, g_TextInput.imeEnabled) << "either wish enables the IME";
  KeyInput_Activate(-1);
  EXPECT_EQ(0, g_TextInput.imeEnabled);
  KeyInput_Delete(text);
  KeyInput_Delete(ascii);
  Ime_SetEnabled(1);
  EXPECT_EQ(1, g_TextInput.imeEnabled);
  Ime_SetEnabled(0);
}

TEST_F(KeyInputTest, SetColorsLeavesRestoresAndCopies) {
  // The arguments are 64 bits wide so that "leave" differs from every 32-bit colour: 0xFFFFFFFF
  // has a high half of 0 and is stored as a colour.
  const int64_t keep = -1;
  const uint32_t defaultSelection = g_TextInput.colors[5];
  // The default is saved first and the slot then spoiled, so that a restored slot can be told from
  // one merely left alone.
  g_TextInput.colors[5] = 0x123;
  // One argument may feed several slots: the first sets 0 and 14, the sixth 13 and 16, the eighth
  // 1 and 15.
  KeyInput_SetColors(0x11, keep, 0x33, keep, keep, 0x66, keep, 0x88, keep, keep, keep, keep, keep, keep, keep,
                     keep, 0x1717);
  EXPECT_EQ(0x11u, g_TextInput.colors[0]);
  EXPECT_EQ(0x11u, g_TextInput.colors[14]);
  EXPECT_EQ(0x33u, g_TextInput.colors[8]);
  EXPECT_EQ(0x33u, g_TextInput.colors[19]) << "the frame takes argument 3 when left";
  EXPECT_EQ(0x66u, g_TextInput.colors[13]);
  EXPECT_EQ(0x66u, g_TextInput.colors[16]);
  EXPECT_EQ(0x88u, g_TextInput.colors[1]);
  EXPECT_EQ(0x88u, g_TextInput.colors[15]);
  EXPECT_EQ(defaultSelection, g_TextInput.colors[5]) << "argument 13 left restores its default";
  EXPECT_EQ(0x1717u, g_TextInput.colors[7]);
  // Giving the last argument stores its colour in slot 7 and leaves this switch on.
  EXPECT_EQ(1, g_TextInput.imeTextEdgeUsed);
  const int64_t lowHalfOnly = 0xFFFFFFFFLL;  // only both halves -1 mean "leave"
  KeyInput_SetColors(keep, lowHalfOnly, keep, keep, keep, keep, keep, keep, keep, keep, keep, keep, keep,
                     keep, keep, keep, keep);
  EXPECT_EQ(0xFFFFFFFFu, g_TextInput.colors[2]);
}

}  // namespace
