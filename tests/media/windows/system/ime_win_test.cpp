/*
 * Runs the text input code's IME handling against a scripted input method instead of the one
 * installed in Windows. The fixture swaps entries of the WinApi function table for fakes that
 * answer from a FakeIme and log the requests they get. A test typically fills that FakeIme, sends
 * a window message through the IME hook or calls an Ime or KeyInput function, then checks
 * g_TextInput, the text of an input handle and the order of the logged calls. Committed text
 * reaches a handle only after Pump. The table, the window pointer and g_TextInput outlive a single
 * test, so the order of setup and teardown matters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "media/base/win_api.h"
#include "media/system/key_input.h"
#include "media/system/text_input.h"
#include "media/system/text_input_hooks.h"
#include "tests/media/base/log_capture.h"
#include "tests/media/system/text_input_fixture.h"

using namespace DiVod;
using TestSupport::FakeSystem;

namespace {

// An input method faked through the function table: what it reports and what it was told.
struct FakeIme {
  std::wstring composition;
  std::wstring result;
  // Counted in UTF-16 units, as Imm32 reports it, not in characters.
  LONG cursorPosition = 0;
  std::vector<int32_t> clauses;
  std::vector<uint8_t> attributes;
  // Raw bytes of a whole candidate list, usually built by CandidateBlock; tests also shorten or
  // corrupt it directly.
  std::vector<uint8_t> candidateBlock;
  // Fails only the read that passes a buffer. The size query before it still answers, so the code
  // under test gets as far as having a size to read.
  bool candidateReadFails = false;
  // The context FakeAssociate regards as the window's current one. It starts at 0x77, a value
  // distinct from kContext, so the first detach hands back something a test can recognise.
  HIMC detachedContext = reinterpret_cast<HIMC>(0x77);
  // Requests in the order they arrived, as short words. Plain reads are not logged, so tests can
  // compare the whole list exactly.
  std::vector<std::string> calls;
};
// The fakes are plain function pointers without room for state, so they find the running test's
// FakeIme here. It is null outside a test, and the fakes that use it do not check.
FakeIme* ime = nullptr;
const HIMC kContext = reinterpret_cast<HIMC>(0x1234);

// Follows the Imm32 convention for reads: without a buffer it returns the bytes needed, otherwise
// it copies what fits and returns the bytes copied. Ten bytes of data give 10 for a size query and
// 4 for a 4-byte buffer.
LONG CopyOut(const void* data, LONG bytes, LPVOID buffer, DWORD bufferBytes) {
  if (buffer == nullptr || bufferBytes == 0) return bytes;
  const LONG copied = bytes < static_cast<LONG>(bufferBytes) ? bytes : static_cast<LONG>(bufferBytes);
  std::memcpy(buffer, data, copied);
  return copied;
}

HIMC WINAPI FakeGetContext(HWND) { return kContext; }
BOOL WINAPI FakeReleaseContext(HWND, HIMC) { return TRUE; }
LONG WINAPI FakeGetCompositionString(HIMC, DWORD part, LPVOID buffer, DWORD bufferBytes) {
  switch (part) {
    case GCS_COMPSTR:
      // Sizes are in bytes even for the wide version of the call, and a wchar_t has 2 bytes on
      // Windows.
      return CopyOut(ime->composition.data(), ime->composition.size() * 2, buffer, bufferBytes);
    case GCS_RESULTSTR:
      return CopyOut(ime->result.data(), ime->result.size() * 2, buffer, bufferBytes);
    case GCS_CURSORPOS:
      // The cursor position is the return value itself; the buffer is not touched.
      return ime->cursorPosition;
    case GCS_COMPCLAUSE:
      return CopyOut(ime->clauses.data(), ime->clauses.size() * 4, buffer, bufferBytes);
    case GCS_COMPATTR:
      return CopyOut(ime->attributes.data(), ime->attributes.size(), buffer, bufferBytes);
  }
  return 0;
}
DWORD WINAPI FakeGetCandidateList(HIMC, DWORD, LPCANDIDATELIST list, DWORD bytes) {
  // A size of 0 is the size query, answered before the failure flag is looked at.
  if (bytes == 0) return ime->candidateBlock.size();
  if (ime->candidateReadFails) return 0;
  return CopyOut(ime->candidateBlock.data(), ime->candidateBlock.size(), list, bytes);
}
BOOL WINAPI FakeNotify(HIMC, DWORD action, DWORD index, DWORD value) {
  ime->calls.push_back("notify " + std::to_string(action) + " " + std::to_string(index) + " " +
                       std::to_string(value));
  return TRUE;
}
BOOL WINAPI FakeSetOpenStatus(HIMC, BOOL open) {
  ime->calls.push_back(open ? "open" : "close");
  return TRUE;
}
BOOL WINAPI FakeGetOpenStatus(HIMC) { return TRUE; }
// One Imm32 call serves three requests, told apart by index: replacing the composition, asking
// which range can be reconverted, and, for whatever index remains, the reconversion itself.
BOOL WINAPI FakeSetCompositionString(HIMC, DWORD index, LPVOID data, DWORD bytes, LPVOID, DWORD) {
  if (index == SCS_SETSTR) {
    ime->calls.push_back("set " + std::to_string(bytes / 2));
    // Keeps the new string, so a test can check the text as well as the logged length. The length
    // is in units: 4 bytes are logged as "set 2".
    ime->composition.assign(static_cast<const wchar_t*>(data), bytes / 2);
    return TRUE;
  }
  auto* request = static_cast<RECONVERTSTRING*>(data);
  if (index == SCS_QUERYRECONVERTSTRING) {
    // The input method narrows the range to the clause it converts: units 1-3.
    request->dwCompStrOffset = 2;
    // RECONVERTSTRING gives offsets in bytes but lengths in characters. Offset 2 is therefore unit
    // 1, and length 2 ends the range at unit 3: in "abcd" that is "bc".
    request->dwCompStrLen = 2;
    ime->calls.push_back("query");
    return TRUE;
  }
  ime->calls.push_back("reconvert");
  return TRUE;
}
// Swaps the context and returns the former one, as ImmAssociateContext does; the caller needs that
// value to attach it again later.
HIMC WINAPI FakeAssociate(HWND, HIMC context) {
  ime->calls.push_back(context == nullptr ? "detach" : "attach");
  const HIMC previous = ime->detachedContext;
  ime->detachedContext = context;
  return previous;
}
BOOL WINAPI FakeEnableIme(HWND, BOOL enable) {
  ime->calls.push_back(enable ? "enable" : "disable");
  return TRUE;
}

// The candidate block as Imm32 lays it out.
std::vector<uint8_t> CandidateBlock(const std::vector<std::wstring>& candidates, uint32_t selection) {
  // Layout: the head, one 4-byte offset per candidate, then the strings. Offsets count from the
  // start of the block. For the single candidate "x" the string starts at 24 + 4 = 28 and the
  // block ends at 32.
  std::vector<uint8_t> block(sizeof(CandidateListHead) + 4 * candidates.size());
  for (const std::wstring& candidate : candidates) {
    const uint32_t offset = block.size();
    // The index comes from the element's address, which works because the loop variable is a
    // reference into the vector. block.data() is fetched anew each time since the insert below may
    // move the storage.
    std::memcpy(block.data() + sizeof(CandidateListHead) + 4 * (&candidate - candidates.data()), &offset, 4);
    const auto* bytes = reinterpret_cast<const uint8_t*>(candidate.c_str());
    // The extra unit copies the terminating zero, so each candidate can be read in place as a C
    // string.
    block.insert(block.end(), bytes, bytes + (candidate.size() + 1) * 2);
  }
  // Filled in last, because its first field is the size of the finished block.
  CandidateListHead head = {
      static_cast<uint32_t>(block.size()), 1, static_cast<uint32_t>(candidates.size()), selection, 0, 9};
  std::memcpy(block.data(), &head, sizeof(head));
  return block;
}

class ImeTest : public TestSupport::TextInputTest {
 protected:
  void SetUp() override {
    TextInputTest::SetUp();
    // Must come before the copy below, and the copy before the first fake, so that TearDown puts
    // back the loaded table and not one with fakes in it.
    WinApi_EnsureLoaded();
    savedTable_ = WinApi;
    ime = &fake_;
    WinApi.ImmGetContext = FakeGetContext;
    WinApi.ImmReleaseContext = FakeReleaseContext;
    WinApi.ImmGetCompositionStringW = FakeGetCompositionString;
    WinApi.ImmGetCandidateListW = FakeGetCandidateList;
    WinApi.ImmNotifyIME = FakeNotify;
    WinApi.ImmSetOpenStatus = FakeSetOpenStatus;
    WinApi.ImmGetOpenStatus = FakeGetOpenStatus;
    WinApi.ImmSetCompositionStringW = FakeSetCompositionString;
    WinApi.ImmAssociateContext = FakeAssociate;
    WinApi.WINNLSEnableIME = FakeEnableIme;
    // A message-only window: a real handle for the code under test, with nothing shown on the
    // screen and no focus taken.
    window_ = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, window_);
    FakeSystem().mainWindow = window_;
  }
  void TearDown() override {
    // The base class cleans up first, while the fakes, the window and the FakeIme are still there
    // for calls it may cause.
    TextInputTest::TearDown();
    WinApi = savedTable_;
    DestroyWindow(window_);
    ime = nullptr;
  }
  // Calls the hook directly instead of posting a message, so the test gets the handler's own
  // return value at once.
  intptr_t Send(UINT message, WPARAM wParam, LPARAM lParam) {
    return TextInput_GetHooks().imeHandleMessage(window_, message, wParam, lParam);
  }

  FakeIme fake_;
  HWND window_ = nullptr;

 private:
  WinApiTable savedTable_{};
};

TEST_F(ImeTest, ResultStringReachesTheHandleInOnePump) {
  const int handle = KeyInput_Make(32, 0, 0, 0, 0, 0);
  KeyInput_Activate(handle);
  EXPECT_EQ(0, Send(WM_IME_STARTCOMPOSITION, 0, 0));
  EXPECT_EQ(1, g_TextInput.composing);
  fake_.composition = L"にほんご";
  EXPECT_EQ(0, Send(WM_IME_COMPOSITION, 0, GCS_COMPSTR));
  EXPECT_STREQ(L"にほんご", g_TextInput.compositionString);
  // The last character lies outside the 16-bit range and takes a surrogate pair, so the test also
  // covers a pair passing through the input buffer unbroken.
  fake_.result = L"日本語\U0001F600";
  fake_.composition = L"";
  // Only the result flag is set, yet the composition has to be refreshed too; otherwise the old
  // reading would stay beside the committed text.
  EXPECT_EQ(0, Send(WM_IME_COMPOSITION, 0, GCS_RESULTSTR));
  EXPECT_STREQ(L"", g_TextInput.compositionString) << "read again after the result";
  EXPECT_EQ(L"", Text(handle)) << "nothing typed before the pump";
  Pump();
  EXPECT_EQ(L"日本語\U0001F600", Text(handle));
  EXPECT_EQ(0, Send(WM_IME_ENDCOMPOSITION, 0, 0));
  EXPECT_EQ(0, g_TextInput.composing);
}

TEST_F(ImeTest, CursorClausesAndAttributesAreFollowed) {
  // Five units but four characters: a at 0, the pair at 1 and 2, b at 3, c at 4. Unit 3 is thus
  // character 2.
  fake_.composition = L"a\U0001F600bc";
  fake_.cursorPosition = 3;  // units: after the pair
  fake_.clauses = {0, 3, 5};
  fake_.attributes = {1, 1, 1, 0, 0};
  Send(WM_IME_COMPOSITION, 0, GCS_COMPSTR | GCS_CURSORPOS | GCS_COMPCLAUSE | GCS_COMPATTR);
  EXPECT_EQ(2, g_TextInput.compositionCursor) << "a pair counts as one character";
  ASSERT_EQ(3, g_TextInput.clauseCount);
  // Clause bounds stay in units, unlike the cursor: the same place is 3 here and 2 there.
  // Attributes also count one per unit, hence 5.
  EXPECT_EQ(3, g_TextInput.clauses[1]);
  EXPECT_EQ(5, g_TextInput.attributeCount);
  fake_.cursorPosition = 99;
  Send(WM_IME_COMPOSITION, 0, GCS_CURSORPOS);
  EXPECT_EQ(4, g_TextInput.compositionCursor) << "a position past the end is the end";
}

TEST_F(ImeTest, CandidateListsAreReadAndFreed) {
  TestSupport::LogCapture log;
  fake_.candidateBlock = CandidateBlock({L"候補", L"校舎", L"\U0001F600"}, 1);
  EXPECT_EQ(0, Send(WM_IME_NOTIFY, IMN_OPENCANDIDATE, 1));
  ASSERT_NE(nullptr, g_TextInput.candidateList);
  EXPECT_EQ(3u, g_TextInput.candidateList->count);
  EXPECT_EQ(1u, g_TextInput.candidateList->selection);
  EXPECT_STREQ(L"校舎", Ime_GetCandidate(1));
  EXPECT_STREQ(L"\U0001F600", Ime_GetCandidate(2));
  EXPECT_EQ(nullptr, Ime_GetCandidate(3));
  EXPECT_EQ(0, Send(WM_IME_NOTIFY, IMN_CLOSECANDIDATE, 1));
  EXPECT_EQ(nullptr, g_TextInput.candidateList);

  // The list was closed above, so a null pointer below means that the failed read left nothing
  // behind.
  fake_.candidateReadFails = true;
  Send(WM_IME_NOTIFY, IMN_CHANGECANDIDATE, 1);
  EXPECT_EQ(nullptr, g_TextInput.candidateList);
  // The line ends there: the next log line starts on its own, with its time.
  EXPECT_TRUE(log.Contains(TestSupport::Utf8(u8"漢字変換候補の取得に失敗しました  BufSize:") +
                           std::to_string(fake_.candidateBlock.size()) + "\r\n"))
      << log.Text();
  // A size too small for a list head is a failed read too.
  fake_.candidateBlock.resize(sizeof(CandidateListHead) - 1);
  Send(WM_IME_NOTIFY, IMN_OPENCANDIDATE, 1);
  EXPECT_EQ(nullptr, g_TextInput.candidateList);
  EXPECT_TRUE(log.Contains(TestSupport::Utf8(u8"漢字変換候補の取得に失敗しました  BufSize:23\r\n")))
      << log.Text();

  // A broken block (offsets past its end) gives no strings.
  fake_.candidateReadFails = false;
  fake_.candidateBlock = CandidateBlock({L"x"}, 0);
  const uint32_t badOffset = 5000;
  // Overwrites entry 0 of the offset table, which directly follows the head. The block has only 32
  // bytes, so 5000 points far outside it.
  std::memcpy(fake_.candidateBlock.data() + sizeof(CandidateListHead), &badOffset, 4);
  Send(WM_IME_NOTIFY, IMN_SETCANDIDATEPOS, 1);
  EXPECT_EQ(nullptr, Ime_GetCandidate(0));
}

TEST_F(ImeTest, CandidateMemoryRunningOutIsLoggedAndTheProgramGoesOn) {
  TestSupport::LogCapture log;
  // A size no allocation can satisfy, which reaches the failure path without using up memory.
  EXPECT_EQ(nullptr, Ime_AllocCandidateList(-1));
  EXPECT_EQ(nullptr, g_TextInput.candidateList);
  EXPECT_TRUE(log.Contains(TestSupport::Utf8(
      u8"漢字変換候補を保存するメモリの確保に失敗しました( 確保しようとしたサイズ -1 バイト )")));
}

TEST_F(ImeTest, SwitchingOffDetachesTheContextAndOnAttachesIt) {
  g_TextInput.imeUseSetting = 0;
  g_TextInput.imeWantedByHandle = 0;
  // With neither the setting nor a handle asking for the IME, the refresh has to turn it off.
  Ime_Refresh(1);
  EXPECT_EQ(0, g_TextInput.imeEnabled);
  EXPECT_EQ(reinterpret_cast<void*>(0x77), g_TextInput.savedImeContext);
  Ime_SetEnabled(1);
  EXPECT_EQ(1, g_TextInput.imeEnabled);
  EXPECT_EQ(nullptr, g_TextInput.savedImeContext);
  // Switching off disables before it detaches, and switching on enables before it attaches.
  const std::vector<std::string> expected = {"disable", "detach", "enable", "attach"};
  EXPECT_EQ(expected, fake_.calls);
  fake_.calls.clear();
  Ime_SetEnabled(1);
  EXPECT_TRUE(fake_.calls.empty()) << "nothing to apply";
  // Switching off must also drop an unfinished composition, or its text would remain with no input
  // method to finish it.
  g_TextInput.compositionString[0] = L'x';
  Ime_SetEnabled(0);
  EXPECT_STREQ(L"", g_TextInput.compositionString);
}

TEST_F(ImeTest, ActivationReSetsTheCompositionOnTheNextPump) {
  g_TextInput.imeEnabled = 1;
  g_TextInput.imeOpen = 1;
  std::wcscpy(g_TextInput.compositionString, L"かな");
  // What the window procedure does on activation.
  const TextInputHooks& hooks = TextInput_GetHooks();
  if (hooks.imeIsEnabled() == 1 && hooks.imeIsOpen() == 1) hooks.imeSetRestoreStep(1);
  Pump();
  // A single pump runs the whole sequence: cancel, close, open twice, then write the saved text
  // back. "set 2" is the two units of that text.
  const std::vector<std::string> expected = {
      "notify " + std::to_string(NI_COMPOSITIONSTR) + " " + std::to_string(CPS_CANCEL) + " 0", "close",
      "open", "open", "set 2"};
  EXPECT_EQ(expected, fake_.calls);
  EXPECT_EQ(L"かな", fake_.composition);
  fake_.calls.clear();
  Pump();
  EXPECT_TRUE(fake_.calls.empty()) << "once";
}

TEST_F(ImeTest, OpenStatusIsReadBackAndContextHidesTheSystemWindows) {
  g_TextInput.imeOpen = 0;
  EXPECT_EQ(0, Send(WM_IME_NOTIFY, IMN_SETOPENSTATUS, 0));
  // The fake reports an open IME at all times, so the 1 can only have come from reading the status
  // back.
  EXPECT_EQ(1, g_TextInput.imeOpen);
  EXPECT_EQ(0, Send(WM_IME_SETCONTEXT, 1, ISC_SHOWUIALL));
}

TEST_F(ImeTest, ReconversionTakesTheRangeOutOfTheText) {
  const int handle = KeyInput_Make(32, 0, 0, 0, 0, 0);
  KeyInput_SetStringW(L"abcd", handle);
  KeyInput_Activate(handle);
  fake_.calls.clear();
  // A null lParam asks for the size alone. The 42 bytes are 4 units of 2 bytes, the 32-byte
  // RECONVERTSTRING and a 2-byte terminator.
  const LRESULT size = Send(WM_IME_REQUEST, IMR_RECONVERTSTRING, 0);
  EXPECT_EQ(2 * 4 + 34, size);
  std::vector<uint8_t> buffer(size);
  EXPECT_EQ(size, Send(WM_IME_REQUEST, IMR_RECONVERTSTRING, reinterpret_cast<LPARAM>(buffer.data())));
  const auto* request = reinterpret_cast<const RECONVERTSTRING*>(buffer.data());
  EXPECT_EQ(4u, request->dwStrLen);
  EXPECT_EQ(32u, request->dwStrOffset);
  // Ten bytes: the four units and the terminating zero.
  EXPECT_EQ(0, std::memcmp(buffer.data() + 32, L"abcd", 10));
  const std::vector<std::string> expected = {"query", "reconvert"};
  EXPECT_EQ(expected, fake_.calls);
  // The fake narrowed the range to units 1-3, so "bc" leaves the text and the cursor stands at 1,
  // where it was cut out.
  EXPECT_EQ(L"ad", Text(handle)) << "the reconverted clause comes back as the composition";
  EXPECT_EQ(1, KeyInput_GetData(handle)->cursor);
}

TEST_F(ImeTest, DrawnCandidatePageIsToldToTheIme) {
  // A fixed-width drawer with room for a whole page.
  KeyInputDrawer drawer = {};
  drawer.getDefaultFont = [] { return 1; };
  drawer.getFontSize = [](int) { return 16; };
  // Width depends on the length alone, so the layout does not vary with installed fonts.
  drawer.getTextWidth = [](const wchar_t*, int length, int, int, double, double) { return 8 * length; };
  drawer.drawText = [](int, int, const wchar_t*, int, uint32_t, int, uint32_t, int, double, double) {
    return 0;
  };
  drawer.drawBox = [](int, int, int, int, uint32_t, int) { return 0; };
  drawer.getDrawArea = [](int* left, int* top, int* right, int* bottom) {
    *left = 0;
    *top = 0;
    *right = 640;
    *bottom = 480;
    return 0;
  };
  // The drawer is shared beyond this test, so the former one is kept and put back at the end.
  const KeyInputDrawer previous = KeyInput_SetDrawer(drawer);
  const int handle = KeyInput_Make(16, 0, 0, 0, 0, 0);
  KeyInput_Activate(handle);
  g_TextInput.imeOpen = 1;
  fake_.composition = L"かんじ";
  Send(WM_IME_COMPOSITION, 0, GCS_COMPSTR);
  fake_.candidateBlock = CandidateBlock({L"1", L"2", L"3", L"4", L"5", L"6", L"7"}, 6);
  Send(WM_IME_NOTIFY, IMN_OPENCANDIDATE, 1);
  fake_.calls.clear();
  EXPECT_EQ(0, KeyInput_Draw(0, 0, handle, 1));
  // Seven candidates with number 6 selected: at 5 per page the selection is on the second page,
  // which starts at 5.
  const std::vector<std::string> expected = {"notify " + std::to_string(NI_SETCANDIDATE_PAGESIZE) + " 0 5",
                                             "notify " + std::to_string(NI_SETCANDIDATE_PAGESTART) + " 0 5"};
  EXPECT_EQ(expected, fake_.calls);
  fake_.calls.clear();
  EXPECT_EQ(0, KeyInput_Draw(0, 0, handle, 0));
  EXPECT_TRUE(fake_.calls.empty()) << "no candidates asked for";
  KeyInput_SetDrawer(previous);
  g_TextInput.imeOpen = 0;
}

TEST_F(ImeTest, ClearingTheBufferCancelsAnOpenComposition) {
  Ime_SetEnabled(1);
  g_TextInput.imeOpen = 1;
  std::wcscpy(g_TextInput.compositionString, L"あ");
  // Enabling may log calls of its own; clearing them leaves just those of CharBuf_Clear to
  // compare.
  fake_.calls.clear();
  CharBuf_Clear();
  const std::vector<std::string> expected = {"notify " + std::to_string(NI_COMPOSITIONSTR) + " " +
                                             std::to_string(CPS_CANCEL) + " 0"};
  EXPECT_EQ(expected, fake_.calls);
  EXPECT_STREQ(L"", g_TextInput.compositionString);
  g_TextInput.imeOpen = 0;
  fake_.calls.clear();
  CharBuf_Clear();
  EXPECT_TRUE(fake_.calls.empty()) << "nothing to cancel while the IME is closed";
  Ime_SetEnabled(0);
}

}  // namespace
