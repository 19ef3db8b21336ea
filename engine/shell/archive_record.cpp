#include "engine/shell/archive_record.h"

#include <cstdlib>
#include <cstring>

#include "engine/shell/archive_probe.h"
#include "media/base/char_code.h"

namespace {

using DiVod::DxaDirectoryEntry;
using DiVod::DxaFileEntry;
using DiVod::kDxaNone;

// The longest table block an image may declare: far beyond any game, short of an overflow.
constexpr uint64_t kMaxTableBlockBytes = uint64_t{1} << 31;

// Copies the entry at position inside the table that starts at tableStart in the table block;
// false when it does not lie wholly inside the block.
template <typename Entry>
bool ReadTableEntry(const ArchiveRecord& record, uint64_t tableStart, uint64_t position, Entry& entry) {
  const uint64_t size = record.header.tableBlockSize;
  if (tableStart > size || position > size - tableStart || sizeof(entry) > size - tableStart - position) {
    return false;
  }
  std::memcpy(&entry, record.tableBlock + tableStart + position, sizeof(entry));
  return true;
}

bool ReadFileEntry(const ArchiveRecord& record, uint64_t position, DxaFileEntry& entry) {
  return ReadTableEntry(record, record.fileTable, position, entry);
}

bool ReadDirectoryEntry(const ArchiveRecord& record, uint64_t position, DxaDirectoryEntry& entry) {
  return ReadTableEntry(record, record.directoryTable, position, entry);
}

// Appends the upper-case name of the name entry at position (from the name table), in whole code
// units, as far as the limit allows. False when the entry lies outside the table block.
bool AppendName(const ArchiveRecord& record, uint64_t position, int unitSize, unsigned char* out, int32_t& length) {
  const uint64_t size = record.header.tableBlockSize;
  if (record.nameTable > size || position > size - record.nameTable || 4 > size - record.nameTable - position) {
    return false;
  }
  const unsigned char* entry = record.tableBlock + record.nameTable + position;
  const uint64_t units = static_cast<uint64_t>(entry[0] | entry[1] << 8);
  const uint64_t room = size - record.nameTable - position - 4;
  const uint64_t capacity = units * 4 < room ? units * 4 : room;
  const unsigned char* name = entry + 4;
  uint64_t bytes = 0;
  while (bytes + static_cast<uint64_t>(unitSize) <= capacity) {
    bool zero = true;
    for (int i = 0; i < unitSize; ++i) zero = zero && name[bytes + i] == 0;
    if (zero) break;
    bytes += static_cast<uint64_t>(unitSize);
  }
  const uint64_t free = static_cast<uint64_t>(kFileKeyTextLimit - length);
  if (bytes > free) bytes = free - free % static_cast<uint64_t>(unitSize);
  std::memcpy(out + length, name, static_cast<size_t>(bytes));
  length += static_cast<int32_t>(bytes);
  return true;
}

uint64_t DirectoryCount(const ArchiveRecord& record) {
  const uint64_t size = record.header.tableBlockSize;
  return record.directoryTable > size ? 0 : (size - record.directoryTable) / sizeof(DxaDirectoryEntry);
}

// Bytes of a file's data that are XORed: its Huffman-coded size, else its compressed size, else
// its data size.
uint64_t StoredSize(const DxaFileEntry& entry) {
  if (entry.huffmanSize != kDxaNone) return entry.huffmanSize;
  if (entry.lzSize != kDxaNone) return entry.lzSize;
  return entry.dataSize;
}

// One walk over a directory; with apply false it only checks every table position and data range,
// so a damaged archive is refused before a byte changes. depth bounds the recursion by the number
// of directories, so a table that loops cannot recurse for ever.
bool WalkDirectory(ArchiveRecord& record, uint64_t directory, unsigned char* work, uint64_t depth, bool apply) {
  DxaDirectoryEntry folder;
  if (depth == 0 || !ReadDirectoryEntry(record, directory, folder) ||
      folder.firstFileOffset > record.header.tableBlockSize) {
    return false;
  }
  for (uint64_t i = 0; i < folder.fileCount; ++i) {
    DxaFileEntry entry;
    if (i > record.header.tableBlockSize / sizeof(entry) ||
        !ReadFileEntry(record, folder.firstFileOffset + i * sizeof(entry), entry)) {
      return false;
    }
    if (entry.attributes & DiVod::kDxaAttributeDirectory) {
      if (!WalkDirectory(record, entry.dataOffset, work, depth - 1, apply)) return false;
      continue;
    }
    if (entry.dataSize == 0) continue;
    const int32_t length =
        BuildFileKeyText(static_cast<int32_t>(record.header.nameCharCode), record.keyString, record.keyStringLength,
                         directory, folder.firstFileOffset + i * sizeof(entry), record, work);
    if (length < 0) return false;
    const uint64_t stored = StoredSize(entry);
    const uint64_t start = record.header.dataStart;
    if (start > record.imageSize || entry.dataOffset > record.imageSize - start ||
        stored > record.imageSize - start - entry.dataOffset) {
      return false;
    }
    if (!apply) continue;
    unsigned char key[DiVod::kDxaKeySize];
    MakeArchiveKey(work, static_cast<size_t>(length), key);
    XorWithKey(record.image + start + entry.dataOffset, key, static_cast<int64_t>(stored),
               static_cast<int64_t>(entry.dataSize));
  }
  return true;
}

// Bytes of the stored table block that opening XORed in place: the whole block when the tables
// are stored uncompressed, else everything from the block's start to the end of the image.
uint64_t StoredTableXorSize(const ArchiveRecord& record) {
  if (record.header.flags & DiVod::kDxaFlagTableUncompressed) return record.header.tableBlockSize;
  return record.imageSize - record.header.tableBlockStart;
}

void ClearRecord(ArchiveRecord& record) {
  record.file = nullptr;
  record.image = nullptr;
  record.tableBlock = nullptr;
  record.fileTable = record.directoryTable = record.nameTable = 0;
  record.secondBuffer = nullptr;
  record.memoryImage = record.callerOwned = record.noKey = 0;
  std::memset(record.key, 0, sizeof(record.key));
  std::memset(record.keyString, 0, sizeof(record.keyString));
  record.keyStringLength = 0;
  record.header = {};
  record.imageSize = 0;
}

}  // namespace

