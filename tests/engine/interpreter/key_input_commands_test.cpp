/*
 * Runs commands 123, 125 and 126 and checks what they do to GameInputState. Command 126 switches
 * inputs on or off, 125 stores simulated input that the next PollInput turns into ordinary input,
 * and 123 reads the polled state into a variable or waits for a press. Where a poll is involved,
 * the real devices are replaced by quiet ones, so that any input seen must come from the test.
 * Input state is global, so the fixtures reset it and put the replaced sources and services back.
 */
#include "engine/interpreter/key_input_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "engine/interpreter/key_input_evaluation.h"
#include "engine/shell/input_poll.h"
#include "engine/state/engine_globals.h"
#include "media/system/input.h"
#include "media/system/window.h"
#include "tests/engine/interpreter/harness/interpreter_harness.h"

namespace {

using namespace InterpreterHarness;

constexpr VariableCallId kTarget = NumberedVariableId(0, 9);
constexpr VariableCallId kCodeVariable = NumberedVariableId(0, 3);
// The top four bits of the flags argument choose the group. Zero is the basic keys, which is why
// calls without a group constant act on buttons and directions.
constexpr int32_t kGroupKeyboard = 1 << 28;
constexpr int32_t kGroupMouse = 2 << 28;
// An index into the key table. Commands name a key by this index plus 100, so A is 130 in an
// argument and in a read result.
constexpr int32_t kKeyA = 30;

// The meaning of the later arguments depends on the flags: a key code for the keyboard group; for
// the mouse group x and y with 0x08, or the wheel amount with 0x10.
EventCommand Simulate(int32_t flags, int32_t second = 0, int32_t third = 0) {
  return Command(125, {flags, second, third});
}
// With 0x100 in the flags the keyboard group switches off, without it on. The second argument is
// the key code.
EventCommand Enable(int32_t flags, int32_t second = 0) { return Command(126, {flags, second}); }

// Counts entries equal to exactly 1, so together with a check of one index it proves that no other
// key was touched.
int CountSet(const std::array<uint8_t, kKeyTableSize>& flags) {
  return static_cast<int>(std::count(flags.begin(), flags.end(), 1));
}

// Where the quiet devices' mouse stands, in draw-screen pixels as the library gives it.
struct MousePoint {
  int x = 0, y = 0;
};
// One shared point: tests move it, and the quiet devices' callback reads it at the next poll.
MousePoint& QuietMouse() {
  static MousePoint point;
  return point;
}

// Devices at rest, so that PollInput sees only what the commands simulate.
InputSource QuietDevices() {
  InputSource source;
  source.windowIsActive = [] { return 1; };
  source.setPadDeadZone = [](int, double) { return 0; };
  source.getPadBits = [](int) { return 0; };
  source.getPadDirectInputState = [](int, DiVod::JoypadDirectInputState* state) {
    *state = DiVod::JoypadDirectInputState();
    // A hat direction of all ones is how DirectInput reports a centred hat; the zero left by the
    // reset above would mean up.
    for (uint32_t& pov : state->pov) pov = 0xFFFFFFFF;
    return 0;
  };
  source.getPadXInputState = [](int, DiVod::JoypadXInputState*) { return -1; };
  source.isXInputPad = [](int) { return 0; };
  source.getKeyStateAll = [](uint8_t* keys) {
    std::fill(keys, keys + kKeyTableSize, uint8_t{0});
    return 0;
  };
  source.getMousePosition = [](int* x, int* y) {
    *x = QuietMouse().x;
    *y = QuietMouse().y;
    return 0;
  };
  source.getMouseButtons = [] { return 0; };
  source.getMouseWheel = [](int) { return 0; };
  source.isCursorVisible = [] { return 1; };
  source.setCursorVisible = [](int) { return 0; };
  return source;
}

class KeyInputCommandsTest : public InterpreterTest {
 protected:
  void SetUp() override {
    InterpreterTest::SetUp();
    ResetInputState();
  }
};

// The pointer items on a draw screen of 640 x 480 at a screen scale, with the quiet devices
// polled; everything is given back afterwards.
class PointerItemsTest : public KeyInputCommandsTest {
 protected:
  // The old source, services and screen values are kept before they are replaced, and TearDown
  // relies on all of them having been saved.
  void SetUp() override {
    KeyInputCommandsTest::SetUp();
    previousSource_ = SetInputSource(QuietDevices());
    previousServices_ = SetMediaInputServices(LibraryMediaInputServices());
    saved_ = {ScreenWidth, ScreenHeight, ScreenScale};
    ScreenWidth = 640;
    ScreenHeight = 480;
  }
  // An empty touch frame lifts the touch point a test may have left, and the window scale goes
  // back to 1. Both belong to the library rather than to the fixture, so they would otherwise
  // carry over into later tests.
  void TearDown() override {
    const DiVod::TouchFrame none{};
    DiVod::Input_AddTouchFrame(&none);
    DiVod::Window_SetScale(1.0, 1.0);
    QuietMouse() = MousePoint();
    ScreenWidth = saved_[0];
    ScreenHeight = saved_[1];
    ScreenScale = saved_[2];
    SetMediaInputServices(previousServices_);
    SetInputSource(previousSource_);
    KeyInputCommandsTest::TearDown();
  }
  // Polls from a fresh start, so neither the previous poll nor earlier input influences the
  // result. The scale is set first because the poll converts positions with it.
  void Poll(int32_t screenScale) {
    ScreenScale = screenScale;
    ResetInputPollMemory();
    ResetInputState();
    PollInput();
  }
  // Command 123 read at once: the item of the device (3 mouse, 6 touch; touch point 0).
  int32_t Item(int32_t device, int32_t item) {
    // The device sits above the low byte and the item within it: the touch point's x is 6 << 8 |
    // 1, or 0x601. No poll happens here, so several items can be read from one polled state.
    Run(Program({Command(123, {kTarget, device << 8 | item, 0})}));
    return Read(kTarget);
  }
  InputSource previousSource_;
  MediaInputServices previousServices_;
  std::array<int32_t, 3> saved_{};
};

// The library gives a touch point as it gives the mouse: in draw-screen pixels with the window
// scale already taken out (as Window_DesktopToScreen makes them). Both items then read the point
// in game pixels, whatever the window scale.
TEST_F(PointerItemsTest, TouchAndMouseItemsReadOnePointInGamePixels) {
  struct Case {
    const char* name;
    double windowScale;
    int32_t screenScale;
    int32_t x, y;
  };
  const Case cases[] = {
      {"window scale 1, screen scale 1", 1.0, 1, 500, 300},
      {"window scale 2, screen scale 1", 2.0, 1, 500, 300},
      {"window scale 1, screen scale 2", 1.0, 2, 250, 150},
      {"window scale 2, screen scale 2", 2.0, 2, 250, 150},
  };
  DiVod::TouchFrame frame{};
  frame.pointCount = 1;
  // The 7 is the value that touch item 3 is expected to read back below.
  frame.points[0] = {0, 7, 500, 300, 0};
  ASSERT_EQ(DiVod::Input_AddTouchFrame(&frame), 0);
  QuietMouse() = {500, 300};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiVod::Window_SetScale(c.windowScale, c.windowScale);
    Poll(c.screenScale);
    EXPECT_EQ(Item(kKeyDeviceMouse, 1), c.x);
    EXPECT_EQ(Item(kKeyDeviceMouse, 2), c.y);
    EXPECT_EQ(Item(kKeyDeviceTouch, 1), c.x);
    EXPECT_EQ(Item(kKeyDeviceTouch, 2), c.y);
    EXPECT_EQ(Item(kKeyDeviceTouch, 3), 7);
  }
  // Beyond the draw screen both stop at its edge.
  frame.points[0] = {0, 7, 900, -20, 0};
  ASSERT_EQ(DiVod::Input_AddTouchFrame(&frame), 0);
  QuietMouse() = {900, -20};
  Poll(2);
  // x is held to the draw screen's width of 640 and then halved to 320; y, being negative, is held
  // to 0.
  EXPECT_EQ(Item(kKeyDeviceMouse, 1), 320);
  EXPECT_EQ(Item(kKeyDeviceTouch, 1), 320);
  EXPECT_EQ(Item(kKeyDeviceMouse, 2), 0);
  EXPECT_EQ(Item(kKeyDeviceTouch, 2), 0);
}

