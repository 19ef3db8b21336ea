/*
 * Checks the DXA archive reader against fixture archives and their manifest: contents, listings,
 * lookups, seeking and the refusal of damaged input. CheckArchive is the shared path: it builds an
 * OpenArchive for one open mode, reads the listed files through ReadEntry, then walks the folders
 * with ListTree and compares both with the manifest. The JapaneseArchive tests each work on their
 * own freshly opened record, whose current directory they may move. The damage tests change
 * decoded tables through EditableArchive or patch the raw bytes, then expect either a refusal or
 * unchanged contents. A record is cleared before its first open, and entry streams and searches
 * are closed before the archive they belong to.
 */
#include "media/base/dxa_archive.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "media/base/log.h"
#include "tests/media/base/dxa_fixtures.h"
#include "tests/media/base/log_capture.h"

namespace {

using namespace DiVod;
using DxaFixtures::Bytes;
using DxaFixtures::EditableArchive;
using DxaFixtures::FixtureArchive;
using DxaFixtures::FixtureFile;

// Joins the open route with its flags. FileAsyncEntries opens the archive exactly as File does and
// differs only in the flag given to each entry stream, while FileToMemoryAsync passes its flag to
// the archive open. The three Memory modes share one call and differ in its copy and keep
// arguments: 1 and 0, 0 and 0, 0 and 1.
enum class OpenMode {
  File,
  FileAsyncEntries,
  FileToMemory,
  FileToMemoryAsync,
  MemoryCopy,
  MemoryInPlace,
  MemoryKeep
};

// The labels go into the failure traces, since one test body runs under several modes.
const char* ModeName(OpenMode mode) {
  switch (mode) {
    case OpenMode::File:
      return "file";
    case OpenMode::FileAsyncEntries:
      return "file, asynchronous entries";
    case OpenMode::FileToMemory:
      return "file into memory";
    case OpenMode::FileToMemoryAsync:
      return "file into memory, asynchronous";
    case OpenMode::MemoryCopy:
      return "memory, copied";
    case OpenMode::MemoryInPlace:
      return "memory, decoded in place";
    case OpenMode::MemoryKeep:
      return "memory, kept encoded";
  }
  // Reached only by a value outside the enumerators, so that each path returns a printable string.
  return "?";
}

// True only where the caller supplies the image. The FileToMemory modes open by path and are left
// out, because CheckArchive uses this to decide whether names are in code 932 or in the fixture's
// own code.
bool IsMemoryMode(OpenMode mode) {
  return mode == OpenMode::MemoryCopy || mode == OpenMode::MemoryInPlace || mode == OpenMode::MemoryKeep;
}

// The pointer refers to the fixture's own string, so the fixture must outlive the open call. Null
// means that no key is passed, not that the archive is unencoded; that is what the separate noKey
// flag tells.
const char* KeyOf(const FixtureArchive& fixture) { return fixture.hasKey ? fixture.key.c_str() : nullptr; }

// An archive record opened in one of the ways; the caller's image (memory modes) lives here too.
class OpenArchive {
 public:
  // Without edits the archive is read straight from the stored fixture file.
  OpenArchive(const FixtureArchive& fixture, OpenMode mode)
      : OpenArchive(fixture, mode, DxaFixtures::ArchivePath(fixture.name)) {}
  // The fixture's archive as edited and written to path.
  OpenArchive(const FixtureArchive& fixture, OpenMode mode, const std::wstring& path) : mode_(mode) {
    // Has to come before the open, because the destructor closes the record whatever the open
    // returned.
    Archive_ClearRecord(&archive_);
    switch (mode) {
      case OpenMode::File:
      case OpenMode::FileAsyncEntries:
        result_ = Archive_OpenFromFile(&archive_, path.c_str(), KeyOf(fixture));
        break;
      case OpenMode::FileToMemory:
      case OpenMode::FileToMemoryAsync:
        result_ = Archive_OpenFromFileToMemory(&archive_, path.c_str(), KeyOf(fixture),
                                               mode == OpenMode::FileToMemoryAsync ? 1 : 0);
        break;
      // The three memory modes. The path is used to load the image here and is also handed to the
      // reader as its name argument.
      default:
        // The image stays in a member because the reader works in this very buffer when it makes
        // no copy; resizing or replacing it while the archive is open would leave the reader with
        // a stale pointer. The second copy is taken before the open, since decoding in place
        // alters the first.
        image_ = DxaFixtures::ReadFileBytes(path);
        original_ = image_;
        result_ = Archive_OpenFromMemory(&archive_, image_.data(), static_cast<int64_t>(image_.size()),
                                         mode == OpenMode::MemoryCopy ? 1 : 0,
                                         mode == OpenMode::MemoryKeep ? 1 : 0, KeyOf(fixture), path.c_str());
        break;
    }
  }
  // The body runs before the members are destroyed, so the image still exists while the close puts
  // the caller's bytes back.
  ~OpenArchive() { Archive_Close(&archive_); }
  // A copy would hold the same handles and blocks and close them a second time, and its record
  // could still point into the other object's image.
  OpenArchive(const OpenArchive&) = delete;
  OpenArchive& operator=(const OpenArchive&) = delete;

  int result() const { return result_; }
  DxaArchive* get() { return &archive_; }
  // Zero for FileToMemoryAsync too: there the background work belongs to loading the archive, and
  // its entries are read with the plain flag.
  int async() const { return mode_ == OpenMode::FileAsyncEntries ? 1 : 0; }
  const Bytes& image() const { return image_; }
  const Bytes& original() const { return original_; }

