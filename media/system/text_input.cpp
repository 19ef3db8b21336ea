/*
 * Keeps the state behind typed text: a ring of UTF-16 units, the IME's on/off state and
 * composition, and its candidate list. CharBuf_Push adds units at the write index and
 * CharBuf_GetChar takes whole characters from the read index. CharBuf_Initialize has to run before
 * the rest, since it sets the defaults in g_TextInput that nearly everything here shares. The
 * window, version, keyboard and clipboard calls sit in a replaceable services table, while
 * TextInput_ModuleHooks hands this module's own functions to the layers below.
 */
#include "media/system/text_input.h"

#include <cstring>

#include "media/base/char_code.h"
#include "media/base/code_conversion.h"
#include "media/base/log.h"
#include "media/base/memory.h"
#include "media/image/color_value.h"
#include "media/system/input.h"
#include "media/system/system_core.h"
#include "media/system/window.h"
#include "media/system/text_input_hooks.h"

namespace DiVod {

TextInputState g_TextInput;

namespace {

constexpr int kWindows7 = 0x109;

bool IsHighSurrogate(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

int NextIndex(int index) { return index + 1 == kCharInputBufferUnits ? 0 : index + 1; }

void SetDefaultColors(TextInputState& state) {
  struct Rgb {
    int red, green, blue;
  };
  // Rows are in slot order. A missing row would still compile and leave its slot black, so the
  // table must grow with kKeyInputColorCount.
  static constexpr Rgb kDefaults[kKeyInputColorCount] = {
      {255, 255, 255}, {0, 0, 0},     {255, 255, 255}, {0, 0, 0},      {128, 128, 128}, {255, 255, 255},
      {0, 0, 0},       {0, 0, 0},     {255, 255, 0},   {0, 255, 255},  {255, 255, 255}, {0, 0, 0},
      {0, 0, 0},       {255, 0, 0},   {255, 255, 255}, {0, 0, 0},      {255, 0, 0},     {0, 0, 0},
      {0, 0, 0},       {255, 255, 0}, {0, 0, 0},       {255, 255, 20}, {0, 0, 0},
  };
  for (int slot = 0; slot < kKeyInputColorCount; ++slot) {
    state.colors[slot] = static_cast<uint32_t>(
        Color_PackScreen(kDefaults[slot].red, kDefaults[slot].green, kDefaults[slot].blue));
  }
  state.imeTextEdgeUsed = 0;
  state.convertingEdgeUsed = 0;
  state.candidateHighlightUsed = 0;
}

// The hook table needs plain functions of exact types, so these wrap state fields, and PushUnit
// adapts the int parameter of CharBuf_Push to uint16_t.
int IsComposing() { return g_TextInput.composing; }
int IsImeOpen() { return g_TextInput.imeOpen; }
int IsImeEnabled() { return g_TextInput.imeEnabled; }
int GetImeUseSetting() { return g_TextInput.imeUseSetting; }
int PushUnit(uint16_t unit) { return CharBuf_Push(unit); }
void SetRestoreStep(int step) { g_TextInput.imeRestoreStep = step; }


// What the module needs of the window, the keyboard and the clipboard: the library's own,
// unless a test puts its fakes in their place.
void* MainWindow() { return Window_State().mainWindow; }
int OsVersion() { return Window_State().osVersionCode; }
const TextInputServices kLibrarySystem = {MainWindow, OsVersion, Input_IsKeyHeld, Clipboard_GetText,
                                          Clipboard_SetText};
TextInputServices services = kLibrarySystem;

}  // namespace

// The library start, the window procedure and the pump reach this module through the hooks. The
// pump's restore call runs the whole key-input round, which restores first.
TextInputHooks TextInput_ModuleHooks() {
  // The entries are matched by position and must follow the member order of TextInputHooks.
  // Several share the type int (*)(), so swapping two of them would compile without complaint.
  return {
      CharBuf_Initialize, CharBuf_Terminate, PushUnit,  CharBuf_IsFull, Ime_HandleMessage, KeyInput_Process,
      Ime_Terminate,      IsComposing,       IsImeOpen, IsImeEnabled,   GetImeUseSetting,  SetRestoreStep,
  };
}

TextInputServices TextInput_SetServices(const TextInputServices& replacement) {
  // Copied before any member changes, so a caller can pass the result back later to undo its
  // replacement.
  const TextInputServices previous = services;
  services.getMainWindow =
      replacement.getMainWindow ? replacement.getMainWindow : kLibrarySystem.getMainWindow;
  services.getOsVersionCode =
      replacement.getOsVersionCode ? replacement.getOsVersionCode : kLibrarySystem.getOsVersionCode;
  services.isKeyHeld = replacement.isKeyHeld ? replacement.isKeyHeld : kLibrarySystem.isKeyHeld;
  services.clipboardGetText =
      replacement.clipboardGetText ? replacement.clipboardGetText : kLibrarySystem.clipboardGetText;
  services.clipboardSetText =
      replacement.clipboardSetText ? replacement.clipboardSetText : kLibrarySystem.clipboardSetText;
  return previous;
}

const TextInputServices& TextInput_GetServices() { return services; }

int CharBuf_Initialize() {
  Log_AddUtf16(L"文字コードバッファの初期化を行います... ");
  TextInputState& state = g_TextInput;
  // The IME switches and the detached context outlive a restart of the library.
  const int32_t imeUseSetting = state.imeUseSetting;
  const int32_t imeEnabled = state.imeEnabled;
  void* const savedImeContext = state.savedImeContext;
  const int32_t textServicesOff = state.textServicesOff;
  // A start without an end before it still gives back what the last start made.
  TextServices_Stop_PF();
  Ime_FreeCandidateList();
  for (KeyInputData& slot : state.keyInputs) DV_FREE(slot.text);
  // This wipes every pointer in the state, so it must come after the frees above, which still need
  // them. It also leaves the ring empty, with both indices at 0; fields whose starting value is
  // not zero are set further down.
  std::memset(&state, 0, sizeof(state));
  state.imeUseSetting = imeUseSetting;
  state.imeEnabled = imeEnabled;
  state.savedImeContext = savedImeContext;
  state.textServicesOff = textServicesOff;

  // On the very first start imeEnabled is still 0 from static initialisation, so the context is
  // detached until Ime_Refresh turns the IME on.
  if (state.imeEnabled == 0) Ime_DetachContext_PF();
  SetDefaultColors(state);
  if (services.getOsVersionCode() >= kWindows7 && state.textServicesOff == 0) TextServices_Start_PF();
  state.activeKeyInput = -1;
  state.keyInputFont = -1;
  state.cursorBlinkOn = 0;
  state.cursorVisible = 1;
  state.cursorBlinkInterval = 500;
  Log_AddUtf16(L"完了しました\n");
  return 0;
}

int CharBuf_Terminate() {
  TextServices_Stop_PF();
  Ime_FreeCandidateList();
  return 0;
}

int CharBuf_Push(int unit) {
  CharInputBuffer& ring = g_TextInput.charInputBuffer;
  const int next = NextIndex(ring.writeIndex);
  // Equal indices mean empty, so the write index may never catch up with the read index. With
  // readIndex 0 and writeIndex 1024, next wraps to 0 and the push is refused with 1024 units held.
  if (next == ring.readIndex) return -1;
  ring.units[ring.writeIndex] = static_cast<uint16_t>(unit);
  ring.writeIndex = next;
  return 0;
}

int CharBuf_IsFull() {
  const CharInputBuffer& ring = g_TextInput.charInputBuffer;
  return NextIndex(ring.writeIndex) == ring.readIndex ? 1 : 0;
}

int CharBuf_GetChar(wchar_t* out, int take) {
  CharInputBuffer& ring = g_TextInput.charInputBuffer;
  if (ring.readIndex == ring.writeIndex) return 0;
  const int first = ring.units[ring.readIndex];
  int units = 1;
  // A pair is handed out whole or not at all: 0xD83D followed by 0xDE00 returns 2, even when the
  // first sits in slot 1024 and the second in slot 0.
  if (IsHighSurrogate(first)) {
    const int second = NextIndex(ring.readIndex);
    if (second == ring.writeIndex) return 0;  // its low half has not arrived yet
    units = 2;
    out[1] = static_cast<wchar_t>(ring.units[second]);
  }
  out[0] = static_cast<wchar_t>(first);
  if (take) {
    ring.readIndex = NextIndex(ring.readIndex);
    if (units == 2) ring.readIndex = NextIndex(ring.readIndex);
  }
  return units;
}

int CharBuf_Clear() {
  TextInputState& state = g_TextInput;
  for (;;) {
    if (System_ProcessMessages() != 0) break;
    wchar_t character[2];
    const int units = CharBuf_GetChar(character, 1);
    // This also ends the loop when only a high half is left, which CharBuf_GetChar will not
    // release; resetting the indices below discards it.
    if (units == 0) break;
    state.pendingNarrowCount = CharCode_ConvertString(character, units, kCharCodeUtf16Le, state.pendingNarrow,
                                                      sizeof(state.pendingNarrow), Base_GetNarrowCharCode());
  }
  state.charInputBuffer.readIndex = 0;
  state.charInputBuffer.writeIndex = 0;
  state.pendingNarrowCount = 0;
  if (state.imeEnabled == 1 && state.imeOpen == 1) Ime_CancelComposition_PF();
  return 0;
}

int Ime_SetEnabled(int flag) {
  g_TextInput.imeUseSetting = flag;
  Ime_Refresh(0);
  return 0;
}

int Ime_Refresh(int force) {
  TextInputState& state = g_TextInput;
  // The IME stays on while either the setting or a handle wants it, so Ime_SetEnabled(0) alone
  // does not turn it off while imeWantedByHandle is set.
  const int wanted = (state.imeUseSetting != 0 || state.imeWantedByHandle != 0) ? 1 : 0;
  if (wanted == state.imeEnabled && force == 0) return 0;
  Ime_ApplyEnabled_PF(wanted);
  state.imeEnabled = wanted;
  if (wanted == 0) {
    Ime_FreeCandidateList();
    state.compositionString[0] = 0;
    state.composing = 0;
  }
  return 0;
}

int Ime_RestoreComposition() {
  TextInputState& state = g_TextInput;
  if (state.imeRestoreStep == 0) return 0;
  const int step = state.imeRestoreStep;
  // Cleared before the platform call, so a new step requested during that call is kept for the
  // next round instead of being erased.
  state.imeRestoreStep = 0;
  return Ime_RestoreStep_PF(step);
}

int Ime_Terminate() {
  KeyInput_DeleteAll();
  Ime_FreeCandidateList();
  g_TextInput.compositionString[0] = 0;
  g_TextInput.composing = 0;
  return 0;
}

int Ime_FreeCandidateList() {
  DV_FREE(g_TextInput.candidateList);
  // Pointer and size are reset together, so Ime_GetCandidate finds no list rather than a freed
  // block.
  g_TextInput.candidateList = nullptr;
  g_TextInput.candidateListBytes = 0;
  return 0;
}

CandidateListHead* Ime_AllocCandidateList(int bytes) {
  Ime_FreeCandidateList();
  // The cast to int makes a negative size fail the comparison instead of turning into a huge
  // unsigned number. The state owns the block, and the returned pointer lasts only until the next
  // allocation or free.
  void* block = bytes >= static_cast<int>(sizeof(CandidateListHead)) ? DV_ALLOC_ZERO(bytes) : nullptr;
  if (block == nullptr) {
    Log_AddFormatUtf16(
        L"漢字変換候補を保存するメモリの確保に失敗しました( 確保しようとしたサイズ %d バイト )", bytes);
    return nullptr;
  }
  g_TextInput.candidateList = static_cast<CandidateListHead*>(block);
  g_TextInput.candidateListBytes = bytes;
  return g_TextInput.candidateList;
}

const wchar_t* Ime_GetCandidate(int index) {
  const CandidateListHead* list = g_TextInput.candidateList;
  const int bytes = g_TextInput.candidateListBytes;
  if (list == nullptr || index < 0 || static_cast<uint32_t>(index) >= list->count) return nullptr;
  // Index 2 has its offset at 24 + 4 * 2 = 32, so the block must hold at least 36 bytes. The sum
  // is taken in 64 bits so that a large index cannot overflow it.
  const int64_t offsetAt = static_cast<int64_t>(sizeof(CandidateListHead)) + 4 * static_cast<int64_t>(index);
  if (offsetAt + 4 > bytes) return nullptr;
  uint32_t offset;
  std::memcpy(&offset, reinterpret_cast<const uint8_t*>(list) + offsetAt, 4);
  // The string must start behind the head, leave room for at least one unit and lie on an even
  // byte for wchar_t access.
  if (offset < sizeof(CandidateListHead) || static_cast<int64_t>(offset) + 2 > bytes || offset % 2 != 0) {
    return nullptr;
  }
  // The string must end inside the block.
  const wchar_t* text = reinterpret_cast<const wchar_t*>(reinterpret_cast<const uint8_t*>(list) + offset);
  const int units = (bytes - static_cast<int>(offset)) / 2;
  for (int i = 0; i < units; ++i) {
    if (text[i] == 0) return text;
  }
  return nullptr;
}

int TextInput_CountChars(const wchar_t* text, int units) {
  int count = 0;
  // Both counters advance once per character and the body skips the low half: A, 0xD83D, 0xDE00, B
  // gives 3. A high half that is the last unit counts as one.
  for (int i = 0; i < units; ++i, ++count) {
    if (IsHighSurrogate(text[i]) && i + 1 < units) ++i;
  }
  return count;
}

}  // namespace DiVod
