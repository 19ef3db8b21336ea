/*
 * Lets paths name files that may sit inside DXA archives, and reads them through one set of file
 * functions whether they come from an archive or from disk. Opening a path makes it full and upper
 * case, tries each folder in it as an archive of the same name, and hands out a tagged slot number
 * that the other stream calls turn back into a record. Archives stay in a shared cache with
 * reference counts, and one that drops to zero remains there until a clean-up pass closes it. The
 * layer starts itself on first use, and terminating it closes open files before their archives.
 */
#include "media/base/archive_file.h"

#include <climits>
#include <cstring>

#include "media/base/char_code.h"
#include "media/base/code_conversion.h"
#include "media/base/log.h"
#include "media/base/memory.h"
#include "media/base/thread.h"

namespace DiVod {

namespace {

constexpr int kFullPathUnits = 1536;   // 3072-byte path buffers
constexpr int kInnerPathBytes = 8192;  // a full path in any archive code
constexpr wchar_t kDefaultExtension[] = L"DXA";

// The fields are worded so that all zeros is the default: the DXA extension, no key string,
// archives tried before the disk, and archives in use.
struct ArchiveSettings {
  wchar_t extension[kArchiveExtensionUnits];  // empty: the default
  char keyString[kDxaKeyStringMax + 1];
  int keyStringSet;
  int folderFirst;
  int archivesOff;
};

// A successful lookup or open adds one reference, which an open file, a running find or a preload
// then holds. Zero only marks the entry as closable; ArchiveLayer_CloseUnused does the closing.
struct ArchiveCacheEntry {
  int referenceCount;
  DxaArchive archive;
  wchar_t path[kArchivePathUnits];
};

// Only one half is in use: entry and cacheIndex when inArchive is 1, diskStream when it is 0.
struct ArchiveOpenFile {
  int inArchive;
  void* diskStream;
  int cacheIndex;
  DxaEntryStream entry;
};

struct ArchiveFind {
  int inArchive;
  int cacheIndex;
  FileFindHandle innerFind;
};

struct ArchiveLayerState {
  int started;
  LockRecord lock;
  ArchiveCacheEntry* cache[kArchiveCacheSize];
  int archiveCount;
  ArchiveOpenFile* files[kArchiveOpenFileMax];
  int openFileCount;
  int lowestFreeSlot;  // no free slot below it
  // The archive found last: its path, the length of its folder part, its cache index.
  wchar_t lastArchivePath[kFullPathUnits];
  // For the archive C:\GAME\DATA.DXA this is 12, the length of C:\GAME\DATA, so it is also where
  // the separator must stand in a path below that folder.
  int lastFolderUnits;
  int lastIndex;
};

ArchiveSettings settings;
ArchiveLayerState layer;

int IsUseOn() { return settings.archivesOff ? 0 : 1; }

// The initialisers are matched by position, so their order must follow the members of
// FileAccessFunctions.
constexpr FileAccessFunctions kArchiveAccess = {
    ArchiveLayer_Open,     ArchiveLayer_Close,     ArchiveLayer_Tell,      ArchiveLayer_Seek,
    ArchiveLayer_Read,     ArchiveLayer_Eof,       ArchiveLayer_IdleCheck, ArchiveLayer_IsInArchive,
    ArchiveLayer_ChDir,    ArchiveLayer_GetDir,    ArchiveLayer_GetDirS,   ArchiveLayer_FindFirst,
    ArchiveLayer_FindNext, ArchiveLayer_FindClose,
};

// The archive-aware set is the built-in one from the start of the process.
[[maybe_unused]] const int kRegistered = (File_SetArchiveAccessFunctions(&kArchiveAccess, IsUseOn), 0);

CharCode WideCode() { return Base_GetWideCharCode(); }

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

wchar_t FoldAscii(wchar_t c) {
  return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - (L'a' - L'A')) : c;
}

bool SamePath(const wchar_t* a, const wchar_t* b) {
  for (;; ++a, ++b) {
    if (*a != *b) return false;
    if (*a == 0) return true;
  }
}

// The extension is used as it was set, without folding, so a lookup may ask for DATA.dxa where a
// preload stored DATA.DXA. Ignoring ASCII case keeps both on one cache entry.
bool SamePathNoCase(const wchar_t* a, const wchar_t* b) {
  for (;; ++a, ++b) {
    if (FoldAscii(*a) != FoldAscii(*b)) return false;
    if (*a == 0) return true;
  }
}

size_t WideLength(const wchar_t* text) {
  size_t length = 0;
  while (text[length] != 0) ++length;
  return length;
}

// Copies text with a terminator; false when it does not fit.
bool CopyWide(wchar_t* dest, size_t destUnits, const wchar_t* text) {
  const size_t length = WideLength(text);
  // The extra unit is the terminator: a text of 9 units needs room for 10. Nothing is written when
  // it does not fit.
  if (length + 1 > destUnits) return false;
  std::memcpy(dest, text, (length + 1) * sizeof(wchar_t));
  return true;
}

const wchar_t* Extension() { return settings.extension[0] != 0 ? settings.extension : kDefaultExtension; }

// Null means that no key string was set; an empty string that was set is still passed on as a
// string.
const char* KeyString() { return settings.keyStringSet ? settings.keyString : nullptr; }

ArchiveCacheEntry* CacheEntry(int index) {
  if (index < 0 || index >= kArchiveCacheSize) return nullptr;
  return layer.cache[index];
}

// An index of -1 or an empty slot is ignored, so the result of a failed search can be passed
// straight in. The archive is not closed here, even when the count reaches zero.
void DropReference(int index) {
  ArchiveCacheEntry* entry = CacheEntry(index);
  if (entry != nullptr && entry->referenceCount > 0) entry->referenceCount -= 1;
}

// The open-file record behind a stream value, or null for a value the layer did not hand out.
ArchiveOpenFile* FileOf(void* stream) {
  // A stream value is no pointer but a slot number combined with a fixed tag. The tag is checked
  // first, then the range, and a slot already closed gives null because its record pointer was
  // cleared.
  const auto value = reinterpret_cast<uintptr_t>(stream);
  if ((value & ~kArchiveStreamIndexMask) != kArchiveStreamTag) return nullptr;
  const uintptr_t index = value & kArchiveStreamIndexMask;
  if (index >= static_cast<uintptr_t>(kArchiveOpenFileMax)) return nullptr;
  return layer.files[index];
}

void ForgetLastArchive() {
  layer.lastArchivePath[0] = 0;
  layer.lastFolderUnits = 0;
  layer.lastIndex = -1;
}

void CloseCacheEntry(int index) {
  ArchiveCacheEntry* entry = layer.cache[index];
  Archive_Close(&entry->archive);
  DV_FREE(entry);
  layer.cache[index] = nullptr;
  layer.archiveCount -= 1;
  // Without this the lookup shortcut would keep an index whose slot is now empty or may soon hold
  // another archive.
  if (layer.lastIndex == index) ForgetLastArchive();
}

// A path made full against the current folder, its ASCII letters upper case.
bool NormalisePath(const wchar_t* path, wchar_t* full) {
  // The size is passed in bytes, not in units. The upper-casing that follows lets the lookup
  // shortcut compare folder parts with a plain memcmp.
  if (File_ToFullPathW(path, full, kFullPathUnits * sizeof(wchar_t), nullptr) != 0) return false;
  full[kFullPathUnits - 1] = 0;
  CharCode_StrUpper(WideCode(), full);
  return true;
}

// Converts the part of a full path inside an archive to the archive's name code. An archive
// still loading in the background learns its name code when the load completes.
bool ToInnerPath(int index, const wchar_t* rest, void* innerPath, size_t innerPathBytes) {
  DxaArchive* archive = &layer.cache[index]->archive;
  while (Archive_CheckIdle(archive) == 0) Thread_Sleep(0);
  // Checked only after the wait, because a background load can still fail while it runs, and the
  // name code is read from the archive next.
  if (archive->broken) return false;
  const CharCode code = archive->nameCharCode;
  return CharCode_ConvertString(rest, -1, WideCode(), innerPath, static_cast<int>(innerPathBytes), code) > 0;
}

// Opens the path inside its archive; true with the record filled in.
bool OpenInArchive(ArchiveOpenFile* record, const wchar_t* path, int async) {
  unsigned char inner[kInnerPathBytes];
  int index;
  // A successful lookup leaves a reference on the archive. It passes to the record and is given
  // back in ArchiveLayer_Close, or here at once when the entry cannot be opened.
  if (ArchiveLayer_FindArchive(path, &index, inner, sizeof(inner)) != 0) return false;
  if (ArchiveStream_Open(&record->entry, &layer.cache[index]->archive, inner, async) != 0) {
    DropReference(index);
    return false;
  }
  record->inArchive = 1;
  record->cacheIndex = index;
  return true;
}

bool OpenOnDisk(ArchiveOpenFile* record, const wchar_t* path, int useCache, int blockRead, int async) {
  record->diskStream = DiskAccess_Open(path, useCache, blockRead, async);
  if (record->diskStream == nullptr) return false;
  record->inArchive = 0;
  return true;
}

// Converts a narrow path and makes it a full, upper-case path.
bool NormaliseNarrowPath(const char* path, wchar_t* full) {
  wchar_t wide[kFullPathUnits];
  if (path == nullptr ||
      CharCode_ConvertString(path, -1, Base_GetNarrowCharCode(), wide, sizeof(wide), WideCode()) <= 0)
    return false;
  return NormalisePath(wide, full);
}

}  // namespace