 private:
  OpenMode mode_;
  DxaArchive archive_;
  int result_ = -1;
  Bytes image_;
  Bytes original_;
};

// Waits for background work of the entry, so that the bytes of the last read are final.
void WaitEntryIdle(DxaEntryStream* stream) {
  while (ArchiveStream_IdleCheck(stream) == 0) Sleep(1);
}

// Reads a whole entry in chunks of changing sizes; false when it cannot be opened.
bool ReadEntry(DxaArchive* archive, const std::string& innerPath, int async, Bytes* out) {
  DxaEntryStream stream;
  // When the open fails, out is left as the caller passed it.
  if (ArchiveStream_Open(&stream, archive, innerPath.data(), async) != 0) return false;
  // The sizes make reads start at uneven positions: 0, 1, 8, 4104, 4437, 4439, 69975, and the
  // round begins again at 70975. No size may exceed the 65536 bytes of the chunk buffer below.
  static const int64_t kChunks[] = {1, 7, 4096, 333, 2, 65536, 1000};
  out->clear();
  unsigned char chunk[65536];
  for (int i = 0;; ++i) {
    // A short read does not end the loop; only a result of zero or less does.
    const int64_t got = ArchiveStream_Read(&stream, chunk, kChunks[i % 7]);
    // Must stand before the copy into out: with async set, the read can return while the chunk is
    // still being filled.
    WaitEntryIdle(&stream);
    if (got <= 0) break;
    out->insert(out->end(), chunk, chunk + got);
  }
  // The loop was left by a read that got nothing, and such a read at the end is what raises the
  // flag; -1 is its raised value.
  EXPECT_EQ(ArchiveStream_Eof(&stream), -1);
  ArchiveStream_Close(&stream);
  return true;
}

// Brings listed names into UTF-8, the form of the manifest's paths, so that both can be compared
// as plain strings.
std::string Utf8Name(const FileInfoW& info) { return DxaFixtures::Narrow(info.name); }

// Every folder and file under a folder of the archive, as "a/b" paths with their sizes (-1 for
// folders); "." and ".." are checked to come last.
void ListTree(DxaArchive* archive, int code, const std::string& folder, std::map<std::string, int64_t>* found,
              int depth = 0) {
  // Bounds the recursion should a folder ever list itself. A fatal assertion in a void helper
  // returns from this call only, so the callers go on with what was found.
  ASSERT_LT(depth, 32);
  // The pattern must be in the code the open record uses for names; the root has no folder prefix
  // and takes a bare star.
  const std::string pattern = DxaFixtures::InArchiveCode(folder.empty() ? "*" : folder + "/*", code);
  FileInfoW info;
  FileFindHandle find = Archive_FindFirst(archive, pattern.data(), &info);
  ASSERT_NE(find, -1) << folder;
  std::vector<std::string> names;
  std::vector<std::pair<std::string, int64_t>> entries;
  // The first result is already in info when the search opens, hence the test at the bottom of the
  // loop.
  do {
    names.push_back(Utf8Name(info));
    if (names.back() != "." && names.back() != "..")
      entries.emplace_back(names.back(), info.isDirectory ? -1 : info.size);
  } while (Archive_FindNextCore(reinterpret_cast<DxaFindRecord*>(find), &info) == 0);
  // Closed before going deeper: the entries were gathered first so that only one search is open at
  // a time during the recursion.
  Archive_FindClose(reinterpret_cast<DxaFindRecord*>(find));
  // The root lists "." but no "..", any other folder both. With five names in a sub-folder, "." is
  // expected at index 5 - 2 = 3. The size check that follows also keeps this subtraction from
  // wrapping.
  const size_t dots = folder.empty() ? 1 : 2;
  ASSERT_GE(names.size(), dots) << folder;
  EXPECT_EQ(names[names.size() - dots], ".") << folder;
  if (dots == 2) {
    EXPECT_EQ(names.back(), "..") << folder;
  }
  for (const auto& [name, size] : entries) {
    const std::string path = folder.empty() ? name : folder + "/" + name;
    (*found)[path] = size;
    // The -1 stored for folders doubles as the sign to descend, which works because file sizes are
    // not negative.
    if (size < 0) ListTree(archive, code, path, found, depth + 1);
  }
}

// Every file byte-exact and the listing as the manifest says; path, when given, holds the
// fixture's archive with table edits that must not change what it holds.
void CheckArchive(const FixtureArchive& fixture, OpenMode mode, const std::wstring& path = std::wstring()) {
  SCOPED_TRACE(fixture.name + ", " + ModeName(mode));
  OpenArchive open(fixture, mode, path.empty() ? DxaFixtures::ArchivePath(fixture.name) : path);
  ASSERT_EQ(open.result(), 0);
  // The same code has to serve the paths looked up below and the patterns built by ListTree.
  const int code = IsMemoryMode(mode) ? 932 : fixture.code;
  for (const FixtureFile& file : fixture.files) {
    Bytes data;
    ASSERT_TRUE(ReadEntry(open.get(), DxaFixtures::InArchiveCode(file.path, code), open.async(), &data))
        << file.path;
    // Fatal, so that a wrong length ends the check here instead of adding checksum and content
    // failures that follow from it.
    ASSERT_EQ(data.size(), file.size) << file.path;
    EXPECT_EQ(Archive_Crc32(data.data(), data.size()), file.crc) << file.path;
    // Files with a seed can be generated again and are compared byte by byte; the others rest on
    // size and checksum.
    if (file.seed >= 0) {
      EXPECT_TRUE(data == DxaFixtures::ExpectedBytes(file)) << file.path;
    }
  }
  std::map<std::string, int64_t> listed;
  ListTree(open.get(), code, "", &listed);
  std::map<std::string, int64_t> expected;
  // Folders get the same -1 that ListTree records. Comparing the whole maps then catches entries
  // that are extra as well as those that are missing or have another size.
  for (const std::string& dir : fixture.dirs) expected[dir] = -1;
  for (const FixtureFile& file : fixture.files) expected[file.path] = static_cast<int64_t>(file.size);
  EXPECT_EQ(listed, expected);
  // Checked while the archive is still open; after the close an image decoded in place would match
  // again and the comparison would prove nothing.
  if (mode == OpenMode::MemoryKeep) {
    EXPECT_TRUE(open.image() == open.original()) << "a kept image stays encoded";
  }
}

TEST(ArchiveReader, ReadsEveryFixtureArchiveFromFileByteExact) {
  const auto& archives = DxaFixtures::LoadManifest().archives;
  // An empty or shortened manifest would let the loop pass without testing anything.
  ASSERT_GT(archives.size(), 30u);
  for (const FixtureArchive& fixture : archives) CheckArchive(fixture, OpenMode::File);
}

TEST(ArchiveReader, ReadsEveryFixtureArchiveIntoMemoryByteExact) {
  for (const FixtureArchive& fixture : DxaFixtures::LoadManifest().archives) {
    CheckArchive(fixture, OpenMode::FileToMemory);
    CheckArchive(fixture, OpenMode::FileToMemoryAsync);
  }
}

// In this mode CheckArchive opens each entry with the async flag, so ReadEntry's wait after each
// chunk matters here.
TEST(ArchiveReader, ReadsEntriesInTheBackgroundFromDisk) {
  for (const char* name :
       {"combo-key-c-lzhuff.dxa", "combo-key-c-plain.dxa", "writer-keyed-sjis-partial.dxa"})
    CheckArchive(DxaFixtures::FindArchive(name), OpenMode::FileAsyncEntries);
}

// Images in memory take Shift-JIS names whatever the header says: the archives with code 932.
TEST(ArchiveReader, ReadsShiftJisArchivesFromMemoryImages) {
  // Counts the archives that pass the filter, so that a manifest with few or no code 932 fixtures
  // fails instead of passing quietly.
  int checked = 0;
  for (const FixtureArchive& fixture : DxaFixtures::LoadManifest().archives) {
    if (fixture.code != 932) continue;
    for (OpenMode mode : {OpenMode::MemoryCopy, OpenMode::MemoryInPlace, OpenMode::MemoryKeep})
      CheckArchive(fixture, mode);
    ++checked;
  }
  EXPECT_GT(checked, 20);
}

TEST(ArchiveReader, CallerImageIsUnchangedAfterClose) {
  for (const char* name : {"combo-key-c-lzhuff.dxa", "combo-key-c-plain.dxa", "combo-nokey-c-lz.dxa"}) {
    const FixtureArchive& fixture = DxaFixtures::FindArchive(name);
    Bytes image = DxaFixtures::ReadFileBytes(DxaFixtures::ArchivePath(name));
    const Bytes original = image;
    DxaArchive archive;
    Archive_ClearRecord(&archive);
    // Neither copy nor keep is set, so the reader decodes inside the caller's buffer.
    ASSERT_EQ(Archive_OpenFromMemory(&archive, image.data(), static_cast<int64_t>(image.size()), 0, 0,
                                     KeyOf(fixture), L"image"),
              0);
    // Without a key there is nothing to decode, so the image need not differ while open; the keyed
    // fixtures must show a change, or the comparison after the close would be empty.
    if (!fixture.noKey) {
      EXPECT_FALSE(image == original) << name << ": decoded in place while open";
    }
    // The same address proves that no hidden copy was made and that the change seen above was in
    // the caller's buffer.
    EXPECT_EQ(Archive_GetMemoryImage(&archive), image.data());
    // Closing is what restores the caller's bytes, so the buffer has to live at least until here.
    Archive_Close(&archive);
    EXPECT_TRUE(image == original) << name;
  }
}

TEST(ArchiveReader, CloseIsSafeOnRecordsNeverOpened) {
  DxaArchive archive;
  Archive_ClearRecord(&archive);
  // Closing a cleared record succeeds, and so does closing it again through either function.
  EXPECT_EQ(Archive_Close(&archive), 0);
  EXPECT_EQ(Archive_CloseRecord(&archive), 0);
  EXPECT_EQ(Archive_Close(&archive), 0);
  DxaEntryStream stream;
  std::memset(&stream, 0, sizeof(stream));
  EXPECT_EQ(ArchiveStream_Close(&stream), 0);
  // The null buffer is never to be written: a stream that is not open gives 0 bytes before any
  // copying.
  EXPECT_EQ(ArchiveStream_Read(&stream, nullptr, 10), 0);
  EXPECT_EQ(ArchiveStream_Open(&stream, &archive, "X", 0), -1);
}

TEST(ArchiveReader, RefusesMissingFilesWrongMagicAndOtherVersions) {
  TestSupport::LogCapture log;
  DxaArchive archive;
  Archive_ClearRecord(&archive);
  // One record serves all the attempts in this test without being cleared again, which works as
  // long as a refused open leaves nothing in it.
  EXPECT_EQ(Archive_OpenFromFile(&archive, L"Z:\\no\\such\\archive.dxa", nullptr), -1);
  EXPECT_EQ(Archive_OpenFromFileToMemory(&archive, L"Z:\\no\\such\\archive.dxa", nullptr, 0), -1);

  TestSupport::ScratchFolder folder(L"dxa_version");
  const Bytes good = DxaFixtures::ReadFileBytes(DxaFixtures::ArchivePath("key3.dxa"));
  // One byte of a valid archive to overwrite, by its offset in the file.
  struct Case {
    size_t at;
    unsigned char value;
  };
  // Offset 0 breaks the magic, offsets 2 and 3 change the version. The value at offset 3 leaves
  // byte 2 as it was, so a check that looked at byte 2 alone would let it through.
  for (const Case& c : {Case{2, 7}, Case{2, 9}, Case{3, 1}, Case{0, 'X'}}) {
    Bytes bad = good;
    bad[c.at] = c.value;
    const std::wstring path = folder.File(L"bad.dxa");
    ASSERT_TRUE(DxaFixtures::WriteFileBytes(path, bad));
    EXPECT_EQ(Archive_OpenFromFile(&archive, path.c_str(), "abc"), -1) << c.at << "=" << int(c.value);
    EXPECT_EQ(Archive_OpenFromFileToMemory(&archive, path.c_str(), "abc", 0), -1);
    EXPECT_EQ(
        Archive_OpenFromMemory(&archive, bad.data(), static_cast<int64_t>(bad.size()), 1, 0, "abc", L"x"),
        -1);
    // After a refusal the record must own neither a table block nor a file stream; otherwise the
    // next open on it would lose them.
    EXPECT_EQ(archive.tableBlock, nullptr);
    EXPECT_EQ(archive.fileStream, nullptr);
  }
  EXPECT_TRUE(log.Contains(TestSupport::Utf8(u8"DXA アーカイブではないか、対応していないバージョンです")));
}

// A name code the reader does not know reads the names as Shift-JIS.
TEST(ArchiveReader, UnknownNameCodeFallsBackToShiftJis) {
  TestSupport::ScratchFolder folder(L"dxa_code");
  struct Case {
    const char* name;
    // Null takes the key from the fixture instead.
    const char* key;
    uint32_t code;
    CharCode expected;
    const char* asciiEntry;  // ASCII names read the same in every one of these codes
  };
  // Four codes fall back to 932: 1234, 0, 7 and 32765. The row with 65001 keeps its code, which
  // shows that the field is really read and not simply ignored.
  const Case cases[] = {{"key3.dxa", "abc", 1234, 932, "a\\b\\c.txt"},
                        {"key3.dxa", "abc", 0, 932, "y.txt"},
                        {"code65001.dxa", nullptr, 7, 932, "Sound\\MixedCase.Txt"},
                        {"code65001.dxa", nullptr, 65001, 65001, "root.txt"},
                        {"code1252.dxa", nullptr, 32765, 932, "Data\\MixedCase.Txt"}};
  for (const Case& c : cases) {
    const FixtureArchive& fixture = DxaFixtures::FindArchive(c.name);
    Bytes bytes = DxaFixtures::ReadFileBytes(DxaFixtures::ArchivePath(c.name));
    // The name code is four bytes at offset 40 of the header and is stored plain, so it can be
    // replaced without encoding the archive again.
    std::memcpy(bytes.data() + 40, &c.code, 4);
    const std::wstring path = folder.File(L"coded.dxa");
    ASSERT_TRUE(DxaFixtures::WriteFileBytes(path, bytes));
    DxaArchive archive;
    Archive_ClearRecord(&archive);
    ASSERT_EQ(Archive_OpenFromFile(&archive, path.c_str(), c.key != nullptr ? c.key : KeyOf(fixture)), 0)
        << c.code;
    EXPECT_EQ(archive.nameCharCode, c.expected) << c.name << " " << c.code;
    // Beyond the stored code, this proves that lookups still work with it.
    EXPECT_NE(Archive_FindEntry(&archive, c.asciiEntry, nullptr), nullptr) << c.name << " " << c.code;
    Archive_Close(&archive);
  }
}

// The second attempt reuses the record as the first left it, and no close follows, because a
// refused open holds nothing to release.
TEST(ArchiveReader, WrongKeyIsRefused) {
  DxaArchive archive;
  Archive_ClearRecord(&archive);
  for (const char* name : {"combo-key-c-lz.dxa", "key3.dxa"})
    EXPECT_EQ(Archive_OpenFromFile(&archive, DxaFixtures::ArchivePath(name).c_str(), "wrong key"), -1)
        << name;
}

// Each test gets a newly opened archive whose current directory is the root, so a test that moves
// it cannot affect the next.
class JapaneseArchive : public testing::Test {
 protected:
  void SetUp() override {
    // Comes before the fatal assertion because the framework calls TearDown even when SetUp fails,
    // and the close needs a cleared record.
    Archive_ClearRecord(&archive_);
    ASSERT_EQ(
        Archive_OpenFromFile(&archive_, DxaFixtures::ArchivePath("combo-key-c-lzhuff.dxa").c_str(), nullptr),
        0);
  }
  void TearDown() override { Archive_Close(&archive_); }

