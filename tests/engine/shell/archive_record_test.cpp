#include "engine/shell/archive_record.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "tests/support/scratch_files.h"
#include "tests/support/source_folder.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes RecordFixture(const std::wstring& name) {
  return TestSupport::ReadFileBytes(TestSupport::SourceFolderW() + L"\\tests\\engine\\shell\\fixtures\\" + name);
}

// Images written by tools/dxa with the key "secret", and what they are once every file's data and
// the stored tables are XOR-decoded with the writer's own keys.
const wchar_t* const kImages[] = {L"image_packed", L"image_plain_tables", L"image_long_names"};

// The first file with data, walking the tables in order and descending into directories: the
// same file the fixture writer names first. Positions in the file and directory tables.
bool FirstFile(const ArchiveRecord& record, uint64_t directory, uint64_t& fileDirectory, uint64_t& file) {
  DiVod::DxaDirectoryEntry folder;
  std::memcpy(&folder, record.tableBlock + record.directoryTable + directory, sizeof(folder));
  for (uint64_t i = 0; i < folder.fileCount; ++i) {
    DiVod::DxaFileEntry entry;
    const uint64_t position = folder.firstFileOffset + i * sizeof(entry);
    std::memcpy(&entry, record.tableBlock + record.fileTable + position, sizeof(entry));
    if (entry.attributes & DiVod::kDxaAttributeDirectory) {
      if (FirstFile(record, entry.dataOffset, fileDirectory, file)) return true;
    } else if (entry.dataSize > 0) {
      fileDirectory = directory;
      file = position;
      return true;
    }
  }
  return false;
}

TEST(ArchiveRecordTest, DecodesEveryFileAsTheWriterKeysItAndGivesTheCallerItsImageBack) {
  for (const wchar_t* name : kImages) {
    SCOPED_TRACE(std::string(name, name + std::wcslen(name)));
    const Bytes original = RecordFixture(std::wstring(name) + L".zorv");
    const Bytes decoded = RecordFixture(std::wstring(name) + L"_decoded.zorv");
    ASSERT_FALSE(original.empty());
    Bytes image = original;
    ArchiveRecord record;
    ASSERT_EQ(OpenArchiveImage(record, image.data(), image.size(), true, "secret"), 0);
    EXPECT_EQ(image, decoded);

    // A second walk encodes the files again, the tables staying decoded; a third decodes them.
    unsigned char work[kFileKeyTextBytes];
    ASSERT_EQ(DecodeDirectoryInMemory(record, 0, work), 0);
    Bytes filesEncoded(original.begin(), original.begin() + record.header.tableBlockStart);
    filesEncoded.insert(filesEncoded.end(), decoded.begin() + record.header.tableBlockStart, decoded.end());
    EXPECT_EQ(image, filesEncoded);
    ASSERT_EQ(DecodeDirectoryInMemory(record, 0, work), 0);
    EXPECT_EQ(image, decoded);

    EXPECT_EQ(CloseArchive(record), 0);
    EXPECT_EQ(image, original);
    EXPECT_EQ(record.image, nullptr);
    EXPECT_EQ(record.tableBlock, nullptr);
    EXPECT_EQ(CloseArchive(record), 0);
  }
}

TEST(ArchiveRecordTest, FileKeyTextIsTheWritersCutToItsBuffer) {
  for (const wchar_t* name : kImages) {
    Bytes image = RecordFixture(std::wstring(name) + L".zorv");
    const Bytes expected = RecordFixture(std::wstring(name) + L"_first_key_text.bin");
    ArchiveRecord record;
    ASSERT_EQ(OpenArchiveImage(record, image.data(), image.size(), true, "secret"), 0);
    uint64_t directory = 0, file = 0;
    ASSERT_TRUE(FirstFile(record, 0, directory, file));
    // Guard bytes past the buffer show any write beyond it.
    Bytes out(kFileKeyTextBytes + 16, 0xCC);
    const int32_t length = BuildFileKeyText(static_cast<int32_t>(record.header.nameCharCode), record.keyString,
                                            record.keyStringLength, directory, file, record, out.data());
    ASSERT_EQ(length, static_cast<int32_t>(expected.size()));
    EXPECT_LE(length, kFileKeyTextLimit);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + length), expected);
    EXPECT_EQ(out[length], 0);
    for (size_t i = kFileKeyTextBytes; i < out.size(); ++i) EXPECT_EQ(out[i], 0xCC);
  }
}

