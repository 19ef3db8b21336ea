/*
 * Checks the table of system functions that WinApi_Load fills at run time, and the wrappers that
 * call through it. The table is one process-wide object, so the cases share it: they swap the two
 * loader hooks before a load, or overwrite fields after it, and the fixture's TearDown rebuilds
 * the table. Clearing wideFunctionsWork sends the wrappers down their narrow path, which is then
 * compared with direct calls to the wide system functions. The last cases create COM objects, in
 * place and from a loader thread whose request the pumping main thread serves.
 */
#include "media/base/win_api.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <string>

#include "media/base/async_load.h"
#include "media/base/char_code.h"
#include "media/base/message_box.h"
#include "media/base/thread.h"
#include "tests/media/base/log_capture.h"
#include "tests/support/counting_heap.h"
#include "tests/support/main_thread_pump.h"

using namespace DiVod;

namespace {

// Each case leaves a freshly loaded table with the system's loader behind it.
class WinApiTest : public ::testing::Test {
 protected:
  // The order matters: a load on a loaded table returns at once, so the table is released first
  // and the system hooks are back before the load that uses them. The release also drops entries a
  // case has overwritten, such as MessageBoxA.
  void TearDown() override {
    WinApi_Release();
    g_WinApiLoadLibrary = WinApi_LoadLibrary_PF;
    g_WinApiGetProcAddress = WinApi_GetProcAddress_PF;
    WinApi_Load();
  }
};

// Walks the table by index and tallies entries per library. Missing entries are gathered into one
// string, so a single failure names them all instead of stopping at the first.
TEST_F(WinApiTest, EveryEntryResolvesUnderTheTestSystem) {
  // Entries the test system does not provide would be listed here with the reason; the Wine
  // in use provides all 367.
  const std::set<std::string> knownMissing = {};
  WinApi_EnsureLoaded();
  std::string missing;
  int libraries[kWinApiLibraryCount] = {};
  for (int i = 0; i < kWinApiFunctionCount; ++i) {
    ASSERT_NE(nullptr, WinApi_GetFunctionName(i));
    ++libraries[WinApi_GetFunctionLibrary(i)];
    if (WinApi_GetFunctionEntry(i) == nullptr && knownMissing.count(WinApi_GetFunctionName(i)) == 0) {
      missing += std::string(" ") + WinApi_GetLibraryName(WinApi_GetFunctionLibrary(i)) + ":" +
                 WinApi_GetFunctionName(i);
    }
  }
  EXPECT_EQ("", missing) << "entries missing under the test system";
  // The count itself is one past the last valid index, and asking for it yields null rather than a
  // read beyond the table.
  EXPECT_EQ(nullptr, WinApi_GetFunctionName(kWinApiFunctionCount));
  // Indexed by library, so the 93 at index 3 belongs to modules[3]. The figures add up to 367; an
  // entry added to or taken from the table needs its library's figure changed here.
  const int expectedCounts[kWinApiLibraryCount] = {24, 11, 15, 93, 7, 4, 1, 2, 138, 39,
                                                   8,  4,  1,  8,  3, 1, 3, 3, 2};
  for (int library = 0; library < kWinApiLibraryCount; ++library) {
    EXPECT_EQ(expectedCounts[library], libraries[library]) << WinApi_GetLibraryName(library);
    EXPECT_NE(nullptr, WinApi.modules[library]) << WinApi_GetLibraryName(library);
  }
  // Windows ignores case in library names, but these are two separate slots, with 7 and 2 entries.
  // The comparison is case-sensitive and so pins both spellings and their order.
  EXPECT_STREQ("ole32.dll", WinApi_GetLibraryName(4));
  EXPECT_STREQ("Ole32.dll", WinApi_GetLibraryName(7));
  EXPECT_EQ(1, WinApi.wideFunctionsWork);
}

TEST_F(WinApiTest, LoadAndReleaseAreIdempotentAndReleaseClearsEverything) {
  EXPECT_EQ(0, WinApi_Load());
  HMODULE kernel = WinApi.modules[3];
  EXPECT_EQ(0, WinApi_Load()) << "a second load returns at once";
  EXPECT_EQ(kernel, WinApi.modules[3]);
  EXPECT_EQ(0, WinApi_Release());
  EXPECT_EQ(0, WinApi.loaded);
  for (HMODULE module : WinApi.modules) EXPECT_EQ(nullptr, module);
  // An assertion rather than an expectation, so a release that clears nothing reports one index
  // and not hundreds.
  for (int i = 0; i < kWinApiFunctionCount; ++i) ASSERT_EQ(nullptr, WinApi_GetFunctionEntry(i)) << i;
  EXPECT_EQ(0, WinApi_Release()) << "releasing an unloaded table";
  // Shows that the ensure step looks at the current state: it fills the table again after a
  // release, not just once per process.
  WinApi_EnsureLoaded();
  EXPECT_EQ(1, WinApi.loaded);
  EXPECT_NE(nullptr, WinApi.CreateFileW);
}

// dpiValue starts at a value other than the one expected, so the check cannot pass on its initial
// state. The counter is reset by the cases that use it.
int dpiCalls = 0;
PROCESS_DPI_AWARENESS dpiValue = PROCESS_DPI_UNAWARE;
HRESULT WINAPI CountingSetDpiAwareness(PROCESS_DPI_AWARENESS value) {
  ++dpiCalls;
  dpiValue = value;
  return S_OK;
}

FARPROC CountDpiCalls(HMODULE module, const char*, const char* functionName) {
  if (std::strcmp(functionName, "SetProcessDpiAwareness") == 0) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(CountingSetDpiAwareness));
  }
  return GetProcAddress(module, functionName);
}

