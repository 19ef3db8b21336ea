// The picture record and list: defaults, copies and moves, the lookup by number with its sample
// keys, the clear, and the ceiling of the list.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <vector>

#include "engine/presentation/picture_image_cache.h"
#include "engine/presentation/picture_record.h"
#include "engine/presentation/picture_show.h"
#include "tests/engine/presentation/picture_test_support.h"

namespace {

using PictureTest::PictureTestBase;
using PictureTest::ShapeShow;

// Drives the global GamePictureList through ShowPicture and ClearPictures, then compares its
// records, count and samples with values worked out by hand or with a sorted model. ShowPicture
// fills the list by ascending number, and FindPictureIndex answers with a position in that order,
// so a lookup is only meaningful against what the same test has shown. Record copies and moves are
// tested on local objects, without the list.
class PictureListTest : public PictureTestBase {};

TEST_F(PictureListTest, AFreshRecordHoldsItsDefaults) {
  const PictureRecord record;
  EXPECT_EQ(record.number, -1);
  EXPECT_EQ(record.pattern, 1);
  EXPECT_EQ(record.zoomX, 100.0);
  EXPECT_EQ(record.zoomY, 100.0);
  EXPECT_EQ(record.columns, 1);
  EXPECT_EQ(record.rows, 1);
  EXPECT_EQ(record.hidden, 1);
  EXPECT_EQ(record.shapeKind, -1);
  EXPECT_EQ(record.shapeFill, 1);
  EXPECT_EQ(record.lastOpacity, -1);
  EXPECT_EQ(record.effectScreen, -1);
  EXPECT_EQ(record.savedGraph, -1);
  EXPECT_EQ(record.effects.colourTarget, 6579300);
  EXPECT_EQ(record.effects.colourStart, 6579300);
  EXPECT_EQ(record.drawnLeft, -100.0);
  EXPECT_EQ(record.shownAt[0], -1);
}

// Each container gets at least one element, because a member that was empty before a move could
// not show whether the move took it.
PictureRecord QueuedRecord() {
  PictureRecord record;
  record.number = 4;
  record.source = "Picture/a.png";
  record.previousSource = "Picture/b.png";
  record.renderer.source = "text";
  record.splitGraphs = {5, 6};
  record.pendingArgs = {{3, kQueueMove, 1}};
  record.pendingTexts = {{"Picture/a.png"}};
  record.filters = {{1, 2}};
  return record;
}

// The copy is made before the move and serves as the reference afterwards. The moved-from record
// is read on purpose: its containers must be empty, while its renderer still holds "text".
TEST_F(PictureListTest, MovesTakeTheContainersButCopyTheRenderer) {
  PictureRecord from = QueuedRecord();
  const PictureRecord copy = from;
  EXPECT_EQ(copy.pendingArgs, from.pendingArgs);
  EXPECT_EQ(copy.filters, from.filters);
  EXPECT_EQ(copy.renderer.source, "text");

  PictureRecord constructed(std::move(from));
  EXPECT_EQ(constructed.source, "Picture/a.png");
  EXPECT_EQ(constructed.pendingArgs, copy.pendingArgs);
  EXPECT_EQ(constructed.renderer.source, "text");
  EXPECT_TRUE(from.source.empty());
  EXPECT_TRUE(from.pendingArgs.empty());
  EXPECT_TRUE(from.splitGraphs.empty());
  EXPECT_EQ(from.renderer.source, "text");

  // Move assignment is separate from move construction, so it needs its own filled source; the
  // first one has already been emptied.
  PictureRecord assigned;
  PictureRecord other = QueuedRecord();
  assigned = std::move(other);
  EXPECT_EQ(assigned.previousSource, "Picture/b.png");
  EXPECT_EQ(assigned.renderer.source, "text");
  EXPECT_TRUE(other.pendingTexts.empty());
  EXPECT_EQ(other.renderer.source, "text");
}

TEST_F(PictureListTest, ListCopiesAreDeepAndRecordsComeBackAtTheirDefaults) {
  ShowPicture(1, 100, ShapeShow("<CIRCLE>FRAME"));
  PictureList saved = GamePictureList;
  // Both edits touch only the live list. Had the copy shared storage, saved would show "changed"
  // at index 5, or 99 records starting with number 2.
  GamePictureList.records[5].source = "changed";
  GamePictureList.records.erase(0);
  EXPECT_EQ(saved.records.size(), 100u);
  EXPECT_EQ(saved.records[5].source, "<CIRCLE>FRAME");
  EXPECT_EQ(saved.records[0].number, 1);
  // Marks every remaining record with non-default values, so that anything carried over the clear
  // shows up in the loop after the next show.
  for (PictureRecord& record : GamePictureList.records) {
    record.pendingArgs = {{4, kQueueErase}};
    record.filters = {{2}};
    record.movedAt[0] = 9;
  }
  ClearPictures(false);
  // Every record taken after the clear is a fresh one, also where the list had its records.
  ShowPicture(1, 100, ShapeShow("<LINE>", 0, 0));
  for (const PictureRecord& record : GamePictureList.records) {
    ASSERT_TRUE(record.pendingArgs.empty()) << record.number;
    ASSERT_TRUE(record.filters.empty()) << record.number;
    ASSERT_EQ(record.movedAt[0], -1) << record.number;
    ASSERT_EQ(record.shapeKind, 1) << record.number;
  }
  // Number 50 is found at index 49 again, so the move has to bring back a list the lookup can work
  // with, not just the records.
  GamePictureList = std::move(saved);
  EXPECT_EQ(GamePictureList.records[99].number, 100);
  EXPECT_EQ(FindPictureIndex(50), 49);
}

TEST_F(PictureListTest, LookupOnAnEmptyListAndPastTheLastRecord) {
  EXPECT_EQ(FindPictureIndex(5), 0);
  ShowPicture(1, 3, ShapeShow());
  // A number that is not in the list gives the index where it would be inserted. Past the last
  // record that equals the record count, here 3, so the result must be checked before it is used
  // as an index.
  EXPECT_EQ(FindPictureIndex(1000), 3);
  EXPECT_EQ(FindPictureIndex(2), 1);
  EXPECT_EQ(FindPictureIndex(-7), 0);
}

TEST_F(PictureListTest, SixtyFourNumbersGiveTheirSampleKeys) {
  ShowPicture(1, 64, ShapeShow());
  EXPECT_EQ(GamePictureList.count, 64);
  // Entries 0 and 30 hold the numbers at indices 2 and 62, which fits one sample every two
  // records. Entry 31 would then fall on index 64, one past the end, and stays 0.
  EXPECT_EQ(GamePictureList.samples[0], 3);
  EXPECT_EQ(GamePictureList.samples[30], 63);
  EXPECT_EQ(GamePictureList.samples[31], 0);
  for (int32_t number = 0; number <= 66; ++number) {
    EXPECT_EQ(FindPictureIndex(number), std::clamp(number - 1, 0, 64)) << number;
  }
}

// The fixed seed repeats the same sequence on every run. Ranges overlap at random, and the set
// drops duplicates, so showing a number again must not add a second record.
TEST_F(PictureListTest, RandomShowsKeepTheListSortedLikeAModel) {
  std::mt19937 random(43);
  std::set<int32_t> model;
  for (int32_t round = 0; round < 300; ++round) {
    // The cast comes before the subtraction to keep it signed; first runs from -300 to 1699.
    const int32_t first = static_cast<int32_t>(random() % 2000) - 300;
    const int32_t last = first + static_cast<int32_t>(random() % 6);
    ShowPicture(first, last, ShapeShow());
    for (int32_t number = first; number <= last; ++number) model.insert(number);
    const std::vector<int32_t> expected(model.begin(), model.end());
    ASSERT_EQ(PictureTestBase::Numbers(), expected) << "round " << round;
    for (int32_t probe = 0; probe < 5; ++probe) {
      // Probes run from -400 to 1999, beyond both ends of the numbers that can be shown.
      const int32_t number = static_cast<int32_t>(random() % 2400) - 400;
      const auto bound = std::lower_bound(expected.begin(), expected.end(), number);
      ASSERT_EQ(FindPictureIndex(number), bound - expected.begin()) << number;
    }
  }
}

TEST_F(PictureListTest, ClearingEmptiesTheListAndItsSamples) {
  ShowPicture(10, 80, ShapeShow());
  ClearPictures(false);
  EXPECT_TRUE(GamePictureList.records.empty());
  EXPECT_EQ(GamePictureList.count, 0);
  for (const int32_t sample : GamePictureList.samples) EXPECT_EQ(sample, 0);
  EXPECT_EQ(FindPictureIndex(20), 0);
}

TEST_F(PictureListTest, AHugeRangeStopsAtTheListCeilingAfterItsWarning) {
  struct Case {
    const char* what;
    int32_t first, last;
  };
  const Case cases[] = {
      {"the widest range: last - first needs 64 bits", std::numeric_limits<int32_t>::min(),
       std::numeric_limits<int32_t>::max()},
      {"just past the ceiling", 1, kPictureListLimit + 5},
  };
  for (const Case& c : cases) {
    // The previous case leaves the list full, so each one starts from an empty list.
    ClearPictures(false);
    ShowPicture(c.first, c.last, ShapeShow());
    EXPECT_EQ(GamePictureList.records.size(), static_cast<size_t>(kPictureListLimit)) << c.what;
    EXPECT_EQ(GamePictureList.records.front().number, c.first) << c.what;
    EXPECT_EQ(GamePictureList.records.back().number, c.first + kPictureListLimit - 1) << c.what;
    const auto boxes = TakeErrorBoxes();
    ASSERT_EQ(boxes.size(), 1u) << c.what;
    EXPECT_NE(boxes[0].line1.find("10000"), std::string::npos) << c.what;
    // The warning names the range that was asked for, not the shorter one that fitted.
    EXPECT_EQ(boxes[0].line2, std::to_string(c.first) + " - " + std::to_string(c.last)) << c.what;
    EXPECT_EQ(boxes[0].line3, "LOCATION") << c.what;
  }
}

}  // namespace
