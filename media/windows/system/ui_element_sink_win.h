#pragma once

// The Text Services Framework side of the IME: a UI-element sink that keeps the system's
// candidate window hidden and captures the candidate list for the library to draw.
#include "media/base/win_api.h"
// msctf.h builds on the COM headers that win_api.h brings in.
#include <msctf.h>

namespace DiVod {

// The candidate-list UI element, which the system headers in use do not declare.
// {EA1EA138-19DF-11D7-A6D2-00065B84435C}
inline constexpr IID kIidCandidateListUIElement = {
    0xea1ea138, 0x19df, 0x11d7, {0xa6, 0xd2, 0x00, 0x06, 0x5b, 0x84, 0x43, 0x5c}};
struct CandidateListUIElement : public ITfUIElement {
  virtual HRESULT STDMETHODCALLTYPE GetUpdatedFlags(DWORD* flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDocumentMgr(ITfDocumentMgr** documentManager) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCount(UINT* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSelection(UINT* index) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetString(UINT index, BSTR* text) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPageIndex(UINT* index, UINT size, UINT* pageCount) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPageIndex(UINT* index, UINT pageCount) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurrentPage(UINT* page) = 0;
};

// Reference count starts at 1; the object deletes itself when it drops to 0. Elements are looked
// up through the text-input state's thread manager.
class DX_UIElementSink final : public ITfUIElementSink {
 public:
  DX_UIElementSink();
  DX_UIElementSink(const DX_UIElementSink&) = delete;
  DX_UIElementSink& operator=(const DX_UIElementSink&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID interfaceId, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE BeginUIElement(DWORD elementId, WINBOOL* show) override;
  HRESULT STDMETHODCALLTYPE UpdateUIElement(DWORD elementId) override;
  HRESULT STDMETHODCALLTYPE EndUIElement(DWORD elementId) override;

  // Sinks alive in the process, for leak checks.
  static int LiveCount();

 private:
  ~DX_UIElementSink();
  LONG referenceCount_;
};

// Replaces the candidate list by the element's candidates.
void TextServices_CaptureCandidates(CandidateListUIElement* element);

}  // namespace DiVod
