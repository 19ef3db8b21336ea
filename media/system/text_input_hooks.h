#pragma once

#include <cstdint>

// The text input module (character buffer, IME, key-input handles) sits above the window and
// the library start, which reach it only through this table. It holds the module's own entries
// from the start; tests may install others, and for every null entry the callers answer as if
// the module were absent: no buffer, no IME, no composition.
namespace DiVod {

struct TextInputHooks {
  int (*charBufInitialize)();  // CharBuf_Initialize: library start
  int (*charBufTerminate)();   // CharBuf_Terminate: library end
  int (*charBufPush)(uint16_t unit);  // CharBuf_Push: -1 when the ring is full
  int (*charBufIsFull)();             // 1 when a push would be refused
  // Ime_HandleMessage: the window procedure's IME messages; its result is returned.
  intptr_t (*imeHandleMessage)(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
  int (*imeRestoreComposition)();   // Ime_RestoreComposition: once per message pump
  int (*imeTerminate)();            // the IME part's end at the window end
  int (*imeIsComposing)();          // 1 from composition start to its end
  int (*imeIsOpen)();               // the IME open status last reported
  int (*imeIsEnabled)();            // the IME state last applied
  int (*imeUseSetting)();           // the IME use flag read by the window start
  void (*imeSetRestoreStep)(int step);  // activation asks for the composition restore
};

// The text input module's own entries (the table's starting contents).
TextInputHooks TextInput_ModuleHooks();
// Installs the table (copied); null restores the absent module.
void TextInput_InstallHooks(const TextInputHooks* hooks);
const TextInputHooks& TextInput_GetHooks();

// The calls with their absent-module answers.
int TextInputHook_CharBufInitialize();
int TextInputHook_CharBufTerminate();
int TextInputHook_CharBufPush(uint16_t unit);
int TextInputHook_CharBufIsFull();
int TextInputHook_ImeRestoreComposition();
int TextInputHook_ImeTerminate();
int TextInputHook_ImeIsComposing();
int TextInputHook_ImeIsOpen();
int TextInputHook_ImeIsEnabled();
int TextInputHook_ImeUseSetting();
void TextInputHook_ImeSetRestoreStep(int step);

}  // namespace DiVod
