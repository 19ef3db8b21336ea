// Hostile data files against the loaders' memory: what a file can make is bounded by what it
// holds, and memory running out while a file is read is reported like a damaged file, with the
// program going on. The heap of this program is counted, and one allocation can be made to fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/data/common_event_list.h"
#include "engine/data/database_file.h"
#include "engine/data/engine_utilities.h"
#include "engine/data/game_basic_data.h"
#include "engine/data/map_data.h"
#include "engine/data/tile_set.h"
#include "media/base/handle.h"
#include "tests/engine/data/database_test_support.h"
#include "tests/support/counting_heap.h"  // the one file of this program that includes it

namespace {

namespace fs = std::filesystem;
using DatabaseTest::DbFixtureRoot;

constexpr int64_t kMegabyte = 1 << 20;

void PatchInt32(std::vector<uint8_t>& bytes, size_t at, int32_t value) {
  for (int shift = 0; shift < 32; shift += 8)
    bytes[at + static_cast<size_t>(shift / 8)] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> shift);
}

int32_t Int32At(const std::vector<uint8_t>& bytes, size_t at) {
  uint32_t value = 0;
  for (int shift = 0; shift < 32; shift += 8) value |= uint32_t{bytes[at + static_cast<size_t>(shift / 8)]} << shift;
  return static_cast<int32_t>(value);
}

class HostileDataFiles : public DatabaseTest::DatabaseTestBase {
 protected:
  // Reports made since the last call: message boxes and error boxes.
  size_t TakeReports() {
    return TestSupport::TakeRecordedMessageBoxes().size() + TakeErrorBoxes().size();
  }
};

// A database of tables without fields is 8 bytes a table, whatever its row count: the rows of all
// its tables together share one budget, so a few kilobytes cannot claim gigabytes.
TEST_F(HostileDataFiles, CelllessRowsOfAllTablesShareOneBudget) {
  struct Case {
    const char* variant;
    int32_t tables;
    int32_t rowsEach;
    int32_t result;
  } cases[] = {
      {"cellless_4", 4, kMaxCelllessDatabaseRows, 1},  // the whole budget
      {"cellless_4", 4, kMaxCelllessDatabaseRows + 1, 0},  // past the limit of one table
      {"cellless_10", 10, kMaxCelllessDatabaseRows, 0},
      {"cellless_2000", 2000, kMaxCelllessDatabaseRows, 0},
  };
  const std::wstring damagedBox =
      L"データベースファイル\n%sが\n破損しているか、バージョンが古い可能性があります。";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.variant) + " x " + std::to_string(c.rowsEach));
    const fs::path written = DataTest::PathOf(DbFixtureRoot() + "variants\\Data\\" + c.variant);
    std::vector<uint8_t> dat = DataTest::ReadBytes(written / "DataBase.dat");
    // Header, version byte, table count, then tables of (field count 0, row count 0).
    ASSERT_EQ(Int32At(dat, 11), c.tables);
    ASSERT_EQ(dat.size(), 15u + 8u * static_cast<size_t>(c.tables) + 1u);
    for (int32_t table = 0; table < c.tables; ++table) {
      const size_t at = 15 + 8 * static_cast<size_t>(table);
      ASSERT_EQ(Int32At(dat, at), 0);
      ASSERT_EQ(Int32At(dat, at + 4), 0);
      PatchInt32(dat, at + 4, c.rowsEach);
    }
    const fs::path folder = temp_.path() / "Data" / c.variant;
    DataTest::WriteBytes(folder / "DataBase.dat", dat);
    DataTest::WriteBytes(folder / "DataBase.project", DataTest::ReadBytes(written / "DataBase.project"));
    DataFolder = temp_.Text() + "Data\\";
    const std::string base = std::string(c.variant) + "/DataBase";

    const int64_t before = TestSupport::HeapBytesInUse();
    TestSupport::ResetHeapPeak();
    {
      Database database;
      EXPECT_EQ(LoadDatabaseFile(database, base), c.result);
      if (c.result == 1) {
        ASSERT_EQ(database.TableCount(), c.tables);
        EXPECT_EQ(database.GetDatabaseDataCount(c.tables - 1), c.rowsEach);
      }
    }
    const int64_t peak = TestSupport::HeapPeakBytes() - before;
    EXPECT_LT(peak, 32 * kMegabyte) << "peak growth of the heap";
    const auto boxes = TestSupport::TakeRecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), c.result == 1 ? 0u : 1u);
    if (c.result == 0) {
      EXPECT_EQ(boxes[0].text, Utf8ToWide(FormatText(WideToUtf8(damagedBox.c_str()), base.c_str())));
    }
    EXPECT_LT(TestSupport::HeapBytesInUse() - before, kMegabyte) << "what the load made is gone";
    EXPECT_TRUE(DataTest::RecordedExits().empty());
  }
}

