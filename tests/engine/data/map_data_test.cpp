/*
 * Loads small map fixtures through LoadMapFile and compares the MapData it fills with expected
 * values, then feeds it missing, damaged, tampered and shortened files. Failures are observed
 * through two recorders, one for process exits and one for message boxes, so a test can go on
 * after a reaction that would end the program. Taking the recorded boxes also empties them, and
 * tests that load in a loop depend on that to tell one round's report from the last. Tests that
 * write their own files first point DataFolderPath at a temporary folder and then load by a name
 * relative to it.
 */
#include "engine/data/map_data.h"

#include <gtest/gtest.h>

#include "tests/engine/data/data_test_support.h"

namespace {

using namespace DataTest;

class MapDataTest : public DataTestBase {
 protected:
  // GoogleTest builds a new fixture object for each test, so the map starts fresh there, but
  // several loads within one test reuse it and must replace what the earlier one left.
  MapData map;
};

// The sample map of the fixtures, whichever way it was stored.
void ExpectSampleMap(const MapData& map, const std::string& name, const std::string& text) {
  EXPECT_EQ(map.header.name, name);
  EXPECT_EQ(map.header.width, 3);
  EXPECT_EQ(map.header.height, 2);
  EXPECT_EQ(map.header.eventCount, 4);
  // The size asserts guard the indexing below. A failed ASSERT returns from this helper only; the
  // calling test carries on.
  ASSERT_EQ(map.layers.size(), 3u);
  ASSERT_EQ(map.layers[0].size(), 3u);
  ASSERT_EQ(map.layers[0][0].size(), 2u);
  // Stored by columns: layers[layer][x][y].
  EXPECT_EQ(map.layers[0][0][0], 1);
  // Values count along the rows: layer * 6 + y * 3 + x + 1. Here x = 2 gives 3, the next line's y
  // = 1 gives 4, and layer 1 at (2, 1) gives 6 + 3 + 2 + 1 = 12. Swapped x and y would fail here.
  EXPECT_EQ(map.layers[0][2][0], 3);
  EXPECT_EQ(map.layers[0][0][1], 4);
  EXPECT_EQ(map.layers[1][2][1], 12);
  EXPECT_EQ(map.layers[2][1][1], kEmptyMapCell);

  // Stored with IDs 5, 2, 9, 2: sorted, the two 2s in file order.
  ASSERT_EQ(map.events.size(), 4u);
  EXPECT_EQ(map.events[0].id, 2);
  EXPECT_EQ(map.events[0].name, "two-first");
  EXPECT_EQ(map.events[1].id, 2);
  EXPECT_EQ(map.events[1].name, "two-second");
  EXPECT_EQ(map.events[2].id, 5);
  EXPECT_EQ(map.events[3].id, 9);
  EXPECT_EQ(map.events[3].name, text);
  // A stored page count of 0 keeps the one default page.
  EXPECT_EQ(map.events[1].pageCount, 0);
  ASSERT_EQ(map.events[1].pages.size(), 1u);
  // The default page is not empty: its command list already closes with the end command.
  EXPECT_EQ(map.events[1].pages[0].commands.back().intArgs[0], kEndCommandCode);

  // Index 2, not 0: the event with ID 5 was stored first and moved behind the two 2s by the sort.
  const MapEvent& five = map.events[2];
  EXPECT_EQ(five.x, 1);
  EXPECT_EQ(five.y, 2);
  EXPECT_EQ(five.extraBytes, (std::vector<uint8_t>{9, 8}));
  ASSERT_EQ(five.pages.size(), 2u);
  const EventPage& page = five.pages[0];
  EXPECT_EQ(page.graphicNumber, 12);
  EXPECT_EQ(page.graphicFile, "CharaChip/" + text + ".png");
  EXPECT_EQ(page.direction, 8);
  EXPECT_EQ(page.pattern, 0);
  EXPECT_EQ(page.opacity, 200);
  EXPECT_EQ(page.blendMode, 1);
  EXPECT_EQ(page.trigger, 2);
  EXPECT_EQ(page.conditionOperators[0], 0x21);
  EXPECT_EQ(page.conditionOperators[1], 0x61);
  EXPECT_EQ(page.conditionOperators[2], 0x20);
  EXPECT_EQ(page.conditionVariables[0], 1000003);
  EXPECT_EQ(page.conditionValues[1], 5);
  // The route's setting bytes are stored out of field order.
  EXPECT_EQ(page.moveRoute.moveType, 4);
  EXPECT_EQ(page.moveRoute.animationSpeed, 5);
  EXPECT_EQ(page.moveRoute.moveSpeed, 6);
  EXPECT_EQ(page.moveRoute.moveFrequency, 7);
  // 0xC1 is 193, so a value read as a signed byte would arrive as -63 and fail.
  EXPECT_EQ(page.moveRoute.optionBits, 0xC1);
  EXPECT_EQ(page.moveRoute.routeFlags, 1);
  ASSERT_EQ(page.moveRoute.commands.size(), 2u);
  EXPECT_EQ(page.moveRoute.commands[1].code, 44);
  // The -7 shows that route arguments keep their sign.
  EXPECT_EQ(page.moveRoute.commands[1].args, (std::vector<int32_t>{3, -7}));
  EXPECT_EQ(page.moveRoute.commands[1].text, "jump");
  // Three commands and the writer's closing blank, which became the end command.
  EXPECT_EQ(page.commandCount, 4);
  ASSERT_EQ(page.commands.size(), 4u);
  EXPECT_EQ(page.commands[0].intArgs, std::vector<int32_t>{101});
  EXPECT_EQ(page.commands[0].stringArgs, std::vector<std::string>{text});
  EXPECT_EQ(page.commands[1].intArgs, (std::vector<int32_t>{121, 1600000, 0, 5, 256}));
  EXPECT_EQ(page.commands[1].indent, 1);
  ASSERT_EQ(page.commands[2].moveRoutes.size(), 1u);
  EXPECT_EQ(page.commands[2].moveRoutes[0].routeFlags, 3);
  EXPECT_EQ(page.commands[3].intArgs[0], kEndCommandCode);
  EXPECT_EQ(page.extraBytes, (std::vector<uint8_t>{0, 2, 3}));
  EXPECT_EQ(five.pages[1].graphicNumber, -1);
}

// Real games store code-page 932 texts, so that form comes first.
TEST_F(MapDataTest, ReadsScrambledCodePageMap) {
  ASSERT_TRUE(LoadMapFile(map, "MapData/scrambled_cp932.mps"));
  ExpectSampleMap(map, kJapaneseName, kJapaneseText);
  // A good load must be silent in both recorders, since either kind of report would mean a failed
  // check.
  EXPECT_TRUE(RecordedExits().empty());
  EXPECT_TRUE(TestSupport::TakeRecordedMessageBoxes().empty());
}

TEST_F(MapDataTest, ReadsPlainAndScrambledUtf8Maps) {
  ASSERT_TRUE(LoadMapFile(map, "MapData/plain_utf8.mps"));
  ExpectSampleMap(map, "Plain map", "Welcome");
  EXPECT_EQ(map.header.tileset, 3);
  // Loaded over the plain map without a reset. If the first load's events were kept, the helper
  // would count 8 instead of 4.
  ASSERT_TRUE(LoadMapFile(map, "MapData/scrambled_utf8.mps"));
  ExpectSampleMap(map, kJapaneseName, kJapaneseText);
  EXPECT_TRUE(RecordedExits().empty());
}

TEST_F(MapDataTest, ReadsSmallMapsAndTheirLayerForms) {
  ASSERT_TRUE(LoadMapFile(map, "MapData/no_layers.mps"));
  EXPECT_EQ(map.header.width, 4);
  EXPECT_EQ(map.header.height, 3);
  // The layers are still allocated at 4 columns of 3 cells, each cell holding kEmptyMapCell, so
  // code that indexes by the header's size finds its cells.
  for (const auto& layer : map.layers) {
    ASSERT_EQ(layer.size(), 4u);
    for (const auto& column : layer) EXPECT_EQ(column, std::vector<int32_t>(3, kEmptyMapCell));
  }
  // Width 0 without the -1 marker: the events follow the header at once.
  ASSERT_TRUE(LoadMapFile(map, "MapData/zero_size.mps"));
  EXPECT_EQ(map.header.name, "Nothing");
  ASSERT_EQ(map.events.size(), 1u);
  EXPECT_EQ(map.events[0].name, "alone");
  // Scrambled letters but zero seeds: nothing to undo, nothing to check.
  ASSERT_TRUE(LoadMapFile(map, "MapData/zero_seeds_scrambled.mps"));
  EXPECT_EQ(map.layers[1][0][0], 8);
  // Plain with seeds: still summed.
  ASSERT_TRUE(LoadMapFile(map, "MapData/plain_with_sum.mps"));
  EXPECT_EQ(map.layers[0][1][0], 2);
  // Bytes after the end byte are outside the sum.
  ASSERT_TRUE(LoadMapFile(map, "MapData/trailing_bytes.mps"));
  EXPECT_TRUE(RecordedExits().empty());
  // A command whose route byte is negative as a signed byte has no route.
  ASSERT_TRUE(LoadMapFile(map, "MapData/negative_route_flag.mps"));
  EXPECT_TRUE(map.events[0].pages[0].commands[0].moveRoutes.empty());
  EXPECT_EQ(map.events[0].pages[0].commands[0].intArgs, (std::vector<int32_t>{150, 1}));
}

// Sizes come from the file: absurd ones are refused before anything is allocated.
TEST_F(MapDataTest, ResetMapLayersRefusesAbsurdSizes) {
  struct Case {
    int32_t width;
    int32_t height;
    bool sized;
  };
  // The pair -3 x -2 has a positive product, so the signs must be checked before multiplying.
  // 117702656 x 0 has a product of 0, so a check of the area alone would let it through. Zero
  // sides are valid and give layers without cells.
  const Case cases[] = {{20, 15, true},  {0, 0, true},          {0, 5, true},           {-1, 5, false},
                        {-3, -2, false}, {117702656, 0, false}, {kMaxMapSide, 1, true}, {4097, 4096, false}};
  for (const Case& c : cases) {
    map.header.width = c.width;
    map.header.height = c.height;
    // ResetMapLayers takes the size from the header, which therefore has to be set first.
    EXPECT_EQ(ResetMapLayers(map), c.sized) << c.width << " x " << c.height;
    if (c.sized) {
      ASSERT_EQ(map.layers.size(), 3u);
      EXPECT_EQ(map.layers[2].size(), static_cast<size_t>(c.width));
    } else {
      // The case before the first refusal left three layers behind, so empty layers here show that
      // a refusal clears the old ones.
      EXPECT_TRUE(map.layers.empty());
    }
  }
}

TEST_F(MapDataTest, FindMapEventIndexGivesTheFirstMatch) {
  ASSERT_TRUE(LoadMapFile(map, "MapData/plain_utf8.mps"));
  // The sorted IDs are 2, 2, 5, 9. ID 2 gives index 0 and not 1, 9 gives 3, and 4, which falls
  // between two stored IDs, gives -1.
  EXPECT_EQ(FindMapEventIndex(map, 2), 0);
  EXPECT_EQ(FindMapEventIndex(map, 9), 3);
  EXPECT_EQ(FindMapEventIndex(map, 4), -1);
}

TEST_F(MapDataTest, MissingFileIsReportedAndLeavesTheMap) {
  // A good map is loaded first so that there is something to lose: its 4 events must outlast both
  // failed loads.
  ASSERT_TRUE(LoadMapFile(map, "MapData/plain_utf8.mps"));
  struct Case {
    std::string name;
    std::wstring expectedText;
  };
  const Case cases[] = {
      {"MapData/absent.mps", L"\u30DE\u30C3\u30D7\u30D5\u30A1\u30A4\u30EB MapData/absent.mps"},
      {"", L"\u30DE\u30C3\u30D7\u30D5\u30A1\u30A4\u30EB\u540D\u304C"}};
  // The empty name has a message of its own, so it is told apart from a name that leads to no
  // file.
  for (const Case& c : cases) {
    EXPECT_FALSE(LoadMapFile(map, c.name));
    EXPECT_EQ(map.events.size(), 4u);  // unchanged
    const auto boxes = TestSupport::TakeRecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    // Position 0 means the message begins with the expected text; what follows it is left open.
    EXPECT_EQ(boxes[0].text.find(c.expectedText), 0u) << c.name;
    EXPECT_EQ(boxes[0].caption, L"\u8AAD\u307F\u8FBC\u307F\u30A8\u30E9\u30FC");  // 読み込みエラー
    EXPECT_EQ(boxes[0].type, 1u);                                                // OK and Cancel
  }
}

TEST_F(MapDataTest, DamagedMapsAreRefusedAndLeaveItCleared) {
  for (const char* name : {"MapData/version_64.mps", "MapData/version_67.mps",
                           "MapData/page_without_commands.mps", "MapData/negative_int_count.mps"}) {
    // Reloaded for every name, so the empty lists below come from the refusal itself. This differs
    // from a missing file, which leaves the old map in place.
    ASSERT_TRUE(LoadMapFile(map, "MapData/plain_utf8.mps"));
    EXPECT_FALSE(LoadMapFile(map, name)) << name;
    EXPECT_TRUE(map.events.empty()) << name;
    EXPECT_TRUE(map.layers.empty()) << name;
    const auto boxes = TestSupport::TakeRecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u) << name;
    EXPECT_NE(boxes[0].text.find(Utf8ToWide(name)), std::wstring::npos);
    EXPECT_EQ(boxes[0].caption, L"\u30DE\u30C3\u30D7\u79FB\u52D5\u30A8\u30E9\u30FC");  // マップ移動エラー
    EXPECT_TRUE(RecordedExits().empty());
  }
}

