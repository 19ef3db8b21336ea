/*
 * Fills one table of Windows entry points at run time and wraps them behind functions that take
 * wide text even where the wide entries do nothing. Loading walks a macro-built list under a lock,
 * probes whether the wide functions work and then publishes the table. A typical wrapper asks
 * WideWorks, which loads the table if needed, and then calls the W entry, or converts its text,
 * calls the A entry and widens what comes back. Release empties the table, and the next use fills
 * it afresh. COM objects wanted by loader threads are created through a request replayed on the
 * main thread.
 */
#include <atomic>
#include <cstddef>
#include <cstring>

#include "media/base/async_load.h"
#include "media/base/char_code.h"
#include "media/base/code_conversion.h"
#include "media/base/memory.h"
#include "media/base/message_box.h"
#include "media/base/win_api.h"

namespace DiVod {

// Filled and cleared under tableLock; the wrappers read it without the lock once tableReady says
// it is complete.
WinApiTable WinApi;

namespace {

// One row pairs an export's name with the place of its pointer in WinApiTable, so that a single
// loop can fill fields of many different function types.
struct FunctionInfo {
  const char* name;  // null ends one library's run
  size_t offset;
};

// Expanded from the same macro list as kFunctions, so index n here belongs to the n-th null-closed
// run there and to WinApi.modules[n].
const char* const kLibraryNames[kWinApiLibraryCount] = {
#define DV_LIBRARY_NAME(libraryName, functions) libraryName,
    DV_WINAPI_LIBRARIES(DV_LIBRARY_NAME)
#undef DV_LIBRARY_NAME
};

// Every function in lookup order, each library's run closed by a null entry.
const FunctionInfo kFunctions[] = {
#define DV_FUNCTION_INFO(name, type) {#name, offsetof(WinApiTable, name)},
#define DV_LIBRARY_FUNCTIONS(libraryName, functions) functions(DV_FUNCTION_INFO){nullptr, 0},
    DV_WINAPI_LIBRARIES(DV_LIBRARY_FUNCTIONS)
#undef DV_LIBRARY_FUNCTIONS
#undef DV_FUNCTION_INFO
};
constexpr int kFunctionInfoCount = static_cast<int>(sizeof(kFunctions) / sizeof(kFunctions[0]));
// Each library adds one closing row to its functions, so 3 libraries with 10 functions in all
// would give 13 rows. A mismatch means the declared counts and the macro list have drifted apart.
static_assert(kFunctionInfoCount == kWinApiFunctionCount + kWinApiLibraryCount);

// The order in which the libraries are freed (indexes into the load order).
constexpr int kReleaseOrder[kWinApiLibraryCount] = {18, 2,  3,  4,  5,  6,  7,  8, 9, 10,
                                                    11, 12, 13, 14, 15, 16, 17, 0, 1};

// Loads and releases may come from any thread: the first entry point of the library can run on a
// loader thread in tests and tools, so the fill is serialised and published once complete.
SRWLOCK tableLock = SRWLOCK_INIT;
// Stored with release order after the table is filled and read with acquire order, so a thread
// that sees 1 also sees the finished entries without taking the lock.
std::atomic<int> tableReady{0};

// Turns a row's byte offset into the address of that entry. Each typed function pointer is handled
// as a FARPROC, which relies on them all having the same size.
FARPROC* EntrySlot(size_t offset) {
  return reinterpret_cast<FARPROC*>(reinterpret_cast<unsigned char*>(&WinApi) + offset);
}

// Walks the rows once; library counts the closing rows passed and so names the library of the
// current row. A library that does not load leaves null in its entries and the fill goes on, so a
// function that may be absent has to be tested before it is called.
void FillTable() {
  int library = 0;
  bool libraryStarted = false;
  for (const FunctionInfo& info : kFunctions) {
    if (info.name == nullptr) {
      ++library;
      libraryStarted = false;
      continue;
    }
    if (!libraryStarted) {
      // Marks the attempt, not its success: a library that cannot be loaded is tried once per
      // fill, not again for each of its functions.
      libraryStarted = true;
      // A handle already in place is reused, which keeps one load for the one FreeLibrary in
      // WinApi_Release.
      if (WinApi.modules[library] == nullptr)
        WinApi.modules[library] = g_WinApiLoadLibrary(kLibraryNames[library]);
    }
    HMODULE module = WinApi.modules[library];
    *EntrySlot(info.offset) =
        module != nullptr ? g_WinApiGetProcAddress(module, kLibraryNames[library], info.name) : nullptr;
  }
}

// Wide functions work when GetCurrentDirectoryW really writes into the buffer.
int MeasureWideFunctionsWork() {
  if (WinApi.GetCurrentDirectoryW == nullptr) return 0;
  // Static storage shared by all calls, so the probe has to run with tableLock held, as it does
  // from LoadLocked.
  static wchar_t buffer[1024];
  std::memset(buffer, 0, sizeof(buffer));
  // A marker that is not a valid character and so cannot begin a folder path. With the current
  // folder on drive C the first unit turns into 'C' and the result is 1; an entry that does
  // nothing leaves the marker and gives 0.
  buffer[0] = 0xFFFF;
  WinApi.GetCurrentDirectoryW(1024, buffer);
  return buffer[0] != 0xFFFF ? 1 : 0;
}

// Expects tableLock to be held. The test of loaded lets a thread that waited for the lock leave
// without a second fill. The probe needs the filled table, and tableReady comes last so that no
// thread skips the lock while entries or wideFunctionsWork are still being written.
int LoadLocked() {
  if (WinApi.loaded) return 0;
  FillTable();
  WinApi.wideFunctionsWork = MeasureWideFunctionsWork();
  WinApi.loaded = 1;
  // Every fresh load declares the process system-DPI-aware, whichever path loaded the table.
  if (WinApi.SetProcessDpiAwareness != nullptr) WinApi.SetProcessDpiAwareness(PROCESS_SYSTEM_DPI_AWARE);
  tableReady.store(1, std::memory_order_release);
  return 0;
}

// Finds the library's run by counting closing rows as FillTable does, and nulls its entries so
// that no pointer into a freed module stays behind.
void ClearLibraryEntries(int library) {
  int current = 0;
  for (const FunctionInfo& info : kFunctions) {
    if (info.name == nullptr) {
      ++current;
      continue;
    }
    if (current == library) *EntrySlot(info.offset) = nullptr;
  }
}

}  // namespace

// Checks without the lock first and lets LoadLocked check again under it, so two threads that both
// read 0 cause one fill. Missing libraries or functions are not reported: the result is 0 in
// either case, and the null entries tell the rest.
int WinApi_Load() {
  if (tableReady.load(std::memory_order_acquire)) return 0;
  // The lock functions are linked directly, because the table cannot serve the code that fills it.
  AcquireSRWLockExclusive(&tableLock);
  LoadLocked();
  ReleaseSRWLockExclusive(&tableLock);
  return 0;
}

// Once the table is filled this costs a single atomic read, so the wrappers can afford it on each
// call. After WinApi_Release it loads the table again.
void WinApi_EnsureLoaded() {
  if (tableReady.load(std::memory_order_acquire)) return;
  WinApi_Load();
}

// Does nothing when the table is not loaded, so a repeated call is harmless. The lock does not
// cover calls made through the table, so threads using it must have finished before this runs.
int WinApi_Release() {
  AcquireSRWLockExclusive(&tableLock);
  if (WinApi.loaded) {
    // Withdrawn before the first library goes, so a thread arriving now waits at tableLock and
    // then loads afresh instead of reading half-cleared entries.
    tableReady.store(0, std::memory_order_release);
    for (int library : kReleaseOrder) {
      if (WinApi.modules[library] == nullptr) continue;
      FreeLibrary(WinApi.modules[library]);
      WinApi.modules[library] = nullptr;
      ClearLibraryEntries(library);
    }
    // Entries of libraries that never loaded are null already; clear the rest for certain.
    for (int library = 0; library < kWinApiLibraryCount; ++library) ClearLibraryEntries(library);
    WinApi.loaded = 0;
  }
  ReleaseSRWLockExclusive(&tableLock);
  return 0;
}

const char* WinApi_GetLibraryName(int libraryIndex) {
  if (libraryIndex < 0 || libraryIndex >= kWinApiLibraryCount) return nullptr;
  return kLibraryNames[libraryIndex];
}

namespace {
// Finds a function by its number among the real rows, skipping the closing ones. If the first
// library has 2 functions, index 2 passes its closing row and yields the second library's first
// function with library set to 1. A negative or too large index gives null and leaves library
// unwritten.
const FunctionInfo* FunctionAt(int functionIndex, int* library) {
  int seen = 0;
  int current = 0;
  for (const FunctionInfo& info : kFunctions) {
    if (info.name == nullptr) {
      ++current;
      continue;
    }
    if (seen++ == functionIndex) {
      if (library != nullptr) *library = current;
      return &info;
    }
  }
  return nullptr;
}
}  // namespace

const char* WinApi_GetFunctionName(int functionIndex) {
  const FunctionInfo* info = FunctionAt(functionIndex, nullptr);
  return info != nullptr ? info->name : nullptr;
}

int WinApi_GetFunctionLibrary(int functionIndex) {
  int library = -1;
  return FunctionAt(functionIndex, &library) != nullptr ? library : -1;
}

// Null means either an index out of range or a function that is not resolved at the moment; this
// call does not load the table.
void* WinApi_GetFunctionEntry(int functionIndex) {
  const FunctionInfo* info = FunctionAt(functionIndex, nullptr);
  return info != nullptr ? reinterpret_cast<void*>(*EntrySlot(info->offset)) : nullptr;
}

HMODULE WinApi_LoadLibrary_PF(const char* libraryName) { return LoadLibraryA(libraryName); }

// The library name goes unused here, since the module handle already identifies the library for
// GetProcAddress.
FARPROC WinApi_GetProcAddress_PF(HMODULE module, const char*, const char* functionName) {
  return GetProcAddress(module, functionName);
}

// Both hooks are read during each fill, so a replacement affects only a table loaded after it was
// set; one already loaded keeps its entries until WinApi_Release.
WinApiLoadLibraryFunction g_WinApiLoadLibrary = WinApi_LoadLibrary_PF;
WinApiGetProcFunction g_WinApiGetProcAddress = WinApi_GetProcAddress_PF;

// ---------------------------------------------------------------------------------------------
// Narrow fallback helpers

namespace {

// With the size rule below, texts of up to 82 units stay in the object: 82 * 6 + 16 is 508 bytes,
// while 83 units need 514 and go to the heap.
constexpr int kLocalConversionBytes = 512;

// A wide text (current wide code) converted to the current narrow code: in a local buffer when
// length * 6 + 16 bytes fit in it, else in a block of the library allocator.
class NarrowText {
 public:
  // units limits the wide units converted; negative converts up to the terminator.
  explicit NarrowText(const wchar_t* wide, int units = -1) {
    if (wide == nullptr) return;
    const CharCode wideCode = Base_GetWideCharCode();
    // A count given by the caller replaces the search for the terminator.
    if (units < 0) units = CharCode_StrLength(wideCode, wide);
    // The fixed 16 bytes leave room for the terminator even when the text is empty.
    const int bytes = units * 6 + 16;
    char* buffer = local_;
    if (bytes > kLocalConversionBytes) {
      heap_ = static_cast<char*>(Mem_AllocTagged(static_cast<size_t>(bytes), "WinApi", __LINE__));
      if (heap_ == nullptr) {
        // get() is null both here and for a null source, and only failed() tells them apart.
        // Wrappers must test it first, or a lost text would reach the system as an argument left
        // out on purpose.
        failed_ = true;
        return;
      }
      buffer = heap_;
    }
    CharCode_ConvertString(wide, units, wideCode, buffer, bytes, Base_GetNarrowCharCode());
    text_ = buffer;
  }
  // The pointer from get() ends with this object, so the object has to outlive the system call
  // that reads the text.
  ~NarrowText() {
    if (heap_ != nullptr) Mem_Free(heap_);
  }
  // A copy would point into the other object's local buffer, or free the same heap block twice.
  NarrowText(const NarrowText&) = delete;
  NarrowText& operator=(const NarrowText&) = delete;