// The record count of CommonEvent.dat is bounded only by the bytes that follow it; the list grows
// as records are read, so a count that the file does not back costs nothing.
TEST_F(HostileDataFiles, CommonEventCountClaimsNoMemoryBeforeItsRecords) {
  std::vector<uint8_t> bytes = DataTest::ReadBytes(DataTest::FixturePath("Data\\BasicData\\CommonEvent.dat"));
  ASSERT_EQ(Int32At(bytes, 11), 5) << "the writer's file of five records";
  bytes.resize(bytes.size() + 4 * static_cast<size_t>(kMegabyte), 0);
  const int32_t largest = static_cast<int32_t>((bytes.size() - 15) / kSmallestCommonEventBytes);
  PatchInt32(bytes, 11, largest);
  DataTest::WriteBytes(temp_.path() / "Data" / "BasicData" / "CommonEvent.dat", bytes);
  DataFolder = temp_.Text() + "Data\\";
  CommonEventList.assign(1, CommonEvent());
  CommonEventList.shrink_to_fit();

  const int64_t before = TestSupport::HeapBytesInUse();
  TestSupport::ResetHeapPeak();
  EXPECT_EQ(LoadCommonEvents("BasicData/CommonEvent.dat"), 0);
  const int64_t peak = TestSupport::HeapPeakBytes() - before;
  // The image itself, and the few records before the zeros: not the ~130,000 it declares.
  EXPECT_LT(peak, static_cast<int64_t>(bytes.size()) + kMegabyte) << largest << " records declared";
  EXPECT_LE(CommonEventList.size(), 8u);
  EXPECT_EQ(CommonEventList[4].name, "extra text") << "the records present were read";
  const auto boxes = TestSupport::TakeRecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find(L"が破損しています。"), std::wstring::npos);
  CommonEventList.assign(1, CommonEvent());
}

// One allocation made to fail at points spread over a whole load of each kind of file: the load
// fails with the file's damaged report (the import, which reports nothing, with -1), and the
// program goes on.
TEST_F(HostileDataFiles, AllocationFailureWhileLoadingIsReportedAndLoadingGoesOn) {
  // Every text a load takes is made beforehand, so that the failure falls inside the loader.
  const std::string gameData = DataTest::FixtureRoot() + "Data\\";
  const std::string gameDatPath = DbFixtureRoot() + "game\\scrambled_cp932.dat";
  const std::string commonEvents = "BasicData/CommonEvent.dat";
  const std::string databaseBase = kUserDatabaseBase;
  const std::string mapFile = "MapData/plain_utf8.mps";
  const std::string importPath = DataTest::FixtureRoot() + "Import\\utf8.common";
  GameBasicData gameDat;
  Database database;
  MapData map;
  TileSetList tileSets(1);
  struct Kind {
    const char* name;
    std::function<void()> prepare;
    std::function<bool()> load;  // true when the load read the file whole
    bool hasResult;              // tile sets give none: their load gives false
    bool reports;
  } kinds[] = {
      {"Game.dat", [] {},
       [&] { return gameDat.LoadGameDat(gameDatPath, true) == 1; }, true, true},
      {"CommonEvent.dat", [&] { DataFolder = gameData; },
       [&] { return LoadCommonEvents(commonEvents) == 1; }, true, true},
      {"DataBase.dat and .project", [&] { DataFolder = DbFixtureRoot() + "utf8\\Data\\"; },
       [&] { return LoadDatabaseFile(database, databaseBase) == 1; }, true, true},
      {"map file", [&] { DataFolderPath = gameData; },
       [&] { return LoadMapFile(map, mapFile); }, true, true},
      {"TileSetData.dat",
       [&] {
         DataFolderPath = DbFixtureRoot() + "tilesets\\v4\\";
         InitTileSetList(tileSets);
       },
       [&] {
         LoadTileSets(tileSets);
         return false;
       },
       false, true},
      {".common import", [] { CommonEventList.assign(1, CommonEvent()); },
       [&] { return ImportCommonEvents(importPath, 1) > 0; }, true, false},
  };
  for (Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    // The first load also fills caches that later loads find made.
    kind.prepare();
    ASSERT_EQ(kind.load(), kind.hasResult) << "a clean load";
    kind.prepare();
    const int64_t start = TestSupport::HeapAllocationCount();
    ASSERT_EQ(kind.load(), kind.hasResult) << "a clean load";
    const int64_t allocations = TestSupport::HeapAllocationCount() - start;
    ASSERT_EQ(TakeReports(), 0u);
    ASSERT_GT(allocations, 0);
    std::vector<int64_t> points = {0, 1, 2, 3, 5, allocations / 4, allocations / 2, 3 * allocations / 4,
                                   allocations - 2, allocations - 1};
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    int failed = 0;
    const int openFiles = DiVod::Handle_GetCount(DiVod::HandleType_File);
    for (int64_t point : points) {
      if (point < 0 || point >= allocations) continue;
      kind.prepare();
      TestSupport::FailAllocationAfter(point);
      const bool whole = kind.load();
      const bool fired = !TestSupport::FailedAllocationPending();
      TestSupport::CancelAllocationFailure();
      const size_t reports = TakeReports();
      if (!fired) continue;  // the load made fewer allocations this time
      ++failed;
      EXPECT_FALSE(whole) << "allocation " << point;
      EXPECT_EQ(reports, kind.reports ? 1u : 0u) << "allocation " << point;
      EXPECT_TRUE(GameDataCursor.image.empty()) << "allocation " << point << ": the image is released";
      EXPECT_EQ(DiVod::Handle_GetCount(DiVod::HandleType_File), openFiles) << "allocation " << point;
    }
    EXPECT_GT(failed, 0);
    EXPECT_TRUE(DataTest::RecordedExits().empty());
  }
  CommonEventList.assign(1, CommonEvent());
}

}  // namespace
