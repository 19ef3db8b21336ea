// The start-up's archive preload as the player runs it: real archive files beside or in the data
// folder, the available memory given through the start-up's memory source.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/data/engine_utilities.h"
#include "engine/data/text_conversion.h"
#include "engine/shell/game_main.h"
#include "engine/shell/start_values.h"
#include "engine/state/engine_globals.h"
#include "media/base/archive_file.h"
#include "tests/media/base/dxa_fixtures.h"
#include "tests/support/scratch_files.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t kMiB = 1024 * 1024;
uint64_t availableMemory = 0;
uint64_t AvailableMemory() { return availableMemory; }

class ArchivePreloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    archive_ = DxaFixtures::ReadFileBytes(DxaFixtures::ArchivePath("combo-key-c-lzhuff.dxa"));
    ASSERT_FALSE(archive_.empty());
    kept_ = {GameFolder, DataFolder, DataFolderPath, ArchiveExtension};
    GameFolder = std::string(WideToUtf8(scratch_.path())) + "/";
    DataFolder = "Data/";
    DataFolderPath = GameFolder + DataFolder;
    ArchiveExtension = ".zorv";
    fs::create_directories(fs::path(scratch_.path()) / "Data");
    SetCurrentFolder(GameFolder);
    DiVod::Archive_SetExtensionW(L"zorv");
    DiVod::Archive_SetKeyString(nullptr);
    DiVod::Archive_SetFolderFirst(0);
    DiVod::Archive_SetUse(1);
    previousSource_ = SetAvailableMemorySource(&AvailableMemory);
  }
  void TearDown() override {
    Release();
    SetAvailableMemorySource(previousSource_);
    DiVod::Archive_TerminateLayer();
    GameFolder = kept_[0];
    DataFolder = kept_[1];
    DataFolderPath = kept_[2];
    ArchiveExtension = kept_[3];
  }

  void Release() {
    for (const std::string& path : PreloadedArchives) DiVod::Archive_ReleasePreload(path.c_str());
    PreloadedArchives.clear();
  }
  // An archive file under the game folder; extra bytes of padding make it larger.
  void Put(const std::wstring& name, size_t padding = 0) {
    std::vector<unsigned char> bytes(archive_.begin(), archive_.end());
    ASSERT_TRUE(TestSupport::WriteFileBytes(scratch_.File(name), bytes));
    if (padding > 0) fs::resize_file(fs::path(scratch_.File(name)), bytes.size() + padding);
  }
  // The available memory that gives this budget (0.6 of it).
  static void BudgetOf(int64_t budget) { availableMemory = static_cast<uint64_t>(budget) * 5 / 3 + 1; }
  int64_t Size() const { return static_cast<int64_t>(archive_.size()); }

  TestSupport::ScratchFolder scratch_{L"archive_preload"};
  DxaFixtures::Bytes archive_;
  std::vector<std::string> kept_;
  AvailableMemorySource previousSource_ = nullptr;
};

// The single archive beside the data folder is preloaded when it fits the budget; a folder of
// archives is not looked at then.
TEST_F(ArchivePreloadTest, TheSingleArchiveIsPreloadedWhenItFits) {
  Put(L"Data.zorv");
  Put(L"Data\\a.zorv");
  const std::string single = GameFolder + "Data.zorv";
  const struct Case {
    const char* what;
    int64_t budget;
    std::vector<std::string> preloaded;
  } cases[] = {
      {"twice its size", 2 * Size(), {single}},
      {"its size exactly", Size(), {}},
      {"half its size", Size() / 2, {}},
  };
  for (const Case& c : cases) {
    BudgetOf(c.budget);
    PreloadArchives();
    EXPECT_EQ(PreloadedArchives, c.preloaded) << c.what;
    Release();
  }
}

// 128 MiB or more is never preloaded, whatever the memory.
TEST_F(ArchivePreloadTest, AnArchiveOf128MiBIsNeverPreloaded) {
  Put(L"Data.zorv", static_cast<size_t>(128 * kMiB) - archive_.size());
  BudgetOf(kPreloadBudgetLimit);
  PreloadArchives();
  EXPECT_TRUE(PreloadedArchives.empty());
}

// In the data folder each archive that fits takes its size from the budget, so of two archives of
// one size a budget of one and a half gives one, whichever is listed first; two and a half give
// both. A file that fits but is no archive is not counted as preloaded.
TEST_F(ArchivePreloadTest, FolderArchivesShareTheBudget) {
  Put(L"Data\\a.zorv");
  Put(L"Data\\b.zorv");
  ASSERT_TRUE(TestSupport::WriteFileBytes(scratch_.File(L"Data\\notes.txt"), {1, 2, 3}));
  const struct Case {
    const char* what;
    int64_t budget;
    size_t preloaded;
  } cases[] = {
      {"one and a half archives", Size() * 3 / 2, 1},
      {"two and a half archives", Size() * 5 / 2, 2},
      {"less than one", Size() / 2, 0},
  };
  for (const Case& c : cases) {
    BudgetOf(c.budget);
    PreloadArchives();
    ASSERT_EQ(PreloadedArchives.size(), c.preloaded) << c.what;
    for (const std::string& path : PreloadedArchives) {
      EXPECT_TRUE(path == DataFolderPath + "a.zorv" || path == DataFolderPath + "b.zorv") << path;
    }
    Release();
  }

  ASSERT_TRUE(TestSupport::WriteFileBytes(scratch_.File(L"Data\\a.zorv"), std::vector<unsigned char>(64, 7)));
  fs::remove(fs::path(scratch_.File(L"Data\\b.zorv")));
  BudgetOf(Size() * 4);
  PreloadArchives();
  EXPECT_TRUE(PreloadedArchives.empty()) << "a file that is no archive";
  std::wstring current(4096, L'\0');
  current.resize(GetCurrentDirectoryW(static_cast<DWORD>(current.size()), current.data()));
  EXPECT_TRUE(fs::equivalent(fs::path(current), fs::path(scratch_.path()))) << "the current folder goes back to the game folder";
}

}  // namespace
