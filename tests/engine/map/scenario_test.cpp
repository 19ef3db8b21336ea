// The player, its followers, the scroll, two autonomous movers and the events the player starts,
// on the stage map of tools/map/player_model.py written by the game-data writer, under the
// model's scripted input with the real interpreter: every frame must equal the model's trace.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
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
#include "tests/support/source_folder.h"

namespace {

std::string FixtureData() { return TestSupport::SourceFolder() + "\\tests\\fixtures\\map\\scenario\\Data\\"; }

// One frame of the trace, split into words.
struct TraceLine {
  std::vector<std::string> words;
};

struct Trace {
  uint32_t seed = 0;
  int32_t spacing = 0;
  int32_t forcedFrame = -1;
  std::vector<uint8_t> forcedCodes;
  std::vector<TraceLine> frames;
  std::string variables;
};

Trace ReadTrace() {
  Trace trace;
  std::ifstream file(TestSupport::SourceFolder() + "\\tests\\fixtures\\map\\scenario_trace.txt");
  EXPECT_TRUE(file.is_open());
  std::string text;
  while (std::getline(file, text)) {
    std::istringstream line(text);
    std::string kind;
    line >> kind;
    if (kind == "seed") {
      line >> trace.seed;
    } else if (kind == "spacing") {
      line >> trace.spacing;
    } else if (kind == "forced") {
      line >> trace.forcedFrame;
      int32_t code = 0;
      while (line >> code) trace.forcedCodes.push_back(static_cast<uint8_t>(code));
    } else if (kind == "frame") {
      TraceLine frame;
      std::string word;
      while (line >> word) frame.words.push_back(word);
      trace.frames.push_back(frame);
    } else if (kind == "variables") {
      std::getline(line >> std::ws, trace.variables);
    }
  }
  return trace;
}

// The engine's frame in the trace's words (after the frame number, held and decide).
std::string EngineFrame(const std::vector<int32_t>& started) {
  std::ostringstream out;
  const Game_Player& p = GamePlayer;
  out << p.x << ' ' << p.y << ' ' << p.preciseX << ' ' << p.preciseY;
  for (const Game_Character& follower : p.followers) out << ' ' << follower.x << ' ' << follower.y;
  out << ' ' << GameCurrentMap.scrollX << ' ' << GameCurrentMap.scrollY;
  for (const Game_Event& event : GameCurrentMap.events) {
    if (event.moveType == 2 || event.moveType == 3) out << ' ' << event.x << ' ' << event.y;
  }
  out << ' ';
  if (started.empty()) out << '-';
  for (size_t i = 0; i < started.size(); ++i) out << (i == 0 ? "" : ",") << started[i];
  return out.str();
}

std::string Joined(const std::vector<std::string>& words, size_t from) {
  std::string text;
  for (size_t i = from; i < words.size(); ++i) text += (i == from ? "" : " ") + words[i];
  return text;
}

// The normal variable each stage event's commands count in.
VariableCallId EventVariable(int32_t eventId) { return 2000000 + 10 + eventId; }

class ScenarioTest : public MapWorld::MapWorldTest {
 protected:
  void SetUp() override {
    MapWorld::MapWorldTest::SetUp();
    DiVod::SetNarrowCharCode(DiVod::kCharCodeUtf8);
    CharsetIndex = 1;
    DataFolder = FixtureData();
    DataFolderPath = FixtureData();
    GameBasicDataRecord.basicBytes[kBasicByteChipDirections] = 4;
    GameBasicDataRecord.basicBytes[kBasicByteMoveDirections] = 4;
    GameCurrentMap = CurrentMap();
    LoadTileSets(GameCurrentMap.tileSets);
  }
};

TEST_F(ScenarioTest, EveryFrameEqualsTheModel) {
  const Trace trace = ReadTrace();
  ASSERT_FALSE(trace.frames.empty());
  CurrentMap& map = GameCurrentMap;
  ASSERT_TRUE(LoadMapFile(map.mapData, "MapData/stage.mps"));
  ASSERT_FALSE(map.tileSets.empty());
  map.mapId = 1;
  map.tileSet = map.tileSets[0];
  map.TakeTileSetImagesAndTables();
  GameSystemState.variables[kSysFollowerDistance] = trace.spacing;
  EngineRandom(2, trace.seed);
  BuildMapEvents();
  GamePlayer = Game_Player();
  GamePlayer.SetCharacterGraphic("CharaChip/hero.png");
  GamePlayer.moveSpeed = 4;
  GamePlayer.SetCharacterPosition(6, 6, 1);
  GamePlayer.GatherFollowers();
  GameInputState.playerDirEnabled = {1, 1, 1, 1};
  GameInputState.playerButtonEnabled = {1, 1, 1};

  std::vector<int32_t> counts(9, 0);
  int32_t mismatches = 0;
  std::string firstMismatch;
  for (const TraceLine& line : trace.frames) {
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
    UpdateMap();
    GamePlayer.UpdatePlayer(1, 1);
    // The events the main interpreter runs count in their variables; the parallel event's runs
    // in the map update.
    std::vector<int32_t> before(9, 0);
    for (int32_t id = 1; id <= 8; ++id) before[id] = GameVariableStore.ReadIntVariable(EventVariable(id));
    RunInterpreterFrame(MainInterpreter());
    std::vector<int32_t> started;
    for (int32_t id = 1; id <= 8; ++id) {
      if (id == 6) continue;
      const int32_t runs = GameVariableStore.ReadIntVariable(EventVariable(id)) - before[id];
      for (int32_t run = 0; run < runs; ++run) started.push_back(id);
    }
    const std::string engine = EngineFrame(started);
    const std::string model = Joined(line.words, 3);
    if (engine != model) {
      if (mismatches == 0)
        firstMismatch = "frame " + std::to_string(frame) + "\n engine " + engine + "\n model  " + model;
      ++mismatches;
    }
  }
  EXPECT_EQ(mismatches, 0) << firstMismatch;
  std::string variables;
  for (int32_t id = 1; id <= 8; ++id) {
    variables += (id == 1 ? "" : " ") + std::to_string(id) + "=" +
                 std::to_string(GameVariableStore.ReadIntVariable(EventVariable(id)));
  }
  EXPECT_EQ(variables, trace.variables);
}

}  // namespace