// Command 125 moves the pointer in game pixels: the mouse items read back what it was given.
TEST_F(PointerItemsTest, TheSimulatedMouseIsReadBackInGamePixels) {
  struct Case {
    const char* name;
    int32_t screenScale, x, y;
    int32_t readX, readY;
  };
  const Case cases[] = {
      {"screen scale 1", 1, 123, 45, 123, 45},
      {"screen scale 2", 2, 123, 45, 123, 45},
      {"screen scale 2, the far corner", 2, 320, 240, 320, 240},
      // -500 x 2 is the value that marks no simulation: the point still lies left of the screen
      // and does not give way to the real mouse.
      {"screen scale 2, far left", 2, -500, 10, 0, 10},
  };
  // The real mouse stands at a point that no case expects, so a simulation that gave way to it
  // would fail the checks.
  QuietMouse() = {200, 100};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The scale is set before the command and kept for the poll, so that the conversion to
    // draw-screen pixels and the one back use the same factor: 123 becomes 246 and reads as 123
    // again.
    ScreenScale = c.screenScale;
    Run(Program({Simulate(kGroupMouse | 0x08, c.x, c.y)}));
    ResetInputPollMemory();
    PollInput();
    EXPECT_EQ(GameInputState.mouseX, c.readX);
    EXPECT_EQ(GameInputState.mouseY, c.readY);
    EXPECT_EQ(Item(kKeyDeviceMouse, 1), c.readX);
    EXPECT_EQ(Item(kKeyDeviceMouse, 2), c.readY);
  }
}

