/*
 * Tests how a map and a player are written to save blocks and read back. Blocks go through the one
 * global GameSaveCursor: BeginRead loads bytes into it before a load, and Written collects what a
 * save leaves there, so reading and writing cannot overlap. Stored blocks from a text table are
 * compared field by field as text, while blocks made from a filled-in world are reread, cut short
 * or patched with bad counts. The last tests load into the running game instead of a copy, which
 * brings in the map file, the warning box and the re-read flag. The global map, player and states
 * are shared by the helpers and the tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/database.h"
#include "engine/data/game_basic_data.h"
#include "engine/data/save_cursor.h"
#include "engine/data/tile_set.h"
#include "engine/map/current_map.h"
#include "engine/map/game_player.h"
#include "engine/state/runtime_state.h"
#include "engine/state/system_state.h"
#include "tests/engine/map/map_world_support.h"
#include "tests/support/source_folder.h"

namespace {

using MapSaveTest = MapWorld::MapWorldTest;

// What tools/map/save_blocks.py says a reader starts from.
const std::vector<int32_t> kTileSetAttributes = {5, 6, 7};

// One stored block of the table. A kind of "map" is read into a CurrentMap and any other kind into
// a Game_Player; expected holds field names and values as text, to be matched with MapFields or
// PlayerFields.
struct MapTableBlock {
  std::string kind;
  int16_t format = 0;
  std::string name;
  std::vector<uint8_t> bytes;
  std::vector<std::pair<std::string, std::string>> expected;
};

// Takes two digits at a time, so "0a1F" gives 10 and 31. A last digit without a partner is
// dropped, and a pair that does not start with a number makes std::stoi throw.
std::vector<uint8_t> MapFromHex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// The first word of a line decides what it does, and a line with an unknown first word is skipped.
// "bytes" and "expect" lines add to the latest block, so a "block" line has to come before them. A
// file that does not open is reported but still returns an empty list, which the count checks in
// the callers then catch.
std::vector<MapTableBlock> ReadMapTable() {
  const std::string path = TestSupport::SourceFolder() + "\\tests\\fixtures\\map\\save_blocks.txt";
  std::ifstream file(path);
  EXPECT_TRUE(file.is_open()) << path;
  std::vector<MapTableBlock> blocks;
  std::string text;
  while (std::getline(file, text)) {
    std::istringstream line(text);
    std::string kind;
    line >> kind;
    if (kind == "block") {
      blocks.emplace_back();
      line >> blocks.back().kind >> blocks.back().format;
      // The name is the rest of the line, since it may contain spaces; std::ws drops the blank
      // that separates it from the format.
      std::getline(line >> std::ws, blocks.back().name);
    } else if (kind == "bytes") {
      std::string hex;
      line >> hex;
      blocks.back().bytes = MapFromHex(hex);
    } else if (kind == "expect") {
      std::string field;
      line >> field;
      std::string value;
      std::getline(line, value);
      // Removes just the separating space, so an expected value may be empty or begin with a space
      // of its own.
      if (!value.empty() && value[0] == ' ') value.erase(0, 1);
      blocks.back().expected.emplace_back(field, value);
    }
  }
  return blocks;
}

// Puts single spaces between the numbers: {5, 6, 7} becomes "5 6 7" and an empty list becomes "".
template <typename List>
std::string Joined(const List& values) {
  std::string text;
  for (const auto& value : values) text += (text.empty() ? "" : " ") + std::to_string(value);
  return text;
}

// Weights each cell by its running position, so that moved cells change the result and not just
// altered ones. Cells 4, 0, 2 give 1*4 + 2*0 + 3*2 = 10, hence "3 10", while 2, 0, 4 give "3 14".
// The count and the sum are 64 bits wide, so the products are too.
std::string CellsDigest(const CurrentMap& map) {
  int64_t count = 0;
  int64_t sum = 0;
  for (const auto& layer : map.mapData.layers) {
    for (const auto& column : layer) {
      for (const int32_t cell : column) sum += ++count * cell;
    }
  }
  return std::to_string(count) + " " + std::to_string(sum);
}

// The names here must be the ones the table's "expect" lines use, because the comparison looks
// fields up by name. "reread" is the one value taken from the global runtime state and not from
// the map passed in.
std::vector<std::pair<std::string, std::string>> MapFields(const CurrentMap& map) {
  std::string names;
  for (size_t i = 0; i < 31; ++i) names += (i == 0 ? "" : "|") + map.autotileImageNames[i];
  std::string events;
  // Each event becomes id:x, for example "2:1 6:3", which shows both the order and the identity of
  // the events.
  for (const Game_Event& event : map.events)
    events += (events.empty() ? "" : " ") + std::to_string(event.id) + ":" + std::to_string(event.x);
  const MapZoomState& z = map.zoom;
  const std::vector<int32_t> zoom = {z.targetCentreX, z.startCentreX, z.targetCentreY, z.startCentreY,
                                     z.targetPercent, z.startPercent, z.duration,      z.framesLeft,
                                     z.centreX,       z.centreY,      z.percent};
  return {{"mapId", std::to_string(map.mapId)},
          {"scroll", std::to_string(map.scrollX) + " " + std::to_string(map.scrollY)},
          {"size", std::to_string(map.GetMapWidth()) + " " + std::to_string(map.GetMapHeight())},
          {"reread", GameRuntimeState.layersReread ? "1" : "0"},
          {"cells", CellsDigest(map)},
          {"base", map.baseImageName},
          {"names", names},
          {"attributes", Joined(map.tileAttributes)},
          {"events", events},
          {"zoom", Joined(zoom)},
          {"extra", Joined(map.extraValues)}};
}

// The shift histories are paired by index, so {3, -4} and {5, 0} become "3,5 -4,0". The loop runs
// over the X list, so the Y list must be at least as long.
std::vector<std::pair<std::string, std::string>> PlayerFields(const Game_Player& player) {
  std::vector<int32_t> followers;
  for (const Game_Character& follower : player.followers) followers.push_back(follower.x);
  std::string shifts;
  for (size_t i = 0; i < player.shiftHistoryX.size(); ++i) {
    shifts += (i == 0 ? "" : " ") + std::to_string(player.shiftHistoryX[i]) + "," +
              std::to_string(player.shiftHistoryY[i]);
  }
  return {{"player", std::to_string(player.x)},
          {"followers", Joined(followers)},
          {"formation", player.formationMode ? "1" : "0"},
          {"stepRecorded", player.stepRecorded ? "1" : "0"},
          {"steps", Joined(player.stepHistory)},
          {"shifts", shifts}};
}

// The map the table's reader starts from.
void PrepareReadingMap(CurrentMap& map) {
  map = CurrentMap();
  map.mapId = 1;
  map.mapData.header.width = 20;
  map.mapData.header.height = 15;
  // Has to follow the width and height, because the layers are sized from the header.
  ResetMapLayers(map.mapData);
  // The tileset list gets a single entry below, so 0 is the one index that fits it.
  map.mapData.header.tileset = 0;
  map.tileSets.assign(1, TileSet());
  map.tileSets[0].tileAttributes = kTileSetAttributes;
  // The flag is global and would otherwise carry over from an earlier block or test.
  GameRuntimeState.layersReread = false;
}

// The block's bytes are handed over alone, so the caller names the format they were written in.
// The two settings are made after the cursor's own BeginRead, so they hold for the load whatever
// that call does to them.
void BeginRead(const std::vector<uint8_t>& bytes, int16_t format) {
  GameSaveCursor.BeginRead(bytes);
  GameSaveCursor.formatVersion = format;
  GameSaveCursor.utf8Strings = 1;
}

// Runs save twice, once after each form of BeginWrite, and returns a copy of the buffer as the
// second run leaves it. The save passed in must therefore write the same thing both times. Loads
// use this same cursor, so call BeginRead again before reading.
template <typename Save>
std::vector<uint8_t> Written(Save save) {
  SaveCursor& cursor = GameSaveCursor;
  cursor.BeginWrite(true);
  save();
  cursor.BeginWrite(false);
  save();
  return cursor.buffer;
}

// Reads each table block into a fresh object and compares the fields its "expect" lines name;
// fields the table leaves out are not compared.
TEST_F(MapSaveTest, BlocksOfEveryFormatReadAsTheWriterDescribesThem) {
  const std::vector<MapTableBlock> table = ReadMapTable();
  // Without this a missing or shortened table would let the loop pass with little or nothing
  // checked.
  ASSERT_GE(table.size(), 20u);
  for (const MapTableBlock& block : table) {
    BeginRead(block.bytes, block.format);
    std::vector<std::pair<std::string, std::string>> fields;
    if (block.kind == "map") {
      CurrentMap map;
      PrepareReadingMap(map);
      ASSERT_TRUE(map.LoadCurrentMap(false)) << block.name;
      fields = MapFields(map);
    } else {
      Game_Player player;
      ASSERT_TRUE(player.LoadPlayer()) << block.name;
      fields = PlayerFields(player);
    }
    // A reader that leaves a trailing item unread could still get the listed fields right; the end
    // position shows it.
    EXPECT_EQ(GameSaveCursor.position, GameSaveCursor.size) << block.name << ": every byte read";
    for (const auto& [field, value] : block.expected) {
      bool found = false;
      for (const auto& [name, actual] : fields) {
        if (name != field) continue;
        found = true;
        // The table's re-read flag is what a load into the running game sets; a read into a
        // snapshot leaves the running game's flag as it was.
        EXPECT_EQ(actual, field == "reread" ? "0" : value) << block.name << ": " << field;
      }
      // Fails when the table names a field that the two field functions do not produce, which
      // would otherwise go unchecked.
      EXPECT_TRUE(found) << field;
    }
  }
  EXPECT_TRUE(VariableTestWorld::Errors().empty()) << "a snapshot read never warns";
}

// Completes a copy of each map block and compares it with the untouched read and with the map
// file. Which of the two should win depends on the block's format: the size and layers switch at
// 105, the attributes at 115, and the autotile names at 115 and 138.
TEST_F(MapSaveTest, AnOldBlockTakesWhatItLackedFromTheMapFileAndItsTileset) {
  // The map file a load of the blocks would read: 4 x 3, tileset 1 of two.
  MapData mapFile;
  mapFile.header.width = 4;
  mapFile.header.height = 3;
  mapFile.header.tileset = 1;
  ResetMapLayers(mapFile);
  // Two cells that are not zero tell the file's layers apart from layers that were merely reset.
  mapFile.layers[0][3][2] = 41;
  mapFile.layers[2][0][1] = 42;
  TileSetList tileSets(2);
  for (size_t i = 0; i < tileSets[1].imageNames.size(); ++i)
    tileSets[1].imageNames[i] = "File/" + std::to_string(i);
  tileSets[1].tileAttributes = {9, 8, 7};

  int32_t checked = 0;
  for (const MapTableBlock& block : ReadMapTable()) {
    if (block.kind != "map") continue;
    BeginRead(block.bytes, block.format);
    CurrentMap read;
    ASSERT_TRUE(read.LoadCurrentMap(false)) << block.name;
    // The plain read stays as the reference for what the block itself held.
    CurrentMap completed = read;
    completed.TakeWhatOldBlockLacked(block.format, mapFile, tileSets);
    // What the block holds stays; the rest is what a load takes from the map file and its tileset.
    const MapData& sized = block.format < 105 ? mapFile : read.mapData;
    EXPECT_EQ(completed.GetMapWidth(), sized.header.width) << block.name;
    EXPECT_EQ(completed.GetMapHeight(), sized.header.height) << block.name;
    EXPECT_EQ(completed.mapData.layers, sized.layers) << block.name;
    // The number of autotile names a block of this format carries. For format 110 it is 7, so
    // names 0 to 6 stay as read and name 7 comes from the tileset's imageNames[8], "File/8"; the
    // tileset's list is one ahead because its entry 0 is not an autotile name here.
    const size_t savedNames = block.format < 115 ? 7 : block.format < 138 ? 15 : 31;
    for (size_t i = 0; i < 31; ++i) {
      EXPECT_EQ(completed.autotileImageNames[i],
                i < savedNames ? read.autotileImageNames[i] : tileSets[1].imageNames[i + 1])
          << block.name << ": name " << i;
    }
    EXPECT_EQ(completed.tileAttributes, block.format < 115 ? tileSets[1].tileAttributes : read.tileAttributes)
        << block.name;
    EXPECT_EQ(completed.baseImageName, read.baseImageName) << block.name;
    EXPECT_EQ(completed.events.size(), read.events.size()) << block.name;
    EXPECT_EQ(completed.extraValues, read.extraValues) << block.name;
    ++checked;
  }
  EXPECT_GE(checked, 8) << "the formats of the table";
}

// The character items later formats brought, by the format that brought each, read as text.
struct LaterItem {
  int16_t format;
  const char* name;
  std::string (*value)(const Game_Character&);
};

// Takes a 64-bit value so that flags and numbers of different widths share one form; true becomes
// "1".
std::string ItemText(int64_t value) { return std::to_string(value); }

// An item is expected from the block when the block's format is at least the one given here, and
// from the event's page or construction otherwise. The lambdas capture nothing, which lets them be
// stored as plain function pointers.
const LaterItem kLaterItems[] = {
    {112, "walkAnim", [](const Game_Character& c) { return ItemText(c.walkAnim); }},
    {112, "stepAnim", [](const Game_Character& c) { return ItemText(c.stepAnim); }},
    {115, "blinkColour", [](const Game_Character& c) { return ItemText(c.blinkColour); }},
    {115, "blinkPeriod", [](const Game_Character& c) { return ItemText(c.blinkPeriod); }},
    {115, "blinkPhase", [](const Game_Character& c) { return ItemText(c.blinkPhase); }},
    {115, "blinkMode", [](const Game_Character& c) { return ItemText(c.blinkMode); }},
    {120, "stepSize", [](const Game_Character& c) { return ItemText(c.stepSize); }},
    {133, "fadeTarget", [](const Game_Character& c) { return ItemText(c.fadeTarget); }},
    {133, "fadeTotal", [](const Game_Character& c) { return ItemText(c.fadeTotal); }},
    {133, "fadeRemaining", [](const Game_Character& c) { return ItemText(c.fadeRemaining); }},
    {138, "overlayChips",
     [](const Game_Character& c) {
       std::string names;
       // The bar after each name keeps an empty list apart from a list holding one empty name.
       for (const std::string& name : c.overlayChips) names += name + "|";
       return names;
     }},
    {138, "patternOverride", [](const Game_Character& c) { return ItemText(c.patternOverride); }},
    {138, "maskFlag", [](const Game_Character& c) { return ItemText(c.maskFlag); }},
    {138, "subX", [](const Game_Character& c) { return ItemText(c.subX); }},
    {138, "subY", [](const Game_Character& c) { return ItemText(c.subY); }},
    {139, "animMode", [](const Game_Character& c) { return ItemText(c.animMode); }},
};

// The x position equals the id, so events 1 and 4 stand at x 1 and 4. Pages the new event may
// already hold are removed first, and pageCount is set from the list because it is a separate
// field that must agree with it.
MapEvent EventDefinition(int32_t id, const std::vector<MapWorld::PageSpec>& pages) {
  MapEvent event;
  event.id = id;
  event.x = id;
  event.y = 2;
  event.pages.clear();
  for (const MapWorld::PageSpec& spec : pages) event.pages.push_back(MapWorld::MakePage(spec));
  event.pageCount = static_cast<int32_t>(event.pages.size());
  return event;
}

// Events are matched by their place in the list: the first two have a partner in the map file, and
// the third has none and must keep what the read gave it.
TEST_F(MapSaveTest, AnOldBlockTakesItsEventsLackedItemsFromTheirPages) {
  // A game that moves by whole tiles; the map file's events: the first with one page of both
  // animation flags, the second with a page of the standing animation only and one of neither,
  // shown while variable 0 is 5, as it is. The blocks hold three events.
  std::vector<int8_t>& bytes = GameBasicDataRecord.basicBytes;
  // The byte list may be too short for this index, so it is grown to reach just past it before the
  // write.
  if (bytes.size() <= static_cast<size_t>(kBasicByteWholeTileMovement))
    bytes.resize(static_cast<size_t>(kBasicByteWholeTileMovement) + 1, 0);
  bytes[kBasicByteWholeTileMovement] = 1;
  GameVariableStore.WriteIntVariable(MapWorld::kVariable0, 5);
  MapWorld::PageSpec bothFlags;
  bothFlags.flags = 0x03;
  MapWorld::PageSpec standing;
  standing.flags = 0x01;
  MapWorld::PageSpec neither;
  neither.conditionValue = 5;
  MapData mapFile;
  mapFile.header.width = 4;
  mapFile.header.height = 3;
  ResetMapLayers(mapFile);
  mapFile.events = {EventDefinition(1, {bothFlags}), EventDefinition(4, {standing, neither})};
  // The player stands on a map of one tile: the map file's events lie beyond it, and a load
  // (which builds them on their own map) reports nothing of that.
  MapTest::SetMapSize(1, 1);
  // What a load gives an item the block lacks: the chosen page's animation flags, whole-tile
  // steps and construction's values for the rest.
  Game_Character constructed;
  // Walking flag first, then stepping flag, one pair for each event of the map file. The first
  // event's single page sets both. For the second event the later page applies, since its
  // condition of 5 is met, and that page sets neither, although the page before it has a flag.
  const std::pair<bool, bool> pageFlags[] = {{true, true}, {false, false}};

  int32_t checked = 0;
  for (const MapTableBlock& block : ReadMapTable()) {
    if (block.kind != "map") continue;
    BeginRead(block.bytes, block.format);
    CurrentMap read;
    ASSERT_TRUE(read.LoadCurrentMap(false)) << block.name;
    ASSERT_EQ(read.events.size(), 3u) << block.name;
    CurrentMap completed = read;
    completed.TakeWhatOldBlockLacked(block.format, mapFile, TileSetList(1));
    for (size_t i = 0; i < completed.events.size(); ++i) {
      const Game_Event& event = completed.events[i];
      EXPECT_EQ(event.x, read.events[i].x) << block.name << ": the block's own items stay";
      for (const LaterItem& item : kLaterItems) {
        std::string expected = item.value(read.events[i]);
        // An event the map file does not hold starts newly constructed in a load too.
        if (block.format < item.format && i < mapFile.events.size()) {
          constructed.walkAnim = pageFlags[i].first;
          constructed.stepAnim = pageFlags[i].second;
          // 2 is the step expected of a game that moves by whole tiles, as switched on above; the
          // other items keep their constructed values.
          constructed.stepSize = 2;
          expected = item.value(constructed);
        }
        EXPECT_EQ(item.value(event), expected) << block.name << ": event " << i << " " << item.name;
      }
    }
    EXPECT_EQ(VariableTestWorld::Errors().size(), 0u) << block.name << ": reports of the write";
    // Emptied for each block so that a report is counted against the block that caused it.
    VariableTestWorld::Errors().clear();
    // Completing a copy must not touch the running game's map, which is still the one-tile map set
    // above.
    EXPECT_EQ(GameCurrentMap.GetMapWidth(), 1) << block.name;
    ++checked;
  }
  EXPECT_GE(checked, 8) << "the formats of the table";
}

// A map and a player whose every saved field differs from a fresh one.
void MakeBusyWorld() {
  CurrentMap& map = GameCurrentMap;
  map.mapId = 3;
  map.scrollX = 1234;
  map.scrollY = -56;
  // Must come before the cell writes below, which need columns up to 4 and rows up to 3.
  MapTest::SetMapSize(5, 4);
  map.mapData.layers[1][2][3] = 77;
  map.mapData.layers[2][4][0] = -9;
  map.baseImageName = "MapChip/base.png";
  // Every third name is empty, so names 0, 3 and 6 test empty strings between filled ones such as
  // "Auto/1".
  for (size_t i = 0; i < 31; ++i) map.autotileImageNames[i] = i % 3 == 0 ? "" : "Auto/" + std::to_string(i);
  // 70000 does not fit in 16 bits, so an attribute stored too narrowly would come back changed.
  map.tileAttributes = {1, 2, 3, 0x8F, 70000};
  MapWorld::PageSpec page;
  page.graphic = "CharaChip/guard.png";
  MapWorld::MapWorldTest::AddEvent(2, 1, 1, {page});
  // The ids 2 and 6 differ from the list places 0 and 1, which shows whether ids are really saved
  // and not rebuilt from the order.
  MapWorld::MapWorldTest::AddEvent(6, 3, 2, {page});
  map.events[1].StartForcedMoveRoute(MapWorld::ForcedRoute({MapWorld::Route(47, {40})}));
  map.events[1].opacity = 90;
  // Eleven different values, so that two zoom fields swapped between writer and reader show up.
  map.zoom = MapZoomState{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  map.extraValues = {-1, 0, 1};
  Game_Player& player = GamePlayer;
  player.SetCharacterPosition(7, 5, 1);
  // Gathering comes before the follower edits below, so it cannot undo the position 44 that the
  // round trip looks for.
  player.GatherFollowers();
  player.followers[3].x = 44;
  player.followers[4].overlayChips = {"hat.png"};
  player.formationMode = true;
  player.stepRecorded = true;
  player.stepHistory[7] = 6;
  player.shiftHistoryX = {3, -4};
  player.shiftHistoryY = {5, 0};
}

// Saving, loading into a fresh object and saving again must give the same bytes, which also covers
// saved items that are not compared by name.
TEST_F(MapSaveTest, LiveBlocksRoundTripByteForByte) {
  MakeBusyWorld();
  const std::vector<uint8_t> mapBytes = Written([] { GameCurrentMap.SaveCurrentMap(); });
  const std::vector<uint8_t> playerBytes = Written([] { GamePlayer.SavePlayer(); });

  CurrentMap copy;
  // Starts the copy with a width unlike the saved 5, so the size has to come from the block.
  copy.mapData.header.width = 1;
  BeginRead(mapBytes, SaveCursor::kCurrentFormatVersion);
  ASSERT_TRUE(copy.LoadCurrentMap(false));
  EXPECT_EQ(GameSaveCursor.position, GameSaveCursor.size);
  EXPECT_EQ(copy.mapData.layers, GameCurrentMap.mapData.layers);
  EXPECT_EQ(copy.events.size(), 2u);
  EXPECT_TRUE(copy.events[1].forcedRoute);
  EXPECT_EQ(Written([&copy] { copy.SaveCurrentMap(); }), mapBytes);

  Game_Player player;
  BeginRead(playerBytes, SaveCursor::kCurrentFormatVersion);
  ASSERT_TRUE(player.LoadPlayer());
  EXPECT_EQ(player.followers[3].x, 44);
  EXPECT_EQ(player.stepHistory, GamePlayer.stepHistory);
  EXPECT_EQ(Written([&player] { player.SavePlayer(); }), playerBytes);

  // With layer saving off the layers are one -1, and they come back empty. Read into a copy (a
  // save slot's snapshot), the block leaves the running game's re-read flag alone.
  GameSystemState.variables[kSysMapTilesNotSaved] = 1;
  const std::vector<uint8_t> withoutLayers = Written([] { GameCurrentMap.SaveCurrentMap(); });
  // The map has 3 layers of 5 by 4, which is 60 cells of 4 bytes. One int32 takes their place, so
  // the block is (60 - 1) * 4 = 236 bytes shorter.
  EXPECT_EQ(withoutLayers.size(), mapBytes.size() - (3 * 5 * 4 - 1) * 4);
  GameRuntimeState.layersReread = false;
  BeginRead(withoutLayers, SaveCursor::kCurrentFormatVersion);
  ASSERT_TRUE(copy.LoadCurrentMap(false));
  EXPECT_FALSE(GameRuntimeState.layersReread);
  // The copy still held 77 here from the first load, so a 0 proves that the layers were emptied
  // and not just left alone.
  EXPECT_EQ(copy.mapData.layers[1][2][3], 0);

  // The setting saved with a map decides how its block is written, not the running game's.
  EXPECT_EQ(Written([] { GameCurrentMap.SaveCurrentMap(false); }), mapBytes);
  GameSystemState.variables[kSysMapTilesNotSaved] = 0;
  // The argument outweighs the system variable in both directions: here the variable is 0 and the
  // layers are still left out.
  EXPECT_EQ(Written([] { GameCurrentMap.SaveCurrentMap(true); }), withoutLayers);
}

// Tries each proper prefix of both blocks, from no bytes to one byte short, so the data ends once
// inside or before every item. The full length is left out because that load succeeds.
TEST_F(MapSaveTest, EveryCutLengthFailsWithoutACrash) {
  MakeBusyWorld();
  const std::vector<uint8_t> mapBytes = Written([] { GameCurrentMap.SaveCurrentMap(); });
  const std::vector<uint8_t> playerBytes = Written([] { GamePlayer.SavePlayer(); });
  for (size_t length = 0; length < mapBytes.size(); ++length) {
    BeginRead(std::vector<uint8_t>(mapBytes.begin(), mapBytes.begin() + static_cast<ptrdiff_t>(length)), 139);
    CurrentMap map;
    EXPECT_FALSE(map.LoadCurrentMap(false)) << length;
    EXPECT_EQ(GameSaveCursor.readError, 1) << length;
  }
  for (size_t length = 0; length < playerBytes.size(); ++length) {
    BeginRead(std::vector<uint8_t>(playerBytes.begin(), playerBytes.begin() + static_cast<ptrdiff_t>(length)),
              139);
    Game_Player player;
    EXPECT_FALSE(player.LoadPlayer()) << length;
    EXPECT_EQ(GameSaveCursor.readError, 1) << length;
    // The follower list keeps its five entries wherever the read broke off.
    EXPECT_EQ(player.followers.size(), 5u);
  }
}

// Overwrites the int32 at offset.
void Patch(std::vector<uint8_t>& bytes, size_t offset, int32_t value) {
  // Writes the lowest byte first: 5000, or 0x1388, is stored as 88 13 00 00. The offset is not
  // checked, so four bytes must exist from there on.
  for (int shift = 0; shift < 32; shift += 8)
    bytes[offset + static_cast<size_t>(shift / 8)] = static_cast<uint8_t>(value >> shift);
}

TEST_F(MapSaveTest, CountsBeyondTheDataFailBeforeAnythingIsAllocated) {
  MakeBusyWorld();
  std::vector<uint8_t> mapBytes = Written([] { GameCurrentMap.SaveCurrentMap(); });
  // Offsets count from the start of the block, with the width at byte 12 and the height at byte
  // 16. Patching one side leaves the other as saved: a width of 5000 with height 4 and 3 layers
  // asks for 60000 cells, or 240000 bytes, far more than the block holds.
  struct Case {
    const char* name;
    size_t offset;
    int32_t value;
  } cases[] = {
      {"a width beyond the longest side", 12, kMaxMapSide + 1},
      {"a width and height with more cells than the data", 12, 5000},
      {"a negative height", 16, -1},
      {"the largest width", 12, std::numeric_limits<int32_t>::max()},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so that patches do not add up.
    std::vector<uint8_t> bytes = mapBytes;
    Patch(bytes, c.offset, c.value);
    BeginRead(bytes, 139);
    CurrentMap map;
    EXPECT_FALSE(map.LoadCurrentMap(false)) << c.name;
    EXPECT_EQ(GameSaveCursor.readError, 1) << c.name;
  }
  // The event and attribute counts: found by writing a map with none of either.
  GameCurrentMap.events.clear();
  GameCurrentMap.tileAttributes.clear();
  GameCurrentMap.extraValues.clear();
  std::vector<uint8_t> bare = Written([] { GameCurrentMap.SaveCurrentMap(); });
  const size_t zoomBytes = 11 * 4;
  // With all three lists empty the block's tail has a fixed length. Counting back from the end
  // come 4 bytes for the extra values, 44 for the zoom and 4 for the event count, which therefore
  // starts at size - 52; the attribute count lies just before it, at size - 56.
  const size_t eventCountAt = bare.size() - 4 - zoomBytes - 4;
  const size_t attributeCountAt = eventCountAt - 4;
  for (const size_t at : {eventCountAt, attributeCountAt}) {
    for (const int32_t count : {std::numeric_limits<int32_t>::max(), -1, 1000}) {
      std::vector<uint8_t> bytes = bare;
      Patch(bytes, at, count);
      BeginRead(bytes, 139);
      CurrentMap map;
      EXPECT_FALSE(map.LoadCurrentMap(false)) << at << " " << count;
      // The count of 1000 must not have been turned into events before the data ran out.
      EXPECT_LT(map.events.size(), 1000u);
    }
  }
}

TEST_F(MapSaveTest, FollowerCountsFromTheFileNeverChangeTheFive) {
  MakeBusyWorld();
  std::vector<uint8_t> bytes = Written([] { GamePlayer.SavePlayer(); });
  // The follower count follows the player's character block.
  const std::vector<uint8_t> player = Written([] { GamePlayer.SaveCharacter(); });
  for (const int32_t count : {std::numeric_limits<int32_t>::max(), -1}) {
    std::vector<uint8_t> patched = bytes;
    // SaveCharacter writes just the leading character part, so its length is the offset of the
    // follower count in the whole player block.
    Patch(patched, player.size(), count);
    BeginRead(patched, 139);
    Game_Player loaded;
    loaded.followers[4].x = 123;
    EXPECT_FALSE(loaded.LoadPlayer()) << count;
    EXPECT_EQ(GameSaveCursor.readError, 1);
    EXPECT_EQ(loaded.followers.size(), 5u);
  }
}

TEST_F(MapSaveTest, ReadingIntoASnapshotPadsTheEventsWithoutAWarning) {
  MakeBusyWorld();
  const std::vector<uint8_t> bytes = Written([] { GameCurrentMap.SaveCurrentMap(); });
  CurrentMap snapshot;
  // A map id unlike the saved 3 shows that the load replaces it.
  snapshot.mapId = 99;
  BeginRead(bytes, 139);
  ASSERT_TRUE(snapshot.LoadCurrentMap(false));
  EXPECT_EQ(snapshot.events.size(), 2u);
  EXPECT_EQ(snapshot.events[1].id, 6);
  EXPECT_EQ(snapshot.mapId, 3);
  EXPECT_TRUE(VariableTestWorld::Errors().empty());
  // A longer list keeps its extra events.
  snapshot.events.resize(4);
  // The block holds two events, so entry 3 lies beyond anything it writes and must keep its 17.
  snapshot.events[3].opacity = 17;
  BeginRead(bytes, 139);
  ASSERT_TRUE(snapshot.LoadCurrentMap(false));
  EXPECT_EQ(snapshot.events.size(), 4u);
  EXPECT_EQ(snapshot.events[3].opacity, 17);
}

}  // namespace

namespace {

// The running game reloads the saved map's file first: the scenario's stage map (eight events),
// named by row 1 of the System database's map type (file name, BGM, BGS, loop).
class MapReloadTest : public MapSaveTest {
 protected:
  // The order matters. The data folder is set before the tilesets are loaded, the rows are shaped
  // after the field codes change, and the type gets four names and four initial values to match
  // the four codes. The global map is replaced before LoadTileSets fills its list, since a later
  // reset would discard it.
  void SetUp() override {
    MapSaveTest::SetUp();
    DataFolder = TestSupport::SourceFolder() + "\\tests\\fixtures\\map\\scenario\\Data\\";
    DataFolderPath = DataFolder;
    DatabaseTable& maps = SystemDatabase.tables[0];
    // File name, BGM, BGS, loop.
    maps.fieldCodes = {2000, 1000, 1001, 1002};
    for (DatabaseRow& row : maps.rows) maps.ShapeRow(row);
    SystemDatabase.types[0].fieldNames.assign(4, std::string());
    SystemDatabase.types[0].initialValues.assign(4, 0);
    // Type 0, row 1, field 0: the row matches map id 1, which the saved maps below carry.
    ASSERT_TRUE(SystemDatabase.WriteDatabaseString(0, 1, 0, "MapData/stage.mps"));
    GameCurrentMap = CurrentMap();
    LoadTileSets(GameCurrentMap.tileSets);
  }
};

// Builds a map 1 with event ids 1 to count. It writes through the shared cursor, so its result
// must be complete before BeginRead starts.
std::vector<uint8_t> SavedMapWithEvents(int32_t count, bool layersLeftOut = false) {
  CurrentMap saved;
  saved.mapId = 1;
  saved.mapData.header.width = 30;
  saved.mapData.header.height = 20;
  ResetMapLayers(saved.mapData);
  for (int32_t i = 0; i < count; ++i) {
    saved.events.emplace_back();
    saved.events.back().id = i + 1;
  }
  return Written([&saved, layersLeftOut] { saved.SaveCurrentMap(layersLeftOut); });
}

TEST_F(MapReloadTest, OnlyALoadIntoTheRunningGameSetsTheLayersRereadFlag) {
  for (const bool layersLeftOut : {true, false}) {
    const std::vector<uint8_t> bytes = SavedMapWithEvents(8, layersLeftOut);
    // Starts the flag at the opposite of what the running load should set. With layers left out it
    // begins false, stays false through the snapshot and then turns true; with layers present it
    // goes from true to false.
    GameRuntimeState.layersReread = !layersLeftOut;
    BeginRead(bytes, 139);
    CurrentMap snapshot;
    ASSERT_TRUE(snapshot.LoadCurrentMap(false));
    EXPECT_EQ(GameRuntimeState.layersReread, !layersLeftOut) << "a slot read keeps the running flag";
    BeginRead(bytes, 139);
    ASSERT_TRUE(GameCurrentMap.LoadCurrentMap(true));
    EXPECT_EQ(GameRuntimeState.layersReread, layersLeftOut);
  }
  GameRuntimeState.layersReread = false;
}

TEST_F(MapReloadTest, TheRunningGameIsWarnedWhenTheMapNowHasFewerEvents) {
  // The stage map has eight events, so a save with 10 warns, while one with 8 or 3 does not.
  struct Case {
    int32_t saved;
    bool warns;
  } cases[] = {{10, true}, {8, false}, {3, false}};
  for (const Case& c : cases) {
    VariableTestWorld::Errors().clear();
    BeginRead(SavedMapWithEvents(c.saved), 139);
    ASSERT_TRUE(GameCurrentMap.LoadCurrentMap(true)) << c.saved;
    EXPECT_EQ(GameCurrentMap.mapData.header.name, "stage") << "the map file was loaded";
    // The list is as long as the larger of the two counts: 10 saved events give 10 and 3 give 8.
    // The map is shared by the cases, so the 8 expected after the case of 10 also shows that the
    // load starts the list afresh.
    EXPECT_EQ(GameCurrentMap.events.size(), static_cast<size_t>(std::max(c.saved, 8))) << c.saved;
    ASSERT_EQ(VariableTestWorld::Errors().size(), c.warns ? 1u : 0u) << c.saved;
    if (c.warns) {
      const VariableTestWorld::RecordedError& box = VariableTestWorld::Errors()[0];
      // The expected text goes through the same message lookup, so the comparison does not depend
      // on the catalogue in use.
      EXPECT_EQ(box.first, GetMessageText(L"【警告】エディットにより、これから表示しようとしているマップのイ"
                                          L"ベント数が、セーブ時より少なくなっています！"));
      EXPECT_EQ(box.second,
                GetMessageText(
                    L"安全のため、この後、マップを再移動するなどして、マップの再読み込みを行ってください。"));
      EXPECT_EQ(box.third,
                GetMessageText(
                    L"このままイベントを起動させると、IDズレや強制終了エラーが発生する可能性があります"));
    }
  }
}

}  // namespace
