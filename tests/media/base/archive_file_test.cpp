/*
 * Checks that a path such as Data\Map\Map001.mps is served from an archive named after one of its
 * folders, here Data.zorv. The tests reach it through file handles, through the current access
 * table and by direct calls to the archive layer. Key, extension, search order, cached archives
 * and open files are state of the whole process, so the fixture resets the settings before each
 * test and ends the layer after it. An archive is opened on first use and then cached with its
 * key, so a test sets the key before the first read or ends the layer in between. Expected
 * contents are regenerated from a seed and a size.
 */
#include "media/base/archive_file.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include "media/base/thread.h"
#include "tests/media/base/dxa_fixtures.h"
#include "tests/media/base/log_capture.h"

namespace {

using namespace DiVod;
using DxaFixtures::Bytes;

// A game folder of its own as the current folder, with Data.zorv made from a fixture archive
// (the Japanese tree under the default key).
class ArchiveLayerTest : public testing::Test {
 protected:
  // The tests use relative paths, so the scratch folder has to become the current folder first.
  // The settings are put back to known values because an earlier test in the same process may have
  // changed them. Nothing here starts the layer; the first open does that.
  void SetUp() override {
    GetCurrentDirectoryW(MAX_PATH, previousFolder_);
    folder_ = scratch_.path();
    ASSERT_TRUE(SetCurrentDirectoryW(folder_.c_str()));
    Archive_SetExtensionW(L"zorv");
    Archive_SetKeyString(nullptr);
    Archive_SetFolderFirst(0);
    Archive_SetUse(1);
    PlaceArchive("combo-key-c-lzhuff.dxa", L"Data.zorv");
  }
  // Ends the layer while the scratch folder still exists, which drops cached archives and streams
  // a test left open. The result is not checked, since a test that never started the layer gets -1
  // here. The old current folder comes back before scratch_ is destroyed, because Windows does not
  // remove a folder that is a process's current one.
  void TearDown() override {
    Archive_TerminateLayer();
    SetCurrentDirectoryW(previousFolder_);
  }

  // Creates no folders, so a name with a subfolder needs that folder beforehand. A failed ASSERT
  // leaves just this helper; the calling test runs on, though it is marked as failed.
  void PlaceArchive(const char* fixture, const std::wstring& name) {
    const Bytes bytes = DxaFixtures::ReadFileBytes(DxaFixtures::ArchivePath(fixture));
    ASSERT_FALSE(bytes.empty());
    ASSERT_TRUE(DxaFixtures::WriteFileBytes(folder_ + L"\\" + name, bytes));
  }
  void PlaceFile(const std::wstring& name, const std::string& text) {
    const std::wstring path = folder_ + L"\\" + name;
    // The search starts behind the separator that follows folder_, so just the folders within name
    // are created. For Data\Map\Map001.mps these are Data, then Data\Map. The result of
    // CreateDirectoryW is ignored because it also fails for a folder that already exists; a real
    // failure shows up in the write below.
    for (size_t at = path.find(L'\\', folder_.size() + 1); at != std::wstring::npos;
         at = path.find(L'\\', at + 1))
      CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
    ASSERT_TRUE(DxaFixtures::WriteFileBytes(path, Text(text)));
  }

  // The whole file through the current access table; false when it cannot be opened.
  static bool ReadAll(const std::wstring& path, Bytes* out, int* inArchive = nullptr) {
    // The table is fetched anew on each call, so a switch made by Archive_SetUse or
    // File_SetAccessFunctionsW counts from the next read.
    const FileAccessFunctions* access = File_GetAccessFunctions();
    void* stream = access->Open(path.c_str(), 0, 1, 0);
    // A failed open leaves both out and inArchive as they were, so a caller must not read them
    // after false.
    if (stream == nullptr) return false;
    if (inArchive != nullptr) *inArchive = access->IsInArchive(stream);
    out->clear();
    unsigned char chunk[1000];
    // Reads on until a call delivers nothing instead of stopping at a short read, because the end
    // flag checked below is set by a read that starts at the end. With elements of one byte, got
    // is a byte count: 2047 bytes arrive as 1000, 1000 and 47, then 0 ends the loop. An empty file
    // ends at the first read and still returns true.
    for (;;) {
      const int64_t got = access->Read(chunk, 1, sizeof(chunk), stream);
      if (got <= 0) break;
      out->insert(out->end(), chunk, chunk + got);
    }
    EXPECT_NE(access->Eof(stream), 0);
    EXPECT_EQ(access->Close(stream), 0);
    return true;
  }

