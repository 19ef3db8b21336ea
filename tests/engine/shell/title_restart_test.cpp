// The title restart point on the fixture game of tools/fixture_game: fresh game state with the
// map still to be entered, the first frame taking the player to the start position, a return to
// the title by the game's own event command, and no graphs left behind by restarts.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/database_file.h"
#include "engine/data/database_name_index.h"
#include "engine/interpreter/command_interpreter.h"
#include "engine/interpreter/variable_store.h"
#include "engine/map/current_map.h"
#include "engine/map/game_player.h"
#include "engine/map/map_scene.h"
#include "engine/presentation/graphic_cache.h"
#include "engine/data/engine_random.h"
#include "engine/shell/game_main.h"
#include "engine/shell/shell_services.h"
#include "engine/state/engine_globals.h"
#include "engine/state/error_report.h"
#include "engine/state/input_replay.h"
#include "engine/state/input_state.h"
#include "engine/state/runtime_state.h"
#include "engine/state/system_state.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_start.h"
#include "media/graphics/screen_mode.h"
#include "media/system/system_core.h"
#include "tests/support/library_session.h"
#include "tests/support/source_folder.h"

namespace {

constexpr int32_t kNormalVariable0 = 2000000;
constexpr int32_t kNormalVariable1 = 2000001;
// The fixture's start position: map 1, tile (5, 4), in half tiles.
constexpr int32_t kStartMap = 1;
constexpr int32_t kStartX = 10;
constexpr int32_t kStartY = 8;

std::vector<std::string>& Reports() {
  static std::vector<std::string> reports;
  return reports;
}

void RecordReport(const std::string& line1, const std::string& line2, const std::string& line3) {
  Reports().push_back(line1 + " | " + line2 + " | " + line3);
  std::fprintf(stderr, "REPORT %s\n", Reports().back().c_str());
}

class TitleRestartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DiVod::GraphicsConfig_SetUseHardware(0);
    DiVod::GraphicsConfig_SetScreenMode(640, 480, 32, 60);
    ASSERT_EQ(TestSupport::StartLibraryWithTitle("title_restart"), 0);
    SetMessageLanguage(0);
    TestPlayFlag = 0;
    // The game reads its data relative to its folder, the current folder of a running game. It
    // runs in a copy of the fixture, since a running game writes files (its error log) beside it.
    const std::filesystem::path fixture =
        std::filesystem::path(TestSupport::SourceFolder()) / "tests" / "fixtures" / "fixture_game";
    copy_ = std::filesystem::temp_directory_path() /
            ("title_restart_" + std::to_string(GetCurrentProcessId()));
    std::filesystem::remove_all(copy_);
    std::filesystem::copy(fixture, copy_, std::filesystem::copy_options::recursive);
    const std::string game = copy_.string() + "\\";
    GetCurrentDirectoryW(MAX_PATH, previousFolder_);
    SetCurrentDirectoryA(game.c_str());
    GameFolder = game;
    DataFolder = "Data/";
    DataFolderPath = game + "Data\\";
    previousExit_ = SetDatabaseLoadExitFunction([](int) { ADD_FAILURE() << "a database file is missing"; });
    InstallShellServices();
    previous_ = SetErrorBoxPresenter(&RecordReport);
    Reports().clear();
    LoadDatabases(false);
    BuildDatabaseNameIndex();
  }

  void TearDown() override {
    ReleaseEngineObjects();
    SetErrorBoxPresenter(previous_);
    SetDatabaseLoadExitFunction(previousExit_);
    SetCurrentDirectoryW(previousFolder_);
    GameRuntimeState.RunMode = 0;
    DiVod::Library_End();
    std::error_code ignored;
    std::filesystem::remove_all(copy_, ignored);
  }

  // Runs frames until the run mode leaves 1 or the count is used up.
  static void RunFrames(MapScene& scene, int32_t count) {
    for (int32_t frame = 0; frame < count && GameRuntimeState.RunMode == 1; ++frame) scene.UpdateAndDrawFrame();
  }

 private:
  ErrorBoxPresenter previous_ = nullptr;
  ProcessExitFunction previousExit_ = nullptr;
  std::filesystem::path copy_;
  wchar_t previousFolder_[MAX_PATH] = {};
};

