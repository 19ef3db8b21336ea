/*
 * Runs event command 290 through the interpreter and checks what it leaves in the global game
 * state. The low four bits of argument 1 choose the mode: 0 reaches pictures, 1 characters, 2 the
 * map zoom and 3 the mask. The remaining bits choose the sub-operation. A test prepares the global
 * records, runs a small program built with Effect and reads the same records back. Because those
 * records outlive a program, several tests run a second one on the state the first left.
 */
#include "engine/interpreter/effect_command.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "engine/presentation/picture_image_cache.h"
#include "engine/presentation/picture_record.h"
#include "engine/presentation/screen_mask.h"
#include "engine/state/system_state.h"
#include "tests/engine/interpreter/harness/interpreter_harness.h"

namespace {

using namespace InterpreterHarness;

// Command 290: mode and sub-operation packed into argument 1, then arguments 2 .. 7.
EventCommand Effect(int32_t mode, int32_t sub, int32_t a2, int32_t a3, int32_t a4, int32_t a5 = 0,
                    int32_t a6 = 0, int32_t a7 = 0, std::vector<std::string> texts = {}) {
  // The shift binds tighter than the or, so mode 3 with sub-operation 7 gives 3 + 7 * 16 = 115. A
  // mode above 15 would spill into the sub-operation's bits.
  return Command(290, {mode | sub << 4, a2, a3, a4, a5, a6, a7}, 0, std::move(texts));
}

// Pictures and the mask are globals, so they are reset on both sides of each test; a record left
// behind would be reached by the next test's ranges.
class EffectCommandTest : public InterpreterTest {
 protected:
  void SetUp() override {
    InterpreterTest::SetUp();
    ClearPictures(false);
    GameScreenMask = ScreenMask();
  }
  // Undoes SetUp in reverse, with the harness taken down last.
  void TearDown() override {
    GameScreenMask = ScreenMask();
    ClearPictures(false);
    InterpreterTest::TearDown();
  }

