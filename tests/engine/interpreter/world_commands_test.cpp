// The map, party, screen and transfer commands together, from a common event that the project's
// game-data writer made (tests/fixtures/interpreter/world_commands).

#include <gtest/gtest.h>

#include <string>

#include "engine/data/game_basic_data.h"
#include "engine/map/game_player.h"
#include "engine/state/runtime_state.h"
#include "engine/state/system_state.h"
#include "tests/engine/interpreter/harness/interpreter_harness.h"
#include "tests/engine/map/map_test_support.h"

namespace {

using namespace InterpreterHarness;

class WorldCommandsTest : public InterpreterTest {
 protected:
  void SetUp() override {
    InterpreterTest::SetUp();
    // The call hands back the data folder used until now, which TearDown restores. The base SetUp
    // runs first and the base TearDown last, so this class works inside the base fixture's world.
    previousDataFolder_ = LoadFixtureCommonEvents(InterpreterFixtureRoot() + "world_commands", folder_.path());
    GameSystemState = SystemState();
    // These flags are global and the test expects the transfer to set some of them, so they must
    // start cleared.
    GameRuntimeState.transferPending = false;
    GameRuntimeState.transitionRunning = false;
    GameRuntimeState.screenFrozen = false;
    GameRuntimeState.messageWindowShown = false;
    // The transition is expected to start with this value, seen later as runningRemaining.
    GameRuntimeState.transitionTime = 15;
    TileSize = 32;
    ScreenScale = 1;
    ScreenWidth = 640;
    ScreenHeight = 480;
    GameBasicDataRecord.basicNumbers[kBasicNumberDataVersion] = 230;
    // Events 3 and 5 hold a single Comment() command each, so the changes checked on them come
    // from the common event.
    LoadTestMap(2, {{3, "", {{0, {Comment()}}}}, {5, "", {{0, {Comment()}}}}});
    MapTest::SetMapSize(20, 15);
  }
  void TearDown() override {
    DataFolder = previousDataFolder_;
    GameSystemState = SystemState();
    GameRuntimeState.transitionRunning = false;
    GameRuntimeState.transferPending = false;
    GameBasicDataRecord = GameBasicData();
    InterpreterTest::TearDown();
  }

  // As a member, it exists before SetUp uses its path and lasts until after TearDown has switched
  // DataFolder back.
  ScratchGameFolder folder_{L"world_commands"};
  std::string previousDataFolder_;
};

TEST_F(WorldCommandsTest, EachCommandLeavesItsEffect) {
  ASSERT_EQ(CommonEventList.size(), 1u);
  ASSERT_EQ(CommonEventList[0].name, "world");
  GameVariableStore.WriteIntVariable(Normal(0), 3);
  GamePlayer.SetCharacterGraphic("Hero.png");
  GamePlayer.followers[0].SetCharacterGraphic("Old.png");
  list_ = CommonEventList[0].commands;
  StartOn(interpreter_, list_, -1, 0);
  // The line check below expects the interpreter to be on the last command, index size - 1, and
  // not past it.
  RunFrames(interpreter_, 6);
  // Every command ran; the transition the transfer started now holds the event.
  EXPECT_EQ(interpreter_.line, static_cast<int32_t>(list_.size()) - 1);
  EXPECT_EQ(VariableTestWorld::TakeErrorCount(), 0u);

  const Game_Event& moved = *GameCurrentMap.FindEvent(3);
  EXPECT_EQ(moved.x, 8);
  EXPECT_EQ(moved.y, 10);
  EXPECT_EQ(moved.opacity, 128) << "the forced route ran at once";
  EXPECT_FALSE(moved.forcedRoute) << "and, one command long, ended";
  EXPECT_EQ(Read(Normal(1)), 8);

  EXPECT_EQ(GameSystemState.screenTone.target[0], -127);
  EXPECT_EQ(GameSystemState.screenTone.totalFrames, 1);

  const Game_Event& erased = *GameCurrentMap.FindEvent(5);
  EXPECT_TRUE(erased.IsBeingErased());
  EXPECT_EQ(erased.opacity, 0);

  EXPECT_EQ(GamePlayer.graphicName, "Hero.png");
  EXPECT_EQ(GamePlayer.followers[0].graphicName, "Ally.png");
  // The new member went in at the front, so the follower set up at index 0 is now at index 1.
  EXPECT_EQ(GamePlayer.followers[1].graphicName, "Old.png");

  EXPECT_EQ(GameCurrentMap.scrollRemaining[kAxisX], 32);
  EXPECT_EQ(GameCurrentMap.scrollDirections[kAxisX], 6);

  // The transfer is still only a request: its target is stored, while the events checked above are
  // still found on the current map.
  EXPECT_TRUE(GameRuntimeState.transferPending);
  EXPECT_EQ(GameRuntimeState.transferMapId, 4);
  EXPECT_EQ(GameRuntimeState.transferX, 14);
  EXPECT_EQ(GameRuntimeState.transferY, 6);
  EXPECT_TRUE(GameRuntimeState.transitionRunning);
  // Equal to the transitionTime from SetUp, so none of the 15 has been counted down yet.
  EXPECT_EQ(GameRuntimeState.runningRemaining, 15);
}

}  // namespace
