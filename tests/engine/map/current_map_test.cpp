/*
 * Loads maps of a small fixture game into the global current map and checks what a load replaces,
 * what it keeps and what a failed load leaves alone. The fixture first loads the system database,
 * the common events and the tilesets, since a map load draws on them, and gives the panorama
 * settings known values. Tests then call LoadMap with a database row and read the results from the
 * globals. Sound calls go to a recorder, so the order and arguments of a map's music and
 * background sounds can be compared, and a last test covers the pending refresh of events.
 */
#include "engine/map/current_map.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/common_event_list.h"
#include "engine/data/data_read_cursor.h"
#include "engine/data/database_file.h"
#include "engine/data/text_conversion.h"
#include "engine/data/tile_set.h"
#include "engine/map/map_update.h"
#include "engine/state/debug_log.h"
#include "engine/state/event_runtime_state.h"
#include "engine/state/system_state.h"
#include "tests/engine/data/data_test_support.h"
#include "tests/engine/map/recording_sound_calls.h"
#include "tests/engine/map/tile_query_table.h"

namespace {

// Rows of the System database's map type in tests/engine/map/make_map_fixtures.py.
constexpr int32_t kEdgesMap = 0;      // edges.mps, not looping, panorama number 5
constexpr int32_t kEdgesLoopMap = 1;  // edges.mps, looping X, panorama text, BGM 3, BGS 4
constexpr int32_t kRandomMap = 2;     // random.mps, looping both, panorama text with CR LF
constexpr int32_t kEventsMap = 3;     // events.mps with a tileset number the game lacks, loop 4
constexpr int32_t kMissingMap = 4;    // a file that does not exist
constexpr int32_t kLoopYMap = 5;      // events.mps, looping Y, panorama -2
// The parallel common event of the fixture.
constexpr int32_t kParallelCommonEvent = 1;

std::string MapFixtureData() { return DataTest::RepositoryRoot() + "\\tests\\fixtures\\map\\game\\Data\\"; }

class CurrentMapTest : public DataTest::DataTestBase {
 protected:
  // The sound services are swapped here and not in Prepare, because Prepare runs again for each
  // case of a loop. Swapping there would save the recorder itself as the services to restore.
  void SetUp() override {
    DataTest::DataTestBase::SetUp();
    previousSoundCalls_ = SetSoundCallServices(MapTest::RecordingSoundCalls());
    Prepare();
  }

  // The fixture's game data loaded, no map yet, a known panorama setting and no sound calls.
  void Prepare() {
    DataFolder = MapFixtureData();
    DataFolderPath = MapFixtureData();
    GameRuntimeState.RunMode = 1;
    ASSERT_EQ(LoadDatabaseFile(SystemDatabase, kSystemDatabaseBase), 1);
    ASSERT_EQ(LoadCommonEvents("BasicData/CommonEvent.dat"), 1);
    // The tilesets live inside the current map, so it must be emptied before they are loaded; the
    // other way round they would be lost.
    GameCurrentMap = CurrentMap();
    LoadTileSets(GameCurrentMap.tileSets);
    ASSERT_EQ(GameCurrentMap.tileSets.size(), 2u);
    MapTest::SoundRecorder() = MapTest::RecordedSoundCalls();
    // These values differ from one another and from what the fixture maps set, so a test can tell
    // a setting that was kept from one that was written.
    GameSystemState.variables[kSysPanoramaNumber] = 9;
    GameSystemState.variables[kSysPanoramaSpeedX] = 11;
    GameSystemState.variables[kSysPanoramaSpeedY] = 12;
    GameSystemState.panoramaFileName = "old.png";
    GameSystemState.panoramaParallax = 13;
    GameEventRuntimeState.panoramaChanged = false;
    DebugLogText.clear();
  }

  // Undoes SetUp in reverse, with the base class last, and empties the globals filled here so that
  // the next test does not find this game's data.
  void TearDown() override {
    SetSoundCallServices(previousSoundCalls_);
    GameCurrentMap = CurrentMap();
    SystemDatabase = Database();
    CommonEventList.assign(1, CommonEvent());
    DataTest::DataTestBase::TearDown();
  }

  // A reference to the global object, so it stays valid when Prepare assigns a new CurrentMap to
  // it.
  CurrentMap& map = GameCurrentMap;