  // Inserts at the index the list's own search gives for the number, so tests may add numbers
  // without working out positions.
  static PictureRecord& AddPicture(int32_t number) {
    PictureList& list = GamePictureList;
    PictureRecord& record = list.records.InsertDefault(static_cast<size_t>(list.FindPictureIndex(number)));
    // Find looks records up by number, so the inserted default record needs it before the test can
    // reach it.
    record.number = number;
    return record;
  }
};

TEST_F(EffectCommandTest, PictureRangeIsTakenInEitherOrderAndWatchedNumbersAreLogged) {
  for (int32_t number : {3, 5, 12, 20, 25}) AddPicture(number);
  DebugWindowOpen = 1;
  // Picture 30 is watched too, but it has no record and lies outside 5 .. 20, so it must add
  // nothing to the log.
  PictureWatchList = {{12, 1}, {30, 1}};
  // Flash (code 0) of pictures 20 .. 5, given the wrong way round, from common event 2.
  Run(Program({Comment(), Effect(0, 0, 30, 20, 5, 50, 100, 150)}), 1, 2);

  // Element 1 of flash is the frame count, so it is nonzero just where the flash arrived; both
  // ends of the range, 5 and 20, are included.
  for (int32_t number : {5, 12, 20}) {
    EXPECT_NE(GamePictureList.Find(number)->effects.flash[1], 0) << number;
  }
  for (int32_t number : {3, 25}) {
    EXPECT_EQ(GamePictureList.Find(number)->effects.flash[1], 0) << number;
  }
  // One line, for watched picture 12, in the game's code page: "ｺﾓﾝ" and "行" as cp932 bytes.
  EXPECT_EQ(DebugLogText,
            "# PictureWatch=> 12 <Effect>\r\n     -->[\xBA\xD3\xDD"
            "2/1\x8D\x73]\r\n");
}

TEST_F(EffectCommandTest, MaskSubOperationZeroClearsTheMaskOfTheExistingPicturesOnly) {
  for (int32_t number : {-100001, 7, 2000000}) AddPicture(number).maskFlag = 1;
  // The fill with 0xFF comes first so that the clearing has a mask to reset. The range arguments
  // are 0 .. 0, yet the flags at -100001 and 2000000 must go as well: sub-operation 0 does not use
  // the range.
  Run(Program({Effect(3, 4, 0, 0, 0), Effect(3, 0, 0, 0, 0)}));
  ASSERT_EQ(GamePictureList.records.size(), 3u) << "no record was made for the numbers between";
  for (const PictureRecord& record : GamePictureList.records) EXPECT_EQ(record.maskFlag, 0) << record.number;
  // The mask screen, made by the fill, is filled with 0 again and its list restarts from that fill.
  EXPECT_EQ(GameScreenMask.maskOn, 1);
  const std::vector<std::array<int32_t, 3>> cleared = {{kMaskFillMarker, -1, 0}};
  EXPECT_EQ(GameScreenMask.replayOps, cleared);
}

TEST_F(EffectCommandTest, MaskSubOperationsOneAndTwoSetAndClearTheFlagOverTheRange) {
  for (int32_t number : {1, 4, 9}) AddPicture(number);
  Run(Program({Effect(3, 1, 0, 9, 4)}));
  EXPECT_EQ(GamePictureList.Find(1)->maskFlag, 0);
  EXPECT_EQ(GamePictureList.Find(4)->maskFlag, 1);
  EXPECT_EQ(GamePictureList.Find(9)->maskFlag, 1);
  // A range of one number. Picture 9 keeps the flag from the previous program, which shows that
  // the clearing stays inside its range.
  Run(Program({Effect(3, 2, 0, 4, 4)}));
  EXPECT_EQ(GamePictureList.Find(4)->maskFlag, 0);
  EXPECT_EQ(GamePictureList.Find(9)->maskFlag, 1);
}

TEST_F(EffectCommandTest, MaskFillsMakeTheMaskOnceAndRecordEachFill) {
  Run(Program({Effect(3, 3, 0, 0, 0)}));
  EXPECT_EQ(GameScreenMask.maskOn, 1);
  const std::vector<std::array<int32_t, 3>> first = {{kMaskFillMarker, -1, 0}};
  EXPECT_EQ(GameScreenMask.replayOps, first);
  // Each fill starts the list afresh: only the last fill is replayed.
  Run(Program({Effect(3, 4, 0, 0, 0)}));
  const std::vector<std::array<int32_t, 3>> second = {{kMaskFillMarker, -1, 0xFF}};
  EXPECT_EQ(GameScreenMask.replayOps, second);
  // The names keep step with replayOps: after two fills there is still one entry, not two.
  EXPECT_EQ(GameScreenMask.replayNames, std::vector<std::string>(1));
}

TEST_F(EffectCommandTest, MaskUseOfCharactersInARange) {
  // Events 0 and 4 leave a gap at 1 .. 3, so a range can cross numbers that have no event.
  LoadTestMap(1, {{0, "", {{0, {Comment()}}}}, {4, "", {{0, {Comment()}}}}});
  // From a common event: -7 .. -1 reaches the followers and the player, no map event.
  Run(Program({Effect(3, 7, 0, -1, -7)}), 1, 1);
  EXPECT_TRUE(GamePlayer.maskFlag);
  for (const Game_Character& follower : GamePlayer.followers) EXPECT_TRUE(follower.maskFlag);
  EXPECT_FALSE(GameCurrentMap.FindEvent(0)->maskFlag);
  EXPECT_FALSE(GameCurrentMap.FindEvent(4)->maskFlag);

  // From map event 4: -1 is that event; 0 .. 3 reaches event 0 only; sub 8 clears.
  list_ = Program({Effect(3, 7, 0, -1, -1), Effect(3, 7, 0, 0, 3), Effect(3, 8, 0, -2, -3)});
  // The interpreter starts anew, but the characters keep the flags of the first program; the
  // clearing below depends on that.
  interpreter_ = CommandInterpreter();
  StartOn(interpreter_, list_, 4, -1);
  RunFrames(interpreter_, 1);
  EXPECT_TRUE(GameCurrentMap.FindEvent(4)->maskFlag);
  EXPECT_TRUE(GameCurrentMap.FindEvent(0)->maskFlag);
  EXPECT_FALSE(GamePlayer.maskFlag);
  EXPECT_FALSE(GamePlayer.followers[0].maskFlag);
  // The player is -2 and followers count down from -3, so clearing -2 .. -3 stops before
  // followers[1], which is -4.
  EXPECT_TRUE(GamePlayer.followers[1].maskFlag);
}

TEST_F(EffectCommandTest, MapLayerMaskFlag) {
  Run(Program({Effect(3, 9, 0, 0, 0)}));
  // Checked before the clearing, so that the 0 below is seen to be a change.
  EXPECT_EQ(GameSystemState.tileMaskSetting, 1);
  Run(Program({Effect(3, 10, 0, 0, 0)}));
  EXPECT_EQ(GameSystemState.tileMaskSetting, 0);
}

TEST_F(EffectCommandTest, CharacterEffectsStoreTheirClampedValues) {
  struct Case {
    const char* name;
    EventCommand command;
    std::string field;
    int32_t expected;
  };
  // Colour offsets are clamped to -100 .. 100 and stored plus 100: 150 becomes 200, -150 becomes 0
  // and 0 becomes 100. The shake counter starts at twice the period, after a period of 0 has been
  // raised to 1.
  const Case cases[] = {
      {"colour offset 150 is stored as byte 200", Effect(1, 0, 12, -2, 0, 150, -150, 0), "flashColour",
       200 * 65536 + 0 * 256 + 100},
      {"colour change lasts a2 frames", Effect(1, 0, 12, -2, 0, 150, -150, 0), "flashRemaining", 12},
      {"shake period 0 gives period 1", Effect(1, 1, 0, -2, 0, 3, 4, 5), "shakePeriod", 1},
      {"and counter 2", Effect(1, 1, 0, -2, 0, 3, 4, 5), "shakePhase", 2},
      {"shake period 7 gives counter 14", Effect(1, 1, 7, -2, 0, 3, 4, 5), "shakePhase", 14},
      {"flash mode 0", Effect(1, 2, 9, -2, 0, 10, 20, 30), "blinkMode", 0},
      {"flash mode 1", Effect(1, 3, 9, -2, 0, 10, 20, 30), "blinkMode", 1},
      {"flash packs its offsets", Effect(1, 3, 9, -2, 0, 10, 20, 30), "blinkColour",
       110 * 65536 + 120 * 256 + 130},
      {"pattern override", Effect(1, 5, 0, -2, 0, 3), "patternOverride", 3},
      {"height", Effect(1, 6, 0, -2, 0, 24), "height", 24},
      {"stepping animation 7 is clamped to 1", Effect(1, 8, 0, -2, 0, 7), "animMode", 1},
      {"stepping animation -3 is clamped to 0", Effect(1, 8, 0, -2, 0, -3), "animMode", 0},
  };
  for (const Case& c : cases) {
    GamePlayer = Game_Player();
    // A value that neither clamped result equals, so a command that stored nothing would fail both
    // animMode cases.
    GamePlayer.animMode = 5;
    Run(Program({c.command}));
    const Game_Character& p = GamePlayer;
    // Lets a case name its field as text; at() throws on a name missing here, so a misspelt case
    // fails instead of passing unnoticed.
    const std::map<std::string, int32_t> fields = {{"flashColour", static_cast<int32_t>(p.flashColour)},
                                                   {"flashRemaining", p.flashRemaining},
                                                   {"shakePeriod", p.shakePeriod},
                                                   {"shakePhase", p.shakePhase},
                                                   {"blinkMode", p.blinkMode},
                                                   {"blinkColour", static_cast<int32_t>(p.blinkColour)},
                                                   {"patternOverride", p.patternOverride},
                                                   {"height", p.height},
                                                   {"animMode", p.animMode}};
    EXPECT_EQ(fields.at(c.field), c.expected) << c.name;
  }
}

TEST_F(EffectCommandTest, OpacityChangeStartsFromTheValueShownNow) {
  GamePlayer.fadeTarget = 100;
  GamePlayer.fadeStart = 0;
  GamePlayer.fadeTotal = 10;
  GamePlayer.fadeRemaining = 4;
  Run(Program({Effect(1, 4, 20, -2, 0, -50)}));
  // Six of ten frames have passed on the way from 0 to 100: 0 + 100 * 6 / 10 = 60. Starting from
  // the old target of 100 would make the opacity jump.
  EXPECT_EQ(GamePlayer.fadeStart, 60);
  // The target is kept as given, below 0, unlike the clamped colour offsets.
  EXPECT_EQ(GamePlayer.fadeTarget, -50);
  EXPECT_EQ(GamePlayer.fadeRemaining, 20);
  EXPECT_EQ(GamePlayer.fadeTotal, 20);
}

TEST_F(EffectCommandTest, ACharacterThatIsNotThereChangesNothing) {
  // There is no event 99, and -1 means the running map event, which a common event does not have.
  // Both are passed over without an error.
  Run(Program({Effect(1, 6, 0, 99, 0, 24), Effect(1, 6, 0, -1, 0, 24)}));
  EXPECT_EQ(GamePlayer.height, 0);
  EXPECT_TRUE(Errors().empty());
}

TEST_F(EffectCommandTest, ScreenZoom) {
  // Zoom 0 gives 1; from the plain screen the centre moves there at once.
  Run(Program({Effect(2, 0, 30, 0, 0, 160, 120, 0)}));
  // A reference, so it also shows the values after the zoom state is assigned anew further down.
  const MapZoomState& zoom = GameCurrentMap.zoom;
  EXPECT_EQ(zoom.targetPercent, 1);
  EXPECT_EQ(zoom.startPercent, 100);
  EXPECT_EQ(zoom.startCentreX, 160);
  EXPECT_EQ(zoom.startCentreY, 120);
  EXPECT_EQ(zoom.duration, 30);
  EXPECT_EQ(zoom.framesLeft, 30);

  // Half way through a zoom from 100 to 200 about (0, 0) toward (100, 50), a new zoom starts from
  // what is shown: 150 % about (50, 25).
  GameCurrentMap.zoom = MapZoomState();
  GameCurrentMap.zoom.targetPercent = 200;
  GameCurrentMap.zoom.targetCentreX = 100;
  GameCurrentMap.zoom.targetCentreY = 50;
  GameCurrentMap.zoom.duration = 10;
  GameCurrentMap.zoom.framesLeft = 5;
  // The second command carries 1, 1, 1 as centre and percentage, so it would overwrite the first
  // one's targets if it had an effect.
  Run(Program({Effect(2, 0, 8, 0, 0, 7, 9, 300), Effect(2, 1, 8, 0, 0, 1, 1, 1)}));
  // With 5 of 10 frames gone: 100 + 100 * 5 / 10 = 150, and the centre is 100 * 5 / 10 = 50 by 50
  // * 5 / 10 = 25.
  EXPECT_EQ(zoom.startPercent, 150);
  EXPECT_EQ(zoom.startCentreX, 50);
  EXPECT_EQ(zoom.startCentreY, 25);
  EXPECT_EQ(zoom.targetPercent, 300) << "sub-operation 1 of the zoom does nothing";
  EXPECT_EQ(zoom.targetCentreX, 7);
  EXPECT_EQ(zoom.targetCentreY, 9);
}

}  // namespace
