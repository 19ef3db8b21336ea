/*
 * Loads tile set files of versions 1 to 4 into a TileSetList and checks that the older, narrower
 * forms are widened to 32 slots. Each variant is a folder of its own, chosen by setting
 * DataFolderPath before LoadTileSets runs. The later tests use files that are missing, damaged or
 * tampered with, and compare the list left behind with the message boxes and exits recorded.
 * Filling the list with known names beforehand is what shows whether a failed load touched it.
 */
#include "engine/data/tile_set.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "engine/data/system_calls.h"
#include "tests/engine/data/database_test_support.h"

namespace {

namespace fs = std::filesystem;
using DatabaseTest::DbFixtureRoot;

// Joins the parts in order, so an expected list can be written as kept entries, inserted zeros and
// moved entries.
std::vector<uint8_t> Tags(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

std::vector<int32_t> Attributes(std::initializer_list<std::vector<int32_t>> parts) {
  std::vector<int32_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The second argument is a count, not an end: Range<uint8_t>(100, 16) gives 100 to 115.
template <typename T>
std::vector<T> Range(T first, T count) {
  std::vector<T> values(static_cast<size_t>(count));
  std::iota(values.begin(), values.end(), first);
  return values;
}

class TileSets : public DatabaseTest::DatabaseTestBase {
 protected:
  TileSetList tileSets_;

  void SetUp() override {
    // The base class sets up first; the list is then brought to its initial single tile set.
    DatabaseTest::DatabaseTestBase::SetUp();
    InitTileSetList(tileSets_);
  }

  void Load(const std::string& variant) {
    // LoadTileSets takes no path, so the variant has to be selected through the global folder
    // before the call.
    DataFolderPath = DbFixtureRoot() + "tilesets\\" + variant + "\\";
    LoadTileSets(tileSets_);
  }

  // Five tilesets named "previous0" .. "previous4", to show what a load keeps.
  void FillPreviousList() {
    // Replaces whatever the previous case left, so each round starts from the same five entries.
    tileSets_.assign(5, TileSet());
    for (size_t i = 0; i < 5; ++i) tileSets_[i].name = "previous" + std::to_string(i);
  }
};

TEST_F(TileSets, DefaultTileSetHasThirtyTwoSlots) {
  const TileSet tileSet;
  // Each default tag is its own index, while the attributes start at 0.
  EXPECT_EQ(tileSet.tileTags, Range<uint8_t>(0, 32));
  EXPECT_EQ(tileSet.tileAttributes, std::vector<int32_t>(32, 0));
  EXPECT_EQ(tileSet.imageNames[31], "");
  // Grown to 4 first, to show that the initialisation also shrinks a list back to one entry.
  tileSets_.resize(4);
  InitTileSetList(tileSets_);
  ASSERT_EQ(tileSets_.size(), 1u);
  EXPECT_EQ(tileSets_[0].tileTags.size(), 32u);
}

TEST_F(TileSets, VersionFourKeepsItsListsExactly) {
  FillPreviousList();
  Load("v4");
  EXPECT_EQ(TileSetFileVersion, 4);
  ASSERT_EQ(tileSets_.size(), 2u);
  const TileSet& field = tileSets_[0];
  EXPECT_EQ(field.name, "Field");
  EXPECT_EQ(field.imageNames[0], "MapChip/field0.png");
  EXPECT_EQ(field.imageNames[31], "MapChip/field31.png");
  // Version 4 lists may be longer than the 32 image slots and are neither cut nor padded. Entry
  // 10, for instance, must hold tag 3 and attribute 30.
  ASSERT_EQ(field.tileTags.size(), 50u);
  ASSERT_EQ(field.tileAttributes.size(), 50u);
  for (size_t i = 0; i < 50; ++i) {
    EXPECT_EQ(field.tileTags[i], i % 7);
    EXPECT_EQ(field.tileAttributes[i], static_cast<int32_t>(i * 3));
  }
  const TileSet& town = tileSets_[1];
  EXPECT_EQ(town.imageNames[0], "MapChip/town.png");
  EXPECT_EQ(town.imageNames[1], "");
  EXPECT_EQ(town.tileTags, Range<uint8_t>(0, 32));
  EXPECT_TRUE(TestSupport::TakeRecordedMessageBoxes().empty());
}

TEST_F(TileSets, OldVersionsWidenToThirtyTwoSlots) {
  struct Case {
    const char* variant;
    int32_t version;
    // The number of image slots in the file. The last of them must hold a name, and the slots from
    // here to 31 must be empty after widening.
    size_t storedImages;
    // Entries beyond the old slots shift with the widening. For version 2, stored entry 8 moves to
    // 16 and then to 32, so 10 stored tags become 8 + 24 + 2 = 34. In the short list, 4 tags are
    // filled up to 8 before the 24 new ones are inserted, which gives 32.
    std::vector<uint8_t> tags;
    std::vector<int32_t> attributes;
  } cases[] = {
      // 16 slots: 16 new entries at 16, the file's entries 16 .. 39 move to 32 .. 55.
      {"v3", 3, 16, Tags({Range<uint8_t>(100, 16), std::vector<uint8_t>(16, 0), Range<uint8_t>(116, 24)}),
       Attributes({Range<int32_t>(1000, 16), std::vector<int32_t>(16, 0), Range<int32_t>(1016, 24)})},
      // 8 slots: 8 new entries at 8, then 16 at 16; bits 0x10 and 0x100 bring 0x200.
      {"v2", 2, 8, Tags({Range<uint8_t>(1, 8), std::vector<uint8_t>(24, 0), {9, 10}}),
       Attributes({{0x210, 0x300, 0x1, 0x310, 0, 0, 0, 0}, std::vector<int32_t>(24, 0), {0x210, 0x400}})},
      // Version 1 stores the attributes as bytes.
      {"v1", 1, 8, Tags({Range<uint8_t>(0, 8), std::vector<uint8_t>(24, 0), {9}}),
       Attributes({{0, 0x210, 1, 0x2FF, 0x80, 0, 0, 0}, std::vector<int32_t>(24, 0), {15}})},
      // Lists shorter than the slots they are widened at are first filled up to them.
      {"short_lists", 2, 8, Tags({{7, 7, 7, 7}, std::vector<uint8_t>(28, 0)}),
       Attributes({{0x210}, std::vector<int32_t>(31, 0)})},
  };
  for (const Case& c : cases) {
    // Reset for each variant so that no entry of the previous file can pass for a loaded one.
    InitTileSetList(tileSets_);
    Load(c.variant);
    EXPECT_EQ(TileSetFileVersion, c.version) << c.variant;
    ASSERT_EQ(tileSets_.size(), 1u) << c.variant;
    const TileSet& tileSet = tileSets_[0];
    EXPECT_EQ(tileSet.tileTags, c.tags) << c.variant;
    EXPECT_EQ(tileSet.tileAttributes, c.attributes) << c.variant;
    EXPECT_NE(tileSet.imageNames[c.storedImages - 1], "") << c.variant;
    for (size_t slot = c.storedImages; slot < 32; ++slot)
      EXPECT_EQ(tileSet.imageNames[slot], "") << c.variant;
  }
  EXPECT_TRUE(TestSupport::TakeRecordedMessageBoxes().empty());
}

TEST_F(TileSets, ScrambledCodePageFileIsConverted) {
  Load("cp932_scrambled");
  ASSERT_EQ(tileSets_.size(), 1u);
  // The comparison is with UTF-8 text, so the names must have been unscrambled and also converted
  // from the code page.
  EXPECT_EQ(tileSets_[0].name, "村の地図");
  EXPECT_EQ(tileSets_[0].imageNames[0], "MapChip/村.png");
  EXPECT_TRUE(DataTest::RecordedExits().empty());
}

TEST_F(TileSets, ListTakesTheStoredCount) {
  FillPreviousList();
  Load("three");
  // The five earlier entries shrink to the three stored ones, so nothing of the old list stays at
  // the end.
  ASSERT_EQ(tileSets_.size(), 3u);
  EXPECT_EQ(tileSets_[2].name, "c");
}

TEST_F(TileSets, BrokenFilesGiveTheirReactions) {
  const std::wstring separatorText = L"タイルセットのロードに失敗しました、ファイル破損の可能性があります";
  const std::wstring closingText = L"タイルセットデータの読み込みに失敗しました";
  // A missing file or an unknown version leaves the old list without any message. A wrong
  // separator or closing byte is reported, but the tile set already read is kept. A cut file is
  // reported like a wrong closing byte, yet the old list stays.
  struct Case {
    const char* variant;
    std::vector<std::string> names;  // the list afterwards
    std::vector<std::wstring> boxes;
  } cases[] = {
      {"absent", {"previous0", "previous1", "previous2", "previous3", "previous4"}, {}},
      {"bad_version", {"previous0", "previous1", "previous2", "previous3", "previous4"}, {}},
      {"bad_separator", {"t"}, {separatorText}},
      {"bad_closing", {"t"}, {closingText}},
      {"cut", {"previous0", "previous1", "previous2", "previous3", "previous4"}, {closingText}},
  };
  for (const Case& c : cases) {
    FillPreviousList();
    Load(c.variant);
    std::vector<std::string> names;
    for (const TileSet& tileSet : tileSets_) names.push_back(tileSet.name);
    EXPECT_EQ(names, c.names) << c.variant;
    const auto boxes = TestSupport::TakeRecordedMessageBoxes();
    // Must hold before the texts are compared: the loop and the test of c.boxes[0] below rely on
    // both lists having the same size.
    ASSERT_EQ(boxes.size(), c.boxes.size()) << c.variant;
    for (size_t i = 0; i < boxes.size(); ++i) EXPECT_EQ(boxes[i].text, c.boxes[i]) << c.variant;
    if (!boxes.empty() && c.boxes[0] == closingText) {
      EXPECT_EQ(boxes[0].caption, L"ファイル読み込みエラー");
      EXPECT_EQ(boxes[0].type, kMessageBoxOkCancel);
    } else if (!boxes.empty()) {
      EXPECT_EQ(boxes[0].caption, L"");
      EXPECT_EQ(boxes[0].type, kMessageBoxOk);
    }
  }
  EXPECT_TRUE(DataTest::RecordedExits().empty());
}

TEST_F(TileSets, TamperedFileEndsTheProcess) {
  // Works on a copy in the temporary folder because the reaction renames the file it read.
  const fs::path folder = temp_.path() / "BasicData";
  fs::create_directories(folder);
  fs::copy(DataTest::PathOf(DbFixtureRoot() + "tilesets\\wrong_sum\\BasicData\\TileSetData.dat"), folder);
  DataFolderPath = temp_.Text();
  LoadTileSets(tileSets_);
  // The exit is recorded instead of carried out, so the renamed file can still be looked for
  // afterwards.
  EXPECT_EQ(DataTest::RecordedExits(), std::vector<int>{1});
  EXPECT_TRUE(fs::exists(folder / "TileSetData.dat.broken"));
}

}  // namespace
