#include "media/base/log.h"

#include <atomic>
#include <cstdint>
#include <cstring>

#include "media/base/base_functions.h"
#include "media/base/char_code.h"
#include "media/base/code_conversion.h"
#include "media/base/file_stream.h"
#include "media/base/format_text.h"
#include "media/base/log_line.h"
#include "media/base/memory.h"
#include "media/base/thread.h"
#include "media/system/system_core.h"
#include "media/system/system_time.h"

namespace DiVod {

namespace {

constexpr int kFolderUnits = 1536;
constexpr int kFileNameUnits = 256;
constexpr int kWorkUnits = 1024;
constexpr int kPathUnits = kFolderUnits + kFileNameUnits + 2;
constexpr wchar_t kLineFeed = L'\n';
constexpr wchar_t kCarriageReturn = L'\r';

struct LogState {
  int outputOff;
  std::atomic<int> started;
  wchar_t folder[kFolderUnits];
  wchar_t fileName[kFileNameUnits];
  int indent;
  int continuation;
  int startTime;
  LockRecord lock;
  int lockCreated;
};
LogState logState;

// Serialises the start of the log and changes of its place, so that two threads that append
// first cannot both create the file.
LockRecord* StartLock() { return Lock_Lazy<struct LogStartLockOwner>(); }

CharCode WideCode() { return Base_GetWideCharCode(); }

// A text converted into the current wide code: in a local buffer for short texts, else in a
// block of the allocator. Null when that block cannot be had.
class WideText {
 public:
  WideText(const void* text, CharCode code) {
    const CharCode wideCode = WideCode();
    if (code == wideCode) {
      text_ = static_cast<const wchar_t*>(text);
      return;
    }
    const int length = CharCode_StrLength(code, text);
    int bytes = static_cast<int>(sizeof(local_));
    wchar_t* buffer = local_;
    if (length > 496) {
      bytes = 2 * length * CharCode_GetUnitSize(wideCode) + 32;
      heap_ = static_cast<wchar_t*>(DV_ALLOC(static_cast<size_t>(bytes)));
      if (heap_ == nullptr) return;
      buffer = heap_;
    }
    CharCode_ConvertString(text, -1, code, buffer, bytes, wideCode);
    text_ = buffer;
  }
  ~WideText() {
    if (heap_ != nullptr) DV_FREE(heap_);
  }
  WideText(const WideText&) = delete;
  WideText& operator=(const WideText&) = delete;
  const wchar_t* get() const { return text_; }