  // Null for a null source text.
  const char* get() const { return text_; }
  bool failed() const { return failed_; }
  // Counts narrow bytes, not characters, and searches for the terminator anew on each call.
  int length() const { return text_ != nullptr ? static_cast<int>(std::strlen(text_)) : 0; }

 private:
  char local_[kLocalConversionBytes];
  char* heap_ = nullptr;
  const char* text_ = nullptr;
  bool failed_ = false;
};

// A name argument that may be an atom or a resource number instead of a text.
class NarrowName {
 public:
  // A pointer value below 0x10000, such as MAKEINTRESOURCE(101), is a number and must not be read
  // as an address. It is kept as it is and text_ gets null, so no conversion runs; a null name
  // also ends up as null with failed() false.
  explicit NarrowName(const wchar_t* wide)
      : atom_(wide != nullptr && IS_INTRESOURCE(wide) ? reinterpret_cast<const char*>(wide) : nullptr),
        text_(atom_ != nullptr ? nullptr : wide) {}
  const char* get() const { return atom_ != nullptr ? atom_ : text_.get(); }
  bool failed() const { return text_.failed(); }

 private:
  // Must stay declared before text_: members are initialised in this order, and the initialiser of
  // text_ reads atom_.
  const char* atom_;
  NarrowText text_;
};

// A narrow text (current narrow code) converted back into a wide buffer of wideChars units.
int WidenInto(const char* narrow, wchar_t* wide, int wideChars) {
  if (wide == nullptr || wideChars <= 0) return 0;
  const CharCode wideCode = Base_GetWideCharCode();
  const int bytes = CharCode_ConvertString(narrow, -1, Base_GetNarrowCharCode(), wide,
                                           wideChars * CharCode_GetUnitSize(wideCode), wideCode);
  // The count in bytes includes the terminator, so "abc" in 2-byte units is 8 bytes and gives 8 /
  // 2 - 1 = 3. A conversion that yields nothing gives 0.
  return bytes > 0 ? bytes / CharCode_GetUnitSize(wideCode) - 1 : 0;
}

// Wide units a narrow text takes once converted, without the terminator.
int WidenedLength(const char* narrow) {
  const CharCode wideCode = Base_GetWideCharCode();
  const int bytes = CharCode_MeasureConvertedString(narrow, -1, Base_GetNarrowCharCode(), wideCode);
  return bytes > 0 ? bytes / CharCode_GetUnitSize(wideCode) - 1 : 0;
}

// Result of a wrapper that reads a text into a narrow buffer and hands it back widened, counted
// as the W function counts: the length on success, the needed size with the terminator when the
// caller's buffer is too small.
DWORD HandBackText(const char* narrow, LPWSTR buffer, DWORD bufferChars) {
  const DWORD needed = static_cast<DWORD>(WidenedLength(narrow));
  // For a folder name of 10 characters, a buffer of 11 is filled and 10 comes back; a buffer of
  // 10, or a null one, gives 11 and is left unwritten.
  if (buffer == nullptr || needed + 1 > bufferChars) return needed + 1;
  return static_cast<DWORD>(WidenInto(narrow, buffer, static_cast<int>(bufferChars)));
}

// Fixed-size name fields (char or BYTE arrays), which need not be terminated.
template <typename NarrowChar, size_t N>
void WidenArray(const NarrowChar (&narrow)[N], wchar_t (&wide)[N]) {
  // One byte more than the field, so that a name filling it to the last byte still ends. WidenInto
  // is given no length and depends on that terminator.
  char terminated[N + 1];
  std::memcpy(terminated, narrow, N);
  terminated[N] = 0;
  WidenInto(terminated, wide, static_cast<int>(N));
}

template <typename NarrowChar, size_t N>
void NarrowArray(const wchar_t (&wide)[N], NarrowChar (&narrow)[N]) {
  wchar_t terminated[N + 1];
  std::memcpy(terminated, wide, sizeof(wide));
  terminated[N] = 0;
  NarrowText text(terminated);
  // The zeros also supply the terminator: at most N - 1 bytes are copied, so a field of 32 bytes
  // takes 31 and keeps its last byte 0. A multi-byte name may need more than that and is then cut.
  std::memset(narrow, 0, N);
  // The source is never null here, so a null text means the conversion buffer could not be had;
  // the field then stays empty.
  if (text.get() == nullptr) return;
  const size_t length = static_cast<size_t>(text.length());
  std::memcpy(narrow, text.get(), length < N - 1 ? length : N - 1);
}

// The display-mode records differ only in their two name fields.
void DevModeToWide(const DEVMODEA& narrow, DEVMODEW* wide) {
  WidenArray(narrow.dmDeviceName, wide->dmDeviceName);
  // The fields between the two names have the same layout in both records and move as one block.
  // Only their offsets differ, because the 32-character device name before them takes 32 bytes in
  // one record and 64 in the other.
  std::memcpy(&wide->dmSpecVersion, &narrow.dmSpecVersion,
              offsetof(DEVMODEA, dmFormName) - offsetof(DEVMODEA, dmSpecVersion));
  WidenArray(narrow.dmFormName, wide->dmFormName);
  std::memcpy(&wide->dmLogPixels, &narrow.dmLogPixels, sizeof(DEVMODEA) - offsetof(DEVMODEA, dmLogPixels));
  // Has to follow the block copy, which has just brought over the size of the narrow record.
  wide->dmSize = sizeof(DEVMODEW);
  wide->dmDriverExtra = 0;
}

void DevModeToNarrow(const DEVMODEW& wide, DEVMODEA* narrow) {
  NarrowArray(wide.dmDeviceName, narrow->dmDeviceName);
  std::memcpy(&narrow->dmSpecVersion, &wide.dmSpecVersion,
              offsetof(DEVMODEW, dmFormName) - offsetof(DEVMODEW, dmSpecVersion));
  NarrowArray(wide.dmFormName, narrow->dmFormName);
  std::memcpy(&narrow->dmLogPixels, &wide.dmLogPixels, sizeof(DEVMODEW) - offsetof(DEVMODEW, dmLogPixels));
  narrow->dmSize = sizeof(DEVMODEA);
  // No private driver data follows the converted record, so the count copied from the source must
  // not survive.
  narrow->dmDriverExtra = 0;
}

void FindDataToWide(const WIN32_FIND_DATAA& narrow, LPWIN32_FIND_DATAW wide) {
  wide->dwFileAttributes = narrow.dwFileAttributes;
  wide->ftCreationTime = narrow.ftCreationTime;
  wide->ftLastAccessTime = narrow.ftLastAccessTime;
  wide->ftLastWriteTime = narrow.ftLastWriteTime;
  wide->nFileSizeHigh = narrow.nFileSizeHigh;
  wide->nFileSizeLow = narrow.nFileSizeLow;
  wide->dwReserved0 = narrow.dwReserved0;
  wide->dwReserved1 = narrow.dwReserved1;
  WidenArray(narrow.cFileName, wide->cFileName);
  WidenArray(narrow.cAlternateFileName, wide->cAlternateFileName);
}

// Doubles as the load step: a wrapper that has called it may go on to use an A entry knowing that
// the fill has run.
bool WideWorks() {
  WinApi_EnsureLoaded();
  return WinApi.wideFunctionsWork != 0;
}

// The shape of the wrappers with one text argument: the W call as it is, or the A call with the
// text converted; failValue when the conversion buffer cannot be had.
template <typename Result, typename WideCall, typename NarrowCall>
Result WithNarrowText(LPCWSTR text, Result failValue, WideCall wideCall, NarrowCall narrowCall) {
  if (WideWorks()) return wideCall();
  NarrowText narrow(text);
  if (narrow.failed()) return failValue;
  return narrowCall(narrow.get());
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Wide-interface wrappers

DWORD WinApi_CharLowerBuff(LPWSTR text, DWORD length) {
  if (WideWorks()) return WinApi.CharLowerBuffW(text, length);
  CharCode_StrLower(Base_GetWideCharCode(), text);
  return length;
}

HDC WinApi_CreateDC(LPCWSTR driver, LPCWSTR device, LPCWSTR port, const DEVMODEW* mode) {
  if (WideWorks()) return WinApi.CreateDCW(driver, device, port, mode);
  NarrowText narrowDriver(driver), narrowDevice(device), narrowPort(port);
  if (narrowDriver.failed() || narrowDevice.failed() || narrowPort.failed()) return nullptr;
  DEVMODEA narrowMode{};
  // A null mode stays null in the call below; an all-zero record would be a different request from
  // no record.
  if (mode != nullptr) DevModeToNarrow(*mode, &narrowMode);
  return WinApi.CreateDCA(narrowDriver.get(), narrowDevice.get(), narrowPort.get(),
                          mode != nullptr ? &narrowMode : nullptr);
}

// A conversion failure gives INVALID_HANDLE_VALUE, the failure value callers test for: a null
// handle would pass their test as an open file.
HANDLE WinApi_CreateFile(LPCWSTR path, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                         DWORD creation, DWORD flags, HANDLE templateFile) {
  return WithNarrowText(
      path, INVALID_HANDLE_VALUE,
      [&] { return WinApi.CreateFileW(path, access, shareMode, security, creation, flags, templateFile); },
      [&](LPCSTR narrow) {
        return WinApi.CreateFileA(narrow, access, shareMode, security, creation, flags, templateFile);
      });
}

HFONT WinApi_CreateFont(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                        DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                        DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCWSTR faceName) {
  // The typed null fixes the return type, because WithNarrowText deduces Result from failValue
  // alone. A bare nullptr would make it nullptr_t, and the font handle could not be returned.
  return WithNarrowText(
      faceName, HFONT{nullptr},
      [&] {
        return WinApi.CreateFontW(height, width, escapement, orientation, weight, italic, underline,
                                  strikeOut, charSet, outPrecision, clipPrecision, quality, pitchAndFamily,
                                  faceName);
      },
      [&](LPCSTR narrow) {
        return WinApi.CreateFontA(height, width, escapement, orientation, weight, italic, underline,
                                  strikeOut, charSet, outPrecision, clipPrecision, quality, pitchAndFamily,
                                  narrow);
      });
}

HWND WinApi_CreateWindowEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                           int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  if (WideWorks()) {
    return WinApi.CreateWindowExW(exStyle, className, windowName, style, x, y, width, height, parent, menu,
                                  instance, param);
  }
  // The class may be given as an atom from WinApi_RegisterClassEx, hence NarrowName; the window
  // name is always a text.
  NarrowName narrowClass(className);
  NarrowText narrowWindow(windowName);
  if (narrowClass.failed() || narrowWindow.failed()) return nullptr;
  return WinApi.CreateWindowExA(exStyle, narrowClass.get(), narrowWindow.get(), style, x, y, width, height,
                                parent, menu, instance, param);
}

// Has no text argument of its own, so both branches forward the parameters unchanged. The family
// must match the one the window was created with, which holds while creation and handling both ask
// WideWorks.
LRESULT WinApi_DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return WideWorks() ? WinApi.DefWindowProcW(window, message, wParam, lParam)
                     : WinApi.DefWindowProcA(window, message, wParam, lParam);
}

LRESULT WinApi_DispatchMessage(const MSG* message) {
  return WideWorks() ? WinApi.DispatchMessageW(message) : WinApi.DispatchMessageA(message);
}

LONG WinApi_GetWindowLong(HWND window, int index) {
  return WideWorks() ? WinApi.GetWindowLongW(window, index) : WinApi.GetWindowLongA(window, index);
}

BOOL WinApi_IsDialogMessage(HWND dialog, LPMSG message) {
  return WideWorks() ? WinApi.IsDialogMessageW(dialog, message) : WinApi.IsDialogMessageA(dialog, message);
}

// On the narrow path the name is passed on unconverted, which suits resource numbers such as
// IDC_ARROW; callers must not give a wide text there.
HCURSOR WinApi_LoadCursor(HINSTANCE instance, LPCWSTR name) {
  return WideWorks() ? WinApi.LoadCursorW(instance, name)
                     : WinApi.LoadCursorA(instance, reinterpret_cast<LPCSTR>(name));
}

// As with cursors, the narrow path expects a resource number, not a text.
HICON WinApi_LoadIcon(HINSTANCE instance, LPCWSTR name) {
  return WideWorks() ? WinApi.LoadIconW(instance, name)
                     : WinApi.LoadIconA(instance, reinterpret_cast<LPCSTR>(name));
}

BOOL WinApi_PeekMessage(LPMSG message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
  return WideWorks() ? WinApi.PeekMessageW(message, window, filterMin, filterMax, removeFlags)
                     : WinApi.PeekMessageA(message, window, filterMin, filterMax, removeFlags);
}

BOOL WinApi_PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return WideWorks() ? WinApi.PostMessageW(window, message, wParam, lParam)
                     : WinApi.PostMessageA(window, message, wParam, lParam);
}

