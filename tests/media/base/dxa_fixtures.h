/*
 * Rebuilds in memory what the generator script wrote, so tests can check decoded data against
 * contents made from a seed. LoadManifest parses the tab-separated manifest once; FindArchive and
 * the tests look records up in it, and ExpectedBytes passes a record's seed to GenBytes. Widen,
 * Narrow and InArchiveCode carry names between UTF-8, UTF-16 and an archive's own code.
 * EditableArchive works without the manifest: it loads an archive, undoes the key over the table
 * block, lets a test change table fields and hands back the encoded bytes.
 */
#pragma once

// The DXA fixture set made by tools/dxa/make_reader_fixtures.py: its manifest, the generated
// contents of its files and the helpers the archive tests share.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "media/base/char_code.h"
#include "media/base/code_conversion.h"
#include "media/base/dxa_format.h"
#include "tests/support/scratch_files.h"
#include "tests/support/source_folder.h"

namespace DxaFixtures {

using Bytes = std::vector<unsigned char>;
using TestSupport::ReadFileBytes;
using TestSupport::WriteFileBytes;

// The same bytes as gen_bytes in make_reader_fixtures.py.
inline Bytes GenBytes(uint32_t seed, size_t size) {
  // The word of two zero bytes needs the counted constructor: built from a literal, it would end
  // at its first zero and be empty.
  static const std::string kWords[8] = {
      "the ", "map ",    "event ", std::string("\x83\x5c", 2), "picture ", std::string(2, '\0'),
      "DX",   "QMTWPKSE"};
  uint32_t x = seed * 0x9E3779B1u + 0x7F4A7C15u;
  // Zero is a fixed point of the xorshift steps below: the state would stay 0 and every round
  // would append the same thing.
  if (x == 0) x = 1;
  // Four kinds of content by seed: 0 gives single pseudo-random bytes, 1 words, 2 runs of one
  // byte, 3 a mix of words and single bytes. Seed 9, for instance, is 9 % 4 = 1, so words only.
  const uint32_t kind = seed % 4;
  Bytes out;
  out.reserve(size + 64);
  while (out.size() < size) {
    // A 32-bit xorshift with shifts 13, 17 and 5. The order and the shifts must match the Python
    // generator, or seeds no longer describe the files on disk.
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    if (kind == 0) {
      out.push_back(static_cast<unsigned char>(x & 0xFF));
    } else if (kind == 1) {
      out.insert(out.end(), kWords[x % 8].begin(), kWords[x % 8].end());
    } else if (kind == 2) {
      // Bits from 8 up choose a run of 1 to 40 bytes, the low byte its value.
      out.insert(out.end(), (x >> 8) % 40 + 1, static_cast<unsigned char>(x & 0xFF));
    } else if (x & 0x100) {
      const std::string& word = kWords[(x >> 9) % 8];
      out.insert(out.end(), word.begin(), word.end());
    } else {
      out.push_back(static_cast<unsigned char>(x & 0xFF));
    }
  }
  // The last word or run may pass the wanted size, by up to 39 bytes for a run; the surplus is cut
  // here.
  out.resize(size);
  return out;
}

struct FixtureFile {
  std::string path;  // UTF-8, "/" between folders
  uint64_t size;
  uint32_t crc;
  int64_t seed;  // -1: only size and CRC are known
};

struct FixtureArchive {
  std::string name;
  // Tells "no key given" (a "-" in the manifest) from a key string that is given but empty.
  bool hasKey = false;
  std::string key;  // bytes of the key string
  bool noKey = false;
  int code = 932;
  int huffmanKb = 0;
  std::vector<std::string> dirs;
  std::vector<FixtureFile> files;
};

struct FixtureBlock {
  std::string name;
  std::string kind;  // lz, huffman, stage
  uint64_t size;
  uint32_t seed;
  uint64_t huffmanSize;
};

inline std::wstring RepoFolder() { return TestSupport::SourceFolderW(); }

inline std::wstring FixtureFolder() { return RepoFolder() + L"\\tests\\fixtures\\dxa"; }

// A length of -1 makes the API count and write the terminator too, so the final resize drops one
// unit. Input ends at its first zero byte, and a failed conversion gives an empty string.
inline std::wstring Widen(const std::string& utf8) {
  int units = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wide.data(), units);
  wide.resize(static_cast<size_t>(units > 0 ? units - 1 : 0));
  return wide;
}

