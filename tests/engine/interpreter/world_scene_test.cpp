// The transfer, forced route, screen tone, erase, party and scroll commands as the map scene shows
// them: the scene game of make_scene_fixtures.py runs through MapScene::UpdateAndDrawFrame on the
// software renderer while the main interpreter runs its common event "world scene" (written by
// the game-data writer). The characters' fields show each effect; with WORLD_SCENE_OUT set, the
// back screens before, in the middle (an event in the air, another fading out) and after are saved
// there (before.png, middle.png, after.png) with the state of each character they were drawn from
// (.txt), which world_scene_test.py compares with scene_compose.py's composition of that state.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/data/common_event_list.h"
#include "engine/map/map_scene.h"
#include "tests/engine/map/scene_game_support.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kFramesAfterTheEvent = 20;
constexpr int32_t kWalkFrames = 16;

class WorldSceneTest : public SceneGame::SceneGameTest {
 protected:
  void Frame() {
    InterpreterHarness::BeginFrame();
    scene_.pacing.drawThisFrame = true;
    scene_.UpdateAndDrawFrame();
  }
  void Save(const char* name) {
    const char* out = std::getenv("WORLD_SCENE_OUT");
    if (out == nullptr) return;
    EXPECT_TRUE(SaveBackScreen((fs::path(out) / (std::string(name) + ".png")).wstring()));
    SceneGame::WriteView((fs::path(out) / (std::string(name) + ".txt")).wstring());
  }
  MapScene scene_;
};

TEST_F(WorldSceneTest, EachCommandShowsInTheDrawnFrame) {
  ASSERT_EQ(LoadCommonEvents("BasicData/CommonEvent.dat"), 1);
  ASSERT_FALSE(CommonEventList.empty());
  ASSERT_EQ(CommonEventList[0].name, "world scene");
  Frame();
  ASSERT_EQ(GameCurrentMap.mapId, SceneGame::kSceneMapId);
  Save("before");
  const Game_Event* moved = GameCurrentMap.FindEvent(2);
  const Game_Event* erased = GameCurrentMap.FindEvent(1);
  ASSERT_NE(moved, nullptr);
  ASSERT_NE(erased, nullptr);
  EXPECT_EQ(moved->x, 8);
  EXPECT_EQ(erased->opacity, 255);

  const std::vector<EventCommand> list = CommonEventList[0].commands;
  InterpreterHarness::StartOn(MainInterpreter(), list, -1, 0);
  // The frame in the middle: event 2 in the air, event 1 part of the way faded out.
  const Game_Event* jumper = moved;
  const Game_Event* fading = erased;
  bool middleSeen = false;
  for (int32_t frame = 0; frame < kFramesAfterTheEvent; ++frame) {
    Frame();
    if (!middleSeen && jumper->jumpCount > 0 && jumper->jumpCount < 2 * jumper->jumpPeak && fading->opacity > 0 &&
        fading->opacity < 255) {
      middleSeen = true;
      Save("middle");
    }
  }
  EXPECT_TRUE(middleSeen) << "a frame with event 2 in the air and event 1 fading";

  EXPECT_EQ(GamePlayer.x, 20) << "transferred to tile (10, 4) of this map";
  EXPECT_EQ(GamePlayer.y, 8);
  EXPECT_EQ(moved->x, 12);
  EXPECT_EQ(moved->y, 10);
  EXPECT_EQ(moved->opacity, 128) << "the forced route ran";
  EXPECT_FALSE(moved->forcedRoute);
  EXPECT_EQ(GameSystemState.screenTone.current[0], -127);
  EXPECT_EQ(GameSystemState.screenTone.current[1], 0);
  EXPECT_TRUE(erased->IsBeingErased());
  EXPECT_EQ(jumper->jumpCount, 0) << "landed";
  // Member 2 goes in before the old followers.
  EXPECT_EQ(GamePlayer.followers[0].graphicName, "CharaChip/stage2.png");
  EXPECT_EQ(GamePlayer.followers[1].graphicName, "CharaChip/allyT.png");
  EXPECT_EQ(GamePlayer.followers[2].graphicName, "CharaChip/mageTX.png");
  EXPECT_EQ(GameCurrentMap.scrollRemaining[kAxisX], 0) << "the scroll has ended";

  // The player walks two tiles down, so that the followers, gathered by the transfer, trail it
  // and the new first member shows.
  GameInputState.dir4 = GameInputState.dir8 = 2;
  for (int32_t frame = 0; frame < kWalkFrames; ++frame) Frame();
  GameInputState.dir4 = GameInputState.dir8 = 0;
  for (int32_t frame = 0; frame < kFramesAfterTheEvent; ++frame) Frame();
  EXPECT_EQ(GamePlayer.y, 12);
  EXPECT_LT(GamePlayer.followers[0].y, GamePlayer.y);
  EXPECT_EQ(fading->opacity, 0) << "faded out";
  Save("after");
  EXPECT_TRUE(TestSupport::TakeRecordedMessageBoxes().empty());
  EXPECT_TRUE(VariableTestWorld::Errors().empty());
}

}  // namespace
