// The player, its followers, the scroll, two autonomous movers and the events the player starts,
// on the stage map of tools/map/player_model.py written by the game-data writer, under the
// model's scripted input with the real interpreter: every frame must equal the model's trace.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/data/data_read_cursor.h"
#include "engine/data/engine_random.h"
#include "engine/data/engine_utilities.h"
#include "engine/data/game_basic_data.h"
#include "engine/data/map_data.h"
#include "engine/data/tile_set.h"
#include "engine/interpreter/variable_reference.h"
#include "engine/map/current_map.h"
#include "engine/map/game_player.h"
#include "engine/state/input_state.h"
#include "media/base/char_code.h"
#include "tests/engine/map/map_world_support.h"
#include "tests/engine/map/model_trace.h"
#include "tests/support/source_folder.h"

namespace {

std::string ScenarioFixtureData() {
  return TestSupport::SourceFolder() + "\\tests\\fixtures\\map\\scenario\\Data\\";
}

std::string TracePath() { return TestSupport::SourceFolder() + "\\tests\\fixtures\\map\\scenario_trace.txt"; }

// The engine's frame in the trace's words (after the frame number, held and decide).
std::string EngineFrame(const std::vector<int32_t>& started) {
  // The result is compared as text, so spacing and separators must match the trace exactly. Events
  // 2 and 5 started give a last word of "2,5", and none gives "-".
  std::string text = ModelTrace::EnginePositions() + ' ';
  if (started.empty()) text += '-';
  for (size_t i = 0; i < started.size(); ++i) text += (i == 0 ? "" : ",") + std::to_string(started[i]);
  return text;
}

// The normal variable each stage event's commands count in.
VariableCallId EventVariable(int32_t eventId) { return 2000000 + 10 + eventId; }

// Keeps the base world's interpreter and globals but swaps its handmade map for the fixture's game
// data.
class ScenarioTest : public MapWorld::MapWorldTest {
 protected:
  void SetUp() override {
    MapWorld::MapWorldTest::SetUp();
    DiVod::SetNarrowCharCode(DiVod::kCharCodeUtf8);
    CharsetIndex = 1;
    DataFolder = ScenarioFixtureData();
    DataFolderPath = ScenarioFixtureData();
    GameBasicDataRecord.basicBytes[kBasicByteChipDirections] = 4;
    GameBasicDataRecord.basicBytes[kBasicByteMoveDirections] = 4;
    // The fresh map must come before LoadTileSets, which fills its tileSets; assigned afterwards,
    // it would throw them away.
    GameCurrentMap = CurrentMap();
    LoadTileSets(GameCurrentMap.tileSets);
  }
};

TEST_F(ScenarioTest, EveryFrameEqualsTheModel) {
  const ModelTrace::Trace trace = ModelTrace::ReadTrace(TracePath());
  // ReadTrace returns an empty trace when the file cannot be opened, and without this check the
  // test would then compare no frames at all.
  ASSERT_FALSE(trace.frames.empty());
  CurrentMap& map = GameCurrentMap;
  ASSERT_TRUE(LoadMapFile(map.mapData, "MapData/stage.mps"));
  ASSERT_FALSE(map.tileSets.empty());
  map.mapId = 1;
  map.tileSet = map.tileSets[0];
  map.TakeTileSetImagesAndTables();
  GameSystemState.variables[kSysFollowerDistance] = trace.spacing;
  // Seeded before the events are built and before the first frame, so that the random mover draws
  // the model's sequence from its start.
  EngineRandom(2, trace.seed);
  BuildMapEvents();
  GamePlayer = Game_Player();
  GamePlayer.SetCharacterGraphic("CharaChip/hero.png");
  GamePlayer.moveSpeed = 4;
  GamePlayer.SetCharacterPosition(6, 6, 1);
  // Comes after the player is placed, since the followers gather where the player stands.
  GamePlayer.GatherFollowers();
  GameInputState.playerDirEnabled = {1, 1, 1, 1};
  GameInputState.playerButtonEnabled = {1, 1, 1};

  std::vector<int32_t> counts(9, 0);
  int32_t mismatches = 0;
  std::string firstMismatch;
  for (const ModelTrace::TraceLine& line : trace.frames) {
    // Frame number, held direction, decide, and at least one word of state.
    ASSERT_GE(line.words.size(), 4u);
    const int32_t frame = std::stoi(line.words[0]);
    InterpreterHarness::BeginFrame();
    // forcedFrame stays -1 when the trace names no forced route, and then no route is given.
    if (frame == trace.forcedFrame) {
      std::vector<RouteCommand> commands;
      for (const uint8_t code : trace.forcedCodes) commands.push_back(MapWorld::Route(code));
      GamePlayer.StartForcedMoveRoute(MapWorld::ForcedRoute(commands));
    }
    GameInputState.dir4 = std::stoi(line.words[1]);
    // Both directions get the same value, so the script never feeds a diagonal.
    GameInputState.dir8 = GameInputState.dir4;
    GameInputState.buttonPressed[kButtonDecide] = static_cast<uint8_t>(std::stoi(line.words[2]));
    UpdateMap();
    // The player moves before the main interpreter runs, so an event requested here can start in
    // this same frame. Another order would shift the started events against the trace.
    GamePlayer.UpdatePlayer(1, 1);
    // The events the main interpreter runs count in their variables; the parallel event's runs
    // in the map update.
    std::vector<int32_t> before(9, 0);
    // Taken after the map update and just before the interpreter, so the differences below hold
    // only what the interpreter ran in this frame.
    for (int32_t id = 1; id <= 8; ++id) before[id] = GameVariableStore.ReadIntVariable(EventVariable(id));
    RunInterpreterFrame(MainInterpreter());
    std::vector<int32_t> started;
    for (int32_t id = 1; id <= 8; ++id) {
      // Event 6 is left out of the frame's words, but its total is still compared at the end.
      if (id == 6) continue;
      const int32_t runs = GameVariableStore.ReadIntVariable(EventVariable(id)) - before[id];
      // An event that ran twice is listed twice: its variable going from 3 to 5 adds the id two
      // times.
      for (int32_t run = 0; run < runs; ++run) started.push_back(id);
    }
    const std::string engine = EngineFrame(started);
    const std::string model = ModelTrace::Joined(line.words, 3, line.words.size());
    if (engine != model) {
      // Once the engine and the model part, later frames tend to differ as a consequence, so only
      // the first difference is printed and the rest are counted.
      if (mismatches == 0)
        firstMismatch = "frame " + std::to_string(frame) + "\n engine " + engine + "\n model  " + model;
      ++mismatches;
    }
  }
  EXPECT_EQ(mismatches, 0) << firstMismatch;
  // Builds the same form as the trace's last line, such as "1=3 2=0", with the totals of events 1
  // to 8 in id order.
  std::string variables;
  for (int32_t id = 1; id <= 8; ++id) {
    variables += (id == 1 ? "" : " ") + std::to_string(id) + "=" +
                 std::to_string(GameVariableStore.ReadIntVariable(EventVariable(id)));
  }
  EXPECT_EQ(variables, trace.variables);
}

}  // namespace
