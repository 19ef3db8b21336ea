// Replays the scenarios of tools/map/character_model.py on maps loaded from game data and checks
// every frame's position, facing, pattern and jump against the model's trace.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/data/database_file.h"
#include "engine/data/engine_random.h"
#include "engine/data/game_basic_data.h"
#include "engine/data/tile_set.h"
#include "engine/map/current_map.h"
#include "engine/map/game_character.h"
#include "engine/map/game_event.h"
#include "engine/map/game_player.h"
#include "engine/state/engine_globals.h"
#include "engine/state/frame_timing.h"
#include "engine/state/system_state.h"
#include "tests/engine/data/data_test_support.h"
#include "tests/support/source_folder.h"

namespace {

std::string FixtureData() {
  return DataTest::RepositoryRoot() + "\\tests\\fixtures\\map\\characters\\Data\\";
}

std::string TablePath() {
  return TestSupport::SourceFolder() + "\\tests\\fixtures\\map\\character_motion.txt";
}

// One table line split into its word and numbers.
struct Line {
  // The whole line as read, kept only for the failure messages.
  std::string text;
  std::string kind;
  std::string word;  // the action of a "do" line, the field of a "set" line
  std::vector<int32_t> values;
};

// The lines keep their file order because each one acts on the state that the lines before it
// left.
struct Scenario {
  std::string name;
  std::vector<Line> lines;
};

struct FacingCase {
  int32_t dx, dy;
  int16_t facing;
};

// ASSERT_TRUE leaves only this function, so after a failed open the caller goes on with empty
// lists and has to check them itself.
void ReadTable(std::vector<Scenario>& scenarios, std::vector<FacingCase>& facings) {
  std::ifstream file(TablePath());
  ASSERT_TRUE(file.is_open()) << TablePath();
  std::string text;
  while (std::getline(file, text)) {
    std::istringstream stream(text);
    Line line;
    line.text = text;
    stream >> line.kind;
    // An "end" line needs no action: a scenario simply ends where the next one begins.
    if (line.kind.empty() || line.kind[0] == '#' || line.kind == "end") continue;
    if (line.kind == "scenario") {
      scenarios.emplace_back();
      // Skips the blank after the word and takes the rest of the line, so a name may contain
      // spaces.
      std::getline(stream >> std::ws, scenarios.back().name);
      continue;
    }
    // Only these two kinds carry a second word. Reading one from another kind would swallow its
    // first number.
    if (line.kind == "do" || line.kind == "set") stream >> line.word;
    int32_t value = 0;
    while (stream >> value) line.values.push_back(value);
    if (line.kind == "face") {
      facings.push_back({line.values[0], line.values[1], static_cast<int16_t>(line.values[2])});
    } else {
      // Belongs to the scenario opened last, so the table must name a scenario before its first
      // such line.
      scenarios.back().lines.push_back(line);
    }
  }
}

class CharacterMotionTest : public DataTest::DataTestBase {
 protected:
  void SetUp() override {
    DataTest::DataTestBase::SetUp();
    DataFolder = FixtureData();
    DataFolderPath = FixtureData();
    // A "basic" line replaces the whole record, so the whole record is saved here and put back in
    // TearDown.
    savedData_ = GameBasicDataRecord;
    TileSize = 32;
    ScreenScale = 1;
    ScreenWidth = 640;
    ScreenHeight = 480;
    GameRuntimeState.RunMode = 1;
    ASSERT_EQ(LoadDatabaseFile(SystemDatabase, kSystemDatabaseBase), 1);
    GameCurrentMap = CurrentMap();
    LoadTileSets(GameCurrentMap.tileSets);
    ASSERT_EQ(GameCurrentMap.tileSets.size(), 1u);
  }
  // Resets the globals that the scenario lines write, before the base class takes down its own
  // part.
  void TearDown() override {
    GameBasicDataRecord = savedData_;
    FrameStep = 1;
    GamePlayer = Game_Player();
    GameCurrentMap = CurrentMap();
    SystemDatabase = Database();
    DataTest::DataTestBase::TearDown();
  }