// ---- Settings ----

int Archive_SetExtension(const char* extension) {
  if (extension == nullptr) return Archive_SetExtensionW(nullptr);
  wchar_t wide[1024];  // 2048 bytes
  // A failed conversion ends as an empty text, which selects the default extension.
  if (CharCode_ConvertString(extension, -1, Base_GetNarrowCharCode(), wide, sizeof(wide), WideCode()) <= 0)
    wide[0] = 0;
  return Archive_SetExtensionW(wide);
}

int Archive_SetExtensionW(const wchar_t* extension) {
  const size_t length = extension != nullptr ? WideLength(extension) : 0;
  // An extension that is too long is not cut but replaced by the default, since a shortened one
  // would look for different files.
  if (length == 0 || length >= static_cast<size_t>(kArchiveExtensionUnits)) {
    settings.extension[0] = 0;
    return 0;
  }
  std::memcpy(settings.extension, extension, (length + 1) * sizeof(wchar_t));
  return 0;
}

int Archive_SetKeyString(const char* keyString) {
  if (keyString == nullptr) {
    settings.keyStringSet = 0;
    settings.keyString[0] = 0;
    return 0;
  }
  size_t length = std::strlen(keyString);
  // Unlike an overlong extension, an overlong key string is cut to its first kDxaKeyStringMax
  // bytes and used.
  if (length > static_cast<size_t>(kDxaKeyStringMax)) length = kDxaKeyStringMax;
  std::memcpy(settings.keyString, keyString, length);
  settings.keyString[length] = 0;
  settings.keyStringSet = 1;
  return 0;
}

