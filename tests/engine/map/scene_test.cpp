// ctest: RUN_SERIAL (reads its window back from the screen, which another test's window may cover)
// The map scene end to end: the game of make_scene_fixtures.py (written by the game-data writer,
// its sheets one colour per cell) runs through MapScene::UpdateAndDrawFrame and the flip in a
// window on the software renderer, under the player model's scripted input. The first frame
// transfers the player onto the map; every frame the positions must equal the model's trace
// (tests/fixtures/map/scene_trace.txt); one frame read back from the window through GDI must equal
// the back screen it was flipped from. With SCENE_OUT set, the back screen of each frame listed
// in SCENE_FRAMES is saved there as frame<N>.png with the characters' state (frame<N>.txt), which
// scene_test.py compares with the frames and states of scene_compose.py's model.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/data/engine_random.h"
#include "engine/map/map_scene.h"
#include "media/graphics/screen_flip.h"
#include "tests/engine/map/model_trace.h"
#include "tests/engine/map/scene_game_support.h"
#include "tests/support/window_pixels.h"

namespace {

namespace fs = std::filesystem;

// The frame whose window is read back: the player walks into the tree tops of row 9.
constexpr int32_t kWindowFrame = 88;

std::string TracePath() { return TestSupport::SourceFolder() + "\\tests\\fixtures\\map\\scene_trace.txt"; }

std::set<int32_t> FramesToSave() {
  std::set<int32_t> frames;
  const char* listed = std::getenv("SCENE_FRAMES");
  std::istringstream in(listed != nullptr ? listed : "");
  std::string word;
  while (std::getline(in, word, ',')) frames.insert(std::stoi(word));
  return frames;
}

using SceneTest = SceneGame::SceneGameTest;

TEST_F(SceneTest, ScriptedWalkThroughTheFramesAndTheWindow) {
  const ModelTrace::Trace trace = ModelTrace::ReadTrace(TracePath());
  ASSERT_FALSE(trace.frames.empty());
  GameSystemState.variables[kSysFollowerDistance] = trace.spacing;
  EngineRandom(2, trace.seed);
  MapScene scene;
  const char* outFolder = std::getenv("SCENE_OUT");
  const std::set<int32_t> saved = FramesToSave();

  int32_t mismatches = 0;
  std::string firstMismatch;
  int32_t windowFramesChecked = 0;
  for (const ModelTrace::TraceLine& line : trace.frames) {
    ASSERT_GE(line.words.size(), 4u);
    const int32_t frame = std::stoi(line.words[0]);
    InterpreterHarness::BeginFrame();
    if (frame == trace.forcedFrame) {
      std::vector<RouteCommand> commands;
      for (const uint8_t code : trace.forcedCodes) commands.push_back(MapWorld::Route(code));
      GamePlayer.StartForcedMoveRoute(MapWorld::ForcedRoute(commands));
    }
    GameInputState.dir4 = std::stoi(line.words[1]);
    GameInputState.dir8 = GameInputState.dir4;
    GameInputState.buttonPressed[kButtonDecide] = static_cast<uint8_t>(std::stoi(line.words[2]));
    scene.pacing.drawThisFrame = true;
    scene.UpdateAndDrawFrame();
    ASSERT_EQ(GameCurrentMap.mapId, SceneGame::kSceneMapId) << "frame " << frame;
    ASSERT_TRUE(scene.pacing.drewThisFrame) << "frame " << frame;

    // Positions: everything of the trace line but the events started.
    const std::string engine = ModelTrace::EnginePositions();
    const std::string model = ModelTrace::Joined(line.words, 3, line.words.size() - 1);
    if (engine != model) {
      if (mismatches == 0) firstMismatch = "frame " + std::to_string(frame) + "\n engine " + engine + "\n model  " + model;
      ++mismatches;
    }
    const bool save = outFolder != nullptr && saved.count(frame) != 0;
    const bool readWindow = frame == kWindowFrame;
    if (save || readWindow) {
      const std::vector<uint32_t> back = SceneGame::BackScreen(screen_);
      ASSERT_EQ(back.size(), static_cast<size_t>(ScreenWidth * ScreenHeight));
      if (save) {
        const fs::path file = fs::path(outFolder) / ("frame" + std::to_string(frame) + ".png");
        EXPECT_EQ(DiVod::Png_WriteImage(file.wstring().c_str(), nullptr, &screen_, 1), 0);
        SceneGame::WriteView((fs::path(outFolder) / ("frame" + std::to_string(frame) + ".txt")).wstring());
      }
      if (readWindow) {
        DiVod::DrawScreen_Flip();
        TestSupport::PumpLibrary();
        const std::vector<uint32_t> shown = TestSupport::ReadWindowPixels(ScreenWidth, ScreenHeight);
        size_t differing = 0;
        for (size_t i = 0; i < shown.size(); ++i) differing += shown[i] != back[i] ? 1 : 0;
        EXPECT_EQ(differing, 0u) << "the window shows what the back screen held";
        ++windowFramesChecked;
        continue;
      }
    }
    DiVod::DrawScreen_Flip();
  }
  EXPECT_EQ(mismatches, 0) << firstMismatch;
  EXPECT_EQ(windowFramesChecked, 1);
  EXPECT_TRUE(TestSupport::TakeRecordedMessageBoxes().empty());
  EXPECT_TRUE(VariableTestWorld::Errors().empty());
}

}  // namespace