ArchiveRecord::~ArchiveRecord() {
  if (file != nullptr || image != nullptr) CloseArchive(*this);
  if (file != nullptr) std::fclose(file);
  std::free(tableBlock);
  std::free(secondBuffer);
  ClearRecord(*this);
}

int32_t BuildFileKeyText(int32_t charCode, const char* keyString, int32_t keyStringLength, uint64_t directory,
                         uint64_t fileEntry, const ArchiveRecord& tables, unsigned char* out) {
  const int unitSize = DiVod::CharCode_GetUnitSize(charCode);
  if (unitSize <= 0 || tables.tableBlock == nullptr) return -1;
  int32_t length = keyStringLength < 0 ? 0 : keyStringLength;
  if (length > kFileKeyTextLimit) length = kFileKeyTextLimit;
  if (length > 0) std::memcpy(out, keyString, static_cast<size_t>(length));
  DxaFileEntry named;
  if (!ReadFileEntry(tables, fileEntry, named)) return -1;
  uint64_t folderPosition = directory;
  for (uint64_t steps = DirectoryCount(tables) + 1;; --steps) {
    if (steps == 0 || !AppendName(tables, named.nameOffset, unitSize, out, length)) return -1;
    DxaDirectoryEntry folder;
    if (!ReadDirectoryEntry(tables, folderPosition, folder)) return -1;
    if (folder.parentOffset == kDxaNone) break;
    if (!ReadFileEntry(tables, folder.fileEntryOffset, named)) return -1;
    folderPosition = folder.parentOffset;
  }
  std::memset(out + length, 0, 4);
  return length;
}

