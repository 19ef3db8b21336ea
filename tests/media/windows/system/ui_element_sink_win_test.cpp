/*
 * Drives a UI element sink through its COM callbacks and checks what it leaves in the global
 * g_TextInput. The sink gets only an element id; it finds the element by asking the thread manager
 * stored in g_TextInput, here a fake that hands out a fake candidate element. Begin and update
 * copy the element's strings into the candidate list, and end drops that list. Both fakes count
 * their references, so a leaked one shows as a count above 1. The other cases cover the sink's own
 * lifetime, a list too large to allocate, and the real start and end of text services.
 */
#include "media/windows/system/ui_element_sink_win.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/system/text_input.h"
#include "tests/media/base/log_capture.h"
#include "tests/media/system/text_input_fixture.h"

using namespace DiVod;

namespace {

// A candidate element with fixed candidates; an unreadable one answers E_FAIL.
class FakeCandidates final : public CandidateListUIElement {
 public:
  std::vector<std::wstring> candidates;
  UINT selection = 0;
  // Lets GetCount claim more strings than the list holds, so a huge list can be announced without
  // building one.
  UINT reportedCount = 0;  // 0: the number of candidates
  int unreadable = -1;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_ITfUIElement) ||
        IsEqualIID(id, kIidCandidateListUIElement)) {
      *object = this;
      ++references;
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  // Never deletes: the fakes live on the test's stack, and the count is only a tally for the test
  // to read.
  ULONG STDMETHODCALLTYPE Release() override { return --references; }
  HRESULT STDMETHODCALLTYPE GetDescription(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetGUID(GUID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Show(WINBOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE IsShown(WINBOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetUpdatedFlags(DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDocumentMgr(ITfDocumentMgr**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetCount(UINT* count) override {
    *count = reportedCount != 0 ? reportedCount : static_cast<UINT>(candidates.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSelection(UINT* index) override {
    *index = selection;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetString(UINT index, BSTR* text) override {
    // The default of -1 matches no index in use. With 1 set in a list of three, indexes 0 and 2
    // still answer and only 1 fails.
    if (static_cast<int>(index) == unreadable || index >= candidates.size()) return E_FAIL;
    *text = SysAllocString(candidates[index].c_str());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPageIndex(UINT*, UINT, UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetPageIndex(UINT*, UINT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetCurrentPage(UINT*) override { return E_NOTIMPL; }

  ULONG references = 1;
};

// Stands for the thread manager: it answers the element-manager interface with itself and knows
// one element, id 5.
class FakeElementManager final : public ITfUIElementMgr {
 public:
  // Keeps a plain pointer without taking a reference, so the element must outlive the manager; the
  // test declares it first.
  explicit FakeElementManager(FakeCandidates* element) : element_(element) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_ITfUIElementMgr)) {
      *object = this;
      ++references;
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  ULONG STDMETHODCALLTYPE Release() override { return --references; }
  HRESULT STDMETHODCALLTYPE BeginUIElement(ITfUIElement*, WINBOOL*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UpdateUIElement(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EndUIElement(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetUIElement(DWORD id, ITfUIElement** element) override {
    if (id != 5) return E_INVALIDARG;
    // This reference belongs to the caller, which has to release it.
    element_->AddRef();
    *element = element_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE EnumUIElements(IEnumTfUIElements**) override { return E_NOTIMPL; }

  ULONG references = 1;

 private:
  FakeCandidates* element_;
};

class UIElementSinkTest : public TestSupport::TextInputTest {};

TEST_F(UIElementSinkTest, ReferenceRules) {
  // Counts are compared with this baseline, so a sink alive elsewhere does not disturb the result.
  const int liveBefore = DX_UIElementSink::LiveCount();
  auto* sink = new DX_UIElementSink();
  EXPECT_EQ(liveBefore + 1, DX_UIElementSink::LiveCount());
  EXPECT_EQ(E_INVALIDARG, sink->QueryInterface(IID_IUnknown, nullptr));
  // Starts non-null so that the null check below proves a refused query clears the output.
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(E_NOINTERFACE, sink->QueryInterface(IID_ITfSource, &object));
  EXPECT_EQ(nullptr, object);
  EXPECT_EQ(S_OK, sink->QueryInterface(IID_IUnknown, &object));
  EXPECT_EQ(static_cast<ITfUIElementSink*>(sink), object);
  EXPECT_EQ(S_OK, sink->QueryInterface(IID_ITfUIElementSink, &object));
  // The refused query added nothing, so this call makes 1 + 2 + 1 = 4.
  EXPECT_EQ(4u, sink->AddRef()) << "1 at creation, 2 from the queries";
  EXPECT_EQ(3u, sink->Release());
  EXPECT_EQ(2u, sink->Release());
  EXPECT_EQ(1u, sink->Release());
  EXPECT_EQ(liveBefore + 1, DX_UIElementSink::LiveCount());
  // The last reference goes here, so the sink must not be touched afterwards; the static count
  // shows the deletion.
  EXPECT_EQ(0u, sink->Release());
  EXPECT_EQ(liveBefore, DX_UIElementSink::LiveCount()) << "deleted at 0";
}

TEST_F(UIElementSinkTest, CandidateElementsAreCapturedHiddenAndFreed) {
  FakeCandidates element;
  element.candidates = {L"漢字", L"感じ", L"幹事"};
  element.selection = 2;
  element.unreadable = 1;
  FakeElementManager manager(&element);
  // No reference is taken for this pointer, which is why the manager's count is still expected to
  // be 1 at the end.
  g_TextInput.threadManager = static_cast<ITfUIElementMgr*>(&manager);
  auto* sink = new DX_UIElementSink();

  WINBOOL show = TRUE;
  EXPECT_EQ(E_INVALIDARG, sink->BeginUIElement(9, &show)) << "an unknown element";
  EXPECT_EQ(TRUE, show);
  EXPECT_EQ(S_OK, sink->BeginUIElement(5, &show));
  EXPECT_EQ(FALSE, show) << "the system must not show its candidate window";
  EXPECT_EQ(1, g_TextInput.openCandidateElements);
  ASSERT_NE(nullptr, g_TextInput.candidateList);
  EXPECT_EQ(3u, g_TextInput.candidateList->count);
  EXPECT_EQ(2u, g_TextInput.candidateList->selection);
  // Strings are counted with their terminators: two characters and the end take 3 * 2 = 6 bytes,
  // while the unreadable one keeps only its end. The sum is 50.
  EXPECT_EQ(24 + 12 + 6 + 2 + 6, g_TextInput.candidateListBytes) << "2 bytes for the unreadable string";
  EXPECT_STREQ(L"漢字", Ime_GetCandidate(0));
  EXPECT_STREQ(L"", Ime_GetCandidate(1));
  EXPECT_STREQ(L"幹事", Ime_GetCandidate(2));

  // A shorter list shows that an update replaces the capture instead of adding to it: the count
  // falls from 3 to 1.
  element.candidates = {L"新"};
  element.unreadable = -1;
  EXPECT_EQ(S_OK, sink->UpdateUIElement(5));
  EXPECT_EQ(1u, g_TextInput.candidateList->count);
  EXPECT_STREQ(L"新", Ime_GetCandidate(0));
  EXPECT_EQ(E_INVALIDARG, sink->UpdateUIElement(6));
  EXPECT_EQ(E_INVALIDARG, sink->EndUIElement(6));
  EXPECT_NE(nullptr, g_TextInput.candidateList) << "an unknown id changes nothing";
  EXPECT_EQ(S_OK, sink->EndUIElement(5));
  EXPECT_EQ(0, g_TextInput.openCandidateElements);
  EXPECT_EQ(nullptr, g_TextInput.candidateList);

  EXPECT_EQ(1u, element.references) << "every element reference given back";
  EXPECT_EQ(1u, manager.references);
  sink->Release();
  // Cleared by hand because the manager is about to leave the stack and the global would be left
  // dangling.
  g_TextInput.threadManager = nullptr;
}

TEST_F(UIElementSinkTest, CandidateMemoryRunningOutIsLoggedAndNoListKept) {
  TestSupport::LogCapture log;
  FakeCandidates element;
  element.reportedCount = 0x40000000;  // more than a block can hold
  // Called directly, without sink or manager, since only the copying is under test.
  TextServices_CaptureCandidates(&element);
  EXPECT_EQ(nullptr, g_TextInput.candidateList);
  EXPECT_TRUE(log.Contains(TestSupport::Utf8(u8"漢字変換候補を保存するメモリの確保に失敗しました")));
}

TEST_F(UIElementSinkTest, TextServicesStartWholeOrNotAtAllAndEndClean) {
  const int liveBefore = DX_UIElementSink::LiveCount();
  // The result is kept because only a successful call, S_FALSE included, may be paired with
  // CoUninitialize.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  TestSupport::FakeSystem().osVersionCode = 0x10C;
  CharBuf_Initialize();
  // Whether text services start depends on the machine, so both outcomes pass as long as manager,
  // sink and client id agree.
  const bool started = g_TextInput.threadManager != nullptr;
  if (started) {
    EXPECT_NE(nullptr, g_TextInput.uiElementSink);
    EXPECT_NE(0u, g_TextInput.clientId);
  } else {
    EXPECT_EQ(nullptr, g_TextInput.uiElementSink) << "what was made is released";
    EXPECT_EQ(liveBefore, DX_UIElementSink::LiveCount());
  }
  // Runs in both outcomes, and before CoUninitialize, so that COM objects are released while the
  // apartment still exists.
  CharBuf_Terminate();
  EXPECT_EQ(nullptr, g_TextInput.threadManager);
  EXPECT_EQ(nullptr, g_TextInput.uiElementSink);
  EXPECT_EQ(liveBefore, DX_UIElementSink::LiveCount()) << "the sink is released at the end";
  if (SUCCEEDED(com)) CoUninitialize();
}

}  // namespace