HMODULE RefuseShcore(const char* libraryName) {
  return std::strcmp(libraryName, "shcore.dll") == 0 ? nullptr : LoadLibraryA(libraryName);
}

// Whichever path loads the table, the process is declared system-DPI-aware with it.
TEST_F(WinApiTest, EveryFreshLoadMakesTheDpiCall) {
  // The table may already be loaded, and a hook has no effect until a fresh load consults it.
  WinApi_Release();
  g_WinApiGetProcAddress = CountDpiCalls;
  dpiCalls = 0;
  WinApi_Load();  // loaded directly, not through the set-up step
  EXPECT_EQ(1, dpiCalls);
  EXPECT_EQ(PROCESS_SYSTEM_DPI_AWARE, dpiValue);
  WinApi_EnsureLoaded();
  WinApi_Load();
  EXPECT_EQ(1, dpiCalls) << "a loaded table makes no second call";
  WinApi_Release();
  WinApi_EnsureLoaded();
  // The counter was not reset after the first load, so 2 means one call for each of the two fresh
  // loads.
  EXPECT_EQ(2, dpiCalls);
}

// With the library refused, its entries stay null and the load must step over the DPI call instead
// of calling through a null pointer. The load still counts as done.
TEST_F(WinApiTest, MissingShcoreSkipsTheDpiCall) {
  WinApi_Release();
  g_WinApiLoadLibrary = RefuseShcore;
  g_WinApiGetProcAddress = CountDpiCalls;
  dpiCalls = 0;
  WinApi_EnsureLoaded();
  EXPECT_EQ(1, WinApi.loaded);
  EXPECT_EQ(0, dpiCalls);
  EXPECT_EQ(nullptr, WinApi.SetProcessDpiAwareness);
  EXPECT_EQ(nullptr, WinApi.GetDpiForMonitor);
  EXPECT_NE(nullptr, WinApi.DwmGetWindowAttribute) << "the libraries after it still load";
}