int Archive_SetFolderFirst(int flag) {
  // This affects ArchiveLayer_Open only; ArchiveLayer_FindFirst looks for an archive first in
  // either case.
  settings.folderFirst = flag != 0 ? 1 : 0;
  return 0;
}

int Archive_SetUse(int flag) {
  const int off = flag == 0 ? 1 : 0;
  if (off == settings.archivesOff) return 0;
  // Only the built-in set follows the switch; a table the program installed stays.
  const bool wasDefault = File_IsDefaultAccessTable() != 0;
  // Stored before the table is installed again, so that IsUseOn already gives the new answer if it
  // is asked during that call.
  settings.archivesOff = off;
  if (wasDefault) File_SetAccessFunctionsW(nullptr);
  return 0;
}

int Archive_GetUse() { return IsUseOn(); }

// ---- Layer ----

int Archive_InitLayer() {
  // A second start is refused, as it would initialise the lock again and forget the last archive.
  if (layer.started) return -1;
  Lock_Init(&layer.lock);
  ForgetLastArchive();
  ArchiveLayer_CloseUnused(0);
  File_SetArchiveAccessFunctions(&kArchiveAccess, IsUseOn);
  layer.started = 1;
  return 0;
}

int Archive_TerminateLayer() {
  if (!layer.started) return -1;
  // Files still open would point into the archives about to close.
  for (int i = 0; i < kArchiveOpenFileMax; ++i) {
    // Closing through the tagged stream value takes the normal path, which also returns the
    // archive reference and keeps the slot counters right.
    if (layer.files[i] != nullptr)
      ArchiveLayer_Close(reinterpret_cast<void*>(static_cast<uintptr_t>(i) | kArchiveStreamTag));
  }
  // Closes every archive whatever its count, so references still held by preloads or unfinished
  // finds do not keep one open.
  ArchiveLayer_CloseUnused(1);
  Lock_Delete(&layer.lock);
  layer.started = 0;
  return 0;
}

