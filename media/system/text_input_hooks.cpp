/*
 * Forwards calls from the window and library start to the text input module through one shared
 * table of function pointers, testing each entry at the call so that a null one gives a fixed
 * answer instead of a crash.
 */
#include "media/system/text_input_hooks.h"

namespace DiVod {

namespace {
// Filled during static initialisation. A hook called earlier, from another file's initialiser, may
// still find null entries and get the absent-module answers.
TextInputHooks installedHooks = TextInput_ModuleHooks();
}  // namespace

// Null empties the table; to bring the module itself back, pass the result of
// TextInput_ModuleHooks.
void TextInput_InstallHooks(const TextInputHooks* hooks) { installedHooks = hooks != nullptr ? *hooks : TextInputHooks{}; }

// The reference shows later installs too. imeHandleMessage has no wrapper below, so whoever calls
// it through this table must test it for null.
const TextInputHooks& TextInput_GetHooks() { return installedHooks; }

int TextInputHook_CharBufInitialize() {
  return installedHooks.charBufInitialize != nullptr ? installedHooks.charBufInitialize() : 0;
}
int TextInputHook_CharBufTerminate() {
  return installedHooks.charBufTerminate != nullptr ? installedHooks.charBufTerminate() : 0;
}
int TextInputHook_CharBufPush(uint16_t unit) {
  return installedHooks.charBufPush != nullptr ? installedHooks.charBufPush(unit) : -1;
}
int TextInputHook_CharBufIsFull() {
  return installedHooks.charBufIsFull != nullptr ? installedHooks.charBufIsFull() : 0;
}
int TextInputHook_ImeRestoreComposition() {
  return installedHooks.imeRestoreComposition != nullptr ? installedHooks.imeRestoreComposition() : 0;
}
int TextInputHook_ImeTerminate() { return installedHooks.imeTerminate != nullptr ? installedHooks.imeTerminate() : 0; }
int TextInputHook_ImeIsComposing() {
  return installedHooks.imeIsComposing != nullptr ? installedHooks.imeIsComposing() : 0;
}
int TextInputHook_ImeIsOpen() { return installedHooks.imeIsOpen != nullptr ? installedHooks.imeIsOpen() : 0; }
int TextInputHook_ImeIsEnabled() { return installedHooks.imeIsEnabled != nullptr ? installedHooks.imeIsEnabled() : 0; }
int TextInputHook_ImeUseSetting() {
  return installedHooks.imeUseSetting != nullptr ? installedHooks.imeUseSetting() : 0;
}
void TextInputHook_ImeSetRestoreStep(int step) {
  if (installedHooks.imeSetRestoreStep != nullptr) installedHooks.imeSetRestoreStep(step);
}

}  // namespace DiVod