  // Test literals are UTF-8, while this archive compares names in Shift-JIS; a literal passed
  // directly would match only when it is plain ASCII.
  std::string Sjis(const std::string& utf8) { return DxaFixtures::InArchiveCode(utf8, 932); }
  // Null when the path names no file, which includes paths that name a folder. Relative paths
  // start at the record's current directory.
  const DxaFileEntry* Find(const std::string& utf8) {
    return Archive_FindEntry(&archive_, Sjis(utf8).data(), nullptr);
  }

  DxaArchive archive_;
};

TEST_F(JapaneseArchive, LookupIsCaseInsensitiveForAsciiLettersOnly) {
  struct Case {
    const char* path;
    bool found;
  };
  // The lookups start at the root. The row with the folder "Nope" names a file that does exist in
  // the root: a missing folder has to fail the whole lookup, not fall back to the directory where
  // the search began.
  const Case cases[] = {
      {"Sound/MixedCase.Txt", true}, {"sound/mixedcase.txt", true},
      {"SOUND/MIXEDCASE.TXT", true}, {"Picture/ａｂｃ.TXT", true},
      {"Picture/ＡＢＣ.txt", false},  // full-width letters keep their case
      {"Picture/表示.png", true},     // 表 ends in byte 0x5C: not a separator
      {"Picture/ソフト.bin", true},  {"Map/深い/さらに深い/奥.txt", true},
      {"Map/深い", false},  // a folder is not a file
      {"Map/Map003.mps", false},     {"/root.txt", true},
      {"Nope/root.txt", false},
  };
  for (const Case& c : cases) EXPECT_EQ(Find(c.path) != nullptr, c.found) << c.path;
}

TEST_F(JapaneseArchive, ChangeDirMovesAndRestores) {
  // Directories are compared by the address of their table entry, so equal pointers mean the same
  // folder.
  const DxaDirectoryEntry* root = archive_.currentDirectory;
  EXPECT_EQ(Archive_ChangeDir(&archive_, Sjis("..").data(), 1), -1) << "no parent at the root";
  ASSERT_EQ(Archive_ChangeDir(&archive_, Sjis("map").data(), 1), 0);
  const DxaDirectoryEntry* map = archive_.currentDirectory;
  EXPECT_NE(map, root);
  EXPECT_NE(Find("Map001.mps"), nullptr) << "relative to the current directory";
  EXPECT_EQ(archive_.currentDirectory, map) << "a lookup leaves the current directory";
  EXPECT_EQ(Archive_ChangeDir(&archive_, Sjis(".").data(), 1), 0);
  EXPECT_EQ(archive_.currentDirectory, map);
  // Inside a longer path "." and ".." are names, and none is found.
  EXPECT_EQ(Archive_ChangeDir(&archive_, Sjis("深い/..").data(), 1), -1);
  EXPECT_EQ(Archive_ChangeDir(&archive_, Sjis("./深い").data(), 1), -1);
  // The first part of one refused path does exist, so this also shows that a change failing
  // halfway does not stay in the folder it had reached.
  EXPECT_EQ(archive_.currentDirectory, map);
  // Goes down two levels in one call; the two single steps up that follow must end in the folder
  // it started from.
  ASSERT_EQ(Archive_ChangeDir(&archive_, Sjis("深い/さらに深い").data(), 1), 0);
  EXPECT_EQ(Archive_ChangeDir(&archive_, Sjis("..").data(), 1), 0);
  EXPECT_EQ(Archive_ChangeDir(&archive_, Sjis("..").data(), 1), 0);
  EXPECT_EQ(archive_.currentDirectory, map);
  EXPECT_EQ(Archive_ChangeDir(&archive_, Sjis("/").data(), 1), 0);
  EXPECT_EQ(archive_.currentDirectory, root);
  // A leading separator makes the path start at the root, and both the slash and the backslash
  // count as separators.
  EXPECT_EQ(Archive_ChangeDir(&archive_, Sjis("\\BasicData").data(), 1), 0);
  EXPECT_EQ(Archive_ChangeDir(&archive_, Sjis("\\").data(), 1), 0);
  EXPECT_EQ(archive_.currentDirectory, root);
}

TEST_F(JapaneseArchive, ListsEntriesThenDotAndDotDot) {
  FileInfoW info;
  // The lower-case folder name matches "Map": folder parts of a pattern follow the same case rule
  // as lookups.
  FileFindHandle find = Archive_FindFirst(&archive_, Sjis("map/*").data(), &info);
  ASSERT_NE(find, -1);
  std::vector<std::string> names;
  do names.push_back(Utf8Name(info));
  while (Archive_FindNextCore(reinterpret_cast<DxaFindRecord*>(find), &info) == 0);
  Archive_FindClose(reinterpret_cast<DxaFindRecord*>(find));
  // Three entries plus the two dot names.
  ASSERT_EQ(names.size(), 5u);
  // Compared as a set, so the order of the entries among themselves is left open; only the place
  // of the dot names is fixed.
  std::set<std::string> entries(names.begin(), names.begin() + 3);
  EXPECT_EQ(entries, (std::set<std::string>{"Map001.mps", "Map002.mps", TestSupport::Utf8(u8"深い")}));
  EXPECT_EQ(names[3], ".");
  EXPECT_EQ(names[4], "..");
  // The root is the first record of the directory table, so the table's address is also the
  // root's.
  EXPECT_EQ(archive_.currentDirectory, archive_.directoryTable) << "listing restores the current directory";

  // The upper-case extension matches files stored in lower case, and size and time are already
  // filled in for the first match.
  find = Archive_FindFirst(&archive_, Sjis("Map/*.MPS").data(), &info);
  ASSERT_NE(find, -1);
  EXPECT_EQ(info.isDirectory, 0);
  EXPECT_EQ(info.size, 2047);
  EXPECT_GT(info.lastWriteTime.year, 1980);
  Archive_FindClose(reinterpret_cast<DxaFindRecord*>(find));
  // A search without a match gives -1 and no handle, so there is nothing to close.
  EXPECT_EQ(Archive_FindFirst(&archive_, Sjis("Map/*.png").data(), &info), -1);
  EXPECT_EQ(Archive_FindFirst(&archive_, Sjis("Nope/*").data(), &info), -1);
}

TEST_F(JapaneseArchive, WildcardsMatchWithoutBacktracking) {
  struct Case {
    const char* name;
    const char* pattern;
    int result;
  };
  // A star gives way at the first character that fits what follows it and does not try a later
  // one. In BANANA.TXT the pattern "*A.TXT" settles on the A after B, then meets N where it wants
  // the dot and gives -1, though a backtracking matcher would accept it. A question mark needs
  // exactly one character and takes a double-byte character whole; a star also matches nothing.
  const Case cases[] = {
      {"BANANA.TXT", "*", 0},
      {"BANANA.TXT", "*.TXT", 0},
      {"BANANA.TXT", "*A.TXT", -1},
      {"BANANA.TXT", "B?NANA.*", 0},
      {"BANANA.TXT", "BANANA.TXT", 0},
      {"BANANA.TXT", "BANANA.TX", -1},
      {"BANANA.TXT", "BANANA.TXTX", -1},
      {"BANANA.TXT", "??????.???", 0},
      {"BANANA.TXT", "**.TXT", 0},
      {"BANANA", "*A", -1},
      {"A", "*A", 0},
      {"", "*", 0},
      {"", "?", -1},
      {"表示.PNG", "表*.PNG", 0},
      {"表示.PNG", "?示.PNG", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Archive_MatchWildcard(&archive_, Sjis(c.name).data(), Sjis(c.pattern).data()), c.result)
        << c.name << " " << c.pattern;
  }
}

TEST_F(JapaneseArchive, SearchNamesAreUpperCasePaddedWithUnitsAndParity) {
  unsigned char name[kDxaSearchNameBytes];
  uint16_t units;
  uint16_t parity;
  // Three letters and one zero byte fill one 4-byte unit. The parity is the sum of the upper-case
  // bytes, 65 + 66 + 67 = 198, so it is the same for any spelling in ASCII case.
  ASSERT_EQ(Archive_MakeSearchName(&archive_, name, "abc", 3, &units, &parity), 0);
  EXPECT_EQ(units, 1);
  EXPECT_EQ(parity, 'A' + 'B' + 'C');
  EXPECT_EQ(std::memcmp(name, "ABC\0", 4), 0);
  // Four letters need a fifth byte for the zero, which rounds up to eight bytes, or two units.
  ASSERT_EQ(Archive_MakeSearchName(&archive_, name, "abcd", 4, &units, &parity), 0);
  EXPECT_EQ(units, 2) << "at least one zero byte";
  EXPECT_EQ(std::memcmp(name, "ABCD\0\0\0\0", 8), 0);
  const std::string sjis = Sjis("ａ表");  // multi-byte characters are copied as they are
  // The length counts bytes, not characters: two double-byte characters make 4, and their bytes
  // add up to 500 in the parity.
  ASSERT_EQ(Archive_MakeSearchName(&archive_, name, sjis.data(), 4, &units, &parity), 0);
  EXPECT_EQ(std::memcmp(name, sjis.data(), 4), 0);
  EXPECT_EQ(parity, 0x82 + 0x81 + 0x95 + 0x5C);
}

TEST_F(JapaneseArchive, EmptyEntryReadsAsEmpty) {
  DxaEntryStream stream;
  ASSERT_EQ(ArchiveStream_Open(&stream, &archive_, Sjis("BasicData/空.dat").data(), 0), 0);
  unsigned char buffer[8] = {};
  // Even an empty entry does not start at its end; the flag waits for the read below, which finds
  // nothing.
  EXPECT_EQ(ArchiveStream_Eof(&stream), 0);
  EXPECT_EQ(ArchiveStream_Read(&stream, buffer, 8), 0);
  EXPECT_EQ(ArchiveStream_Eof(&stream), -1);
  ArchiveStream_Close(&stream);
}

TEST_F(JapaneseArchive, ReadingPastTheEndAndSeekingClamp) {
  for (const char* path : {"Map/Map001.mps", "Sound/noise.raw"}) {  // decoded buffer, raw stream
    SCOPED_TRACE(path);
    DxaEntryStream stream;
    ASSERT_EQ(ArchiveStream_Open(&stream, &archive_, Sjis(path).data(), 0), 0);
    const int64_t size = static_cast<int64_t>(stream.fileEntry->dataSize);
    // Ten spare bytes make the request larger than the entry while the buffer can still hold
    // everything asked for.
    Bytes all(static_cast<size_t>(size) + 10);
    EXPECT_EQ(ArchiveStream_Read(&stream, all.data(), size + 10), size) << "cut to the bytes left";
    EXPECT_EQ(ArchiveStream_Eof(&stream), 0) << "the end flag comes with a read at the end";
    // Gets nothing and so leaves the first byte of the buffer alone, which the comparison after
    // the seeks depends on.
    EXPECT_EQ(ArchiveStream_Read(&stream, all.data(), 1), 0);
    EXPECT_EQ(ArchiveStream_Eof(&stream), -1);
    struct Case {
      int64_t offset;
      int origin;
      int64_t position;
    };
    // Each seek starts where the one before it ended, so the order matters. Origin 0 is the start,
    // 1 the current position, 2 the end, and an unknown origin such as 99 counts as the start.
    // Positions are clamped to the range 0 to size: size - 5 plus 100 gives size, and -1000000
    // from there gives 0. The last two rows go to 7 and then 7 + 2 = 9.
    const Case cases[] = {{-5, 2, size - 5}, {100, 1, size}, {-1000000, 1, 0}, {size + 9, 0, size},
                          {-3, 0, 0},        {7, 99, 7},     {2, 1, 9}};
    for (const Case& c : cases) {
      EXPECT_EQ(ArchiveStream_Seek(&stream, c.offset, c.origin), 0);
      EXPECT_EQ(ArchiveStream_Tell(&stream), c.position) << c.offset << " " << c.origin;
      EXPECT_EQ(ArchiveStream_Eof(&stream), 0) << "a seek clears the end flag";
    }
    unsigned char three[3];
    ASSERT_EQ(ArchiveStream_Read(&stream, three, 3), 3);
    // Offset 9 is where the last seek left the stream; a changed last row needs this number
    // changed too.
    EXPECT_EQ(std::memcmp(three, all.data() + 9, 3), 0) << "a read after a seek";
    ArchiveStream_Close(&stream);
  }
}

TEST(ArchiveReader, EntryLocationPointsAtTheStoredBytes) {
  const std::wstring path = DxaFixtures::ArchivePath("combo-nokey-c-plain.dxa");
  DxaArchive archive;
  Archive_ClearRecord(&archive);
  ASSERT_EQ(Archive_OpenFromFile(&archive, path.c_str(), nullptr), 0);
  const Bytes file = DxaFixtures::ReadFileBytes(path);
  int64_t offset = 0;
  int64_t size = 0;
  const std::string utf8 = TestSupport::Utf8(u8"picture\\表示.png");
  // The path comes in UTF-8 with its code named in the call, so it need not be in the archive's
  // own name code.
  ASSERT_EQ(Archive_GetEntryLocation(&archive, kCharCodeUtf8, utf8.c_str(), &offset, &size), 0);
  ASSERT_EQ(size, 1025);
  // Checked before the iterators below are formed, since a range past the end of the vector would
  // be undefined.
  ASSERT_LE(static_cast<size_t>(offset + size), file.size());
  // The offset counts from the start of the file. This entry is stored as it is, so the bytes
  // found there equal the generated contents directly.
  EXPECT_TRUE(Bytes(file.begin() + offset, file.begin() + offset + size) == DxaFixtures::GenBytes(21, 1025));
  EXPECT_EQ(Archive_GetEntryLocation(&archive, kCharCodeUtf8, "picture\\none.png", &offset, &size), -1);
  Archive_Close(&archive);
}

// ---- Damaged archives ----

// Opens the bytes from memory and from a file; both must fail.
void ExpectRefused(const Bytes& bytes, const std::string& what) {
  DxaArchive archive;
  Archive_ClearRecord(&archive);
  // Opened without copying, so the reader may decode inside this buffer; a separate copy lets the
  // check below see whether a refusal undid that.
  Bytes copy = bytes;
  EXPECT_EQ(
      Archive_OpenFromMemory(&archive, copy.data(), static_cast<int64_t>(copy.size()), 0, 0, nullptr, L"x"),
      -1)
      << what;
  EXPECT_TRUE(copy == bytes) << what << ": a refused image is left as it was";
  TestSupport::ScratchFolder folder(L"dxa_damaged");
  const std::wstring path = folder.File(L"damaged.dxa");
  ASSERT_TRUE(DxaFixtures::WriteFileBytes(path, bytes));
  // The record goes from one refused open straight into the next, so each refusal must also leave
  // it ready for use.
  EXPECT_EQ(Archive_OpenFromFile(&archive, path.c_str(), nullptr), -1) << what;
  EXPECT_EQ(Archive_OpenFromFileToMemory(&archive, path.c_str(), nullptr, 0), -1) << what;
}

TEST(ArchiveReader, RejectsCyclicDirectoryTable) {
  TestSupport::LogCapture log;
  for (const char* name : {"combo-nokey-u-plain.dxa", "combo-key-u-lz.dxa"}) {
    // The case with circling parents edits records 1 and 2 besides the root, so three must exist.
    const EditableArchive source(name);
    ASSERT_GE(source.DirectoryCount(), 3u);
    // A directory lists itself among its entries: walking into it would never end.
    EditableArchive self = source;
    // Starts behind the root and looks for a folder whose entry count, field 2, is not zero, as an
    // empty one has no entry to turn back on its folder.
    uint64_t directory = 1;
    while (directory < self.DirectoryCount() && self.Directory(directory, 2) == 0) ++directory;
    ASSERT_LT(directory, self.DirectoryCount());
    // Field 3 is the byte offset of the folder's first file entry, and an entry takes 72 bytes:
    // offset 144 is entry 2.
    const uint64_t first = self.Directory(directory, 3) / 72;
    // Turns the folder's first entry into a sub-directory. Field 5, the data offset of a file,
    // holds for a directory the byte offset of its own record at 32 bytes each, so directory 1 is
    // found at 32.
    self.SetFile(first, 1, self.File(first, 1) | kDxaAttributeDirectory);
    self.SetFile(first, 5, directory * 32);
    ExpectRefused(self.Encoded(), std::string(name) + ": directory inside itself");
    // Sub-directory entries pointing back at the root.
    EditableArchive back = source;
    // Offset 0 is the root's record, so each sub-folder entry now leads back to the start.
    for (uint64_t i = 0; i < back.FileCount(); ++i)
      if (back.IsDirectoryFile(i)) back.SetFile(i, 5, 0);
    ExpectRefused(back.Encoded(), std::string(name) + ": sub-directory is the root");
    // Parent links that go round.
    EditableArchive parents = source;
    // Field 1 is the offset of the parent's record: record 1 now names 64, which is record 2, and
    // record 2 names 32, which is record 1.
    parents.SetDirectory(1, 1, 64);
    parents.SetDirectory(2, 1, 32);
    ExpectRefused(parents.Encoded(), std::string(name) + ": parents in a circle");
  }
  EXPECT_TRUE(log.Contains(TestSupport::Utf8(u8"DXA アーカイブのテーブルが壊れています")));
}

TEST(ArchiveReader, RejectsTablesPointingOutOfRange) {
  // Tells which table record a case edits: the root's directory record, or the first suitable file
  // or sub-folder entry in the root.
  enum Target { Root, RegularFile, SubDirectory };
  struct Case {
    const char* what;
    Target target;
    int field;
    uint64_t value;
  };
  const EditableArchive source("combo-nokey-u-plain.dxa");
  // Two values aim at 64-bit arithmetic. The count 2^58 times 72 bytes passes 2^64 and wraps to
  // 2^61. The size 2^64 - 6 added to a data offset of 100 wraps to 94, which looks in range. An
  // offset of 0 as the root's parent would make the root its own parent, and 3 is no multiple of
  // the 72-byte entry size.
  const Case cases[] = {
      {"file count past the table", Root, 2, 1000000},
      {"file count that overflows", Root, 2, 0x0400000000000000ull},
      {"first file past the table", Root, 3, 1ull << 40},
      {"first file not on an entry", Root, 3, 3},
      {"parent of the root", Root, 1, 0},
      {"name offset past the block", RegularFile, 0, 1ull << 33},
      {"name offset at the block end", RegularFile, 0, source.header.tableBlockSize - 2},
      {"data offset past the file", RegularFile, 5, 1ull << 50},
      {"data size past the file", RegularFile, 6, 1ull << 45},
      {"data size that overflows", RegularFile, 6, ~0ull - 5},
      {"Huffman size past the file", RegularFile, 8, 1ull << 40},
      {"directory entry past the table", SubDirectory, 5, 1ull << 20},
  };
  for (const Case& c : cases) {
    EditableArchive archive = source;
    if (c.target == Root) {
      archive.SetDirectory(0, c.field, c.value);
    } else {
      // The entries the root lists (the table may start with the root's own entry).
      uint64_t entry = archive.Directory(0, 3) / 72;
      // Skips entries of the wrong kind and, for files, empty ones, so that the edited offset or
      // size belongs to an entry that has data. The count check comes first and keeps the reads
      // inside the table.
      while (entry < archive.FileCount() && (archive.IsDirectoryFile(entry) != (c.target == SubDirectory) ||
                                             (c.target == RegularFile && archive.File(entry, 6) == 0)))
        ++entry;
      ASSERT_LT(entry, archive.FileCount()) << c.what;
      archive.SetFile(entry, c.field, c.value);
    }
    ExpectRefused(archive.Encoded(), c.what);
  }
  struct HeaderCase {
    const char* what;
    size_t offset;
    size_t bytes;
    uint64_t value;
  };
  // Here the tables stay intact and only the header misplaces them. The size 16 is less than the
  // 32 bytes of a single directory record, so not even the root would fit.
  const HeaderCase headerCases[] = {
      {"table block past the file", 16, 8, 1ull << 40},
      {"file table past the block", 24, 8, 1ull << 31},
      {"directory table past the block", 32, 8, 1ull << 31},
      {"directory table off by one", 32, 8, source.header.directoryTableOffset + 1},
      {"table block larger than stored", 4, 4, source.header.tableBlockSize + 100ull},
      {"table block too small for a root", 4, 4, 16},
  };
  for (const HeaderCase& c : headerCases) {
    EditableArchive archive = source;
    Bytes bytes = archive.Encoded();
    // Patched after encoding, so nothing recalculates the field. Copying the first bytes of the
    // 64-bit value takes its low part, as Windows is little-endian; for the 4-byte size field the
    // value must fit into 32 bits.
    std::memcpy(bytes.data() + c.offset, &c.value, c.bytes);
    ExpectRefused(bytes, c.what);
  }
}

// The edited-archive tests loop over this list, so a new open mode has to be added here by hand to
// be covered.
const OpenMode kAllModes[] = {
    OpenMode::File,       OpenMode::FileAsyncEntries, OpenMode::FileToMemory, OpenMode::FileToMemoryAsync,
    OpenMode::MemoryCopy, OpenMode::MemoryInPlace,    OpenMode::MemoryKeep};

// The LZ size in the table must be the LZ stream's own size. With only the ends of the stream
// Huffman-coded, a larger table size puts the tail in the wrong place, and the stream still
// decodes to the right length: the entry must be refused, not read with a wrong end.
TEST(ArchiveReader, RefusesPartlyHuffmanEntryWhoseLzSizeDiffersFromItsStream) {
  TestSupport::LogCapture log;
  const FixtureArchive& fixture = DxaFixtures::FindArchive("partial-lz-u.dxa");
  const EditableArchive source("partial-lz-u.dxa");
  // The setting is in kilobytes for each end of the stream. With 1, a stream longer than 2048
  // bytes keeps an uncoded middle, and the test needs that gap.
  ASSERT_EQ(source.header.huffmanKb, 1);
  TestSupport::ScratchFolder folder(L"dxa_lz_size");
  const std::wstring path = folder.File(L"edited.dxa");
  struct Case {
    const char* entry;
    int64_t change;
  };
  const Case cases[] = {{"RANDOM5000.BIN", 1},  {"RANDOM5000.BIN", 8},  {"RANDOM5000.BIN", 64},
                        {"RANDOM5000.BIN", -1}, {"RANDOM5000.BIN", -9}, {"MIXED9000.BIN", 1},
                        {"MIXED9000.BIN", 8},   {"MIXED9000.BIN", 64},  {"MIXED9000.BIN", -1}};
  for (const Case& c : cases) {
    EditableArchive archive = source;
    const uint64_t entry = archive.FileNamed(c.entry);
    ASSERT_LT(entry, archive.FileCount()) << c.entry;
    // Field 7 is the LZ size and field 8 the Huffman size, where kDxaNone marks an entry that is
    // not Huffman-coded.
    const uint64_t lzSize = archive.File(entry, 7);
    ASSERT_NE(archive.File(entry, 8), kDxaNone) << c.entry << " is Huffman-coded";
    ASSERT_GT(lzSize, 2048u) << c.entry << ": only the ends of its LZ stream are Huffman-coded";
    // A negative change becomes a huge unsigned number, but the addition wraps round, so -1 still
    // gives the LZ size less one.
    archive.SetFile(entry, 7, lzSize + c.change);
    ASSERT_TRUE(DxaFixtures::WriteFileBytes(path, archive.Encoded()));
    for (OpenMode mode : kAllModes) {
      SCOPED_TRACE(std::string(c.entry) + " LZ size " + std::to_string(c.change) + ", " + ModeName(mode));
      OpenArchive open(fixture, mode, path);
      // The open checks the tables, not the streams, so the mismatch can only come out when the
      // entry itself is opened or read.
      ASSERT_EQ(open.result(), 0) << "the tables are sound";
      const std::string inner = DxaFixtures::InArchiveCode(c.entry, 932);
      Bytes data;
      if (mode == OpenMode::FileAsyncEntries) {
        // Decoded after the background read: the damage shows as an entry that reads empty.
        if (ReadEntry(open.get(), inner, 1, &data)) {
          EXPECT_TRUE(data.empty());
        }
      } else {
        EXPECT_FALSE(ReadEntry(open.get(), inner, 0, &data));
      }
      // Read from the same open record after the failure, which shows that the damage stays with
      // one entry.
      ASSERT_TRUE(
          ReadEntry(open.get(), DxaFixtures::InArchiveCode("Full/runs.bin", 932), open.async(), &data));
      EXPECT_TRUE(data == DxaFixtures::GenBytes(2, 3000)) << "a sibling still reads";
    }
  }
  EXPECT_TRUE(log.Contains(TestSupport::Utf8(u8"DXA アーカイブのファイルデータが壊れています")));
}

// A folder without entries has nothing at its first-entry offset, whatever a packer put there;
// a folder with entries still needs an aligned offset whose entries lie inside the table.
TEST(ArchiveReader, EmptyFolderFirstEntryFieldIsNotRead) {
  const FixtureArchive& fixture = DxaFixtures::FindArchive("partial-lz-u.dxa");
  const EditableArchive source("partial-lz-u.dxa");
  const uint64_t empty = source.DirectoryNamed("EMPTY");
  const uint64_t full = source.DirectoryNamed("FULL");
  // Fixes what the cases rely on: one folder with no entries and one with two.
  ASSERT_EQ(source.Directory(empty, 2), 0u);
  ASSERT_EQ(source.Directory(full, 2), 2u);
  // Rounded down to a multiple of 8, so the value is refused for its range and not for its
  // alignment. The rounding takes off at most 7 of the 64 added: a block of 1007 bytes gives 1064,
  // still 57 past the end.
  const uint64_t pastTable = (source.header.tableBlockSize + 64) & ~7ull;
  TestSupport::ScratchFolder folder(L"dxa_empty_folder");
  const std::wstring path = folder.File(L"edited.dxa");
  struct Case {
    const char* what;
    uint64_t directory;
    uint64_t firstEntry;
    bool opens;
  };
  const Case cases[] = {
      {"empty folder, first entry 0", empty, 0, true},
      {"empty folder, first entry -1", empty, kDxaNone, true},
      {"empty folder, first entry 4", empty, 4, true},
      {"empty folder, first entry 2^40", empty, 1ull << 40, true},
      {"empty folder, first entry past the table", empty, pastTable, true},
      {"folder with entries, first entry misaligned", full, source.Directory(full, 3) + 4, false},
      {"folder with entries, first entry -1", full, kDxaNone, false},
      {"folder with entries, first entry past the table", full, pastTable, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EditableArchive archive = source;
    // Only field 3, the first-entry offset, changes; the entry count stays and decides whether
    // that offset matters.
    archive.SetDirectory(c.directory, 3, c.firstEntry);
    if (!c.opens) {
      ExpectRefused(archive.Encoded(), c.what);
      continue;
    }
    ASSERT_TRUE(DxaFixtures::WriteFileBytes(path, archive.Encoded()));
    // A successful open is not enough: the full comparison with the manifest shows that the edit
    // changed neither listing nor contents.
    for (OpenMode mode : kAllModes) CheckArchive(fixture, mode, path);
  }
}

// Mutated copies of the fixture archives: each open or read either works or fails cleanly.
// Reads of what opened go through every entry, so damaged data is decoded too.
void ExerciseDamaged(DxaArchive* archive, int* entriesRead) {
  // A damaged name may read as "\\" or "..": each directory is walked once.
  std::set<const DxaDirectoryEntry*> seen{archive->directoryTable};
  // Folders still to be walked are kept on a fixed stack instead of recursing, so damaged nesting
  // cannot use up the call stack; folders found while it is full are left out.
  const DxaDirectoryEntry* stack[64];
  int depth = 0;
  stack[depth++] = archive->directoryTable;
  std::vector<unsigned char> buffer(4096);
  while (depth > 0) {
    const DxaDirectoryEntry* directory = stack[--depth];
    // Set directly from the table pointer, because a damaged name may not lead back to its own
    // folder.
    archive->currentDirectory = directory;
    FileInfoW info;
    // The zero padding lets the same bytes read as a terminated star in single-byte codes and in
    // UTF-16.
    static const char kAll[4] = {'*', 0, 0, 0};
    FileFindHandle find = Archive_FindFirst(archive, kAll, &info);
    if (find == -1) continue;
    do {
      const std::wstring name = info.name;
      // In a do-while loop this jumps to the condition, so the search still moves on to the next
      // entry.
      if (name == L"." || name == L"..") continue;
      if (info.isDirectory) {
        // The string is filled with zeros and at most 500 bytes are converted, so a terminator
        // always follows the name.
        std::string folder(512, '\0');
        WideCharToMultiByte(932, 0, name.c_str(), -1, folder.data(), 500, nullptr, nullptr);
        // The order counts: the folder is marked as seen only after the change worked and the
        // stack has room.
        if (Archive_ChangeDir(archive, folder.c_str(), 1) == 0 && depth < 64 &&
            seen.insert(archive->currentDirectory).second)
          stack[depth++] = archive->currentDirectory;
        // Put back whether or not the change worked, since the names that follow are looked up
        // relative to this folder.
        archive->currentDirectory = directory;
        continue;
      }
      std::string file(512, '\0');
      WideCharToMultiByte(932, 0, name.c_str(), -1, file.data(), 500, nullptr, nullptr);
      DxaEntryStream stream;
      // A refusal is a valid outcome for damaged data; only entries that open are read and
      // counted.
      if (ArchiveStream_Open(&stream, archive, file.c_str(), 0) != 0) continue;
      while (ArchiveStream_Read(&stream, buffer.data(), static_cast<int64_t>(buffer.size())) > 0) {
      }
      // Asks for ten bytes three before the end, so the read has to be cut short; in an entry of
      // fewer than three bytes the seek stops at 0.
      ArchiveStream_Seek(&stream, -3, 2);
      ArchiveStream_Read(&stream, buffer.data(), 10);
      ArchiveStream_Close(&stream);
      ++*entriesRead;
    } while (Archive_FindNextCore(reinterpret_cast<DxaFindRecord*>(find), &info) == 0);
    Archive_FindClose(reinterpret_cast<DxaFindRecord*>(find));
  }
}

TEST(ArchiveReader, SurvivesCorruptionSweep) {
  Log_SetFileOutput(0);  // thousands of refusals: keep the log file out of it
  const char* names[] = {"combo-key-c-lzhuff.dxa",
                         "combo-nokey-u-plain.dxa",
                         "combo-key-u-lz.dxa",
                         "combo-key-c-huff.dxa",
                         "per-file.dxa",
                         "kb0.dxa",
                         "escape0.dxa",
                         "writer-utf16-repeat-k0.dxa"};
  std::vector<Bytes> sources;
  std::vector<EditableArchive> editable;
  for (const char* name : names)
    sources.push_back(DxaFixtures::ReadFileBytes(DxaFixtures::ArchivePath(name)));
  editable.emplace_back("combo-nokey-u-plain.dxa");
  editable.emplace_back("combo-key-u-lz.dxa");
  TestSupport::ScratchFolder folder(L"dxa_sweep");
  const std::wstring path = folder.File(L"sweep.dxa");

  // The seed is fixed, so a failing round comes back when the same build runs again.
  std::mt19937 random(20261212);
  int opened = 0;
  int refused = 0;
  int entriesRead = 0;
  const int kRounds = 10000;
  for (int round = 0; round < kRounds; ++round) {
    Bytes bytes;
    // Kind 0 overwrites single bytes, 1 cuts the file short, 2 alters the stored table block and 3
    // edits a decoded table field.
    const int kind = static_cast<int>(random() % 4);
    if (kind == 3) {
      // A table field set to an edge value: decoded, changed and encoded again.
      EditableArchive archive = editable[random() % editable.size()];
      // The values lie around the 8-byte alignment and the record sizes 32 and 72. Adding one
      // entry size to 2^64 - 72 wraps to exactly 0, and 2^63 turns negative when taken as signed.
      const uint64_t edges[] = {0,
                                1,
                                7,
                                8,
                                31,
                                32,
                                72,
                                0xFFFFFFFFull,
                                ~0ull,
                                ~0ull - 71,
                                1ull << 63,
                                archive.header.tableBlockSize,
                                static_cast<uint64_t>(random())};
      const uint64_t value = edges[random() % (sizeof(edges) / sizeof(edges[0]))];
      // File entries have fields 0 to 8 and directory records fields 0 to 3; the two moduli must
      // follow if either layout changes.
      if (random() % 2 == 0) {
        archive.SetFile(random() % archive.FileCount(), static_cast<int>(random() % 9), value);
      } else {
        archive.SetDirectory(random() % archive.DirectoryCount(), static_cast<int>(random() % 4), value);
      }
      bytes = archive.Encoded();
    } else {
      bytes = sources[random() % sources.size()];
      if (kind == 0) {
        // Random bytes changed, half of the time inside the header.
        const int changes = 1 + static_cast<int>(random() % 8);
        for (int i = 0; i < changes; ++i) {
          const size_t at = random() % 2 == 0 ? random() % 64 : random() % bytes.size();
          bytes[at] = static_cast<unsigned char>(random());
        }
      } else if (kind == 1) {
        // The new length is at most one byte less than the old and may be 0, so an empty image is
        // among the inputs.
        bytes.resize(random() % bytes.size());
      } else {
        // Bytes of the stored table block changed.
        DxaHeader header;
        std::memcpy(&header, bytes.data(), sizeof(header));
        // Keeps the span below positive, as a modulus of zero would be undefined.
        if (header.tableBlockStart >= bytes.size()) continue;
        const size_t span = bytes.size() - static_cast<size_t>(header.tableBlockStart);
        // The mask is between 1 and 255 and never 0, so each step really changes the byte it hits.
        for (int i = 0; i < 3; ++i)
          bytes[static_cast<size_t>(header.tableBlockStart) + random() % span] ^=
              static_cast<unsigned char>(1 + random() % 255);
      }
    }
    DxaArchive archive;
    Archive_ClearRecord(&archive);
    int result;
    // One round in 40 goes through a file, 250 at most, which keeps disk writes few; the rest open
    // from memory.
    if (round % 40 == 0) {
      ASSERT_TRUE(DxaFixtures::WriteFileBytes(path, bytes));
      result = Archive_OpenFromFile(&archive, path.c_str(), nullptr);
    } else {
      // The two remainders switch copy and keep independently: round 1 sets neither, round 3 copy,
      // round 5 keep and round 15 both.
      result = Archive_OpenFromMemory(&archive, bytes.data(), static_cast<int64_t>(bytes.size()),
                                      round % 3 == 0, round % 5 == 0, nullptr, L"sweep");
    }
    if (result == 0) {
      ++opened;
      ExerciseDamaged(&archive, &entriesRead);
      // Must happen inside the round, because the image the record may be using is freed when the
      // round ends.
      Archive_Close(&archive);
    } else {
      ++refused;
      EXPECT_EQ(archive.tableBlock, nullptr);
    }
  }
  // The setting outlives this test, so it is switched back on for those that follow.
  Log_SetFileOutput(1);
  // The lower limits make sure that the mutations reach both outcomes and that entries are really
  // decoded; a sweep in which nearly everything was refused would exercise little of the reader.
  EXPECT_GT(opened, 100);
  EXPECT_GT(refused, 100);
  EXPECT_GT(entriesRead, 500);
}

}  // namespace
