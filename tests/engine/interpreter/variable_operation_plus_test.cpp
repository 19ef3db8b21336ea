/*
 * Runs the extended variable operation (command code 124) and reads back the variable it stored
 * into. The flags word selects where the value comes from (a character, a map position, a system
 * figure or a picture) and the operator that joins it to the old value. A test first sets the
 * globals the command will read, then runs it, mostly through the fixture's Value(), which runs it
 * as map event 3. Those globals are shared by the whole process, so the fixture sets known values
 * before a test and puts back the ones it changes for test play and basic data. The last fixture
 * adds the sound library, to read a BGM that really plays.
 */
#include "engine/interpreter/variable_operation_plus.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <climits>
#include <string>
#include <vector>

#include "engine/data/game_basic_data.h"
#include "engine/map/character_sprite.h"
#include "engine/map/game_player.h"
#include "engine/state/runtime_state.h"
#include "tests/engine/interpreter/harness/interpreter_harness.h"
#include "engine/presentation/sound_manager.h"
#include "media/sound/sound_handle.h"
#include "media/sound/sound_load.h"
#include "media/sound/sound_playback.h"
#include "tests/engine/map/map_test_support.h"
#include "tests/support/library_session.h"

namespace {

using namespace InterpreterHarness;

constexpr VariableCallId kDestination = NumberedVariableId(0, 9);

// Kind goes from bit 12, the operator from bit 8, and extra fills the rest: bit 0 clamps to six
// digits, 0x10 makes the destination indirect, 0x20 marks precise coordinates, and for positions
// the item number sits from bit 16. PlusFlags(2, 0, 5 << 16 | 0x20) is 0x52020.
int32_t PlusFlags(int32_t kind, int32_t operation = 0, int32_t extra = 0) {
  return kind << 12 | operation << 8 | extra;
}

// What third and fourth mean depends on the kind: character and item for 1, x and y for 2, the
// item for 3, picture and item for 4.
EventCommand Plus(int32_t flags, int32_t third = 0, int32_t fourth = 0, VariableCallId destination = kDestination) {
  return Command(124, {destination, flags, third, fourth});
}

class VariableOperationPlusTest : public InterpreterTest {
 protected:
  void SetUp() override {
    InterpreterTest::SetUp();
    // The report for a position outside the map comes once per run, so without the reset an
    // earlier test could use it up.
    ResetPositionReport();
    GameRuntimeState.transferPending = false;
    TileSize = 32;
    ScreenScale = 1;
    ScreenWidth = 640;
    ScreenHeight = 480;
    // Event 5's page has trigger 1 and event 3's has trigger 0, which lets the trigger item be
    // told from its default of 0.
    LoadTestMap(4, {{3, "", {{0, {Comment()}}}}, {5, "", {{1, {Comment()}}}}});
    MapTest::SetMapSize(20, 15);
    // Version 230 and the UTF-8 flag are both needed for the new tile numbering; PositionItems
    // takes away one at a time.
    GameBasicDataRecord.basicNumbers[kBasicNumberDataVersion] = 230;
    GameBasicDataRecord.utf8Flag = 1;
  }
  void TearDown() override {
    GameBasicDataRecord = GameBasicData();
    TestPlayFlag = 0;
    StopOnPositionError = 0;
    InterpreterTest::TearDown();
  }