int Archive_Preload(const char* path, int async) {
  wchar_t full[kFullPathUnits];
  if (!NormaliseNarrowPath(path, full)) return -1;
  // The path names the archive itself. The reference taken here is kept on purpose: it holds the
  // archive in the cache until Archive_ReleasePreload. With async set the load may still be
  // running on return, and ToInnerPath waits for it when a file is first looked up.
  return ArchiveLayer_OpenArchive(full, nullptr, 0, 0, 0, -1, 1, async) < 0 ? -1 : 0;
}

int Archive_ReleasePreload(const char* path) {
  wchar_t full[kFullPathUnits];
  if (!NormaliseNarrowPath(path, full)) return 0;
  // Gives back one reference. If files or finds still use the archive its count stays above zero
  // and the clean-up below leaves it open.
  DropReference(ArchiveLayer_FindCached(full));
  ArchiveLayer_CloseUnused(0);
  return 0;
}

// ---- Archive lookup ----

int ArchiveLayer_FindArchive(const wchar_t* path, int* cacheIndex, void* innerPath, size_t innerPathBytes) {
  // On success the caller owns one reference to the archive at cacheIndex and must drop it. On
  // failure no reference is left behind.
  if (path == nullptr) return -1;
  wchar_t full[kFullPathUnits];
  if (!NormalisePath(path, full)) return -1;

  // Consecutive files of one archive skip the probing.
  const int folderUnits = layer.lastFolderUnits;
  // The length test also covers a layer that has not started, where lastIndex is still zero rather
  // than -1. The separator test below keeps C:\GAME\DATA2\A.PNG from matching the folder
  // C:\GAME\DATA.
  if (layer.lastIndex >= 0 && folderUnits > 0 &&
      std::memcmp(full, layer.lastArchivePath, static_cast<size_t>(folderUnits) * sizeof(wchar_t)) == 0 &&
      IsSeparator(full[folderUnits])) {
    // The last index is only a hint: ArchiveLayer_OpenArchive compares the path in that slot and
    // searches the whole cache when it differs.
    const int index =
        ArchiveLayer_OpenArchive(layer.lastArchivePath, nullptr, 0, 0, 0, layer.lastIndex, 0, 0);
    if (index >= 0) {
      if (!ToInnerPath(index, full + folderUnits + 1, innerPath, innerPathBytes)) {
        DropReference(index);
        return -1;
      }
      *cacheIndex = index;
      return 0;
    }
  }

  const wchar_t* extension = Extension();
  const size_t extensionUnits = WideLength(extension);
  wchar_t candidate[kFullPathUnits];
  size_t prefix = 0;
  size_t at = 0;
  // The two leading separators of a network path are copied first, as they would otherwise read as
  // empty components and end the search.
  if (IsSeparator(full[0]) && IsSeparator(full[1])) {
    candidate[prefix++] = L'\\';
    candidate[prefix++] = L'\\';
    at = 2;
  }
  // Each round adds one folder and tries it as an archive. For C:\GAME\DATA\PIC\A.PNG the
  // candidates are C:.DXA, C:\GAME.DXA and C:\GAME\DATA.DXA; if the last one opens, prefix is 12
  // and the inner path is PIC\A.PNG. The outermost archive wins.
  for (;;) {
    const size_t componentStart = at;
    while (full[at] != 0 && !IsSeparator(full[at])) {
      if (prefix + 1 >= static_cast<size_t>(kFullPathUnits)) return -1;
      candidate[prefix++] = full[at++];
    }
    // The file name itself is never an archive; an empty component ends the search.
    if (full[at] == 0 || (at == componentStart && at != 0)) return -1;
    if (at == 0) {
      ++at;  // a separator as the very first character
      candidate[prefix++] = L'\\';
      continue;
    }
    // Room is needed for the dot, the extension and its terminator. The prefix itself does not
    // grow, so the next round writes its separator over the dot.
    if (prefix + 1 + extensionUnits + 1 > static_cast<size_t>(kFullPathUnits)) return -1;
    candidate[prefix] = L'.';
    std::memcpy(candidate + prefix + 1, extension, (extensionUnits + 1) * sizeof(wchar_t));
    const int index = ArchiveLayer_OpenArchive(candidate, nullptr, 0, 0, 0, -1, 0, 0);
    if (index >= 0) {
      if (!ToInnerPath(index, full + at + 1, innerPath, innerPathBytes)) {
        DropReference(index);
        return -1;
      }
      CopyWide(layer.lastArchivePath, kFullPathUnits, candidate);
      layer.lastFolderUnits = static_cast<int>(prefix);
      layer.lastIndex = index;
      *cacheIndex = index;
      return 0;
    }
    candidate[prefix++] = L'\\';
    ++at;
  }
}