  SoundCallServices previousSoundCalls_;
};

TEST_F(CurrentMapTest, LoadedMapsAnswerTheWholeReferenceTable) {
  // Ties the names in the reference table to database rows. Tables with other names are skipped
  // below, and the count of 3 loaded maps makes sure that none of these is missing.
  const std::map<std::string, int32_t> rowsByName = {
      {"edges", kEdgesMap}, {"edges-loop", kEdgesLoopMap}, {"random-7", kRandomMap}};
  std::vector<std::string> mismatches;
  int32_t checked = 0;
  size_t asked = 0;
  int32_t mapsLoaded = 0;
  for (const TileQueryTable::TableMap& table : TileQueryTable::ReadTable()) {
    const auto row = rowsByName.find(table.name);
    if (row == rowsByName.end()) continue;
    SCOPED_TRACE(table.name);
    LoadMap(row->second);
    ++mapsLoaded;
    // Stops the test on failure, since the comparisons after it would otherwise look at the map
    // loaded before.
    ASSERT_EQ(map.mapId, row->second);
    EXPECT_EQ(map.tileAttributes, table.attributes);
    EXPECT_EQ(map.loadedTileAttributes, table.attributes);
    EXPECT_EQ(map.terrainTags, table.tags);
    EXPECT_EQ(map.mapData.layers, table.layers);
    EXPECT_EQ(map.loopX, table.loopX);
    EXPECT_EQ(map.loopY, table.loopY);
    // Replay adds wrong answers to one list that is reported once at the end, so a single fault
    // does not produce thousands of separate failures.
    checked += TileQueryTable::Replay(map, table, mismatches);
    asked += table.queries.size();
  }
  EXPECT_EQ(mapsLoaded, 3);
  // Guards against a table that is empty or cut short, which would otherwise pass with nothing
  // compared; the next check makes sure that every query read was also replayed.
  EXPECT_GT(checked, 9000);
  EXPECT_EQ(static_cast<size_t>(checked), asked);
  TileQueryTable::ReportMismatches(mismatches);
  // A load that fails sets RunMode to -1 and shows a box, so these two lines confirm that none of
  // the three did.
  EXPECT_EQ(GameRuntimeState.RunMode, 1);
  EXPECT_TRUE(TestSupport::TakeRecordedMessageBoxes().empty());
}

TEST_F(CurrentMapTest, LoadTakesTheTilesetEventsInFileOrderAndTheLaterOfEqualNames) {
  // Leaves scrolling half done on purpose: the load must set position, directions and remaining
  // distance to 0, the speeds to 4, and drop the pending refresh.
  map.scrollX = 40;
  map.scrollY = 50;
  map.scrollDirections = {6, 2};
  map.scrollRemaining = {7, 8};
  map.scrollSpeeds = {64, 64};
  map.refreshPending = true;
  LoadMap(kEdgesMap);
  EXPECT_EQ(map.tileSet.name, "edges");
  EXPECT_EQ(map.baseImageName, "MapChip/edges.png");
  EXPECT_EQ(map.autotileImageNames[0], "AutoTile/01.png");
  EXPECT_EQ(map.autotileImageNames[30], "AutoTile/31.png");
  // The tileset fills names 0 to 30 with files 01 to 31, so index 31 is the first one left empty.
  EXPECT_EQ(map.autotileImageNames[31], "");
  EXPECT_EQ(map.scrollX, 0);
  EXPECT_EQ(map.scrollY, 0);
  EXPECT_EQ(map.scrollDirections, (std::array<int32_t, 2>{0, 0}));
  EXPECT_EQ(map.scrollRemaining, (std::array<int32_t, 2>{0, 0}));
  EXPECT_EQ(map.scrollSpeeds, (std::array<int32_t, 2>{4, 4}));
  EXPECT_FALSE(map.refreshPending);
  EXPECT_TRUE(map.events.empty());

  // The header names tileset 9 of 2: the first tileset stands in, and the log says so in the
  // game's language.
  const struct {
    int32_t language;
    const char* line;
  } languages[] = {{1, "Map 3: tileset 9 does not exist; tileset 0 is used"},
                   {0, "マップ 3: タイルセット 9 が存在しないため、タイルセット 0 を使います"}};
  // The message language is global, so it is saved here and put back after the loop.
  const int32_t previousLanguage = GetMessageLanguage();
  for (const auto& l : languages) {
    SetMessageLanguage(l.language);
    // Cleared for each language, so the line found must come from the load that follows.
    DebugLogText.clear();
    LoadMap(kEventsMap);
    // The log holds text in the code page of the game's data, so the expected UTF-8 line is
    // converted before the search.
    const std::string line = std::string(Utf8ToCodePage(l.line, CurrentDataLocale())) + "\r\n";
    EXPECT_NE(DebugLogText.find(line), std::string::npos) << DebugLogText;
  }
  SetMessageLanguage(previousLanguage);
  EXPECT_EQ(map.mapId, kEventsMap);
  EXPECT_EQ(map.tileSet.name, "edges");
  EXPECT_EQ(map.tileAttributes, map.tileSets[0].tileAttributes);
  ASSERT_EQ(map.events.size(), 3u);
  // The ids are neither consecutive nor equal to the list index, so event 7 sits at index 2.
  // Positions are in half tiles: x = 6 and y = 2 mean tile (3, 1).
  const int32_t ids[] = {1, 3, 7};
  const int32_t halfTileX[] = {2, 0, 6};
  const int32_t halfTileY[] = {4, 0, 2};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(map.events[i].mapEvent.id, ids[i]);
    EXPECT_EQ(map.events[i].mapId, kEventsMap);
    EXPECT_EQ(map.events[i].x, halfTileX[i]);
    EXPECT_EQ(map.events[i].y, halfTileY[i]);
    EXPECT_EQ(map.events[i].activePage, 0) << "the default page always holds";
  }
  // Three events leave only two entries, because a later event replaces an earlier one of the same
  // name; "door" therefore leads to 7.
  EXPECT_EQ(map.eventIdsByName, (std::map<std::string, int32_t>{{"door", 7}, {"guard", 1}}));
  EXPECT_EQ(GameRuntimeState.RunMode, 1);
}