  static Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

  TestSupport::ScratchFolder scratch_{L"dxa_layer"};
  // Holds no trailing separator: paths inside are built by adding one, and the probing test
  // appends the extension directly to name a file beside the folder.
  std::wstring folder_;
  wchar_t previousFolder_[MAX_PATH];
};

// Compares function pointers, so it also proves that the Archive_SetUse(1) from SetUp selects the
// layer's own functions and still counts as the default table.
TEST_F(ArchiveLayerTest, IsTheDefaultAccessTable) {
  const FileAccessFunctions* current = File_GetAccessFunctions();
  EXPECT_EQ(current->Open, ArchiveLayer_Open);
  EXPECT_EQ(current->FindFirst, ArchiveLayer_FindFirst);
  EXPECT_EQ(File_IsDefaultAccessTable(), 1);
}

TEST_F(ArchiveLayerTest, FindsFilesInsideTheArchiveNamedAfterAFolder) {
  // The seed and size are enough to rebuild the expected content with GenBytes.
  struct Case {
    const wchar_t* path;
    uint32_t seed;
    size_t size;
  };
  // The paths mix both separators, differing case, Japanese names, nested folders, a file at the
  // archive's root and an empty file, which must open and give zero bytes.
  const Case cases[] = {
      {L"Data\\Map\\Map001.mps", 13, 2047},   {L"Data/map/MAP002.MPS", 3, 2048},
      {L"data\\Picture\\表示.png", 21, 1025}, {L"Data\\Map\\深い\\さらに深い\\奥.txt", 17, 700},
      {L"Data\\root.txt", 101, 100},          {L"Data\\BasicData\\空.dat", 9, 0},
  };
  for (const Case& c : cases) {
    Bytes data;
    // Starts at a value that is neither yes nor no, so the check below fails if IsInArchive's
    // answer is not stored.
    int inArchive = -1;
    ASSERT_TRUE(ReadAll(c.path, &data, &inArchive)) << DxaFixtures::Narrow(c.path);
    EXPECT_EQ(inArchive, 1);
    EXPECT_TRUE(data == DxaFixtures::GenBytes(c.seed, c.size)) << DxaFixtures::Narrow(c.path);
  }
  Bytes data;
  // An entry missing from the archive fails, and so does a path that spells out the extension: the
  // archive is addressed as Data, not as Data.zorv. The open count of 0 shows that failed opens
  // keep no slot either.
  EXPECT_FALSE(ReadAll(L"Data\\Map\\Map009.mps", &data));
  EXPECT_FALSE(ReadAll(L"Data.zorv\\root.txt", &data));
  EXPECT_EQ(ArchiveLayer_GetOpenFileCount(), 0);
}

TEST_F(ArchiveLayerTest, FileHandlesReadFromArchives) {
  const HandleId file = File_OpenRead("Data\\Map\\Map001.mps", 0);
  // A valid handle is above 0; the missing file at the end gives exactly 0.
  ASSERT_GT(file, 0);
  Bytes data(2047);
  EXPECT_EQ(File_ReadData(data.data(), data.size(), file), 2047);
  EXPECT_TRUE(data == DxaFixtures::GenBytes(13, 2047));
  Handle_Delete(file);
  EXPECT_EQ(File_GetSizeByPath("Data\\mid\\m3073"), 3073);
  EXPECT_EQ(File_OpenRead("Data\\Map\\none.mps", 0), 0);
}

// Each successful lookup adds a reference to the archive, hence 1 and then 2. The test never drops
// them and leaves that to the end of the layer in TearDown.
TEST_F(ArchiveLayerTest, FindArchiveGivesTheInnerPathInTheArchiveCode) {
  int index = -1;
  char inner[256] = {};
  ASSERT_EQ(ArchiveLayer_FindArchive(L"Data\\Map\\Map001.mps", &index, inner, sizeof(inner)), 0);
  EXPECT_STREQ(inner, "MAP\\MAP001.MPS");
  EXPECT_EQ(ArchiveLayer_GetReferenceCount(index), 1);
  ASSERT_EQ(ArchiveLayer_FindArchive(L"Data/Picture/表示.png", &index, inner, sizeof(inner)), 0);
  // The inner path is upper case with backslashes, whatever the caller wrote. In Shift_JIS the
  // first character is the bytes 95 5C, and 5C is also the code of the backslash, so code that
  // splits this path byte by byte must skip second bytes of two-byte characters.
  EXPECT_EQ(std::string(inner), std::string("PICTURE\\") + "\x95\x5C\x8E\xA6" + ".PNG");
  EXPECT_EQ(ArchiveLayer_GetReferenceCount(index), 2);
  EXPECT_EQ(ArchiveLayer_FindArchive(L"Other\\Map001.mps", &index, inner, sizeof(inner)), -1);
  EXPECT_EQ(ArchiveLayer_FindArchive(L"Data", &index, inner, sizeof(inner)), -1)
      << "the name itself is no folder";
}

// Candidates are probed from the outermost folder in; then the last archive is remembered and
// the next file under its folder goes there without probing. A broken archive on an outer
// candidate path shows every probe in the log.
TEST_F(ArchiveLayerTest, ProbesOutermostFirstThenRemembersTheLastArchive) {
  TestSupport::LogCapture log;
  // For a scratch folder X this names X.zorv, the candidate for the folder X itself, which is
  // tried before X\Data.zorv. The file lies beside the scratch folder, so the test deletes it
  // itself.
  const std::wstring outer = folder_ + L".zorv";
  // A hundred bytes of x are no archive, so each probe of this file logs the message once and the
  // count of messages is the count of probes.
  ASSERT_TRUE(DxaFixtures::WriteFileBytes(outer, Bytes(100, 'x')));
  const std::string probeMessage =
      TestSupport::Utf8(u8"DXA アーカイブではないか、対応していないバージョンです");
  Bytes data;
  ASSERT_TRUE(ReadAll(L"Data\\Map\\Map001.mps", &data));
  EXPECT_EQ(log.Count(probeMessage), 1u);
  ASSERT_TRUE(ReadAll(L"Data\\Sound\\a.ogg", &data));
  ASSERT_TRUE(ReadAll(L"Data\\tiny\\s7", &data));
  EXPECT_EQ(log.Count(probeMessage), 1u) << "no probing for the next files under Data";
  // The broken candidate was not cached; the one archive counted is Data.zorv.
  EXPECT_EQ(ArchiveLayer_GetArchiveCount(), 1);
  DeleteFileW(outer.c_str());
}

TEST_F(ArchiveLayerTest, ArchiveFirstOrFolderFirst) {
  // Puts a real folder Data next to Data.zorv, so the same path exists in both places with
  // different contents.
  PlaceFile(L"Data\\Map\\Map001.mps", "from the disk");
  PlaceFile(L"Data\\disk_only.txt", "only on disk");
  Bytes data;
  int inArchive = -1;
  ASSERT_TRUE(ReadAll(L"Data\\Map\\Map001.mps", &data, &inArchive));
  EXPECT_EQ(inArchive, 1);
  EXPECT_TRUE(data == DxaFixtures::GenBytes(13, 2047));
  // With the archive first, a file it does not hold is still found on the disk.
  ASSERT_TRUE(ReadAll(L"Data\\disk_only.txt", &data, &inArchive));
  EXPECT_EQ(inArchive, 0);
  EXPECT_TRUE(data == Text("only on disk"));

  // The order takes effect at once, even though Data.zorv is already cached. Map002.mps is not on
  // the disk, so the search falls through to the archive.
  Archive_SetFolderFirst(1);
  ASSERT_TRUE(ReadAll(L"Data\\Map\\Map001.mps", &data, &inArchive));
  EXPECT_EQ(inArchive, 0);
  EXPECT_TRUE(data == Text("from the disk"));
  ASSERT_TRUE(ReadAll(L"Data\\Map\\Map002.mps", &data, &inArchive));
  EXPECT_EQ(inArchive, 1);
  Archive_SetFolderFirst(0);
}

TEST_F(ArchiveLayerTest, ArchivesInDeeperFolders) {
  CreateDirectoryW((folder_ + L"\\Game").c_str(), nullptr);
  PlaceArchive("key3.dxa", L"Game\\Pack.zorv");
  // The key has to be set before the first read under Pack, since that read opens the archive and
  // fixes its key.
  Archive_SetKeyString("abc");
  Bytes data;
  ASSERT_TRUE(ReadAll(L"Game\\Pack\\a\\b\\c.txt", &data));
  EXPECT_TRUE(data == DxaFixtures::GenBytes(1, 600));
  ASSERT_TRUE(ReadAll(L"Game\\Pack\\x.bin", &data));
  EXPECT_TRUE(data == DxaFixtures::GenBytes(12, 300));
}

TEST_F(ArchiveLayerTest, KeyStringKeepsItsFirst63Bytes) {
  DeleteFileW((folder_ + L"\\Data.zorv").c_str());
  PlaceArchive("key100.dxa", L"Data.zorv");
  // The key is 37 bytes plus 21 characters of three bytes, 100 in all. A cut at 63 keeps 26 bytes
  // of the Japanese part: eight whole characters and two bytes of the ninth. The limit therefore
  // counts bytes and may split a character.
  const std::string key =
      std::string(37, 'K') + TestSupport::Utf8(u8"鍵鍵鍵鍵鍵鍵鍵鍵鍵鍵鍵鍵鍵鍵鍵鍵鍵鍵鍵鍵鍵");
  ASSERT_EQ(key.size(), 100u);
  Archive_SetKeyString(key.c_str());
  Bytes data;
  ASSERT_TRUE(ReadAll(L"Data\\a\\b\\c.txt", &data));
  EXPECT_TRUE(data == DxaFixtures::GenBytes(1, 600));
  // Cached archives keep their key: the new key string counts from the next start.
  Archive_TerminateLayer();
  Archive_SetKeyString(nullptr);
  EXPECT_FALSE(ReadAll(L"Data\\a\\b\\c.txt", &data)) << "the default key does not open it";
}

TEST_F(ArchiveLayerTest, ExtensionOfSixtyFourUnitsFallsBackToTheDefault) {
  PlaceArchive("key3.dxa", L"Pack.DXA");
  Archive_SetKeyString("abc");
  Bytes data;
  // One unit over the limit does not cut the extension but brings back the default, under which
  // Pack.DXA is found.
  Archive_SetExtensionW(std::wstring(64, L'x').c_str());
  EXPECT_TRUE(ReadAll(L"Pack\\y.txt", &data));
  // Drops the cached Pack, so that the read after the next extension change has to find the file
  // again.
  Archive_TerminateLayer();
  Archive_SetExtensionW(L"");
  EXPECT_TRUE(ReadAll(L"Pack\\y.txt", &data));
  Archive_TerminateLayer();
  const std::wstring long63(63, L'y');
  PlaceArchive("key3.dxa", L"Other." + long63);
  Archive_SetExtension(std::string(63, 'y').c_str());
  EXPECT_TRUE(ReadAll(L"Other\\y.txt", &data)) << "63 units are kept";
  // Pack.DXA no longer matches, which shows that the long extension really replaced the default.
  EXPECT_FALSE(ReadAll(L"Pack\\y.txt", &data));
}

TEST_F(ArchiveLayerTest, SetUseFollowsOnlyTheBuiltInTable) {
  ASSERT_EQ(File_GetAccessFunctions()->Open, ArchiveLayer_Open);
  Archive_SetUse(0);
  EXPECT_EQ(Archive_GetUse(), 0);
  // Switching archives off swaps the built-in table for the disk functions, yet the table still
  // counts as the default one.
  EXPECT_EQ(File_GetAccessFunctions()->Open, DiskAccess_Open);
  EXPECT_EQ(File_IsDefaultAccessTable(), 1);
  Bytes data;
  EXPECT_FALSE(ReadAll(L"Data\\Map\\Map001.mps", &data)) << "archives off";
  Archive_SetUse(1);
  EXPECT_EQ(File_GetAccessFunctions()->Open, ArchiveLayer_Open);
  EXPECT_TRUE(ReadAll(L"Data\\Map\\Map001.mps", &data));

  // A table the program installed stays through the switch.
  FileAccessFunctions custom = *ArchiveLayer_GetAccessFunctions();
  // The mix of a disk Open and an archive Close matches neither built-in table, so checking both
  // members shows whether the switch replaced the custom table.
  custom.Open = DiskAccess_Open;
  File_SetAccessFunctionsW(&custom);
  Archive_SetUse(0);
  EXPECT_EQ(File_GetAccessFunctions()->Open, DiskAccess_Open);
  EXPECT_EQ(File_GetAccessFunctions()->Close, ArchiveLayer_Close);
  Archive_SetUse(1);
  EXPECT_EQ(File_GetAccessFunctions()->Close, ArchiveLayer_Close);
  // Null removes the custom table and returns to the built-in one, which follows the last
  // Archive_SetUse, here 1.
  File_SetAccessFunctionsW(nullptr);
  EXPECT_EQ(File_GetAccessFunctions()->Open, ArchiveLayer_Open);
}

TEST_F(ArchiveLayerTest, PreloadServesFilesFromMemoryUntilReleased) {
  const std::wstring onDisk = folder_ + L"\\Data.zorv";
  for (int async : {0, 1}) {
    SCOPED_TRACE(async);
    // Both modes must give the same results: even with async set, the archive can be looked up and
    // read straight after the call.
    ASSERT_EQ(Archive_Preload("Data.zorv", async), 0);
    const int index = ArchiveLayer_FindCached(onDisk.c_str());
    ASSERT_GE(index, 0);
    EXPECT_EQ(ArchiveLayer_GetArchive(index)->inMemory, 1);
    // The preload itself holds this reference, which is why ArchiveLayer_CloseUnused below leaves
    // the archive alone.
    EXPECT_EQ(ArchiveLayer_GetReferenceCount(index), 1);
    Bytes data;
    ASSERT_TRUE(ReadAll(L"Data\\mid\\m3073", &data));
    EXPECT_TRUE(data == DxaFixtures::GenBytes(94, 3073));
    // The file on disk goes: what is read now comes from memory.
    ASSERT_TRUE(MoveFileW(onDisk.c_str(), (onDisk + L".away").c_str()));
    ASSERT_TRUE(ReadAll(L"Data\\Map\\Map002.mps", &data));
    EXPECT_TRUE(data == DxaFixtures::GenBytes(3, 2048));
    ArchiveLayer_CloseUnused(0);
    EXPECT_EQ(ArchiveLayer_GetArchiveCount(), 1) << "a preloaded archive stays";
    // The name is matched without regard to case. The release drops the last reference and closes
    // the archive, so the next read finds neither memory nor file.
    EXPECT_EQ(Archive_ReleasePreload("data.ZORV"), 0);
    EXPECT_EQ(ArchiveLayer_GetArchiveCount(), 0);
    EXPECT_FALSE(ReadAll(L"Data\\Map\\Map002.mps", &data));
    // Puts the file back for the second round.
    ASSERT_TRUE(MoveFileW((onDisk + L".away").c_str(), onDisk.c_str()));
  }
  EXPECT_EQ(Archive_Preload("Missing.zorv", 0), -1);
}

// An entry whose table LZ size is larger than its LZ stream is refused whether its archive was
// preloaded or is read from disk; its siblings still read.
TEST_F(ArchiveLayerTest, EntryWithWrongLzSizeIsRefusedPreloadedOrNot) {
  TestSupport::LogCapture log;
  DxaFixtures::EditableArchive archive("partial-lz-u.dxa");
  const uint64_t entry = archive.FileNamed("RANDOM5000.BIN");
  ASSERT_LT(entry, archive.FileCount());
  // Raises the LZ size stored for this one entry by 8, so the table promises more than the stream
  // holds. The other entries stay as they were.
  archive.SetFile(entry, 7, archive.File(entry, 7) + 8);
  ASSERT_TRUE(DxaFixtures::WriteFileBytes(folder_ + L"\\Edited.zorv", archive.Encoded()));
  for (int preload : {0, 1}) {
    SCOPED_TRACE(preload);
    if (preload) {
      ASSERT_EQ(Archive_Preload("Edited.zorv", 0), 0);
    }
    Bytes data;
    EXPECT_FALSE(ReadAll(L"Edited\\random5000.bin", &data));
    ASSERT_TRUE(ReadAll(L"Edited\\mixed9000.bin", &data));
    EXPECT_TRUE(data == DxaFixtures::GenBytes(3, 9000));
    if (preload) {
      EXPECT_EQ(Archive_ReleasePreload("Edited.zorv"), 0);
    }
  }
  // One message for each round, so both the disk path and the memory path noticed the damage.
  EXPECT_EQ(log.Count(TestSupport::Utf8(u8"DXA アーカイブのファイルデータが壊れています")), 2u);
  EXPECT_EQ(ArchiveLayer_GetOpenFileCount(), 0);
}

TEST_F(ArchiveLayerTest, ClosedArchivesStayCachedUntilUnusedOnesAreClosed) {
  Bytes data;
  ASSERT_TRUE(ReadAll(L"Data\\tiny\\s3", &data));
  EXPECT_EQ(ArchiveLayer_GetArchiveCount(), 1);
  const int data_index = ArchiveLayer_FindCached((folder_ + L"\\Data.zorv").c_str());
  ASSERT_GE(data_index, 0);
  // No reference is left, yet the archive is still cached; being unused alone does not close it.
  EXPECT_EQ(ArchiveLayer_GetReferenceCount(data_index), 0);
  PlaceArchive("key3.dxa", L"Other.zorv");
  // Data.zorv is already open under the default key, so the new key applies to Other.zorv.
  Archive_SetKeyString("abc");
  ASSERT_EQ(Archive_Preload("Other.zorv", 0), 0);
  EXPECT_EQ(ArchiveLayer_GetArchiveCount(), 2);
  EXPECT_EQ(Archive_ReleasePreload("Other.zorv"), 0);
  EXPECT_EQ(ArchiveLayer_GetArchiveCount(), 0) << "the release closed every unused archive";
}

// A read whose last element is partial delivers the bytes but counts whole elements; a disk
// file leaves the partial element unread.
TEST_F(ArchiveLayerTest, PartialElementReadFromAnEntry) {
  PlaceFile(L"ten.bin", "0123456789");
  const FileAccessFunctions* access = File_GetAccessFunctions();
  const Bytes expected = DxaFixtures::GenBytes(65, 10);
  void* entry = access->Open(L"Data\\tiny\\s10", 0, 1, 0);
  ASSERT_NE(entry, nullptr);
  unsigned char buffer[12] = {};
  // Twelve bytes are asked for and ten exist: 10 / 4 gives two whole elements, while the position
  // moves to 10. A caller that needs the exact byte count has to read with elements of one byte.
  EXPECT_EQ(access->Read(buffer, 4, 3, entry), 2);
  EXPECT_TRUE(Bytes(buffer, buffer + 10) == expected) << "all ten bytes arrive";
  EXPECT_EQ(access->Tell(entry), 10);
  // Reaching the last byte does not set the end flag, even though the request was larger than the
  // rest. The next read, which starts at the end, sets it.
  EXPECT_EQ(access->Eof(entry), 0);
  EXPECT_EQ(access->Read(buffer, 4, 3, entry), 0);
  EXPECT_EQ(access->Eof(entry), -1);
  EXPECT_EQ(access->Seek(entry, 8, 0), 0);
  EXPECT_EQ(access->Read(buffer, 4, 1, entry), 0) << "two bytes are half an element";
  EXPECT_EQ(access->Tell(entry), 10);
  access->Close(entry);

  void* disk = access->Open(L"ten.bin", 0, 1, 0);
  ASSERT_NE(disk, nullptr);
  EXPECT_EQ(access->IsInArchive(disk), 0);
  EXPECT_EQ(access->Read(buffer, 4, 3, disk), 2);
  // Two elements of four bytes put the position at 8; the last two bytes stay unread, where the
  // archive entry went on to 10.
  EXPECT_EQ(access->Tell(disk), 8);
  EXPECT_EQ(access->Read(buffer, 4, 3, disk), 0);
  EXPECT_EQ(access->Eof(disk), -1);
  access->Close(disk);
}

TEST_F(ArchiveLayerTest, ListsInsideArchivesAndOnDisk) {
  PlaceFile(L"Data2\\one.txt", "1");
  const FileAccessFunctions* access = File_GetAccessFunctions();
  FileInfoW info;
  FileFindHandle find = access->FindFirst(L"Data\\Map\\*", &info);
  ASSERT_NE(find, -1);
  std::set<std::string> names;
  // FindFirst already fills in the first entry, so it is stored before FindNext is asked. The
  // names keep the case they were stored with, unlike the upper case inner path used for lookups.
  do names.insert(DxaFixtures::Narrow(info.name));
  while (access->FindNext(find, &info) == 0);
  EXPECT_EQ(access->FindClose(find), 0);
  EXPECT_EQ(names,
            (std::set<std::string>{"Map001.mps", "Map002.mps", TestSupport::Utf8(u8"深い"), ".", ".."}));
  const int index = ArchiveLayer_FindCached((folder_ + L"\\Data.zorv").c_str());
  EXPECT_EQ(ArchiveLayer_GetReferenceCount(index), 0) << "closing the listing dropped its reference";
  EXPECT_EQ(access->FindFirst(L"Data\\Map\\*.png", &info), -1);
  EXPECT_EQ(ArchiveLayer_GetReferenceCount(index), 0) << "a listing that found nothing keeps no reference";

  // There is no Data2.zorv, so the same call lists the folder on disk.
  find = access->FindFirst(L"Data2\\*.txt", &info);
  ASSERT_NE(find, -1);
  EXPECT_EQ(DxaFixtures::Narrow(info.name), "one.txt");
  EXPECT_EQ(access->FindNext(find, &info), -1);
  EXPECT_EQ(access->FindClose(find), 0);
}

TEST_F(ArchiveLayerTest, UnknownStreamValuesAreRefused) {
  // Started by hand because no open happens in this test. With no file open, no value can stand
  // for a valid stream, and each function has to answer -1 instead of using it as a pointer.
  Archive_InitLayer();
  for (uintptr_t value :
       {uintptr_t{0x12345}, uintptr_t{0xF0000005}, uintptr_t{0xF0008000}, uintptr_t{0xE0000000}}) {
    void* stream = reinterpret_cast<void*>(value);
    unsigned char buffer[4];
    EXPECT_EQ(ArchiveLayer_Close(stream), -1);
    EXPECT_EQ(ArchiveLayer_Tell(stream), -1);
    EXPECT_EQ(ArchiveLayer_Seek(stream, 0, 0), -1);
    EXPECT_EQ(ArchiveLayer_Read(buffer, 1, 4, stream), -1);
    EXPECT_EQ(ArchiveLayer_Eof(stream), -1);
    EXPECT_EQ(ArchiveLayer_IdleCheck(stream), -1);
    EXPECT_EQ(ArchiveLayer_IsInArchive(stream), -1);
  }
}

TEST_F(ArchiveLayerTest, OpeningFile32769LogsTheLimit) {
  TestSupport::LogCapture log;
  // Holds the archive in memory under one reference while the thousands of opens below share it.
  ASSERT_EQ(Archive_Preload("Data.zorv", 0), 0);
  std::vector<void*> streams;
  streams.reserve(kArchiveOpenFileMax);
  for (int i = 0; i < kArchiveOpenFileMax; ++i) {
    void* stream = ArchiveLayer_Open(L"Data\\tiny\\s2", 0, 1, 0);
    ASSERT_NE(stream, nullptr) << i;
    streams.push_back(stream);
  }
  EXPECT_EQ(ArchiveLayer_Open(L"Data\\tiny\\s2", 0, 1, 0), nullptr);
  EXPECT_TRUE(log.Contains(TestSupport::Utf8(u8"同時に開けるファイルの数が限界を超えました")));
  // Frees a slot in the middle of a full table, so the next open succeeds only if the search for a
  // free slot also finds gaps.
  EXPECT_EQ(ArchiveLayer_Close(streams[100]), 0);
  streams[100] = ArchiveLayer_Open(L"Data\\tiny\\s2", 0, 1, 0);
  EXPECT_NE(streams[100], nullptr) << "a closed slot is used again";
  for (void* stream : streams) ArchiveLayer_Close(stream);
  EXPECT_EQ(ArchiveLayer_GetOpenFileCount(), 0);
}

TEST_F(ArchiveLayerTest, CurrentFolderSlots) {
  const FileAccessFunctions* access = File_GetAccessFunctions();
  CreateDirectoryW((folder_ + L"\\Sub").c_str(), nullptr);
  EXPECT_EQ(access->ChDir(L"Sub"), 0);
  wchar_t buffer[MAX_PATH] = {};
  // GetDirS is given the buffer's size, while GetDir below gets none and relies on the caller
  // providing enough room, here MAX_PATH units.
  EXPECT_EQ(access->GetDirS(buffer, sizeof(buffer)), 0);
  EXPECT_EQ(std::wstring(buffer), folder_ + L"\\Sub");
  EXPECT_EQ(access->GetDir(buffer), 0);
  EXPECT_EQ(std::wstring(buffer), folder_ + L"\\Sub");
  EXPECT_EQ(access->ChDir(folder_.c_str()), 0);
}

TEST_F(ArchiveLayerTest, StartAndEndOfTheLayer) {
  // The setters called in SetUp do not start the layer, so there is nothing to end yet.
  EXPECT_EQ(Archive_TerminateLayer(), -1) << "not started yet";
  EXPECT_EQ(Archive_InitLayer(), 0);
  EXPECT_EQ(Archive_InitLayer(), -1);
  void* stream = ArchiveLayer_Open(L"Data\\root.txt", 0, 1, 0);
  ASSERT_NE(stream, nullptr);
  // The stream is deliberately left open: ending the layer closes it too, and its value must not
  // be used afterwards.
  EXPECT_EQ(Archive_TerminateLayer(), 0) << "ends open files and cached archives";
  EXPECT_EQ(ArchiveLayer_GetOpenFileCount(), 0);
  EXPECT_EQ(ArchiveLayer_GetArchiveCount(), 0);
  Bytes data;
  EXPECT_TRUE(ReadAll(L"Data\\root.txt", &data)) << "the first open starts the layer again";
}

}  // namespace