LRESULT WinApi_SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return WideWorks() ? WinApi.SendMessageW(window, message, wParam, lParam)
                     : WinApi.SendMessageA(window, message, wParam, lParam);
}

DWORD WinApi_SetClassLong(HWND window, int index, LONG value) {
  return WideWorks() ? WinApi.SetClassLongW(window, index, value)
                     : WinApi.SetClassLongA(window, index, value);
}

LONG WinApi_SetWindowLong(HWND window, int index, LONG value) {
  return WideWorks() ? WinApi.SetWindowLongW(window, index, value)
                     : WinApi.SetWindowLongA(window, index, value);
}

BOOL WinApi_SystemParametersInfo(UINT action, UINT param, PVOID data, UINT winIni) {
  return WideWorks() ? WinApi.SystemParametersInfoW(action, param, data, winIni)
                     : WinApi.SystemParametersInfoA(action, param, data, winIni);
}

int WinApi_TranslateAccelerator(HWND window, HACCEL table, LPMSG message) {
  return WideWorks() ? WinApi.TranslateAcceleratorW(window, table, message)
                     : WinApi.TranslateAcceleratorA(window, table, message);
}

BOOL WinApi_DeleteFile(LPCWSTR path) {
  return WithNarrowText(
      path, BOOL{FALSE}, [&] { return WinApi.DeleteFileW(path); },
      [&](LPCSTR narrow) { return WinApi.DeleteFileA(narrow); });
}