  // The value the command stores over an old value of 0.
  int32_t Value(const EventCommand& command) {
    // Operator 0 replaces the old value, so the result is the value itself. A command that stores
    // nothing also reads as 0 here; tests for that case write another old value and call Run
    // themselves.
    GameVariableStore.WriteIntVariable(kDestination, 0);
    list_ = Program({command});
    interpreter_ = CommandInterpreter();
    StartOn(interpreter_, list_, 3);
    RunFrames(interpreter_, 1);
    return Read(kDestination);
  }
};

TEST_F(VariableOperationPlusTest, OperatorsHoldAndSaturate) {
  struct Case {
    const char* name;
    int32_t operation;
    int32_t oldValue;
    int32_t value;
    bool clamp;
    int32_t stored;
  };
  // Sums and products are held to 2,000,000,000 either way: -100,000 times 100,000 would be
  // -10,000,000,000 and is stored as -2,000,000,000. The quotient and the absolute value of the
  // lowest integer saturate at INT32_MAX instead. Division by 0 counts as division by 1, while mod
  // 0 gives 0.
  const Case cases[] = {
      {"1,500,000,000 + 1,000,000,000 gives 2,000,000,000", 1, 1500000000, 1000000000, false, 2000000000},
      {"the clamp gives 999,999", 1, 1500000000, 1000000000, true, 999999},
      {"the clamp below", 2, -5, 1000000, true, -999999},
      {"x= is held too", 3, -100000, 100000, false, -2000000000},
      {"/ 0 divides by 1", 4, 77, 0, false, 77},
      {"mod 0 gives 0", 5, 77, 0, false, 0},
      {"lowest / -1 saturates", 4, INT32_MIN, -1, false, INT32_MAX},
      {"lowest mod -1 gives 0", 5, INT32_MIN, -1, false, 0},
      {"/ truncates toward zero", 4, -7, 2, false, -3},
      {"mod keeps the sign of the old value", 5, -7, 2, false, -1},
      {"lower bound keeps the larger", 6, 5, 3, false, 5},
      {"upper bound keeps the smaller", 7, 5, 3, false, 3},
      {"absolute ignores the old value", 8, 5, -3, false, 3},
      {"absolute of the lowest saturates", 8, 5, INT32_MIN, false, INT32_MAX},
      {"operator 9 stores nothing", 9, 5, 3, false, 5},
  };
  for (const Case& c : cases) {
    GameVariableStore.WriteIntVariable(kDestination, c.oldValue);
    // System item 10 reads the wheel, which makes it a handy way to feed any 32-bit value to the
    // operator.
    GameInputState.wheel = c.value;
    Run(Program({Plus(PlusFlags(3, c.operation, c.clamp ? 1 : 0), 10)}));
    EXPECT_EQ(Read(kDestination), c.stored) << c.name;
  }
}

TEST_F(VariableOperationPlusTest, TheIndirectDestination) {
  // With the indirect bit the 15 held here is the number of the variable to write. The holder
  // itself must keep its value.
  GameVariableStore.WriteIntVariable(kDestination, 15);
  GameInputState.wheel = 4;
  Run(Program({Plus(PlusFlags(3, 1, 0x10), 10)}));
  EXPECT_EQ(Read(NumberedVariableId(0, 15)), 4);
  EXPECT_EQ(Read(kDestination), 15);
}

TEST_F(VariableOperationPlusTest, CharacterItems) {
  Game_Event& event = *GameCurrentMap.FindEvent(3);
  // One half tile left of the map. The map is 20 tiles or 40 half tiles wide, so -1 wraps to 39,
  // and 39 / 2 gives tile 19.
  event.x = -1;
  event.y = 7;
  event.direction = 4;
  event.height = 6;
  event.extraBytes = {9, 2, 3};
  event.pattern = 2;
  struct Case {
    const char* name;
    int32_t character;
    int32_t item;
    int32_t value;
  };
  // Character numbers are event IDs, with -2 for the player and -1 for the running event, which is
  // 3 here. A character that does not exist gives -1, whereas an item the table lacks gives 0.
  const Case cases[] = {
      {"precise X -1 gives tile X 19", 3, 0, 19},
      {"and precise X 39", 3, 2, 39},
      {"tile Y", 3, 1, 3},
      {"precise Y", 3, 3, 7},
      {"height", 3, 4, 6},
      {"direction", 3, 5, 4},
      {"extra byte 0", 3, 8, 9},
      {"ID", 3, 10, 3},
      {"page number", 3, 12, 1},
      {"trigger of an autorun page", 5, 13, 1},
      {"extra bytes 1 and 2", 3, 14, 2},
      {"", 3, 15, 3},
      {"the pattern of an ordinary chip", 3, 16, 2},
      {"the player has no page", -2, 12, 0},
      {"the player's trigger", -2, 13, 0},
      {"the running event by -1", -1, 10, 3},
      {"a missing character", 99, 0, -1},
      {"an item past the table", 3, 23, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Value(Plus(PlusFlags(1), c.character, c.item)), c.value) << c.name << " item " << c.item;
  }
}

TEST_F(VariableOperationPlusTest, SpriteItemsComeFromTheSpriteThatDrewTheCharacter) {
  Game_Event& event = *GameCurrentMap.FindEvent(3);
  event.subX = 3;
  event.subY = 5;
  GameBasicDataRecord.basicBytes[kBasicByteAnimationPatterns] = 3;
  // subX and subY are already 3 and 5, yet items 21 and 22 read 0 as well: without a sprite none
  // of the five items has a value.
  for (int32_t item = 18; item <= 22; ++item)
    EXPECT_EQ(Value(Plus(PlusFlags(1), 3, item)), 0) << "not drawn yet: item " << item;
  CharacterSprite sprite;
  sprite.cell = 8;
  event.sprite = &sprite;
  struct Case {
    int32_t tileId;
    int32_t item;
    int32_t value;
  };
  // A tileId of -1 means the sprite shows a character chip. With tile 7 the pattern and direction
  // items give 1, but item 20 still gives the raw cell 8.
  const Case cases[] = {{-1, 18, 3}, {-1, 19, 4}, {-1, 20, 8}, {-1, 21, 3}, {-1, 22, 5},
                        {7, 18, 1},  {7, 19, 1},  {7, 20, 8}};
  for (const Case& c : cases) {
    sprite.tileId = c.tileId;
    EXPECT_EQ(Value(Plus(PlusFlags(1), 3, c.item)), c.value) << "tile " << c.tileId << " item " << c.item;
  }
  // The sprite is a local of this test, so the event must drop the pointer before the sprite goes
  // out of scope.
  event.sprite = nullptr;
}

TEST_F(VariableOperationPlusTest, TheShownPatternFollowsTheChipLayout) {
  struct Case {
    const char* name;
    int16_t layout;
    bool moved;
    int32_t value;
  };
  // With pattern 2 and 3 patterns per direction, a moving T chip shows 2 + 1 = 3 and a moving TX
  // chip 2 + 3 = 5. At rest the T chip shows 0 and the TX chip keeps its 2.
  const Case cases[] = {
      {"ordinary", 0, true, 2},      {"T chip at rest", 1, false, 0}, {"T chip moving", 1, true, 3},
      {"TX chip at rest", 2, false, 2}, {"TX chip moving", 2, true, 5}, {"$ chip", -1, true, 0},
  };
  GameBasicDataRecord.basicBytes[kBasicByteAnimationPatterns] = 3;
  for (const Case& c : cases) {
    Game_Event& event = *GameCurrentMap.FindEvent(3);
    event.pattern = 2;
    event.chipLayout = c.layout;
    event.moving = false;
    // moving stays false in all rows, so the item has to follow movingPrev2 to tell rest from
    // movement.
    event.movingPrev2 = c.moved;
    EXPECT_EQ(Value(Plus(PlusFlags(1), 3, 16)), c.value) << c.name;
  }
}

TEST_F(VariableOperationPlusTest, AMapWithoutSizeGivesTheUnwrappedValue) {
  Game_Event& event = *GameCurrentMap.FindEvent(3);
  // Halving rounds down, not toward zero: precise X -3 gives tile -2. Precise Y 9 gives tile 4.
  event.x = -3;
  event.y = 9;
  MapTest::SetMapSize(0, 0);
  EXPECT_EQ(Value(Plus(PlusFlags(1), 3, 0)), -2);
  EXPECT_EQ(Value(Plus(PlusFlags(1), 3, 2)), -3);
  EXPECT_EQ(Value(Plus(PlusFlags(1), 3, 1)), 4);
  EXPECT_EQ(Value(Plus(PlusFlags(1), 3, 3)), 9);
  EXPECT_EQ(Value(Plus(PlusFlags(1), 3, 11)), 1) << "no span to wrap into: the raw screen place counts";
}

TEST_F(VariableOperationPlusTest, PositionItems) {
  MapData& data = GameCurrentMap.mapData;
  // Cells are indexed by layer, x and y. A small value in a cell is a plain tile, numbered from 32
  // on in the new numbering; multiples of kEmptyMapCell are autotiles, so three times that value
  // reads as autotile 2.
  data.layers[0][5][7] = 2;                 // tile 34
  data.layers[1][5][7] = 3 * kEmptyMapCell;  // autotile 2
  GameCurrentMap.terrainTags.assign(64, 0);
  GameCurrentMap.terrainTags[34] = 6;
  GameCurrentMap.tileAttributes.assign(64, 0);
  // The tag and attribute tables are indexed by the new tile number, 34, whatever numbering the
  // command reports. The stored 0x350 comes out of item 17 as 15.
  GameCurrentMap.tileAttributes[34] = 0x10 | 0x300 | 0x40;
  struct Case {
    const char* name;
    int32_t item;
    int32_t version;
    int32_t utf8;
    int32_t value;
  };
  // Old numbering applies when the version is below 230 or the UTF-8 flag is 0: tile 34 is then
  // reported as 34 - 16 = 18.
  const Case cases[] = {
      {"layer 0's tile number", 5, 230, 1, 34},
      {"old numbering moves 32 and above down by 16", 5, 229, 1, 18},
      {"old numbering without UTF-8", 5, 230, 0, 18},
      {"layer 1's autotile", 6, 230, 1, 2},
      {"the topmost tile is layer 1's", 4, 230, 1, 2},
      {"layer 0's tag", 8, 230, 1, 6},
      {"attribute bits", 17, 230, 1, 0x1 | 0x6 | 0x8},
      {"draw information without a tile map", 11, 230, 1, -1},
      {"no event stands there", 1, 230, 1, -1},
      {"an item past the table", 20, 230, 1, 0},
  };
  // The last row leaves version 230 and the flag at 1, which the check for 34 after the loop
  // relies on.
  for (const Case& c : cases) {
    GameBasicDataRecord.basicNumbers[kBasicNumberDataVersion] = static_cast<int16_t>(c.version);
    GameBasicDataRecord.utf8Flag = c.utf8;
    EXPECT_EQ(Value(Plus(PlusFlags(2, 0, c.item << 16), 5, 7)), c.value) << c.name;
  }
  // Precise coordinates look at the same cell.
  EXPECT_EQ(Value(Plus(PlusFlags(2, 0, 5 << 16 | 0x20), 10, 14)), 34);
  // Half tiles (10, 14) are tile (5, 7), the cell where the table found no event.
  GameCurrentMap.FindEvent(5)->x = 10;
  GameCurrentMap.FindEvent(5)->y = 14;
  EXPECT_EQ(Value(Plus(PlusFlags(2, 0, 1 << 16), 5, 7)), 5);
}

TEST_F(VariableOperationPlusTest, ThePositionReportAppearsOncePerRun) {
  struct Case {
    const char* name;
    int32_t testPlay;
    int32_t stopFlag;
    size_t reports;
  };
  const Case cases[] = {{"test play reports once", 1, 0, 1},
                        {"the stop file suppresses it", 1, 1, 0},
                        {"not in play mode", 0, 0, 0}};
  for (const Case& c : cases) {
    // Needed for each row, since the report made in the first one would otherwise keep later rows
    // silent for the wrong reason.
    ResetPositionReport();
    TestPlayFlag = c.testPlay;
    StopOnPositionError = c.stopFlag;
    // On a map of 20 by 15 tiles, x 20 and x -1 are both outside, yet just one report is expected
    // for the two. Precise (39, 29) is tile (19, 14), the last cell, and is inside.
    Run(Program({Plus(PlusFlags(2, 0, 5 << 16), 20, 0), Plus(PlusFlags(2, 0, 5 << 16), -1, 3),
                 Plus(PlusFlags(2, 0, 5 << 16 | 0x20), 39, 29)}));
    EXPECT_EQ(VariableTestWorld::TakeErrorCount(), c.reports) << c.name;
  }
}

TEST_F(VariableOperationPlusTest, SystemItems) {
  // A button gives 2 when it is pressed in this frame, 1 when it is merely held and 0 when it is
  // up, so the left button with both set must read 2.
  GameInputState.mousePressed[kMouseLeft] = 1;
  GameInputState.mouseHeld[kMouseLeft] = 1;
  GameInputState.mouseHeld[kMouseRight] = 1;
  GameInputState.mouseDX = -3;
  GameInputState.mouseX = 123;
  GameCurrentMap.mapData.header.tileset = 7;
  // Fixed figures in place of the real memory and sound readings, so that the table can name exact
  // values. The previous services go back in at the end, as later tests read the real ones.
  OperationPlusServices services;
  services.workingSetMiB = [] { return 55; };
  services.soundPositionMs = [](int32_t kind) { return kind == 0 ? 1200 : 0; };
  const OperationPlusServices previous = SetOperationPlusServices(services);
  struct Case {
    const char* name;
    int32_t item;
    int32_t value;
  };
  // The common event item gives -1 because Value() runs the command as a map event.
  const Case cases[] = {
      {"map ID", 0, 4},         {"BGM position", 3, 1200}, {"mouse left pressed", 7, 2}, {"right held", 8, 1},
      {"middle up", 9, 0},      {"mouse dx", 11, -3},      {"this map event", 14, 3},   {"map width", 15, 20},
      {"map height", 16, 15},   {"common event", 17, -1},  {"main idle", 18, -1},      {"mouse X", 20, 123},
      {"working set", 22, 55},  {"tileset", 25, 7},       {"events", 26, 2},
      {"past the table", 27, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Value(Plus(PlusFlags(3), c.item)), c.value) << c.name;
  // While a transfer is pending, the map ID item already names the map it leads to, not map 4,
  // which is still loaded.
  GameRuntimeState.transferPending = true;
  GameRuntimeState.transferMapId = 12;
  EXPECT_EQ(Value(Plus(PlusFlags(3), 0)), 12) << "a pending transfer's map";
  GameRuntimeState.transferPending = false;
  SetOperationPlusServices(previous);
}

// Item 24 numbers the game's character set (basic byte 17, taken mod 100); the message
// language byte does not count.
TEST_F(VariableOperationPlusTest, TheLanguageItemFollowsTheCharacterSetByte) {
  struct Case {
    uint8_t charset;
    int32_t value;
  };
  // Bytes 0 and 1 share the value 1. 103 mod 100 is 3, so it gives 5 just as byte 3 does.
  const Case cases[] = {{0, 1}, {1, 1}, {2, 6}, {3, 5}, {4, 4}, {5, 2}, {6, 3}, {103, 5}};
  GameBasicDataRecord.basicBytes[kBasicByteMessageLanguage] = 1;
  for (const Case& c : cases) {
    GameBasicDataRecord.basicBytes[kBasicByteCharset] = c.charset;
    EXPECT_EQ(Value(Plus(PlusFlags(3), 24)), c.value) << "character set byte " << int{c.charset};
  }
  GameBasicDataRecord = GameBasicData();
}

TEST_F(VariableOperationPlusTest, MemoryFiguresComeFromTheSystem) {
  MEMORYSTATUSEX status{};
  // GlobalMemoryStatusEx fails unless dwLength holds the size of the structure.
  status.dwLength = sizeof(status);
  ASSERT_NE(GlobalMemoryStatusEx(&status), 0);
  // Shifting by 20 turns bytes into MiB, the unit the item reports.
  const int64_t available = static_cast<int64_t>(status.ullAvailPhys >> 20);
  const int32_t reported = Value(Plus(PlusFlags(3), 23));
  EXPECT_GT(reported, 0);
  // Other processes change the figure between the two reads; a quarter of it is plenty of room.
  EXPECT_NEAR(reported, available, available / 4 + 16);
  EXPECT_GT(Value(Plus(PlusFlags(3), 22)), 0);
  // No sound plays: positions and lengths are 0.
  EXPECT_EQ(Value(Plus(PlusFlags(3), 3)), 0);
  EXPECT_EQ(Value(Plus(PlusFlags(3), 6)), 0);
}

// For a picture that does not exist the result depends on the item: item 1 gives -1 and item 9
// gives 0.
TEST_F(VariableOperationPlusTest, AMissingPictureAndOtherKinds) {
  EXPECT_EQ(Value(Plus(PlusFlags(4), 3, 9)), 0);
  EXPECT_EQ(Value(Plus(PlusFlags(4), 3, 1)), -1);
  // Kind 5 must leave the destination alone. Value() starts from 0 and could not tell that from a
  // stored 0, hence the old value of 8.
  GameVariableStore.WriteIntVariable(kDestination, 8);
  Run(Program({Plus(PlusFlags(5), 3, 1)}));
  EXPECT_EQ(Read(kDestination), 8);
}

// The BGM items read the sound that really plays: the fixtures' 1.5-second tone.
class PlayingSoundTest : public VariableOperationPlusTest {
 protected:
  void SetUp() override {
    VariableOperationPlusTest::SetUp();
    ASSERT_EQ(TestSupport::StartLibraryWithTitle("PlayingSoundTest"), 0);
    started_ = true;
  }
  void TearDown() override {
    // Handle and BGM number are globals, so they are cleared before the library ends and takes its
    // sounds with it.
    GameSoundManager.bgmCurrentHandle = 0;
    GameSystemState.bgmToPlay = -1;
    if (started_) DiVod::Library_End();
    VariableOperationPlusTest::TearDown();
  }

  // A failed assertion leaves SetUp early, but TearDown still runs; the flag keeps it from ending
  // a library that did not start.
  bool started_ = false;
};

TEST_F(PlayingSoundTest, TheBgmNumberPositionAndLength) {
  const std::wstring path = DataTest::PathOf(InterpreterFixtureRoot() + "sounds\\tone.wav").wstring();
  const DiVod::HandleId tone = DiVod::Sound_LoadBgmW(path.c_str());
  ASSERT_GT(tone, 0);
  // Started part of the way in, so that the position is above 0 without waiting for the clock.
  ASSERT_EQ(DiVod::Sound_Play(tone, DiVod::SoundPlay_Loop, 1), 0);
  // Comes after the start of playback and must land within the 1500 ms of the tone.
  ASSERT_EQ(DiVod::Sound_SetPositionMs(600, tone), 0);
  ASSERT_GT(DiVod::Sound_GetPositionMs(tone), 0);
  GameSoundManager.bgmCurrentHandle = tone;
  GameSoundManager.currentBgmIsMidi = 0;
  GameSystemState.bgmToPlay = 2;
  // The BGM table gets 5 entries, numbered 0 to 4. Entry 2 is therefore reported as it is, while
  // 5, tried below, is one past the end and gives -1 even though the tone still plays.
  GameRuntimeState.SoundEntryCount[kSoundKindBgm] = 5;
  EXPECT_EQ(Value(Plus(PlusFlags(3), 1)), 2);
  EXPECT_GT(Value(Plus(PlusFlags(3), 3)), 0);
  EXPECT_EQ(Value(Plus(PlusFlags(3), 5)), 1500);
  EXPECT_EQ(Value(Plus(PlusFlags(3), 4)), 0) << "no BGS plays";
  GameSystemState.bgmToPlay = 5;
  EXPECT_EQ(Value(Plus(PlusFlags(3), 1)), -1) << "an entry past the table";
  DiVod::Sound_Stop(tone);
}

}  // namespace
