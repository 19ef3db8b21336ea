/*
 * Connects the library to the Text Services Framework and copies candidate lists out of it.
 * TextServices_Start_PF creates and activates a thread manager, then registers a sink whose begin,
 * update and end callbacks look an element up by id and, if it is a candidate list, capture it
 * into a single block. TextServices_Stop_PF undoes those steps and doubles as the cleanup for a
 * start that fails halfway. Both work on g_TextInput, which holds the thread manager, sink, client
 * id, cookie and the number of open candidate elements.
 */
#include "media/windows/system/ui_element_sink_win.h"

#include <atomic>
#include <cstring>
#include <cwchar>
#include <new>

#include "media/system/text_input.h"

namespace DiVod {

namespace {

// Raised by the constructor and lowered by the destructor, so it comes back to 0 once the last
// reference to each sink is released.
std::atomic<int> liveSinks{0};
constexpr TfClientId kNoClientId = 0;

#ifndef TF_TMAE_UIELEMENTENABLEDONLY
constexpr DWORD TF_TMAE_UIELEMENTENABLEDONLY = 0x00000004;
#endif

// The element of that id, or null when the element manager does not know it.
ITfUIElement* FindElement(DWORD elementId) {
  // Borrowed from g_TextInput without adding a reference, so it is not released here; only the
  // element manager obtained below is.
  auto* threadManager = static_cast<ITfThreadMgr*>(g_TextInput.threadManager);
  if (threadManager == nullptr) return nullptr;
  ITfUIElementMgr* elementManager = nullptr;
  if (FAILED(threadManager->QueryInterface(IID_ITfUIElementMgr, reinterpret_cast<void**>(&elementManager))) ||
      elementManager == nullptr) {
    return nullptr;
  }
  ITfUIElement* element = nullptr;
  // A found element carries a reference that passes to the caller, who must release it.
  if (FAILED(elementManager->GetUIElement(elementId, &element))) element = nullptr;
  elementManager->Release();
  return element;
}

// Null means the element is of some other kind. A non-null result holds its own reference, to be
// released in addition to the one on the element.
CandidateListUIElement* AsCandidateList(ITfUIElement* element) {
  CandidateListUIElement* candidates = nullptr;
  if (FAILED(element->QueryInterface(kIidCandidateListUIElement, reinterpret_cast<void**>(&candidates)))) {
    return nullptr;
  }
  return candidates;
}

// Units of candidate index, or -1 when it cannot be read.
int CandidateLength(CandidateListUIElement* element, UINT index) {
  BSTR text = nullptr;
  if (FAILED(element->GetString(index, &text)) || text == nullptr) return -1;
  // Counts UTF-16 units without the terminator. The string belongs to this function after
  // GetString, so it is freed before returning.
  const int length = static_cast<int>(std::wcslen(text));
  if (WinApi.SysFreeString != nullptr) WinApi.SysFreeString(text);
  return length;
}

}  // namespace

// Works in two passes, because the block must be allocated at its full size: the first measures
// the strings, the second copies them. The block is a head, then one 32-bit offset per candidate,
// then the zero-terminated strings. The old list is freed first, so a failed allocation leaves no
// list rather than a stale one.
void TextServices_CaptureCandidates(CandidateListUIElement* element) {
  Ime_FreeCandidateList();
  UINT count = 0;
  UINT selection = 0;
  if (FAILED(element->GetCount(&count))) count = 0;
  if (FAILED(element->GetSelection(&selection))) selection = 0;
  // Summed in 64 bits so that the limit check sees the true total. Three candidates of 2, 1 and 4
  // units need the head plus 12 bytes of offsets plus 6, 4 and 10 bytes of text.
  int64_t size = static_cast<int64_t>(sizeof(CandidateListHead)) + 4 * static_cast<int64_t>(count);
  for (UINT i = 0; i < count && size <= INT32_MAX; ++i) {
    const int length = CandidateLength(element, i);
    // An unreadable candidate still gets 2 bytes for an empty string, so the indices of the others
    // do not shift.
    size += length < 0 ? 2 : (static_cast<int64_t>(length) + 1) * 2;
  }
  if (size > INT32_MAX) size = -1;  // logged as a failed allocation
  CandidateListHead* list = Ime_AllocCandidateList(static_cast<int>(size));
  if (list == nullptr) return;
  list->size = static_cast<uint32_t>(size);
  list->count = count;
  list->selection = selection;
  uint8_t* block = reinterpret_cast<uint8_t*>(list);
  // Offsets count from the start of the block. With a head of H bytes and strings of 2, 1 and 4
  // units, they are H+12, H+18 and H+22.
  uint32_t offset = static_cast<uint32_t>(sizeof(CandidateListHead) + 4 * static_cast<size_t>(count));
  for (UINT i = 0; i < count; ++i) {
    std::memcpy(block + sizeof(CandidateListHead) + 4 * static_cast<size_t>(i), &offset, 4);
    wchar_t* destination = reinterpret_cast<wchar_t*>(block + offset);
    const uint32_t room = (static_cast<uint32_t>(size) - offset) / 2;
    destination[0] = 0;
    BSTR text = nullptr;
    if (SUCCEEDED(element->GetString(i, &text)) && text != nullptr) {
      // The string may have changed since it was measured: never past the block.
      uint32_t units = static_cast<uint32_t>(std::wcslen(text));
      if (units + 1 > room) units = room - 1;
      std::memcpy(destination, text, units * sizeof(wchar_t));
      destination[units] = 0;
      offset += (units + 1) * 2;
      if (WinApi.SysFreeString != nullptr) WinApi.SysFreeString(text);
    } else {
      offset += 2;
    }
  }
}

DX_UIElementSink::DX_UIElementSink() : referenceCount_(1) { ++liveSinks; }

DX_UIElementSink::~DX_UIElementSink() { --liveSinks; }

int DX_UIElementSink::LiveCount() { return liveSinks; }

HRESULT STDMETHODCALLTYPE DX_UIElementSink::QueryInterface(REFIID interfaceId, void** object) {
  if (object == nullptr) return E_INVALIDARG;
  if (IsEqualIID(interfaceId, IID_IUnknown) || IsEqualIID(interfaceId, IID_ITfUIElementSink)) {
    *object = static_cast<ITfUIElementSink*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE DX_UIElementSink::AddRef() { return static_cast<ULONG>(++referenceCount_); }

ULONG STDMETHODCALLTYPE DX_UIElementSink::Release() {
  // The count is copied to a local because the member no longer exists once the object has deleted
  // itself.
  const LONG count = --referenceCount_;
  if (count == 0) delete this;
  return static_cast<ULONG>(count);
}

HRESULT STDMETHODCALLTYPE DX_UIElementSink::BeginUIElement(DWORD elementId, WINBOOL* show) {
  ITfUIElement* element = FindElement(elementId);
  if (element == nullptr) return E_INVALIDARG;
  // The library draws the candidates itself.
  if (show != nullptr) *show = FALSE;
  if (CandidateListUIElement* candidates = AsCandidateList(element)) {
    // Only candidate lists are counted, and EndUIElement takes the count back down, so the
    // captured list lasts until the last of them closes.
    ++g_TextInput.openCandidateElements;
    TextServices_CaptureCandidates(candidates);
    candidates->Release();
  }
  element->Release();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE DX_UIElementSink::UpdateUIElement(DWORD elementId) {
  ITfUIElement* element = FindElement(elementId);
  if (element == nullptr) return E_INVALIDARG;
  // Other kinds of element are accepted but change nothing.
  if (CandidateListUIElement* candidates = AsCandidateList(element)) {
    TextServices_CaptureCandidates(candidates);
    candidates->Release();
  }
  element->Release();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE DX_UIElementSink::EndUIElement(DWORD elementId) {
  ITfUIElement* element = FindElement(elementId);
  if (element == nullptr) return E_INVALIDARG;
  if (CandidateListUIElement* candidates = AsCandidateList(element)) {
    // With two lists open, the first end leaves 1 and keeps the block, the second reaches 0 and
    // frees it. The test for a positive count keeps an unmatched end from taking it below zero.
    if (g_TextInput.openCandidateElements > 0 && --g_TextInput.openCandidateElements == 0) {
      Ime_FreeCandidateList();
    }
    candidates->Release();
  }
  element->Release();
  return S_OK;
}

// Each part is checked before it is undone, so this works after a partial start, and a second call
// finds nothing to do.
int TextServices_Stop_PF() {
  TextInputState& state = g_TextInput;
  auto* threadManager = static_cast<ITfThreadMgr*>(state.threadManager);
  auto* sink = static_cast<DX_UIElementSink*>(state.uiElementSink);
  if (threadManager != nullptr) {
    if (sink != nullptr && state.sinkCookie != TF_INVALID_COOKIE) {
      ITfSource* source = nullptr;
      if (SUCCEEDED(threadManager->QueryInterface(IID_ITfSource, reinterpret_cast<void**>(&source))) &&
          source != nullptr) {
        // Unregistering comes before deactivation and release, while the thread manager is still
        // held, and makes the framework let go of the sink.
        source->UnadviseSink(state.sinkCookie);
        source->Release();
      }
    }
    // Balances ActivateEx, which stored a client id only when it succeeded.
    if (state.clientId != kNoClientId) threadManager->Deactivate();
    threadManager->Release();
  }
  // Drops the reference the sink was created with; it deletes itself once no one else holds one.
  if (sink != nullptr) sink->Release();
  state.threadManager = nullptr;
  state.uiElementSink = nullptr;
  state.clientId = kNoClientId;
  state.sinkCookie = TF_INVALID_COOKIE;
  state.openCandidateElements = 0;
  return 0;
}

// Expects a stopped state, since the stored pointers are overwritten. Returns 0 when the sink is
// registered and -1 otherwise, with whatever had been acquired released again.
int TextServices_Start_PF() {
  WinApi_EnsureLoaded();
  TextInputState& state = g_TextInput;
  // Reset before the first exit, so TextServices_Stop_PF cannot mistake old values for a live
  // activation or registration.
  state.clientId = kNoClientId;
  state.sinkCookie = TF_INVALID_COOKIE;
  if (WinApi.CoCreateInstance == nullptr) return -1;
  ITfThreadMgr* threadManager = nullptr;
  if (FAILED(WinApi.CoCreateInstance(CLSID_TF_ThreadMgr, nullptr, CLSCTX_INPROC_SERVER, IID_ITfThreadMgr,
                                     reinterpret_cast<void**>(&threadManager))) ||
      threadManager == nullptr) {
    return -1;
  }
  // Stored at once so that TextServices_Stop_PF can release it if a later step fails.
  state.threadManager = threadManager;
  ITfThreadMgrEx* threadManagerEx = nullptr;
  HRESULT result =
      threadManager->QueryInterface(IID_ITfThreadMgrEx, reinterpret_cast<void**>(&threadManagerEx));
  if (SUCCEEDED(result) && threadManagerEx != nullptr) {
    TfClientId clientId = kNoClientId;
    result = threadManagerEx->ActivateEx(&clientId, TF_TMAE_UIELEMENTENABLEDONLY);
    if (SUCCEEDED(result)) state.clientId = clientId;
    threadManagerEx->Release();
  }
  // A zero id counts as failure even when the call succeeded, because zero is the mark for not
  // activated. The comma expression runs the cleanup and then yields -1.
  if (FAILED(result) || state.clientId == kNoClientId) return TextServices_Stop_PF(), -1;
  auto* sink = new (std::nothrow) DX_UIElementSink();
  if (sink == nullptr) return TextServices_Stop_PF(), -1;
  state.uiElementSink = sink;
  ITfSource* source = nullptr;
  DWORD cookie = TF_INVALID_COOKIE;
  result = threadManager->QueryInterface(IID_ITfSource, reinterpret_cast<void**>(&source));
  if (SUCCEEDED(result) && source != nullptr) {
    result = source->AdviseSink(IID_ITfUIElementSink, static_cast<ITfUIElementSink*>(sink), &cookie);
    source->Release();
  }
  if (FAILED(result) || cookie == TF_INVALID_COOKIE) return TextServices_Stop_PF(), -1;
  // The cookie is what TextServices_Stop_PF needs to unregister the sink, so it is kept only after
  // registration succeeded.
  state.sinkCookie = cookie;
  return 0;
}

}  // namespace DiVod