  // Runs the scenario; its first frame that differs from the model, or "".
  static std::string Replay(const Scenario& scenario) {
    // One character lives through the whole scenario. A "subject" line replaces it, so "set" and
    // "do" lines only count for the subject line before them.
    Game_Character subject;
    // Counts the trace lines, from 1 in the message because it is raised before the comparison.
    int32_t frame = 0;
    for (const Line& line : scenario.lines) {
      const std::vector<int32_t>& v = line.values;
      if (line.kind == "map") {
        LoadMap(v[0]);
        // A failed load is recognised by the map number, which then differs from the one asked
        // for.
        if (GameCurrentMap.mapId != v[0]) return "map " + std::to_string(v[0]) + " did not load";
        // Drops the events of the map file, leaving just those of the "event" lines, which
        // therefore have to follow the "map" line.
        GameCurrentMap.events.clear();
      } else if (line.kind == "basic") {
        // Starts from a default record so that settings this line does not name cannot come from
        // an earlier scenario.
        GameBasicDataRecord = GameBasicData();
        std::vector<int8_t>& bytes = GameBasicDataRecord.basicBytes;
        bytes[kBasicByteChipDirections] = static_cast<int8_t>(v[0]);
        bytes[kBasicByteMoveDirections] = static_cast<int8_t>(v[1]);
        bytes[kBasicByteAnimationPatterns] = static_cast<int8_t>(v[2]);
        bytes[kBasicByteWholeTileMovement] = static_cast<int8_t>(v[3]);
        bytes[kBasicByteTallCollision] = static_cast<int8_t>(v[4]);
        bytes[kBasicByteLoopingAnimation] = static_cast<int8_t>(v[5]);
        GameBasicDataRecord.basicNumbers[kBasicNumberDataVersion] = static_cast<int16_t>(v[6]);
      } else if (line.kind == "frameStep") {
        // Stays in force for the scenarios that follow, until another such line or TearDown
        // changes it.
        FrameStep = v[0];
      } else if (line.kind == "diagonal") {
        GameSystemState.variables[kSysDiagonalSpeedX] = v[0];
        GameSystemState.variables[kSysDiagonalSpeedY] = v[1];
      } else if (line.kind == "seed") {
        // The table is read as signed numbers, so a seed above 2147483647 has to be written as a
        // negative one: -1 gives 4294967295.
        EngineRandom(2, static_cast<uint32_t>(v[0]));
      } else if (line.kind == "player") {
        GamePlayer = Game_Player();
        GamePlayer.SetCharacterPosition(v[0], v[1], 1);
        // Set after the position, because SetCharacterPosition clears the offset within the half
        // tile.
        GamePlayer.subX = v[2];
        GamePlayer.subY = v[3];
      } else if (line.kind == "event") {
        Game_Event event;
        event.id = event.mapEvent.id = v[0];
        event.SetCharacterPosition(v[1], v[2], 1);
        if (v[3] != 0) event.SetCharacterGraphic("CharaChip/guard.png");
        event.passThrough = v[4] != 0;
        event.tallCollision = v[5] != 0;
        // The list receives a copy, so every field has to be set before this line.
        GameCurrentMap.events.push_back(event);
      } else if (line.kind == "subject") {
        subject = Game_Character();
        // An event with the mover's own id never blocks it, so no "event" line that should block
        // may use 50.
        subject.id = 50;
        subject.SetCharacterGraphic("CharaChip/walker.png");
        subject.SetCharacterPosition(v[0], v[1], 1);
      } else if (line.kind == "set") {
        Set(subject, line.word, v[0]);
      } else if (line.kind == "do") {
        if (!Perform(subject, line.word, v)) return "unknown action: " + line.text;
      } else if (line.kind == "trace") {
        ++frame;
        // One trace line stands for exactly one frame, so actions between two trace lines all
        // happen before the same update.
        subject.UpdateCharacter();
        // The order must be that of the numbers in a trace line. Comparing the vectors compares
        // their lengths too, so a trace line with a number too few or too many also fails.
        const std::vector<int32_t> got = {subject.x,         subject.y,       subject.preciseX,
                                          subject.preciseY,  subject.subX,    subject.subY,
                                          subject.direction, subject.pattern, subject.jumpCount};
        if (got != v) {
          std::ostringstream out;
          out << "frame " << frame << ": model " << line.text << ", engine";
          for (int32_t value : got) out << ' ' << value;
          return out.str();
        }
        // The player and event updates clear the shift of the frame.
        subject.shiftMoving = subject.shiftCrossed = 0;
        subject.shiftDoneX = subject.shiftDoneY = 0;
        subject.shiftRequestX = subject.shiftRequestY = 0;
      } else {
        // Stops the scenario, so a kind of line that this replay does not know cannot pass
        // unnoticed.
        return "unknown line: " + line.text;
      }
    }
    return std::string();
  }

