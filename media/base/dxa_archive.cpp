/*
 * Reads DXA archives: it opens one from disk, from disk into memory or from a caller's image,
 * looks names up in its directory tree and gives its files out as seekable streams. Opening takes
 * the header, decodes the table block and checks the whole tree; lookups then work by byte offsets
 * into those tables, which live until the archive is closed. A file's key comes from the archive's
 * key string plus the names on its path, so finding an entry comes before decoding it. Stored
 * bytes are XOR-decoded first and decompressed second. Background reads are finished by whichever
 * later call finds them done, so streams must be closed before their archive.
 */
#include "media/base/dxa_archive.h"

#include <cstring>

#include "media/base/code_conversion.h"
#include "media/base/log.h"
#include "media/base/memory.h"
#include "media/base/thread.h"
#include "media/system/system_time.h"

namespace DiVod {

namespace {

// Magic and version take up these first bytes; a file that fails on them is refused before the
// rest of the header is read.
constexpr int kHeaderProbeBytes = 4;
// Most bytes one stored byte can stand for: eight 1-bit Huffman codes, each LZ match of three
// bytes giving up to 8195 bytes.
constexpr uint64_t kMaxExpansion = 8 * 2732;
// Key strings up to this length are built on the stack in MakeFileKey; longer ones go to the heap.
constexpr int kLocalKeyStringBytes = 1024;

// Name codes accepted from a header. AcceptHeader replaces a value outside this list with 932, so
// the rest of the code works with one of these codes.
const CharCode kNameCodes[] = {932, 936, 949, 950, 1200, 1201, 1252, 32764, 32766, 32767, 65001};

bool IsNameCode(uint32_t code) {
  for (CharCode known : kNameCodes)
    if (static_cast<uint32_t>(known) == code) return true;
  return false;
}

// Bytes of one code unit of the name code. Terminators in names and paths are one zero unit, so
// their width changes with the archive.
int UnitSize(const DxaArchive* archive) { return CharCode_GetUnitSize(archive->nameCharCode); }

bool UnitIsZero(const unsigned char* p, int unit) {
  for (int i = 0; i < unit; ++i)
    if (p[i] != 0) return false;
  return true;
}

// Code units before the first zero unit within maxBytes, or -1 when there is none.
int64_t BoundedUnits(const unsigned char* text, uint64_t maxBytes, int unit) {
  // Steps by whole units, so a partial unit at the end is not examined: with unit 2 and maxBytes 5
  // the offsets 0 and 2 are tested, and the fifth byte is left alone.
  for (uint64_t at = 0; at + static_cast<uint64_t>(unit) <= maxBytes; at += static_cast<uint64_t>(unit))
    if (UnitIsZero(text + at, unit)) return static_cast<int64_t>(at / static_cast<uint64_t>(unit));
  return -1;
}

void LogDamaged() { Log_AddUtf16(u"DXA アーカイブのテーブルが壊れています\n"); }
void LogNotAnArchive() { Log_AddUtf16(u"DXA アーカイブではないか、対応していないバージョンです\n"); }
void LogReadFailed() { Log_AddUtf16(u"DXA アーカイブの読み込みに失敗しました\n"); }

// ---- Table access (offsets checked against the decoded tables) ----

const DxaFileEntry* FileAt(const DxaArchive* archive, uint64_t offset) {
  // Offsets count bytes from the start of the file table. Testing offset against the size first
  // keeps the subtraction from wrapping, and the multiple of 8 keeps the cast pointer aligned,
  // which PlaceTables prepares by aligning the table itself.
  if (offset % 8 != 0 || offset > archive->fileTableSize ||
      archive->fileTableSize - offset < sizeof(DxaFileEntry))
    return nullptr;
  return reinterpret_cast<const DxaFileEntry*>(reinterpret_cast<const unsigned char*>(archive->fileTable) +
                                               offset);
}

// Same rules as FileAt, for the directory table. A directory is named by its byte offset here,
// both in a parent link and in the dataOffset of its file entry.
const DxaDirectoryEntry* DirectoryAt(const DxaArchive* archive, uint64_t offset) {
  if (offset % 8 != 0 || offset > archive->directoryTableSize ||
      archive->directoryTableSize - offset < sizeof(DxaDirectoryEntry))
    return nullptr;
  return reinterpret_cast<const DxaDirectoryEntry*>(
      reinterpret_cast<const unsigned char*>(archive->directoryTable) + offset);
}

// The root is the entry at offset 0, which ValidateTables has checked before a caller gets this
// far.
const DxaDirectoryEntry* Root(const DxaArchive* archive) { return archive->directoryTable; }

bool IsDirectory(const DxaFileEntry* file) { return (file->attributes & kDxaAttributeDirectory) != 0; }

// The name entry of a file: unit count and parity, then the upper-case name; null when it
// does not lie inside the table block.
const unsigned char* NameEntryAt(const DxaArchive* archive, uint64_t offset) {
  const uint64_t blockSize = archive->header.tableBlockSize;
  // Comparing in this order keeps blockSize - offset from wrapping, and the four bytes of count
  // and parity are known to exist before they are read.
  if (offset > blockSize || blockSize - offset < 4) return nullptr;
  const unsigned char* entry = archive->nameTable + offset;
  const uint64_t units = static_cast<uint64_t>(entry[0]) | static_cast<uint64_t>(entry[1]) << 8;
  // The count is in groups of four bytes: a count of 2 needs 4 + 2 * 4 = 12 bytes from offset. The
  // own-case name behind them is not covered here; NameEntryValid checks that.
  if (blockSize - offset - 4 < units * 4) return nullptr;
  return entry;
}

// Length of the upper-case name in groups of four bytes, padding included, stored low byte first.
// It is not a number of characters.
uint16_t NameUnits(const unsigned char* nameEntry) {
  return static_cast<uint16_t>(nameEntry[0] | nameEntry[1] << 8);
}
uint16_t NameParity(const unsigned char* nameEntry) {
  return static_cast<uint16_t>(nameEntry[2] | nameEntry[3] << 8);
}
const unsigned char* UpperName(const unsigned char* nameEntry) { return nameEntry + 4; }
// The own-case name follows the padded upper-case one: a count of 2 puts it 4 + 4 * 2 = 12 bytes
// into the entry.
const unsigned char* OwnName(const unsigned char* nameEntry) {
  return nameEntry + 4 + 4 * NameUnits(nameEntry);
}

// Bytes of the upper-case name without its terminator.
uint64_t UpperNameBytes(const DxaArchive* archive, const unsigned char* nameEntry) {
  const int unit = UnitSize(archive);
  const uint64_t room = 4ull * NameUnits(nameEntry);
  const int64_t units = BoundedUnits(UpperName(nameEntry), room, unit);
  // Without a terminator inside the padded room, the whole room counts as the name, cut to whole
  // units. The length goes into the file key, so a change here would make keyed files decode
  // wrongly.
  return units < 0 ? room / static_cast<uint64_t>(unit) * static_cast<uint64_t>(unit)
                   : static_cast<uint64_t>(units) * static_cast<uint64_t>(unit);
}

// Count and parity reject most candidates cheaply. The equal count also bounds the memcmp, which
// covers the zero padding too, so the searched name must come from Archive_MakeSearchName, which
// pads the same way.
bool NameMatches(const unsigned char* nameEntry, const unsigned char* searchName, uint16_t units,
                 uint16_t parity) {
  return NameUnits(nameEntry) == units && NameParity(nameEntry) == parity &&
         std::memcmp(UpperName(nameEntry), searchName, 4ull * units) == 0;
}

// ---- Characters of the archive's code ----

// The value of the character at text and its size; false for an invalid character.
bool NextChar(const DxaArchive* archive, const unsigned char* text, uint32_t* value, int* bytes) {
  *value = CharCode_ReadChar(text, archive->nameCharCode, bytes);
  // A size of zero or less marks an invalid character. Callers stop there, since they would have
  // no distance to advance by.
  return *bytes > 0;
}

// Tested on decoded characters and not on bytes: in Shift-JIS the second byte of a character can
// have the value of a backslash.
bool IsSeparator(uint32_t value) { return value == '\\' || value == '/'; }

// Compares a whole text with an ASCII text character by character.
bool TextEquals(const DxaArchive* archive, const void* text, const char* ascii) {
  const auto* at = static_cast<const unsigned char*>(text);
  for (;; ++ascii) {
    uint32_t value;
    int bytes;
    if (!NextChar(archive, at, &value, &bytes)) return false;
    // The terminators are compared like other characters, so a longer text fails: ".." against "."
    // stops at the second character, where '.' meets 0.
    if (value != static_cast<unsigned char>(*ascii)) return false;
    if (value == 0) return true;
    at += bytes;
  }
}

// Copies text into output (outputBytes) with a-z made upper case and a terminator; false
// when it does not fit or is not valid text.
bool UpperCopy(const DxaArchive* archive, const unsigned char* text, size_t textBytes, unsigned char* output,
               size_t outputBytes, size_t* written) {
  const int unit = UnitSize(archive);
  size_t at = 0;
  for (size_t read = 0; read < textBytes;) {
    uint32_t value;
    int bytes;
    // A terminator inside textBytes, or a character that would run past them, fails the copy. A
    // component is thus copied whole or not at all.
    if (!NextChar(archive, text + read, &value, &bytes) || value == 0 || read + bytes > textBytes)
      return false;
    // Counts one more unit than the character needs, which keeps room for the terminator written
    // after the loop.
    if (at + bytes + unit > outputBytes) return false;
    if (value >= 'a' && value <= 'z') {
      // The upper-case letter must take as many bytes as the one it replaces, because output and
      // input advance by the same amount.
      if (CharCode_WriteChar(value - ('a' - 'A'), archive->nameCharCode, output + at, bytes) != bytes)
        return false;
    } else {
      std::memcpy(output + at, text + read, static_cast<size_t>(bytes));
    }
    at += static_cast<size_t>(bytes);
    read += static_cast<size_t>(bytes);
  }
  std::memset(output + at, 0, static_cast<size_t>(unit));
  *written = at;
  return true;
}

// The component of a path that starts at text: its length in bytes and where the next one
// starts (after the separator; at the terminator when it was the last). False for bad text.
bool NextComponent(const DxaArchive* archive, const unsigned char* text, size_t* componentBytes,
                   const unsigned char** next, bool* last) {
  const unsigned char* at = text;
  for (;;) {
    uint32_t value;
    int bytes;
    if (!NextChar(archive, at, &value, &bytes)) return false;
    // At the end next stays on the terminator and last is set. "A\B" gives "A" with last false,
    // then "B" with last true; "A\" gives "A" and then an empty component with last true.
    if (value == 0) {
      *componentBytes = static_cast<size_t>(at - text);
      *next = at;
      *last = true;
      return true;
    }
    if (IsSeparator(value)) {
      *componentBytes = static_cast<size_t>(at - text);
      *next = at + bytes;
      *last = false;
      return true;
    }
    at += bytes;
  }
}

// The entry of the directory whose name is the component, of the wanted kind.
const DxaFileEntry* FindInDirectory(const DxaArchive* archive, const DxaDirectoryEntry* directory,
                                    const unsigned char* component, size_t componentBytes,
                                    bool wantDirectory) {
  unsigned char searchName[kDxaSearchNameBytes];
  uint16_t units;
  uint16_t parity;
  // The component is brought into the form the table stores, so the search ignores the case of
  // a-z. A component that is too long or not valid text finds nothing.
  if (Archive_MakeSearchName(archive, searchName, component, componentBytes, &units, &parity) != 0)
    return nullptr;
  for (uint64_t i = 0; i < directory->fileCount; ++i) {
    // firstFileOffset is a byte offset into the file table, and a directory's entries lie next to
    // each other from there.
    const DxaFileEntry* file = FileAt(archive, directory->firstFileOffset + i * sizeof(DxaFileEntry));
    if (file == nullptr) return nullptr;
    // A file and a directory of the same name are told apart by the wanted kind, so one does not
    // hide the other.
    if (IsDirectory(file) != wantDirectory) continue;
    const unsigned char* name = NameEntryAt(archive, file->nameOffset);
    if (name != nullptr && NameMatches(name, searchName, units, parity)) return file;
  }
  return nullptr;
}

// Resolves a directory path from the current directory; null when it does not resolve.
const DxaDirectoryEntry* ResolveDirectory(const DxaArchive* archive, const void* path) {
  const DxaDirectoryEntry* directory = archive->currentDirectory;
  // These special names count only as the whole path. Inside a longer path, as in "A\..\B", ".."
  // is looked up like an ordinary directory name.
  if (TextEquals(archive, path, ".")) return directory;
  if (TextEquals(archive, path, "\\") || TextEquals(archive, path, "/")) return Root(archive);
  if (TextEquals(archive, path, "..")) {
    // The root has no parent, so ".." from there does not resolve.
    return directory->parentOffset == kDxaNone ? nullptr : DirectoryAt(archive, directory->parentOffset);
  }
  const auto* at = static_cast<const unsigned char*>(path);
  uint32_t first;
  int firstBytes;
  if (!NextChar(archive, at, &first, &firstBytes)) return nullptr;
  // A leading separator makes the path absolute; otherwise the walk starts at the current
  // directory.
  if (IsSeparator(first)) {
    directory = Root(archive);
    at += firstBytes;
  }
  for (bool last = false; !last;) {
    size_t componentBytes;
    const unsigned char* next;
    if (!NextComponent(archive, at, &componentBytes, &next, &last)) return nullptr;
    // Empty components are skipped, so doubled and trailing separators do no harm, and an empty
    // path resolves to the starting directory.
    if (componentBytes > 0) {
      const DxaFileEntry* entry = FindInDirectory(archive, directory, at, componentBytes, true);
      if (entry == nullptr) return nullptr;
      // For a directory, the entry's dataOffset is an offset into the directory table and not into
      // the file data.
      directory = DirectoryAt(archive, entry->dataOffset);
      if (directory == nullptr) return nullptr;
    }
    at = next;
  }
  return directory;
}

// ---- Keys ----

void SetKeyString(DxaArchive* archive, const char* keyString) {
  const char* source = keyString != nullptr ? keyString : kDxaDefaultKeyString;
  size_t length = std::strlen(source);
  // Longer key strings are cut, so two strings that agree in their first kDxaKeyStringMax bytes
  // give the same key.
  if (length > kDxaKeyStringMax) length = kDxaKeyStringMax;
  std::memcpy(archive->keyString, source, length);
  archive->keyString[length] = 0;
  // The string is kept beside the key made from it: the key decodes the tables, while the string
  // itself starts the key string of each file in Archive_BuildFileKeyString.
  archive->keyStringLength = static_cast<int>(length);
  Archive_MakeKey(archive->keyString, length, archive->key);
}

// The file key of an entry; false when its key string cannot be made.
bool MakeFileKey(const DxaArchive* archive, const DxaDirectoryEntry* directory, const DxaFileEntry* file,
                 unsigned char key[kDxaKeySize]) {
  // The first call, without an output, only measures. The second fills a buffer of exactly that
  // length from the same tables, so it cannot come out longer.
  const int64_t length = Archive_BuildFileKeyString(archive, directory, file, nullptr, 0);
  if (length < 0) return false;
  unsigned char local[kLocalKeyStringBytes];
  local[0] = 0;
  unsigned char* text = local;
  if (length > kLocalKeyStringBytes) {
    text = static_cast<unsigned char*>(DV_ALLOC(static_cast<size_t>(length)));
    if (text == nullptr) return false;
  }
  Archive_BuildFileKeyString(archive, directory, file, text, static_cast<size_t>(length));
  Archive_MakeKey(text, static_cast<size_t>(length), key);
  if (text != local) DV_FREE(text);
  return true;
}

// ---- Opening ----

uint64_t Align8(uint64_t value) { return (value + 7) & ~7ull; }

// Points the table pointers into the decoded block; a table whose offset is not 8-aligned is
// moved to an aligned place behind the block (offsets inside the tables stay valid).
bool PlaceTables(DxaArchive* archive, unsigned char* block) {
  const DxaHeader& header = archive->header;
  const uint64_t blockSize = header.tableBlockSize;
  // Both offsets are held to the block before the sizes are formed, since the subtractions below
  // would wrap otherwise.
  if (header.fileTableOffset > blockSize || header.directoryTableOffset > blockSize) return false;
  // Each size reaches from the table's start to the end of the block, because the header fields
  // used here give offsets but no table lengths. The bounds checks in FileAt and DirectoryAt
  // therefore keep to the block, not to the exact end of one table.
  archive->fileTableSize = blockSize - header.fileTableOffset;
  archive->directoryTableSize = blockSize - header.directoryTableOffset;
  archive->tableBlock = block;
  // Name offsets count from the start of the block, so the names stay where they are even when the
  // other tables are moved.
  archive->nameTable = block;
  // With a block of 100 bytes and a file table at 20, the spare space starts at 104 and takes the
  // 80 table bytes. A directory table at 60 then goes to 184 with its 40 bytes.
  uint64_t spare = Align8(blockSize);
  const unsigned char* files = block + header.fileTableOffset;
  if (header.fileTableOffset % 8 != 0) {
    std::memcpy(block + spare, files, static_cast<size_t>(archive->fileTableSize));
    files = block + spare;
    spare += Align8(archive->fileTableSize);
  }
  const unsigned char* directories = block + header.directoryTableOffset;
  if (header.directoryTableOffset % 8 != 0) {
    std::memcpy(block + spare, directories, static_cast<size_t>(archive->directoryTableSize));
    directories = block + spare;
  }
  archive->fileTable = reinterpret_cast<const DxaFileEntry*>(files);
  archive->directoryTable = reinterpret_cast<const DxaDirectoryEntry*>(directories);
  return true;
}

// Room for the block and, when needed, aligned copies of the two tables.
uint64_t TableAllocationSize(const DxaHeader& header) {
  const uint64_t blockSize = header.tableBlockSize;
  // Must reserve at least what PlaceTables uses. For a block of 100 with tables at 20 and 60 this
  // gives 104 + 8 + 80 + 40 = 232, and PlaceTables fills up to 224.
  uint64_t size = Align8(blockSize) + 8;
  // This runs before PlaceTables refuses a bad offset, so an offset past the block is left out
  // here to keep the subtraction from wrapping.
  if (header.fileTableOffset <= blockSize && header.fileTableOffset % 8 != 0)
    size += Align8(blockSize - header.fileTableOffset);
  if (header.directoryTableOffset <= blockSize && header.directoryTableOffset % 8 != 0)
    size += Align8(blockSize - header.directoryTableOffset);
  return size;
}

// Index 13 is bit 5 of byte 1.
bool TestBit(const unsigned char* bits, uint64_t index) { return (bits[index >> 3] >> (index & 7)) & 1; }
void SetBit(unsigned char* bits, uint64_t index) {
  bits[index >> 3] |= static_cast<unsigned char>(1u << (index & 7));
}

// Checks the name entry of a file: inside the block, its own-case name terminated there.
bool NameEntryValid(const DxaArchive* archive, uint64_t offset) {
  const unsigned char* entry = NameEntryAt(archive, offset);
  if (entry == nullptr) return false;
  const unsigned char* own = OwnName(entry);
  // NameEntryAt has shown that the upper-case name ends inside the block, so own is at most the
  // block's end and the difference cannot wrap. The terminator found here lets
  // Archive_FindNextCore convert the name without a length.
  const uint64_t room = archive->header.tableBlockSize - static_cast<uint64_t>(own - archive->nameTable);
  return BoundedUnits(own, room, UnitSize(archive)) >= 0;
}

// Walks the whole tree from the root: every directory is reached once, from its parent, every
// file once; names and stored data lie inside their blocks. Runs once at open so that later
// lookups only meet checked tables.
bool ValidateTables(DxaArchive* archive) {
  const DxaDirectoryEntry* root = DirectoryAt(archive, 0);
  // The root must have no parent; this is the mark that ends the climb in
  // Archive_BuildFileKeyString.
  if (root == nullptr || root->parentOffset != kDxaNone) return false;
  // One bit for each 8-byte step of a table, because entry offsets are multiples of 8. Marking
  // offsets and not entry numbers works for entries that start at any such step.
  const uint64_t directorySlots = archive->directoryTableSize / 8 + 1;
  const uint64_t fileSlots = archive->fileTableSize / 8 + 1;
  const uint64_t stackCapacity = archive->directoryTableSize / sizeof(DxaDirectoryEntry) + 1;
  const size_t bitmapBytes = static_cast<size_t>(directorySlots / 8 + fileSlots / 8 + 2);
  auto visited = static_cast<unsigned char*>(DV_ALLOC_ZERO(bitmapBytes));
  // An explicit stack keeps deeply nested folders from using up the call stack.
  auto stack = static_cast<uint64_t*>(DV_ALLOC(static_cast<size_t>(stackCapacity * sizeof(uint64_t))));
  bool valid = visited != nullptr && stack != nullptr;
  unsigned char* visitedDirectories = visited;
  // Both bitmaps share one allocation; the extra byte holds the bits left over when the slot count
  // is not a multiple of 8.
  unsigned char* visitedFiles = visited + directorySlots / 8 + 1;
  uint64_t depth = 0;
  if (valid) {
    stack[depth++] = 0;
    SetBit(visitedDirectories, 0);
  }
  while (valid && depth > 0) {
    const uint64_t directoryOffset = stack[--depth];
    // Offsets on the stack have passed DirectoryAt already, the root above and children before
    // they are pushed, so this is not null.
    const DxaDirectoryEntry* directory = DirectoryAt(archive, directoryOffset);
    // An empty folder's first-entry field names nothing; packers leave anything there.
    if (directory->fileCount == 0) continue;
    const uint64_t first = directory->firstFileOffset;
    // Dividing the remaining room by the entry size avoids multiplying an unchecked count, which
    // could overflow and slip past the test.
    if (first % 8 != 0 || first > archive->fileTableSize ||
        directory->fileCount > (archive->fileTableSize - first) / sizeof(DxaFileEntry)) {
      valid = false;
      break;
    }
    for (uint64_t i = 0; valid && i < directory->fileCount; ++i) {
      const uint64_t fileOffset = first + i * sizeof(DxaFileEntry);
      const DxaFileEntry* file = FileAt(archive, fileOffset);
      // An entry that a second directory also claims is refused, so a walk over the tree meets
      // each file entry once. Archive_XorAllFileData needs this, because a second XOR would undo
      // the first.
      if (TestBit(visitedFiles, fileOffset / 8) || !NameEntryValid(archive, file->nameOffset)) {
        valid = false;
        break;
      }
      SetBit(visitedFiles, fileOffset / 8);
      if (IsDirectory(file)) {
        const DxaDirectoryEntry* child = DirectoryAt(archive, file->dataOffset);
        // The child must point back to this directory and to this entry. With the visited mark
        // that rules out loops and shared folders, and it makes the way up used for file keys
        // agree with the way down used for lookups.
        if (child == nullptr || TestBit(visitedDirectories, file->dataOffset / 8) ||
            child->parentOffset != directoryOffset || child->fileEntryOffset != fileOffset ||
            depth >= stackCapacity) {
          valid = false;
          break;
        }
        SetBit(visitedDirectories, file->dataOffset / 8);
        stack[depth++] = file->dataOffset;
        continue;
      }
      // For a file, the stored size decides how much of the archive it covers. A negative size
      // marks a bad entry, and an entry without stored bytes needs no place to be checked.
      const int64_t stored = Archive_GetStoredSize(*file, archive->header.huffmanKb);
      if (stored < 0) {
        valid = false;
      } else if (stored > 0) {
        const uint64_t limit = static_cast<uint64_t>(archive->archiveSize);
        const uint64_t start = archive->header.dataStart;
        // Each comparison makes the next subtraction valid. With an archive of 1000 bytes,
        // dataStart 100 and dataOffset 300, up to 600 stored bytes fit and 601 are refused.
        valid = start <= limit && file->dataOffset <= limit - start &&
                static_cast<uint64_t>(stored) <= limit - start - file->dataOffset;
      }
    }
  }
  if (visited != nullptr) DV_FREE(visited);
  if (stack != nullptr) DV_FREE(stack);
  return valid;
}

// Takes the header from its bytes: magic, version and the name code.
bool AcceptHeader(DxaArchive* archive, const unsigned char* bytes) {
  if (Archive_ReadHeader(bytes, &archive->header) != 0) {
    LogNotAnArchive();
    return false;
  }
  // An unlisted name code is no error; names are then read as Shift-JIS. This must be settled
  // before the tables are checked, since the unit size depends on it.
  archive->nameCharCode =
      IsNameCode(archive->header.nameCharCode) ? static_cast<CharCode>(archive->header.nameCharCode) : 932;
  archive->noKey = (archive->header.flags & kDxaFlagNoKey) ? 1 : 0;
  return true;
}

// Decodes the stored table block (storedSize bytes, a private copy that is changed) and checks
// the tables. The header must be in place.
bool DecodeTables(DxaArchive* archive, unsigned char* stored, uint64_t storedSize) {
  const DxaHeader& header = archive->header;
  const uint64_t blockSize = header.tableBlockSize;
  const bool compressed = (header.flags & kDxaFlagTableUncompressed) == 0;
  // Bounds the block size from the header before memory is requested for it. With 100 stored
  // bytes, a compressed block may claim up to 100 * 21856 = 2185600 bytes and an uncompressed one
  // up to 100.
  if (blockSize < sizeof(DxaDirectoryEntry) ||
      blockSize > (compressed ? storedSize * kMaxExpansion : storedSize)) {
    LogDamaged();
    return false;
  }
  auto block = static_cast<unsigned char*>(DV_ALLOC(static_cast<size_t>(TableAllocationSize(header))));
  if (block == nullptr) {
    Log_AddUtf16(u"DXA アーカイブのテーブル用メモリの確保に失敗しました\n");
    return false;
  }
  // The order matters: placing needs the decoded block, and validating needs the table pointers
  // and sizes that PlaceTables sets.
  if (Archive_DecodeTableBlock(stored, storedSize, header, archive->noKey ? nullptr : archive->key, block) !=
          0 ||
      !PlaceTables(archive, block) || !ValidateTables(archive)) {
    DV_FREE(block);
    // The pointers are cleared because PlaceTables may have stored them already. FailOpen would
    // otherwise free the block a second time, and ArchiveReady would take the archive for usable.
    archive->tableBlock = nullptr;
    archive->nameTable = nullptr;
    archive->fileTable = nullptr;
    archive->directoryTable = nullptr;
    LogDamaged();
    return false;
  }
  // Paths are relative to the root until Archive_ChangeDir succeeds.
  archive->currentDirectory = Root(archive);
  return true;
}

// Bytes of the stored table block: up to the end of the archive, or exactly the table block
// when it is stored uncompressed. False when that runs past the archive.
bool StoredTableSize(const DxaArchive* archive, uint64_t* storedSize) {
  const uint64_t size = static_cast<uint64_t>(archive->archiveSize);
  const uint64_t start = archive->header.tableBlockStart;
  bool fits = start <= size;
  *storedSize = fits ? size - start : 0;
  // In an archive of 1000 bytes with the block at 900, a compressed block takes the 100 bytes
  // left. An uncompressed one with a block size of 80 takes 80 and may have other bytes behind it.
  if (fits && (archive->header.flags & kDxaFlagTableUncompressed)) {
    fits = *storedSize >= archive->header.tableBlockSize;
    *storedSize = archive->header.tableBlockSize;
  }
  if (!fits) LogDamaged();
  return fits;
}

// Header and tables of an archive whose image is in memory.
bool LoadFromImage(DxaArchive* archive, bool forceShiftJis) {
  if (archive->imageSize < static_cast<int64_t>(sizeof(DxaHeader)) || !AcceptHeader(archive, archive->image))
    return false;
  // Must come before DecodeTables, whose name checks already use the unit size of the name code.
  if (forceShiftJis) archive->nameCharCode = 932;
  uint64_t storedSize;
  if (!StoredTableSize(archive, &storedSize)) return false;
  const uint64_t start = archive->header.tableBlockStart;
  // The image keeps its stored table; decoding works on a copy.
  auto stored = static_cast<unsigned char*>(DV_ALLOC(static_cast<size_t>(storedSize) + 1));
  if (stored == nullptr) return false;
  std::memcpy(stored, archive->image + start, static_cast<size_t>(storedSize));
  const bool ok = DecodeTables(archive, stored, storedSize);
  DV_FREE(stored);
  return ok;
}

void CopyPath(DxaArchive* archive, const wchar_t* path) {
  archive->path[0] = 0;
  if (path == nullptr) return;
  size_t i = 0;
  // A longer path is cut to fit with its terminator. ArchiveStream_Open uses this copy to open the
  // file again, so the path must still be valid then; a relative one depends on the working
  // directory at that time.
  for (; i + 1 < kDxaPathUnits && path[i] != 0; ++i) archive->path[i] = path[i];
  archive->path[i] = 0;
}

bool IsClosed(const DxaArchive* archive) {
  // Reads the three pointers of the record, so a record must be cleared with Archive_ClearRecord
  // before its first open. An open on a record still in use is refused, which keeps its resources
  // from being lost.
  return archive->fileStream == nullptr && archive->image == nullptr && archive->readStream == nullptr;
}

void WaitIdle(void* diskStream, int sleepMs) {
  while (DiskAccess_IdleCheck(diskStream) == 0) Thread_Sleep(sleepMs);
}

// Runs a deferred completion when the archive needs its tables; false when it is unusable.
bool ArchiveReady(DxaArchive* archive) {
  while (Archive_CheckIdle(archive) == 0) Thread_Sleep(0);
  // Archive_CheckIdle also reports 1 when loading failed, so being idle is not enough: the tables
  // must be there and broken must be unset.
  return !archive->broken && archive->tableBlock != nullptr;
}

// Frees what an open that failed part-way had made.
int FailOpen(DxaArchive* archive) {
  if (archive->fileStream != nullptr) DiskAccess_Close(archive->fileStream);
  if (archive->readStream != nullptr) DiskAccess_Close(archive->readStream);
  if (archive->tableBlock != nullptr) DV_FREE(archive->tableBlock);
  // An image is freed when the archive allocated it: a file read into memory or a private copy. A
  // caller's own image is left to the caller.
  if (archive->image != nullptr && (archive->copyMade || !archive->callerImage)) DV_FREE(archive->image);
  // Leaves the record in its closed state, so the same record can be opened again after a failure.
  Archive_ClearRecord(archive);
  return -1;
}

// ---- Entry streams ----

const unsigned char* StoredBytesInImage(const DxaEntryStream* stream) {
  const DxaArchive* archive = stream->archive;
  return archive->image + archive->header.dataStart + stream->fileEntry->dataOffset;
}

int64_t DataSize(const DxaEntryStream* stream) { return static_cast<int64_t>(stream->fileEntry->dataSize); }
int64_t EntryFilePosition(const DxaEntryStream* stream) {
  return static_cast<int64_t>(stream->archive->header.dataStart + stream->fileEntry->dataOffset);
}

// Decodes stored bytes into the decoded buffer, XOR-decoding them in place first when they are
// still encoded; false for damaged data.
bool DecodeEntry(DxaEntryStream* stream, const unsigned char* stored, unsigned char* encoded) {
  // The key position starts at the entry's data size, not at 0: with a data size of 100, stored
  // byte 10 is decoded with key position 110. Reads of uncompressed entries follow the same rule.
  if (encoded != nullptr && !stream->noKey)
    Archive_XorKey(encoded, static_cast<int64_t>(stream->storedSize), DataSize(stream), stream->key);
  if (Archive_DecodeStoredData(stored, stream->storedSize, *stream->fileEntry,
                               stream->archive->header.huffmanKb, stream->decodedBuffer,
                               stream->fileEntry->dataSize) != 0) {
    Log_AddUtf16(u"DXA アーカイブのファイルデータが壊れています\n");
    return false;
  }
  return true;
}

// Reads and decodes a compressed entry into its decoded buffer, or starts the background read of
// its stored bytes. False when memory is short or the data is damaged.
bool LoadCompressedEntry(DxaEntryStream* stream) {
  const DxaArchive* archive = stream->archive;
  // True when the image holds plain stored bytes, either because opening decoded it in place or
  // because the archive has no key. Otherwise the image is still encoded and must stay so, and the
  // work is done on a copy.
  const bool decodedInImage = archive->inMemory && (!archive->keepImage || archive->noKey);
  stream->decodedBuffer =
      static_cast<unsigned char*>(DV_ALLOC(static_cast<size_t>(stream->fileEntry->dataSize)));
  if (stream->decodedBuffer != nullptr && decodedInImage)
    return DecodeEntry(stream, StoredBytesInImage(stream), nullptr);
  // Failure of either allocation ends here. A decoded buffer that was obtained stays with the
  // stream and is freed when FailStream closes it.
  auto stored = stream->decodedBuffer == nullptr
                    ? nullptr
                    : static_cast<unsigned char*>(DV_ALLOC(static_cast<size_t>(stream->storedSize) + 1));
  if (stored == nullptr) {
    Log_AddUtf16(u"DXA アーカイブのファイルを展開するメモリの確保に失敗しました\n");
    return false;
  }
  bool ok;
  if (archive->inMemory) {
    std::memcpy(stored, StoredBytesInImage(stream), static_cast<size_t>(stream->storedSize));
    ok = DecodeEntry(stream, stored, stored);
  } else if (stream->async) {
    stream->pendingFilePosition = EntryFilePosition(stream);
    // The read may still be running when it returns its count, so the stored bytes must not be
    // looked at yet.
    ok = DiskAccess_Seek(stream->diskStream, stream->pendingFilePosition, 0) == 0 &&
         DiskAccess_Read(stored, 1, static_cast<size_t>(stream->storedSize), stream->diskStream) ==
             static_cast<int64_t>(stream->storedSize);
    // The stream takes over the stored buffer, and the return skips the free below, because the
    // background read may still be writing into it.
    if (ok) {
      // Decoded by the first call that finds the read done.
      stream->storedBuffer = stored;
      stream->pendingState = DxaPending_Stored;
      return true;
    }
  } else {
    // Read without a key, since DecodeEntry does the XOR; passing the key here as well would
    // encode the bytes again.
    ok = Archive_ReadAndXor(stored, static_cast<int64_t>(stream->storedSize), stream->diskStream, nullptr,
                            EntryFilePosition(stream), 0) == 0 &&
         DecodeEntry(stream, stored, stored);
  }
  DV_FREE(stored);
  return ok;
}

// Ends a damaged entry: it reads as empty from here on.
void MarkEntryEmpty(DxaEntryStream* stream) {
  if (stream->decodedBuffer != nullptr) DV_FREE(stream->decodedBuffer);
  stream->decodedBuffer = nullptr;
  // The flag is needed beside the missing buffer: without it ArchiveStream_Read would take the
  // entry for an uncompressed one and hand out its raw stored bytes.
  stream->damaged = 1;
  stream->pendingState = DxaPending_None;
}

int FailStream(DxaEntryStream* stream) {
  // Closing works on a half-opened stream, because ArchiveStream_Open zeroes the record first and
  // unset pointers are skipped.
  ArchiveStream_Close(stream);
  return -1;
}

// Finishes pending background work; with wait, waits for it. 1 when nothing is pending now.
int CompletePending(DxaEntryStream* stream, bool wait) {
  if (stream->pendingState == DxaPending_None) return 1;
  // Reads, seeks and closing wait here; ArchiveStream_IdleCheck passes false and gets 0 while the
  // disk is busy.
  if (wait) {
    WaitIdle(stream->diskStream, 1);
  } else if (DiskAccess_IdleCheck(stream->diskStream) == 0) {
    return 0;
  }
  if (stream->pendingState == DxaPending_Stored) {
    unsigned char* stored = stream->storedBuffer;
    // The buffer is taken out of the stream and the state reset before decoding, so the stream no
    // longer refers to memory that is freed below.
    stream->storedBuffer = nullptr;
    stream->pendingState = DxaPending_None;
    if (!DecodeEntry(stream, stored, stored)) MarkEntryEmpty(stream);
    DV_FREE(stored);
  } else {
    if (!stream->noKey) {
      // Rebuilds the key position from where the read began. With a data size of 1000 and a read
      // from byte 200 of the entry, it is 1000 + 200 = 1200. The stream's own position has moved
      // on by then and would give the wrong place.
      const int64_t keyPosition =
          DataSize(stream) + (stream->pendingFilePosition - EntryFilePosition(stream));
      // Decodes in the buffer the caller passed to ArchiveStream_Read, so that buffer must stay
      // allocated until the stream reports idle.
      Archive_XorKey(stream->pendingDestination, stream->pendingLength, keyPosition, stream->key);
    }
    stream->pendingState = DxaPending_None;
  }
  return 1;
}

}  // namespace

// ---- Archives ----

int Archive_ClearRecord(DxaArchive* archive) {
  // All zero is the closed state that IsClosed looks for. Nothing is freed here, so an open
  // archive must go through Archive_Close instead.
  std::memset(archive, 0, sizeof(DxaArchive));
  return 0;
}

// Keeps the header and tables in memory and leaves the file data on disk. The stream opened here
// stays open until the archive is closed, while each entry stream opens its own.
int Archive_OpenFromFile(DxaArchive* archive, const wchar_t* path, const char* keyString) {
  if (archive == nullptr || path == nullptr || !IsClosed(archive)) return -1;
  std::memset(&archive->header, 0, sizeof(archive->header));
  archive->fileStream = DiskAccess_Open(path, 0, 0, 0);
  if (archive->fileStream == nullptr) return FailOpen(archive);
  CopyPath(archive, path);
  SetKeyString(archive, keyString);
  auto* disk = static_cast<DiskStream*>(archive->fileStream);
  archive->archiveSize = disk->fileSize;

  unsigned char headerBytes[sizeof(DxaHeader)];
  const int rest = static_cast<int>(sizeof(DxaHeader)) - kHeaderProbeBytes;
  // Magic and version are compared low byte first, with the high byte of the version required to
  // be 0. The second read runs only when these four bytes fit.
  if (DiskAccess_Read(headerBytes, 1, kHeaderProbeBytes, disk) != kHeaderProbeBytes ||
      headerBytes[0] != (kDxaMagic & 0xFF) || headerBytes[1] != (kDxaMagic >> 8) ||
      headerBytes[2] != kDxaVersion || headerBytes[3] != 0 ||
      DiskAccess_Read(headerBytes + kHeaderProbeBytes, 1, rest, disk) != rest) {
    LogNotAnArchive();
    return FailOpen(archive);
  }
  if (!AcceptHeader(archive, headerBytes)) return FailOpen(archive);

  uint64_t storedSize;
  if (!StoredTableSize(archive, &storedSize)) return FailOpen(archive);
  const uint64_t start = archive->header.tableBlockStart;
  auto stored = static_cast<unsigned char*>(DV_ALLOC(static_cast<size_t>(storedSize) + 1));
  if (stored == nullptr) return FailOpen(archive);
  // No key is passed, because DecodeTables applies it to the stored block itself.
  bool ok = Archive_ReadAndXor(stored, static_cast<int64_t>(storedSize), disk, nullptr,
                               static_cast<int64_t>(start), 0) == 0;
  if (!ok) LogReadFailed();
  ok = ok && DecodeTables(archive, stored, storedSize);
  DV_FREE(stored);
  return ok ? 0 : FailOpen(archive);
}

// With async the call returns 0 while the file is still being read. Errors in its header, tables
// or keys then show up in later calls, which fail through ArchiveReady; the archive still has to
// be closed.
int Archive_OpenFromFileToMemory(DxaArchive* archive, const wchar_t* path, const char* keyString, int async) {
  if (archive == nullptr || path == nullptr || !IsClosed(archive)) return -1;
  std::memset(&archive->header, 0, sizeof(archive->header));
  auto* disk = static_cast<DiskStream*>(DiskAccess_Open(path, 0, 0, async ? 1 : 0));
  if (disk == nullptr) return -1;
  archive->readStream = disk;
  CopyPath(archive, path);
  SetKeyString(archive, keyString);
  archive->imageSize = disk->fileSize;
  archive->archiveSize = disk->fileSize;
  if (disk->fileSize < static_cast<int64_t>(sizeof(DxaHeader))) {
    LogNotAnArchive();
    return FailOpen(archive);
  }
  archive->image = static_cast<unsigned char*>(DV_ALLOC(static_cast<size_t>(disk->fileSize)));
  if (archive->image == nullptr) {
    Log_AddUtf16(u"DXA アーカイブを読み込むメモリの確保に失敗しました\n");
    return FailOpen(archive);
  }
  archive->inMemory = 1;
  // Set for the synchronous case too, so that both ways finish through Archive_CheckIdle, which
  // loads the tables and decodes the file data.
  archive->backgroundRead = 1;
  if (DiskAccess_Read(archive->image, 1, static_cast<size_t>(disk->fileSize), disk) != disk->fileSize) {
    LogReadFailed();
    return FailOpen(archive);
  }
  if (async) return 0;
  while (Archive_CheckIdle(archive) == 0) Thread_Sleep(0);
  return archive->broken ? FailOpen(archive) : 0;
}

// With copy, a private copy is decoded. Without it the caller's memory is used and must outlive
// the archive: keepImage leaves the bytes encoded and decodes on reading, and otherwise they are
// decoded in place until Archive_Close.
int Archive_OpenFromMemory(DxaArchive* archive, void* image, int64_t size, int copy, int keepImage,
                           const char* keyString, const wchar_t* name) {
  if (archive == nullptr || image == nullptr || !IsClosed(archive)) return -1;
  std::memset(&archive->header, 0, sizeof(archive->header));
  // Nothing is held by the archive yet, so a plain return is enough here.
  if (size < static_cast<int64_t>(sizeof(DxaHeader))) {
    LogNotAnArchive();
    return -1;
  }
  SetKeyString(archive, keyString);
  CopyPath(archive, name);
  archive->callerImage = 1;
  archive->inMemory = 1;
  archive->imageSize = size;
  archive->archiveSize = size;
  if (copy) {
    archive->image = static_cast<unsigned char*>(DV_ALLOC(static_cast<size_t>(size)));
    if (archive->image == nullptr) return FailOpen(archive);
    std::memcpy(archive->image, image, static_cast<size_t>(size));
    // The copy's name code is not used: names of embedded archives are Shift-JIS.
    std::memset(archive->image + offsetof(DxaHeader, nameCharCode), 0, sizeof(uint32_t));
    archive->copyMade = 1;
    archive->callerImageAddress = image;
    // The copy is the archive's own and may be changed, so there is no reason to keep it encoded.
    keepImage = 0;
  } else {
    archive->image = static_cast<unsigned char*>(image);
  }
  archive->keepImage = keepImage ? 1 : 0;
  if (!LoadFromImage(archive, true)) return FailOpen(archive);
  // Needs the tables that LoadFromImage has just built, because the walk and the file keys both
  // come from them.
  if (!archive->noKey && !archive->keepImage) {
    if (Archive_XorAllFileData(archive, Root(archive)) != 0) return FailOpen(archive);
    // Tells Archive_Close that a caller's image has to be encoded again.
    archive->imageDecoded = 1;
  }
  return 0;
}

// Returns 0 while the file is being read and 1 afterwards. The first call that finds the read done
// also loads the tables and decodes the data on the calling thread, so that one call can take much
// longer.
int Archive_CheckIdle(DxaArchive* archive) {
  if (!archive->backgroundRead) return 1;
  if (DiskAccess_IdleCheck(archive->readStream) == 0) return 0;
  DiskAccess_Close(archive->readStream);
  archive->readStream = nullptr;
  // Cleared before loading, so that the work is not started a second time, even after a failure.
  archive->backgroundRead = 0;
  if (!LoadFromImage(archive, false)) {
    archive->broken = 1;
    // Returns 1 on failure as well, because a 0 would keep the waiting loops running for ever;
    // broken carries the result.
    return 1;
  }
  if (!archive->noKey) {
    if (Archive_XorAllFileData(archive, Root(archive)) != 0) {
      archive->broken = 1;
      return 1;
    }
    archive->imageDecoded = 1;
  }
  return 1;
}

// The order counts: the read must be idle before its target is freed, and a caller's image must be
// encoded again while the tables that supply names and keys still exist. Null and cleared records
// pass through without effect.
int Archive_Close(DxaArchive* archive) {
  if (archive == nullptr) return 0;
  if (archive->backgroundRead) WaitIdle(archive->readStream, 0);
  if (archive->readStream != nullptr) DiskAccess_Close(archive->readStream);
  // A caller's image decoded in place gets its encoded bytes back.
  if (archive->callerImage && !archive->copyMade && archive->imageDecoded && archive->tableBlock != nullptr)
    Archive_XorAllFileData(archive, Root(archive));
  if (archive->tableBlock != nullptr) DV_FREE(archive->tableBlock);
  if (archive->fileStream != nullptr) DiskAccess_Close(archive->fileStream);
  if (archive->image != nullptr && (!archive->callerImage || archive->copyMade)) DV_FREE(archive->image);
  Archive_ClearRecord(archive);
  return 0;
}

int Archive_CloseRecord(DxaArchive* archive) {
  Archive_Close(archive);
  if (archive != nullptr) Archive_ClearRecord(archive);
  return 0;
}

// Waits for a background read first. The pointer is not handed over, and with keepImage the file
// data behind it is still encoded. Archives read from disk entry by entry have no image and give
// null.
void* Archive_GetMemoryImage(DxaArchive* archive) {
  if (archive->backgroundRead) ArchiveReady(archive);
  return archive->inMemory ? archive->image : nullptr;
}

int Archive_GetEntryLocation(DxaArchive* archive, CharCode pathCode, const void* path, int64_t* offset,
                             int64_t* size) {
  if (archive == nullptr || path == nullptr || !ArchiveReady(archive)) return -1;
  unsigned char converted[kDxaSearchNameBytes * 2];
  const void* inner = path;
  if (pathCode != archive->nameCharCode) {
    // Covers both 0 for no room and -1 for an unrecognised code.
    if (CharCode_ConvertString(path, -1, pathCode, converted, sizeof(converted), archive->nameCharCode) <= 0)
      return -1;
    inner = converted;
  }
  const DxaFileEntry* file = Archive_FindEntry(archive, inner, nullptr);
  if (file == nullptr) return -1;
  // Counted from the start of the archive: dataStart 100 and dataOffset 300 give 400. The size
  // beside it is that of the decoded data, which for a compressed entry is not the number of bytes
  // stored there.
  if (offset != nullptr) *offset = static_cast<int64_t>(archive->header.dataStart + file->dataOffset);
  if (size != nullptr) *size = static_cast<int64_t>(file->dataSize);
  return 0;
}

// ---- Paths and listing ----

const DxaFileEntry* Archive_FindEntry(DxaArchive* archive, const void* path,
                                      const DxaDirectoryEntry** directory) {
  if (archive == nullptr || path == nullptr || !ArchiveReady(archive)) return nullptr;
  // Split at the last separator: the directory part is resolved, the last part looked up.
  const auto* text = static_cast<const unsigned char*>(path);
  const unsigned char* name = text;
  const unsigned char* at = text;
  for (;;) {
    uint32_t value;
    int bytes;
    if (!NextChar(archive, at, &value, &bytes)) return nullptr;
    if (value == 0) break;
    at += bytes;
    // Moves on after each separator, so at the end name points behind the last one, or to the
    // start of the path when it has none.
    if (IsSeparator(value)) name = at;
  }
  const DxaDirectoryEntry* folder = archive->currentDirectory;
  if (name != text) {
    const size_t folderBytes = static_cast<size_t>(name - text);
    unsigned char local[kDxaSearchNameBytes * 2];
    // Four zero bytes are added as a terminator wide enough for a unit of one, two or four bytes.
    if (folderBytes + 4 > sizeof(local)) return nullptr;
    std::memcpy(local, text, folderBytes);
    std::memset(local + folderBytes, 0, 4);
    // "X\" names X; a path that is only a separator names the root.
    const int unit = UnitSize(archive);
    // With a one-byte code, "A\B\c.txt" gives "A\B\" and, without its last unit, "A\B". "\c.txt"
    // gives just "\", which is no longer than one unit and is kept so that it resolves to the
    // root.
    if (folderBytes > static_cast<size_t>(unit))
      std::memset(local + folderBytes - unit, 0, static_cast<size_t>(unit));
    folder = ResolveDirectory(archive, local);
    if (folder == nullptr) return nullptr;
  }
  const DxaFileEntry* file = FindInDirectory(archive, folder, name, static_cast<size_t>(at - name), false);
  // The folder is handed out on success only. ArchiveStream_Open needs it because the file key
  // includes the folder names.
  if (file != nullptr && directory != nullptr) *directory = folder;
  return file;
}

int Archive_ChangeDir(DxaArchive* archive, const void* path, int restoreOnFailure) {
  if (archive == nullptr || path == nullptr || !ArchiveReady(archive)) return -1;
  const DxaDirectoryEntry* directory = ResolveDirectory(archive, path);
  if (directory == nullptr) {
    // The walk never moves the current directory, so there is nothing to restore.
    (void)restoreOnFailure;
    return -1;
  }
  // Affects relative paths from now on. Open streams and running finds hold their own entry and
  // directory, so they go on unchanged.
  archive->currentDirectory = directory;
  return 0;
}

int Archive_SplitSearchPattern(const DxaArchive* archive, const void* pattern, void* namePart,
                               size_t nameBytes, void* directoryPart, size_t directoryBytes) {
  const auto* text = static_cast<const unsigned char*>(pattern);
  const unsigned char* name = text;
  const unsigned char* at = text;
  const unsigned char* lastSeparator = nullptr;
  for (;;) {
    uint32_t value;
    int bytes;
    if (!NextChar(archive, at, &value, &bytes)) return -1;
    if (value == 0) break;
    // A colon splits too, so "C:X" gives the directory "C" and the name "X".
    if (IsSeparator(value) || value == ':') {
      lastSeparator = at;
      name = at + bytes;
    }
    at += bytes;
  }
  size_t written;
  // Upper case because Archive_MatchWildcard compares exactly and is given the upper-case names of
  // the table.
  if (!UpperCopy(archive, name, static_cast<size_t>(at - name), static_cast<unsigned char*>(namePart),
                 nameBytes, &written))
    return -1;
  // "DATA\*.BMP" gives the directory "DATA" and the name "*.BMP". A pattern without a separator
  // gives an empty directory, which Archive_FindFirst takes as the current one.
  const size_t folderBytes = lastSeparator == nullptr ? 0 : static_cast<size_t>(lastSeparator - text);
  // A pattern such as "\X" keeps its separator so that it still names the root.
  const size_t keep = (lastSeparator == text) ? static_cast<size_t>(name - text) : folderBytes;
  if (!UpperCopy(archive, text, keep, static_cast<unsigned char*>(directoryPart), directoryBytes, &written))
    return -1;
  return 0;
}

// Returns the first match at once, and -1 when nothing matches. The handle is the heap record
// itself, which the caller gives back through Archive_FindClose; it points into the archive's
// tables and must not be used for searching after the archive is closed.
FileFindHandle Archive_FindFirst(DxaArchive* archive, const void* pattern, FileInfoW* info) {
  if (archive == nullptr || pattern == nullptr || !ArchiveReady(archive)) return -1;
  auto find = static_cast<DxaFindRecord*>(DV_ALLOC_ZERO(sizeof(DxaFindRecord)));
  if (find == nullptr) return -1;
  unsigned char folder[kDxaSearchNameBytes];
  const DxaDirectoryEntry* directory = archive->currentDirectory;
  bool ok = Archive_SplitSearchPattern(archive, pattern, find->pattern, sizeof(find->pattern), folder,
                                       sizeof(folder)) == 0;
  if (ok && !UnitIsZero(folder, UnitSize(archive))) {
    directory = ResolveDirectory(archive, folder);
    ok = directory != nullptr;
  }
  if (!ok) {
    DV_FREE(find);
    return -1;
  }
  find->archive = archive;
  find->directory = directory;
  find->index = 0;
  if (Archive_FindNextCore(find, info) != 0) {
    DV_FREE(find);
    return -1;
  }
  return reinterpret_cast<FileFindHandle>(find);
}

int Archive_FindNextCore(DxaFindRecord* find, FileInfoW* info) {
  if (find == nullptr) return -1;
  DxaArchive* archive = find->archive;
  const DxaDirectoryEntry* directory = find->directory;
  const int unit = UnitSize(archive);
  // The root lists "." but no "..". In a subfolder with 3 entries, indexes 0 to 2 are the entries,
  // 3 is "." and 4 is "..", and the search ends at 5.
  const uint64_t specialCount = directory->parentOffset == kDxaNone ? 1 : 2;
  while (find->index < directory->fileCount + specialCount) {
    // Advanced before the match is tried, so both a skipped and a returned entry are left behind
    // for the next call.
    const uint64_t index = find->index++;
    if (index >= directory->fileCount) {
      // "." and ".." come after the entries.
      unsigned char dots[3 * 4] = {};
      const char* text = index == directory->fileCount ? "." : "..";
      size_t at = 0;
      for (const char* c = text; *c != 0; ++c)
        at += static_cast<size_t>(CharCode_WriteChar(static_cast<unsigned char>(*c), archive->nameCharCode,
                                                     dots + at, static_cast<int>(sizeof(dots) - at - unit)));
      // The dot names have to match the pattern like the other names; dots was zeroed, so the text
      // ends in a terminator.
      if (Archive_MatchWildcard(archive, dots, find->pattern) != 0) continue;
      if (info != nullptr) {
        std::memset(info, 0, sizeof(*info));
        CharCode_ConvertString(dots, -1, archive->nameCharCode, info->name,
                               static_cast<int>(sizeof(info->name)), Base_GetWideCharCode());
        info->isDirectory = 1;
      }
      return 0;
    }
    const DxaFileEntry* file = FileAt(archive, directory->firstFileOffset + index * sizeof(DxaFileEntry));
    if (file == nullptr) return -1;
    const unsigned char* name = NameEntryAt(archive, file->nameOffset);
    // Matching uses the upper-case name, while the name reported below is the one in its own case.
    if (name == nullptr || Archive_MatchWildcard(archive, UpperName(name), find->pattern) != 0) continue;
    if (info != nullptr) {
      std::memset(info, 0, sizeof(*info));
      CharCode_ConvertString(OwnName(name), -1, archive->nameCharCode, info->name,
                             static_cast<int>(sizeof(info->name)), Base_GetWideCharCode());
      info->isDirectory = IsDirectory(file) ? 1 : 0;
      // Size of the decoded data, also for entries stored compressed.
      info->size = static_cast<int64_t>(file->dataSize);
      System_FileTimeToLocalDate(file->creationTime, &info->creationTime);
      System_FileTimeToLocalDate(file->lastWriteTime, &info->lastWriteTime);
    }
    return 0;
  }
  return -1;
}

int Archive_FindClose(DxaFindRecord* find) {
  if (find == nullptr) return -1;
  // Frees the find record alone and does not touch the archive.
  DV_FREE(find);
  return 0;
}

int Archive_MakeSearchName(const DxaArchive* archive, unsigned char* output, const void* component,
                           size_t componentBytes, uint16_t* unitCount, uint16_t* parity) {
  size_t length;
  // Four bytes are held back for the padding added below.
  if (!UpperCopy(archive, static_cast<const unsigned char*>(component), componentBytes, output,
                 kDxaSearchNameBytes - 4, &length))
    return -1;
  // Pads to the next multiple of four with at least one zero byte: a length of 6 gives 8 bytes and
  // a count of 2, while a length of 8 gives 12 bytes and a count of 3.
  const size_t padded = (length + 4) / 4 * 4;
  std::memset(output + length, 0, padded - length);
  // The parity is the sum of the upper-case bytes without padding, kept to 16 bits. In a one-byte
  // code "readme" becomes "README" and sums to 430.
  uint32_t sum = 0;
  for (size_t i = 0; i < length; ++i) sum += output[i];
  *unitCount = static_cast<uint16_t>((length + 4) / 4);
  *parity = static_cast<uint16_t>(sum);
  return 0;
}

int64_t Archive_BuildFileKeyString(const DxaArchive* archive, const DxaDirectoryEntry* directory,
                                   const DxaFileEntry* file, unsigned char* output, size_t outputSize) {
  // Pieces: the key string, the file's name, then each containing directory's name up to the
  // root. The walk is bounded by the number of directory entries.
  uint64_t total = static_cast<uint64_t>(archive->keyStringLength);
  // A null output only measures, so both passes run the same walk and agree on the length.
  if (output != nullptr) {
    if (total > outputSize) return -1;
    std::memcpy(output, archive->keyString, static_cast<size_t>(total));
  }
  const DxaFileEntry* named = file;
  const DxaDirectoryEntry* folder = directory;
  uint64_t steps = archive->directoryTableSize / sizeof(DxaDirectoryEntry) + 1;
  for (;;) {
    const unsigned char* name = named != nullptr ? NameEntryAt(archive, named->nameOffset) : nullptr;
    if (name == nullptr) return -1;
    const uint64_t bytes = UpperNameBytes(archive, name);
    if (output != nullptr) {
      // total has not passed outputSize at this point, so the subtraction cannot wrap.
      if (bytes > outputSize - total) return -1;
      std::memcpy(output + total, UpperName(name), static_cast<size_t>(bytes));
    }
    total += bytes;
    // The root's own name is not added. In a one-byte code, key string "K" and file "A.TXT" in
    // folder "DIR" below the root give "KA.TXTDIR", 9 bytes without separators or terminators.
    if (folder == nullptr || folder->parentOffset == kDxaNone) break;
    if (--steps == 0) return -1;
    // Takes the entry that names this folder before moving folder up to its parent; swapping the
    // two lines would skip a name.
    named = FileAt(archive, folder->fileEntryOffset);
    folder = DirectoryAt(archive, folder->parentOffset);
  }
  return total > static_cast<uint64_t>(INT64_MAX) ? -1 : static_cast<int64_t>(total);
}

// Returns 0 for a match and -1 otherwise, invalid text included. Letters are compared exactly, so
// both sides should come in upper case.
int Archive_MatchWildcard(const DxaArchive* archive, const void* name, const void* pattern) {
  const auto* n = static_cast<const unsigned char*>(name);
  const auto* p = static_cast<const unsigned char*>(pattern);
  for (;;) {
    uint32_t pc;
    int pBytes;
    uint32_t nc;
    int nBytes;
    if (!NextChar(archive, p, &pc, &pBytes) || !NextChar(archive, n, &nc, &nBytes)) return -1;
    if (pc == '*') {
      // A run of stars acts as one, and a run at the end of the pattern accepts whatever is left
      // of the name.
      while (pc == '*') {
        p += pBytes;
        if (!NextChar(archive, p, &pc, &pBytes)) return -1;
      }
      if (pc == 0) return 0;
      // Skip to the first occurrence of the character after the run; no backtracking.
      if (pc != '?') {
        // The pattern is tied to the first place found: "*.TXT" on "A.B.TXT" stops at the first
        // '.', then compares 'T' with 'B' and fails. A star directly before '?' skips nothing, so
        // "*?" matches names of one character.
        while (nc != pc) {
          if (nc == 0) return -1;
          n += nBytes;
          if (!NextChar(archive, n, &nc, &nBytes)) return -1;
        }
      }
      continue;
    }
    if (pc == 0) return nc == 0 ? 0 : -1;
    // '?' stands for one character and does not match the end of the name.
    if (nc == 0 || (pc != '?' && pc != nc)) return -1;
    p += pBytes;
    n += nBytes;
  }
}

// ---- Stored data ----

int Archive_ReadAndXor(void* buffer, int64_t size, void* diskStream, const unsigned char* key,
                       int64_t filePosition, int64_t keyPosition) {
  if (size <= 0) return 0;
  // A negative filePosition reads from where the stream stands, and the seek is saved when it is
  // already in place.
  if (filePosition >= 0 && DiskAccess_Tell(diskStream) != filePosition &&
      DiskAccess_Seek(diskStream, filePosition, 0) != 0)
    return -1;
  const int64_t got = DiskAccess_Read(buffer, 1, static_cast<size_t>(size), diskStream);
  // Waits even when the count is short, since the caller may free the buffer right after a
  // failure. The XOR below also needs the bytes to have arrived.
  WaitIdle(diskStream, 0);
  if (got != size) return -1;
  if (key != nullptr) Archive_XorKey(buffer, size, keyPosition, key);
  return 0;
}

// XOR is its own inverse, so the same walk decodes the file data at open and encodes it again at
// close. It depends on unchanged tables and an unchanged key string, from which the key of each
// file is made anew.
int Archive_XorAllFileData(DxaArchive* archive, const DxaDirectoryEntry* directory) {
  if (archive == nullptr || archive->image == nullptr || directory == nullptr) return -1;
  // The tables were checked at open: every directory is reached once, so the walk ends.
  const uint64_t capacity = archive->directoryTableSize / sizeof(DxaDirectoryEntry) + 1;
  auto stack =
      static_cast<const DxaDirectoryEntry**>(DV_ALLOC(static_cast<size_t>(capacity * sizeof(void*))));
  if (stack == nullptr) return -1;
  int result = 0;
  uint64_t depth = 0;
  stack[depth++] = directory;
  while (result == 0 && depth > 0) {
    const DxaDirectoryEntry* folder = stack[--depth];
    for (uint64_t i = 0; i < folder->fileCount; ++i) {
      const DxaFileEntry* file = FileAt(archive, folder->firstFileOffset + i * sizeof(DxaFileEntry));
      if (file == nullptr) {
        result = -1;
        break;
      }
      if (IsDirectory(file)) {
        const DxaDirectoryEntry* child = DirectoryAt(archive, file->dataOffset);
        // Holds the stack to its allocated size even if the tables were not what the check at open
        // found.
        if (child == nullptr || depth >= capacity) {
          result = -1;
          break;
        }
        stack[depth++] = child;
        continue;
      }
      // An empty file has no bytes to change, so no key is made for it.
      if (file->dataSize == 0) continue;
      unsigned char key[kDxaKeySize];
      const int64_t stored = Archive_GetStoredSize(*file, archive->header.huffmanKb);
      if (stored < 0 || !MakeFileKey(archive, folder, file, key)) {
        result = -1;
        break;
      }
      // Starts at the data size as key position, the same rule that entry streams follow when they
      // decode for themselves.
      Archive_XorKey(archive->image + archive->header.dataStart + file->dataOffset, stored,
                     static_cast<int64_t>(file->dataSize), key);
    }
  }
  DV_FREE(stack);
  return result;
}

// ---- Entry streams ----

int ArchiveStream_Open(DxaEntryStream* stream, DxaArchive* archive, const void* path, int async) {
  if (stream == nullptr) return -1;
  // The old contents are wiped and not released, so a stream that is still open must be closed
  // first.
  std::memset(stream, 0, sizeof(*stream));
  if (archive == nullptr || path == nullptr || !ArchiveReady(archive)) return -1;
  const DxaDirectoryEntry* directory = nullptr;
  const DxaFileEntry* file = Archive_FindEntry(archive, path, &directory);
  if (file == nullptr) return -1;
  stream->archive = archive;
  // A set fileEntry marks the stream as open for the other calls; from here on a failure goes
  // through FailStream to release what was obtained.
  stream->fileEntry = file;
  stream->noKey = archive->noKey;
  stream->async = async ? 1 : 0;
  const int64_t stored = Archive_GetStoredSize(*file, archive->header.huffmanKb);
  if (stored < 0) return FailStream(stream);
  stream->storedSize = static_cast<uint64_t>(stored);
  if (!stream->noKey && !MakeFileKey(archive, directory, file, stream->key)) return FailStream(stream);
  if (!archive->inMemory) {
    // A stream of its own gives the entry its own file position, so entries can be read side by
    // side.
    stream->diskStream = DiskAccess_Open(archive->path, 0, 0, stream->async);
    if (stream->diskStream == nullptr) {
      Log_AddUtf16(u"DXA アーカイブファイルのオープンに失敗しました\n");
      return FailStream(stream);
    }
  }
  const bool compressed = file->lzSize != kDxaNone || file->huffmanSize != kDxaNone;
  // Uncompressed data is read straight from the image or disk, and an empty entry needs no buffer.
  // Compressed data is decoded whole, which is what makes seeking in it simple.
  if (!compressed || file->dataSize == 0) return 0;
  return LoadCompressedEntry(stream) ? 0 : FailStream(stream);
}

int64_t ArchiveStream_Read(DxaEntryStream* stream, void* buffer, int64_t length) {
  if (stream == nullptr || stream->fileEntry == nullptr) return 0;
  // An earlier background read must be finished first, since there is one set of pending fields
  // and the disk stream is shared with it.
  CompletePending(stream, true);
  const int64_t size = DataSize(stream);
  // The end flag is set by a read that starts at the end, not by one that reaches it: with 10
  // bytes, a read of 10 returns 10 and leaves the flag clear, and the next returns 0 and sets it.
  if (stream->position >= size || stream->damaged) {
    stream->endFlag = 1;
    return 0;
  }
  if (length <= 0 || buffer == nullptr) return 0;
  if (length > size - stream->position) length = size - stream->position;
  const DxaArchive* archive = stream->archive;
  // The decoded buffer goes first because the other two branches hand out stored bytes, which
  // equal the file's content only when it is uncompressed.
  if (stream->decodedBuffer != nullptr) {
    std::memcpy(buffer, stream->decodedBuffer + stream->position, static_cast<size_t>(length));
  } else if (archive->inMemory) {
    std::memcpy(buffer, StoredBytesInImage(stream) + stream->position, static_cast<size_t>(length));
    // Without keepImage the image was decoded at open, and another XOR would encode the bytes
    // again.
    if (archive->keepImage && !stream->noKey)
      Archive_XorKey(buffer, length, size + stream->position, stream->key);
  } else {
    const int64_t filePosition = EntryFilePosition(stream) + stream->position;
    if (DiskAccess_Tell(stream->diskStream) != filePosition &&
        DiskAccess_Seek(stream->diskStream, filePosition, 0) != 0)
      return 0;
    const int64_t got = DiskAccess_Read(buffer, 1, static_cast<size_t>(length), stream->diskStream);
    if (got <= 0) return 0;
    length = got;
    // While the disk is still busy the XOR is put off and its place noted for CompletePending. The
    // caller gets the length now, but the buffer is usable only once ArchiveStream_IdleCheck
    // returns 1 or another waiting call has run.
    if (stream->async && DiskAccess_IdleCheck(stream->diskStream) == 0) {
      stream->pendingState = DxaPending_Raw;
      stream->pendingFilePosition = filePosition;
      stream->pendingDestination = buffer;
      stream->pendingLength = length;
    } else if (!stream->noKey) {
      Archive_XorKey(buffer, length, size + stream->position, stream->key);
    }
  }
  // Advanced for a pending read too, so that the position already tells where the next read
  // starts.
  stream->position += length;
  return length;
}

int ArchiveStream_Seek(DxaEntryStream* stream, int64_t offset, int origin) {
  if (stream == nullptr || stream->fileEntry == nullptr) return -1;
  CompletePending(stream, true);
  const int64_t size = DataSize(stream);
  int64_t target;
  switch (origin) {
    case 1:
      target = stream->position + offset;
      break;
    case 2:
      target = size + offset;
      break;
    default:
      target = offset;
      break;
  }
  // Held to 0 and the size, so going too far is no error: in 100 bytes, 20 past the end gives 100,
  // and -50 from position 10 gives 0.
  if (target < 0) target = 0;
  if (target > size) target = size;
  // Moves only the stream's own position; the disk is repositioned by the next read.
  stream->position = target;
  stream->endFlag = 0;
  return 0;
}

int64_t ArchiveStream_Tell(DxaEntryStream* stream) {
  if (stream == nullptr || stream->fileEntry == nullptr) return -1;
  CompletePending(stream, true);
  return stream->position;
}

int ArchiveStream_Eof(DxaEntryStream* stream) {
  if (stream == nullptr || stream->fileEntry == nullptr) return -1;
  CompletePending(stream, true);
  // -1 means the end was met and 0 that it was not. A stream that is not open also gives -1, so a
  // loop that reads until the end stops there.
  return stream->endFlag ? -1 : 0;
}

int ArchiveStream_IdleCheck(DxaEntryStream* stream) {
  if (stream == nullptr || stream->fileEntry == nullptr) return 1;
  // More than a query: when the disk is done, this call also decodes the data that was waiting for
  // it. Polling it is how a caller completes a background read without blocking.
  return CompletePending(stream, false);
}

int ArchiveStream_Close(DxaEntryStream* stream) {
  if (stream == nullptr) return 0;
  // The background read may still be writing to the stored buffer or to the caller's memory, so it
  // must end before anything is freed.
  if (stream->fileEntry != nullptr) CompletePending(stream, true);
  if (stream->storedBuffer != nullptr) DV_FREE(stream->storedBuffer);
  if (stream->decodedBuffer != nullptr) DV_FREE(stream->decodedBuffer);
  if (stream->diskStream != nullptr) DiskAccess_Close(stream->diskStream);
  // Leaves fileEntry null, which makes a second close harmless and later reads return 0.
  std::memset(stream, 0, sizeof(*stream));
  return 0;
}

}  // namespace DiVod