UINT WinApi_DragQueryFile(HDROP drop, UINT index, LPWSTR file, UINT fileChars) {
  if (WideWorks()) return WinApi.DragQueryFileW(drop, index, file, fileChars);
  // This index asks for the number of dropped files, so there is no text to convert.
  if (index == 0xFFFFFFFF) return WinApi.DragQueryFileA(drop, index, nullptr, 0);
  char name[1024];
  if (WinApi.DragQueryFileA(drop, index, name, sizeof(name)) == 0) return 0;
  // A length query has to be answered in wide units. The name is therefore read and measured,
  // since the narrow byte count would be too high for multi-byte characters.
  if (file == nullptr) return static_cast<UINT>(WidenedLength(name));
  return static_cast<UINT>(WidenInto(name, file, static_cast<int>(fileChars)));
}

BOOL WinApi_EnumDisplayDevices(LPCWSTR device, DWORD deviceIndex, PDISPLAY_DEVICEW displayDevice,
                               DWORD flags) {
  if (WideWorks()) return WinApi.EnumDisplayDevicesW(device, deviceIndex, displayDevice, flags);
  NarrowText narrowDevice(device);
  if (narrowDevice.failed()) return FALSE;
  DISPLAY_DEVICEA narrow{};
  narrow.cb = sizeof(narrow);
  const BOOL result = WinApi.EnumDisplayDevicesA(narrowDevice.get(), deviceIndex, &narrow, flags);
  if (result && displayDevice != nullptr) {
    // The caller's cb field is left as it was set; the narrow size in narrow.cb belongs only to
    // the local record.
    displayDevice->StateFlags = narrow.StateFlags;
    WidenArray(narrow.DeviceName, displayDevice->DeviceName);
    WidenArray(narrow.DeviceString, displayDevice->DeviceString);
    WidenArray(narrow.DeviceID, displayDevice->DeviceID);
    WidenArray(narrow.DeviceKey, displayDevice->DeviceKey);
  }
  return result;
}