inline std::string Narrow(const std::wstring& wide) {
  int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, utf8.data(), bytes, nullptr, nullptr);
  utf8.resize(static_cast<size_t>(bytes > 0 ? bytes - 1 : 0));
  return utf8;
}

// Empty fields in the middle are kept, but one after a trailing tab is lost: "a\t\tb" gives three
// fields, "a\t" only one. An empty line gives none.
inline std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream stream(line);
  std::string field;
  while (std::getline(stream, field, '\t')) fields.push_back(field);
  return fields;
}

// Two digits make one byte, so "4142" gives "AB"; an odd last digit is ignored. std::stoi throws
// when a pair does not start with a hex digit.
inline std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

struct Manifest {
  std::vector<FixtureArchive> archives;
  std::vector<FixtureBlock> blocks;
};

// The function-local static is filled on the first call and lives to the end of the program, so
// references and pointers into it stay valid across tests.
inline const Manifest& LoadManifest() {
  static Manifest manifest = [] {
    Manifest result;
    Bytes text = ReadFileBytes(FixtureFolder() + L"\\manifest.txt");
    std::stringstream lines(std::string(text.begin(), text.end()));
    std::string line;
    while (std::getline(lines, line)) {
      std::vector<std::string> f = SplitTabs(line);
      // Lines that are empty, of an unknown kind or short of fields are skipped without an error.
      if (f.empty()) continue;
      if (f[0] == "archive" && f.size() >= 6) {
        FixtureArchive archive;
        archive.name = f[1];
        // The value follows a four-character prefix; the two numeric fields below have prefixes of
        // five and three characters.
        std::string key = f[2].substr(4);
        archive.hasKey = key != "-";
        if (archive.hasKey) archive.key = FromHex(key);
        archive.noKey = f[3] == "nokey=1";
        archive.code = std::stoi(f[4].substr(5));
        archive.huffmanKb = std::stoi(f[5].substr(3));
        result.archives.push_back(archive);
      } else if (f[0] == "dir" && f.size() >= 2 && !result.archives.empty()) {
        // "dir" and "file" lines name no archive: they belong to the nearest "archive" line above,
        // so the order of the manifest matters.
        result.archives.back().dirs.push_back(f[1]);
      } else if (f[0] == "file" && f.size() >= 5 && !result.archives.empty()) {
        FixtureFile file{f[1], std::stoull(f[2]), static_cast<uint32_t>(std::stoul(f[3], nullptr, 16)),
                         f[4] == "-" ? -1 : std::stoll(f[4])};
        result.archives.back().files.push_back(file);
      } else if (f[0] == "block" && f.size() >= 6) {
        result.blocks.push_back(FixtureBlock{f[1], f[2], std::stoull(f[3]),
                                             static_cast<uint32_t>(std::stoul(f[4])), std::stoull(f[5])});
      }
    }
    return result;
  }();
  return manifest;
}

inline const FixtureArchive& FindArchive(const std::string& name) {
  for (const FixtureArchive& archive : LoadManifest().archives)
    if (archive.name == name) return archive;
  static FixtureArchive none;
  // Records a non-fatal failure, so the calling test runs on with an empty record.
  ADD_FAILURE() << "no fixture archive " << name;
  return none;
}

inline std::wstring ArchivePath(const std::string& name) { return FixtureFolder() + L"\\" + Widen(name); }

// A UTF-8 path ("/" separators) in an archive's name code, with "\" separators and a
// terminator of a whole unit (four zero bytes cover every code).
inline std::string InArchiveCode(const std::string& utf8, int code) {
  // Separators are changed while the text is UTF-8, where the byte of "/" cannot be part of a
  // longer character.
  std::string path = utf8;
  for (char& c : path)
    if (c == '/') c = '\\';
  // Zero-filled, and the converter is told of four bytes less than there are, so the end stays
  // zero. The whole buffer is returned: its size() is not the length of the name.
  std::string out(path.size() * 4 + 8, '\0');
  int written = DiVod::CharCode_ConvertString(path.c_str(), -1, DiVod::kCharCodeUtf8, out.data(),
                                              static_cast<int>(out.size()) - 4, code);
  if (written <= 0) {
    ADD_FAILURE() << "cannot convert " << utf8 << " to code " << code;
  }
  return out;
}