  // A field name outside this list leaves the character as it is.
  static void Set(Game_Character& c, const std::string& field, int32_t value) {
    if (field == "moveSpeed") c.moveSpeed = static_cast<int16_t>(value);
    if (field == "animSpeed") c.animSpeed = static_cast<int16_t>(value);
    if (field == "walkAnim") c.walkAnim = value != 0;
    if (field == "stepAnim") c.stepAnim = value != 0;
    if (field == "directionFix") c.directionFix = value != 0;
    if (field == "slideAlong") c.slideAlong = value != 0;
    if (field == "direction") c.direction = static_cast<int16_t>(value);
    if (field == "graphic") c.SetCharacterGraphic(value != 0 ? "CharaChip/walker.png" : "");
    if (field == "passThrough") c.passThrough = value != 0;
    if (field == "animMode") c.animMode = value;
    if (field == "stepSize") c.stepSize = value;
  }

  // Returns false for an action or a step direction it does not know, which Replay turns into its
  // failure message.
  static bool Perform(Game_Character& c, const std::string& action, const std::vector<int32_t>& v) {
    if (action == "step") {
      const bool turnFirst = v[1] != 0;
      // Directions are laid out as on a numeric keypad: 2 is down, 4 left, 6 right, 8 up, with the
      // diagonals in the corners. The middle, 5, is no direction and is refused.
      switch (v[0]) {
        case 1:
          c.StepDownLeft(turnFirst);
          break;
        case 2:
          c.StepDown(turnFirst);
          break;
        case 3:
          c.StepDownRight(turnFirst);
          break;
        case 4:
          c.StepLeft(turnFirst);
          break;
        case 6:
          c.StepRight(turnFirst);
          break;
        case 7:
          c.StepUpLeft(turnFirst);
          break;
        case 8:
          c.StepUp(turnFirst);
          break;
        case 9:
          c.StepUpRight(turnFirst);
          break;
        default:
          return false;
      }
    } else if (action == "random") {
      c.StepRandom();
    } else if (action == "toward") {
      c.StepTowardPlayer();
    } else if (action == "away") {
      c.StepAwayFromPlayer();
    } else if (action == "target") {
      // A nonzero first number makes the second one a character number; with 0 the last two are a
      // tile.
      c.StepTowardTarget(v[0] != 0, v[1], v[2]);
    } else if (action == "back") {
      c.StepBack();
    } else if (action == "jump") {
      c.Jump(v[0], v[1]);
    } else if (action == "shift") {
      c.ShiftCharacterByPixels(v[0], v[1]);
    } else if (action == "clockwise") {
      c.TurnClockwise();
    } else if (action == "counterclockwise") {
      c.TurnCounterclockwise();
    } else if (action == "turntoward") {
      c.TurnTowardPlayer();
    } else if (action == "turnaway") {
      c.TurnAwayFromPlayer();
    } else {
      return false;
    }
    return true;
  }

 private:
  GameBasicData savedData_;
};

TEST_F(CharacterMotionTest, EveryFrameEqualsTheModel) {
  std::vector<Scenario> scenarios;
  std::vector<FacingCase> facings;
  ReadTable(scenarios, facings);
  // Without this check an unreadable table would leave the loop nothing to do and the test would
  // pass.
  ASSERT_FALSE(scenarios.empty());
  // Each scenario reports its first differing frame only, and a failed one does not keep the
  // others from running.
  for (const Scenario& scenario : scenarios) EXPECT_EQ(Replay(scenario), "") << scenario.name;
}

TEST_F(CharacterMotionTest, FacingByVectorOverEveryTenthOfADegree) {
  std::vector<Scenario> scenarios;
  std::vector<FacingCase> facings;
  ReadTable(scenarios, facings);
  // 360 degrees in steps of a tenth give 3600 vectors.
  ASSERT_EQ(facings.size(), 3600u);
  Game_Character character;
  // Diagonal facings are only possible with an eight-direction chip.
  character.eightDirChip = true;
  for (const FacingCase& c : facings) {
    // 5 is none of the eight facings. Setting it again for each vector keeps the previous result
    // from passing as this one's.
    character.direction = 5;
    character.FaceByVector(c.dx, c.dy);
    EXPECT_EQ(character.direction, c.facing) << c.dx << "," << c.dy;
  }
}

}  // namespace
