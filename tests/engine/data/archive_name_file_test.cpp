/*
 * Runs the archive name reader on fixture folders and on temporary folders filled here, checking
 * the returned name together with the extension passed by reference. A valid file replaces the
 * extension even when its name is empty; a missing or refused one returns an empty name and leaves
 * the extension alone. The extension is therefore what tells an empty name from a failure.
 */
#include "engine/data/archive_name_file.h"

#include <gtest/gtest.h>

#include "tests/engine/data/data_test_support.h"

namespace {

using namespace DataTest;

class ArchiveNameFileTest : public DataTestBase {};

std::wstring FixtureFolder(const std::string& name) {
  return Utf8ToWide(FixtureRoot() + "ArchiveName\\" + name + "\\");
}

TEST_F(ArchiveNameFileTest, ReadsTheNameAndTheExtension) {
  struct Case {
    const char* folder;
    std::string name;
    std::string extension;
  };
  const Case cases[] = {
      {"seeded", "SampleKey", ".pak"},
      {"unseeded", "Plain", ".resource"},
      // Candidates go name by name: Game.resource comes before List.zorv.
      {"order", "GameFirst", ".data"},
      {"empty_name", "", ".content"},
  };
  for (const Case& c : cases) {
    // Starts with a value that no case expects, so an extension left unwritten fails the check.
    std::string extension = ".zorv";
    EXPECT_EQ(ReadArchiveNameFileInFolder(FixtureFolder(c.folder), extension), c.name) << c.folder;
    EXPECT_EQ(extension, c.extension) << c.folder;
  }
}

TEST_F(ArchiveNameFileTest, InvalidOrMissingFilesGiveNothing) {
  TempFolder empty;
  TempFolder shortFile;
  WriteBytes(shortFile.path() / "Game.zorv", std::vector<uint8_t>(200, 0x5A));
  const std::vector<std::wstring> folders = {FixtureFolder("invalid"), Utf8ToWide(empty.Text()),
                                             Utf8ToWide(shortFile.Text())};
  for (const std::wstring& folder : folders) {
    std::string extension = ".keep";
    EXPECT_EQ(ReadArchiveNameFileInFolder(folder, extension), "");
    EXPECT_EQ(extension, ".keep");
  }
  std::string extension = ".keep";
  // Both calls share one extension string, so the check after them covers both.
  EXPECT_EQ(ReadArchiveNameFile(1, extension), "");
  EXPECT_EQ(ReadArchiveNameFile(-2, extension), "");
  EXPECT_EQ(extension, ".keep");
}

TEST_F(ArchiveNameFileTest, FileCutAtEveryLengthGivesNothing) {
  TempFolder folder;
  const std::vector<uint8_t> bytes = ReadBytes(FixturePath("ArchiveName/seeded/Game.zorv"));
  // Goes from an empty file to one byte short of the whole, which itself is left out.
  for (size_t length = 0; length < bytes.size(); ++length) {
    WriteBytes(folder.path() / "Game.zorv",
               std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length)));
    std::string extension = ".keep";
    EXPECT_EQ(ReadArchiveNameFileInFolder(Utf8ToWide(folder.Text()), extension), "") << length;
    EXPECT_EQ(extension, ".keep") << length;
  }
}

}  // namespace
