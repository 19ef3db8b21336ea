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

HANDLE OpenForReading(const wchar_t* path) {
  return WinApi_CreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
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

void RestartCache(FileWinRecord* file, int64_t position) {
  file->cacheStart = position;
  file->cacheFilled = 0;
}

// Idle time: the free end of the cache is filled from the file.
void ReadAhead(FileWinRecord* file) {
  if (file->cache == nullptr || file->threadFileHandle == nullptr || file->cacheFilled >= FileWinCacheSize)
    return;
  if (FileWin_SetFilePointer64(AsHandle(file->threadFileHandle), file->cacheStart + file->cacheFilled) != 0)
    return;
  DWORD wanted = static_cast<DWORD>(FileWinCacheSize - file->cacheFilled);
  DWORD got = 0;
  if (WinApi.ReadFile(AsHandle(file->threadFileHandle), file->cache + file->cacheFilled, wanted, &got,
                      nullptr)) {
    file->cacheFilled += got;
  }
}

void RunReadCommand(FileWinRecord* file) {
  auto destination = static_cast<unsigned char*>(file->readDestination);
  int64_t position = file->readPosition;
  uint32_t remaining = file->readSize;
  uint32_t delivered = 0;
  file->readFailed = 0;
  if (file->cache != nullptr && position == file->cacheStart && file->cacheFilled > 0) {
    uint32_t fromCache = remaining < file->cacheFilled ? remaining : static_cast<uint32_t>(file->cacheFilled);
    std::memcpy(destination, file->cache, fromCache);
    destination += fromCache;
    position += fromCache;
    remaining -= fromCache;
    delivered += fromCache;
    file->cacheStart += fromCache;
    file->cacheFilled -= fromCache;
    std::memmove(file->cache, file->cache + fromCache, static_cast<size_t>(file->cacheFilled));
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
    if (file->cache != nullptr) RestartCache(file, position);
  }
  file->readSize = delivered;
}

DWORD WINAPI ReaderThread(LPVOID parameter) {
  auto file = static_cast<FileWinRecord*>(parameter);
  for (;;) {
    DWORD waited = WinApi.WaitForSingleObject(AsHandle(file->commandEvent),
                                              file->cache != nullptr ? kReadAheadWaitMs : INFINITE);
    if (waited == WAIT_TIMEOUT) {
      ReadAhead(file);
      continue;
    }
    WinApi.ResetEvent(AsHandle(file->commandEvent));
    WinApi.ResetEvent(AsHandle(file->idleEvent));
    switch (file->command) {
      case FileWinCommand_Open: {
        HANDLE handle = OpenForReading(file->path);
        if (handle == INVALID_HANDLE_VALUE) {
          file->openError = 1;
          WinApi.SetEvent(AsHandle(file->idleEvent));
          file->threadExited = 1;
          return 0;
        }
        file->threadFileHandle = handle;
        RestartCache(file, 0);
        break;
      }
      case FileWinCommand_Close:
        if (file->threadFileHandle != nullptr) WinApi.CloseHandle(AsHandle(file->threadFileHandle));
        file->threadFileHandle = nullptr;
        break;
      case FileWinCommand_Read:
        RunReadCommand(file);
        break;
      case FileWinCommand_Seek:
        FileWin_SetFilePointer64(AsHandle(file->threadFileHandle), file->seekPosition);
        if (file->cache != nullptr) RestartCache(file, file->seekPosition);
        break;
      case FileWinCommand_Exit:
        if (file->threadFileHandle != nullptr) WinApi.CloseHandle(AsHandle(file->threadFileHandle));
        file->threadFileHandle = nullptr;
        WinApi.SetEvent(AsHandle(file->idleEvent));
        file->threadExited = 1;
        return 0;
      default:
        break;
    }
    WinApi.SetEvent(AsHandle(file->idleEvent));
  }
}

void WaitIdle(FileWinRecord* file) { WinApi.WaitForSingleObject(AsHandle(file->idleEvent), INFINITE); }

// The previous command must have finished before the fields are written.
void PostCommand(FileWinRecord* file, int command) {
  WaitIdle(file);
  file->command = command;
  WinApi.ResetEvent(AsHandle(file->idleEvent));
  WinApi.SetEvent(AsHandle(file->commandEvent));
}

void PrepareCommand(FileWinRecord* file) { WaitIdle(file); }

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
  file->commandEvent = WinApi.CreateEventA(nullptr, TRUE, FALSE, nullptr);
  file->idleEvent = WinApi.CreateEventA(nullptr, TRUE, TRUE, nullptr);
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

  PrepareCommand(file);
  std::wcscpy(file->path, path);
  PostCommand(file, FileWinCommand_Open);
  WaitIdle(file);
  if (file->openError) {
    ReleaseThreadParts(file);
    WaitThreadEnd(file, 0);
    WinApi.CloseHandle(thread);
    file->threadHandle = nullptr;
    Log_AddUtf16(u"ファイルのオープンに失敗しました\n");
    return -1;
  }
  return 0;
}

// One chunk through the reader thread; returns only with the data in the buffer.
int64_t ReadThreaded(FileWinRecord* file, void* buffer, uint32_t size, int64_t position) {
  PrepareCommand(file);
  file->readDestination = buffer;
  file->readPosition = position;
  file->readSize = size;
  PostCommand(file, FileWinCommand_Read);
  WaitIdle(file);
  return file->readFailed ? -1 : static_cast<int64_t>(file->readSize);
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
  PrepareCommand(file);
  file->seekPosition = position;
  PostCommand(file, FileWinCommand_Seek);
  return 0;
}

int FileWin_IdleCheck(DiskStream* record) {
  if (!record->file.useThread) return 1;
  return WinApi.WaitForSingleObject(AsHandle(record->file.idleEvent), 0) == WAIT_OBJECT_0 ? 1 : 0;
}

int FileWin_Close(DiskStream* record) {
  FileWinRecord* file = &record->file;
  if (!file->useThread) {
    if (!WinApi.CloseHandle(AsHandle(file->fileHandle))) return -1;
    file->fileHandle = nullptr;
    return 0;
  }
  PostCommand(file, FileWinCommand_Exit);
  WaitIdle(file);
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
