/*
 * Routes file access through a replaceable table of functions, so the same calls can reach plain
 * disk files or the set of an archive layer. A file handle keeps an opened stream together with
 * the stream functions that serve it. Opening and reading run at once or as queued jobs, and a
 * call on a handle first settles the loads still pending on it. Memory streams offer the same
 * stream functions over a caller's buffer. The remaining functions build full paths, split paths
 * and forward write-only files to the Windows layer.
 */
#include "media/base/file_stream.h"

#include <climits>
#include <cstring>

#include "media/base/async_load.h"
#include "media/base/char_code.h"
#include "media/base/code_conversion.h"
#include "media/base/log.h"
#include "media/base/memory.h"
#include "media/base/saturate.h"
#include "media/system/system_core.h"

namespace DiVod {

namespace {

constexpr char kSourceTag[] = "file_stream.cpp";
constexpr int kFileHandleMaximum = 0x8000;
constexpr int kPathUnits = 1536;  // 3072-byte path buffers

// Disk streams have a constant answer here, which keeps the slot callable: FileAccess_IsInArchive
// calls it without a null test.
int PlainIsInArchive(void*) { return 0; }
int PlainGetDir(wchar_t* buffer) { return FileWin_GetCurrentDir(buffer, static_cast<size_t>(INT_MAX)); }

// The initializers are positional, so their order has to follow the members of
// FileAccessFunctions.
constexpr FileAccessFunctions kPlainAccess = {
    DiskAccess_Open,       DiskAccess_Close,     DiskAccess_Tell,     DiskAccess_Seek,       DiskAccess_Read,
    DiskAccess_Eof,        DiskAccess_IdleCheck, PlainIsInArchive,    FileWin_SetCurrentDir, PlainGetDir,
    FileWin_GetCurrentDir, DiskAccess_FindFirst, DiskAccess_FindNext, DiskAccess_FindClose,
};

// The current table starts as the plain set; the archive layer installs its own set when it
// registers (File_SetArchiveAccessFunctions).
constinit FileAccessFunctions currentAccess = kPlainAccess;
// Kept as a pointer and read again by BuiltInAccess, so the registered table has to outlive its
// registration.
constinit const FileAccessFunctions* archiveAccess = nullptr;
using ArchiveUseQuery = int (*)();
// Optional: while it is null, a registered archive set counts as switched on.
constinit ArchiveUseQuery archiveUseOn = nullptr;

// These forward to currentAccess at the moment of the call, not to the table that was current when
// the stream was opened. Replacing the table therefore also redirects calls on streams that are
// already open.
constexpr StreamFunctions kFileStreamFunctions = {
    FileStream_Tell, FileStream_Seek, FileStream_Read, FileStream_Eof, FileStream_IdleCheck, FileStream_Close,
};

constexpr StreamFunctions kMemStreamFunctions = {
    MemStream_Tell, MemStream_Seek, MemStream_Read, MemStream_Eof, MemStream_IdleCheck, MemStream_Close,
};

int fileModuleStarted = 0;

// Picks the set that stands in for "no custom table". The choice is made anew on each call, while
// currentAccess is a copy, so a changed answer of archiveUseOn takes effect only at the next
// File_SetAccessFunctionsW(nullptr).
const FileAccessFunctions& BuiltInAccess() {
  bool archivesOn = archiveAccess != nullptr && (archiveUseOn == nullptr || archiveUseOn() != 0);
  return archivesOn ? *archiveAccess : kPlainAccess;
}

// IdleCheck and IsInArchive take no part in the comparison, so two tables that differ only there
// count as the same.
bool SameSlots(const FileAccessFunctions& a, const FileAccessFunctions& b) {
  return a.Open == b.Open && a.Close == b.Close && a.Tell == b.Tell && a.Seek == b.Seek && a.Read == b.Read &&
         a.Eof == b.Eof && a.ChDir == b.ChDir && a.GetDir == b.GetDir && a.GetDirS == b.GetDirS &&
         a.FindFirst == b.FindFirst && a.FindNext == b.FindNext && a.FindClose == b.FindClose;
}

// A text converted between the current codes, in a local buffer or, when long, on the heap.
template <typename Char>
class ConvertedText {
 public:
  ConvertedText(const void* text, CharCode from, CharCode to) {
    if (text == nullptr) return;
    int needed = CharCode_MeasureConvertedString(text, -1, from, to);
    if (needed <= 0) return;
    Char* target = local_;
    // The measured length is in bytes, hence sizeof and not kPathUnits. With a 2-byte wchar_t,
    // 3072 bytes still fit local_ and 3074 go to the heap.
    if (needed > static_cast<int>(sizeof(local_))) {
      heap_ = static_cast<Char*>(Mem_AllocTagged(static_cast<size_t>(needed), kSourceTag, __LINE__));
      if (heap_ == nullptr) return;
      target = heap_;
    }
    // text_ is set only after a successful conversion, so get() needs no separate error state:
    // null input, a failed measurement, a failed allocation and a failed conversion all leave it
    // null.
    if (CharCode_ConvertString(text, -1, from, target, needed, to) > 0) text_ = target;
  }
  ~ConvertedText() { Mem_Free(heap_); }
  // text_ may point into this object's own local_, and heap_ is freed by the destructor. A copy
  // would refer to the other object's buffer and free the heap block twice.
  ConvertedText(const ConvertedText&) = delete;
  ConvertedText& operator=(const ConvertedText&) = delete;

