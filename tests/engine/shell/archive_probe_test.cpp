/*
 * Checks how an archive is recognised and how its key is made, against stored fixtures and folders
 * created during the run. Probing turns a path into a code, that code picks a built-in key text,
 * and the text must then open the probed archive. The key tests work one level lower, comparing
 * key bytes, XOR output and the checksum with known results.
 */
#include "engine/shell/archive_probe.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "engine/data/text_conversion.h"
#include "engine/shell/archive_record.h"
#include "tests/support/scratch_files.h"
#include "tests/support/source_folder.h"

namespace {

std::wstring Fixture(const std::wstring& name) {
  return TestSupport::SourceFolderW() + L"\\tests\\engine\\shell\\fixtures\\" + name;
}

std::string FixtureUtf8(const std::wstring& name) { return WideToUtf8(Fixture(name).c_str()); }

TEST(ArchiveProbeTest, GivesTheFormatCodeOfEachFile) {
  const struct {
    const wchar_t* file;
    // Codes 10 and 11 later select a built-in key text, while 9, -2 and -3 select none.
    int32_t code;
  } cases[] = {
      {L"kind0.zorv", 10},  {L"kind300.zorv", 11}, {L"kind7.zorv", -3},
      {L"version7.zorv", 9}, {L"notdxa.zorv", -2},  {L"short10.zorv", 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.file));
    EXPECT_EQ(ProbeArchiveFormat(FixtureUtf8(c.file)), c.code);
  }
}

TEST(ArchiveProbeTest, MissingArchiveLooksForTheFolderOfItsName) {
  TestSupport::ScratchFolder scratch(L"archive_probe");
  const std::wstring dotted = scratch.File(L"game.v1.2");
  ASSERT_TRUE(CreateDirectoryW(dotted.c_str(), nullptr));
  // Neither the archive nor a folder Data exists yet, hence -1; creating the folder alone turns
  // the same call into 0.
  EXPECT_EQ(ProbeArchiveFormat(WideToUtf8((dotted + L"\\Data.zorv").c_str())), -1);
  ASSERT_TRUE(CreateDirectoryW((dotted + L"\\Data").c_str(), nullptr));
  EXPECT_EQ(ProbeArchiveFormat(WideToUtf8((dotted + L"\\Data.zorv").c_str())), 0);
  // The cut is at the last "." even when that lies in a folder name: "game.v1" is looked for.
  EXPECT_EQ(ProbeArchiveFormat(WideToUtf8((dotted + L"\\Data").c_str())), -1);
  // Data itself already exists, yet only creating game.v1 moves the answer from -1 to 0, which
  // proves where the path was cut.
  ASSERT_TRUE(CreateDirectoryW(scratch.File(L"game.v1").c_str(), nullptr));
  EXPECT_EQ(ProbeArchiveFormat(WideToUtf8((dotted + L"\\Data").c_str())), 0);
  EXPECT_EQ(ProbeArchiveFormat(WideToUtf8((dotted + L"\\Other.zorv").c_str())), -1);
}

TEST(ArchiveKeyTest, MatchesTheWriterAndZlib) {
  std::istringstream keys(TestSupport::ReadFileText(Fixture(L"keys.txt")));
  std::string name, hex;
  int count = 0;
  while (keys >> name >> hex) {
    SCOPED_TRACE(name);
    const std::vector<unsigned char> text =
        TestSupport::ReadFileBytes(Fixture(L"key_" + std::wstring(name.begin(), name.end()) + L".txt"));
    unsigned char key[7] = {};
    MakeArchiveKey(text.data(), text.size(), key);
    // Seven bytes make 14 hex digits plus the terminator; each snprintf overwrites the terminator
    // left by the one before.
    char printed[15] = {};
    for (int i = 0; i < 7; ++i) std::snprintf(printed + 2 * i, 3, "%02x", key[i]);
    EXPECT_EQ(std::string(printed), hex);
    ++count;
  }
  // Without this count an empty key list would skip the loop and still pass.
  EXPECT_EQ(count, 4);

  unsigned char empty[7], defaultKey[7], abc[7], extended[7];
  MakeArchiveKey("", 0, empty);
  MakeArchiveKey("QMTWPKSE", 0, defaultKey);
  EXPECT_EQ(std::memcmp(empty, defaultKey, 7), 0);
  // Length 0 has the text measured to its terminator, and a short text is filled up from the
  // default: abc gives the key of the 11 bytes abcQMTWPKSE.
  MakeArchiveKey("abc", 0, abc);
  MakeArchiveKey("abcQMTWPKSE", 11, extended);
  EXPECT_EQ(std::memcmp(abc, extended, 7), 0);
  // The well-known check value of standard CRC-32 for these nine digits.
  EXPECT_EQ(ArchiveCrc32("123456789", 9), 0xCBF43926u);
}