TEST_F(WinApiTest, WrappersWithWideFunctionsCallTheWideForm) {
  WinApi_EnsureLoaded();
  wchar_t viaWrapper[1024];
  wchar_t direct[1024];
  EXPECT_EQ(GetCurrentDirectoryW(1024, direct), WinApi_GetCurrentDirectory(1024, viaWrapper));
  EXPECT_STREQ(direct, viaWrapper);
  HDC screen = GetDC(nullptr);
  LOGFONTW font{};
  font.lfCharSet = DEFAULT_CHARSET;
  // The callback returns 0, which stops the enumeration at the first font and becomes the
  // function's result. The narrow path gives -1 here, so 0 also tells which path was taken.
  const int result = WinApi_EnumFontFamiliesEx(
      screen, &font, [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM) -> int { return 0; }, 0, 0);
  EXPECT_EQ(0, result) << "what EnumFontFamiliesExW returns";
  ReleaseDC(nullptr, screen);
}

// The narrow fallback converts strings to the current narrow code and back.
TEST_F(WinApiTest, NarrowFallbackConvertsPathsAndRecords) {
  WinApi_EnsureLoaded();
  WinApi.wideFunctionsWork = 0;  // the narrow fallback, as on a system whose wide functions do nothing

  wchar_t narrowWay[1024];
  wchar_t wideWay[1024];
  // The wrapper's length must count wide characters of the converted path, not narrow bytes; the
  // two can differ when the path holds non-ASCII characters.
  const DWORD length = WinApi_GetCurrentDirectory(1024, narrowWay);
  EXPECT_EQ(GetCurrentDirectoryW(1024, wideWay), length);
  EXPECT_STREQ(wideWay, narrowWay);

  // A folder path longer than the local conversion buffer allows.
  TestSupport::ScratchFolder scratch(L"dvnarrow");
  // The folder name is 79 characters, 80 with its backslash, so a scratch path of 11 or more
  // passes the assertion below. The scratch path varies by machine, hence the check.
  const std::wstring folder =
      scratch.path() + L"\\a_rather_long_folder_name_so_that_the_whole_path_passes_eighty_three_characters";
  ASSERT_GT(folder.size(), 90u);
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  const std::wstring file = folder + L"\\narrow file.txt";
  // CREATE_NEW fails on an existing file, so a valid handle means the wrapper itself made this
  // one. The share mode of 0 means the handle must be closed before the file can be found
  // deletable.
  HANDLE handle =
      WinApi_CreateFile(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, handle);
  DWORD written = 0;
  WriteFile(handle, "12345", 5, &written, nullptr);
  CloseHandle(handle);

  WIN32_FIND_DATAW found{};
  HANDLE find = WinApi_FindFirstFile((folder + L"\\*.txt").c_str(), &found);
  ASSERT_NE(INVALID_HANDLE_VALUE, find);
  EXPECT_STREQ(L"narrow file.txt", found.cFileName);
  // The five bytes written above come back as the size, which shows that the record's numeric
  // fields are carried over along with the converted name.
  EXPECT_EQ(5u, found.nFileSizeLow);
  EXPECT_FALSE(WinApi_FindNextFile(find, &found));
  FindClose(find);

  EXPECT_TRUE(WinApi_DeleteFile(file.c_str()));
  EXPECT_FALSE(TestSupport::FileExists(file));

  wchar_t temp[MAX_PATH + 1];
  wchar_t expectedTemp[MAX_PATH + 1];
  EXPECT_EQ(GetTempPathW(MAX_PATH + 1, expectedTemp), WinApi_GetTempPath(MAX_PATH + 1, temp));
  EXPECT_STREQ(expectedTemp, temp);

  // The null device and callback are harmless only because this path returns before using them.
  EXPECT_EQ(-1, WinApi_EnumFontFamiliesEx(nullptr, nullptr, nullptr, 0, 0))
      << "no narrow form: -1 without a call";
  EXPECT_EQ(0u, WinApi_GetCharacterPlacement(nullptr, L"x", 1, 0, nullptr, 0));

  wchar_t mixed[] = L"MiXeD Text";
  // The count of 10 leaves out the terminator, and the text is changed in place, so it has to be a
  // writable array.
  EXPECT_EQ(10u, WinApi_CharLowerBuff(mixed, 10));
  EXPECT_STREQ(L"mixed text", mixed);
  EXPECT_EQ(4, WinApi_lstrlenW(L"four"));
  EXPECT_EQ(0, WinApi_lstrcmpW(L"same", L"same"));
  EXPECT_GT(0, WinApi_lstrcmpW(L"abc", L"abd"));
  wchar_t copy[8];
  WinApi_lstrcpyW(copy, L"copy");
  EXPECT_STREQ(L"copy", copy);
  // A bounded copy keeps to its count with the terminator, as the system function does.
  wchar_t bounded[8] = L"xxxxxxx";
  // The x filling exposes a lost terminator: a count of 4 must give three characters and a null,
  // where a copy without the null would read "abcxxxx".
  WinApi_lstrcpynW(bounded, L"abcdef", 4);
  EXPECT_STREQ(L"abc", bounded);
  WinApi_lstrcpynW(bounded, L"ab", 4);
  EXPECT_STREQ(L"ab", bounded);
  // A count of 1 has room for the terminator alone, so the "ab" left by the previous copy must
  // disappear.
  WinApi_lstrcpynW(bounded, L"abcdef", 1);
  EXPECT_STREQ(L"", bounded);

  // A menu item's text read back, and its length asked for alone: both counted in characters.
  HMENU menu = CreateMenu();
  // The item is added with the system's wide function directly, so the checks below depend on the
  // wrapper for reading alone.
  MENUITEMINFOW added{};
  added.cbSize = sizeof(added);
  added.fMask = MIIM_STRING | MIIM_ID;
  added.wID = 7;
  wchar_t itemName[] = L"Open file";
  added.dwTypeData = itemName;
  ASSERT_TRUE(InsertMenuItemW(menu, 0, TRUE, &added));
  MENUITEMINFOW asked{};
  asked.cbSize = sizeof(asked);
  asked.fMask = MIIM_STRING | MIIM_ID;
  // dwTypeData is still null here, which makes this a request for the length: 9 characters for
  // "Open file", without the terminator.
  EXPECT_TRUE(WinApi_GetMenuItemInfo(menu, 0, TRUE, &asked));
  EXPECT_EQ(9u, asked.cch) << "the length alone, as the wide function gives it";
  EXPECT_EQ(7u, asked.wID);
  wchar_t itemText[32] = L"";
  asked.dwTypeData = itemText;
  // cch is both input and output. The first call left 9 in it, which as a buffer size would hold
  // eight characters and the terminator, so it is set to the full buffer again.
  asked.cch = 32;
  EXPECT_TRUE(WinApi_GetMenuItemInfo(menu, 0, TRUE, &asked));
  EXPECT_STREQ(L"Open file", itemText);
  EXPECT_EQ(9u, asked.cch);
  DestroyMenu(menu);

  EXPECT_EQ(GetModuleHandleW(L"kernel32.dll"), WinApi_GetModuleHandle(L"kernel32.dll"));
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof(version);
  EXPECT_TRUE(WinApi_GetVersionEx(&version));
  EXPECT_GE(version.dwMajorVersion, 5u);
  EXPECT_EQ(0, WinApi_GetVersionEx(nullptr));
}