BOOL WinApi_EnumDisplaySettings(LPCWSTR device, DWORD modeIndex, DEVMODEW* mode) {
  if (WideWorks()) return WinApi.EnumDisplaySettingsW(device, modeIndex, mode);
  NarrowText narrowDevice(device);
  if (narrowDevice.failed()) return FALSE;
  DEVMODEA narrow{};
  // The system reads dmSize to learn which record it is filling, so it must be set before the
  // call. The caller's mode is written only when the call succeeds.
  narrow.dmSize = sizeof(narrow);
  const BOOL result = WinApi.EnumDisplaySettingsA(narrowDevice.get(), modeIndex, &narrow);
  if (result && mode != nullptr) DevModeToWide(narrow, mode);
  return result;
}

int WinApi_EnumFontFamiliesEx(HDC dc, LPLOGFONTW logFont, FONTENUMPROCW callback, LPARAM param, DWORD flags) {
  if (WideWorks()) return WinApi.EnumFontFamiliesExW(dc, logFont, callback, param, flags);
  // Without working wide functions no font is listed: the callback is not called at all, and
  // callers have to cope with -1.
  return -1;
}

HANDLE WinApi_FindFirstFile(LPCWSTR pattern, LPWIN32_FIND_DATAW findData) {
  if (WideWorks()) return WinApi.FindFirstFileW(pattern, findData);
  NarrowText narrowPattern(pattern);
  if (narrowPattern.failed()) return INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAA narrow{};
  HANDLE find = WinApi.FindFirstFileA(narrowPattern.get(), &narrow);
  // On failure findData stays untouched. The handle belongs to the A family, and
  // WinApi_FindNextFile continues with the same family because wideFunctionsWork is set only when
  // the table is loaded.
  if (find != INVALID_HANDLE_VALUE) FindDataToWide(narrow, findData);
  return find;
}

BOOL WinApi_FindNextFile(HANDLE find, LPWIN32_FIND_DATAW findData) {
  if (WideWorks()) return WinApi.FindNextFileW(find, findData);
  WIN32_FIND_DATAA narrow{};
  const BOOL result = WinApi.FindNextFileA(find, &narrow);
  if (result) FindDataToWide(narrow, findData);
  return result;
}

HWND WinApi_FindWindow(LPCWSTR className, LPCWSTR windowName) {
  if (WideWorks()) return WinApi.FindWindowW(className, windowName);
  // Either argument may be null to match any class or any title; the conversions keep null as null
  // and do not count it as a failure.
  NarrowName narrowClass(className);
  NarrowText narrowWindow(windowName);
  if (narrowClass.failed() || narrowWindow.failed()) return nullptr;
  return WinApi.FindWindowA(narrowClass.get(), narrowWindow.get());
}

DWORD WinApi_GetCharacterPlacement(HDC dc, LPCWSTR text, int count, int maxExtent, LPGCP_RESULTSW results,
                                   DWORD flags) {
  if (WideWorks()) return WinApi.GetCharacterPlacementW(dc, text, count, maxExtent, results, flags);
  return 0;
}

DWORD WinApi_GetCurrentDirectory(DWORD bufferChars, LPWSTR buffer) {
  if (WideWorks()) return WinApi.GetCurrentDirectoryW(bufferChars, buffer);
  char folder[1024];
  const DWORD narrowLength = WinApi.GetCurrentDirectoryA(sizeof(folder), folder);
  // From 1024 upwards the value is the size the system needs, not a length, and folder holds no
  // usable path. Both that and a failed call are reported as 0.
  if (narrowLength == 0 || narrowLength >= sizeof(folder)) return 0;
  return HandBackText(folder, buffer, bufferChars);
}

DWORD WinApi_GetGlyphOutline(HDC dc, UINT character, UINT format, LPGLYPHMETRICS metrics, DWORD bufferBytes,
                             LPVOID buffer, const MAT2* matrix) {
  if (WideWorks())
    return WinApi.GetGlyphOutlineW(dc, character, format, metrics, bufferBytes, buffer, matrix);
  // The character is a code value, not a text, and the A entry reads it in the narrow code, so it
  // has to be converted as well.
  const UINT narrowCharacter =
      CharCode_ConvertChar(character, Base_GetWideCharCode(), Base_GetNarrowCharCode());
  return WinApi.GetGlyphOutlineA(dc, narrowCharacter, format, metrics, bufferBytes, buffer, matrix);
}

namespace {
// Characters of a menu item's text of narrowBytes bytes once widened; -1 when it cannot be read.
int MenuTextWideLength(HMENU menu, UINT item, BOOL byPosition, UINT narrowBytes) {
  // The count from the length query leaves out the terminator, which needs a byte of its own.
  const size_t bytes = static_cast<size_t>(narrowBytes) + 1;
  char* text = static_cast<char*>(Mem_AllocTagged(bytes, "WinApi", __LINE__));
  if (text == nullptr) return -1;
  MENUITEMINFOA narrow{};
  narrow.cbSize = sizeof(narrow);
  // Asks for the text alone, through a record of its own, so nothing the caller requested is
  // disturbed.
  narrow.fMask = MIIM_STRING;
  narrow.dwTypeData = text;
  narrow.cch = static_cast<UINT>(bytes);
  const int length = WinApi.GetMenuItemInfoA(menu, item, byPosition, &narrow) ? WidenedLength(text) : -1;
  Mem_Free(text);
  return length;
}
}  // namespace

