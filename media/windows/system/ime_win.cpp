/*
 * Carries IME input into the shared g_TextInput state: composition string, cursor, clauses,
 * attributes and open flag. Ime_HandleMessage receives the window's messages and passes the larger
 * cases to helpers, and finished text leaves through CharBuf_Push one UTF-16 unit at a time. The
 * functions ending in _PF work the other way, from the program to the main window's input context.
 * HandleOpenStatus pumps messages while handling one, so the handlers can be entered again before
 * it returns.
 */
#include <cstring>
#include <cwchar>

#include "media/base/log.h"
#include "media/base/win_api.h"
#include "media/system/system_core.h"
#include "media/system/system_time.h"
#include "media/system/text_input.h"

// The IME through Imm32: the window procedure's IME messages, switching the IME with the main
// window's input context, and re-setting a composition after activation. Every Imm32 entry is
// optional in the function table and tested before use.
namespace DiVod {

namespace {

constexpr int kOpenStatusPumpMs = 2;
constexpr int kResultUnits = kCompositionReadBytes / 2;

HWND MainWindow() { return static_cast<HWND>(TextInput_GetServices().getMainWindow()); }

// The input context of a window for the length of a scope; null when Imm32 is missing.
class InputContext {
 public:
  explicit InputContext(HWND window) : window_(window) {
    WinApi_EnsureLoaded();
    if (WinApi.ImmGetContext != nullptr && WinApi.ImmReleaseContext != nullptr) {
      context_ = WinApi.ImmGetContext(window);
    }
  }
  ~InputContext() {
    // The release needs the window the context was taken from, which is why it is kept. A copy of
    // this object would release the context twice, so copying is deleted.
    if (context_ != nullptr) WinApi.ImmReleaseContext(window_, context_);
  }
  InputContext(const InputContext&) = delete;
  InputContext& operator=(const InputContext&) = delete;
  HIMC get() const { return context_; }

