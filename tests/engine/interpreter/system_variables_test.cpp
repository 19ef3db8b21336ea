/*
 * Checks the numbered system variables and strings that are read and written through a variable
 * store. A number is added to kSystemVariableFirst or kSystemStringFirst, and the store turns it
 * into a state field, a fixed value or a call to a service. The fixture builds a world, empties
 * the log and installs services that record requests and give fixed answers. Tests use the live
 * GameVariableStore, and some add a second store bound to its own SystemState to show that such a
 * snapshot leaves live sound, scroll and mouse alone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/data/engine_random.h"
#include "engine/data/game_basic_data.h"
#include "engine/interpreter/system_variables.h"
#include "engine/interpreter/variable_reference.h"
#include "engine/map/current_map.h"
#include "engine/map/game_player.h"
#include "engine/shell/key_config.h"
#include "engine/state/engine_globals.h"
#include "engine/state/frame_timing.h"
#include "engine/state/input_state.h"
#include "engine/state/runtime_state.h"
#include "tests/engine/interpreter/variable_test_world.h"

namespace {

using namespace VariableTestWorld;

// What the services were asked to do.
struct ServiceLog {
  int fontRebuilds = 0;
  int downloadCancels = 0;
  std::vector<int32_t> keyConfigs;
  std::vector<std::pair<int32_t, int32_t>> targetVolumes;
  std::vector<std::pair<int32_t, int32_t>> currentVolumes;
  std::vector<std::pair<int32_t, std::string>> partyGraphics;
  std::vector<std::pair<int32_t, int32_t>> scrolls;
  // This one is an input, not a record: the mapLoops service answers with it, so a test sets it to
  // make the map loop.
  bool loops = false;
};

ServiceLog& Log() {
  static ServiceLog log;
  return log;
}

constexpr int64_t kFixedSeconds = 1700000000;  // 2023-11-14 22:13:20 UTC

SystemVariableServices RecordingServices() {
  SystemVariableServices services;
  services.secondsNow = [] { return kFixedSeconds; };
  services.resetFontHandleCache = [] { ++Log().fontRebuilds; };
  services.cancelDownload = [] { ++Log().downloadCancels; };
  // The call is logged and then passed to the real SetKeyConfig, because the pad test also checks
  // the button bits it stores.
  services.setKeyConfig = [](int32_t code, int32_t action, bool keyboard, SystemState* state) {
    Log().keyConfigs.push_back(code);
    SetKeyConfig(code, action, keyboard, state);
  };
  services.setChannelTargetVolume = [](int32_t channel, int32_t percent) {
    Log().targetVolumes.push_back({channel, percent});
  };
  services.setChannelCurrentVolume = [](int32_t channel, int32_t percent) {
    Log().currentVolumes.push_back({channel, percent});
  };
  services.setPartyGraphic = [](int32_t member, const std::string& name) {
    Log().partyGraphics.push_back({member, name});
  };
  services.setMapScrollQuarterPixels = [](int32_t axis, int32_t quarter) { Log().scrolls.push_back({axis, quarter}); };
  services.mapScrollQuarterPixels = [](int32_t axis) { return axis == 0 ? -4 * 70 : 4 * 900; };
  services.mapLoops = [](int32_t) { return Log().loops; };
  services.keyCodeName = [](int32_t keyIndex) { return "Key" + std::to_string(keyIndex); };
  return services;
}

class SystemVariables : public testing::Test {
 protected:
  void SetUp() override {
    BuildWorld();
    Log() = ServiceLog();
    previous_ = SetSystemVariableServices(RecordingServices());
    TestPlayFlag = 0;
  }
  void TearDown() override {
    SetSystemVariableServices(previous_);
    TestPlayFlag = 0;
    TearDownWorld();
  }

  int32_t Read(int32_t number) { return GameVariableStore.ReadIntVariable(kSystemVariableFirst + number); }
  void Write(int32_t number, int32_t value) { GameVariableStore.WriteIntVariable(kSystemVariableFirst + number, value); }

  SystemVariableServices previous_;
};

TEST_F(SystemVariables, WriteRulesTable) {
  struct Case {
    int32_t number;
    int32_t written;
    int32_t read;
  };
  // A write may be kept, limited, cut to a width, replaced by a default or ignored. Variable 5
  // keeps the low 16 bits, so 70000 reads 70000 - 65536 = 4464; 14 keeps 8, so 300 reads 300 - 256
  // = 44. 129 stops at 10000 and 132 at -99999, while 115 and 118 read 310 and 32 although 5 was
  // written.
  const Case cases[] = {
      {0, 17, 17},
      {1, -1, 16},              // half the tile size (32)
      {1, 40, 40},
      {2, -1, 304},             // 9.5 tiles
      {3, -1, 320},             // 10 tiles
      {4, -1, 170},             // 170 / screen scale 1
      {5, 70000, 4464},         // 16 bits
      {6, -1, -1},
      {14, 300, 44},            // 8 bits
      {15, 0, 1},
      {16, -4, 1},
      {22, 7, 3},
      {22, -2, 0},
      {23, -5, 0},
      {26, 8, 8},
      {33, 5, 5},
      {36, 65537, 1},
      {37, -2, -2},
      {42, 9, 3},
      {74, 5, 1},
      {87, 3, 3},
      {91, -1, -1},
      {102, 77, 77},
      {120, 9, 2},
      {122, 4, 1},
      {127, -3, 0},
      {129, 20000, 10000},
      {130, -1, 0},
      {131, 123456, 99999},
      {132, -123456, -99999},
      {134, 2, 1},
      {12, 1, 0},               // read-only
      {24, 1, 0},               // read-only
      {34, 5, -1},              // no value
      {139, 5, -1},             // no value, not writable
      {113, 5, 0},
      {143, 5, 0},
      {144, 5, -1},
      {99999, 5, -1},
      {115, 5, 310},
      {118, 5, 32},
  };
  for (const Case& c : cases) {
    Write(c.number, c.written);
    EXPECT_EQ(Read(c.number), c.read) << "system variable " << c.number << " written " << c.written;
  }
}

int32_t& ClockMs() {
  static int32_t now = 0;
  return now;
}

// Variable 30 counts from the whole second the frame counter keeps, on the frame clock, across
// the clock's wrap, and stops at 1,999; a write stores a value the read does not use.
TEST_F(SystemVariables, FrameTimeCountsFromTheFrameCountersSecond) {
  FrameClockSource clock;
  clock.milliseconds = [] { return ClockMs(); };
  const FrameClockSource previous = SetFrameClockSource(clock);
  struct Case {
    int32_t now;
    int32_t secondStart;
    int32_t read;
  };
  // 4000 ms since the second is cut to 1999. The clock wraps from 0x7FFFFFFF to 0: from 0x7FFFFFF0
  // it takes 16 ms to reach 0 and 10 more to reach 10, which makes 26.
  const Case cases[] = {{5000, 4500, 500}, {5000, 5000, 0}, {9000, 5000, 1999}, {10, 0x7FFFFFF0, 26}};
  for (const Case& c : cases) {
    ClockMs() = c.now;
    GameRuntimeState.playTimeSecondStart = c.secondStart;
    EXPECT_EQ(Read(30), c.read) << c.now << " since " << c.secondStart;
  }
  Write(30, 123);
  EXPECT_EQ(GameSystemState.variables[30], 123);
  EXPECT_EQ(Read(30), 26);
  SetFrameClockSource(previous);
  GameRuntimeState.playTimeSecondStart = 0;
}

// Variable 35 compares the player's fine position with its cell and keeps the answer in the
// player's moving flag.
TEST_F(SystemVariables, BetweenCellsComesFromThePlayersPosition) {
  const int32_t cell = TileSize * 2;
  struct Case {
    int32_t preciseX;
    int32_t preciseY;
    int32_t subX;
    int32_t read;
  };
  // Being 4 or 8 fine units off the cell counts as between cells. In the last row subX 2 accounts
  // for the 8 units, so the player counts as standing.
  const Case cases[] = {{3 * cell, 2 * cell, 0, 0}, {3 * cell + 4, 2 * cell, 0, 1},
                        {3 * cell, 2 * cell - 8, 0, 1}, {3 * cell + 8, 2 * cell, 2, 0}};
  for (const Case& c : cases) {
    GamePlayer = Game_Player();
    GamePlayer.x = 3;
    GamePlayer.y = 2;
    GamePlayer.preciseX = c.preciseX;
    GamePlayer.preciseY = c.preciseY;
    GamePlayer.subX = c.subX;
    // The flag starts at the opposite of the expected answer, so it can only match if the read
    // sets it.
    GamePlayer.moving = c.read == 0;
    EXPECT_EQ(Read(35), c.read) << c.preciseX << ", " << c.preciseY << " offset " << c.subX;
    EXPECT_EQ(GamePlayer.moving, c.read == 1);
  }
  GamePlayer = Game_Player();
}

TEST_F(SystemVariables, FrameSkipSetsLevelAndFactor) {
  // The raw number is kept, even -3, while the level stops at 0 at the bottom and 5 gives level 2.
  // The time factor halves with each level: 1.0, 0.5, 0.25.
  Write(33, 5);
  EXPECT_EQ(Read(33), 5);
  EXPECT_EQ(GameSystemState.FrameSkipLevel(), 2);
  EXPECT_DOUBLE_EQ(GameSystemState.frameTimeFactor, 0.25);
  Write(33, 1);
  EXPECT_DOUBLE_EQ(GameSystemState.frameTimeFactor, 0.5);
  Write(33, -3);
  EXPECT_EQ(Read(33), -3);
  EXPECT_EQ(GameSystemState.FrameSkipLevel(), 0);
  EXPECT_DOUBLE_EQ(GameSystemState.frameTimeFactor, 1.0);
}

TEST_F(SystemVariables, KeyboardKeysSwapWhenTaken) {
  GameSystemState.keyboardKeyCodes = {13, 120, 130};
  // Slot 53 already holds 120, so it gets slot 52's old 13 in exchange and the two don't share a
  // key. The 13 lies below 100, so the range check applies to the written value and not to the one
  // moved.
  Write(52, 120);
  EXPECT_EQ(Read(52), 120);
  EXPECT_EQ(Read(53), 13);
  EXPECT_EQ(Read(54), 130);

  // Outside 100 .. 355 nothing is stored; only test play says so.
  Write(53, 99);
  EXPECT_EQ(Read(53), 13);
  EXPECT_EQ(TakeErrorCount(), 0u);
  TestPlayFlag = 1;
  Write(53, 356);
  EXPECT_EQ(Read(53), 13);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0].first, "ERROR:キー設定(キーボード)で範囲外(100～355外)の値を与えました");
}

TEST_F(SystemVariables, PadKeysReadAsPadCodes) {
  struct Case {
    int32_t bits;
    int32_t code;
    const char* name;
  };
  // Codes count from 301 at bit 4: 0x10 is 301, 0x20 is 302, and 0x40000, bit 18, is 301 + 14 =
  // 315. Two bits together, as in 0x30, name no single button and read as 0 with an empty name.
  const Case cases[] = {{0x10, 301, "ボタン1"}, {0x20, 302, "ボタン2"}, {0x40000, 315, "ボタン15"}, {0x30, 0, ""}, {0, 0, ""}};
  for (const Case& c : cases) {
    GameSystemState.padButtonBits = {c.bits, 0, 0};
    EXPECT_EQ(Read(55), c.code) << c.bits;
    EXPECT_EQ(GetKeyConfigCode(0, false, nullptr), c.code);
    EXPECT_EQ(GetKeyConfigName(0, false), c.name);
  }
  // Variable 56 is the second pad slot, index 1. Code 303 is two places after 301, so its bit is
  // 0x10 shifted left by 2, which is 0x40.
  Write(56, 303);
  EXPECT_EQ(Log().keyConfigs, std::vector<int32_t>{303});
  EXPECT_EQ(GameSystemState.padButtonBits[1], 0x40);
  GameSystemState.keyboardKeyCodes = {101, 102, 103};
  EXPECT_EQ(GameVariableStore.ReadStringVariable(kSystemStringFirst + 2), "Key2");
}

TEST_F(SystemVariables, FontWeightRebuildsFontsWhenTheWrittenValueDiffers) {
  Write(125, 10);
  const int afterFirst = Log().fontRebuilds;
  // 12 reads back as 10, but it is the unlimited 12 that is compared with the stored 10, so the
  // fonts are rebuilt. Writing 10 next matches the stored value and rebuilds nothing.
  Write(125, 12);
  EXPECT_EQ(Read(125), 10);
  EXPECT_EQ(Log().fontRebuilds, afterFirst + 1);
  Write(125, 10);
  EXPECT_EQ(Log().fontRebuilds, afterFirst + 1);
  Write(125, 0);
  EXPECT_EQ(Read(125), 1);
}

TEST_F(SystemVariables, DateFollowsTheClockOffsetAndTimeMode) {
  GameEventRuntimeState.timeMode = 1;
  const int32_t expected[] = {2023, 11, 14, 22, 13, 20};
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(Read(77 + i), expected[i]) << 77 + i;
  // 3641 seconds turn 22:13:20 into 23:14:01, so one offset checks both the hour and the carry out
  // of the seconds.
  GameEventRuntimeState.timeOffset = 3600 + 41;
  EXPECT_EQ(Read(80), 23);
  EXPECT_EQ(Read(82), 1);
  EXPECT_EQ(Read(83), 3641);
  EXPECT_EQ(Read(75), 1);
  // The clock numbers are read-only.
  Write(83, 5);
  EXPECT_EQ(Read(83), 3641);
}

TEST_F(SystemVariables, DownloadStateCancelsOnlyOnMinusOne) {
  Write(48, 1);
  Write(48, 0);
  EXPECT_EQ(Log().downloadCancels, 0);
  Write(48, -1);
  EXPECT_EQ(Log().downloadCancels, 1);
}

TEST_F(SystemVariables, VolumesReachTheSoundWithTheirCorrection) {
  // Variable 100 is a percentage on channel 0: a BGM volume of 80 at 50 percent reaches the sound
  // as 80 * 50 / 100 = 40, while 95 still reads the plain 80.
  Write(100, 50);
  EXPECT_EQ(Read(100), 50);
  Write(95, 80);
  EXPECT_EQ(Read(95), 80);
  EXPECT_EQ(GameEventRuntimeState.bgmPlayingVolume, 80);
  ASSERT_FALSE(Log().targetVolumes.empty());
  EXPECT_EQ(Log().targetVolumes.back(), (std::pair<int32_t, int32_t>{0, 40}));
  Write(101, -5);
  EXPECT_EQ(Read(101), 0);
  EXPECT_EQ(Log().currentVolumes.back(), (std::pair<int32_t, int32_t>{1, 0}));

  // A snapshot's store keeps the live sound alone.
  SystemState snapshotState;
  VariableStore snapshot;
  snapshot.systemState = &snapshotState;
  const size_t before = Log().currentVolumes.size();
  snapshot.WriteIntVariable(kSystemVariableFirst + 100, 30);
  EXPECT_EQ(Log().currentVolumes.size(), before);
  snapshot.WriteIntVariable(kSystemVariableFirst + 104, 30);
  EXPECT_TRUE(Log().scrolls.empty());
  GameVariableStore.WriteIntVariable(kSystemVariableFirst + 104, 30);
  EXPECT_EQ(Log().scrolls.size(), 1u);
}

TEST_F(SystemVariables, SnapshotStoresWriteTheirOwnState) {
  SystemState snapshotState;
  VariableStore snapshot;
  snapshot.systemState = &snapshotState;
  const int32_t liveBefore = GameSystemState.variables[9];
  snapshot.WriteIntVariable(kSystemVariableFirst + 9, 55);
  EXPECT_EQ(snapshotState.variables[9], 55);
  EXPECT_EQ(GameSystemState.variables[9], liveBefore);
  // Without a state there is nothing to read, so the number comes back as 0 and the string empty
  // instead of a null pointer being followed.
  snapshot.systemState = nullptr;
  EXPECT_EQ(snapshot.ReadIntVariable(kSystemVariableFirst + 9), 0);
  EXPECT_EQ(snapshot.ReadStringVariable(kSystemStringFirst + 26), "");
}

TEST_F(SystemVariables, MouseWritesMoveThePointerWithoutAMovement) {
  static std::vector<std::pair<int32_t, int32_t>> moves;
  moves.clear();
  SystemVariableServices services = GetSystemVariableServices();
  services.setMousePosition = [](int32_t x, int32_t y) { moves.push_back({x, y}); };
  // TearDown restores previous_ from SetUp, so this second replacement needs no undoing here.
  SetSystemVariableServices(services);
  const InputState saved = GameInputState;
  // Previous and current positions start apart, so the test can see a write pull the previous one
  // along. With both equal, the jump shows no difference that could pass for a mouse movement.
  GameInputState.mouseX = 30;
  GameInputState.mouseY = 40;
  GameInputState.prevMouseX = 20;
  GameInputState.prevMouseY = 10;
  Write(71, 150);
  Write(72, 90);
  EXPECT_EQ(Read(71), 150);
  EXPECT_EQ(Read(72), 90);
  EXPECT_EQ(GameInputState.prevMouseX, 150);
  EXPECT_EQ(GameInputState.prevMouseY, 90);
  const std::vector<std::pair<int32_t, int32_t>> expected = {{150, 40}, {150, 90}};
  EXPECT_EQ(moves, expected);
  // A save slot's store has no mouse: its write moves nothing.
  SystemState snapshotState;
  VariableStore snapshot;
  snapshot.systemState = &snapshotState;
  snapshot.WriteIntVariable(kSystemVariableFirst + 71, 5);
  EXPECT_EQ(GameInputState.mouseX, 150);
  EXPECT_EQ(moves.size(), 2u);
  snapshot.systemState = nullptr;
  GameInputState = saved;
}

TEST_F(SystemVariables, RandomSeedReadsAndSetsTheGenerator) {
  Write(110, 1);
  EXPECT_EQ(Read(110), 1);
  // One draw moves the generator from 1 to 16807, so variable 110 reads the current state and not
  // the seed last written.
  EngineRandom(0);
  EXPECT_EQ(Read(110), 16807);
}

TEST_F(SystemVariables, SystemStringsTable) {
  struct Case {
    int32_t number;
    std::string written;
    std::string read;
  };
  // Strings 26, 27, 30 and 31 keep what is written. 33, 7 and 100000 read empty and 52 reads a
  // fixed folder, yet writing them returns an empty string just the same.
  const Case cases[] = {
      {26, "before", "before"}, {27, "after", "after"}, {30, "pano.png", "pano.png"}, {31, "fog.png", "fog.png"},
      {33, "bgm.ogg", ""},      {7, "seven", ""},       {52, "x", "Data/"},         {100000, "x", ""},
  };
  for (const Case& c : cases) {
    VariableStore& store = GameVariableStore;
    EXPECT_EQ(store.WriteSystemString(c.number, c.written), "");
    EXPECT_EQ(store.ReadSystemString(c.number), c.read) << c.number;
  }
  EXPECT_TRUE(GameEventRuntimeState.panoramaChanged);
  EXPECT_TRUE(GameEventRuntimeState.fogChanged);
  GameEventRuntimeState.choiceTexts[2] = "third";
  EXPECT_EQ(GameVariableStore.ReadSystemString(42), "third");
}

TEST_F(SystemVariables, CharacterGraphicNamesAreCleaned) {
  GameVariableStore.WriteStringVariable(kSystemStringFirst + 10, nullptr, "chara//hero.png");
  // The literal is split because \x01b would be read as one hex escape. The length 10 covers a,
  // three control bytes, b, four slashes and c; the control bytes become one slash and the four
  // slashes another, giving a/b/c.
  GameVariableStore.WriteStringVariable(kSystemStringFirst + 15, nullptr, std::string("a\x01\x02\x01" "b////c", 10));
  ASSERT_EQ(Log().partyGraphics.size(), 2u);
  EXPECT_EQ(Log().partyGraphics[0], (std::pair<int32_t, std::string>{0, "chara/hero.png"}));
  EXPECT_EQ(Log().partyGraphics[1], (std::pair<int32_t, std::string>{5, "a/b/c"}));
}

TEST_F(SystemVariables, ScrollPositionsOnPlainAndLoopingMaps) {
  // A map of 40 x 30 tiles of 32 pixels: 1280 x 960 pixels.
  GameCurrentMap.mapData.header.width = 40;
  GameCurrentMap.mapData.header.height = 30;
  EXPECT_EQ(Read(104), -70);
  EXPECT_EQ(Read(105), 900);
  // On a looping map the position is wrapped into the map: -70 + 1280 = 1210, while 900 is already
  // below 960 and stays.
  Log().loops = true;
  EXPECT_EQ(Read(104), 1210);
  EXPECT_EQ(Read(105), 900);

  struct Case {
    int32_t axis, pixels;
    bool loops;
    int32_t stored;
  };
  // On a plain map the scroll runs from 0 to map minus screen: 1280 - 640 = 640 across, and 960 -
  // 480 + 1 = 481 down. A looping map lets it pass the edges by about half a screen: -319 to 960
  // across and -241 to 721 down.
  const Case cases[] = {
      {0, -5, false, 0},     {0, 9999, false, 640},  {0, 300, false, 300},  {0, -9999, true, -319},
      {0, 9999, true, 960},  {1, 9999, false, 481},  {1, -9999, true, -241}, {1, 9999, true, 721},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClampScrollPixels(c.axis, c.pixels, c.axis == 0 ? 40 : 30, 32, c.loops), c.stored)
        << c.axis << " " << c.pixels << " " << c.loops;
  }
  Log().loops = false;
  Write(104, 9999);
  ASSERT_EQ(Log().scrolls.size(), 1u);
  EXPECT_EQ(Log().scrolls[0], (std::pair<int32_t, int32_t>{0, 640 * 4}));
  GameCurrentMap.mapData.header.width = 20;
  GameCurrentMap.mapData.header.height = 15;
}

TEST_F(SystemVariables, ScrollOfAMapWithoutSizeDoesNotDivideByZero) {
  // With a size of 0 the wrap is left out, since a remainder by 0 is undefined; 400 quarter pixels
  // are simply 100 pixels.
  EXPECT_EQ(ScrollPixelsForRead(400, 0, true), 100);
  EXPECT_EQ(ScrollPixelsForRead(-400, 0, true), -100);
  // A map narrower than the screen keeps its scroll at 0.
  EXPECT_EQ(ClampScrollPixels(0, 50, 5, 32, false), 0);
  EXPECT_EQ(ClampScrollPixels(1, 50, 0, 32, false), 0);
}

TEST_F(SystemVariables, BasicGameDataShapesTheDefaults) {
  GameBasicDataRecord.basicBytes[kBasicByteTileSize] = 16;
  Write(1, -1);
  EXPECT_EQ(Read(1), 8);
  EXPECT_EQ(Read(118), 16);
  // The draw screen the shell keeps is the game's screen times the screen scale (2 for a
  // 320 x 240 game); the sizes read are the game's own.
  struct Case {
    int32_t drawWidth, drawHeight, scale;
    int32_t code, width, height;
  };
  static int32_t scale = 1;
  SystemVariableServices services = GetSystemVariableServices();
  services.screenScale = [] { return scale; };
  SetSystemVariableServices(services);
  const int32_t savedWidth = ScreenWidth, savedHeight = ScreenHeight;
  // The draw size alone can't decide the code: 640 x 480 is 0 at scale 2, where the game is 320 x
  // 240, and 1 at scale 1. A size without a code, such as 960 x 540, reads -1.
  const Case cases[] = {{640, 480, 2, 0, 320, 240},
                        {640, 480, 1, 1, 640, 480},
                        {800, 600, 1, 2, 800, 600},
                        {960, 540, 1, -1, 960, 540}};
  for (const Case& c : cases) {
    ScreenWidth = c.drawWidth;
    ScreenHeight = c.drawHeight;
    scale = c.scale;
    EXPECT_EQ(Read(84), c.code) << c.drawWidth << " x " << c.drawHeight << " at " << c.scale;
    EXPECT_EQ(Read(116), c.width);
    EXPECT_EQ(Read(117), c.height);
    EXPECT_EQ(Read(119), c.scale);
  }
  ScreenWidth = savedWidth;
  ScreenHeight = savedHeight;
  // Texts before and after messages need data of version 2.30 or later.
  GameBasicDataRecord.basicNumbers[kBasicNumberDataVersion] = 229;
  // The same write is made on both sides of the limit: 229 leaves the read at 0, 230 lets the 4
  // through.
  Write(26, 4);
  EXPECT_EQ(Read(26), 0);
  GameBasicDataRecord.basicNumbers[kBasicNumberDataVersion] = 230;
  Write(26, 4);
  EXPECT_EQ(Read(26), 4);
}

}  // namespace