BOOL WinApi_GetMenuItemInfo(HMENU menu, UINT item, BOOL byPosition, LPMENUITEMINFOW info) {
  if (WideWorks()) return WinApi.GetMenuItemInfoW(menu, item, byPosition, info);
  MENUITEMINFOA narrow{};
  // The two records have the same layout and differ only in what dwTypeData points to, so raw
  // bytes can be copied both ways. Taking the smaller size keeps the read inside the record of a
  // caller that declares a shorter one; the remaining fields stay zero.
  std::memcpy(&narrow, info, sizeof(narrow) < info->cbSize ? sizeof(narrow) : info->cbSize);
  narrow.cbSize = sizeof(narrow);
  const bool wantsText = info->dwTypeData != nullptr && info->cch > 0;
  char* text = nullptr;
  if (wantsText) {
    // Uses the same size rule as NarrowText: room for 50 characters becomes 50 * 6 + 16 = 316
    // bytes.
    const size_t textBytes = static_cast<size_t>(info->cch) * 6 + 16;
    text = static_cast<char*>(Mem_AllocTagged(textBytes, "WinApi", __LINE__));
    if (text == nullptr) return FALSE;
    // Gives WidenInto an empty text to read if the call succeeds without writing one.
    text[0] = 0;
    narrow.dwTypeData = text;
    narrow.cch = static_cast<UINT>(textBytes);
  }
  BOOL result = WinApi.GetMenuItemInfoA(menu, item, byPosition, &narrow);
  if (result) {
    // The copy back overwrites these three fields with the narrow record's values, so they are
    // saved first. Otherwise dwTypeData would be left pointing at the local block that is freed
    // below.
    LPWSTR callerText = info->dwTypeData;
    const UINT callerChars = info->cch;
    const UINT callerSize = info->cbSize;
    std::memcpy(info, &narrow, sizeof(narrow) < callerSize ? sizeof(narrow) : callerSize);
    info->cbSize = callerSize;
    info->dwTypeData = callerText;
    if (wantsText) {
      info->cch = static_cast<UINT>(WidenInto(text, callerText, static_cast<int>(callerChars)));
    } else if ((info->fMask & (MIIM_STRING | MIIM_TYPE)) != 0 && narrow.cch > 0) {
      // Asked for the length only: the narrow call counted bytes, the caller counts characters.
      const int wideLength = MenuTextWideLength(menu, item, byPosition, narrow.cch);
      // A byte count left in cch would mislead a caller sizing a buffer from it, so the whole call
      // fails when the text cannot be measured.
      if (wideLength < 0)
        result = FALSE;
      else
        info->cch = static_cast<UINT>(wideLength);
    } else {
      // If text was asked for, the count is 0 here and is passed on as such; if not, cch played no
      // part and the caller gets its own value back.
      info->cch = (info->fMask & (MIIM_STRING | MIIM_TYPE)) != 0 ? narrow.cch : callerChars;
    }
  }
  if (text != nullptr) Mem_Free(text);
  return result;
}

HMODULE WinApi_GetModuleHandle(LPCWSTR moduleName) {
  // A null name asks for the module of the running program and stays null through the conversion.
  return WithNarrowText(
      moduleName, HMODULE{nullptr}, [&] { return WinApi.GetModuleHandleW(moduleName); },
      [&](LPCSTR narrow) { return WinApi.GetModuleHandleA(narrow); });
}

BOOL WinApi_GetMonitorInfo(HMONITOR monitor, LPMONITORINFO info) {
  if (WideWorks()) return WinApi.GetMonitorInfoW(monitor, info);
  // Only the extended record holds a text, the device name. The size field tells the two apart:
  // 104 bytes for the wide extended record, 40 for the plain one, which is the same in both
  // families and can go straight to the A entry.
  if (info == nullptr || info->cbSize != sizeof(MONITORINFOEXW)) return WinApi.GetMonitorInfoA(monitor, info);
  MONITORINFOEXA narrow{};
  narrow.cbSize = sizeof(narrow);
  const BOOL result = WinApi.GetMonitorInfoA(monitor, &narrow);
  if (result) {
    auto* wide = reinterpret_cast<MONITORINFOEXW*>(info);
    wide->rcMonitor = narrow.rcMonitor;
    wide->rcWork = narrow.rcWork;
    wide->dwFlags = narrow.dwFlags;
    WidenArray(narrow.szDevice, wide->szDevice);
  }
  return result;
}

UINT WinApi_GetTempFileName(LPCWSTR folder, LPCWSTR prefix, UINT unique, LPWSTR tempFile) {
  if (WideWorks()) return WinApi.GetTempFileNameW(folder, prefix, unique, tempFile);
  NarrowText narrowFolder(folder), narrowPrefix(prefix);
  if (narrowFolder.failed() || narrowPrefix.failed()) return 0;
  char name[MAX_PATH * 3];
  const UINT result = WinApi.GetTempFileNameA(narrowFolder.get(), narrowPrefix.get(), unique, name);
  // The function takes no buffer size, so tempFile must have room for MAX_PATH characters, as the
  // W function also requires.
  if (result != 0) WidenInto(name, tempFile, MAX_PATH);
  return result;
}

DWORD WinApi_GetTempPath(DWORD bufferChars, LPWSTR buffer) {
  if (WideWorks()) return WinApi.GetTempPathW(bufferChars, buffer);
  char folder[261 * 3];
  const DWORD narrowLength = WinApi.GetTempPathA(261, folder);
  // Above 261 the value is a needed size, not a length. A path that was read is then checked
  // against the caller's own buffer by HandBackText.
  if (narrowLength == 0 || narrowLength > 261) return 0;
  return HandBackText(folder, buffer, bufferChars);
}

BOOL WinApi_GetTextExtentPoint32(HDC dc, LPCWSTR text, int count, LPSIZE size) {
  if (WideWorks()) return WinApi.GetTextExtentPoint32W(dc, text, count, size);
  // count is in wide units but the A entry wants bytes, so the converted length replaces it below:
  // 3 characters of two bytes each are passed as 6.
  NarrowText narrowText(text, count);
  if (narrowText.failed()) return FALSE;
  return WinApi.GetTextExtentPoint32A(dc, narrowText.get(), narrowText.length(), size);
}

BOOL WinApi_GetTextMetrics(HDC dc, LPTEXTMETRICW metrics) {
  if (WideWorks()) return WinApi.GetTextMetricsW(dc, metrics);
  TEXTMETRICA narrow{};
  const BOOL result = WinApi.GetTextMetricsA(dc, &narrow);
  if (!result) return result;
  // Copied field by field because the four character fields that follow the sizes take one byte in
  // the narrow record and two in the wide one, which shifts everything after them.
  metrics->tmHeight = narrow.tmHeight;
  metrics->tmAscent = narrow.tmAscent;
  metrics->tmDescent = narrow.tmDescent;
  metrics->tmInternalLeading = narrow.tmInternalLeading;
  metrics->tmExternalLeading = narrow.tmExternalLeading;
  metrics->tmAveCharWidth = narrow.tmAveCharWidth;
  metrics->tmMaxCharWidth = narrow.tmMaxCharWidth;
  metrics->tmWeight = narrow.tmWeight;
  metrics->tmOverhang = narrow.tmOverhang;
  metrics->tmDigitizedAspectX = narrow.tmDigitizedAspectX;
  metrics->tmDigitizedAspectY = narrow.tmDigitizedAspectY;
  metrics->tmFirstChar = narrow.tmFirstChar;
  metrics->tmLastChar = narrow.tmLastChar;
  metrics->tmDefaultChar = narrow.tmDefaultChar;
  metrics->tmBreakChar = narrow.tmBreakChar;
  metrics->tmItalic = narrow.tmItalic;
  metrics->tmUnderlined = narrow.tmUnderlined;
  metrics->tmStruckOut = narrow.tmStruckOut;
  metrics->tmPitchAndFamily = narrow.tmPitchAndFamily;
  metrics->tmCharSet = narrow.tmCharSet;
  return result;
}

