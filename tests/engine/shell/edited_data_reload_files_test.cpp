// ctest: RUN_BY_SCRIPT (edited_data_reload_files_test.py, which gives its cases what they read)
// Driven by edited_data_reload_files_test.py, which writes the fixture game twice with the
// project's game-data writer: as it starts (GAME_RELOAD_FOLDER\game) and as the designer edited
// it (GAME_RELOAD_FOLDER\edited). The game is played from the first, the edited files are copied
// over its data files as the editor saves them, and the reload must show them while the play
// state stays. On its own it has nothing to read.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/data/common_event_list.h"
#include "engine/data/database.h"
#include "engine/data/database_file.h"
#include "engine/data/database_name_index.h"
#include "engine/data/map_data.h"
#include "engine/data/tile_set.h"
#include "engine/interpreter/command_interpreter.h"
#include "engine/interpreter/event_calls.h"
#include "engine/map/current_map.h"
#include "engine/map/game_player.h"
#include "engine/shell/edited_data_reload.h"
#include "engine/state/runtime_state.h"
#include "engine/state/system_state.h"
#include "tests/engine/data/data_test_support.h"
#include "tests/engine/map/recording_sound_calls.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kFirstMap = 1;
constexpr char kMapFile[] = "MapData/Map001.mps";

class EditedDataReloadFilesTest : public DataTest::DataTestBase {
 protected:
  void SetUp() override {
    DataTest::DataTestBase::SetUp();
    previousSoundCalls_ = SetSoundCallServices(MapTest::RecordingSoundCalls());
  }
  void TearDown() override {
    SetSoundCallServices(previousSoundCalls_);
    GameCurrentMap = CurrentMap();
    SystemDatabase = Database();
    UserDatabase = Database();
    ChangeableDatabase = Database();
    CommonEventList.assign(1, CommonEvent());
    CommonEventNameIndex.clear();
    DataTest::DataTestBase::TearDown();
  }

  SoundCallServices previousSoundCalls_;
};

TEST_F(EditedDataReloadFilesTest, TheReloadShowsTheRewrittenFilesAndKeepsThePlay) {
  const char* folderText = std::getenv("GAME_RELOAD_FOLDER");
  if (folderText == nullptr) {
    FAIL() << "run by edited_data_reload_files_test.py";
  }
  const fs::path work = DataTest::PathOf(folderText);
  DataFolder = std::string(folderText) + "\\game\\Data\\";
  DataFolderPath = DataFolder;
  CharsetIndex = 0;
  GameRuntimeState.RunMode = 1;
  CommonEventList.assign(1, CommonEvent());
  ASSERT_EQ(LoadCommonEvents("BasicData/CommonEvent.dat"), 1);
  RebuildCommonEventNameIndex();
  LoadDatabases(false);
  BuildDatabaseNameIndex();
  GameCurrentMap = CurrentMap();
  LoadTileSets(GameCurrentMap.tileSets);
  LoadMap(kFirstMap);
  ASSERT_EQ(GameCurrentMap.mapId, kFirstMap);
  ASSERT_EQ(CommonEventNameIndex.count("Old name"), 1u);
  const MapData before = GameCurrentMap.mapData;

  // Play: values written into both databases, the player moved, the view scrolled and the
  // parallel common event run past its first line.
  int32_t* user = UserDatabase.GetDatabaseIntAddress(0, 0, 0);
  int32_t* changeable = ChangeableDatabase.GetDatabaseIntAddress(0, 0, 0);
  ASSERT_NE(user, nullptr);
  ASSERT_NE(changeable, nullptr);
  EXPECT_EQ(*user, 10);
  EXPECT_EQ(*changeable, 20);
  *user = 11;
  *changeable = 424242;
  GamePlayer.x = 7;
  GamePlayer.y = 3;
  GameCurrentMap.scrollX = 96;
  GameCurrentMap.scrollY = 64;
  ASSERT_EQ(GameCurrentMap.commonEventRunners.size(), 1u);
  ASSERT_EQ(GameCurrentMap.commonEventRunners[0].interpreter.size(), 1u);
  GameCurrentMap.commonEventRunners[0].interpreter[0].line = 3;

  // The editor saves: every data file of the edited game replaces the one played from.
  const fs::path edited = work / "edited" / "Data";
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(edited)) {
    const fs::path target = work / "game" / "Data" / fs::relative(entry.path(), edited);
    if (entry.is_directory()) {
      fs::create_directories(target);
    } else {
      ASSERT_TRUE(CopyFileW(entry.path().c_str(), target.c_str(), FALSE)) << target.string();
    }
  }
  ReloadEditedData();

  EXPECT_EQ(CommonEventNameIndex.count("Old name"), 0u);
  ASSERT_EQ(CommonEventNameIndex.count("New name"), 1u) << "found under its new name";
  EXPECT_EQ(CommonEventNameIndex.at("New name"), 0);
  ASSERT_EQ(CommonEventNameIndex.count("Twice"), 1u);
  EXPECT_EQ(CommonEventNameIndex.at("Twice"), 2) << "the later of two alike";
  EXPECT_EQ(*UserDatabase.GetDatabaseIntAddress(0, 0, 0), 777) << "the user database is the file's";
  EXPECT_EQ(*ChangeableDatabase.GetDatabaseIntAddress(0, 0, 0), 424242) << "the changeable database is kept";
  MapData rewritten;
  ASSERT_TRUE(LoadMapFile(rewritten, kMapFile));
  EXPECT_FALSE(before.layers == rewritten.layers) << "the edited map differs";
  EXPECT_TRUE(GameCurrentMap.mapData.layers == rewritten.layers) << "the current map is the rewritten one";
  EXPECT_EQ(GameCurrentMap.mapId, kFirstMap);
  EXPECT_EQ(GamePlayer.x, 7);
  EXPECT_EQ(GamePlayer.y, 3);
  EXPECT_EQ(GameCurrentMap.scrollX, 96);
  EXPECT_EQ(GameCurrentMap.scrollY, 64);
  ASSERT_EQ(GameCurrentMap.commonEventRunners.size(), 1u);
  ASSERT_EQ(GameCurrentMap.commonEventRunners[0].interpreter.size(), 1u);
  CommandInterpreter fresh;
  fresh.ClearInterpreterState();
  EXPECT_EQ(GameCurrentMap.commonEventRunners[0].interpreter[0].line, fresh.line)
      << "the parallel common event starts again from its first line";
  EXPECT_TRUE(DataTest::RecordedErrorBoxes().empty());
  EXPECT_TRUE(DataTest::RecordedExits().empty());
}

}  // namespace