int ArchiveLayer_OpenArchive(const wchar_t* archivePath, void* image, int64_t size, int copy, int keepImage,
                             int hint, int intoMemory, int async) {
  // A path too long for the entry's path field is refused here, so the later copy into that field
  // always fits.
  if (archivePath == nullptr || WideLength(archivePath) >= static_cast<size_t>(kArchivePathUnits)) return -1;
  // Lookups and preloads may come before the first Open: the cache belongs to a started layer.
  if (!layer.started) Archive_InitLayer();
  ArchiveCacheEntry* hinted = CacheEntry(hint);
  if (hinted != nullptr && SamePath(hinted->path, archivePath)) {
    hinted->referenceCount += 1;
    return hint;
  }
  int freeIndex = -1;
  for (int i = 0; i < kArchiveCacheSize; ++i) {
    ArchiveCacheEntry* entry = layer.cache[i];
    if (entry == nullptr) {
      if (freeIndex < 0) freeIndex = i;
    } else if (SamePathNoCase(entry->path, archivePath)) {
      // A cached archive is returned as it is: the image, copy and memory arguments count only
      // when the archive is opened anew.
      entry->referenceCount += 1;
      return i;
    }
  }
  if (layer.archiveCount >= kArchiveCacheSize) {
    // Archives without references are closed only when their room is needed, so files opened one
    // after another from the same archive do not reopen it.
    ArchiveLayer_CloseUnused(0);
    if (layer.archiveCount >= kArchiveCacheSize) return -1;
  }
  // With a full cache the first scan found no slot, so one that the clean-up has just emptied is
  // searched for here.
  if (freeIndex < 0 || layer.cache[freeIndex] != nullptr) {
    freeIndex = -1;
    for (int i = 0; i < kArchiveCacheSize && freeIndex < 0; ++i)
      if (layer.cache[i] == nullptr) freeIndex = i;
    if (freeIndex < 0) return -1;
  }

  auto entry = static_cast<ArchiveCacheEntry*>(DV_ALLOC_ZERO(sizeof(ArchiveCacheEntry)));
  if (entry == nullptr) return -1;
  int result;
  if (image != nullptr) {
    result = Archive_OpenFromMemory(&entry->archive, image, size, copy, keepImage, KeyString(), archivePath);
  } else if (intoMemory) {
    result = Archive_OpenFromFileToMemory(&entry->archive, archivePath, KeyString(), async);
  } else {
    result = Archive_OpenFromFile(&entry->archive, archivePath, KeyString());
  }
  // The entry joins the cache only after a successful open, so a failure leaves the slots and the
  // count untouched.
  if (result != 0) {
    DV_FREE(entry);
    return -1;
  }
  entry->referenceCount = 1;
  CopyWide(entry->path, kArchivePathUnits, archivePath);
  layer.cache[freeIndex] = entry;
  layer.archiveCount += 1;
  return freeIndex;
}