std::string g_narrowBoxText, g_narrowBoxCaption;
// Stands in for MessageBoxA and returns at once without a window. Null texts are recorded as
// empty, since a std::string cannot be assigned from a null pointer.
int WINAPI RecordNarrowBox(HWND, LPCSTR text, LPCSTR caption, UINT) {
  g_narrowBoxText = text != nullptr ? text : "";
  g_narrowBoxCaption = caption != nullptr ? caption : "";
  return IDYES;
}

// Carries the arguments and the result through the single pointer a thread receives. It lives on
// the test's stack, so the test waits for the thread before reading the result.
struct BoxCall {
  const wchar_t* text;
  const wchar_t* caption;
  int result;
};

DWORD WINAPI ShowBox(void* parameter) {
  auto* call = static_cast<BoxCall*>(parameter);
  call->result = WinApi_MessageBox(nullptr, call->text, call->caption, MB_YESNO);
  return 0;
}

// A yes/no box has no Cancel and ignores being closed, so it is answered with the command of its
// No button. IDNO then differs from the expected IDYES and the case fails.
BOOL CALLBACK CloseWindowOfThread(HWND window, LPARAM) {
  PostMessageW(window, WM_COMMAND, IDNO, 0);
  return TRUE;
}

// On a system whose wide functions do nothing the box the player shows (no handler installed)
// goes through the narrow form with its texts converted.
TEST_F(WinApiTest, NarrowFallbackShowsTheBoxThroughTheNarrowForm) {
  WinApi_EnsureLoaded();
  WinApi.wideFunctionsWork = 0;
  // Replaced after the load, which would otherwise fill the entry with the system's function.
  WinApi.MessageBoxA = RecordNarrowBox;
  g_narrowBoxText.clear();
  g_narrowBoxCaption.clear();
  const MessageBoxHandler previous = SetMessageBoxHandler(nullptr);
  BoxCall call{L"Saving the game failed.", L"Game", 0};
  DWORD threadId = 0;
  HANDLE thread = CreateThread(nullptr, 0, ShowBox, &call, 0, &threadId);
  ASSERT_NE(thread, nullptr);
  // A wide box would wait for its user: it is answered after a while, so the case fails instead.
  if (WaitForSingleObject(thread, 5000) == WAIT_TIMEOUT) {
    EnumThreadWindows(threadId, CloseWindowOfThread, 0);
    WaitForSingleObject(thread, 10000);
  }
  CloseHandle(thread);
  SetMessageBoxHandler(previous);
  EXPECT_EQ(call.result, IDYES);
  EXPECT_EQ(g_narrowBoxText, "Saving the game failed.");
  EXPECT_EQ(g_narrowBoxCaption, "Game");
}

