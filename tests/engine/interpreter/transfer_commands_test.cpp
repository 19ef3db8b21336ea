/*
 * Runs transfer commands (code 130) and sound commands (code 140) through a real interpreter and
 * checks what they leave behind. Transfers show up as an event's new position or as request and
 * transition fields in GameRuntimeState. Nothing here carries a request out, so the tests clear
 * transferPending themselves to let the interpreter go on. Sound commands are judged by the calls
 * collected in SoundRecorder(). Runtime state, variables and recorder are globals that outlive a
 * table row, so the loops reset what the next row depends on.
 */
#include "engine/interpreter/transfer_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/data/database.h"
#include "engine/interpreter/save_services.h"
#include "engine/map/game_player.h"
#include "engine/state/runtime_state.h"
#include "tests/engine/interpreter/harness/interpreter_harness.h"
#include "tests/engine/map/map_test_support.h"
#include "tests/engine/map/recording_sound_calls.h"

namespace {

using namespace InterpreterHarness;
using MapTest::SoundCall;
using MapTest::SoundCallKind;
using MapTest::SoundRecorder;

// Passed in place of a plain number where a command should read its target, coordinate or sound
// number from a variable.
constexpr VariableCallId kTargetVariable = NumberedVariableId(0, 6);

// For a direct transfer the arguments are target, x, y, map and an optional options word. Bit 0 of
// the options marks the coordinates as half tiles; without it they are tiles and get doubled, so x
// 7 is stored as 14. The next hex digit picks the transition, as in 0x20 for option 2.
EventCommand Transfer(std::vector<int32_t> args) { return Command(130, std::move(args)); }
// The first argument packs four fields: the operation in the lowest hex digit, the sound kind in
// the next, the sound number from bit 8 and the source of the number from bit 24. So 0x1000012 is
// source 1 (a variable), kind 1 (BGS), operation 2 (release).
EventCommand SoundCommand(std::vector<int32_t> args, const std::string& file = "") {
  return Command(140, std::move(args), 0, {file});
}

class TransferCommandsTest : public InterpreterTest {
 protected:
  void SetUp() override {
    InterpreterTest::SetUp();
    // The services are process-wide, so the previous ones are kept for TearDown. The recorder is
    // replaced as well, or calls from an earlier test would still be in its list.
    previousSound_ = SetSoundCallServices(MapTest::RecordingSoundCalls());
    SoundRecorder() = MapTest::RecordedSoundCalls();
    GameRuntimeState = RuntimeState();
    // Has to follow the reset above, which overwrites RunMode along with the rest of the state.
    GameRuntimeState.RunMode = 1;
    TileSize = 32;
    // Map 4 is what the rows for "the current map" expect. Events 3 and 5 have one page with just
    // a comment, so they do nothing of their own and are simply there to be moved.
    LoadTestMap(4, {{3, "", {{0, {Comment()}}}}, {5, "", {{0, {Comment()}}}}});
    MapTest::SetMapSize(20, 15);
  }
  // Leaves a fresh runtime state, so that a request or transition still open at the end of a test
  // cannot hold up the next one.
  void TearDown() override {
    SetSoundCallServices(previousSound_);
    GameRuntimeState = RuntimeState();
    GameRuntimeState.RunMode = 1;
    InterpreterTest::TearDown();
  }

  // Runs the list as map event 3 of the current map for the frames.
  CommandInterpreter& RunAsEvent(std::vector<EventCommand> list, int32_t frames = 1) {
    // List and interpreter are fixture members, so a test can go on running frames through the
    // returned reference. A second call restarts the same interpreter object, and a reference from
    // an earlier call then follows the new list.
    list_ = std::move(list);
    interpreter_ = CommandInterpreter();
    StartOn(interpreter_, list_, 3);
    RunFrames(interpreter_, frames);
    return interpreter_;
  }