int ArchiveLayer_FindCached(const wchar_t* archivePath) {
  if (archivePath == nullptr) return -1;
  for (int i = 0; i < kArchiveCacheSize; ++i)
    if (layer.cache[i] != nullptr && SamePathNoCase(layer.cache[i]->path, archivePath)) return i;
  return -1;
}

int ArchiveLayer_CloseUnused(int all) {
  // The result counts the archives found, including those closed in this pass: with three cached
  // and one of them closed, it is 3.
  int visited = 0;
  for (int i = 0; i < kArchiveCacheSize; ++i) {
    ArchiveCacheEntry* entry = layer.cache[i];
    if (entry == nullptr) continue;
    ++visited;
    if (all || entry->referenceCount <= 0) CloseCacheEntry(i);
  }
  return visited;
}

// ---- Slots ----

void* ArchiveLayer_Open(const wchar_t* path, int useCache, int blockRead, int async) {
  // Must come before the locking, because Archive_InitLayer creates the lock.
  if (!layer.started) Archive_InitLayer();
  if (path == nullptr) return nullptr;
  DV_LOCK(&layer.lock);
  if (layer.openFileCount >= kArchiveOpenFileMax) {
    Log_AddUtf16(u"同時に開けるファイルの数が限界を超えました\n");
    DV_UNLOCK(&layer.lock);
    return nullptr;
  }
  // The search can begin here because no slot below is free. With slots 0 to 2 open it begins at
  // 3; closing slot 1 moves it back to 1, and the next open takes slot 1 and sets it to 2.
  int slot = layer.lowestFreeSlot;
  while (slot < kArchiveOpenFileMax && layer.files[slot] != nullptr) ++slot;
  auto record = slot < kArchiveOpenFileMax
                    ? static_cast<ArchiveOpenFile*>(DV_ALLOC_ZERO(sizeof(ArchiveOpenFile)))
                    : nullptr;
  // Null stands for both a failed allocation and no free slot, and both are logged with the same
  // message.
  if (record == nullptr) {
    Log_AddUtf16(u"ファイルの情報を格納するメモリの確保に失敗しました\n");
    DV_UNLOCK(&layer.lock);
    return nullptr;
  }
  bool opened;
  if (settings.folderFirst) {
    // The second place is tried only when the first one fails, and whichever succeeds sets
    // inArchive for all later calls on the stream.
    opened = OpenOnDisk(record, path, useCache, blockRead, async) || OpenInArchive(record, path, async);
  } else {
    opened = OpenInArchive(record, path, async) || OpenOnDisk(record, path, useCache, blockRead, async);
  }
  if (!opened) {
    DV_FREE(record);
    DV_UNLOCK(&layer.lock);
    return nullptr;
  }
  layer.files[slot] = record;
  layer.openFileCount += 1;
  layer.lowestFreeSlot = slot + 1;
  DV_UNLOCK(&layer.lock);
  return reinterpret_cast<void*>(static_cast<uintptr_t>(slot) | kArchiveStreamTag);
}