// A code is turned into an index by taking off 100 and holding the result to 0 to 255: 50 gives
// -50 and so 0, 400 gives 300 and so 255. The lowest int32 value is included because taking 100
// off it does not fit in 32 bits.
TEST_F(KeyInputCommandsTest, KeyCodesAreClampedToTheKeyTable) {
  struct Case {
    const char* name;
    int32_t code;
    size_t index;
  };
  const Case cases[] = {{"50 acts on index 0", 50, 0},
                        {"100 is index 0", 100, 0},
                        {"130 is index 30", 130, 30},
                        {"355 is index 255", 355, 255},
                        {"400 acts on index 255", 400, 255},
                        {"lowest acts on index 0", INT32_MIN, 0}};
  for (const Case& c : cases) {
    ResetInputState();
    GameInputState.simKeys = {};
    // Both commands get the same code, so simulating and switching off must agree on the key they
    // reach.
    Run(Program({Simulate(kGroupKeyboard, c.code), Enable(kGroupKeyboard | 0x100, c.code)}));
    EXPECT_EQ(GameInputState.simKeys[c.index], 1) << c.name;
    EXPECT_EQ(CountSet(GameInputState.simKeys), 1) << c.name;
    EXPECT_EQ(GameInputState.keyEnabled[c.index], 0) << c.name;
    EXPECT_EQ(CountSet(GameInputState.keyEnabled), kKeyTableSize - 1) << c.name;
  }
}

