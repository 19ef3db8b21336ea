// ctest: RUN_SERIAL (uses the session-wide clipboard)
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "media/base/win_api.h"
#include "media/system/system_core.h"
#include "media/system/window.h"
#include "tests/media/base/log_capture.h"
#include "tests/support/library_session.h"

using namespace DiVod;

namespace {

struct FakeVersion {
  DWORD major, minor, build;
};
// The fakes have the signatures of Windows functions and take no context, so each case passes its
// answers through these variables.
FakeVersion reported{};  // what GetVersionEx says
FakeVersion real{};      // what RtlGetVersion says
bool atLeastTen = false;

BOOL WINAPI FakeGetVersionEx(LPOSVERSIONINFOW version) {
  version->dwMajorVersion = reported.major;
  version->dwMinorVersion = reported.minor;
  version->dwBuildNumber = reported.build;
  version->dwPlatformId = VER_PLATFORM_WIN32_NT;
  version->szCSDVersion[0] = 0;
  return TRUE;
}

LONG WINAPI FakeRtlGetVersion(OSVERSIONINFOW* version) {
  version->dwMajorVersion = real.major;
  version->dwMinorVersion = real.minor;
  version->dwBuildNumber = real.build;
  // Zero is the NTSTATUS for success.
  return 0;
}

BOOL WINAPI FakeVerifyVersionInfo(LPOSVERSIONINFOEXW wanted, DWORD, DWORDLONG) {
  // Only a question about version 10 or later depends on the case; lower versions are confirmed.
  return wanted->dwMajorVersion >= 10 ? atLeastTen : TRUE;
}

TEST(SystemInfo, OsVersionCodeFromTheVersionQueries) {
  struct Case {
    const char* name;
    FakeVersion reported;
    FakeVersion real;
    bool withRtl;
    bool atLeastTen;
    int code;
    const wchar_t* text;
  };
  // The 6.2 answer of GetVersionEx is not final: with 6.3 build 9600 from RtlGetVersion the code
  // becomes 0x10B. Windows 10 and 11 both report 10.0, so the build decides, 19045 giving 0x10C
  // and 22000 giving 0x10D. Without RtlGetVersion no build is known and the expected text has
  // none.
  const Case cases[] = {
      {"win7 told by GetVersionEx", {6, 1, 7601}, {0, 0, 0}, true, false, 0x109, L"Windows7 ( Build 7601"},
      {"win81 behind the 6.2 answer", {6, 2, 9200}, {6, 3, 9600}, true, false, 0x10B, L"Windows8.1 ( Build 9600"},
      {"win10", {6, 2, 9200}, {10, 0, 19045}, true, false, 0x10C, L"Windows10 ( Build 19045"},
      {"win11 from build 22000", {6, 2, 9200}, {10, 0, 22000}, true, false, 0x10D, L"Windows11 ( Build 22000"},
      {"no RtlGetVersion: at least 10", {6, 2, 9200}, {0, 0, 0}, false, true, 0x10C, L"Windows10 After"},
      {"no RtlGetVersion: 8.1 or 8", {6, 2, 9200}, {0, 0, 0}, false, false, 0x10B, L"Windows8.1"},
      {"XP", {5, 1, 2600}, {0, 0, 0}, true, false, 0x107, L"WindowsXP ( Build 2600"},
  };
  // The table has to be filled before its entries are saved, or the restore at the end would put
  // back unloaded ones.
  WinApi_Load();
  const auto savedGetVersion = WinApi.GetVersionExW;
  const auto savedRtl = WinApi.RtlGetVersion;
  const auto savedVerify = WinApi.VerifyVersionInfoW;
  TestSupport::LogCapture log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reported = c.reported;
    real = c.real;
    atLeastTen = c.atLeastTen;
    WinApi.GetVersionExW = FakeGetVersionEx;
    // A null entry stands for a system that lacks the function.
    WinApi.RtlGetVersion = c.withRtl ? FakeRtlGetVersion : nullptr;
    WinApi.VerifyVersionInfoW = FakeVerifyVersionInfo;
    // Resets the code, so that a result left by the previous case cannot pass for this one.
    Window_State().osVersionCode = -1;
    EXPECT_EQ(0, System_LogSystemInfo());
    EXPECT_EQ(c.code, Window_State().osVersionCode);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(0, std::wstring(Window_State().systemInfoText).rfind(c.text, 0)) << Window_State().systemInfoText;
  }
  // The table is shared by the whole process, so later tests need the real functions back.
  WinApi.GetVersionExW = savedGetVersion;
  WinApi.RtlGetVersion = savedRtl;
  WinApi.VerifyVersionInfoW = savedVerify;
  EXPECT_GT(Window_State().processorCount, 0);
  EXPECT_TRUE(log.Contains(TestSupport::Utf8(u8"VUライブラリ Ver3.24a")));
}

// The library is started once for the suite, and its tests share that session and the clipboard.
class Clipboard : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(0, TestSupport::StartLibraryWithTitle("ClipboardTest")); }
  static void TearDownTestSuite() { Library_End(); }
};

TEST_F(Clipboard, WideTextRoundTripsAndTheSizeQueryCountsBytes) {
  const std::wstring text = L"日本語😀";
  ASSERT_EQ(0, Clipboard_SetText(text.c_str()));
  const int size = Clipboard_GetText(nullptr, 0);
  // The emoji is a surrogate pair, so the text has 5 units: (5 + 1) * 2 + 1 = 13.
  EXPECT_EQ(static_cast<int>((text.size() + 1) * sizeof(wchar_t)) + 1, size) << "bytes plus one, not characters";
  wchar_t buffer[32] = {};
  ASSERT_EQ(0, Clipboard_GetText(buffer, sizeof(buffer)));
  EXPECT_EQ(text, buffer);
}

TEST_F(Clipboard, CopyStopsAtTheBufferSizeWithoutHalvingAPair) {
  ASSERT_EQ(0, Clipboard_SetText(L"日本語😀"));
  struct Case {
    int bufferBytes;
    const wchar_t* expected;
  };
  // 8 bytes hold three characters and the terminator. 10 bytes would have room for only half of
  // the emoji's pair, so it is dropped whole; 12 bytes take everything, and 2 bytes only the
  // terminator.
  const Case cases[] = {{8, L"日本語"}, {10, L"日本語"}, {12, L"日本語😀"}, {4, L"日"}, {2, L""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bufferBytes);
    wchar_t buffer[16];
    // The filler makes a write beyond the given size visible, since the real array is larger than
    // any size passed.
    for (wchar_t& unit : buffer) unit = L'#';
    ASSERT_EQ(0, Clipboard_GetText(buffer, c.bufferBytes));
    EXPECT_EQ(std::wstring(c.expected), buffer);
    EXPECT_EQ(L'#', buffer[c.bufferBytes / 2]) << "nothing written past the buffer";
  }
}

TEST_F(Clipboard, NoTextGivesMinusOne) {
  // EmptyClipboard works only while the clipboard is open, and it must be closed again before
  // others can open it.
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  CloseClipboard();
  EXPECT_EQ(-1, Clipboard_GetText(nullptr, 0));
  wchar_t buffer[4];
  EXPECT_EQ(-1, Clipboard_GetText(buffer, sizeof(buffer)));
}

}  // namespace