int ArchiveLayer_Close(void* stream) {
  if (!layer.started) return -1;
  DV_LOCK(&layer.lock);
  ArchiveOpenFile* record = FileOf(stream);
  if (record == nullptr) {
    DV_UNLOCK(&layer.lock);
    return -1;
  }
  if (record->inArchive) {
    // Dropping the reference before closing the stream does not pull the archive away, since a
    // count of zero closes nothing by itself.
    DropReference(record->cacheIndex);
    ArchiveStream_Close(&record->entry);
  } else {
    DiskAccess_Close(record->diskStream);
  }
  DV_FREE(record);
  const int slot = static_cast<int>(reinterpret_cast<uintptr_t>(stream) & kArchiveStreamIndexMask);
  layer.files[slot] = nullptr;
  layer.openFileCount -= 1;
  if (slot < layer.lowestFreeSlot) layer.lowestFreeSlot = slot;
  DV_UNLOCK(&layer.lock);
  return 0;
}

int64_t ArchiveLayer_Tell(void* stream) {
  ArchiveOpenFile* record = FileOf(stream);
  if (record == nullptr) return -1;
  return record->inArchive ? ArchiveStream_Tell(&record->entry) : DiskAccess_Tell(record->diskStream);
}

int ArchiveLayer_Seek(void* stream, int64_t offset, int origin) {
  ArchiveOpenFile* record = FileOf(stream);
  if (record == nullptr) return -1;
  if (!record->inArchive) return DiskAccess_Seek(record->diskStream, offset, origin);
  // For a file in an archive the result is 0 whatever the position asked for; only disk files pass
  // on the result of their seek.
  ArchiveStream_Seek(&record->entry, offset, origin);
  return 0;
}

int64_t ArchiveLayer_Read(void* buffer, size_t elementSize, size_t count, void* stream) {
  ArchiveOpenFile* record = FileOf(stream);
  if (record == nullptr) return -1;
  if (!record->inArchive) return DiskAccess_Read(buffer, elementSize, count, record->diskStream);
  if (elementSize == 0) return 0;
  // A partial last element is delivered too, but counts only whole elements.
  const uint64_t limit = static_cast<uint64_t>(INT64_MAX) / elementSize;
  // The count is limited before multiplying, so the product stays within INT64_MAX and the cast
  // below cannot turn it negative.
  const uint64_t wanted = (count > limit ? limit : count) * elementSize;
  const int64_t delivered = ArchiveStream_Read(&record->entry, buffer, static_cast<int64_t>(wanted));
  // With elements of 4 bytes, 38 delivered bytes give 9, although the last 2 bytes are in the
  // buffer as well.
  return delivered / static_cast<int64_t>(elementSize);
}

int ArchiveLayer_Eof(void* stream) {
  ArchiveOpenFile* record = FileOf(stream);
  if (record == nullptr) return -1;
  return record->inArchive ? ArchiveStream_Eof(&record->entry) : DiskAccess_Eof(record->diskStream);
}

int ArchiveLayer_IdleCheck(void* stream) {
  ArchiveOpenFile* record = FileOf(stream);
  if (record == nullptr) return -1;
  return record->inArchive ? ArchiveStream_IdleCheck(&record->entry)
                           : DiskAccess_IdleCheck(record->diskStream);
}