// The meaning "every key" belongs to the number written in the command. A variable that holds -1
// is treated as an ordinary key code, and -101 is held to index 0.
TEST_F(KeyInputCommandsTest, AStoredMinusOneActsOnEveryKeyAndAVariableHoldingItOnIndexZero) {
  Run(Program({Enable(kGroupKeyboard | 0x100, -1)}));
  EXPECT_EQ(CountSet(GameInputState.keyEnabled), 0);
  Run(Program({Enable(kGroupKeyboard, -1)}));
  EXPECT_EQ(CountSet(GameInputState.keyEnabled), kKeyTableSize);

  GameVariableStore.WriteIntVariable(kCodeVariable, -1);
  Run(Program({Enable(kGroupKeyboard | 0x100, kCodeVariable)}));
  EXPECT_EQ(GameInputState.keyEnabled[0], 0);
  EXPECT_EQ(CountSet(GameInputState.keyEnabled), kKeyTableSize - 1);
}

// The low bits are a choice, not a set of switches: 1 is the mouse, 2 the pad, and 3 covers all
// keys as well as both devices. The cases pass key code 5, which would act on index 0 if it were
// used, so a count of 256 also shows that these choices ignore the code.
TEST_F(KeyInputCommandsTest, EnableGroupsSwitchTheirFields) {
  struct Case {
    const char* name;
    int32_t flags;
    int keysOn;
    uint8_t mouse;
    uint8_t pad;
  };
  const Case cases[] = {{"1 switches the mouse off", kGroupKeyboard | 0x100 | 1, 256, 0, 1},
                        {"2 switches the pad off", kGroupKeyboard | 0x100 | 2, 256, 1, 0},
                        {"3 switches everything off", kGroupKeyboard | 0x100 | 3, 0, 0, 0},
                        {"4 does nothing", kGroupKeyboard | 0x100 | 4, 256, 1, 1},
                        {"group 2 does nothing", kGroupMouse | 0x100 | 3, 256, 1, 1},
                        {"group 15 does nothing", static_cast<int32_t>(0xF0000103u), 256, 1, 1}};
  for (const Case& c : cases) {
    ResetInputState();
    Run(Program({Enable(c.flags, 5)}));
    EXPECT_EQ(CountSet(GameInputState.keyEnabled), c.keysOn) << c.name;
    EXPECT_EQ(GameInputState.mouseEnabled, c.mouse) << c.name;
    EXPECT_EQ(GameInputState.padEnabled, c.pad) << c.name;
  }
  Run(Program({Enable(kGroupKeyboard | 3)}));
  EXPECT_EQ(CountSet(GameInputState.keyEnabled), kKeyTableSize);
  EXPECT_EQ(GameInputState.mouseEnabled, 1);
  EXPECT_EQ(GameInputState.padEnabled, 1);
}

// Bits 8 and 9 form a mode. With 0x100 an input stays enabled for events but is closed to the
// player, while 0x200 and 0x300 both close it to the two. The low bits name the inputs: 0x01
// confirm, 0x02 cancel, 0x04 sub and 0xF0 the four directions, with 0x80 for up.
TEST_F(KeyInputCommandsTest, BasicKeyModesSetEnabledAndPlayerUse) {
  struct Case {
    const char* name;
    int32_t flags;
    // In the order confirm, cancel, sub: flags 0x05 clear the first and the last entry.
    std::array<uint8_t, 3> buttons;
    std::array<uint8_t, 4> dirs;  // up, down, left, right
    std::array<uint8_t, 3> playerButtons;
    std::array<uint8_t, 4> playerDirs;
  };
  const Case cases[] = {
      {"bit 8 on the directions: events read them, the player does not walk", 0x100 | 0xF0, {1, 1, 1},
       {1, 1, 1, 1}, {1, 1, 1}, {0, 0, 0, 0}},
      {"bit 9 switches confirm and sub off", 0x200 | 0x05, {0, 1, 0}, {1, 1, 1, 1}, {0, 1, 0}, {1, 1, 1, 1}},
      {"bits 8 and 9 switch cancel and up off", 0x300 | 0x82, {1, 0, 1}, {0, 1, 1, 1}, {1, 0, 1}, {0, 1, 1, 1}},
      {"bit 3 names nothing", 0x200 | 0x08, {1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1}, {1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    ResetInputState();
    Run(Program({Enable(c.flags)}));
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(GameInputState.buttonEnabled[i], c.buttons[i]) << c.name << " button " << i;
      EXPECT_EQ(GameInputState.playerButtonEnabled[i], c.playerButtons[i]) << c.name << " button " << i;
    }
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(GameInputState.dirEnabled[i], c.dirs[i]) << c.name << " direction " << i;
      EXPECT_EQ(GameInputState.playerDirEnabled[i], c.playerDirs[i]) << c.name << " direction " << i;
    }
  }
  // Mode 0 switches back on.
  Run(Program({Enable(0xF7)}));
  EXPECT_EQ(GameInputState.playerDirEnabled[kDirUp], 1);
  EXPECT_EQ(GameInputState.buttonEnabled[kButtonDecide], 1);
}