  // Null when the text was null or could not be converted.
  const Char* get() const { return text_; }

 private:
  Char local_[kPathUnits] = {};
  Char* heap_ = nullptr;
  const Char* text_ = nullptr;
};

// A narrow path in the current wide code.
class WidePath : public ConvertedText<wchar_t> {
 public:
  explicit WidePath(const char* text)
      : ConvertedText(text, Base_GetNarrowCharCode(), Base_GetWideCharCode()) {}
};

void WideInfoToNarrow(const FileInfoW& wide, FileInfo* narrow) {
  CharCode_ConvertString(wide.name, -1, Base_GetWideCharCode(), narrow->name,
                         static_cast<int>(sizeof(narrow->name)), Base_GetNarrowCharCode());
  narrow->isDirectory = wide.isDirectory;
  narrow->size = wide.size;
  narrow->creationTime = wide.creationTime;
  narrow->lastWriteTime = wide.lastWriteTime;
}

FileHandleRecord* LookupFile(HandleId handle) {
  // The type bits are tested first because the cast below would otherwise read another type's
  // record as a file record. The cast itself relies on the handle header being at the start of
  // FileHandleRecord.
  if (((handle & HandleTypeMask) >> HandleTypeShift) != HandleType_File) return nullptr;
  return reinterpret_cast<FileHandleRecord*>(Handle_LookupNoLock(handle));
}

// Makes every pending load of the handle finish. The record afterwards, or null when the handle
// went (a failed open deletes its handle).
FileHandleRecord* CompletePendingLoads(HandleId handle) {
  FileHandleRecord* record = LookupFile(handle);
  // The record is fetched again after each round, since the finished job may have removed the
  // handle and a kept pointer would then dangle.
  while (record != nullptr && record->header.pendingLoads > 0) {
    int index = record->header.loadIndex;
    // The main thread finishes a queued job itself. Other threads, and a handle without a load
    // index, wait for it instead.
    if (index >= 0 && ASyncLoad_IsMainThread()) {
      // -1 may only mean that the job left the queue meanwhile; the lookup below decides.
      ASyncLoad_CompleteNow(index);
    } else if (Handle_WaitLoaded(handle) < 0) {
      return nullptr;
    }
    record = LookupFile(handle);
  }
  return record;
}

// The element size is 1, so the result counts bytes. A handle that has no stream yet gives -1.
int64_t File_ReadNow(FileHandleRecord* record, void* buffer, size_t size) {
  if (record->stream == nullptr || record->functions.Read == nullptr) return -1;
  return record->functions.Read(buffer, 1, size, record->stream);
}

int File_OpenJob(AsyncLoadData* job) {
  // The values must be taken out in the order in which File_OpenReadCore packed them: handle,
  // path, useThread.
  const unsigned char* parameters = ASyncLoad_Parameters(job);
  int offset = 0;
  HandleId handle = ASyncLoad_GetInt(parameters, &offset);
  const wchar_t* path = ASyncLoad_GetString(parameters, &offset);
  int useThread = ASyncLoad_GetInt(parameters, &offset);
  // The last argument says that the call comes from the job. Without it File_OpenStream would wait
  // for the handle's pending loads, and this very job is one of them.
  int result = File_OpenStream(handle, path, useThread, 1);
  // The result is stored before the pending load ends, so whoever was waiting finds it in place.
  // Deleting the handle comes last because both earlier steps still refer to it.
  if (FileHandleRecord* record = LookupFile(handle)) record->header.resultWord = result;
  Handle_EndPendingLoad(handle);
  if (result < 0) Handle_Delete(handle);
  return result;
}

int File_ReadJob(AsyncLoadData* job) {
  const unsigned char* parameters = ASyncLoad_Parameters(job);
  int offset = 0;
  HandleId handle = ASyncLoad_GetInt(parameters, &offset);
  // This is the caller's own buffer, not a copy, so it must stay valid until the job has run.
  void* buffer = ASyncLoad_GetPointer(parameters, &offset);
  int64_t size = ASyncLoad_GetInt64(parameters, &offset);
  int result = -1;
  if (FileHandleRecord* record = LookupFile(handle)) {
    // resultWord is narrower than a 64-bit byte count: a read of 3000000000 bytes is reported as
    // 2147483647.
    result = SaturateToInt32(File_ReadNow(record, buffer, static_cast<size_t>(size)));
    record->header.resultWord = result;
  }
  // Runs also when the lookup failed or the read gave -1; otherwise the load would stay pending
  // and later calls on the handle would keep waiting.
  Handle_EndPendingLoad(handle);
  return result;
}

// The position a seek goes to, clamped to 0..size; false for an unknown origin.
bool SeekTarget(int64_t position, int64_t size, int64_t offset, int origin, int64_t* target) {
  int64_t base;
  // The origins match SEEK_SET, SEEK_CUR and SEEK_END. For another value target is left untouched,
  // which MemStream_Seek relies on.
  switch (origin) {
    case 0:
      base = 0;
      break;
    case 1:
      base = position;
      break;
    case 2:
      base = size;
      break;
    default:
      return false;
  }
  // With position 10 and size 100, offset -30 from origin 1 gives -20 and is clamped to 0; offset
  // 5 from origin 2 gives 105 and is clamped to 100.
  int64_t wanted = base + offset;
  *target = wanted < 0 ? 0 : (wanted > size ? size : wanted);
  return true;
}

}  // namespace

// ---- Access table ----

const FileAccessFunctions* File_SetAccessFunctionsW(const FileAccessFunctions* table) {
  // The table is copied, so the caller's one may go away afterwards. Null selects the built-in set
  // that applies right now.
  currentAccess = table != nullptr ? *table : BuiltInAccess();
  // The result is always null; the previous table is not handed back.
  return nullptr;
}

const FileAccessFunctions* File_SetAccessFunctions(const FileAccessFunctions* table) {
  return File_SetAccessFunctionsW(table);
}

void File_SetArchiveAccessFunctions(const FileAccessFunctions* archiveSet, int (*isArchiveUseOn)()) {
  // Must be asked before the two assignments, because they change what BuiltInAccess returns. From
  // the plain start, registering an archive set makes it current; a custom table installed by the
  // program stays in place.
  bool wasDefault = File_IsDefaultAccessTable() != 0;
  archiveAccess = archiveSet;
  archiveUseOn = isArchiveUseOn;
  if (wasDefault) File_SetAccessFunctionsW(nullptr);
}

int File_IsDefaultAccessTable() { return SameSlots(currentAccess, BuiltInAccess()) ? 1 : 0; }

// Points at the live table, so a holder of the pointer also sees later replacements.
const FileAccessFunctions* File_GetAccessFunctions() { return &currentAccess; }
const FileAccessFunctions* File_GetPlainAccessFunctions() { return &kPlainAccess; }
const StreamFunctions* File_GetStreamFunctions() { return &kFileStreamFunctions; }
const StreamFunctions* File_GetMemStreamFunctions() { return &kMemStreamFunctions; }

void* FileAccess_Open(const wchar_t* path, int useCache, int blockRead, int asyncRead) {
  return currentAccess.Open(path, useCache, blockRead, asyncRead);
}

int FileAccess_IsInArchive(void* stream) { return currentAccess.IsInArchive(stream); }
int FileAccess_ChDir(const wchar_t* path) { return currentAccess.ChDir(path); }

int FileAccess_GetDir(wchar_t* buffer, size_t bufferBytes) {
  // The slot that knows the buffer size is preferred; GetDir serves only tables that leave GetDirS
  // null.
  if (currentAccess.GetDirS != nullptr) return currentAccess.GetDirS(buffer, bufferBytes);
  return currentAccess.GetDir(buffer);
}

int64_t FileStream_Tell(void* stream) { return currentAccess.Tell(stream); }
int FileStream_Seek(void* stream, int64_t offset, int origin) {
  return currentAccess.Seek(stream, offset, origin);
}
int64_t FileStream_Read(void* buffer, size_t elementSize, size_t count, void* stream) {
  return currentAccess.Read(buffer, elementSize, count, stream);
}
int FileStream_Eof(void* stream) { return currentAccess.Eof(stream); }
int FileStream_IdleCheck(void* stream) { return currentAccess.IdleCheck(stream); }
int FileStream_Close(void* stream) { return currentAccess.Close(stream); }

// ---- Memory streams ----

MemStream* MemStream_Open(const void* data, uint32_t size) {
  auto stream = static_cast<MemStream*>(Mem_AllocTagged(sizeof(MemStream), kSourceTag, __LINE__));
  if (stream == nullptr) return nullptr;
  // The bytes are not copied: the buffer stays the caller's and has to outlive the stream.
  stream->data = static_cast<const unsigned char*>(data);
  stream->size = size;
  stream->position = 0;
  stream->endFlag = 0;
  return stream;
}

int64_t MemStream_Tell(void* stream) { return static_cast<MemStream*>(stream)->position; }

int MemStream_Seek(void* stream, int64_t offset, int origin) {
  auto mem = static_cast<MemStream*>(stream);
  int64_t target = 0;  // any other origin goes to the start
  SeekTarget(mem->position, mem->size, offset, origin, &target);
  // The target is clamped to 0..size and size is 32 bits wide, so the cast loses nothing.
  mem->position = static_cast<uint32_t>(target);
  mem->endFlag = 0;
  return 0;
}

int64_t MemStream_Read(void* buffer, size_t elementSize, size_t count, void* stream) {
  auto mem = static_cast<MemStream*>(stream);
  // The end flag is set by a read that starts at the end, not by the one that reaches it. With 10
  // bytes, reading 10 single bytes returns 10 with the flag clear; the next read returns 0 and
  // sets it.
  if (mem->position == mem->size) {
    mem->endFlag = 1;
    return 0;
  }
  // A request for nothing reads nothing (also not the partial-element remainder).
  if (elementSize == 0 || count == 0) return 0;
  size_t remaining = mem->size - mem->position;
  // Comparing by division avoids an overflow of elementSize * count. With 10 bytes left, 5
  // elements of 4 bytes are cut to 10 / 4 = 2, which copies 8 bytes; the next such read finds 2
  // bytes and takes the partial path below.
  if (elementSize > remaining || count > remaining / elementSize) count = remaining / elementSize;
  if (count > 0) {
    size_t bytes = count * elementSize;
    std::memcpy(buffer, mem->data + mem->position, bytes);
    mem->position += static_cast<uint32_t>(bytes);
    mem->endFlag = 0;
    return static_cast<int64_t>(count);
  }
  // Less than one element left: those bytes are copied and count as one element.
  std::memcpy(buffer, mem->data + mem->position, remaining);
  // The buffer received fewer bytes than one element although 1 is returned, so the rest of that
  // element keeps its old contents.
  mem->position = mem->size;
  mem->endFlag = 0;
  return 1;
}

int MemStream_Eof(void* stream) { return static_cast<MemStream*>(stream)->endFlag; }
int MemStream_IdleCheck(void*) { return 1; }

int MemStream_Close(void* stream) {
  // Frees only the stream record; the data belongs to the caller.
  Mem_Free(stream);
  return 0;
}

// ---- Plain disk set ----

void* DiskAccess_Open(const wchar_t* path, int useCache, int blockRead, int asyncRead) {
  (void)blockRead;
  if (path == nullptr) return nullptr;
  // Zeroed memory starts the stream with a clear end flag. asyncRead is filled in before
  // FileWin_Open receives the record.
  auto stream = static_cast<DiskStream*>(Mem_AllocZero(sizeof(DiskStream), kSourceTag, __LINE__));
  if (stream == nullptr) return nullptr;
  stream->asyncRead = asyncRead;
  if (FileWin_Open(stream, path, useCache) != 0) {
    Mem_Free(stream);
    return nullptr;
  }
  return stream;
}

int DiskAccess_Close(void* stream) {
  auto disk = static_cast<DiskStream*>(stream);
  if (FileWin_Close(disk) != 0) return -1;
  Mem_Free(disk);
  return 0;
}

int64_t DiskAccess_Tell(void* stream) { return static_cast<DiskStream*>(stream)->position; }

int DiskAccess_Seek(void* stream, int64_t offset, int origin) {
  auto disk = static_cast<DiskStream*>(stream);
  int64_t target;
  if (!SeekTarget(disk->position, disk->fileSize, offset, origin, &target)) return -1;
  // Position and end flag change only after the system seek succeeded, so a failed seek leaves
  // both as they were.
  if (FileWin_Seek(disk, target) != 0) return -1;
  disk->position = target;
  disk->endFlag = 0;
  return 0;
}

int64_t DiskAccess_Read(void* buffer, size_t elementSize, size_t count, void* stream) {
  auto disk = static_cast<DiskStream*>(stream);
  // The element size is a divisor further down, so zero has to leave here.
  if (elementSize == 0) return 0;
  if (disk->position < disk->fileSize) {
    auto remaining = static_cast<uint64_t>(disk->fileSize - disk->position);
    // Only whole elements are requested. In a 10-byte file, 3 elements of 4 bytes become 2 and the
    // position moves to 8; the next read finds 2 bytes, reads nothing and sets the end flag.
    // MemStream_Read would hand out those 2 bytes.
    if (elementSize > remaining || count > remaining / elementSize) count = remaining / elementSize;
    if (count > 0) {
      int64_t bytes = FileWin_Read(buffer, elementSize, count, disk);
      if (bytes < 0) return -1;
      // The position follows the bytes really read, while the result counts whole elements: a
      // short read of 10 bytes with 4-byte elements advances by 10 and returns 2.
      disk->position += bytes;
      return bytes / static_cast<int64_t>(elementSize);
    }
  }
  // At the end, or less than one element left: a partial element is not read.
  disk->endFlag = 1;
  return 0;
}

// The end is reported as -1 here but as 1 by MemStream_Eof, so callers should test for nonzero.
int DiskAccess_Eof(void* stream) { return static_cast<DiskStream*>(stream)->endFlag ? -1 : 0; }
int DiskAccess_IdleCheck(void* stream) { return FileWin_IdleCheck(static_cast<DiskStream*>(stream)); }

FileFindHandle DiskAccess_FindFirst(const wchar_t* pattern, FileInfoW* info) {
  // The find record lives on the heap and its address is the find handle. It belongs to the caller
  // until DiskAccess_FindClose frees it; a failed search frees it here.
  auto find = static_cast<FileWinFind*>(Mem_AllocZero(sizeof(FileWinFind), kSourceTag, __LINE__));
  if (find == nullptr) return -1;
  if (FileWin_FindFirst(find, pattern, info) != 0) {
    Mem_Free(find);
    return -1;
  }
  return reinterpret_cast<FileFindHandle>(find);
}

int DiskAccess_FindNext(FileFindHandle find, FileInfoW* info) {
  // -1 is the failure value of DiskAccess_FindFirst and 0 would be a null record; neither may
  // reach the cast.
  if (find == -1 || find == 0) return -1;
  return FileWin_FindNext(reinterpret_cast<FileWinFind*>(find), info);
}

int DiskAccess_FindClose(FileFindHandle find) {
  if (find == -1 || find == 0) return -1;
  auto record = reinterpret_cast<FileWinFind*>(find);
  int result = FileWin_FindClose(record);
  // The record is freed even when closing failed, so the find handle must not be used again after
  // either result.
  Mem_Free(record);
  return result != 0 ? -1 : 0;
}

// ---- File handles ----

int File_Initialize() {
  if (fileModuleStarted) return -1;
  Log_AddUtf16(u"ファイルアクセス処理の初期化...");
  // File_TerminateHandle is registered as a callback of the type, which is how an open stream gets
  // closed when its handle goes away.
  if (Handle_RegisterType(HandleType_File, static_cast<int>(sizeof(FileHandleRecord)), kFileHandleMaximum,
                          nullptr, File_TerminateHandle, nullptr, L"File") != 0) {
    Log_AddUtf16(u"失敗\n");
    return -1;
  }
  // Set only after the registration succeeded, so a failed start can be tried again.
  fileModuleStarted = 1;
  Log_AddUtf16(u"成功\n");
  return 0;
}

int File_Terminate() {
  if (!fileModuleStarted) return -1;
  Handle_UnregisterType(HandleType_File);
  fileModuleStarted = 0;
  return 0;
}

int File_TerminateHandle(HandleHeader* header) {
  auto record = reinterpret_cast<FileHandleRecord*>(header);
  // openedStream marks the stream this handle has to close. File_OpenStream fills it together with
  // functions, so Close is not called for a handle whose open never succeeded. Clearing both
  // pointers prevents a second close.
  if (record->openedStream != nullptr) {
    record->functions.Close(record->openedStream);
    record->openedStream = nullptr;
    record->stream = nullptr;
  }
  return 0;
}

HandleId File_OpenRead(const char* path, int useThread) {
  WidePath widePath(path);
  // Every failure, also of the path conversion, is 0: callers test for 0.
  if (widePath.get() == nullptr) return 0;
  return File_OpenReadCore(widePath.get(), useThread, System_IsAsyncLoadOn());
}

HandleId File_OpenReadCore(const wchar_t* path, int useThread, int async) {
  // Starts the module on first use, so an explicit File_Initialize beforehand is not required.
  if (!fileModuleStarted) File_Initialize();
  if (path == nullptr) return 0;
  HandleId handle = Handle_Create(HandleType_File, 0, -1);
  if (handle == -1) return 0;
  // File_OpenStream accepts only handles of kind 0.
  LookupFile(handle)->kind = 0;
  if (async) {
    // A full path, so that a later change of the current folder does not matter.
    wchar_t fullPath[1024];
    File_ToFullPathW(path, fullPath, sizeof(fullPath), nullptr);
    // Writes handle, path and useThread in the order File_OpenJob reads them. A path that cannot
    // be stored gives -1, and the handle is then deleted below.
    auto pack = [&](unsigned char* buffer, int* offset) {
      ASyncLoad_PutInt(buffer, offset, handle);
      if (ASyncLoad_PutString(buffer, offset, fullPath) != 0) return -1;
      return ASyncLoad_PutInt(buffer, offset, useThread);
    };
    if (ASyncLoad_QueuePacked(handle, File_OpenJob, pack) != 0) {
      Handle_Delete(handle);
      return 0;
    }
    // At this point the file may not have been opened yet. A failure shows up later, when the job
    // deletes the handle, and not as a 0 returned here.
    return handle;
  }
  if (File_OpenStream(handle, path, useThread, 0) != 0) {
    Handle_Delete(handle);
    return 0;
  }
  return handle;
}

int File_OpenStream(HandleId handle, const wchar_t* path, int useThread, int fromJob) {
  FileHandleRecord* record = fromJob ? LookupFile(handle) : CompletePendingLoads(handle);
  if (record == nullptr || record->kind != 0 || path == nullptr) return -1;
  void* stream = FileAccess_Open(path, 0, 1, useThread);
  if (stream == nullptr) return -1;
  record->stream = stream;
  // stream is what reads use, openedStream is what File_TerminateHandle closes; here they are the
  // same stream.
  record->openedStream = stream;
  record->functions = kFileStreamFunctions;
  return 0;
}

int64_t File_ReadData(void* buffer, size_t size, HandleId handle) {
  return File_ReadDataCore(handle, buffer, size, System_IsAsyncLoadOn());
}

int64_t File_ReadDataCore(HandleId handle, void* buffer, size_t size, int async) {
  // Earlier loads are finished even when this read is itself asynchronous, so it finds the stream
  // open and starts where the previous read stopped.
  FileHandleRecord* record = CompletePendingLoads(handle);
  if (record == nullptr) return -1;
  if (!async) return File_ReadNow(record, buffer, size);
  auto pack = [&](unsigned char* target, int* offset) {
    ASyncLoad_PutInt(target, offset, handle);
    ASyncLoad_PutPointer(target, offset, buffer);
    return ASyncLoad_PutInt64(target, offset, static_cast<int64_t>(size));
  };
  // An asynchronous read returns 0 for "queued", not a byte count. The count appears in the
  // header's resultWord once File_ReadJob has run.
  return ASyncLoad_QueuePacked(handle, File_ReadJob, pack) == 0 ? 0 : -1;
}

int64_t File_GetSizeByPathW(const wchar_t* path) {
  if (path == nullptr) return -1;
  void* stream = FileAccess_Open(path, 0, 1, 0);
  if (stream == nullptr) return -1;
  // The size is the position after seeking to the end (origin 2). The calls go through the current
  // table, so the same steps serve any installed set.
  currentAccess.Seek(stream, 0, 2);
  int64_t size = currentAccess.Tell(stream);
  currentAccess.Close(stream);
  return size;
}

int64_t File_GetSizeByPath(const char* path) {
  WidePath widePath(path);
  return File_GetSizeByPathW(widePath.get());
}

FileFindHandle File_FindFirst(const char* pattern, FileInfo* info) {
  WidePath widePattern(pattern);
  if (widePattern.get() == nullptr) return -1;
  FileInfoW wide{};
  FileFindHandle find = currentAccess.FindFirst(widePattern.get(), &wide);
  // The search always fills a local wide record; the caller's info may be null and stays unchanged
  // when nothing was found.
  if (find != -1 && info != nullptr) WideInfoToNarrow(wide, info);
  return find;
}

int File_FindNext(FileFindHandle find, FileInfo* info) {
  FileInfoW wide{};
  int result = currentAccess.FindNext(find, &wide);
  if (result == 0 && info != nullptr) WideInfoToNarrow(wide, info);
  return result;
}

int File_FindClose(FileFindHandle find) { return currentAccess.FindClose(find); }

// ---- Paths ----

namespace {

constexpr int kPathWorkUnits = 4096;

template <typename Char>
bool IsSeparator(Char c) {
  return c == static_cast<Char>('\\') || c == static_cast<Char>('/');
}

// Code units of the character at text (at least 1), so that a trail byte equal to "\" in a
// double-byte code is never taken for a separator.
template <typename Char>
int CharUnits(const Char* text, CharCode code) {
  int bytes = 0;
  CharCode_ReadChar(text, code, &bytes);
  int units = bytes / static_cast<int>(sizeof(Char));
  // The walks over a string advance by this value, so a 0 for an unreadable character would make
  // them loop forever.
  return units >= 1 ? units : 1;
}

// The code used to walk a string of Char: the current code of that width.
template <typename Char>
CharCode WalkCode() {
  CharCode code = sizeof(Char) == 1 ? Base_GetNarrowCharCode() : Base_GetWideCharCode();
  // A code whose unit size differs from Char cannot step through the string. With a 2-byte
  // wchar_t, a wide code of 4-byte units falls back to UTF-16LE.
  return CharCode_GetUnitSize(code) == static_cast<int>(sizeof(Char))
             ? code
             : (sizeof(Char) == 1 ? kCharCodeAscii : kCharCodeUtf16Le);
}

// Copies n units of src into dest (destBytes bytes) and terminates it; nothing without dest.
template <typename Char>
void CopyUnits(Char* dest, size_t destBytes, const Char* src, size_t n) {
  if (dest == nullptr || destBytes < sizeof(Char)) return;
  // The size is in bytes and one unit is kept for the terminator: 7 bytes of 2-byte units give 7 /
  // 2 - 1 = 2 units of text. Longer text is cut without notice.
  size_t room = destBytes / sizeof(Char) - 1;
  if (n > room) n = room;
  if (n > 0) std::memcpy(dest, src, n * sizeof(Char));
  dest[n] = 0;
}

template <typename Char>
size_t UnitLength(const Char* text) {
  size_t length = 0;
  while (text[length] != 0) ++length;
  return length;
}

// Holds the path while BuildFullPath assembles it. text_ stays terminated at length_, and length_
// never exceeds kPathWorkUnits - 1.
template <typename Char>
class PathWork {
 public:
  explicit PathWork(CharCode code) : code_(code) {}