int ArchiveLayer_IsInArchive(void* stream) {
  ArchiveOpenFile* record = FileOf(stream);
  return record == nullptr ? -1 : record->inArchive;
}

int ArchiveLayer_ChDir(const wchar_t* path) {
  Os_SetCurrentDir(path);
  return 0;
}

int ArchiveLayer_GetDir(wchar_t* buffer) {
  // No size comes with the buffer, so the caller must provide room for the longest current folder
  // path it can meet.
  Os_GetCurrentDir(buffer, INT_MAX);
  return 0;
}

int ArchiveLayer_GetDirS(wchar_t* buffer, size_t bufferBytes) {
  // Limited first, because a larger size could become negative when narrowed to int.
  Os_GetCurrentDir(buffer,
                   bufferBytes > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(bufferBytes));
  return 0;
}

FileFindHandle ArchiveLayer_FindFirst(const wchar_t* pattern, FileInfoW* info) {
  auto find = static_cast<ArchiveFind*>(DV_ALLOC_ZERO(sizeof(ArchiveFind)));
  if (find == nullptr) return -1;
  unsigned char inner[kInnerPathBytes];
  int index;
  // Once an archive covers the pattern's folder the disk is not searched, even if nothing in the
  // archive matches. ArchiveLayer_Open, in contrast, goes on to the disk.
  if (ArchiveLayer_FindArchive(pattern, &index, inner, sizeof(inner)) == 0) {
    find->inArchive = 1;
    find->cacheIndex = index;
    find->innerFind = Archive_FindFirst(&layer.cache[index]->archive, inner, info);
    if (find->innerFind == -1) DropReference(index);
  } else {
    find->innerFind = DiskAccess_FindFirst(pattern, info);
  }
  if (find->innerFind == -1) {
    DV_FREE(find);
    return -1;
  }
  // The handle is the address of the record, so it must be closed with ArchiveLayer_FindClose,
  // which frees the record and returns the archive reference.
  return reinterpret_cast<FileFindHandle>(find);
}

int ArchiveLayer_FindNext(FileFindHandle handle, FileInfoW* info) {
  if (handle == -1 || handle == 0) return -1;
  auto find = reinterpret_cast<ArchiveFind*>(handle);
  if (find->inArchive) return Archive_FindNextCore(reinterpret_cast<DxaFindRecord*>(find->innerFind), info);
  return DiskAccess_FindNext(find->innerFind, info);
}

int ArchiveLayer_FindClose(FileFindHandle handle) {
  if (handle == -1 || handle == 0) return -1;
  auto find = reinterpret_cast<ArchiveFind*>(handle);
  if (find->inArchive) {
    Archive_FindClose(reinterpret_cast<DxaFindRecord*>(find->innerFind));
    // The reference was held for the whole find, so that the clean-up could not close the archive
    // between two steps.
    DropReference(find->cacheIndex);
  } else {
    DiskAccess_FindClose(find->innerFind);
  }
  DV_FREE(find);
  return 0;
}

const FileAccessFunctions* ArchiveLayer_GetAccessFunctions() { return &kArchiveAccess; }

int ArchiveLayer_GetOpenFileCount() { return layer.openFileCount; }
int ArchiveLayer_GetArchiveCount() { return layer.archiveCount; }

int ArchiveLayer_GetReferenceCount(int cacheIndex) {
  ArchiveCacheEntry* entry = CacheEntry(cacheIndex);
  // -1 means an empty slot or an index out of range, while 0 means an archive that is cached but
  // unused.
  return entry == nullptr ? -1 : entry->referenceCount;
}

DxaArchive* ArchiveLayer_GetArchive(int cacheIndex) {
  ArchiveCacheEntry* entry = CacheEntry(cacheIndex);
  // No reference is added, so the pointer holds only as long as the entry stays in the cache.
  return entry == nullptr ? nullptr : &entry->archive;
}

}  // namespace DiVod