 private:
  wchar_t local_[1024 / sizeof(wchar_t)];
  wchar_t* heap_ = nullptr;
  const wchar_t* text_ = nullptr;
};

int AppendText(int errorCode, const wchar_t* text, bool endLine);

// Whether a message leaves its line open for the next append: a step announced before its outcome
// ("...", or a label followed by spaces); any other message is a whole line.
bool LeavesLineOpen(const wchar_t* text, int length) {
  if (length == 0) return true;
  const wchar_t last = text[length - 1];
  if (last == L' ' || last == L'\t' || last == L'\u3000' || last == L'\u2026') return true;
  return length >= 3 && last == L'.' && text[length - 2] == L'.' && text[length - 3] == L'.';
}

// The message entries: a text that neither ends its own line nor leaves it open for what follows
// gets its line end here, so that no call site decides it.
int AppendConverted(int errorCode, const void* text, CharCode code) {
  WideText wide(text, code);
  if (wide.get() == nullptr) return -1;
  const int length = CharCode_StrLength(WideCode(), wide.get());
  const bool ended = length > 0 && wide.get()[length - 1] == kLineFeed;
  return AppendText(errorCode, wide.get(), !ended && !LeavesLineOpen(wide.get(), length));
}

// Writes the time stamp and tabs, then the text with bare line feeds turned into CR LF up to the
// first line feed that already has its carriage return, then CR LF when endLine asks for it;
// returns the units written.
int AssembleLine(wchar_t* out, const wchar_t* text, int length, bool stamp, int indent, int elapsed,
                 bool endLine) {
  int at = 0;
  if (stamp) {
    at =
        CharCode_FormatN(kCharCodeUtf16Le, 1, Base_GetNarrowCharCode(), WideCode(), out, 16, L"%d:", elapsed);
    if (at < 0) at = 0;
    for (int i = 0; i < indent; ++i) out[at++] = L'\t';
  }
  int i = 0;
  for (; i < length; ++i) {
    const wchar_t unit = text[i];
    if (unit == kLineFeed) {
      if (i > 0 && text[i - 1] == kCarriageReturn) break;
      out[at++] = kCarriageReturn;
    }
    out[at++] = unit;
  }
  for (; i < length; ++i) out[at++] = text[i];
  if (endLine) {
    out[at++] = kCarriageReturn;
    out[at++] = kLineFeed;
  }
  out[at] = 0;
  return at;
}

// A formatted message is one whole line, whichever way its caller wrote it: the line feed is added
// only when the text does not already end with one, so no message leaves an empty line behind.
void EndLine(CharCode code, void* text, int bytes) {
  const int unit = CharCode_GetUnitSize(code);
  const int length = CharCode_StrLength(code, text);
  if (length > 0) {
    const uint8_t* last = static_cast<const uint8_t*>(text) + static_cast<size_t>(length - 1) * unit;
    uint32_t value = 0;
    for (int b = unit - 1; b >= 0; --b) value = (value << 8) | last[b];
    if (value == static_cast<uint32_t>(kLineFeed)) return;
  }
  const uint8_t lineFeed[8] = {static_cast<uint8_t>(kLineFeed)};
  CharCode_StrConcatS(code, text, bytes, lineFeed);
}

}  // namespace

int Log_CreateFile() {
  LockRecord* startLock = StartLock();
  DV_LOCK(startLock);
  if (logState.started.load(std::memory_order_acquire) || logState.outputOff) {
    DV_UNLOCK(startLock);
    return 0;
  }
  CharCode_StrCopyS(kCharCodeUtf16Le, logState.fileName, sizeof(logState.fileName), L"Log.txt");
  wchar_t path[kPathUnits];
  Log_BuildFilePath(path, sizeof(path));
  if (!logState.lockCreated) {
    Lock_Init(&logState.lock);
    logState.lockCreated = 1;
  }
  LogWin_CreateFile(path);
  logState.indent = 0;
  logState.continuation = 0;
  logState.startTime = System_GetMilliseconds();
  logState.started.store(1, std::memory_order_release);
  DV_UNLOCK(startLock);
  return 0;
}

wchar_t* Log_BuildFilePath(wchar_t* buffer, int bufferBytes) {
  if (logState.folder[0] == 0) {
    FileAccess_GetDir(logState.folder, sizeof(logState.folder));
  }
  const CharCode code = WideCode();
  CharCode_StrCopyS(code, buffer, bufferBytes, logState.folder);
  const int length = CharCode_StrLength(code, logState.folder);
  const wchar_t last = length > 0 ? logState.folder[length - 1] : 0;
  if (last != L'\\' && last != L'/') CharCode_StrConcatS(code, buffer, bufferBytes, L"\\");
  CharCode_StrConcatS(code, buffer, bufferBytes, logState.fileName);
  return buffer;
}

int Log_AddWideCore(int errorCode, const wchar_t* text) { return AppendText(errorCode, text, false); }

namespace {

int AppendText(int errorCode, const wchar_t* text, bool endLine) {
  const int result = errorCode != 0 ? -1 : 0;
  if (errorCode != 0) System_SetLastError(errorCode, text);
  if (logState.outputOff) return result;
  if (!logState.started.load(std::memory_order_acquire)) Log_CreateFile();
  if (!logState.started.load(std::memory_order_acquire)) return result;

  const int length = CharCode_StrLength(WideCode(), text);
  const int indent = logState.indent;
  // The long-text buffer is had before the log lock is taken: an allocator that logs while it
  // holds its own lock must never wait on a thread that holds the log lock and allocates.
  wchar_t local[kWorkUnits];
  wchar_t* work = local;
  wchar_t* heapBuffer = nullptr;
  // Two units more than the core append needs, for the line end a message may be given.
  if (indent + 2 * length + 18 > kWorkUnits - 1) {
    heapBuffer = static_cast<wchar_t*>(DV_ALLOC(static_cast<size_t>(4 * length + 2 * indent + 36)));
    if (heapBuffer == nullptr) return -1;
    work = heapBuffer;
  }

  DV_LOCK(&logState.lock);
  const bool stamp = logState.continuation == 0;
  const int assembled =
      AssembleLine(work, text, length, stamp, indent, System_GetMilliseconds() - logState.startTime, endLine);
  if (assembled > 0) logState.continuation = work[assembled - 1] == kLineFeed ? 0 : 1;
  wchar_t path[kPathUnits];
  Log_BuildFilePath(path, sizeof(path));
  LogWin_AppendLine(path, work);
  DV_UNLOCK(&logState.lock);
  if (heapBuffer != nullptr) DV_FREE(heapBuffer);
  return result;
}

}  // namespace

int Log_AddWide(const wchar_t* text) { return Log_AddWideCore(0, text); }

int Log_EndLine() {
  if (logState.outputOff || !logState.started.load(std::memory_order_acquire) || logState.continuation == 0) return 0;
  return Log_AddWideCore(0, L"\n");
}

int Log_AddUtf16(const char16_t* text) { return AppendConverted(0, text, kCharCodeUtf16Le); }

int Log_AddUtf16(const wchar_t* text) { return AppendConverted(0, text, kCharCodeUtf16Le); }

int Log_AddUtf16WithErrorCode(int errorCode, const char16_t* text) {
  AppendConverted(errorCode, text, kCharCodeUtf16Le);
  return -1;
}

int Log_AddCp932(const char* text) { return AppendConverted(0, text, kCharCodeShiftJis); }

int Log_AddNarrow(const char* text) { return AppendConverted(0, text, Base_GetNarrowCharCode()); }

int Log_AddError(const char* text) {
  Log_AddNarrow(text);
  return -1;
}

int Log_AddFormatWide(const wchar_t* format, ...) {
  wchar_t text[2048 + 2];
  va_list args;
  va_start(args, format);
  CharCode_VFormat(WideCode(), 1, Base_GetNarrowCharCode(), WideCode(), text, 2048, format, args);
  va_end(args);
  EndLine(WideCode(), text, sizeof(text));
  return Log_AddWideCore(0, text);
}

namespace {
int FormatUtf16AndAdd(int errorCode, const void* format, va_list args) {
  char16_t text[1024 + 2];
  CharCode_VFormat(kCharCodeUtf16Le, 1, Base_GetNarrowCharCode(), WideCode(), text, 1024, format, args);
  EndLine(kCharCodeUtf16Le, text, sizeof(text));
  return errorCode != 0 ? Log_AddUtf16WithErrorCode(errorCode, text) : Log_AddUtf16(text);
}
}  // namespace

int Log_AddFormatUtf16(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = FormatUtf16AndAdd(0, format, args);
  va_end(args);
  return result;
}

int Log_AddFormatUtf16(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = FormatUtf16AndAdd(0, format, args);
  va_end(args);
  return result;
}

int Log_AddFormatUtf16WithErrorCode(int errorCode, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  FormatUtf16AndAdd(errorCode, format, args);
  va_end(args);
  return -1;
}

int Log_AddFormatUtf16WithErrorCode(int errorCode, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  FormatUtf16AndAdd(errorCode, format, args);
  va_end(args);
  return -1;
}

int Log_AddFormatCp932(const char* format, ...) {
  char text[2048 + 2];
  va_list args;
  va_start(args, format);
  CharCode_VFormat(kCharCodeShiftJis, 0, kCharCodeShiftJis, WideCode(), text, 2048, format, args);
  va_end(args);
  EndLine(kCharCodeShiftJis, text, sizeof(text));
  return Log_AddCp932(text);
}

int Log_Indent() {
  logState.indent += 1;
  return 0;
}

int Log_Unindent() {
  if (logState.indent > 0) logState.indent -= 1;
  return 0;
}

int Log_GetIndent() { return logState.indent; }

int Log_SetFileOutput(int flag) {
  logState.outputOff = flag == 0 ? 1 : 0;
  return 0;
}

int Log_SetFolder(const wchar_t* folder) {
  LockRecord* startLock = StartLock();
  DV_LOCK(startLock);
  if (logState.lockCreated) DV_LOCK(&logState.lock);
  if (folder == nullptr) {
    logState.folder[0] = 0;
  } else {
    CharCode_StrCopyS(WideCode(), logState.folder, sizeof(logState.folder), folder);
  }
  logState.started.store(0, std::memory_order_release);
  if (logState.lockCreated) DV_UNLOCK(&logState.lock);
  DV_UNLOCK(startLock);
  return 0;
}

int Log_Terminate() {
  LockRecord* startLock = StartLock();
  DV_LOCK(startLock);
  if (logState.lockCreated) {
    Lock_Delete(&logState.lock);
    logState.lockCreated = 0;
  }
  logState.started.store(0, std::memory_order_release);
  DV_UNLOCK(startLock);
  return 0;
}

// ---- On-screen log ----

namespace {
constexpr int kScreenLogLines = 80;
constexpr int kScreenLogLineUnits = 255;

struct ScreenLogState {
  int fontSize;
  int fontHandle;
  char16_t lines[kScreenLogLines][kScreenLogLineUnits];
  int lineCount;
  int displayOn;
  int started;
};
ScreenLogState screenLog;
}  // namespace

int ScreenLog_Initialize() {
  if (!LogWin_MayStart()) return -1;
  std::memset(&screenLog, 0, sizeof(screenLog));
  screenLog.fontSize = 16;
  screenLog.fontHandle = -1;
  screenLog.started = 1;
  return 0;
}

int ScreenLog_Terminate() {
  // The font is made only when the display is switched on, which this program never does.
  screenLog.fontHandle = -1;
  screenLog.started = 0;
  return 0;
}

int ScreenLog_IsEnabled() { return screenLog.displayOn; }

int ScreenLog_Draw() {
  // The program adds no lines to the on-screen log (lineCount stays 0), so the flip that shows it
  // finds none to draw.
  return 0;
}

}  // namespace DiVod