int32_t DecodeDirectoryInMemory(ArchiveRecord& record, uint64_t directory, unsigned char* work) {
  if (!record.memoryImage || record.image == nullptr || record.noKey || record.tableBlock == nullptr) return -1;
  const uint64_t depth = DirectoryCount(record);
  if (!WalkDirectory(record, directory, work, depth, false)) return -1;
  WalkDirectory(record, directory, work, depth, true);
  return 0;
}

int32_t OpenArchiveImage(ArchiveRecord& record, unsigned char* image, uint64_t size, bool callerOwned,
                         const char* keyText) {
  CloseArchive(record);
  DiVod::DxaHeader header;
  if (image == nullptr || size < sizeof(header) || DiVod::Archive_ReadHeader(image, &header) != 0 ||
      header.tableBlockStart > size || header.tableBlockSize > kMaxTableBlockBytes ||
      header.fileTableOffset > header.tableBlockSize || header.directoryTableOffset > header.tableBlockSize) {
    return -1;
  }
  record.header = header;
  record.noKey = (header.flags & DiVod::kDxaFlagNoKey) ? 1 : 0;
  const char* text = keyText != nullptr ? keyText : DiVod::kDxaDefaultKeyString;
  record.keyStringLength = static_cast<int32_t>(strnlen(text, DiVod::kDxaKeyStringMax));
  std::memcpy(record.keyString, text, static_cast<size_t>(record.keyStringLength));
  MakeArchiveKey(record.keyString, static_cast<size_t>(record.keyStringLength), record.key);
  record.tableBlock = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(header.tableBlockSize) + 8));
  record.image = image;
  record.imageSize = size;
  record.memoryImage = 1;
  record.callerOwned = 1;  // until the image is accepted, a failure leaves it to the caller
  record.fileTable = header.fileTableOffset;
  record.directoryTable = header.directoryTableOffset;
  unsigned char work[kFileKeyTextBytes];
  const unsigned char* key = record.noKey ? nullptr : record.key;
  // The table decoder XORs the stored tables in place, unless uncompressed tables do not fit.
  const bool tablesXored = key != nullptr && record.tableBlock != nullptr &&
                           (!(header.flags & DiVod::kDxaFlagTableUncompressed) ||
                            size - header.tableBlockStart >= header.tableBlockSize);
  if (record.tableBlock == nullptr ||
      DiVod::Archive_DecodeTableBlock(image + header.tableBlockStart, size - header.tableBlockStart, header, key,
                                      record.tableBlock) != 0 ||
      (!record.noKey && DecodeDirectoryInMemory(record, 0, work) != 0)) {
    // Put the stored tables back as they were before letting go of the image.
    if (tablesXored) {
      XorWithKey(image + header.tableBlockStart, key, static_cast<int64_t>(StoredTableXorSize(record)), 0);
    }
    std::free(record.tableBlock);
    ClearRecord(record);
    return -1;
  }
  record.callerOwned = callerOwned ? 1 : 0;
  return 0;
}

int32_t CloseArchive(ArchiveRecord& record) {
  if (record.file == nullptr && record.image == nullptr) return 0;
  if (record.file != nullptr) std::fclose(record.file);
  if (record.memoryImage && record.image != nullptr) {
    if (!record.callerOwned) {
      std::free(record.image);
    } else if (!record.noKey) {
      unsigned char work[kFileKeyTextBytes];
      DecodeDirectoryInMemory(record, 0, work);
      XorWithKey(record.image + record.header.tableBlockStart, record.key,
                 static_cast<int64_t>(StoredTableXorSize(record)), 0);
    }
  }
  std::free(record.tableBlock);
  std::free(record.secondBuffer);
  ClearRecord(record);
  return 0;
}