// The expected bytes of a fixture file when its seed is known; otherwise empty.
inline Bytes ExpectedBytes(const FixtureFile& file) {
  return file.seed >= 0 ? GenBytes(static_cast<uint32_t>(file.seed), static_cast<size_t>(file.size))
                        : Bytes();
}

// An archive whose table block is stored uncompressed, with the table decoded for editing.
// Fields are read and written through memcpy: the tables need not be aligned in the file.
struct EditableArchive {
  Bytes bytes;
  DiVod::DxaHeader header;
  unsigned char key[DiVod::kDxaKeySize];
  bool keyed;

  // The key comes from the default key string, so a keyed archive must have been made with that
  // one. The header is a copy: changing it moves the accessors below but not the bytes that
  // Encoded returns.
  explicit EditableArchive(const char* name) {
    using namespace DiVod;
    bytes = DxaFixtures::ReadFileBytes(DxaFixtures::ArchivePath(name));
    std::memcpy(&header, bytes.data(), sizeof(header));
    keyed = (header.flags & kDxaFlagNoKey) == 0;
    Archive_MakeKey(kDxaDefaultKeyString, 0, key);
    Xor();
  }
  // XOR is its own inverse, so the same call decodes and encodes. Key positions count from the
  // start of the table block, hence position 0.
  void Xor() {
    if (keyed) DiVod::Archive_XorKey(bytes.data() + header.tableBlockStart, header.tableBlockSize, 0, key);
  }
  // A file entry is nine 8-byte fields. Entry 2, field 5 lies 2 * 72 + 5 * 8 = 184 bytes into the
  // file table.
  size_t FileAt(uint64_t entry, int field) const {
    return static_cast<size_t>(header.tableBlockStart + header.fileTableOffset + entry * 72 + field * 8);
  }
  // A directory entry is four 8-byte fields, 32 bytes in all.
  size_t DirectoryAt(uint64_t entry, int field) const {
    return static_cast<size_t>(header.tableBlockStart + header.directoryTableOffset + entry * 32 + field * 8);
  }
  uint64_t Get(size_t at) const {
    uint64_t value;
    std::memcpy(&value, bytes.data() + at, 8);
    return value;
  }
  void Set(size_t at, uint64_t value) { std::memcpy(bytes.data() + at, &value, 8); }
  uint64_t File(uint64_t entry, int field) const { return Get(FileAt(entry, field)); }
  void SetFile(uint64_t entry, int field, uint64_t value) { Set(FileAt(entry, field), value); }
  uint64_t Directory(uint64_t entry, int field) const { return Get(DirectoryAt(entry, field)); }
  void SetDirectory(uint64_t entry, int field, uint64_t value) { Set(DirectoryAt(entry, field), value); }
  bool IsDirectoryFile(uint64_t entry) const { return (File(entry, 1) & DiVod::kDxaAttributeDirectory) != 0; }
  // The counts come from the layout: the file table ends where the directory table begins, and the
  // directory table runs to the end of the block.
  uint64_t DirectoryCount() const { return (header.tableBlockSize - header.directoryTableOffset) / 32; }
  uint64_t FileCount() const { return (header.directoryTableOffset - header.fileTableOffset) / 72; }
  // The file entry whose upper-case name is the ASCII text; FileCount() when there is none.
  uint64_t FileNamed(const std::string& upperName) const {
    // The terminator is compared as well, so "MAP" does not match an entry called "MAP001".
    const size_t nameAt = upperName.size() + 1;
    for (uint64_t entry = 0; entry < FileCount(); ++entry) {
      // Field 0 is the name's offset from the start of the table block; the upper-case text begins
      // four bytes into the name record.
      const size_t at = static_cast<size_t>(header.tableBlockStart + File(entry, 0) + 4);
      if (at + nameAt <= bytes.size() && std::memcmp(bytes.data() + at, upperName.c_str(), nameAt) == 0)
        return entry;
    }
    return FileCount();
  }
  // The directory entry of the folder whose upper-case name is the ASCII text.
  uint64_t DirectoryNamed(const std::string& upperName) const { return File(FileNamed(upperName), 5) / 32; }
  // The encoded archive with the edits.
  Bytes Encoded() {
    // Encodes in place, copies, then decodes again, so the object can be edited further after this
    // call.
    Xor();
    Bytes out = bytes;
    Xor();
    return out;
  }
};

}  // namespace DxaFixtures
