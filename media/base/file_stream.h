#pragma once

// Every file read of the library and the engine goes through one replaceable table of access
// functions. On top of it: stream tables for files and memory blocks, File handles (type 17)
// with optional asynchronous opening and reading, search, sizes by path, path functions and
// write-only files.

#include <cstddef>
#include <cstdint>

#include "media/base/handle.h"
#include "media/system/system_time.h"

namespace DiVod {

// Search result, wide form (name in the current wide char code).
struct FileInfoW {
  wchar_t name[260];
  int isDirectory;
  int64_t size;
  DateRecord creationTime;
  DateRecord lastWriteTime;
};

// Search result, narrow form (name in the current narrow char code).
struct FileInfo {
  char name[260];
  int isDirectory;
  int64_t size;
  DateRecord creationTime;
  DateRecord lastWriteTime;
};

// A search handle is a pointer-sized value; -1 is failure.
using FileFindHandle = intptr_t;

struct FileAccessFunctions {
  // path in the current wide char code; blockRead is ignored by the built-in sets
  void* (*Open)(const wchar_t* path, int useCache, int blockRead, int asyncRead);
  int (*Close)(void* stream);
  int64_t (*Tell)(void* stream);
  int (*Seek)(void* stream, int64_t offset, int origin);  // origin 0 start, 1 current, 2 end
  int64_t (*Read)(void* buffer, size_t elementSize, size_t count, void* stream);  // elements read
  int (*Eof)(void* stream);
  int (*IdleCheck)(void* stream);    // 1 when no background read is running
  int (*IsInArchive)(void* stream);  // 1 archive entry, 0 disk file
  int (*ChDir)(const wchar_t* path);
  int (*GetDir)(wchar_t* buffer);
  int (*GetDirS)(wchar_t* buffer, size_t bufferBytes);  // used in preference to GetDir
  FileFindHandle (*FindFirst)(const wchar_t* pattern, FileInfoW* info);
  int (*FindNext)(FileFindHandle find, FileInfoW* info);
  int (*FindClose)(FileFindHandle find);
};

struct StreamFunctions {
  int64_t (*Tell)(void* stream);
  int (*Seek)(void* stream, int64_t offset, int origin);
  int64_t (*Read)(void* buffer, size_t elementSize, size_t count, void* stream);
  int (*Eof)(void* stream);
  int (*IdleCheck)(void* stream);
  int (*Close)(void* stream);
};

// A memory block read as a stream; the data is not owned.
struct MemStream {
  const unsigned char* data;
  uint32_t size;
  uint32_t position;
  int endFlag;
};

// Record of a File handle.
struct FileHandleRecord {
  HandleHeader header;  // its result word receives the result of an asynchronous job
  int kind;             // always 0: a stream
  StreamFunctions functions;
  void* stream;
  intptr_t unusedWord;
  void* openedStream;  // closed when the handle is deleted
};

// Commands of the reader thread of a threaded disk file.
enum FileWinCommand : int {
  FileWinCommand_Open = 0,
  FileWinCommand_Close = 1,
  FileWinCommand_Read = 2,
  FileWinCommand_Seek = 3,
  FileWinCommand_Exit = 4,
};

constexpr int FileWinCacheSize = 0x20000;  // 128 KB read-ahead

// Windows side of a disk stream. Handles and events are system handles.
// A threaded file's read-ahead cache is a ring that the reader thread refills while the caller
// reads from it: reads the cache holds are served on the caller's thread under the file's lock,
// and a caller that finds the ring empty fills it there itself.
struct FileWinRecord {
  void* fileHandle;  // direct mode
  int useThread;
  int useCache;
  uint32_t threadId;
  void* threadHandle;
  void* threadFileHandle;
  void* commandEvent;  // auto reset: wakes the sleeping reader thread (a command or a refill)
  void* idleEvent;     // auto reset: wakes a caller that sleeps until its command is done
  int command;
  int threadExited;
  int openError;
  wchar_t path[1536];
  void* readDestination;
  int64_t readPosition;
  uint32_t readSize;  // replaced by the bytes read
  int readFailed;     // the system read of the last command failed
  int64_t seekPosition;
  unsigned char* cache;  // FileWinCacheSize bytes used as a ring
  int64_t cacheStart;    // file position of the first cached byte
  int64_t cacheFilled;   // bytes held
  int lockWord;              // the file's lock over the cache fields: 1 while held
  uint32_t cacheHead;        // ring offset of the first cached byte
  uint32_t cacheGeneration;  // changes when the cache restarts: a refill of an older one is dropped
  // Hand-over flags, read and written atomically:
  int commandPosted;   // a command waits for or is run by the thread; cleared when done
  int refillWanted;    // the thread refills the free part of the ring when it can
  int refillRunning;   // one side (the thread or the caller) reads into the ring now
  int threadSleeping;  // the thread sleeps (or is about to) on the command event
  int callerWaiting;   // the caller sleeps (or is about to) on the idle event
};

// Record behind a stream of the plain disk set.
struct DiskStream {
  int endFlag;
  int reserved;
  int64_t position;
  int64_t fileSize;
  int asyncRead;
  FileWinRecord file;
};

// ---- Access table ----
// table non-null: its slots become current; null: the built-in set (archive-aware when the
// archive layer has registered one and archives are on, else the plain disk set). Returns null.
const FileAccessFunctions* File_SetAccessFunctionsW(const FileAccessFunctions* table);
const FileAccessFunctions* File_SetAccessFunctions(const FileAccessFunctions* table);
// The archive layer registers its set and its on/off switch; until then the plain disk set is the
// built-in one. When the current table is the plain set the archive set is installed at once.
void File_SetArchiveAccessFunctions(const FileAccessFunctions* archiveSet, int (*isArchiveUseOn)());
int File_IsDefaultAccessTable();
const FileAccessFunctions* File_GetAccessFunctions();
const FileAccessFunctions* File_GetPlainAccessFunctions();
const StreamFunctions* File_GetStreamFunctions();
const StreamFunctions* File_GetMemStreamFunctions();

void* FileAccess_Open(const wchar_t* path, int useCache, int blockRead, int asyncRead);
int FileAccess_IsInArchive(void* stream);
int FileAccess_ChDir(const wchar_t* path);
int FileAccess_GetDir(wchar_t* buffer, size_t bufferBytes);

// Thin calls through the current table.
int64_t FileStream_Tell(void* stream);
int FileStream_Seek(void* stream, int64_t offset, int origin);
int64_t FileStream_Read(void* buffer, size_t elementSize, size_t count, void* stream);
int FileStream_Eof(void* stream);
int FileStream_IdleCheck(void* stream);
int FileStream_Close(void* stream);

// ---- Memory streams ----
MemStream* MemStream_Open(const void* data, uint32_t size);
int64_t MemStream_Tell(void* stream);
int MemStream_Seek(void* stream, int64_t offset, int origin);
int64_t MemStream_Read(void* buffer, size_t elementSize, size_t count, void* stream);
int MemStream_Eof(void* stream);
int MemStream_IdleCheck(void* stream);
int MemStream_Close(void* stream);

// ---- Plain disk set ----
void* DiskAccess_Open(const wchar_t* path, int useCache, int blockRead, int asyncRead);
int DiskAccess_Close(void* stream);
int64_t DiskAccess_Tell(void* stream);
int DiskAccess_Seek(void* stream, int64_t offset, int origin);
int64_t DiskAccess_Read(void* buffer, size_t elementSize, size_t count, void* stream);
int DiskAccess_Eof(void* stream);
int DiskAccess_IdleCheck(void* stream);
FileFindHandle DiskAccess_FindFirst(const wchar_t* pattern, FileInfoW* info);
int DiskAccess_FindNext(FileFindHandle find, FileInfoW* info);
int DiskAccess_FindClose(FileFindHandle find);

// ---- File handles ----
int File_Initialize();
int File_Terminate();
// File handle, or 0 when the file cannot be opened. Path in the current narrow char code.
HandleId File_OpenRead(const char* path, int useThread);
HandleId File_OpenReadCore(const wchar_t* path, int useThread, int async);
// Bytes read (synchronous), 0 (queued), or -1.
int64_t File_ReadData(void* buffer, size_t size, HandleId handle);
int64_t File_ReadDataCore(HandleId handle, void* buffer, size_t size, int async);
int File_OpenStream(HandleId handle, const wchar_t* path, int useThread, int fromJob);
int File_TerminateHandle(HandleHeader* record);
// 64-bit size, or -1 when the file cannot be opened.
int64_t File_GetSizeByPath(const char* path);
int64_t File_GetSizeByPathW(const wchar_t* path);
FileFindHandle File_FindFirst(const char* pattern, FileInfo* info);
int File_FindNext(FileFindHandle find, FileInfo* info);
int File_FindClose(FileFindHandle find);

// ---- Paths ----
// base null: the current folder. Output size in bytes.
int File_ToFullPathW(const wchar_t* path, wchar_t* out, size_t outBytes, const wchar_t* base);
int File_ToFullPathNarrow(const char* path, char* out, size_t outBytes, const char* base);
int File_SplitPathW(const wchar_t* path, wchar_t* name, size_t nameBytes, wchar_t* folder,
                    size_t folderBytes);
int File_SplitNameExtW(const wchar_t* path, wchar_t* baseName, size_t baseNameBytes, wchar_t* extension,
                       size_t extensionBytes);

// ---- Write-only files ----
void* FileOut_Open(const wchar_t* path);
int FileOut_Seek(void* file, int64_t offset, int origin);
int FileOut_Write(void* file, const void* data, size_t size, size_t* written);
// The platform write FileOut_Write goes through: FileOutWin_Write unless another write (a full
// disk, a failing device) is set; null sets FileOutWin_Write again. Returns the previous write.
using FileOutWriteFunction = int (*)(void* file, const void* data, size_t size, size_t* written);
FileOutWriteFunction FileOut_SetWriteFunction(FileOutWriteFunction write);
int FileOut_Close(void* file);
int File_DeletePath(const wchar_t* path);

// ---- Windows file access (platform part) ----
int FileWin_Open(DiskStream* record, const wchar_t* path, int useCache);
// Bytes read, or -1 when the system read fails.
int64_t FileWin_Read(void* buffer, size_t elementSize, size_t count, DiskStream* record);
int FileWin_Seek(DiskStream* record, int64_t position);
int FileWin_IdleCheck(DiskStream* record);
int FileWin_Close(DiskStream* record);
int FileWin_FindFirst(void* findRecord, const wchar_t* pattern, FileInfoW* info);
int FileWin_FindNext(void* findRecord, FileInfoW* info);
int FileWin_FindClose(void* findRecord);
int FileWin_GetCurrentDir(wchar_t* buffer, size_t bufferBytes);
int FileWin_SetCurrentDir(const wchar_t* path);
void* FileOutWin_Open(const wchar_t* path);
int FileOutWin_Seek(void* file, int64_t offset, int origin);
int FileOutWin_Write(void* file, const void* data, size_t size, size_t* written);
// Handle of a new empty file in the system temporary folder, or null.
void* FileWin_CreateTempFile(wchar_t* outPath, size_t outPathBytes, const wchar_t* extension);

// Find record of the plain disk set: the system search handle.
struct FileWinFind {
  void* findHandle;
};

}  // namespace DiVod