  void Append(const Char* units, int count) {
    // Units beyond the capacity are dropped silently, which keeps room for the terminator.
    for (int i = 0; i < count && length_ < kPathWorkUnits - 1; ++i) text_[length_++] = units[i];
    text_[length_] = 0;
  }
  void AppendSeparatorIfNeeded() {
    static const Char kBackslash = static_cast<Char>('\\');
    // An empty text gets no separator, because a leading one would turn a relative result into a
    // rooted path.
    if (length_ > 0 && !EndsWithSeparator()) Append(&kBackslash, 1);
  }
  // A "\" at the end that is a whole character (not the trail byte of a double-byte one).
  bool EndsWithSeparator() const {
    int last = LastCharStart();
    return last >= 0 && IsSeparator(text_[last]);
  }
  // At least one unit stays, so a lone "\" survives, while "C:\" becomes "C:".
  void TrimTrailingSeparators() {
    while (length_ > 1 && EndsWithSeparator()) text_[--length_] = 0;
  }
  // Removes the last component with its separator; keeps a drive "X:" and a leading root.
  void RemoveLastComponent() {
    int stop = -1;
    // Steps by whole characters and remembers the last separator or colon. "C:\a\b" becomes
    // "C:\a", then "C:"; a further call keeps "C:", because the cut after a colon leaves the colon
    // in place.
    for (int at = 0; at < length_; at += CharUnits(text_ + at, code_)) {
      if (IsSeparator(text_[at]) || text_[at] == static_cast<Char>(':')) stop = at;
    }
    int keep;
    if (stop < 0) {
      keep = 0;
    } else if (text_[stop] == static_cast<Char>(':')) {
      keep = stop + 1;
    } else {
      keep = stop;
      // For "\\srv" the last separator is at index 1; keeping 2 units preserves the network root,
      // so extra ".." components cannot eat into it.
      bool networkRoot = length_ >= 2 && IsSeparator(text_[0]) && IsSeparator(text_[1]);
      if (networkRoot && keep < 2) keep = 2;
      if (keep == 0) keep = 1;  // the root "\"
    }
    if (keep < length_) length_ = keep;
    text_[length_] = 0;
  }
  bool Empty() const { return length_ == 0; }
  const Char* Text() const { return text_; }
  int Length() const { return length_; }