  SoundCallServices previousSound_;
};

// A stored target of -2 is the running event, but in a value read from a variable the running
// event is -1; the player has the two numbers the other way round. The move is done within the
// frame and makes no request: tiles (4, 5) become half tiles (8, 10).
TEST_F(TransferCommandsTest, CharactersMoveAtOnce) {
  struct Case {
    const char* name;
    std::vector<int32_t> args;
    int32_t variable;
    int32_t eventId;  // -2 the player
    int32_t x;        // half tiles
    int32_t y;
  };
  const Case cases[] = {
      {"stored -2 moves the running event", {-2, 4, 5, -1}, 0, 3, 8, 10},
      {"a variable holding 5 moves event 5", {kTargetVariable, 4, 5, -1}, 5, 5, 8, 10},
      {"a variable holding -1 moves the running event", {kTargetVariable, 1, 2, -1}, -1, 3, 2, 4},
      {"the half-tile bit", {-2, 7, 3, -1, 1}, 0, 3, 7, 3},
  };
  for (const Case& c : cases) {
    GameVariableStore.WriteIntVariable(kTargetVariable, c.variable);
    RunAsEvent(Program({Transfer(c.args)}));
    const Game_Event& event = *GameCurrentMap.FindEvent(c.eventId);
    EXPECT_EQ(event.x, c.x) << c.name;
    EXPECT_EQ(event.y, c.y) << c.name;
    EXPECT_FALSE(GameRuntimeState.transferPending) << c.name;
    // Back to the origin, so that an old position cannot satisfy the next row and the check after
    // the loop can expect x to be 0.
    GameCurrentMap.FindEvent(c.eventId)->SetCharacterPosition(0, 0, 0);
  }
  // -1000 and below: nothing at all.
  GameVariableStore.WriteIntVariable(kTargetVariable, -1000);
  RunAsEvent(Program({Transfer({kTargetVariable, 4, 5, -1})}));
  EXPECT_EQ(GameCurrentMap.FindEvent(3)->x, 0);
  EXPECT_FALSE(GameRuntimeState.transferPending);
}

// A player transfer fills in the request and ends the interpreter's frame. The Set behind it shows
// this: its variable is still 0 after the first frame and 1 after the next, once the request is
// cleared.
TEST_F(TransferCommandsTest, PlayerTransfersAreRequests) {
  struct Case {
    const char* name;
    std::vector<int32_t> args;
    int32_t variable;
    int32_t mapId;
    int32_t x;
    int32_t y;
  };
  // The map argument counts for a stored target of -1. With the player chosen by a variable
  // holding -2, the 9 is ignored and the request names map 4.
  const Case cases[] = {
      {"stored -1 to map 9 in tiles", {-1, 7, 3, 9}, 0, 9, 14, 6},
      {"the half-tile bit", {-1, 7, 3, 9, 1}, 0, 9, 7, 3},
      {"without the bit", {-1, 7, 3, 9, 0}, 0, 9, 14, 6},
      {"map -1 is the current map", {-1, 2, 2, -1}, 0, 4, 4, 4},
      {"a variable holding -2 stays on the current map", {kTargetVariable, 7, 3, 9}, -2, 4, 14, 6},
  };
  for (const Case& c : cases) {
    GameRuntimeState.transferPending = false;
    GameVariableStore.WriteIntVariable(kTargetVariable, c.variable);
    CommandInterpreter& interpreter = RunAsEvent(Program({Transfer(c.args), Set(Normal(1), 1)}));
    EXPECT_TRUE(GameRuntimeState.transferPending) << c.name;
    EXPECT_EQ(GameRuntimeState.transferMapId, c.mapId) << c.name;
    EXPECT_EQ(GameRuntimeState.transferX, c.x) << c.name;
    EXPECT_EQ(GameRuntimeState.transferY, c.y) << c.name;
    EXPECT_EQ(Read(Normal(1)), 0) << c.name << ": the interpreter waits a frame";
    GameRuntimeState.transferPending = false;
    RunFrames(interpreter, 1);
    EXPECT_EQ(Read(Normal(1)), 1) << c.name;
    // The next row again expects 0 here after its first frame.
    GameVariableStore.WriteIntVariable(Normal(1), 0);
  }
}

TEST_F(TransferCommandsTest, ATransferFromTheSystemDatabase) {
  Database places;
  VariableTestWorld::AddType(places, {1000, 1001, 1002}, 3);
  // The row holds the map, x and y of a place. Its y is a variable ID, not a coordinate, so the
  // command has to read through it.
  places.tables[0].rows[2].integers = {12, 5, kTargetVariable};
  // Target -10001 looks the place up in type 7 of the system database, with the row number taken
  // from Normal(2), here 2. The result is map 12, x 5 doubled to 10, and y from the variable, 9
  // doubled to 18.
  SystemDatabase.tables[7] = places.tables[0];
  SystemDatabase.types[7] = places.types[0];
  GameVariableStore.WriteIntVariable(kTargetVariable, 9);
  GameVariableStore.WriteIntVariable(Normal(2), 2);
  RunAsEvent(Program({Transfer({-10001, Normal(2), 0, 0})}));
  EXPECT_TRUE(GameRuntimeState.transferPending);
  EXPECT_EQ(GameRuntimeState.transferMapId, 12);
  EXPECT_EQ(GameRuntimeState.transferX, 10);
  EXPECT_EQ(GameRuntimeState.transferY, 18);
}

TEST_F(TransferCommandsTest, ATransferWaitsForTheRunningTransition) {
  GameRuntimeState.transitionRunning = true;
  // Three frames pass without a request and without the Set behind it: the command is held and
  // tried again, not skipped.
  CommandInterpreter& interpreter = RunAsEvent(Program({Transfer({-1, 3, 3, 9}), Set(Normal(1), 1)}), 3);
  EXPECT_FALSE(GameRuntimeState.transferPending);
  EXPECT_EQ(Read(Normal(1)), 0);
  GameRuntimeState.transitionRunning = false;
  RunFrames(interpreter, 1);
  EXPECT_TRUE(GameRuntimeState.transferPending);
  EXPECT_EQ(GameRuntimeState.transferMapId, 9);
  // A second transfer waits for the first to be carried out.
  CommandInterpreter& second = RunAsEvent(Program({Transfer({-1, 1, 1, 8})}), 2);
  EXPECT_EQ(GameRuntimeState.transferMapId, 9);
  GameRuntimeState.transferPending = false;
  RunFrames(second, 1);
  EXPECT_EQ(GameRuntimeState.transferMapId, 8);
}

// The transition starts in the same frame as the request and takes its length from transitionTime.
// A shown message suppresses the transition and its second phase, but not the transfer itself.
TEST_F(TransferCommandsTest, TheTransitionOption) {
  struct Case {
    const char* name;
    int32_t options;
    bool messageShown;
    bool transition;
    bool secondPhase;
  };
  const Case cases[] = {
      {"option 1 starts the transition", 0x10, false, true, false},
      {"option 2 with its second phase", 0x20, false, true, true},
      {"option 1 while a message is shown transfers without one", 0x10, true, false, false},
      {"option 2 while a message is shown has no second phase", 0x20, true, false, false},
      {"option 3 is none", 0x30, false, false, false},
  };
  for (const Case& c : cases) {
    // A transition left running by the previous row would make this row's transfer wait, and a
    // request left open would do the same.
    GameRuntimeState = RuntimeState();
    GameRuntimeState.RunMode = 1;
    GameRuntimeState.messageWindowShown = c.messageShown;
    GameRuntimeState.transitionTime = 12;
    RunAsEvent(Program({Transfer({-1, 3, 3, 9, c.options})}));
    EXPECT_TRUE(GameRuntimeState.transferPending) << c.name;
    EXPECT_EQ(GameRuntimeState.transitionRunning, c.transition) << c.name;
    EXPECT_EQ(GameRuntimeState.transitionRestartRequest, c.secondPhase) << c.name;
    if (c.transition) {
      EXPECT_EQ(GameRuntimeState.runningRemaining, 12) << c.name;
    }
  }
}

// A loaded game comes up through the transition command's start: it starts whenever no transition
// runs, also while a message is shown, and that releases a screen held for a transition.
TEST_F(TransferCommandsTest, TheLoadStartsTheTransitionCommandsTransition) {
  struct Case {
    const char* name;
    bool messageShown, screenHeld, running;
    bool started;
  };
  const Case cases[] = {
      {"the screen as it is", false, false, false, true},
      {"while a message is shown, from the screen last captured", true, false, false, true},
      {"a screen held for a transition is released", false, true, false, true},
      {"held and a message shown", true, true, false, true},
      {"a running transition goes on alone", false, false, true, false},
  };
  // Default services replace the current ones while the rows run; the last line of the test puts
  // the old ones back.
  const SaveServices previous = SetSaveServices(SaveServices());
  for (const Case& c : cases) {
    GameRuntimeState = RuntimeState();
    GameRuntimeState.RunMode = 1;
    GameRuntimeState.transitionTime = 9;
    GameRuntimeState.messageWindowShown = c.messageShown;
    GameRuntimeState.screenFrozen = c.screenHeld;
    GameRuntimeState.transitionRunning = c.running;
    // 3 differs from the transition time of 9, so the remaining time tells a transition that went
    // on from one that was started afresh.
    GameRuntimeState.runningRemaining = c.running ? 3 : 0;
    EXPECT_EQ(CallStartTransition(), c.started) << c.name;
    EXPECT_TRUE(GameRuntimeState.transitionRunning) << c.name;
    EXPECT_EQ(GameRuntimeState.runningRemaining, c.started ? 9 : 3) << c.name;
    EXPECT_EQ(GameRuntimeState.screenFrozen, !c.started && c.screenHeld) << c.name;
  }
  SetSaveServices(previous);
}

TEST_F(TransferCommandsTest, SoundCommandsCallTheSoundManager) {
  struct Case {
    const char* name;
    std::vector<int32_t> args;
    int32_t variable;
    std::vector<SoundCall> calls;
  };
  // The numbers of a Play call are kind, sound number, fade, start position and play ID. 0xFFFF10
  // splits into number 0xFFFF (65535), kind 1 and operation 0. With source 3 the number field is
  // ignored: 5 is given there and -1 is played.
  const Case cases[] = {
      {"play BGM 3 with fade 20", {0x0300, 20, 0}, 0, {{SoundCallKind::Play, {0, 3, 20, 0, 0}, ""}}},
      {"65535 stops the BGS", {static_cast<int32_t>(0xFFFF10), 0, 0}, 0, {{SoundCallKind::Play, {1, 65535, 0, 0, 0}, ""}}},
      {"number source 3 plays -1", {0x3000000 | 0x0500, 5, 0, 250}, 0, {{SoundCallKind::Play, {0, -1, 5, 250, 0}, ""}}},
      {"number from a variable, start position", {0x1000020, 0, kTargetVariable, 1500}, 8,
       {{SoundCallKind::Play, {2, 8, 0, 1500, 0}, ""}}},
      {"an SE with its play ID", {0x1000020, 0, kTargetVariable, 0, 0, 0, 77}, 8,
       {{SoundCallKind::Play, {2, 8, 0, 0, 77}, ""}}},
      {"preload", {0x1000011, 0, kTargetVariable}, 4, {{SoundCallKind::Preload, {1, 4}, ""}}},
      {"release", {0x1000012, 0, kTargetVariable}, 4, {{SoundCallKind::Release, {1, 4}, ""}}},
      {"release with a variable holding -1 does nothing", {0x1000012, 0, kTargetVariable}, -1, {}},
      {"release of every unused sound", {0x03}, 0, {{SoundCallKind::ReleaseUnused, {}, ""}}},
      {"operation 4 does nothing", {0x04}, 0, {}},
  };
  for (const Case& c : cases) {
    SoundRecorder().calls.clear();
    GameVariableStore.WriteIntVariable(kTargetVariable, c.variable);
    Run(Program({SoundCommand(c.args), Set(Normal(1), 1)}));
    EXPECT_EQ(SoundRecorder().calls, c.calls) << c.name;
    EXPECT_EQ(Read(Normal(1)), 1) << c.name << ": the next command runs in the same frame";
  }
}

// The seventh argument goes to different places by kind: for a BGM the 44 is passed to Register
// and Play gets 0, for an SE Register gets 0 and Play gets 44 as its play ID. A volume or tempo
// that is 0 or left out is passed on as 100.
TEST_F(TransferCommandsTest, SoundFilesAreRegisteredFirst) {
  struct Case {
    const char* name;
    std::vector<int32_t> args;
    int32_t registered;
    std::vector<SoundCall> calls;
  };
  const std::string file = "BGM/Theme.ogg";
  const Case cases[] = {
      {"a BGM file plays as its slot", {0x2000000, 30, 0, 100, 0, 0, 44}, 12,
       {{SoundCallKind::Register, {0, 30, 44, 100, 100, 100}, file}, {SoundCallKind::Play, {0, 12, 30, 100, 0}, ""}}},
      {"an SE passes no value; volume and tempo as given", {0x2000020, 0, 0, 0, 80, 120, 44}, 3,
       {{SoundCallKind::Register, {2, 0, 0, 80, 120, 0}, file}, {SoundCallKind::Play, {2, 3, 0, 0, 44}, ""}}},
      {"nothing registered ends the command", {0x2000000, 0, 0, 0}, kSoundNotRegistered,
       {{SoundCallKind::Register, {0, 0, 0, 100, 100, 0}, file}}},
      {"-2 plays nothing", {0x2000010}, -2, {{SoundCallKind::Register, {1, 0, 0, 100, 100, 0}, file}}},
  };
  for (const Case& c : cases) {
    SoundRecorder().calls.clear();
    // Sets the slot that the recorder returns for the coming registration. Play must use that slot
    // as its sound number, as 12 in the first row; after kSoundNotRegistered or -2 no Play call
    // may follow.
    SoundRecorder().pendingRegistrations = {{c.registered, 100}};
    Run(Program({SoundCommand(c.args, file)}));
    EXPECT_EQ(SoundRecorder().calls, c.calls) << c.name;
  }
}

}  // namespace
