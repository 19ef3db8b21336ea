/*
 * Edits texts held in slots, using characters taken from the shared character buffer.
 * KeyInput_Make fills a slot and returns its handle, KeyInput_Activate makes it the target of
 * typing, and KeyInput_Process drains the buffer into it as cursor moves, deletions, clipboard
 * work or insertions. Enter or Escape can finish the input, after which its text stays readable
 * through the handle. Slots, active handle, colours and the IME flag are shared state in
 * g_TextInput, and positions in a text count UTF-16 units.
 */
#include "media/system/key_input.h"

#include <climits>
#include <cstring>
#include <initializer_list>

#include "media/base/char_code.h"
#include "media/base/code_conversion.h"
#include "media/base/handle.h"
#include "media/base/memory.h"
#include "media/image/color_value.h"
#include "media/system/system_time.h"
#include "media/system/text_input.h"

namespace DiVod {

namespace {

// Larger maxima would overflow the buffer size.
constexpr int kMaxLengthLimit = (INT_MAX - 4) / 4;
constexpr int kLineFeed = 10;
constexpr int kStringStackBytes = 512;

// Copy, paste and cut are the ASCII codes of Ctrl+C, Ctrl+V and Ctrl+X, the 3rd, 22nd and 24th
// letters. The codes for arrows, Home, End and Delete also lie below 0x20, so they cannot collide
// with printable text.
enum ControlCode : int {
  kCopy = 3,
  kBackspace = 8,
  kTab = 9,
  kEnter = 13,
  kDelete = 16,
  kPaste = 22,
  kCut = 24,
  kEnd = 25,
  kHome = 26,
  kEscape = 27,
  kRight = 28,
  kLeft = 29,
  kUp = 30,
  kDown = 31,
};

bool IsHigh(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLow(int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Reads the keys when the character is processed, not when it was typed.
bool ShiftHeld() {
  return TextInput_GetServices().isKeyHeld(42) != 0 || TextInput_GetServices().isKeyHeld(54) != 0;
}
bool CtrlHeld() {
  return TextInput_GetServices().isKeyHeld(29) != 0 || TextInput_GetServices().isKeyHeld(157) != 0;
}

// Packs type, check number and slot into one int; KeyInput_GetData takes them apart again.
int MakeHandle(int slot, int checkNumber) {
  return (HandleType_KeyInput << HandleTypeShift) | (checkNumber << HandleCheckShift) | slot;
}

// Bytes of units of text in the narrow character code, without a terminator.
int NarrowBytes(const wchar_t* text, int units) {
  if (units <= 0) return 0;
  const CharCode narrow = Base_GetNarrowCharCode();
  const int bytes = CharCode_MeasureConvertedString(text, units, kCharCodeUtf16Le, narrow);
  return bytes - CharCode_GetUnitSize(narrow);
}

// ---- Positions in the text ----

int UnitsBefore(const KeyInputData& data, int position) {
  // Gives 2 only for a complete surrogate pair, so that callers step over or delete both halves
  // together; a lone half counts as 1. Callers make sure there is a character before position.
  return position >= 2 && IsLow(data.text[position - 1]) && IsHigh(data.text[position - 2]) ? 2 : 1;
}

int UnitsAt(const KeyInputData& data, int position) {
  return position + 1 < data.length && IsHigh(data.text[position]) && IsLow(data.text[position + 1]) ? 2 : 1;
}

// The unit at position itself is not looked at, so a position on a line feed belongs to the line
// it ends. In "ab\ncd" position 2 gives 0 and position 4 gives 3.
int LineStart(const KeyInputData& data, int position) {
  while (position > 0 && data.text[position - 1] != kLineFeed) --position;
  return position;
}

// Gives the index of the line feed, or the text length on the last line: in "ab\ncd" 2 for
// position 0 and 5 for position 3.
int LineEnd(const KeyInputData& data, int position) {
  while (position < data.length && data.text[position] != kLineFeed) ++position;
  return position;
}

// The position column characters into the line from lineStart, not beyond lineEnd.
int ColumnPosition(const KeyInputData& data, int lineStart, int lineEnd, int column) {
  int position = lineStart;
  for (int i = 0; i < column && position < lineEnd; ++i) position += UnitsAt(data, position);
  return position < lineEnd ? position : lineEnd;
}

// ---- Selection ----

bool HasSelection(const KeyInputData& data) {
  int from, to;
  return KeyInput_GetSelection(data, &from, &to);
}

void ClearSelection(KeyInputData& data) {
  data.selectionStart = -1;
  data.selectionEnd = -1;
}

// Moves the cursor; with Shift the selection runs from the anchor (the old cursor when there
// was none) to the new cursor, without it the selection is cleared.
void MoveCursor(KeyInputData& data, int position, bool extend) {
  if (extend) {
    if (data.selectionStart < 0) data.selectionStart = data.cursor;
    data.selectionEnd = position;
  } else {
    ClearSelection(data);
  }
  data.cursor = position;
}

// Positions behind the range move back with the text and positions inside it fall to its start:
// after deleting 2 to 5, a cursor of 7 becomes 4 and one of 3 becomes 2. The selection is left to
// the caller.
void DeleteRange(KeyInputData& data, int from, int to) {
  const int removed = to - from;
  // The extra unit carries the terminator along.
  std::memmove(data.text + from, data.text + to, (data.length - to + 1) * sizeof(wchar_t));
  data.length -= removed;
  if (data.cursor >= to) {
    data.cursor -= removed;
  } else if (data.cursor > from) {
    data.cursor = from;
  }
  if (data.scrollStart >= to) {
    data.scrollStart -= removed;
  } else if (data.scrollStart > from) {
    data.scrollStart = from;
  }
}

// Needs HasSelection to be true: cleared ends of -1 would index before the text.
void DeleteSelection(KeyInputData& data) {
  int from, to;
  KeyInput_GetSelection(data, &from, &to);
  DeleteRange(data, from, to);
  data.cursor = from;
  ClearSelection(data);
}

void CopySelection(const KeyInputData& data) {
  int from, to;
  KeyInput_GetSelection(data, &from, &to);
  wchar_t* copy = static_cast<wchar_t*>(DV_ALLOC((to - from + 1) * sizeof(wchar_t)));
  if (copy == nullptr) return;
  std::memcpy(copy, data.text + from, (to - from) * sizeof(wchar_t));
  copy[to - from] = 0;
  TextInput_GetServices().clipboardSetText(copy);
  DV_FREE(copy);
}

// The clipboard text goes back into the character buffer, to be typed in like keys.
void PasteClipboard(const KeyInputData& data) {
  // Without a buffer the call asks for the size in bytes.
  const int bytes = TextInput_GetServices().clipboardGetText(nullptr, 0);
  if (bytes < static_cast<int>(sizeof(wchar_t))) return;
  wchar_t* text = static_cast<wchar_t*>(DV_ALLOC(bytes));
  if (text == nullptr) return;
  if (TextInput_GetServices().clipboardGetText(text, bytes) == 0) {
    text[bytes / sizeof(wchar_t) - 1] = 0;
    for (int i = 0; text[i] != 0; ++i) {
      const int unit = text[i];
      // Where line breaks are not allowed both units are dropped, because a carriage return read
      // back from the buffer is Enter and would finish the input.
      if (unit == '\r' || unit == '\n') {
        // A CR LF pair is one line break.
        if (data.newLinesAllowed == 0 || (unit == '\n' && i > 0 && text[i - 1] == '\r')) continue;
      }
      CharBuf_Push(unit);
    }
  }
  DV_FREE(text);
}

// Letting go of the active handle ends the loop in KeyInput_Process; the slot and its text remain
// until KeyInput_Delete.
void Finish(KeyInputData& data, int cancelled) {
  data.finished = 1;
  data.cancelled = cancelled;
  g_TextInput.activeKeyInput = -1;
}

// A minus is taken only with the cursor at 0, and a point only while the text has none.
bool AcceptsNumber(const KeyInputData& data, int unit) {
  if (unit >= '0' && unit <= '9') return true;
  if (unit == '-') return data.cursor == 0;
  if (unit == '.') {
    for (int i = 0; i < data.length; ++i) {
      if (data.text[i] == '.') return false;
    }
    return true;
  }
  return false;
}

void Insert(KeyInputData& data, const wchar_t* character, int units) {
  // A control code without an editing meaning (Page Up, Page Down, Ctrl+A...) is dropped as Tab
  // is, before it could take the selection with it.
  if (units == 1 && character[0] < 0x20 && character[0] != kLineFeed) return;
  // The selection goes before the number check, which looks at the cursor and the remaining text:
  // with all of "1.5" selected, a minus is accepted because the cursor is then at 0.
  if (HasSelection(data)) DeleteSelection(data);
  ClearSelection(data);
  if (data.numbersOnly != 0 && !AcceptsNumber(data, character[0])) return;
  const int characterBytes = NarrowBytes(character, units);
  if (data.singleByteOnly != 0 && characterBytes > 1) return;
  if (data.doubleByteOnly != 0 && characterBytes == 1) return;
  // A character that cannot fit even into an empty text is refused, or the loop below would
  // never end.
  if (characterBytes > data.maxLength || units > data.maxLength) return;
  // maxLength limits the text twice, in bytes of the narrow code and in UTF-16 units. Room is made
  // by cutting whole characters off the end: with single-byte characters, maxLength 4 and "abcd",
  // X at cursor 1 gives "aXbc" and at cursor 4 gives "abcX".
  int textBytes = NarrowBytes(data.text, data.length);
  while (data.maxLength < textBytes + characterBytes || data.maxLength < data.cursor + units ||
         data.maxLength < data.length + units) {
    const int last = UnitsBefore(data, data.length);
    data.length -= last;
    data.text[data.length] = 0;
    if (data.cursor > data.length) data.cursor = data.length;
    textBytes = NarrowBytes(data.text, data.length);
  }
  // Opens the gap for the new units. The ranges overlap, hence memmove, and the extra unit is the
  // terminator.
  std::memmove(data.text + data.cursor + units, data.text + data.cursor,
               (data.length - data.cursor + 1) * sizeof(wchar_t));
  std::memcpy(data.text + data.cursor, character, units * sizeof(wchar_t));
  data.length += units;
  data.cursor += units;
}

// With Ctrl the move spans the whole text, otherwise the cursor's line.
void MoveHomeOrEnd(KeyInputData& data, bool toEnd, bool shift, bool ctrl) {
  if (ctrl) {
    MoveCursor(data, toEnd ? data.length : 0, shift);
    return;
  }
  MoveCursor(data, toEnd ? LineEnd(data, data.cursor) : LineStart(data, data.cursor), shift);
  if (!toEnd && data.cursor < data.scrollStart) data.scrollStart = data.cursor;
}

// Keeps the column, counted in characters, as far as the target line reaches: in "abcd\nxy" cursor
// 3 goes down to 7, the end. The column is worked out anew on each move, so going up again lands
// on 2.
void MoveVertically(KeyInputData& data, bool down, bool shift) {
  const int lineStart = LineStart(data, data.cursor);
  const int column = TextInput_CountChars(data.text + lineStart, data.cursor - lineStart);
  if (down) {
    const int lineEnd = LineEnd(data, data.cursor);
    // There is no line below, so the cursor stays, yet without Shift the selection is still
    // cleared.
    if (lineEnd >= data.length) {
      if (!shift) ClearSelection(data);
      return;
    }
    MoveCursor(data, ColumnPosition(data, lineEnd + 1, LineEnd(data, lineEnd + 1), column), shift);
    return;
  }
  if (lineStart == 0) return;
  // lineStart - 1 is the line feed that ends the previous line, so the search from there finds
  // that line's start.
  const int previousStart = LineStart(data, lineStart - 1);
  MoveCursor(data, ColumnPosition(data, previousStart, lineStart - 1, column), shift);
  if (data.cursor < data.scrollStart) data.scrollStart = previousStart;
}

void ProcessCharacter(KeyInputData& data, const wchar_t* character, int units) {
  // A surrogate pair gets -1, which matches no control code, and so reaches Insert.
  const int code = units == 1 ? character[0] : -1;
  switch (code) {
    case kCopy:
      if (HasSelection(data)) CopySelection(data);
      return;
    case kBackspace:
      if (HasSelection(data)) {
        DeleteSelection(data);
      } else if (data.cursor > 0) {
        const int size = UnitsBefore(data, data.cursor);
        // Read before the deletion, which overwrites this unit.
        const bool newLine = data.text[data.cursor - size] == kLineFeed;
        DeleteRange(data, data.cursor - size, data.cursor);
        // Joining two lines can leave the scroll start inside the joined line, so it moves to that
        // line's start.
        if (newLine && data.scrollStart >= data.cursor) data.scrollStart = LineStart(data, data.cursor);
      }
      return;
    case kTab:
      return;
    case kEnter:
      if (data.newLinesAllowed == 0) {
        Finish(data, 0);
      } else {
        // Enter arrives as 13 but is stored as 10, the unit at which LineStart and LineEnd split
        // the text.
        const wchar_t lineFeed = kLineFeed;
        Insert(data, &lineFeed, 1);
      }
      return;
    case kDelete:
      if (!HasSelection(data)) {
        if (data.cursor < data.length)
          DeleteRange(data, data.cursor, data.cursor + UnitsAt(data, data.cursor));
        // Shift moves there and back leave both ends equal, which HasSelection does not count;
        // clearing drops that old anchor.
        ClearSelection(data);
      } else {
        // Shift+Delete works as cut.
        if (ShiftHeld()) CopySelection(data);
        DeleteSelection(data);
      }
      return;
    case kPaste:
      // This only refills the buffer. The loop in KeyInput_Process then takes the pasted units
      // through the same checks as typed ones, and Insert replaces a selection.
      PasteClipboard(data);
      return;
    case kCut:
      if (HasSelection(data)) {
        CopySelection(data);
        DeleteSelection(data);
      }
      return;
    case kEnd:
    case kHome:
      MoveHomeOrEnd(data, code == kEnd, ShiftHeld(), CtrlHeld());
      return;
    case kEscape:
      if (data.cancelAllowed != 0) Finish(data, 1);
      return;
    case kRight:
      // At the end of the text the cursor stays, but the call still extends or clears the
      // selection.
      MoveCursor(data, data.cursor < data.length ? data.cursor + UnitsAt(data, data.cursor) : data.cursor,
                 ShiftHeld());
      return;
    case kLeft:
      if (data.cursor > 0) {
        const int position = data.cursor - UnitsBefore(data, data.cursor);
        MoveCursor(data, position, ShiftHeld());
        // Stepping back over a line feed enters the line it ends; if the scroll start lies at or
        // behind that line feed, it moves to the start of the entered line.
        if (data.text[position] == kLineFeed && position <= data.scrollStart) {
          data.scrollStart = LineStart(data, position);
        }
      } else {
        MoveCursor(data, 0, ShiftHeld());
      }
      return;
    case kUp:
    case kDown:
      MoveVertically(data, code == kDown, ShiftHeld());
      return;
    default:
      Insert(data, character, units);
      return;
  }
}

}  // namespace

// Null for a negative handle, another handle type, a slot out of range or unused, and a check
// number that differs, as when the slot was deleted and made anew.
KeyInputData* KeyInput_GetData(int handle) {
  if (handle < 0 || ((handle & HandleTypeMask) >> HandleTypeShift) != HandleType_KeyInput) return nullptr;
  const int slot = handle & HandleSlotMask;
  if (slot >= kKeyInputSlotCount) return nullptr;
  KeyInputData& data = g_TextInput.keyInputs[slot];
  if (data.used == 0 || ((handle & HandleCheckMask) >> HandleCheckShift) != data.checkNumber) return nullptr;
  return &data;
}

// Orders the ends, since a selection may run leftwards: anchor 5 and end 2 give 2 and 5. Both are
// written even when the result is false, as -1 after a clear, so test the result before using
// them.
bool KeyInput_GetSelection(const KeyInputData& data, int* from, int* to) {
  *from = data.selectionStart < data.selectionEnd ? data.selectionStart : data.selectionEnd;
  *to = data.selectionStart < data.selectionEnd ? data.selectionEnd : data.selectionStart;
  return data.selectionStart >= 0 && data.selectionEnd >= 0 && data.selectionStart != data.selectionEnd;
}

void KeyInput_RestartBlink() { g_TextInput.cursorBlinkStart = System_GetMilliseconds(); }

int KeyInput_Make(int maxLength, int cancelAllowed, int singleByteOnly, int numbersOnly, int doubleByteOnly,
                  int newLinesAllowed) {
  if (maxLength <= 0 || maxLength > kMaxLengthLimit) return -1;
  TextInputState& state = g_TextInput;
  int slot = 0;
  while (slot < kKeyInputSlotCount && state.keyInputs[slot].used != 0) ++slot;
  if (slot == kKeyInputSlotCount) return -1;
  KeyInputData& data = state.keyInputs[slot];
  std::memset(&data, 0, sizeof(data));
  // Two bytes for each of maxLength UTF-16 units, plus the terminator.
  data.bufferBytes = 2 * maxLength + 2;
  data.text = static_cast<wchar_t*>(DV_ALLOC_ZERO(data.bufferBytes));
  // used is still 0 here, so a failure leaves the slot free.
  if (data.text == nullptr) return -1;
  data.used = 1;
  data.maxLength = maxLength;
  data.cancelAllowed = cancelAllowed;
  data.singleByteOnly = singleByteOnly;
  data.numbersOnly = numbersOnly;
  data.doubleByteOnly = doubleByteOnly;
  data.newLinesAllowed = newLinesAllowed;
  // The zero fill above would stand for position 0; no selection is -1.
  ClearSelection(data);
  data.checkNumber = state.nextCheckNumber;
  // The next input gets another number, so an old handle to a reused slot is refused until the
  // numbers wrap round.
  state.nextCheckNumber = (state.nextCheckNumber + 1) % HandleCheckNumberLimit;
  if (singleByteOnly == 0) {
    state.imeWantedByHandle = 1;
    Ime_Refresh(0);
  }
  CharBuf_Clear();
  return MakeHandle(slot, data.checkNumber);
}

int KeyInput_Delete(int handle) {
  KeyInputData* data = KeyInput_GetData(handle);
  if (data == nullptr) return -1;
  TextInputState& state = g_TextInput;
  DV_FREE(data->text);
  std::memset(data, 0, sizeof(*data));
  if (state.activeKeyInput == handle) state.activeKeyInput = -1;
  // The IME stays wanted while a slot is in use.
  for (const KeyInputData& slot : state.keyInputs) {
    if (slot.used != 0) return 0;
  }
  state.imeWantedByHandle = 0;
  Ime_Refresh(0);
  return 0;
}

int KeyInput_DeleteAll() {
  TextInputState& state = g_TextInput;
  for (int slot = 0; slot < kKeyInputSlotCount; ++slot) {
    const KeyInputData& data = state.keyInputs[slot];
    if (data.used != 0) KeyInput_Delete(MakeHandle(slot, data.checkNumber));
  }
  state.activeKeyInput = -1;
  return 0;
}

// A negative handle deactivates the current input. An unknown one gives -1 and leaves the active
// input as it was.
int KeyInput_Activate(int handle) {
  TextInputState& state = g_TextInput;
  KeyInput_RestartBlink();
  KeyInputData* data = nullptr;
  if (handle >= 0) {
    data = KeyInput_GetData(handle);
    if (data == nullptr) return -1;
    // Returning here keeps the characters already waiting, which the clear below would drop.
    if (state.activeKeyInput == handle && data->finished == 0) return 0;
  }
  if (KeyInputData* previous = KeyInput_GetData(state.activeKeyInput)) ClearSelection(*previous);
  if (data == nullptr) {
    state.activeKeyInput = -1;
    state.imeWantedByHandle = 0;
  } else {
    CharBuf_Clear();
    state.activeKeyInput = handle;
    // A finished input can be typed into again, with its text kept.
    data->finished = 0;
    data->cancelled = 0;
    if (data->singleByteOnly == 0) state.imeWantedByHandle = 1;
  }
  Ime_Refresh(0);
  return 0;
}

int KeyInput_GetState(int handle) {
  const KeyInputData* data = KeyInput_GetData(handle);
  if (data == nullptr) return -1;
  // Tested first because a cancelled input has finished set as well.
  if (data->cancelled != 0) return 2;
  return data->finished != 0 ? 1 : 0;
}

int KeyInput_GetString(char* buffer, int bufferBytes, int handle) {
  const KeyInputData* data = KeyInput_GetData(handle);
  if (data == nullptr || buffer == nullptr || bufferBytes <= 0) return -1;
  CharCode_ConvertString(data->text, data->length, kCharCodeUtf16Le, buffer, bufferBytes,
                         Base_GetNarrowCharCode());
  return 0;
}

int KeyInput_SetString(const char* text, int handle) {
  if (KeyInput_GetData(handle) == nullptr || text == nullptr) return -1;
  const CharCode narrow = Base_GetNarrowCharCode();
  const int bytes = CharCode_MeasureConvertedString(text, -1, narrow, kCharCodeUtf16Le);
  // Aligned because the bytes are used as wchar_t. Texts that need more than this go to the heap
  // and are freed below.
  alignas(wchar_t) char stackBuffer[kStringStackBytes];
  wchar_t* wide = reinterpret_cast<wchar_t*>(stackBuffer);
  if (bytes > kStringStackBytes) {
    wide = static_cast<wchar_t*>(DV_ALLOC(bytes));
    if (wide == nullptr) return -1;
  }
  // Leaves an empty string should the conversion write nothing.
  wide[0] = 0;
  CharCode_ConvertString(text, -1, narrow, wide, bytes > kStringStackBytes ? bytes : kStringStackBytes,
                         kCharCodeUtf16Le);
  const int result = KeyInput_SetStringW(wide, handle);
  if (wide != reinterpret_cast<wchar_t*>(stackBuffer)) DV_FREE(wide);
  return result;
}

int KeyInput_SetStringW(const wchar_t* text, int handle) {
  KeyInputData* data = KeyInput_GetData(handle);
  if (data == nullptr || text == nullptr) return -1;
  // Stopping at maxLength leaves the buffer's last unit for the terminator.
  int length = 0;
  while (length < data->maxLength && text[length] != 0) ++length;
  // A cut between the halves of a pair would leave half a character.
  if (length > 0 && text[length] != 0 && IsHigh(text[length - 1])) --length;
  std::memcpy(data->text, text, length * sizeof(wchar_t));
  data->text[length] = 0;
  data->length = length;
  data->cursor = length;
  ClearSelection(*data);
  if (data->scrollStart > length) data->scrollStart = length;
  KeyInput_RestartBlink();
  return 0;
}

int KeyInput_SetColors(int64_t text, int64_t cursor, int64_t imeBackground, int64_t imeCursor,
                       int64_t clauseUnderline, int64_t convertingBackground, int64_t spare21,
                       int64_t textEdge, int64_t selectedCandidateEdge, int64_t spare22,
                       int64_t candidateFrame, int64_t candidateBackground, int64_t selectionBackground,
                       int64_t selectedText, int64_t selectedTextEdge, int64_t imeText, int64_t imeTextEdge) {
  uint32_t* colors = g_TextInput.colors;
  // The 64-bit type lets -1 mean not given, while 0xFFFFFFFF, which is 4294967295 here, remains a
  // usable colour.
  const auto given = [](int64_t value) { return value != -1; };  // both halves -1
  const auto set = [&](int64_t value, std::initializer_list<int> slots) {
    if (!given(value)) return;
    for (int slot : slots) colors[slot] = static_cast<uint32_t>(value);
  };
  // For a colour not given, set leaves its slots as they are, whereas this writes the default, so
  // each call resets these slots.
  const auto setOrDefault = [&](int64_t value, int slot, int red, int green, int blue) {
    colors[slot] = static_cast<uint32_t>(given(value) ? value : Color_PackScreen(red, green, blue));
  };
  set(text, {0, 14});
  set(cursor, {2});
  set(imeBackground, {8});
  set(imeCursor, {9});
  set(clauseUnderline, {10});
  set(convertingBackground, {13, 16});
  set(spare21, {21});
  set(textEdge, {1, 15});
  set(selectedCandidateEdge, {17});
  set(spare22, {22});
  set(given(candidateFrame) ? candidateFrame : imeBackground, {19});
  setOrDefault(candidateBackground, 20, 0, 0, 0);
  setOrDefault(selectionBackground, 5, 255, 255, 255);
  setOrDefault(selectedText, 3, 0, 0, 0);
  setOrDefault(selectedTextEdge, 4, 128, 128, 128);
  set(imeText, {6});
  if (given(imeTextEdge)) {
    colors[7] = static_cast<uint32_t>(imeTextEdge);
    g_TextInput.imeTextEdgeUsed = 1;
  }
  return 0;
}

int KeyInput_Process() {
  Ime_RestoreComposition();
  TextInputState& state = g_TextInput;
  const int handle = state.activeKeyInput;
  KeyInputData* data = KeyInput_GetData(handle);
  if (data == nullptr || data->finished != 0) return 0;
  wchar_t character[2];
  // Tested again after each character, since Enter or Escape can finish the input; what follows
  // them stays in the buffer.
  while (state.activeKeyInput == handle && data->finished == 0) {
    const int units = CharBuf_GetChar(character, 1);
    if (units == 0) break;
    ProcessCharacter(*data, character, units);
  }
  return 0;
}

}  // namespace DiVod