// The narrow box as the recorder above, keeping the texts without asking the C++ heap.
char g_boxTextKept[1024], g_boxCaptionKept[256];
// lstrcpynA cuts at the given size and always terminates, so a longer text is truncated rather
// than written past the array.
int WINAPI KeepNarrowBoxInPlace(HWND, LPCSTR text, LPCSTR caption, UINT) {
  lstrcpynA(g_boxTextKept, text != nullptr ? text : "", sizeof(g_boxTextKept));
  lstrcpynA(g_boxCaptionKept, caption != nullptr ? caption : "", sizeof(g_boxCaptionKept));
  return IDOK;
}

// The narrow box converts its texts in the library's own buffers, as every wrapper does (a local
// one, a block of the library allocator past it), so a box that reports running out of memory
// asks the C++ heap for nothing.
TEST_F(WinApiTest, NarrowFallbackBoxConvertsInTheLibrarysOwnBuffers) {
  WinApi_EnsureLoaded();
  WinApi.wideFunctionsWork = 0;
  WinApi.MessageBoxA = KeepNarrowBoxInPlace;
  const MessageBoxHandler previous = SetMessageBoxHandler(nullptr);
  const struct {
    const char* what;
    size_t length;
  } cases[] = {{"a text within the local buffer", 40}, {"a text past the local buffer", 300}};
  // The text is built before the first count and the results are compared after the second, so the
  // allocations of std::wstring and of the checks stay out of the difference.
  for (const auto& c : cases) {
    const std::wstring text(c.length, L'x');
    const int64_t before = TestSupport::HeapAllocationCount();
    const int result = ShowMessageBoxW(nullptr, text.c_str(), L"The caption of a box", MB_OK);
    const int64_t allocations = TestSupport::HeapAllocationCount() - before;
    EXPECT_EQ(result, IDOK) << c.what;
    EXPECT_EQ(allocations, 0) << c.what << ": C++ heap allocations";
    EXPECT_EQ(std::string(g_boxTextKept), std::string(c.length, 'x')) << c.what;
    EXPECT_STREQ(g_boxCaptionKept, "The caption of a box") << c.what;
  }
  SetMessageBoxHandler(previous);
}