// Each bit sets one flag and clears none, so a second command adds to the first: left from 0x20 is
// still set after 0x80 adds up.
TEST_F(KeyInputCommandsTest, SimulationFlagsFollowTheBits) {
  Run(Program({Simulate(0x01 | 0x04 | 0x20)}));
  EXPECT_EQ(GameInputState.simButton, (std::array<uint8_t, 3>{1, 0, 1}));
  EXPECT_EQ(GameInputState.simDir, (std::array<uint8_t, 4>{0, 0, 1, 0}));
  // Flags already set stay set.
  Run(Program({Simulate(0x80)}));
  EXPECT_EQ(GameInputState.simDir, (std::array<uint8_t, 4>{1, 0, 1, 0}));
  EXPECT_EQ(GameInputState.simButton[kButtonDecide], 1);

  GameVariableStore.WriteIntVariable(kCodeVariable, 77);
  // The x argument is a variable and resolves to 77, while 55 is taken as it stands. Moving the
  // pointer must not press a button or turn the wheel.
  Run(Program({Simulate(kGroupMouse | 0x08, kCodeVariable, 55)}));
  EXPECT_EQ(GameInputState.simMouseX, 77);
  EXPECT_EQ(GameInputState.simMouseY, 55);
  EXPECT_EQ(GameInputState.simMouseLeft + GameInputState.simMouseRight + GameInputState.simMouseMiddle, 0);
  EXPECT_EQ(GameInputState.simWheelSet, 0);
  // Here the second argument is the wheel amount, because 0x10 is set and 0x08 is not.
  Run(Program({Simulate(kGroupMouse | 0x02 | 0x10, -3)}));
  EXPECT_EQ(GameInputState.simMouseRight, 1);
  EXPECT_EQ(GameInputState.simMouseLeft, 0);
  EXPECT_EQ(GameInputState.simWheelSet, 1);
  EXPECT_EQ(GameInputState.simWheel, -3);
  // Group 3 simulates no key, even with all low bits set and a valid key code.
  Run(Program({Simulate(3 << 28 | 0xFF, 130)}));
  EXPECT_EQ(CountSet(GameInputState.simKeys), 0);
}

// The first poll turns the simulated key and position into input and uses them up. The second
// finds only the quiet devices, so the key is up and the pointer is back at 0.
TEST_F(KeyInputCommandsTest, ASimulationLastsExactlyOnePoll) {
  InputSource previous = SetInputSource(QuietDevices());
  ResetInputPollMemory();
  ResetInputState();
  Run(Program({Simulate(kGroupKeyboard, 100 + kKeyA), Simulate(kGroupMouse | 0x08, 40, 30)}));
  PollInput();
  EXPECT_EQ(GameInputState.keys[kKeyA], 1);
  EXPECT_EQ(GameInputState.mouseX, 40);
  EXPECT_EQ(GameInputState.mouseHeld[kMouseLeft], 0);
  PollInput();
  EXPECT_EQ(GameInputState.keys[kKeyA], 0);
  EXPECT_EQ(GameInputState.mouseX, 0);
  SetInputSource(previous);
}