BOOL WinApi_GetVersionEx(LPOSVERSIONINFOW version) {
  // Answered before the table is touched, so a null record does not cause a load.
  if (version == nullptr) return 0;
  if (WideWorks()) return WinApi.GetVersionExW(version);
  OSVERSIONINFOEXA narrow{};
  // The size field says whether the caller's record is plain or extended. The local record is
  // always the larger one, and its own size field limits how much of it the system fills.
  const bool extended = version->dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXW);
  narrow.dwOSVersionInfoSize = extended ? sizeof(OSVERSIONINFOEXA) : sizeof(OSVERSIONINFOA);
  const BOOL result = WinApi.GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(&narrow));
  if (!result) return result;
  version->dwMajorVersion = narrow.dwMajorVersion;
  version->dwMinorVersion = narrow.dwMinorVersion;
  version->dwBuildNumber = narrow.dwBuildNumber;
  version->dwPlatformId = narrow.dwPlatformId;
  WidenArray(narrow.szCSDVersion, version->szCSDVersion);
  // A plain record ends before these fields, so writing them there would run past the caller's
  // memory.
  if (extended) {
    auto* wide = reinterpret_cast<LPOSVERSIONINFOEXW>(version);
    wide->wServicePackMajor = narrow.wServicePackMajor;
    wide->wServicePackMinor = narrow.wServicePackMinor;
    wide->wSuiteMask = narrow.wSuiteMask;
    wide->wProductType = narrow.wProductType;
    wide->wReserved = narrow.wReserved;
  }
  return result;
}

// Boxes go through the project's replaceable message box so that tests can answer them.
int WinApi_MessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  // MessageBox_PF does not load the table and picks the wide box while it is empty, so the table
  // is filled here before the box is shown.
  WinApi_EnsureLoaded();
  return ShowMessageBoxW(owner, text, caption, type);
}

// Uses MessageBoxA without loading the table or testing the entry, so the caller must have done
// both checks, as MessageBox_PF does. The 0 for a failed conversion is also what the system
// returns when a box cannot be shown.
int WinApi_MessageBoxNarrow(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  NarrowText narrowText(text), narrowCaption(caption);
  if (narrowText.failed() || narrowCaption.failed()) return 0;
  return WinApi.MessageBoxA(owner, narrowText.get(), narrowCaption.get(), type);
}

void WinApi_OutputDebugString(LPCWSTR text) {
  // WithNarrowText needs a value to return, hence the 0 in both calls. If the conversion buffer
  // cannot be had, the text is dropped without notice.
  WithNarrowText(
      text, 0,
      [&] {
        WinApi.OutputDebugStringW(text);
        return 0;
      },
      [&](LPCSTR narrow) {
        WinApi.OutputDebugStringA(narrow);
        return 0;
      });
}

LONG WinApi_RegEnumKey(HKEY key, DWORD index, LPWSTR name, DWORD nameChars) {
  if (WideWorks()) return WinApi.RegEnumKeyW(key, index, name, nameChars);
  char narrowName[1024];
  const LONG result = WinApi.RegEnumKeyA(key, index, narrowName, sizeof(narrowName));
  // The end of the list arrives as an error code, so it reaches the caller unchanged and name
  // keeps its old content.
  if (result == ERROR_SUCCESS) WidenInto(narrowName, name, static_cast<int>(nameChars));
  return result;
}

LONG WinApi_RegOpenKey(HKEY key, LPCWSTR subKey, PHKEY result) {
  // -1 stands for a failed conversion; it differs from ERROR_SUCCESS, so a caller testing for that
  // sees a failure.
  return WithNarrowText(
      subKey, LONG{-1}, [&] { return WinApi.RegOpenKeyW(key, subKey, result); },
      [&](LPCSTR narrow) { return WinApi.RegOpenKeyA(key, narrow, result); });
}

LONG WinApi_RegOpenKeyEx(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result) {
  return WithNarrowText(
      subKey, LONG{-1}, [&] { return WinApi.RegOpenKeyExW(key, subKey, options, access, result); },
      [&](LPCSTR narrow) { return WinApi.RegOpenKeyExA(key, narrow, options, access, result); });
}

LONG WinApi_RegQueryValueEx(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                            LPDWORD dataBytes) {
  // Only the value's name is converted. data passes through as raw bytes, so a string value
  // arrives in the narrow code when the A entry is used, and dataBytes counts bytes either way.
  return WithNarrowText(
      valueName, LONG{-1},
      [&] { return WinApi.RegQueryValueExW(key, valueName, reserved, type, data, dataBytes); },
      [&](LPCSTR narrow) { return WinApi.RegQueryValueExA(key, narrow, reserved, type, data, dataBytes); });
}

ATOM WinApi_RegisterClassEx(const WNDCLASSEXW* windowClass) {
  if (WideWorks()) return WinApi.RegisterClassExW(windowClass);
  // Either field may hold a number instead of a text. Both objects have to live until the
  // registration call, because the narrow record points into them.
  NarrowName menuName(windowClass->lpszMenuName), className(windowClass->lpszClassName);
  if (menuName.failed() || className.failed()) return 0;
  WNDCLASSEXA narrow{};
  narrow.cbSize = sizeof(narrow);
  narrow.style = windowClass->style;
  // Registering through the A entry makes the system treat this procedure as a narrow one, which
  // pairs with the A entries that the message wrappers then use.
  narrow.lpfnWndProc = windowClass->lpfnWndProc;
  narrow.cbClsExtra = windowClass->cbClsExtra;
  narrow.cbWndExtra = windowClass->cbWndExtra;
  narrow.hInstance = windowClass->hInstance;
  narrow.hIcon = windowClass->hIcon;
  narrow.hCursor = windowClass->hCursor;
  narrow.hbrBackground = windowClass->hbrBackground;
  narrow.lpszMenuName = menuName.get();
  narrow.lpszClassName = className.get();
  narrow.hIconSm = windowClass->hIconSm;
  return WinApi.RegisterClassExA(&narrow);
}

BOOL WinApi_SetCurrentDirectory(LPCWSTR path) {
  return WithNarrowText(
      path, BOOL{FALSE}, [&] { return WinApi.SetCurrentDirectoryW(path); },
      [&](LPCSTR narrow) { return WinApi.SetCurrentDirectoryA(narrow); });
}

