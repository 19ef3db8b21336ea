#pragma once

#include <cstdint>

// Key-input handles: one-line or multi-line text fields that the library edits from the
// keyboard. The active handle takes typed characters and editing codes from the character
// buffer on every message pump and is drawn with its cursor, selection and the IME composition.
// Lengths and positions count UTF-16 units; the maximum counts bytes of the narrow character
// code for typing and units for KeyInput_SetStringW.
namespace DiVod {

constexpr int kKeyInputSlotCount = 256;
constexpr int kKeyInputColorCount = 23;

struct KeyInputData {
  int32_t used;
  int32_t checkNumber;
  int32_t finished;   // Enter, or Esc with cancelling allowed
  int32_t cancelled;  // ended by Esc
  int32_t length;
  int32_t maxLength;
  int32_t selectionStart;  // anchor; -1 = no selection
  int32_t selectionEnd;
  int32_t scrollStart;  // first unit drawn
  int32_t cursor;
  wchar_t* text;  // maxLength + 1 units, zero-terminated
  int32_t bufferBytes;
  int32_t cancelAllowed;
  int32_t singleByteOnly;
  int32_t numbersOnly;
  int32_t doubleByteOnly;
  int32_t newLinesAllowed;
  int32_t drawAreaSet;  // nothing sets an own draw area; the current one is used
  int32_t drawArea[4];
};

// A handle, or -1 for a maximum of 0 or less, no free slot or no memory.
int KeyInput_Make(int maxLength, int cancelAllowed, int singleByteOnly, int numbersOnly, int doubleByteOnly,
                  int newLinesAllowed);
int KeyInput_Delete(int handle);
int KeyInput_DeleteAll();
// A negative value leaves no handle active.
int KeyInput_Activate(int handle);
// -1 invalid, 2 cancelled, 1 finished, 0 typing.
int KeyInput_GetState(int handle);
// The text in the narrow character code, cut to bufferBytes with its terminator.
int KeyInput_GetString(char* buffer, int bufferBytes, int handle);
int KeyInput_SetString(const char* text, int handle);
int KeyInput_SetStringW(const wchar_t* text, int handle);
// Each value with both 32-bit halves -1 leaves its setting (12 to 15: restores its default).
int KeyInput_SetColors(int64_t text, int64_t cursor, int64_t imeBackground, int64_t imeCursor,
                       int64_t clauseUnderline, int64_t convertingBackground, int64_t spare21,
                       int64_t textEdge, int64_t selectedCandidateEdge, int64_t spare22,
                       int64_t candidateFrame, int64_t candidateBackground, int64_t selectionBackground,
                       int64_t selectedText, int64_t selectedTextEdge, int64_t imeText, int64_t imeTextEdge);
int KeyInput_Draw(int x, int y, int handle, int showCandidates);
int KeyInput_DrawCore(int x, int y, int scaled, double scaleX, double scaleY, int handle, int showCandidates);
// One round of editing for the active handle; run by every message pump.
int KeyInput_Process();

// The slot a valid handle names, or null.
KeyInputData* KeyInput_GetData(int handle);
// The selected units [from, to); false when nothing is selected.
bool KeyInput_GetSelection(const KeyInputData& data, int* from, int* to);

// What the drawing needs of the graphics and font modules. The defaults call them; tests
// install a recording drawer. Null members restore the defaults.
struct KeyInputDrawer {
  int (*getDefaultFont)();
  int (*getFontSize)(int font);
  // Width of length units of text, from its start.
  int (*getTextWidth)(const wchar_t* text, int length, int font, int scaled, double scaleX, double scaleY);
  int (*drawText)(int x, int y, const wchar_t* text, int length, uint32_t color, int font, uint32_t edgeColor,
                  int scaled, double scaleX, double scaleY);
  int (*drawBox)(int x1, int y1, int x2, int y2, uint32_t color, int fill);
  int (*getDrawArea)(int* left, int* top, int* right, int* bottom);
  int (*setDrawArea)(int left, int top, int right, int bottom);
};
KeyInputDrawer KeyInput_SetDrawer(const KeyInputDrawer& drawer);

}  // namespace DiVod