 private:
  HWND window_;
  HIMC context_ = nullptr;
};

// Reads one part of the composition into buffer (bufferBytes); the bytes read, 0 on failure.
int ReadComposition(HIMC context, DWORD part, void* buffer, int bufferBytes) {
  if (WinApi.ImmGetCompositionStringW == nullptr) return 0;
  // Imm32 reports errors as negative values, which become 0 bytes here. The upper clamp lets
  // callers use the result to index their buffer.
  const LONG bytes = WinApi.ImmGetCompositionStringW(context, part, buffer, bufferBytes);
  if (bytes < 0) return 0;
  return bytes > bufferBytes ? bufferBytes : static_cast<int>(bytes);
}

// The count is in bytes and Imm32 writes no terminator, so 6 bytes put the zero at index 3. A
// failed read counts as 0 bytes and leaves an empty string. The array needs one unit beyond
// kCompositionReadBytes for the zero.
void ReadCompositionString(TextInputState& state, HIMC context) {
  const int bytes = ReadComposition(context, GCS_COMPSTR, state.compositionString, kCompositionReadBytes);
  state.compositionString[bytes / 2] = 0;
}

void HandleComposition(HWND window, LPARAM flags) {
  TextInputState& state = g_TextInput;
  InputContext context(window);
  if (context.get() == nullptr) return;
  if (flags & GCS_COMPSTR) ReadCompositionString(state, context.get());
  // One message can carry finished text and a remaining composition. The finished units are pushed
  // first, then the composition is read again so that it holds just what is still being edited.
  if (flags & GCS_RESULTSTR) {
    wchar_t result[kResultUnits + 1];
    const int bytes = ReadComposition(context.get(), GCS_RESULTSTR, result, kResultUnits * 2);
    for (int i = 0; i < bytes / 2; ++i) CharBuf_Push(result[i]);
    state.compositionString[0] = 0;
    ReadCompositionString(state, context.get());
    Ime_FreeCandidateList();
  }
  // Runs after the string has been read, because the position is clamped to that string: position
  // 5 in a string of 3 units becomes 3. Imm32 counts UTF-16 units, while compositionCursor is the
  // result of TextInput_CountChars. A cursor that moved also drops the candidate list.
  if ((flags & GCS_CURSORPOS) && WinApi.ImmGetCompositionStringW != nullptr) {
    LONG position = WinApi.ImmGetCompositionStringW(context.get(), GCS_CURSORPOS, nullptr, 0);
    const int length = static_cast<int>(std::wcslen(state.compositionString));
    if (position < 0) position = 0;
    if (position > length) position = length;
    const int cursor = TextInput_CountChars(state.compositionString, position);
    if (cursor != state.compositionCursor) Ime_FreeCandidateList();
    state.compositionCursor = cursor;
  }
  // Clause boundaries arrive as 4-byte values, so 12 bytes give a clauseCount of 3. Attributes
  // take one byte each, so their byte count is used as it stands.
  if (flags & GCS_COMPCLAUSE) {
    state.clauseCount =
        ReadComposition(context.get(), GCS_COMPCLAUSE, state.clauses, sizeof(state.clauses)) / 4;
  }
  if (flags & GCS_COMPATTR) {
    state.attributeCount =
        ReadComposition(context.get(), GCS_COMPATTR, state.attributes, sizeof(state.attributes));
  }
}

void ReadCandidateList(HWND window) {
  InputContext context(window);
  if (context.get() == nullptr || WinApi.ImmGetCandidateListW == nullptr) return;
  // The first call, without a buffer, asks for the size, and the second fills the list. A size
  // below the head cannot be a list, and one above INT32_MAX would not fit the int that the
  // allocation takes. Either case drops the old list.
  const DWORD size = WinApi.ImmGetCandidateListW(context.get(), 0, nullptr, 0);
  if (size < sizeof(CandidateListHead) || size > INT32_MAX) {
    Ime_FreeCandidateList();
    Log_AddFormatUtf16(L"漢字変換候補の取得に失敗しました  BufSize:%d", static_cast<int>(size));
    return;
  }
  // Memory running out is logged there and leaves no list; the program goes on.
  CandidateListHead* list = Ime_AllocCandidateList(static_cast<int>(size));
  if (list == nullptr) return;
  if (WinApi.ImmGetCandidateListW(context.get(), 0, reinterpret_cast<CANDIDATELIST*>(list), size) == 0) {
    Ime_FreeCandidateList();
    Log_AddFormatUtf16(L"漢字変換候補の取得に失敗しました  BufSize:%d", static_cast<int>(size));
  }
}

// The default procedure handles the change first, then messages are pumped for about 2 ms before
// the open status is read back. The pump can deliver another open-status message; openStatusBusy
// makes that inner call return 0 at once instead of pumping again. Every path after the flag is
// set has to reach the line that clears it.
LRESULT HandleOpenStatus(HWND window, WPARAM wParam, LPARAM lParam) {
  TextInputState& state = g_TextInput;
  if (state.openStatusBusy != 0) return 0;
  state.openStatusBusy = 1;
  WinApi_DefWindowProc(window, WM_IME_NOTIFY, wParam, lParam);
  const int start = System_GetMilliseconds();
  while (System_GetMilliseconds() - start < kOpenStatusPumpMs) {
    if (System_ProcessMessages() != 0) break;
  }
  InputContext context(window);
  if (context.get() != nullptr && WinApi.ImmGetOpenStatus != nullptr) {
    state.imeOpen = WinApi.ImmGetOpenStatus(context.get()) ? 1 : 0;
  }
  state.openStatusBusy = 0;
  return 0;
}

LRESULT HandleNotify(HWND window, WPARAM wParam, LPARAM lParam) {
  switch (wParam) {
    case IMN_OPENCANDIDATE:
    case IMN_CHANGECANDIDATE:
    case IMN_SETCANDIDATEPOS:
      // With a uiElementSink set, the candidates are not read through Imm32, but the message still
      // counts as handled.
      if (g_TextInput.uiElementSink == nullptr) ReadCandidateList(window);
      return 0;
    case IMN_CLOSECANDIDATE:
      Ime_FreeCandidateList();
      return 0;
    case IMN_SETOPENSTATUS:
      return HandleOpenStatus(window, wParam, lParam);
    default:
      return WinApi_DefWindowProc(window, WM_IME_NOTIFY, wParam, lParam);
  }
}

// Reconversion of the active handle's selection, or of its whole text.
LRESULT HandleReconversion(HWND window, LPARAM lParam) {
  KeyInputData* data = KeyInput_GetData(g_TextInput.activeKeyInput);
  if (data == nullptr) return WinApi_DefWindowProc(window, WM_IME_REQUEST, IMR_RECONVERTSTRING, lParam);
  int from, to;
  const bool selected = KeyInput_GetSelection(*data, &from, &to);
  if (!selected) {
    from = 0;
    to = data->length;
  }
  const int length = to - from;
  // The system asks twice: with lParam 0 for the size, then with a buffer of that size to fill.
  // The size covers the header, the text and its terminator, so 3 units add 8 bytes to the header.
  // Both calls must see the same text and selection for the size to hold.
  const DWORD size = static_cast<DWORD>(sizeof(RECONVERTSTRING) + (length + 1) * sizeof(wchar_t));
  if (lParam == 0) return size;
  auto* request = reinterpret_cast<RECONVERTSTRING*>(lParam);
  std::memset(request, 0, sizeof(RECONVERTSTRING));
  request->dwSize = size;
  request->dwStrLen = length;
  request->dwStrOffset = sizeof(RECONVERTSTRING);
  wchar_t* text = reinterpret_cast<wchar_t*>(reinterpret_cast<uint8_t*>(request) + sizeof(RECONVERTSTRING));
  std::memcpy(text, data->text + from, length * sizeof(wchar_t));
  text[length] = 0;
  // Lengths in this structure are in characters and offsets in bytes, so a cursor at 2 becomes
  // offset 4. With a selection, the composition and target fields stay zero.
  if (!selected) {
    request->dwCompStrLen = length;
    request->dwTargetStrOffset = data->cursor * sizeof(wchar_t);
  }
  InputContext context(window);
  if (context.get() == nullptr || WinApi.ImmSetCompositionStringW == nullptr) return 0;
  // The query lets the IME adjust the ranges inside request, and the second call applies them. The
  // code below therefore reads the range back from request instead of using its own.
  WinApi.ImmSetCompositionStringW(context.get(), SCS_QUERYRECONVERTSTRING, request, size, nullptr, 0);
  const BOOL applied =
      WinApi.ImmSetCompositionStringW(context.get(), SCS_SETRECONVERTSTRING, request, size, nullptr, 0);
  if (applied && !selected) {
    // The reconverted range comes back as the composition, so it leaves the text.
    int start = static_cast<int>(request->dwCompStrOffset / sizeof(wchar_t));
    int end = start + static_cast<int>(request->dwCompStrLen);
    if (start > data->length) start = data->length;
    if (end > data->length) end = data->length;
    std::memmove(data->text + start, data->text + end, (data->length - end + 1) * sizeof(wchar_t));
    data->length -= end - start;
    data->cursor = start;
    data->selectionStart = -1;
    data->selectionEnd = -1;
    if (data->scrollStart > data->length) data->scrollStart = data->length;
  }
  return size;
}

}  // namespace

intptr_t Ime_HandleMessage(void* windowHandle, unsigned message, uintptr_t wParam, intptr_t lParam) {
  WinApi_EnsureLoaded();
  KeyInput_RestartBlink();
  TextInputState& state = g_TextInput;
  HWND window = static_cast<HWND>(windowHandle);
  switch (message) {
    case WM_IME_STARTCOMPOSITION:
      state.compositionCursor = 0;
      state.composing = 1;
      return 0;
    case WM_IME_ENDCOMPOSITION:
      state.compositionString[0] = 0;
      state.composing = 0;
      return 0;
    case WM_IME_COMPOSITION:
      HandleComposition(window, lParam);
      return 0;
    case WM_IME_SETCONTEXT:
      // No system IME windows: the library draws the composition itself.
      return WinApi_DefWindowProc(window, message, wParam, 0);
    case WM_IME_NOTIFY:
      return HandleNotify(window, wParam, lParam);
    case WM_IME_REQUEST:
      if (wParam == IMR_RECONVERTSTRING) return HandleReconversion(window, lParam);
      return WinApi_DefWindowProc(window, message, wParam, lParam);
    default:
      return WinApi_DefWindowProc(window, message, wParam, lParam);
  }
}

int Ime_ApplyEnabled_PF(int enabled) {
  WinApi_EnsureLoaded();
  TextInputState& state = g_TextInput;
  HWND window = MainWindow();
  if (window == nullptr) return 0;
  if (WinApi.WINNLSEnableIME != nullptr) WinApi.WINNLSEnableIME(window, enabled);
  if (WinApi.ImmAssociateContext == nullptr) return 0;
  // Disabling parks the window's context in savedImeContext, and enabling puts it back. Clearing
  // the saved pointer makes a second enable leave the association alone.
  if (enabled == 0) {
    Ime_DetachContext_PF();
  } else if (state.savedImeContext != nullptr) {
    WinApi.ImmAssociateContext(window, static_cast<HIMC>(state.savedImeContext));
    state.savedImeContext = nullptr;
  }
  return 0;
}

int Ime_DetachContext_PF() {
  WinApi_EnsureLoaded();
  HWND window = MainWindow();
  if (window == nullptr || WinApi.ImmAssociateContext == nullptr) return 0;
  // A window already detached answers null: the context kept earlier stays.
  HIMC previous = WinApi.ImmAssociateContext(window, nullptr);
  if (previous != nullptr) g_TextInput.savedImeContext = previous;
  return 0;
}

int Ime_CancelComposition_PF() {
  // The library's own copy is emptied first, so the composition is gone from the state even when
  // there is no context to cancel.
  g_TextInput.compositionString[0] = 0;
  InputContext context(MainWindow());
  if (context.get() == nullptr || WinApi.ImmNotifyIME == nullptr) return 0;
  WinApi.ImmNotifyIME(context.get(), NI_COMPOSITIONSTR, CPS_CANCEL, 0);
  return 0;
}

// A lower step does more of the work. Step 1 saves and cancels the composition, closes the IME and
// opens it twice; step 2 leaves out the save and cancel; step 3 just opens it twice; later steps
// open it once. Every step then sets the saved string again, so step 1 has to come first in a
// restore.
int Ime_RestoreStep_PF(int step) {
  TextInputState& state = g_TextInput;
  InputContext context(MainWindow());
  HIMC himc = context.get();
  if (himc == nullptr) return 0;
  if (step <= 1) {
    // Saved before the cancel, whose messages can empty compositionString. The copy is as long as
    // restoreString, so compositionString must not be the shorter array.
    std::memcpy(state.restoreString, state.compositionString, sizeof(state.restoreString));
    if (WinApi.ImmNotifyIME != nullptr) WinApi.ImmNotifyIME(himc, NI_COMPOSITIONSTR, CPS_CANCEL, 0);
  }
  if (WinApi.ImmSetOpenStatus != nullptr) {
    if (step <= 2) WinApi.ImmSetOpenStatus(himc, FALSE);
    if (step <= 3) WinApi.ImmSetOpenStatus(himc, TRUE);
    WinApi.ImmSetOpenStatus(himc, TRUE);
  }
  if (WinApi.ImmSetCompositionStringW != nullptr) {
    const DWORD bytes = static_cast<DWORD>(std::wcslen(state.restoreString) * sizeof(wchar_t));
    WinApi.ImmSetCompositionStringW(himc, SCS_SETSTR, state.restoreString, bytes, nullptr, 0);
  }
  return 0;
}

int Ime_NotifyCandidatePage_PF(int pageSize, int pageStart) {
  InputContext context(MainWindow());
  if (context.get() == nullptr || WinApi.ImmNotifyIME == nullptr) return 0;
  // The page size goes first, so that the start applies to pages of the new length. Both calls
  // address candidate list 0, the one ReadCandidateList fetches.
  WinApi.ImmNotifyIME(context.get(), NI_SETCANDIDATE_PAGESIZE, 0, pageSize);
  WinApi.ImmNotifyIME(context.get(), NI_SETCANDIDATE_PAGESTART, 0, pageStart);
  return 0;
}

}  // namespace DiVod
