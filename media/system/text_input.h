#pragma once

#include <cstdint>

#include "media/system/key_input.h"

// The text-input module: the ring of typed UTF-16 units and editing codes that the window
// procedure fills and the key-input handles drain, and the IME, whose composition, clauses and
// candidate list the library keeps to draw them itself (the system's own IME windows stay
// hidden). Main thread only.
namespace DiVod {

constexpr int kCharInputBufferUnits = 1025;  // holds at most 1024: one slot tells full from empty
constexpr int kCompositionUnits = 1025;
constexpr int kCompositionReadBytes = 1024;  // at most 512 units are read into it
constexpr int kClauseCapacity = 1024;
constexpr int kAttributeCapacity = 1024;

struct CharInputBuffer {
  uint16_t units[kCharInputBufferUnits];
  int32_t readIndex;
  int32_t writeIndex;
};

// Editing keys the window procedure turns into control codes on key-down.
struct ControlKeyCode {
  int virtualKey;
  int code;
};
inline constexpr ControlKeyCode kControlKeyCodes[9] = {
    {0x2E, 0x10}, {0x25, 0x1D}, {0x27, 0x1C}, {0x26, 0x1E}, {0x28, 0x1F},
    {0x24, 0x1A}, {0x23, 0x19}, {0x21, 0x17}, {0x22, 0x15},
};

// The head of a candidate list, laid out as Imm32 gives it: offsets count from the block start
// to zero-terminated wide strings.
struct CandidateListHead {
  uint32_t size;
  uint32_t style;
  uint32_t count;
  uint32_t selection;
  uint32_t pageStart;
  uint32_t pageSize;
  // uint32_t offsets[count] follow
};
static_assert(sizeof(CandidateListHead) == 24, "the Imm32 candidate-list head");

struct TextInputState {
  // Bytes of the character being read in the narrow code while the buffer is cleared.
  char pendingNarrow[16];
  int32_t pendingNarrowCount;
  CharInputBuffer charInputBuffer;

  int32_t composing;
  int32_t compositionCursor;  // in characters, a surrogate pair counting one
  wchar_t compositionString[kCompositionUnits];
  int32_t clauses[kClauseCapacity];
  int32_t clauseCount;
  uint8_t attributes[kAttributeCapacity];
  int32_t attributeCount;
  CandidateListHead* candidateList;  // null when there is none
  int32_t candidateListBytes;

  int32_t imeUseSetting;
  int32_t imeWantedByHandle;
  int32_t imeEnabled;
  void* savedImeContext;
  int32_t imeOpen;
  int32_t imeRestoreStep;  // 0-4
  int32_t openStatusBusy;  // re-entry guard of the open-status notification
  wchar_t restoreString[kCompositionUnits];

  // Text services: the thread manager, the UI-element sink and its registration.
  void* threadManager;
  void* uiElementSink;
  uint32_t clientId;
  uint32_t sinkCookie;
  int32_t openCandidateElements;
  int32_t textServicesOff;

  // Key-input handles.
  uint32_t colors[kKeyInputColorCount];
  int32_t imeTextEdgeUsed;         // slot 7
  int32_t convertingEdgeUsed;      // slot 12
  int32_t candidateHighlightUsed;  // slot 18
  int32_t activeKeyInput;
  int32_t keyInputFont;
  int32_t cursorBlinkOn;
  int32_t cursorVisible;
  int32_t cursorBlinkInterval;
  int32_t cursorBlinkStart;
  int32_t nextCheckNumber;
  KeyInputData keyInputs[kKeyInputSlotCount];
};

extern TextInputState g_TextInput;

// What this module needs of the system layer (main window, Windows version, keyboard,
// clipboard), installed by it; the defaults answer as if it were absent.
struct TextInputServices {
  void* (*getMainWindow)();
  int (*getOsVersionCode)();
  int (*isKeyHeld)(int keyIndex);
  // With a null buffer the bytes needed (terminator included); -1 without text.
  int (*clipboardGetText)(wchar_t* buffer, int bufferBytes);
  int (*clipboardSetText)(const wchar_t* text);
};
// Returns the previous services; null members restore the defaults.
TextInputServices TextInput_SetServices(const TextInputServices& services);
const TextInputServices& TextInput_GetServices();

int CharBuf_Initialize();
int CharBuf_Terminate();
// -1 when the ring is full (the unit is lost), else 0.
int CharBuf_Push(int unit);
int CharBuf_IsFull();
// The next character into out (two units): 0 when there is none or only the high half of a
// pair has arrived; 1 or 2 units. Without take the character stays.
int CharBuf_GetChar(wchar_t* out, int take);
// Discards all pending input, pumping messages so typed characters still in the queue go too.
int CharBuf_Clear();

int Ime_SetEnabled(int flag);
int Ime_Refresh(int force);
intptr_t Ime_HandleMessage(void* window, unsigned message, uintptr_t wParam, intptr_t lParam);
int Ime_RestoreComposition();
// The IME part's end at the window end: no handles, composition or candidates are left.
int Ime_Terminate();
int Ime_FreeCandidateList();
// Replaces the candidate list by a block of the given size (zeroed), or keeps none and logs when
// it cannot be allocated; the block or null.
CandidateListHead* Ime_AllocCandidateList(int bytes);
// The candidate string at index, or null.
const wchar_t* Ime_GetCandidate(int index);
// Characters (pairs counting one) in the first units of text.
int TextInput_CountChars(const wchar_t* text, int units);
// Restarts the key-input cursor blink.
void KeyInput_RestartBlink();

// Platform side.
int Ime_ApplyEnabled_PF(int enabled);
int Ime_DetachContext_PF();
int Ime_CancelComposition_PF();
int Ime_RestoreStep_PF(int step);
int Ime_NotifyCandidatePage_PF(int pageSize, int pageStart);
int TextServices_Start_PF();
int TextServices_Stop_PF();

}  // namespace DiVod
