#pragma once

#include <cstddef>
#include <cstdint>

#include "media/base/dxa_archive.h"
#include "media/base/file_stream.h"

// The archive-aware file layer: the default FileAccessFunctions set. A path such as
// Data\Map\Map001.mps is looked for inside the archives named after its folders (Data.ext,
// Data\Map.ext) and on disk, in the configured order. Open archives stay cached with reference
// counts; archives can be preloaded into memory.
namespace DiVod {

constexpr int kArchiveCacheSize = 4096;
constexpr int kArchiveOpenFileMax = 0x8000;
constexpr uintptr_t kArchiveStreamTag = 0xF0000000u;
constexpr uintptr_t kArchiveStreamIndexMask = 0x0FFFFFFFu;
constexpr int kArchivePathUnits = 520;
constexpr int kArchiveExtensionUnits = 64;

// ---- Settings (made before files are opened) ----
// 1 to 63 units are kept; an empty or longer extension brings back the default "DXA".
int Archive_SetExtension(const char* extension);
int Archive_SetExtensionW(const wchar_t* extension);
// The first 63 bytes are kept; null clears it (the reader's default key string is used).
int Archive_SetKeyString(const char* keyString);
// Nonzero looks on disk first, then in archives.
int Archive_SetFolderFirst(int flag);
// 0 switches archives off (the plain disk set becomes the built-in one).
int Archive_SetUse(int flag);
int Archive_GetUse();

// ---- Layer ----
int Archive_InitLayer();
int Archive_TerminateLayer();
// Reads the archive file (narrow char code path) into memory and keeps it cached.
int Archive_Preload(const char* path, int async);
int Archive_ReleasePreload(const char* path);

// The layer's slots.
void* ArchiveLayer_Open(const wchar_t* path, int useCache, int blockRead, int async);
int ArchiveLayer_Close(void* stream);
int64_t ArchiveLayer_Tell(void* stream);
int ArchiveLayer_Seek(void* stream, int64_t offset, int origin);
int64_t ArchiveLayer_Read(void* buffer, size_t elementSize, size_t count, void* stream);
int ArchiveLayer_Eof(void* stream);
int ArchiveLayer_IdleCheck(void* stream);
int ArchiveLayer_IsInArchive(void* stream);
int ArchiveLayer_ChDir(const wchar_t* path);
int ArchiveLayer_GetDir(wchar_t* buffer);
int ArchiveLayer_GetDirS(wchar_t* buffer, size_t bufferBytes);
FileFindHandle ArchiveLayer_FindFirst(const wchar_t* pattern, FileInfoW* info);
int ArchiveLayer_FindNext(FileFindHandle find, FileInfoW* info);
int ArchiveLayer_FindClose(FileFindHandle find);
const FileAccessFunctions* ArchiveLayer_GetAccessFunctions();

// 0 and the cache index of the archive that holds the path, with the path inside it in the
// archive's name char code (innerPathBytes bytes); -1 when no archive matches.
int ArchiveLayer_FindArchive(const wchar_t* path, int* cacheIndex, void* innerPath, size_t innerPathBytes);
// Cache index of the archive (one more reference), or -1.
int ArchiveLayer_OpenArchive(const wchar_t* archivePath, void* image, int64_t size, int copy, int keepImage,
                             int hint, int intoMemory, int async);
int ArchiveLayer_FindCached(const wchar_t* archivePath);
// Closes every cached archive with no references (every one with all); the number visited.
int ArchiveLayer_CloseUnused(int all);

// State figures (tests and diagnostics).
int ArchiveLayer_GetOpenFileCount();
int ArchiveLayer_GetArchiveCount();
// The reference count of a cached archive, or -1 when the index holds none.
int ArchiveLayer_GetReferenceCount(int cacheIndex);
DxaArchive* ArchiveLayer_GetArchive(int cacheIndex);

}  // namespace DiVod