TEST_F(CurrentMapTest, LoopFlagsAndPanoramaSettingsOfTheMapRow) {
  struct Case {
    const char* name;
    int32_t row;
    bool loopX, loopY;
    int32_t panorama, speedX, speedY, parallax;
    const char* file;
    bool changed;
  } cases[] = {
      {"item 3 = 0; a panorama number", kEdgesMap, false, false, 5, 11, 12, 13, "old.png", false},
      {"item 3 = 1; four lines of text", kEdgesLoopMap, true, false, 9, 8, -4, 2, "sky.png", true},
      {"item 3 = 3; carriage returns change nothing", kRandomMap, true, true, 9, 8, -4, 2, "sky.png", true},
      {"item 3 = 4; an empty text: no panorama", kEventsMap, false, false, -1, 0, 0, 0, "", false},
      {"item 3 = 2; -2 keeps the setting", kLoopYMap, false, true, 9, 11, 12, 13, "old.png", false},
  };
  for (const Case& c : cases) {
    // Puts the old settings back for each case. Without it the "sky.png" of the second case would
    // let the third pass even if its load did nothing.
    Prepare();
    LoadMap(c.row);
    const SystemState& state = GameSystemState;
    EXPECT_EQ(map.loopX, c.loopX) << c.name;
    EXPECT_EQ(map.loopY, c.loopY) << c.name;
    EXPECT_EQ(state.variables[kSysPanoramaNumber], c.panorama) << c.name;
    EXPECT_EQ(state.variables[kSysPanoramaSpeedX], c.speedX) << c.name;
    EXPECT_EQ(state.variables[kSysPanoramaSpeedY], c.speedY) << c.name;
    EXPECT_EQ(state.panoramaParallax, c.parallax) << c.name;
    EXPECT_EQ(state.panoramaFileName, c.file) << c.name;
    EXPECT_EQ(GameEventRuntimeState.panoramaChanged, c.changed) << c.name;
  }

  // A map type of only 4 items has no panorama item: the old setting stays.
  Prepare();
  // Keeps items 0 to 3, so the loop setting in item 3 is still read while the panorama item is
  // gone. The row used is one that sets a panorama when the item exists, as the cases above show.
  SystemDatabase.tables[0].fieldCodes.resize(4);
  LoadMap(kEdgesLoopMap);
  EXPECT_TRUE(map.loopX);
  EXPECT_EQ(GameSystemState.panoramaFileName, "old.png");
  EXPECT_EQ(GameSystemState.variables[kSysPanoramaSpeedX], 11);
  EXPECT_FALSE(GameEventRuntimeState.panoramaChanged);
}