// The reaction renames the file that was read, which lies under the data folder.
TEST_F(MapDataTest, WrongSumRenamesTheMapFileAndEnds) {
  // The file is copied first because the reaction renames it; loading the fixture in place would
  // spoil it for later runs.
  TempFolder folder;
  DataFolderPath = folder.Text();
  WriteBytes(PathOf(folder.Text() + "MapData/wrong_sum.mps"),
             ReadBytes(FixturePath("Data/MapData/wrong_sum.mps")));
  EXPECT_FALSE(LoadMapFile(map, "MapData/wrong_sum.mps"));
  // The exit with code 1 is recorded instead of carried out, so LoadMapFile still returns, with
  // false.
  EXPECT_EQ(RecordedExits(), std::vector<int>{1});
  EXPECT_TRUE(fs::exists(PathOf(folder.Text() + "MapData/wrong_sum.mps.broken")));
  EXPECT_EQ(TestSupport::TakeRecordedMessageBoxes().size(), 1u);
}

// Flipped seed bytes descramble into other bytes: the map is refused one way or the other.
TEST_F(MapDataTest, FlippedSeedIsRefused) {
  TempFolder folder;
  DataFolderPath = folder.Text();
  std::vector<uint8_t> scrambled = ReadBytes(FixturePath("Data/MapData/flipped_seed.mps"));
  WriteBytes(PathOf(folder.Text() + "flipped.mps"), scrambled);
  EXPECT_FALSE(LoadMapFile(map, "flipped.mps"));
  // Either recorder will do, because the damage may be noticed by the sum or by the parser,
  // depending on the bytes that come out.
  EXPECT_GT(RecordedExits().size() + TestSupport::TakeRecordedMessageBoxes().size(), 0u);
  // Every single seed bit flipped on a good map.
  for (int position : {0, 3, 9}) {
    for (int bit = 0; bit < 8; ++bit) {
      std::vector<uint8_t> bytes = ReadBytes(FixturePath("Data/MapData/scrambled_cp932.mps"));
      bytes[static_cast<size_t>(position)] ^= static_cast<uint8_t>(1 << bit);
      WriteBytes(PathOf(folder.Text() + "seed.mps"), bytes);
      // Both recorders are emptied before the load. The check below stops at a recorded exit
      // without taking the boxes, so they could otherwise count for the next round.
      RecordedExits().clear();
      TestSupport::TakeRecordedMessageBoxes();
      const bool loaded = LoadMapFile(map, "seed.mps");
      const bool reported = !RecordedExits().empty() || !TestSupport::TakeRecordedMessageBoxes().empty();
      EXPECT_TRUE(!loaded && reported) << position << " " << bit;
    }
  }
}

// Cut at every length: a report and false, never a crash or a hang.
TEST_F(MapDataTest, MapCutAtEveryLengthIsRefused) {
  TempFolder folder;
  DataFolderPath = folder.Text();
  for (const char* fixture : {"Data/MapData/plain_utf8.mps", "Data/MapData/scrambled_cp932.mps"}) {
    const std::vector<uint8_t> bytes = ReadBytes(FixturePath(fixture));
    // The lengths run from 0, an empty file, to one byte short of the whole; the full file is left
    // out because it loads.
    for (size_t length = 0; length < bytes.size(); ++length) {
      WriteBytes(PathOf(folder.Text() + "cut.mps"),
                 std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length)));
      RecordedExits().clear();
      TestSupport::TakeRecordedMessageBoxes();
      EXPECT_FALSE(LoadMapFile(map, "cut.mps")) << fixture << " " << length;
      const bool reported = !RecordedExits().empty() || !TestSupport::TakeRecordedMessageBoxes().empty();
      EXPECT_TRUE(reported) << fixture << " " << length;
    }
  }
}

}  // namespace
