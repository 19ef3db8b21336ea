// Test play's reload of edited data on a game folder made of the project's fixtures (the map
// fixture's maps, tilesets, common events and System database beside the database fixture's user
// and changeable databases): the stale state that stands for the designer's edits is replaced
// from the files, while the changeable database, the player's position and the scroll stay.

#include "engine/shell/edited_data_reload.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/data/common_event_list.h"
#include "engine/data/database.h"
#include "engine/data/database_file.h"
#include "engine/data/database_name_index.h"
#include "engine/data/tile_set.h"
#include "engine/interpreter/command_interpreter.h"
#include "engine/interpreter/event_calls.h"
#include "engine/map/current_map.h"
#include "engine/map/game_player.h"
#include "engine/state/runtime_state.h"
#include "engine/state/system_state.h"
#include "tests/engine/data/data_test_support.h"
#include "tests/engine/map/recording_sound_calls.h"

namespace {

namespace fs = std::filesystem;

// Row of the map fixture's events map in the System database.
constexpr int32_t kEventsMap = 3;

// The first integer cell of row 0 of any type of the database, or null.
int32_t* FirstIntCell(Database& database) {
  for (int32_t type = 0; type < database.TableCount(); ++type) {
    if (int32_t* cell = database.GetDatabaseIntAddress(type, 0, 0)) return cell;
  }
  return nullptr;
}

class EditedDataReloadTest : public DataTest::DataTestBase {
 protected:
  void SetUp() override {
    DataTest::DataTestBase::SetUp();
    previousSoundCalls_ = SetSoundCallServices(MapTest::RecordingSoundCalls());
    const fs::path root = fs::path(DataTest::RepositoryRoot()) / "tests" / "fixtures";
    const fs::path data = temp_.path() / "Data";
    fs::create_directories(data / "BasicData");
    fs::copy(root / "map" / "game" / "Data", data, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    for (const char* name : {"DataBase.dat", "DataBase.project", "CDataBase.dat", "CDataBase.project"}) {
      fs::copy_file(root / "gamedb" / "cp932" / "Data" / "BasicData" / name, data / "BasicData" / name,
                    fs::copy_options::overwrite_existing);
    }
    DataFolder = temp_.Text() + "Data\\";
    DataFolderPath = DataFolder;
    GameRuntimeState.RunMode = 1;
    CommonEventList.assign(1, CommonEvent());
    ASSERT_EQ(LoadCommonEvents("BasicData/CommonEvent.dat"), 1);
    RebuildCommonEventNameIndex();
    LoadDatabases(false);
    BuildDatabaseNameIndex();
    GameCurrentMap = CurrentMap();
    LoadTileSets(GameCurrentMap.tileSets);
    LoadMap(kEventsMap);
    ASSERT_EQ(GameCurrentMap.mapId, kEventsMap);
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

  DataTest::TempFolder temp_;
  SoundCallServices previousSoundCalls_;
};

TEST_F(EditedDataReloadTest, FilesReplaceTheStaleDataWhilePlayStateStays) {
  ASSERT_GE(CommonEventList.size(), 2u);
  const std::string fileName = CommonEventList[1].name;
  ASSERT_FALSE(fileName.empty());
  CommonEventList[1].name = "renamed in the editor";
  RebuildCommonEventNameIndex();

  int32_t* user = FirstIntCell(UserDatabase);
  int32_t* changeable = FirstIntCell(ChangeableDatabase);
  ASSERT_NE(user, nullptr);
  ASSERT_NE(changeable, nullptr);
  const int32_t userFromFile = *user;
  *user = userFromFile + 12345;
  *changeable = 424242;

  GamePlayer.x = 3;
  GamePlayer.y = 1;
  GameCurrentMap.scrollX = 77;
  GameCurrentMap.scrollY = -5;

  // The fixture's parallel common event, run up to line 9.
  ASSERT_FALSE(GameCurrentMap.commonEventRunners.empty());
  bool running = false;
  for (CommonEventRunner& runner : GameCurrentMap.commonEventRunners) {
    for (CommandInterpreter& interpreter : runner.interpreter) {
      interpreter.line = 9;
      running = true;
    }
  }
  ASSERT_TRUE(running);

  ReloadEditedData();

  EXPECT_EQ(CommonEventNameIndex.count("renamed in the editor"), 0u);
  ASSERT_EQ(CommonEventNameIndex.count(fileName), 1u) << "found under the file's name";
  EXPECT_EQ(CommonEventNameIndex.at(fileName), 1);
  EXPECT_EQ(*FirstIntCell(UserDatabase), userFromFile) << "the user database is read again";
  EXPECT_EQ(*FirstIntCell(ChangeableDatabase), 424242) << "the changeable database is kept";
  EXPECT_EQ(UserDatabase.changeableLink, &ChangeableDatabase);
  EXPECT_EQ(ChangeableDatabase.systemLink, &SystemDatabase);
  EXPECT_EQ(GamePlayer.x, 3);
  EXPECT_EQ(GamePlayer.y, 1);
  EXPECT_EQ(GameCurrentMap.scrollX, 77);
  EXPECT_EQ(GameCurrentMap.scrollY, -5);
  EXPECT_EQ(GameCurrentMap.mapId, kEventsMap);
  EXPECT_EQ(GameRuntimeState.RunMode, 1);
  ASSERT_FALSE(GameCurrentMap.commonEventRunners.empty()) << "the map's runners are made again";
  // A fresh runner: its next update starts the common event's run at line 0.
  CommandInterpreter fresh;
  fresh.ClearInterpreterState();
  running = false;
  for (const CommonEventRunner& runner : GameCurrentMap.commonEventRunners) {
    for (const CommandInterpreter& interpreter : runner.interpreter) {
      EXPECT_EQ(interpreter.line, fresh.line) << "the parallel common event starts again from the beginning";
      running = true;
    }
  }
  EXPECT_TRUE(running);
}

}  // namespace