TEST_F(TitleRestartTest, ReturnToTheTitleGivesFreshStateAndTheStartPosition) {
  MapScene scene;
  ASSERT_TRUE(RunTitleRestart(scene, true));
  EXPECT_EQ(GameRuntimeState.RunMode, 1);
  EXPECT_EQ(GameCurrentMap.mapId, -1);
  EXPECT_EQ(GameRuntimeState.transferMapId, kStartMap);
  EXPECT_EQ(GameRuntimeState.transferX, kStartX);
  EXPECT_EQ(GameRuntimeState.transferY, kStartY);

  RunFrames(scene, 1);
  EXPECT_EQ(GameCurrentMap.mapId, kStartMap);
  EXPECT_EQ(GamePlayer.x, kStartX);
  EXPECT_EQ(GamePlayer.y, kStartY);
  EXPECT_EQ(GameRuntimeState.RunMode, 1);

  // The map's event returns to the title once variable 0 is 1.
  GameVariableStore.WriteIntVariable(kNormalVariable0, 1);
  GameVariableStore.WriteIntVariable(kNormalVariable1, 77);
  GamePlayer.SetCharacterPosition(2, 2, 1);
  GameCurrentMap.refreshPending = true;  // as a variable command leaves it
  RunFrames(scene, 10);
  ASSERT_EQ(GameRuntimeState.RunMode, 0) << "command 174 did not return to the title";

  GameRuntimeState.sceneReloadRequest = true;
  ASSERT_TRUE(RunTitleRestart(scene, false));
  EXPECT_EQ(GameRuntimeState.RunMode, 1);
  EXPECT_EQ(GameCurrentMap.mapId, -1);
  EXPECT_EQ(GameVariableStore.ReadIntVariable(kNormalVariable0), 0);
  EXPECT_EQ(GameVariableStore.ReadIntVariable(kNormalVariable1), 0);
  // Why the game came back outlives the fresh state: 2, the event command.
  EXPECT_EQ(static_cast<int32_t>(GameSystemState.variables[kSysResetHistory]), 2);
  RunFrames(scene, 3);
  EXPECT_EQ(GameRuntimeState.RunMode, 1) << "fresh variables leave the event's page off";
  EXPECT_EQ(GameCurrentMap.mapId, kStartMap);
  EXPECT_EQ(GamePlayer.x, kStartX);
  EXPECT_EQ(GamePlayer.y, kStartY);
  EXPECT_TRUE(Reports().empty()) << Reports().front();
}

// A restart while a replay plays keeps the replay and seeds the random numbers from its seed
// entry (the numbers after the restart follow from the seed alone); without one it starts a new
// recording from the current seed.
TEST_F(TitleRestartTest, ARestartKeepsAPlayingReplayAndSeedsFromIt) {
  MapScene scene;
  ASSERT_TRUE(RunTitleRestart(scene, true));
  const auto restartWith = [&](int32_t seed, uint32_t scrambled) {
    InputReplay replay;
    replay.values.front() = seed;
    replay.RecordPoll(5);
    replay.RecordPoll(6);
    GameInputReplay = replay;
    EngineRandom(2, scrambled);
    EXPECT_TRUE(RunTitleRestart(scene, false));
    EXPECT_EQ(GameInputReplay.codes, replay.codes) << "the replay is kept";
    EXPECT_EQ(GameInputReplay.values, replay.values);
    return EngineRandom(1);
  };
  ReplayPlaying = 1;
  // The replay's start stopped the interpreters until the game is rebuilt, which the restart does.
  StateReloadFlag = true;
  const uint32_t first = restartWith(4242, 1);
  EXPECT_FALSE(StateReloadFlag);
  EXPECT_EQ(restartWith(4242, 77), first);
  EXPECT_NE(restartWith(4243, 1), first);

  ReplayPlaying = 0;
  ASSERT_TRUE(RunTitleRestart(scene, false));
  EXPECT_EQ(GameInputReplay.codes, (std::vector<uint8_t>{kReplaySeedEntry})) << "a new recording";
}

TEST_F(TitleRestartTest, TenRestartsLeaveNoGraphsBehind) {
  MapScene scene;
  // The count after one return to the title: the first start's own graphs (made once) are gone.
  ASSERT_TRUE(RunTitleRestart(scene, true));
  RunFrames(scene, 2);
  ASSERT_TRUE(RunTitleRestart(scene, false));
  RunFrames(scene, 2);
  const int graphs = DiVod::GraphHandle_GetCount();
  EXPECT_GT(graphs, 0);
  for (int32_t restart = 0; restart < 10; ++restart) {
    GameRuntimeState.sceneReloadRequest = true;
    ASSERT_TRUE(RunTitleRestart(scene, false));
    RunFrames(scene, 2);
    EXPECT_EQ(DiVod::GraphHandle_GetCount(), graphs) << "after restart " << restart + 1;
  }
}

}  // namespace
