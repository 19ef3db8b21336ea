/*
 * Checks the commands that change the party (270), allow or stop autonomous movement during events
 * (230, 231) and scroll the map (281). Small builders make the commands, Run plays them, and the
 * results are read from the globals GamePlayer, GameSystemState and GameCurrentMap. SetParty and
 * the Party overload without arguments turn the player and the followers into a plain list of six
 * graphic names and back, so a whole lineup can be compared at once. The fixture fixes tile,
 * screen and map size, and the expected scroll distances are worked out from those numbers.
 */
#include "engine/interpreter/party_commands.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "engine/state/system_state.h"
#include "tests/engine/interpreter/harness/interpreter_harness.h"
#include "tests/engine/map/map_test_support.h"

namespace {

using namespace InterpreterHarness;

using Lineup = std::array<std::string, 6>;

// Passed as the member argument, this makes the command take the member number from the variable's
// value.
constexpr VariableCallId kMemberVariable = NumberedVariableId(0, 4);
// Flag that takes the graphic name from the variable given as source instead of the command's own
// string.
constexpr int32_t kFromVariable = 0x100;

// The low digit of flags is the operation: 0 removes, 1 inserts, 2 replaces, 3 removes by graphic.
// With 4 the next digit picks a party-wide sub-operation. It needs at least one argument, which
// keeps it apart from the Party() that reads the lineup.
EventCommand Party(int32_t flags, int32_t member = 0, const std::string& graphic = "", int32_t source = 0) {
  return Command(270, {flags, member, source}, 0, {graphic});
}
EventCommand Scroll(int32_t flags, int32_t x = 0, int32_t y = 0) { return Command(281, {flags, x, y}); }

// Index 0 is the player and index 1 to 5 are followers 0 to 4. It returns a reference, so changes
// reach the global player.
Game_Character& Member(size_t index) { return index == 0 ? GamePlayer : GamePlayer.followers[index - 1]; }

void SetParty(const Lineup& lineup) {
  for (size_t i = 0; i < lineup.size(); ++i) Member(i).SetCharacterGraphic(lineup[i]);
}

Lineup Party() {
  Lineup lineup;
  for (size_t i = 0; i < lineup.size(); ++i) lineup[i] = Member(i).graphicName;
  return lineup;
}

class PartyCommandsTest : public InterpreterTest {
 protected:
  void SetUp() override {
    InterpreterTest::SetUp();
    GameSystemState = SystemState();
    // With 32 pixel tiles the 40 x 30 map is 1280 x 960 pixels, twice the screen each way, so
    // there is room to scroll on both axes.
    TileSize = 32;
    ScreenScale = 1;
    ScreenWidth = 640;
    ScreenHeight = 480;
    GameCurrentMap = CurrentMap();
    GameCurrentMap.mapId = 1;
    MapTest::SetMapSize(40, 30);
  }
  void TearDown() override {
    GameSystemState = SystemState();
    InterpreterTest::TearDown();
  }
};

TEST_F(PartyCommandsTest, MembersChangeByGraphic) {
  struct Case {
    const char* name;
    Lineup before;
    EventCommand command;
    Lineup after;
  };
  // Removing leaves a gap, which closes only through sub-operation 0; inserting pushes the later
  // members back and the sixth falls out. In the last case the literal is split before "b",
  // because b is a hex digit and would become part of the \x01 escape. Both the run of control
  // characters and the four backslashes shrink to one backslash.
  const Case cases[] = {
      {"insert at 2 moves the rest back", {"A", "B", "C", "", "", ""}, Party(1, 2, "G"), {"A", "G", "B", "C", "", ""}},
      {"insert at 1 drops member 6", {"A", "B", "C", "D", "E", "F"}, Party(1, 1, "G"), {"G", "A", "B", "C", "D", "E"}},
      {"replace 6", {"A", "B", "", "", "", "F"}, Party(2, 6, "G"), {"A", "B", "", "", "", "G"}},
      {"remove 1", {"A", "B", "", "", "", ""}, Party(0, 1), {"", "B", "", "", "", ""}},
      {"remove by graphic empties every holder", {"A", "B", "A", "C", "", ""}, Party(3, 0, "A"), {"", "B", "", "C", "", ""}},
      {"close gaps", {"A", "", "B", "", "C", ""}, Party(4 | 0x00), {"A", "B", "C", "", "", ""}},
      {"clear", {"A", "", "B", "", "C", ""}, Party(4 | 0x10), {"", "", "", "", "", ""}},
      {"an unknown sub-operation does nothing", {"A", "", "B", "", "", ""}, Party(4 | 0xB0), {"A", "", "B", "", "", ""}},
      {"operation 5 does nothing", {"A", "", "", "", "", ""}, Party(5, 1, "G"), {"A", "", "", "", "", ""}},
      {"backslash runs collapse", {"", "", "", "", "", ""}, Party(2, 1, "a\x01\x02\x01\x01\x02\x01" "b\\\\\\\\c"), {"a\\b\\c", "", "", "", "", ""}},
  };
  for (const Case& c : cases) {
    SetParty(c.before);
    Run(Program({c.command}));
    EXPECT_EQ(Party(), c.after) << c.name;
    EXPECT_EQ(VariableTestWorld::TakeErrorCount(), 0u) << c.name;
  }
}

TEST_F(PartyCommandsTest, TheGraphicComesFromAStringVariableOrOneNamedByAVariable) {
  GameVariableStore.WriteStringVariable(StringVar(2), nullptr, "Hero.png");
  GameVariableStore.WriteIntVariable(Normal(7), StringVar(2));
  GameVariableStore.WriteIntVariable(kMemberVariable, 3);
  // The first command names the string variable directly. The second names Normal(7), whose value
  // is the id of that string variable, and takes member 3 from kMemberVariable. Both end at the
  // same text, so members 1 and 3 get it.
  Run(Program({Party(2 | kFromVariable, 1, "", StringVar(2)), Party(2 | kFromVariable, kMemberVariable, "", Normal(7))}));
  EXPECT_EQ(Party(), (Lineup{"Hero.png", "", "Hero.png", "", "", ""}));
}

TEST_F(PartyCommandsTest, MemberNumbersOutsideTheParty) {
  struct Case {
    int32_t member;
    const char* firstText;
  };
  // A negative number is reported as 0, while a number that is too large is reported as it is.
  const Case cases[] = {{0, "「0」"}, {-5, "「0」"}, {7, "「7」"}};
  for (const Case& c : cases) {
    SetParty({"A", "B", "", "", "", ""});
    GameVariableStore.WriteIntVariable(kMemberVariable, c.member);
    for (int32_t operation : {0, 1, 2}) {
      Run(Program({Party(operation, kMemberVariable, "G")}));
      ASSERT_EQ(Errors().size(), 1u) << c.member;
      EXPECT_NE(Errors()[0].first.find(c.firstText), std::string::npos) << Errors()[0].first;
      // Cleared each time, so that the check for exactly one error holds for the next operation.
      Errors().clear();
      EXPECT_EQ(Party(), (Lineup{"A", "B", "", "", "", ""}));
    }
  }
}

TEST_F(PartyCommandsTest, TheLineupIsSavedAndRestored) {
  SetParty({"A", "", "C", "", "", "F"});
  Run(Program({Party(4 | 0x70)}));
  // Empty places are stored too; without them the restore could not put C and F back in places 3
  // and 6.
  ASSERT_EQ(GameSystemState.storedPartyGraphics.size(), 6u);
  // Changes the lineup after it was stored: the restore has to replace the X as well as fill the
  // empty places.
  Run(Program({Party(4 | 0x10), Party(1, 1, "X")}));
  EXPECT_EQ(Party(), (Lineup{"X", "", "", "", "", ""}));
  Run(Program({Party(4 | 0x80)}));
  EXPECT_EQ(Party(), (Lineup{"A", "", "C", "", "", "F"}));
  // A shorter store leaves the rest empty.
  GameSystemState.storedPartyGraphics = {"P"};
  Run(Program({Party(4 | 0x80)}));
  EXPECT_EQ(Party(), (Lineup{"P", "", "", "", "", ""}));
}

TEST_F(PartyCommandsTest, PartyWideSwitches) {
  // Starts at 6 so that the 0 expected below must come from the commands.
  GamePlayer.lastStepDirection = 6;
  Run(Program({Party(4 | 0x30), Party(4 | 0x50), Party(4 | 0x90)}));
  EXPECT_TRUE(GamePlayer.formationMode);
  EXPECT_EQ(GamePlayer.lastStepDirection, 0);
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(Member(i).opacity, 0) << i;
  EXPECT_EQ(GameSystemState.autonomousMoveDuringEvents, 1);
  Run(Program({Party(4 | 0x40), Party(4 | 0x60), Party(4 | 0xA0)}));
  EXPECT_FALSE(GamePlayer.formationMode);
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(Member(i).opacity, 255) << i;
  EXPECT_EQ(GameSystemState.autonomousMoveDuringEvents, 0);
  // Commands 230 and 231 keep and stop autonomous movement during events through the same flag.
  Run(Program({Command(230)}));
  EXPECT_EQ(GameSystemState.autonomousMoveDuringEvents, 1);
  Run(Program({Command(231)}));
  EXPECT_EQ(GameSystemState.autonomousMoveDuringEvents, 0);

  GamePlayer.x = 9;
  GamePlayer.preciseX = 1234;
  // A value other than -1, so that the -1 checked for this follower has to come from the command.
  GamePlayer.followers[3].appliedExtraGraphic = 5;
  // Each follower's shadow is the one its update gives: -1 the player's, below -1 none, else its
  // own; the distance between followers has nothing to do with it.
  GameSystemState.followerDistance = 3;
  GameSystemState.playerShadowNumber = 6;
  GameSystemState.followerShadowNumbers = {-1, 4, -2, 0, 7};
  // The shadow is kept in an unsigned byte, so "none" is 255: the entries -1, 4, -2, 0, 7 become
  // 6, 4, 255, 0, 7.
  const uint8_t shadows[] = {6, 4, 255, 0, 7};
  Run(Program({Party(4 | 0x20)}));
  for (size_t i = 0; i < GamePlayer.followers.size(); ++i) {
    const Game_Character& follower = GamePlayer.followers[i];
    EXPECT_EQ(follower.x, 9);
    EXPECT_EQ(follower.preciseX, 1234);
    EXPECT_EQ(follower.extraBytes[0], shadows[i]) << i;
    EXPECT_EQ(follower.appliedExtraGraphic, -1);
  }
}

TEST_F(PartyCommandsTest, ScrollByAnAmount) {
  struct Case {
    const char* name;
    int32_t flags;
    int32_t x;
    int32_t y;
    std::array<int32_t, 2> remaining;
    std::array<int32_t, 2> directions;
    uint8_t wait;
  };
  // Distances are stored in quarter pixels without a sign: 8 pixels are 32, and 2 tiles are 2 * 32
  // * 4 = 256. The direction holds the sign, with 4 and 6 for left and right, 8 and 2 for up and
  // down; an axis that does not move gets 4 or 8. Flag 0x200 counts in pixels instead of tiles,
  // and 0x100 makes the interpreter wait.
  const Case cases[] = {
      {"8 pixels right with bit 9", 0x200, 8, 0, {32, 0}, {6, 8}, 0},
      {"2 tiles left, 1 down, waiting", 0x100, -2, 1, {256, 128}, {4, 2}, 1},
      {"pixels up at speed 8", 0x280, 0, -3, {0, 12}, {4, 8}, 0},
  };
  for (const Case& c : cases) {
    GameCurrentMap.scrollRemaining = {};
    // Zero frames only prepares the interpreter. The one frame is then run by hand and the values
    // are read right after it.
    CommandInterpreter& interpreter = Run(Program({Scroll(c.flags, c.x, c.y)}), 0);
    BeginFrame();
    RunInterpreterFrame(interpreter);
    EXPECT_EQ(GameCurrentMap.scrollRemaining, c.remaining) << c.name;
    EXPECT_EQ(GameCurrentMap.scrollDirections, c.directions) << c.name;
    EXPECT_EQ(interpreter.waitScroll, c.wait) << c.name;
  }
}

TEST_F(PartyCommandsTest, ScrollBackToThePlayer) {
  struct Case {
    const char* name;
    int32_t width;
    int32_t height;
    bool loopX;
    int32_t playerX;
    int32_t playerY;
    int32_t scrollX;
    int32_t scrollY;
    int32_t dx;  // quarter pixels
    int32_t dy;
  };
  // Player positions are in half tiles, so x = 30 is tile 15. At the right edge, 78 would centre
  // the view at 79 * 16 - 320 = 944 pixels, but the map ends the view at 1280 - 640 = 640. At the
  // left edge the target is -272 pixels, held at 0, so a view at 400 quarter pixels moves back by
  // 400. The looping map keeps its negative target of -304 pixels.
  const Case cases[] = {
      // Player at tile (15, 10) of a 40 x 30 map: centred view at 15.5 x 32 - 320 = 176 pixels.
      {"centre on the player", 40, 30, false, 30, 20, 0, 0, 176 * 4, (21 * 16 - 240) * 4},
      {"held at the left edge", 40, 30, false, 2, 20, 400, 0, -400, (21 * 16 - 240) * 4},
      {"held at the right edge", 40, 30, false, 78, 0, 0, 0, 20 * 32 * 4, 0},
      {"a narrow map scrolls to 0", 12, 30, false, 20, 20, 100, 0, -100, (21 * 16 - 240) * 4},
      {"a looping map is not held", 12, 30, true, 0, 20, 0, 0, (16 - 320) * 4, (21 * 16 - 240) * 4},
  };
  for (const Case& c : cases) {
    MapTest::SetMapSize(c.width, c.height);
    GameCurrentMap.loopX = c.loopX;
    GameCurrentMap.scrollX = c.scrollX;
    GameCurrentMap.scrollY = c.scrollY;
    // Clears the distance left by the case before, so that each case is measured alone.
    GameCurrentMap.scrollRemaining = {};
    GamePlayer.x = c.playerX;
    GamePlayer.y = c.playerY;
    Run(Program({Scroll(1 | 0x80)}));
    EXPECT_EQ(GameCurrentMap.scrollRemaining[kAxisX], std::abs(c.dx)) << c.name;
    EXPECT_EQ(GameCurrentMap.scrollRemaining[kAxisY], std::abs(c.dy)) << c.name;
    if (c.dx != 0) {
      EXPECT_EQ(GameCurrentMap.scrollDirections[kAxisX], c.dx > 0 ? 6 : 4) << c.name;
    }
  }
}

// Back to the player when the view is there already is a scroll of no length: one still under way
// ends where it is, as a scroll by 0, 0 ends it.
TEST_F(PartyCommandsTest, AViewAlreadyAtThePlayerEndsAScrollUnderWay) {
  GamePlayer.x = 30;
  GamePlayer.y = 20;
  // The view the player at (30, 20) asks for: 704 and 384 quarter pixels, the same target as in
  // the first case of the test above.
  GameCurrentMap.scrollX = 176 * 4;
  GameCurrentMap.scrollY = (21 * 16 - 240) * 4;
  GameCurrentMap.scrollRemaining = {40, 12};
  GameCurrentMap.scrollDirections = {6, 2};
  GameCurrentMap.scrollSpeeds = {7, 7};
  CommandInterpreter& interpreter = Run(Program({Scroll(1 | 0x100)}));
  EXPECT_EQ(GameCurrentMap.scrollRemaining, (std::array<int32_t, 2>{0, 0}));
  // Directions of a scroll by 0: left and up; an axis that does not move goes at the least speed.
  EXPECT_EQ(GameCurrentMap.scrollDirections, (std::array<int32_t, 2>{4, 8}));
  EXPECT_EQ(GameCurrentMap.scrollSpeeds, (std::array<int32_t, 2>{1, 1}));
  EXPECT_EQ(GameCurrentMap.scrollX, 176 * 4);
  // Nothing is left to scroll: the wait the command asked for ends at once.
  EXPECT_EQ(interpreter.waitScroll, 0);
}

TEST_F(PartyCommandsTest, TheScrollLockFollowsModesTwoAndThree) {
  Run(Program({Scroll(2)}));
  EXPECT_EQ(GameSystemState.scrollLocked, 1);
  // Sent while the lock is on, so a mode that wrongly cleared it would show.
  Run(Program({Scroll(4)}));
  EXPECT_EQ(GameSystemState.scrollLocked, 1);
  Run(Program({Scroll(3)}));
  EXPECT_EQ(GameSystemState.scrollLocked, 0);
}

}  // namespace