TEST(ArchiveRecordTest, LongKeyStringIsCutToo) {
  Bytes image = RecordFixture(L"image_plain_tables.zorv");
  ArchiveRecord record;
  ASSERT_EQ(OpenArchiveImage(record, image.data(), image.size(), true, "secret"), 0);
  uint64_t directory = 0, file = 0;
  ASSERT_TRUE(FirstFile(record, 0, directory, file));
  const std::string longKey(5000, 'k');
  Bytes out(kFileKeyTextBytes, 0xCC);
  EXPECT_EQ(BuildFileKeyText(932, longKey.data(), static_cast<int32_t>(longKey.size()), directory, file, record,
                             out.data()),
            kFileKeyTextLimit);
  EXPECT_EQ(out[kFileKeyTextLimit - 1], 'k');
  // An unknown character code or a position outside the tables gives -1.
  EXPECT_EQ(BuildFileKeyText(12345, "k", 1, directory, file, record, out.data()), -1);
  EXPECT_EQ(BuildFileKeyText(932, "k", 1, directory, 1u << 30, record, out.data()), -1);
  EXPECT_EQ(BuildFileKeyText(932, "k", 1, 1u << 30, file, record, out.data()), -1);
}

TEST(ArchiveRecordTest, RefusesDamagedImagesAndLeavesThemAsTheyWere) {
  const Bytes original = RecordFixture(L"image_plain_tables.zorv");
  DiVod::DxaHeader header;
  std::memcpy(&header, original.data(), sizeof(header));
  const struct {
    const char* what;
    size_t size;           // bytes of the image handed over
    size_t patchOffset;    // a byte changed, or SIZE_MAX
    unsigned char value;
  } cases[] = {
      {"shorter than the header", 40, SIZE_MAX, 0},
      {"cut inside the tables", static_cast<size_t>(header.tableBlockStart) + 10, SIZE_MAX, 0},
      {"wrong magic", original.size(), 0, 'Z'},
      {"version 7", original.size(), 2, 7},
      {"table block size beyond any archive", original.size(), offsetof(DiVod::DxaHeader, tableBlockSize) + 3, 0xFF},
      {"data start past the end", original.size(), offsetof(DiVod::DxaHeader, dataStart) + 3, 0x7F},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes image(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(c.size));
    if (c.patchOffset != SIZE_MAX) image[c.patchOffset] = c.value;
    const Bytes before = image;
    ArchiveRecord record;
    EXPECT_EQ(OpenArchiveImage(record, image.data(), image.size(), true, "secret"), -1);
    EXPECT_EQ(image, before);
    EXPECT_EQ(record.image, nullptr);
    unsigned char work[kFileKeyTextBytes];
    EXPECT_EQ(DecodeDirectoryInMemory(record, 0, work), -1);
  }
}

TEST(ArchiveRecordTest, OwnedImagesAndPlainArchives) {
  // An image the record owns is freed by it; nothing to give back.
  const Bytes original = RecordFixture(L"image_packed.zorv");
  auto* owned = static_cast<unsigned char*>(std::malloc(original.size()));
  std::memcpy(owned, original.data(), original.size());
  {
    ArchiveRecord record;
    ASSERT_EQ(OpenArchiveImage(record, owned, original.size(), false, "secret"), 0);
    EXPECT_EQ(record.callerOwned, 0);
  }
  // No key text means the default key string.
  const Bytes defaultKeyed = RecordFixture(L"kind0.zorv");
  Bytes image = defaultKeyed;
  ArchiveRecord record;
  ASSERT_EQ(OpenArchiveImage(record, image.data(), image.size(), true, nullptr), 0);
  EXPECT_NE(image, defaultKeyed);
  EXPECT_EQ(CloseArchive(record), 0);
  EXPECT_EQ(image, defaultKeyed);
  // An archive without a key is held as it is; DecodeDirectoryInMemory refuses it.
  const Bytes plain = RecordFixture(L"nokey.zorv");
  image = plain;
  ASSERT_EQ(OpenArchiveImage(record, image.data(), image.size(), true, "secret"), 0);
  EXPECT_EQ(image, plain);
  unsigned char work[kFileKeyTextBytes];
  EXPECT_EQ(DecodeDirectoryInMemory(record, 0, work), -1);
  EXPECT_EQ(CloseArchive(record), 0);
  EXPECT_EQ(image, plain);
}

}  // namespace