TEST(ArchiveKeyTest, XorMatchesTheWriterAndUndoesItself) {
  const std::vector<unsigned char> text = TestSupport::ReadFileBytes(Fixture(L"key_len63.txt"));
  unsigned char key[7];
  MakeArchiveKey(text.data(), text.size(), key);
  const std::vector<unsigned char> original = TestSupport::ReadFileBytes(Fixture(L"xor_in.bin"));
  std::vector<unsigned char> buffer = original;
  XorWithKey(buffer.data(), key, static_cast<int64_t>(buffer.size()), 5);
  EXPECT_EQ(buffer, TestSupport::ReadFileBytes(Fixture(L"xor_out_at_5.bin")));
  // XOR undoes itself only with the same key and start value, so both calls pass 5.
  XorWithKey(buffer.data(), key, static_cast<int64_t>(buffer.size()), 5);
  EXPECT_EQ(buffer, original);
  XorWithKey(buffer.data(), nullptr, static_cast<int64_t>(buffer.size()), 5);
  EXPECT_EQ(buffer, original);
}

// The key texts of the kinds with a built-in key come from one data file, which the archive
// writer reads too: archives it packs with them open with the text of their probed code.
TEST(ArchiveKeyTest, BuiltInKeyTextsOpenTheArchivesPackedWithThem) {
  std::istringstream lines(TestSupport::ReadFileText(TestSupport::SourceFolderW() +
                                                     L"\\engine\\shell\\archive_key_texts.txt"));
  std::string line;
  int listed = 0;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    int32_t code = 0, value = 0;
    fields >> code;
    std::string text;
    while (fields >> value) text.push_back(static_cast<char>(value));
    EXPECT_EQ(BuiltInArchiveKeyText(code), text) << code;
    ++listed;
  }
  EXPECT_EQ(listed, 2);
  EXPECT_EQ(BuiltInArchiveKeyText(10).size(), 30u);
  EXPECT_EQ(BuiltInArchiveKeyText(11).size(), 40u);
  for (int32_t code : {-3, -2, -1, 0, 9}) EXPECT_EQ(BuiltInArchiveKeyText(code), "") << code;

  const std::string stored = "opened with the built-in key text of its kind. ";
  const struct {
    const wchar_t* file;
    int32_t code;
    int32_t otherCode;
  } cases[] = {{L"builtin0.zorv", 10, 11}, {L"builtin300.zorv", 11, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(ProbeArchiveFormat(FixtureUtf8(c.file)), c.code);
    auto holdsText = [&](int32_t keyCode) {
      // Opening decodes the image in place, so each key starts from a fresh copy. The image is
      // declared before the record so that it outlives it.
      std::vector<unsigned char> image = TestSupport::ReadFileBytes(Fixture(c.file));
      ArchiveRecord record;
      if (OpenArchiveImage(record, image.data(), image.size(), true, BuiltInArchiveKeyText(keyCode).c_str()) != 0) {
        return false;
      }
      // Search before the record closes, because closing gives the caller its encoded bytes back.
      return std::search(image.begin(), image.end(), stored.begin(), stored.end()) != image.end();
    };
    EXPECT_TRUE(holdsText(c.code));
    // The other kind's key may fail to open the archive or decode it to different bytes; both
    // count as not holding the text.
    EXPECT_FALSE(holdsText(c.otherCode));
  }
}

}  // namespace
