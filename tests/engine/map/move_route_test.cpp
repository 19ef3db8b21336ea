/*
 * Checks how a character works through a move route, command by command and frame by frame. A test
 * puts a walker on the small test map, hands it a route through StartForcedMoveRoute, which
 * already runs the route's first frame, and then calls UpdateCharacter once per further frame
 * before reading the character's fields. Settings share a frame, while a move or turn ends it. The
 * map, the player and the variables are globals, so a test that loops over cases clears or
 * rewrites what the previous round left behind.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/game_basic_data.h"
#include "engine/map/game_character.h"
#include "tests/engine/map/map_world_support.h"

namespace {

using MapWorld::ForcedRoute;
using MapWorld::Route;
using MoveRouteTest = MapWorld::MapWorldTest;

// Route options.
constexpr uint8_t kRepeat = 1;
// Both options are bits of routeFlags, the second argument of ForcedRoute. With neither set, a
// blocked step is tried again each frame.
constexpr uint8_t kSkip = 2;

// A map event standing still at half tile (x, y) with a graphic, on the list so that routes can
// find it.
Game_Character& Walker(int32_t x, int32_t y) {
  // AddEvent builds all events again, so a reference from an earlier call must not be used after
  // this one.
  Game_Event& event = MapWorld::MapWorldTest::AddEvent(7, 0, 0, {MapWorld::PageSpec{}});
  event.SetCharacterGraphic("CharaChip/walker.png");
  event.SetCharacterPosition(x, y, 1);
  // Facing up at the start makes the later turns to left and right visible as changes.
  event.direction = kDirectionUp;
  return event;
}

// Frames of the character until the drawn position reaches the grid.
void Glide(Game_Character& character) {
  // The cap of 64 frames makes a character that never arrives fail an expectation instead of
  // hanging the test.
  for (int32_t frame = 0; frame < 64 && character.UpdateMovingFlag(); ++frame) character.UpdateCharacter();
}

TEST_F(MoveRouteTest, SettingsRunTogetherAndMovesAndTurnsTakeAFrameEach) {
  Game_Character& walker = Walker(4, 4);
  // Four of the codes carry their value as an argument: 29 gives moveSpeed 5, 30 gives
  // moveFrequency 2, 31 gives animSpeed 1 and 58 gives height 12.
  std::vector<RouteCommand> settings = {Route(32),       Route(35),      Route(36),      Route(38),
                                        Route(40),       Route(29, {5}), Route(30, {2}), Route(31, {1}),
                                        Route(58, {12}), Route(48)};
  walker.StartForcedMoveRoute(ForcedRoute(settings));
  EXPECT_FALSE(walker.forcedRoute) << "ten settings and the end all in the starting frame";
  EXPECT_TRUE(walker.stepAnim);
  EXPECT_FALSE(walker.walkAnim);
  EXPECT_TRUE(walker.directionFix);
  EXPECT_TRUE(walker.passThrough);
  EXPECT_TRUE(walker.aboveAll);
  EXPECT_EQ(walker.moveSpeed, 5);
  EXPECT_EQ(walker.moveFrequency, 2);
  EXPECT_EQ(walker.animSpeed, 1);
  EXPECT_EQ(walker.height, 12);
  EXPECT_EQ(walker.stepSize, 1);

  // The settings above left the direction fixed; it is released so that the turns below show.
  walker.directionFix = false;
  // Two turns need three frames: the start turns left, the first update turns right and the second
  // finds the end.
  walker.StartForcedMoveRoute(ForcedRoute({Route(9), Route(10)}));
  EXPECT_EQ(walker.direction, kDirectionLeft) << "the first turn ends the first frame";
  EXPECT_TRUE(walker.forcedRoute);
  walker.UpdateCharacter();
  EXPECT_EQ(walker.direction, kDirectionRight);
  EXPECT_TRUE(walker.forcedRoute);
  walker.UpdateCharacter();
  EXPECT_FALSE(walker.forcedRoute) << "the end comes in a frame of its own";

  // stepSize is still 1 from the settings, so a step is one half tile: y goes from 4 to 5 and back
  // to 4.
  walker.StartForcedMoveRoute(ForcedRoute({Route(0), Route(3)}));
  EXPECT_EQ(walker.y, 5) << "one step in the starting frame";
  Glide(walker);
  walker.UpdateCharacter();
  EXPECT_EQ(walker.y, 4) << "the next move once the first is done";
}

TEST_F(MoveRouteTest, ABlockedMoveWaitsUnlessTheRouteSkipsIt) {
  struct Case {
    const char* name;
    uint8_t options;
    bool ends;
  } cases[] = {
      {"without skip the route waits on the step for ever", 0, false},
      {"with skip the step counts and the route ends", kSkip, true},
  };
  for (const Case& c : cases) {
    // At x 0 of a map that does not loop, a step to the left has nowhere to go.
    Game_Character& walker = Walker(0, 4);
    walker.StartForcedMoveRoute(ForcedRoute({Route(1)}, c.options));
    EXPECT_EQ(walker.direction, kDirectionLeft) << c.name << ": turned even though blocked";
    for (int32_t frame = 0; frame < 10; ++frame) walker.UpdateCharacter();
    EXPECT_EQ(walker.forcedRoute, !c.ends) << c.name;
    EXPECT_EQ(walker.x, 0) << c.name;
    // Removes event 7 from the map data, since the next round's Walker adds it again.
    GameCurrentMap.mapData.events.clear();
  }
}

TEST_F(MoveRouteTest, ForcedRoutesGiveTheOwnRouteBackWhereItWas) {
  Game_Character& walker = Walker(4, 4);
  // The three routes differ in length (own 3, first forced 2, second forced 1), so a size alone
  // tells which one is held.
  walker.route = ForcedRoute({Route(8), Route(9), Route(10)});
  walker.routePos = 2;
  // Two turns keep this route unfinished after its starting frame, so the next forced route
  // interrupts it. Saving again at that point would leave 2 commands in savedRoute instead of 3.
  walker.StartForcedMoveRoute(ForcedRoute({Route(11), Route(11)}));
  EXPECT_EQ(walker.savedRoute.commands.size(), 3u);
  // A second forced route keeps the own route the first one saved.
  walker.StartForcedMoveRoute(ForcedRoute({Route(8)}));
  EXPECT_EQ(walker.savedRoute.commands.size(), 3u);
  EXPECT_EQ(walker.savedRoutePos, 2);
  // The single turn ran in the starting frame, so this update reaches the end and puts back both
  // the own route and its position.
  walker.UpdateCharacter();
  EXPECT_FALSE(walker.forcedRoute);
  EXPECT_EQ(walker.route.commands.size(), 3u);
  EXPECT_EQ(walker.routePos, 2);
  EXPECT_TRUE(walker.savedRoute.commands.empty());

  // With repeat the route starts over and never gives the own route back.
  walker.StartForcedMoveRoute(ForcedRoute({Route(9), Route(10)}, kRepeat));
  // Each facing is read before the update, so the first entry is the turn of the starting frame.
  // The cycle is three frames long: left (4), right (6), then the wrap, which leaves 6 standing.
  std::vector<int16_t> facings;
  for (int32_t frame = 0; frame < 6; ++frame) {
    facings.push_back(walker.direction);
    walker.UpdateCharacter();
  }
  EXPECT_TRUE(walker.forcedRoute);
  EXPECT_EQ(facings, (std::vector<int16_t>{4, 6, 6, 4, 6, 6})) << "the wrap takes a frame";
}

TEST_F(MoveRouteTest, AnEmptyRepeatingRouteEndsAtOnce) {
  Game_Character& walker = Walker(4, 4);
  // One command in the own route distinguishes it from the empty forced one when the sizes are
  // compared below.
  walker.route = ForcedRoute({Route(8)});
  walker.StartForcedMoveRoute(ForcedRoute({}, kRepeat));
  EXPECT_FALSE(walker.forcedRoute) << "a waiting move-route command would hang on it";
  EXPECT_EQ(walker.route.commands.size(), 1u);
}

TEST_F(MoveRouteTest, AWaitOfThirtyFramesDelaysTheNextStep) {
  Game_Character& walker = Walker(4, 4);
  walker.StartForcedMoveRoute(ForcedRoute({Route(47, {30}), Route(0)}));
  int32_t updates = 0;
  // The grid position y changes as the step begins, not when the drawing arrives, so no gliding
  // frames are counted. The limit of 100 ends the loop if the step never comes.
  while (walker.y == 4 && updates < 100) {
    walker.UpdateCharacter();
    ++updates;
  }
  // The update after the start counts the wait down to 0 over 30 frames; the next one steps.
  EXPECT_EQ(updates, 31);
}

TEST_F(MoveRouteTest, OpacityClampsAndStandingPatternsFollowTheDataVersion) {
  Game_Character& walker = Walker(4, 4);
  struct OpacityCase {
    int32_t value;
    int16_t opacity;
  } opacities[] = {{300, 255}, {-5, 0}, {128, 128}};
  for (const OpacityCase& c : opacities) {
    walker.StartForcedMoveRoute(ForcedRoute({Route(45, {c.value})}));
    EXPECT_EQ(walker.opacity, c.opacity) << c.value;
  }
  struct PatternCase {
    uint8_t code;
    int16_t stand;
  } patterns[] = {{50, 0}, {51, 1}, {52, 2}, {56, 3}, {57, 4}};
  // 305 and 306 lie on either side of the boundary: above 305 a standing pattern command also
  // changes the pattern shown now. Code 52 sets standPattern to 2 in both, but pattern becomes 2
  // at 306 and stays 9 at 305.
  for (const int16_t version : {int16_t{305}, int16_t{306}}) {
    GameBasicDataRecord.basicNumbers[kBasicNumberDataVersion] = version;
    for (const PatternCase& c : patterns) {
      // 9 is none of the standing patterns, so an untouched pattern can be told from a changed
      // one.
      walker.pattern = 9;
      walker.StartForcedMoveRoute(ForcedRoute({Route(c.code)}));
      EXPECT_EQ(walker.standPattern, c.stand) << int{c.code};
      EXPECT_EQ(walker.pattern, version > 305 ? c.stand : 9) << int{c.code} << " at version " << version;
    }
  }
}

TEST_F(MoveRouteTest, SelfVariableArgumentsAreRebasedOrReported) {
  GameRuntimeState.RunMode = 1;
  Game_Character& walker = Walker(4, 4);
  // Self variable 3 of the running event is the walker's (event 7) self variable 3.
  walker.StartForcedMoveRoute(ForcedRoute({Route(28, {1100003, 41})}));
  // Event 7 has its self variables from 1000000 + 7 * 10, so number 3 is 1000073.
  EXPECT_EQ(GameVariableStore.ReadIntVariable(1000000 + 7 * 10 + 3), 41);
  EXPECT_TRUE(GameCurrentMap.refreshPending);
  // Code 55 adds, reading through the same rebasing.
  walker.StartForcedMoveRoute(ForcedRoute({Route(55, {1100003, 1})}));
  EXPECT_EQ(GameVariableStore.ReadIntVariable(1000073), 42);
  EXPECT_TRUE(VariableTestWorld::Errors().empty());

  // The player and the followers have no event id to rebase a self variable with. A common self
  // variable is refused even on an event.
  struct Case {
    const char* name;
    Game_Character* character;
    int32_t argument;
    const wchar_t* message;
  } cases[] = {
      {"a self variable on the player", &GamePlayer, 1100003,
       L"[動作指定]主人公あるいは仲間に対してはセルフ変数を利用できません。"},
      {"a self variable on a follower", &GamePlayer.followers[2], 1100003,
       L"[動作指定]主人公あるいは仲間に対してはセルフ変数を利用できません。"},
      {"a common self variable", &walker, 1600005, L"[動作指定]ではコモンセルフ変数を利用できません。"},
  };
  for (const Case& c : cases) {
    // Emptied for each case so that exactly one error is counted, that of the route just started.
    VariableTestWorld::Errors().clear();
    GameVariableStore.WriteIntVariable(MapWorld::kVariable0, 5);
    c.character->StartForcedMoveRoute(ForcedRoute({Route(45, {c.argument})}));
    ASSERT_EQ(VariableTestWorld::Errors().size(), 1u) << c.name;
    EXPECT_EQ(VariableTestWorld::Errors()[0].first, GetMessageText(c.message)) << c.name;
    EXPECT_EQ(c.character->opacity, 0) << c.name << ": the argument reads 0";
    EXPECT_FALSE(c.character->forcedRoute) << c.name << ": the route goes on";
  }
}

TEST_F(MoveRouteTest, TheOwnRouteRunsThroughTheEventsTrySteps) {
  // An event-touch event whose own route walks it into the player starts it; a forced route
  // along the same path does not.
  for (const bool own : {true, false}) {
    GameCurrentMap.mapData.events.clear();
    MapWorld::PageSpec page;
    page.trigger = kTriggerEventTouch;
    page.commands = {InterpreterHarness::Wait(1)};
    page.graphic = "CharaChip/guard.png";
    // With move type 0 in the second round, the forced route is the only one that can move the
    // event.
    page.moveType = own ? 1 : 0;
    page.moveFrequency = 0;
    page.route = {Route(2)};
    Game_Event& event = AddEvent(3, 2, 2, {page});
    // AddEvent takes tiles and this call half tiles: the event at tile (2, 2) stands at (4, 4),
    // and the player two half tiles to its right, in the way of the step.
    GamePlayer.SetCharacterPosition(6, 4, 1);
    if (own) {
      event.UpdateEvent();
    } else {
      event.StartForcedMoveRoute(ForcedRoute({Route(2)}));
    }
    EXPECT_EQ(event.startRequested, own) << (own ? "own route" : "forced route");
    EXPECT_EQ(event.x, 4) << "blocked by the player either way";
  }
}

}  // namespace