// The key must be released and pressed again before the wait ends: frames one and two hold A,
// frame three lets go, and the new press in frame four gives 130.
TEST_F(KeyInputCommandsTest, AWaitingReadPassesOverTheKeyAlreadyDown) {
  // One frame with A held or not, its previous state kept as the poll keeps it.
  auto frame = [](CommandInterpreter& interpreter, uint8_t held) {
    // The previous state has to be copied before the new one is written; otherwise a fresh press
    // could not be told from a key that is still held.
    GameInputState.prevKeys = GameInputState.keys;
    GameInputState.keys[kKeyA] = held;
    RunFrames(interpreter, 1);
  };
  // 0x80 makes the read wait and 1 << 8 selects the keyboard. The Wait behind it keeps the list
  // from ending when the read is done.
  list_ = Program({Command(123, {kTarget, 0x80 | 1 << 8}), Wait(5)});
  StartOn(interpreter_, list_);
  // A value no key produces, so the later check can see that the waiting read has stored nothing
  // yet.
  GameVariableStore.WriteIntVariable(kTarget, -1);
  frame(interpreter_, 1);  // A is newly pressed when the wait begins
  EXPECT_EQ(interpreter_.waitKeyInput, 1) << "the press of A that was already down ends the wait";
  frame(interpreter_, 1);
  frame(interpreter_, 0);
  EXPECT_EQ(interpreter_.waitKeyInput, 1);
  EXPECT_EQ(Read(kTarget), -1);
  frame(interpreter_, 1);
  EXPECT_EQ(interpreter_.waitKeyInput, 0);
  EXPECT_EQ(Read(kTarget), 100 + kKeyA);
}

// Bits 4 to 18 are the ones that count, and the lowest set bit wins, its code being 297 plus the
// bit number: 0x10 is bit 4 and gives 301, and bit 15 gives 312 even with bit 18 held too. Bits 0
// to 3 and bit 19 give 0.
TEST_F(KeyInputCommandsTest, AWaitingPadReadRemembersTheFirstHeldButton) {
  struct Case {
    uint32_t bits;
    int32_t code;
  };
  const Case cases[] = {{0, 0}, {0x10, 301}, {0x8000 | 0x40000, 312}, {0x40000, 315}, {0x80000 | 0x0F, 0}};
  for (const Case& c : cases) {
    GameInputState.padBits = c.bits;
    CommandInterpreter& interpreter = Run(Program({Command(123, {kTarget, 0x80 | 2 << 8})}), 0);
    // The odd starting value proves that a result of 0 was really written by the frame and was not
    // simply left over.
    interpreter.keyWaitPadCode = -5;
    BeginFrame();
    RunInterpreterFrame(interpreter);
    EXPECT_EQ(interpreter.keyWaitPadCode, c.code) << std::hex << c.bits;
  }
}

// The case names count the command code as an argument, so the asked key, third in the braces, is
// the fourth. Without that argument or without 0x1000 the asked code stays 0. None of these reads
// has 0x80, so none of them waits.
TEST_F(KeyInputCommandsTest, TheAskedKeyNeedsBitTwelveAndAFourthArgument) {
  struct Case {
    const char* name;
    std::vector<int32_t> args;
    int32_t asked;
  };
  GameVariableStore.WriteIntVariable(kCodeVariable, 140);
  const std::vector<Case> cases = {{"bit 12 with a key", {kTarget, 0x1000 | 1 << 8, 130}, 130},
                                   {"bit 12 with a variable", {kTarget, 0x1000 | 1 << 8, kCodeVariable}, 140},
                                   {"bit 12 with three arguments", {kTarget, 0x1000 | 1 << 8}, 0},
                                   {"no bit 12", {kTarget, 1 << 8, 130}, 0}};
  for (const Case& c : cases) {
    CommandInterpreter& interpreter = Run(Program({Command(123, c.args)}));
    EXPECT_EQ(interpreter.keyInputAskedCode, c.asked) << c.name;
    EXPECT_EQ(interpreter.waitKeyInput, 0) << c.name;
  }
}

}  // namespace