BOOL WinApi_SetWindowText(HWND window, LPCWSTR text) {
  return WithNarrowText(
      text, BOOL{FALSE}, [&] { return WinApi.SetWindowTextW(window, text); },
      [&](LPCSTR narrow) { return WinApi.SetWindowTextA(window, narrow); });
}

BOOL WinApi_TextOut(HDC dc, int x, int y, LPCWSTR text, int count) {
  if (WideWorks()) return WinApi.TextOutW(dc, x, y, text, count);
  NarrowText narrowText(text, count);
  if (narrowText.failed()) return FALSE;
  return WinApi.TextOutA(dc, x, y, narrowText.get(), narrowText.length());
}

BOOL WinApi_UnregisterClass(LPCWSTR className, HINSTANCE instance) {
  if (WideWorks()) return WinApi.UnregisterClassW(className, instance);
  // Accepts the class atom as well as the class name.
  NarrowName narrowClass(className);
  if (narrowClass.failed()) return FALSE;
  return WinApi.UnregisterClassA(narrowClass.get(), instance);
}

BOOL WinApi_VerifyVersionInfo(LPOSVERSIONINFOEXW version, DWORD typeMask, DWORDLONG conditionMask) {
  if (WideWorks()) return WinApi.VerifyVersionInfoW(version, typeMask, conditionMask);
  OSVERSIONINFOEXA narrow{};
  // Set to the narrow record's own size instead of being copied, because the caller's field holds
  // the size of the wide one.
  narrow.dwOSVersionInfoSize = sizeof(narrow);
  narrow.dwMajorVersion = version->dwMajorVersion;
  narrow.dwMinorVersion = version->dwMinorVersion;
  narrow.dwBuildNumber = version->dwBuildNumber;
  narrow.dwPlatformId = version->dwPlatformId;
  NarrowArray(version->szCSDVersion, narrow.szCSDVersion);
  narrow.wServicePackMajor = version->wServicePackMajor;
  narrow.wServicePackMinor = version->wServicePackMinor;
  narrow.wSuiteMask = version->wSuiteMask;
  narrow.wProductType = version->wProductType;
  narrow.wReserved = version->wReserved;
  return WinApi.VerifyVersionInfoA(&narrow, typeMask, conditionMask);
}

int WinApi_lstrcmpW(LPCWSTR a, LPCWSTR b) {
  if (WideWorks()) return WinApi.lstrcmpW(a, b);
  return CharCode_StrCompare(Base_GetWideCharCode(), a, b);
}

LPWSTR WinApi_lstrcpyW(LPWSTR dest, LPCWSTR src) {
  if (WideWorks()) return WinApi.lstrcpyW(dest, src);
  CharCode_StrCopy(Base_GetWideCharCode(), dest, src);
  return dest;
}

LPWSTR WinApi_lstrcpynW(LPWSTR dest, LPCWSTR src, int maxChars) {
  if (WideWorks()) return WinApi.lstrcpynW(dest, src, maxChars);
  // As the system function: at most maxChars - 1 units, and always the terminator.
  if (maxChars <= 0) return dest;
  const CharCode wideCode = Base_GetWideCharCode();
  // The limit is passed in bytes: 10 characters of 2 bytes each become 20.
  CharCode_StrCopyS(wideCode, dest, maxChars * CharCode_GetUnitSize(wideCode), src);
  return dest;
}

int WinApi_lstrlenW(LPCWSTR text) {
  if (WideWorks()) return WinApi.lstrlenW(text);
  return CharCode_StrLength(Base_GetWideCharCode(), text);
}

// ---------------------------------------------------------------------------------------------
// COM objects

namespace {
// Rounds up to whole parameter slots: a 16-byte GUID takes (16 + 8 - 1) / 8 = 2 slots of 8 bytes,
// or (16 + 4 - 1) / 4 = 4 slots of 4 bytes.
constexpr int kGuidSlots = static_cast<int>((sizeof(GUID) + sizeof(intptr_t) - 1) / sizeof(intptr_t));

// Copies raw bytes across several neighbouring slots, so kGuidSlots of them must be free from slot
// onwards.
void PutGuid(MainThreadRequest* request, int slot, const GUID& id) {
  std::memcpy(&request->parameters[slot], &id, sizeof(GUID));
}

GUID GetGuid(const MainThreadRequest* request, int slot) {
  GUID id;
  std::memcpy(&id, &request->parameters[slot], sizeof(GUID));
  return id;
}
}  // namespace

HRESULT WinApi_CreateComObject(REFCLSID classId, LPUNKNOWN outer, DWORD classContext, REFIID interfaceId,
                               LPVOID* result, void* loaderThread) {
  WinApi_EnsureLoaded();
  // loaderThread is only tested for null; without one the object is made directly on the calling
  // thread.
  if (loaderThread == nullptr)
    return WinApi.CoCreateInstance(classId, outer, classContext, interfaceId, result);
  // COM objects of loader threads are made on the main thread, which owns the apartment.
  MainThreadRequest request{};
  request.function = WinApi_CreateComObjectOnMain;
  // The slots hold class id, outer, context, interface id and result pointer, 7 slots in a 64-bit
  // build and 11 in a 32-bit one. WinApi_CreateComObjectOnMain reads them in this order, so a
  // change here needs the same change there.
  int slot = 0;
  PutGuid(&request, slot, classId);
  slot += kGuidSlots;
  request.parameters[slot++] = reinterpret_cast<intptr_t>(outer);
  request.parameters[slot++] = static_cast<intptr_t>(classContext);
  PutGuid(&request, slot, interfaceId);
  slot += kGuidSlots;
  request.parameters[slot] = reinterpret_cast<intptr_t>(result);
  // The request lives on this stack and its result slot points at the caller's variable, so both
  // must stay valid until the main thread has finished with them.
  return static_cast<HRESULT>(ASyncLoad_RequestMainThread(&request));
}

// The main-thread half of WinApi_CreateComObject: it steps through the slots exactly as they were
// filled and makes the call with the rebuilt arguments.
int WinApi_CreateComObjectOnMain(MainThreadRequest* request) {
  WinApi_EnsureLoaded();
  int slot = 0;
  const GUID classId = GetGuid(request, slot);
  slot += kGuidSlots;
  auto* outer = reinterpret_cast<LPUNKNOWN>(request->parameters[slot++]);
  const auto classContext = static_cast<DWORD>(request->parameters[slot++]);
  const GUID interfaceId = GetGuid(request, slot);
  slot += kGuidSlots;
  auto* result = reinterpret_cast<LPVOID*>(request->parameters[slot]);
  // The HRESULT travels as an int of the same width and is cast back by the requester, so negative
  // failure codes keep their value.
  return static_cast<int>(WinApi.CoCreateInstance(classId, outer, classContext, interfaceId, result));
}

}  // namespace DiVod