 private:
  int LastCharStart() const {
    // Walks from the start because, going backwards, a trail byte cannot be told from a
    // single-byte character.
    int last = -1;
    for (int at = 0; at < length_; at += CharUnits(text_ + at, code_)) last = at;
    return last;
  }

  CharCode code_;
  Char text_[kPathWorkUnits] = {};
  int length_ = 0;
};

template <typename Char>
bool IsAsciiLetterOrDigit(Char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Length of a drive prefix such as "C:" (with its ":"), 0 when there is none.
template <typename Char>
int DrivePrefixLength(const Char* path) {
  // The run may be longer than one letter: "C:" gives 2 and "data0:" gives 6. "a.txt" stops at the
  // dot and gives 0.
  int run = 0;
  while (IsAsciiLetterOrDigit(path[run])) ++run;
  return run > 0 && path[run] == static_cast<Char>(':') ? run + 1 : 0;
}

template <typename Char>
void BuildFullPath(const Char* path, const Char* base, PathWork<Char>* work, CharCode code) {
  // Chooses the start of the result, then adds the components of path one by one. With base
  // "C:\game\data\" and path "..\img\a.png" the text goes from "C:\game\data" to "C:\game",
  // "C:\game\img" and "C:\game\img\a.png".
  const Char* rest = path;
  int drive = DrivePrefixLength(path);
  if (IsSeparator(path[0]) && IsSeparator(path[1])) {
    // A network path keeps both leading backslashes.
    static const Char kRoot[2] = {static_cast<Char>('\\'), static_cast<Char>('\\')};
    work->Append(kRoot, 2);
    rest = path + 2;
  } else if (drive > 0) {
    // The base is ignored here. One separator after the colon is skipped, as
    // AppendSeparatorIfNeeded puts it back before the first component; "C:a" thus also becomes
    // "C:\a".
    work->Append(path, drive);
    rest = path + drive;
    if (IsSeparator(*rest)) ++rest;
  } else if (IsSeparator(path[0])) {
    int baseLength = static_cast<int>(UnitLength(base));
    // A path from the root takes only the drive of the base: "\x" with base "C:\game" starts as
    // "C:" and becomes "C:\x".
    work->Append(base, baseLength < 2 ? baseLength : 2);
    rest = path + 1;
  } else {
    work->Append(base, static_cast<int>(UnitLength(base)));
    work->TrimTrailingSeparators();
  }
  while (*rest != 0) {
    const Char* end = rest;
    while (*end != 0 && !IsSeparator(*end)) end += CharUnits(end, code);
    int count = static_cast<int>(end - rest);
    bool last = *end == 0;
    bool dot = count == 1 && rest[0] == static_cast<Char>('.');
    bool dotDot = count == 2 && rest[0] == static_cast<Char>('.') && rest[1] == static_cast<Char>('.');
    // Empty components from doubled separators and inner "." fall through without effect.
    // Components are joined with "\", so "/" in path is normalized and a trailing separator
    // disappears.
    if (last || (count > 0 && !dot && !dotDot)) {
      // The last component is taken as it is, also "." and "..".
      if (count > 0) {
        work->AppendSeparatorIfNeeded();
        work->Append(rest, count);
      }
    } else if (dotDot) {
      work->RemoveLastComponent();
    }
    // Must come before the step below, which would move past the terminator of the last component.
    if (last) break;
    rest = end + 1;
  }
}

template <typename Char>
void CopyOut(const PathWork<Char>& work, Char* out, size_t outBytes, CharCode code) {
  if (out == nullptr || outBytes < sizeof(Char)) return;
  CharCode_StrCopyS(code, out, outBytes > INT_MAX ? INT_MAX : static_cast<int>(outBytes), work.Text());
}

void CurrentFolder(wchar_t* buffer, size_t bufferBytes) {
  // Terminated up front, so that a folder query that writes nothing leaves an empty base and not
  // random text.
  buffer[0] = 0;
  FileAccess_GetDir(buffer, bufferBytes);
}

}  // namespace

int File_ToFullPathW(const wchar_t* path, wchar_t* out, size_t outBytes, const wchar_t* base) {
  wchar_t currentFolder[kPathUnits];
  // The current folder comes from the active access table, so an installed archive set can supply
  // its own.
  if (base == nullptr) {
    CurrentFolder(currentFolder, sizeof(currentFolder));
    base = currentFolder;
  }
  CharCode code = WalkCode<wchar_t>();
  if (path == nullptr) {
    // Without a path the result is the base itself, copied as it is and not normalized.
    if (out != nullptr && outBytes >= sizeof(wchar_t)) CopyUnits(out, outBytes, base, UnitLength(base));
    return 0;
  }
  PathWork<wchar_t> work(code);
  BuildFullPath(path, base, &work, code);
  CopyOut(work, out, outBytes, code);
  return 0;
}

int File_ToFullPathNarrow(const char* path, char* out, size_t outBytes, const char* base) {
  char currentFolder[kPathUnits * 2];
  if (base == nullptr) {
    // The access table reports folders only as wide text, so the folder is fetched that way and
    // converted to the narrow code.
    wchar_t wideFolder[kPathUnits];
    CurrentFolder(wideFolder, sizeof(wideFolder));
    CharCode_ConvertString(wideFolder, -1, Base_GetWideCharCode(), currentFolder, sizeof(currentFolder),
                           Base_GetNarrowCharCode());
    base = currentFolder;
  }
  CharCode code = WalkCode<char>();
  if (path == nullptr) {
    if (out != nullptr && outBytes >= 1) CopyUnits(out, outBytes, base, UnitLength(base));
    return 0;
  }
  PathWork<char> work(code);
  BuildFullPath(path, base, &work, code);
  CopyOut(work, out, outBytes, code);
  return 0;
}

namespace {

// Index of the last "\", "/" or ":" of a UTF-16 path, -1 when there is none.
int LastPathStop(const wchar_t* path) {
  int stop = -1;
  // Going unit by unit is enough in UTF-16: surrogates lie in 0xD800-0xDFFF and cannot equal a
  // separator or a colon.
  for (int at = 0; path[at] != 0; ++at) {
    if (IsSeparator(path[at]) || path[at] == L':') stop = at;
  }
  return stop;
}

}  // namespace

int File_SplitPathW(const wchar_t* path, wchar_t* name, size_t nameBytes, wchar_t* folder,
                    size_t folderBytes) {
  if (path == nullptr) return -1;
  int stop = LastPathStop(path);
  // With no stop the index is -1 and the name starts at path + 0. "C:\a\b.txt" has its stop at 4,
  // giving the name "b.txt" and the folder "C:\a" without the separator.
  const wchar_t* fileName = path + stop + 1;
  CopyUnits(name, nameBytes, fileName, UnitLength(fileName));
  CopyUnits(folder, folderBytes, path, static_cast<size_t>(stop < 0 ? 0 : stop));
  return 0;
}

int File_SplitNameExtW(const wchar_t* path, wchar_t* baseName, size_t baseNameBytes, wchar_t* extension,
                       size_t extensionBytes) {
  if (path == nullptr) return -1;
  const wchar_t* fileName = path + LastPathStop(path) + 1;
  size_t length = UnitLength(fileName);
  const wchar_t* dot = nullptr;
  // The search starts after the last separator, so a dot in a folder name does not count. The last
  // dot wins: "a.tar.gz" splits into "a.tar" and "gz", and ".cfg" into an empty name and "cfg".
  for (const wchar_t* at = fileName; *at != 0; ++at) {
    if (*at == L'.') dot = at;
  }
  if (dot == nullptr) {
    CopyUnits(baseName, baseNameBytes, fileName, length);
    // Copying 0 units still writes the terminator, so the extension buffer becomes an empty
    // string.
    CopyUnits(extension, extensionBytes, fileName + length, 0);
  } else {
    CopyUnits(baseName, baseNameBytes, fileName, static_cast<size_t>(dot - fileName));
    CopyUnits(extension, extensionBytes, dot + 1, UnitLength(dot + 1));
  }
  return 0;
}

// ---- Write-only files ----

void* FileOut_Open(const wchar_t* path) { return FileOutWin_Open(path); }
int FileOut_Seek(void* file, int64_t offset, int origin) { return FileOutWin_Seek(file, offset, origin); }
namespace {
// Only writing can be replaced; opening and seeking go straight to the Windows layer. A
// replacement therefore receives file pointers made by FileOutWin_Open.
FileOutWriteFunction g_FileOutWrite = FileOutWin_Write;
}  // namespace

int FileOut_Write(void* file, const void* data, size_t size, size_t* written) {
  return g_FileOutWrite(file, data, size, written);
}

FileOutWriteFunction FileOut_SetWriteFunction(FileOutWriteFunction write) {
  // The previous function is returned so that a caller can put it back later; null restores
  // FileOutWin_Write, which keeps the pointer callable at all times.
  const FileOutWriteFunction previous = g_FileOutWrite;
  g_FileOutWrite = write != nullptr ? write : FileOutWin_Write;
  return previous;
}

}  // namespace DiVod