TEST_F(CurrentMapTest, ParallelCommonEventRunnersSurviveMapChanges) {
  LoadMap(kEdgesMap);
  ASSERT_EQ(map.commonEventRunners.size(), 1u);
  EXPECT_EQ(map.commonEventRunners[0].commonEventIndex, kParallelCommonEvent);
  ASSERT_EQ(map.commonEventRunners[0].interpreter.size(), 1u) << "a parallel event starts at once";
  // 77 is a marker: if it is still there after the next load, the runner was kept and not rebuilt.
  map.commonEventRunners[0].interpreter[0].line = 77;

  LoadMap(kRandomMap);
  ASSERT_EQ(map.commonEventRunners.size(), 1u);
  ASSERT_EQ(map.commonEventRunners[0].interpreter.size(), 1u);
  EXPECT_EQ(map.commonEventRunners[0].interpreter[0].line, 77) << "the first map's runner goes on";

  // Only an empty list makes the load build the runners again, so the marker must be gone after
  // this.
  map.commonEventRunners.clear();
  LoadMap(kEdgesMap);
  ASSERT_EQ(map.commonEventRunners.size(), 1u);
  EXPECT_NE(map.commonEventRunners[0].interpreter[0].line, 77) << "an empty list is built anew";
}

TEST_F(CurrentMapTest, AMapFileThatCannotBeReadStopsTheGameAndChangesNothing) {
  // A good map is loaded first, so that there is something to lose when the next load fails.
  LoadMap(kEventsMap);
  map.scrollX = 99;
  const int32_t runnerCount = static_cast<int32_t>(map.commonEventRunners.size());
  // Throws away the boxes recorded so far, so the count of 1 below belongs to the failed load
  // alone.
  TestSupport::TakeRecordedMessageBoxes();

  LoadMap(kMissingMap);
  EXPECT_EQ(GameRuntimeState.RunMode, -1);
  EXPECT_EQ(TestSupport::TakeRecordedMessageBoxes().size(), 1u);
  // Map data, events, scroll position, runners and names must all be those of the earlier map, so
  // a failed read may not leave a mix of old and new.
  EXPECT_EQ(map.mapId, kEventsMap);
  EXPECT_EQ(map.mapData.header.name, "events");
  EXPECT_EQ(map.mapData.events.size(), 3u);
  EXPECT_EQ(map.events.size(), 3u);
  EXPECT_EQ(map.scrollX, 99);
  EXPECT_EQ(static_cast<int32_t>(map.commonEventRunners.size()), runnerCount);
  EXPECT_EQ(map.eventIdsByName.at("door"), 7);
}

TEST_F(CurrentMapTest, ReloadingTheLayersReplacesOnlyTheLayers) {
  LoadMap(kLoopYMap);
  // This is a copy and not a reference, so the edit on the next line does not change what the
  // reload is compared with.
  const auto layers = map.mapData.layers;
  map.mapData.layers[0][1][1] = 42;
  // Removing an event and changing an attribute leaves traces that a full load would wipe out.
  // After the reload 2 events and the 0x0F must remain, while the 42 in the layer is gone.
  map.events.pop_back();
  map.tileAttributes[0] = 0x0F;
  ReloadMapLayers(kLoopYMap);
  EXPECT_EQ(map.mapData.layers, layers);
  EXPECT_EQ(map.events.size(), 2u);
  EXPECT_EQ(map.tileAttributes[0], 0x0F);
  EXPECT_EQ(GameRuntimeState.RunMode, 1);

  // With a file that cannot be read the layers stay as they were and the game stops, just as in a
  // full load.
  ReloadMapLayers(kMissingMap);
  EXPECT_EQ(GameRuntimeState.RunMode, -1);
  EXPECT_EQ(map.mapData.layers, layers);
  EXPECT_EQ(TestSupport::TakeRecordedMessageBoxes().size(), 1u);
}

using MapTest::SoundCall;
using MapTest::SoundCallKind;
using MapTest::SoundRegistration;

// Builds the expected play call. Kind 0 is BGM and 1 is BGS; the other numbers are the same for
// every map sound here, so the cases name only kind and entry.
SoundCall Play(int32_t kind, int32_t number) { return {SoundCallKind::Play, {kind, number, 5, 0, -1}, {}}; }
SoundCall Register(int32_t kind, const std::string& text) {
  return {SoundCallKind::Register, {kind, 5, 0, 100, 100, 0}, text};
}
// The change runs from the playing volume to the new one; the 1 between them is the same in every
// case.
SoundCall Volume(int32_t channel, int32_t from, int32_t to) {
  return {SoundCallKind::VolumeChange, {channel, from, 1, to}, {}};
}