// A null job as the last argument makes the wrapper create the object on the calling thread, which
// therefore has to initialise COM first. The object is released before COM is shut down.
TEST_F(WinApiTest, ComObjectIsCreatedDirectlyWithoutLoaderThread) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  IGlobalInterfaceTable* table = nullptr;
  EXPECT_EQ(S_OK,
            WinApi_CreateComObject(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IGlobalInterfaceTable, reinterpret_cast<LPVOID*>(&table), nullptr));
  ASSERT_NE(nullptr, table);
  table->Release();
  CoUninitialize();
}

// Both results start as the opposite of what the test expects, so a job that never ran cannot
// pass. finished is atomic and set last, which makes the plain fields written before it visible to
// the main thread.
struct ComJobResult {
  HRESULT result = E_FAIL;
  HRESULT directResult = S_OK;  // the same call made on the loader thread itself
  IGlobalInterfaceTable* table = nullptr;
  std::atomic<int> finished{0};
};
// The job function receives just its AsyncLoadData, so it finds its result through this pointer,
// which must be set before the job is queued and stay valid until the threads are closed.
ComJobResult* comJobResult = nullptr;

// Runs on a loader thread, which never initialised COM: the object can only be made on the
// main thread, which did.
int CreateComObjectFromLoader(AsyncLoadData* job) {
  comJobResult->result =
      WinApi_CreateComObject(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                             IID_IGlobalInterfaceTable, reinterpret_cast<LPVOID*>(&comJobResult->table), job);
  IGlobalInterfaceTable* direct = nullptr;
  // The same request with no job runs on this uninitialised thread and is expected to fail, which
  // shows that the success above came from the main thread.
  comJobResult->directResult =
      WinApi_CreateComObject(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                             IID_IGlobalInterfaceTable, reinterpret_cast<LPVOID*>(&direct), nullptr);
  if (direct != nullptr) direct->Release();
  comJobResult->finished = 1;
  return 0;
}

TEST_F(WinApiTest, ComObjectOfALoaderThreadIsCreatedOnTheMainThread) {
  // The apartment-threaded mode matters: if the main thread joined the multithreaded apartment,
  // the loader thread would belong to it implicitly and its direct call would not report
  // CO_E_NOTINITIALIZED.
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  ComJobResult result;
  comJobResult = &result;
  ASSERT_EQ(0, ASyncLoad_Initialize(Thread_GetCurrentId()));
  ASSERT_EQ(0, ASyncLoad_StartThreads(2));
  AsyncLoadData* job = ASyncLoad_AllocData(0);
  job->function = CreateComObjectFromLoader;
  ASSERT_GE(ASyncLoad_AddData(job), 0);
  // The main thread has to pump here rather than block, because the loader thread's request is
  // carried out on it. finished is set while the job is still running, so the queue count is
  // awaited as well.
  EXPECT_TRUE(TestSupport::PumpMainThreadUntil(
      [&] { return result.finished.load() != 0 && ASyncLoad_GetQueuedCount() == 0; }));
  EXPECT_EQ(S_OK, result.result);
  EXPECT_EQ(CO_E_NOTINITIALIZED, result.directResult) << "the loader thread itself could not have made it";
  ASSERT_NE(nullptr, result.table);
  result.table->Release();
  // The threads are closed before the pointer is cleared and the local result goes out of scope,
  // as the job writes through both.
  ASyncLoad_CloseThreads();
  ASyncLoad_Terminate();
  comJobResult = nullptr;
  CoUninitialize();
}

}  // namespace
