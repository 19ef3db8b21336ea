// Windows file access under the plain disk set: files read directly or through a reader thread
// with a 128 KB read-ahead cache, search, the current folder, write-only and temporary files.

#include <cstring>
#include <cwchar>

#include "media/base/file_stream.h"
#include "media/base/log.h"
#include "media/base/memory.h"
#include "media/base/win_api.h"
#include "media/system/system_time.h"

namespace DiVod {

namespace {

constexpr char kSourceTag[] = "file_access_win.cpp";
constexpr int kPathUnits = static_cast<int>(sizeof(FileWinRecord::path) / sizeof(wchar_t));
constexpr uint64_t kChunkBytes = 0x40000000;  // one system read or write moves at most this much
constexpr DWORD kReadAheadWaitMs = 100;

HANDLE AsHandle(void* handle) { return static_cast<HANDLE>(handle); }

// Shares deletion too: a file rewritten whole (Game.ini, a save, by another start of the game) is
// renamed into place through a handle that holds it for deletion, and a read in the moment before
// that handle closes would otherwise be refused a file that is whole.
HANDLE OpenForReading(const wchar_t* path) {
  return WinApi_CreateFile(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
}

HANDLE CreateForWriting(const wchar_t* path) {
  return WinApi_CreateFile(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
}

int64_t FileSizeOf(HANDLE file) {
  DWORD high = 0;
  DWORD low = WinApi.GetFileSize(file, &high);
  return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
}

int FileWin_SetFilePointer64(HANDLE file, int64_t position) {
  LONG high = static_cast<LONG>(position >> 32);
  // A low part of 0xFFFFFFFF is a valid answer; only the error code tells a failure.
  ::SetLastError(NO_ERROR);
  DWORD low = WinApi.SetFilePointer(file, static_cast<LONG>(position & 0xFFFFFFFF), &high, FILE_BEGIN);
  if (low == INVALID_SET_FILE_POINTER && WinApi.GetLastError() != NO_ERROR) return -1;
  return 0;
}

// ---- Reader thread ----
//
// The caller and the reader thread hand commands over through flags. Each event call is a round
// trip to the system (under Wine a server call), so both sides spin a little before they sleep:
// the thread for the next command or refill, the caller for the end of its command. A side about
// to sleep raises its sleeping flag and looks once more; the other side sets the event only when
// it takes that flag down. The file's lock guards the cache's bookkeeping for a few instructions
// at a time, so it spins instead of sleeping (a contended critical section sleeps in the system).

constexpr uint32_t kRefillStep = FileWinCacheSize / 4;  // a read that frees this much wakes a refill
constexpr int64_t kThreadSpinMicroseconds = 100;        // after its last work, before it sleeps
constexpr int64_t kCallerSpinMicroseconds = 150;        // for a command, before the caller sleeps
constexpr uint32_t kCallerSpinBytesPerMicrosecond = 1024;  // and for the bytes a handed-over read moves
constexpr int kPausesPerClockCheck = 64;

constexpr int kLockSpinsBeforeYield = 1000;

int LoadFlag(const int* flag) { return __atomic_load_n(flag, __ATOMIC_SEQ_CST); }
void StoreFlag(int* flag, int value) { __atomic_store_n(flag, value, __ATOMIC_SEQ_CST); }
int TakeFlag(int* flag) { return __atomic_exchange_n(flag, 0, __ATOMIC_SEQ_CST); }

void EnterFile(FileWinRecord* file) {
  int spins = 0;
  while (__atomic_exchange_n(&file->lockWord, 1, __ATOMIC_ACQUIRE) != 0) {
    // A holder that lost its processor gets it back sooner when this one steps aside.
    if (++spins % kLockSpinsBeforeYield == 0) WinApi.Sleep(0);
    YieldProcessor();
  }
}
void LeaveFile(FileWinRecord* file) { __atomic_store_n(&file->lockWord, 0, __ATOMIC_RELEASE); }

// -1 when the system gives no clock.
int64_t Microseconds() {
  LARGE_INTEGER count, frequency;
  if (WinApi.QueryPerformanceCounter == nullptr || WinApi.QueryPerformanceFrequency == nullptr ||
      !WinApi.QueryPerformanceCounter(&count) || !WinApi.QueryPerformanceFrequency(&frequency) ||
      frequency.QuadPart <= 0) {
    return -1;
  }
  return count.QuadPart / frequency.QuadPart * 1000000 +
         count.QuadPart % frequency.QuadPart * 1000000 / frequency.QuadPart;
}

// Spins up to the given time until ready() holds; whether it does. Without a clock it does not
// spin at all.
template <typename Ready>
bool SpinUntil(Ready ready, int64_t microseconds) {
  const int64_t start = Microseconds();
  if (start < 0) return ready();
  for (;;) {
    for (int i = 0; i < kPausesPerClockCheck; ++i) {
      if (ready()) return true;
      YieldProcessor();
    }
    const int64_t now = Microseconds();
    if (now < start || now - start >= microseconds) return ready();
  }
}

// After new work was flagged: wakes the thread when it has gone to sleep.
void WakeThread(FileWinRecord* file) {
  if (TakeFlag(&file->threadSleeping)) WinApi.SetEvent(AsHandle(file->commandEvent));
}

// Under the lock: the cache holds nothing from the position on.
void RestartCache(FileWinRecord* file, int64_t position) {
  file->cacheStart = position;
  file->cacheFilled = 0;
  file->cacheHead = 0;
  file->cacheGeneration += 1;
}

// Copies up to size cached bytes from the cache start on and drops them from the cache; the
// bytes copied. Only one side takes at a time (the owner of the stream, or the thread while the
// owner waits for its read), so the copy runs outside the lock: refills write only into the free
// part of the ring.
uint32_t TakeFromCache(FileWinRecord* file, unsigned char* destination, uint32_t size, int64_t position) {
  EnterFile(file);
  const uint64_t held = position == file->cacheStart ? static_cast<uint64_t>(file->cacheFilled) : 0;
  const uint32_t head = file->cacheHead;
  LeaveFile(file);
  const uint32_t taken = size < held ? size : static_cast<uint32_t>(held);
  if (taken == 0) return 0;
  const uint32_t first = taken < FileWinCacheSize - head ? taken : FileWinCacheSize - head;
  std::memcpy(destination, file->cache + head, first);
  std::memcpy(destination + first, file->cache, taken - first);
  EnterFile(file);
  file->cacheHead = (head + taken) % FileWinCacheSize;
  file->cacheFilled -= taken;
  file->cacheStart += taken;
  const bool refill = !LoadFlag(&file->refillWanted) && FileWinCacheSize - file->cacheFilled >= kRefillStep;
  if (refill) StoreFlag(&file->refillWanted, 1);
  LeaveFile(file);
  if (refill) WakeThread(file);
  return taken;
}

// Reads into the free part of the ring, at most up to its wrap; the bytes read, 0 at the end of
// the file, -1 when nothing could be read, another refill runs or the cache restarted meanwhile.
// The thread refills ahead of the caller; a caller that finds the ring empty fills it itself
// rather than wait for a thread that may not get a processor soon. The running flag, taken under
// the lock, lets one side at a time write into the ring and move the file pointer.
int64_t RefillOnce(FileWinRecord* file) {
  EnterFile(file);
  HANDLE handle = AsHandle(file->threadFileHandle);
  const uint32_t free = FileWinCacheSize - static_cast<uint32_t>(file->cacheFilled);
  const uint32_t writeAt = (file->cacheHead + static_cast<uint32_t>(file->cacheFilled)) % FileWinCacheSize;
  const int64_t position = file->cacheStart + file->cacheFilled;
  const uint32_t generation = file->cacheGeneration;
  const bool possible =
      file->cache != nullptr && handle != nullptr && free > 0 && !LoadFlag(&file->refillRunning);
  if (possible) StoreFlag(&file->refillRunning, 1);
  LeaveFile(file);
  if (!possible) return -1;
  const DWORD wanted = free < FileWinCacheSize - writeAt ? free : FileWinCacheSize - writeAt;
  DWORD got = 0;
  const bool read = FileWin_SetFilePointer64(handle, position) == 0 &&
                    WinApi.ReadFile(handle, file->cache + writeAt, wanted, &got, nullptr);
  EnterFile(file);
  const bool current = generation == file->cacheGeneration;
  if (read && current) file->cacheFilled += got;
  StoreFlag(&file->refillRunning, 0);
  LeaveFile(file);
  return read && current ? static_cast<int64_t>(got) : -1;
}

// Fills the free part of the ring (both sides of its wrap) unless the file ends first.
void Refill(FileWinRecord* file) {
  for (int part = 0; part < 2; ++part) {
    if (RefillOnce(file) <= 0) return;
  }
}

// Thread side of a read: first what the cache holds at the read position, then the rest from
// the file into the destination; the cache then restarts after the bytes read and is refilled.
void RunReadCommand(FileWinRecord* file) {
  auto destination = static_cast<unsigned char*>(file->readDestination);
  int64_t position = file->readPosition;
  uint32_t remaining = file->readSize;
  uint32_t delivered = 0;
  file->readFailed = 0;
  if (file->cache != nullptr) {
    const uint32_t fromCache = TakeFromCache(file, destination, remaining, position);
    destination += fromCache;
    position += fromCache;
    remaining -= fromCache;
    delivered += fromCache;
  }
  if (remaining > 0) {
    DWORD got = 0;
    HANDLE handle = AsHandle(file->threadFileHandle);
    if (FileWin_SetFilePointer64(handle, position) != 0 ||
        !WinApi.ReadFile(handle, destination, remaining, &got, nullptr)) {
      file->readFailed = 1;
    }
    delivered += got;
    position += got;
    if (file->cache != nullptr) {
      EnterFile(file);
      RestartCache(file, position);
      StoreFlag(&file->refillWanted, 1);
      LeaveFile(file);
    }
  }
  file->readSize = delivered;
}

// Runs one command; false when the thread must end.
bool RunCommand(FileWinRecord* file) {
  switch (file->command) {
    case FileWinCommand_Open: {
      HANDLE handle = OpenForReading(file->path);
      if (handle == INVALID_HANDLE_VALUE) {
        file->openError = 1;
        return false;
      }
      EnterFile(file);
      file->threadFileHandle = handle;
      RestartCache(file, 0);
      LeaveFile(file);
      return true;
    }
    case FileWinCommand_Close:
    case FileWinCommand_Exit:
      EnterFile(file);
      if (file->threadFileHandle != nullptr) WinApi.CloseHandle(AsHandle(file->threadFileHandle));
      file->threadFileHandle = nullptr;
      LeaveFile(file);
      return file->command != FileWinCommand_Exit;
    case FileWinCommand_Read:
      RunReadCommand(file);
      return true;
    default:
      return true;
  }
}

// Marks the posted command done and wakes its caller when it sleeps.
void FinishCommand(FileWinRecord* file) {
  StoreFlag(&file->commandPosted, 0);
  if (TakeFlag(&file->callerWaiting)) WinApi.SetEvent(AsHandle(file->idleEvent));
}

bool HasWork(FileWinRecord* file) { return LoadFlag(&file->commandPosted) || LoadFlag(&file->refillWanted); }

DWORD WINAPI ReaderThread(LPVOID parameter) {
  auto file = static_cast<FileWinRecord*>(parameter);
  bool worked = false;  // after work more is likely to follow soon: spin before sleeping
  for (;;) {
    if (LoadFlag(&file->commandPosted)) {
      const bool goOn = RunCommand(file);
      if (!goOn) file->threadExited = 1;
      FinishCommand(file);
      if (!goOn) return 0;
      worked = true;
      continue;
    }
    if (TakeFlag(&file->refillWanted)) {
      Refill(file);
      worked = true;
      continue;
    }
    if (worked && SpinUntil([file] { return HasWork(file); }, kThreadSpinMicroseconds)) continue;
    worked = false;
    StoreFlag(&file->threadSleeping, 1);
    // Work flagged meanwhile: the flag is taken back, unless a caller took it first and sets the
    // event, which the wait below then consumes.
    if (HasWork(file) && TakeFlag(&file->threadSleeping)) continue;
    // With a cache the thread also wakes after a while without commands to read ahead.
    DWORD waited = WinApi.WaitForSingleObject(AsHandle(file->commandEvent),
                                              file->cache != nullptr ? kReadAheadWaitMs : INFINITE);
    if (waited == WAIT_TIMEOUT) {
      if (TakeFlag(&file->threadSleeping)) {
        Refill(file);
      } else {
        WinApi.WaitForSingleObject(AsHandle(file->commandEvent), INFINITE);  // the caller's wake-up
      }
    }
  }
}

// Returns when the thread has run the posted command; spins up to the given time first.
void WaitCommandDone(FileWinRecord* file, int64_t spinMicroseconds = kCallerSpinMicroseconds) {
  if (SpinUntil([file] { return !LoadFlag(&file->commandPosted); }, spinMicroseconds)) return;
  // A wake-up can be left over: the end of the previous command may take the flag raised for
  // this one (its caller had already returned and posted again). Only the cleared posted flag
  // tells this command is done, so sleep again until it is.
  while (LoadFlag(&file->commandPosted)) {
    StoreFlag(&file->callerWaiting, 1);
    // Done meanwhile: the flag is taken back, unless the thread took it first and sets the event.
    if (!LoadFlag(&file->commandPosted) && TakeFlag(&file->callerWaiting)) return;
    WinApi.WaitForSingleObject(AsHandle(file->idleEvent), INFINITE);
  }
}

// Posts a command and returns when the thread has run it. Commands are posted by the owner of
// the stream only, one at a time.
void PostAndWait(FileWinRecord* file, int command, int64_t spinMicroseconds = kCallerSpinMicroseconds) {
  file->command = command;
  StoreFlag(&file->commandPosted, 1);
  WakeThread(file);
  WaitCommandDone(file, spinMicroseconds);
}

void WaitThreadEnd(FileWinRecord* file, DWORD sleepMs) {
  DWORD exitCode = STILL_ACTIVE;
  while (WinApi.GetExitCodeThread(AsHandle(file->threadHandle), &exitCode) && exitCode == STILL_ACTIVE) {
    WinApi.Sleep(sleepMs);
  }
}

void ReleaseThreadParts(FileWinRecord* file) {
  Mem_Free(file->cache);
  file->cache = nullptr;
  if (file->commandEvent != nullptr) WinApi.CloseHandle(AsHandle(file->commandEvent));
  if (file->idleEvent != nullptr) WinApi.CloseHandle(AsHandle(file->idleEvent));
  file->commandEvent = nullptr;
  file->idleEvent = nullptr;
}

int OpenThreaded(DiskStream* record, const wchar_t* path, int useCache) {
  FileWinRecord* file = &record->file;
  if (std::wcslen(path) >= static_cast<size_t>(kPathUnits)) return -1;
  HANDLE sizeProbe = OpenForReading(path);
  if (sizeProbe != INVALID_HANDLE_VALUE) {
    record->fileSize = FileSizeOf(sizeProbe);
    WinApi.CloseHandle(sizeProbe);
  }
  file->useThread = 1;
  file->useCache = useCache;
  if (useCache) {
    file->cache = static_cast<unsigned char*>(Mem_AllocTagged(FileWinCacheSize, kSourceTag, __LINE__));
    if (file->cache == nullptr) {
      Log_AddUtf16(u"ファイル読み込みキャッシュ用メモリの確保に失敗しました\n");
      return -1;
    }
  }
  file->commandEvent = WinApi.CreateEventA(nullptr, FALSE, FALSE, nullptr);
  file->idleEvent = WinApi.CreateEventA(nullptr, FALSE, FALSE, nullptr);
  std::wcscpy(file->path, path);
  file->command = FileWinCommand_Open;
  file->commandPosted = 1;  // the thread starts with the open
  DWORD threadId = 0;
  HANDLE thread = file->commandEvent != nullptr && file->idleEvent != nullptr
                      ? WinApi.CreateThread(nullptr, 0, ReaderThread, file, 0, &threadId)
                      : nullptr;
  if (thread == nullptr) {
    ReleaseThreadParts(file);
    Log_AddUtf16(u"ファイルアクセス専用スレッドの作成に失敗しました\n");
    return -1;
  }
  file->threadHandle = thread;
  file->threadId = threadId;
  WinApi.SetThreadPriority(thread, THREAD_PRIORITY_LOWEST);

  WaitCommandDone(file);
  if (file->openError) {
    WaitThreadEnd(file, 0);
    ReleaseThreadParts(file);
    WinApi.CloseHandle(thread);
    file->threadHandle = nullptr;
    Log_AddUtf16(u"ファイルのオープンに失敗しました\n");
    return -1;
  }
  return 0;
}

// One chunk through the reader thread; returns only with the data in the buffer. What the cache
// holds is taken on the caller's thread, and an empty ring is refilled there too (one system read
// of up to the whole ring, as the thread would make); a refill the thread runs now is waited for
// briefly. Only the rest is handed to the thread.
int64_t ReadThreaded(FileWinRecord* file, void* buffer, uint32_t size, int64_t position) {
  auto bytes = static_cast<unsigned char*>(buffer);
  uint32_t fromCache = file->cache != nullptr ? TakeFromCache(file, bytes, size, position) : 0;
  const auto refillGaveBytes = [file] {
    return !LoadFlag(&file->refillRunning) || __atomic_load_n(&file->cacheFilled, __ATOMIC_ACQUIRE) > 0;
  };
  while (fromCache < size && file->cache != nullptr && size - fromCache < static_cast<uint32_t>(FileWinCacheSize)) {
    if (LoadFlag(&file->refillRunning)) {
      if (!SpinUntil(refillGaveBytes, kCallerSpinMicroseconds)) break;
    } else if (RefillOnce(file) <= 0 && !LoadFlag(&file->refillRunning)) {
      break;  // the end of the file, or a failed read: the thread reports it
    }
    fromCache += TakeFromCache(file, bytes + fromCache, size - fromCache, position + fromCache);
    if (__atomic_load_n(&file->cacheStart, __ATOMIC_ACQUIRE) != position + fromCache) break;
  }
  if (fromCache == size) return size;
  file->readDestination = bytes + fromCache;
  file->readPosition = position + fromCache;
  file->readSize = size - fromCache;
  // A long read keeps the caller spinning longer: waking it costs more than the spin.
  PostAndWait(file, FileWinCommand_Read,
              kCallerSpinMicroseconds + (size - fromCache) / kCallerSpinBytesPerMicrosecond);
  return file->readFailed ? -1 : static_cast<int64_t>(fromCache) + file->readSize;
}

int64_t ReadDirect(FileWinRecord* file, void* buffer, uint32_t size) {
  DWORD got = 0;
  if (!WinApi.ReadFile(AsHandle(file->fileHandle), buffer, size, &got, nullptr)) return -1;
  return got;
}

void FileWin_FindDataToFileInfo(const WIN32_FIND_DATAW& data, FileInfoW* info) {
  size_t units = sizeof(info->name) / sizeof(info->name[0]);
  std::memset(info, 0, sizeof(*info));
  for (size_t i = 0; i + 1 < units && data.cFileName[i] != 0; ++i) info->name[i] = data.cFileName[i];
  info->isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 1 : 0;
  info->size = static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
  auto fileTime = [](const FILETIME& time) {
    return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  };
  System_FileTimeToLocalDate(fileTime(data.ftCreationTime), &info->creationTime);
  System_FileTimeToLocalDate(fileTime(data.ftLastWriteTime), &info->lastWriteTime);
}

}  // namespace

int FileWin_Open(DiskStream* record, const wchar_t* path, int useCache) {
  WinApi_EnsureLoaded();
  if (useCache || record->asyncRead) return OpenThreaded(record, path, useCache);
  HANDLE handle = OpenForReading(path);
  if (handle == INVALID_HANDLE_VALUE) return -1;
  record->file.fileHandle = handle;
  record->file.useThread = 0;
  record->fileSize = FileSizeOf(handle);
  return 0;
}

int64_t FileWin_Read(void* buffer, size_t elementSize, size_t count, DiskStream* record) {
  uint64_t total = static_cast<uint64_t>(elementSize) * count;
  uint64_t done = 0;
  auto bytes = static_cast<unsigned char*>(buffer);
  while (done < total) {
    uint64_t chunk = total - done < kChunkBytes ? total - done : kChunkBytes;
    int64_t got = record->file.useThread
                      ? ReadThreaded(&record->file, bytes + done, static_cast<uint32_t>(chunk),
                                     record->position + static_cast<int64_t>(done))
                      : ReadDirect(&record->file, bytes + done, static_cast<uint32_t>(chunk));
    if (got < 0) return -1;
    done += static_cast<uint64_t>(got);
    if (static_cast<uint64_t>(got) < chunk) break;
  }
  return static_cast<int64_t>(done);
}

int FileWin_Seek(DiskStream* record, int64_t position) {
  FileWinRecord* file = &record->file;
  if (!file->useThread) return FileWin_SetFilePointer64(AsHandle(file->fileHandle), position);
  // Every read of the thread names its position, so only the cache has to follow.
  file->seekPosition = position;
  if (file->cache != nullptr) {
    EnterFile(file);
    RestartCache(file, position);
    LeaveFile(file);
  }
  return 0;
}

int FileWin_IdleCheck(DiskStream* record) {
  if (!record->file.useThread) return 1;
  return LoadFlag(&record->file.commandPosted) ? 0 : 1;
}

int FileWin_Close(DiskStream* record) {
  FileWinRecord* file = &record->file;
  if (!file->useThread) {
    if (!WinApi.CloseHandle(AsHandle(file->fileHandle))) return -1;
    file->fileHandle = nullptr;
    return 0;
  }
  PostAndWait(file, FileWinCommand_Exit);
  WaitThreadEnd(file, 1);
  WinApi.CloseHandle(AsHandle(file->threadHandle));
  file->threadHandle = nullptr;
  ReleaseThreadParts(file);
  return 0;
}

int FileWin_FindFirst(void* findRecord, const wchar_t* pattern, FileInfoW* info) {
  WinApi_EnsureLoaded();
  auto find = static_cast<FileWinFind*>(findRecord);
  WIN32_FIND_DATAW data;
  HANDLE handle = WinApi_FindFirstFile(pattern, &data);
  if (handle == INVALID_HANDLE_VALUE) return -1;
  find->findHandle = handle;
  if (info != nullptr) FileWin_FindDataToFileInfo(data, info);
  return 0;
}

int FileWin_FindNext(void* findRecord, FileInfoW* info) {
  auto find = static_cast<FileWinFind*>(findRecord);
  WIN32_FIND_DATAW data;
  if (!WinApi_FindNextFile(AsHandle(find->findHandle), &data)) return -1;
  if (info != nullptr) FileWin_FindDataToFileInfo(data, info);
  return 0;
}

int FileWin_FindClose(void* findRecord) {
  auto find = static_cast<FileWinFind*>(findRecord);
  return WinApi.FindClose(AsHandle(find->findHandle)) ? 0 : -1;
}

int FileWin_GetCurrentDir(wchar_t* buffer, size_t bufferBytes) {
  WinApi_EnsureLoaded();
  size_t units = bufferBytes / sizeof(wchar_t);
  if (units == 0) return -1;
  if (units > 0x7FFFFFFF) units = 0x7FFFFFFF;
  return WinApi_GetCurrentDirectory(static_cast<DWORD>(units), buffer) != 0 ? 0 : -1;
}

int FileWin_SetCurrentDir(const wchar_t* path) {
  WinApi_EnsureLoaded();
  return WinApi_SetCurrentDirectory(path) ? 0 : -1;
}

void* FileOutWin_Open(const wchar_t* path) {
  WinApi_EnsureLoaded();
  WinApi_DeleteFile(path);
  HANDLE handle = CreateForWriting(path);
  return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

int FileOutWin_Seek(void* file, int64_t offset, int origin) {
  DWORD method = origin == 1 ? FILE_CURRENT : origin == 2 ? FILE_END : FILE_BEGIN;
  WinApi.SetFilePointer(AsHandle(file), static_cast<LONG>(offset & 0xFFFFFFFF), nullptr, method);
  return 0;
}

int FileOutWin_Write(void* file, const void* data, size_t size, size_t* written) {
  auto bytes = static_cast<const unsigned char*>(data);
  size_t done = 0;
  while (done < size) {
    size_t chunk = size - done < kChunkBytes ? size - done : static_cast<size_t>(kChunkBytes);
    DWORD wrote = 0;
    BOOL ok = WinApi.WriteFile(AsHandle(file), bytes + done, static_cast<DWORD>(chunk), &wrote, nullptr);
    done += wrote;
    if (!ok || wrote < chunk) break;
  }
  if (written != nullptr) *written = done;
  return 0;
}

int FileOut_Close(void* file) {
  WinApi_EnsureLoaded();
  return WinApi.CloseHandle(AsHandle(file)) ? 0 : -1;
}

int File_DeletePath(const wchar_t* path) {
  WinApi_EnsureLoaded();
  WinApi_DeleteFile(path);
  return 0;
}

void* FileWin_CreateTempFile(wchar_t* outPath, size_t outPathBytes, const wchar_t* extension) {
  WinApi_EnsureLoaded();
  wchar_t folder[kPathUnits + 2] = {};
  DWORD length = WinApi_GetTempPath(kPathUnits, folder);
  if (length == 0 || length >= static_cast<DWORD>(kPathUnits)) return nullptr;
  if (folder[length - 1] != L'\\') {
    folder[length] = L'\\';
    folder[length + 1] = 0;
  }
  wchar_t systemName[kPathUnits + MAX_PATH] = {};
  if (WinApi_GetTempFileName(folder, L"tmp", 0, systemName) == 0) return nullptr;
  wchar_t path[kPathUnits + MAX_PATH] = {};
  File_ToFullPathW(systemName, path, sizeof(path) - 64 * sizeof(wchar_t), nullptr);
  if (extension != nullptr && extension[0] != 0) {
    size_t used = std::wcslen(path);
    size_t room = sizeof(path) / sizeof(path[0]) - used - 2;
    path[used] = L'.';
    std::wcsncpy(path + used + 1, extension, room);
    path[sizeof(path) / sizeof(path[0]) - 1] = 0;
    // The system made its own file under the name without the extension; it is not wanted.
    WinApi_DeleteFile(systemName);
  }
  WinApi_DeleteFile(path);
  HANDLE handle = CreateForWriting(path);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  if (outPath != nullptr && outPathBytes >= sizeof(wchar_t)) {
    size_t units = outPathBytes / sizeof(wchar_t);
    std::wcsncpy(outPath, path, units - 1);
    outPath[units - 1] = 0;
  }
  return handle;
}

}  // namespace DiVod