TEST_F(CurrentMapTest, MapSoundsByNumberAndByFileName) {
  // BGM volume setting 50, BGS 200; the playing volumes of both start at 100.
  struct Case {
    const char* name;
    int32_t row;
    std::vector<SoundRegistration> registrations;
    int32_t bgsToPlay;
    std::vector<SoundCall> calls;
    int32_t bgmVolume, bgsVolume;
  } cases[] = {
      {"-1 stops both",
       kEdgesMap,
       {},
       -1,
       {Play(0, -1), Volume(0, 100, 50), Play(1, -1), Volume(1, 100, 200)},
       100,
       100},
      {"numbers play",
       kEdgesLoopMap,
       {},
       -1,
       {Play(0, 3), Volume(0, 100, 50), Play(1, 4), Volume(1, 100, 200)},
       100,
       100},
      {"-3 registers the names and plays the entries",
       kRandomMap,
       {{2, 80}, {6, 30}},
       -1,
       {Register(0, "BGM/field.ogg"), Play(0, 2), Volume(0, 100, 40), Register(1, "BGS/wind.ogg"), Play(1, 6),
        Volume(1, 100, 60)},
       80,
       30},
      {"-10 plays nothing, BGM and BGS alike",
       kRandomMap,
       {{-10, 70}, {-10, 90}},
       -1,
       {Register(0, "BGM/field.ogg"), Volume(0, 100, 35), Register(1, "BGS/wind.ogg"), Volume(1, 100, 180)},
       70,
       90},
      {"-10 for a BGS chosen by name",
       kRandomMap,
       {{-10, 100}, {-10, 100}},
       -3,
       {Register(0, "BGM/field.ogg"), Volume(0, 100, 50), Register(1, "BGS/wind.ogg"), Volume(1, 100, 200)},
       100,
       100},
      {"-2 and -5 play nothing", kEventsMap, {}, -1, {Volume(0, 100, 50), Volume(1, 100, 200)}, 100, 100},
      {"-3 with an empty name",
       kLoopYMap,
       {},
       -1,
       {Play(0, 0), Volume(0, 100, 50), Register(1, ""), Volume(1, 100, 200)},
       100,
       100},
  };
  for (const Case& c : cases) {
    // Prepare replaces the recorder, so the registrations have to be queued after it; queued
    // earlier they would be lost.
    Prepare();
    LoadMap(c.row);
    GameSystemState.soundVolumes = {50, 200, 100};
    GameSystemState.bgsToPlay = c.bgsToPlay;
    GameEventRuntimeState.bgmPlayingVolume = 100;
    GameEventRuntimeState.bgsPlayingVolume = 100;
    MapTest::SoundRecorder().pendingRegistrations.assign(c.registrations.begin(), c.registrations.end());
    PlayMapSounds();
    // Compares the whole list in order: all BGM calls come before the BGS calls, and each volume
    // change follows its own play call.
    EXPECT_EQ(MapTest::SoundRecorder().calls, c.calls) << c.name;
    // The stored value is the sound's own volume before the setting is applied, so it is 80 in the
    // case where the volume call goes to 40.
    EXPECT_EQ(GameSystemState.bgmValues[0], c.bgmVolume) << c.name;
    EXPECT_EQ(GameSystemState.bgsValues[0], c.bgsVolume) << c.name;
    EXPECT_EQ(GameEventRuntimeState.bgmPlayingVolume, c.bgmVolume) << c.name;
  }
}

TEST_F(CurrentMapTest, RefreshSelectsPagesOnlyOnALoadedMapAndAlwaysClearsTheRequest) {
  LoadMap(kEventsMap);
  // Clears the chosen page and the runner, so that a refresh which does its work becomes visible.
  map.events[0].activePage = -1;
  map.commonEventRunners[0].interpreter.clear();
  map.refreshPending = true;
  // An id of -1 stands for no loaded map: the request is dropped, but pages and runners stay
  // untouched although the events are still in the list.
  map.mapId = -1;
  RefreshMapEvents();
  EXPECT_FALSE(map.refreshPending);
  EXPECT_EQ(map.events[0].activePage, -1);
  EXPECT_TRUE(map.commonEventRunners[0].interpreter.empty());

  // The same state with a valid id, this time through UpdateMap, which must act on the pending
  // request: page 0 is chosen again and the parallel event restarts.
  map.mapId = kEventsMap;
  map.refreshPending = true;
  UpdateMap();
  EXPECT_FALSE(map.refreshPending);
  EXPECT_EQ(map.events[0].activePage, 0);
  EXPECT_EQ(map.commonEventRunners[0].interpreter.size(), 1u);
}

}  // namespace
