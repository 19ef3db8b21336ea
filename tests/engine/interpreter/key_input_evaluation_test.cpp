/*
 * Checks the number that command 123 stores in its target variable for keyboard, pad, mouse, touch
 * and basic-key input. A test puts raw state into the global GameInputState, packs a request with
 * KeyInputFlags and KeyInput, and passes it to Evaluate, which evaluates it once on a fresh
 * interpreter and reads the target back. The target is preset to -999, so that value in an
 * expectation means nothing was stored, while 0 is a real answer. Where a test needs state that
 * Evaluate would reset, or whole frames, it drives the interpreter itself.
 */
#include "engine/interpreter/key_input_evaluation.h"

#include <gtest/gtest.h>

#include "engine/data/game_basic_data.h"
#include "tests/engine/interpreter/harness/interpreter_harness.h"

namespace {

using namespace InterpreterHarness;

constexpr VariableCallId kKeyTarget = NumberedVariableId(0, 9);

// Command 123 storing into kKeyTarget; flags is its argument 2.
EventCommand KeyInput(int32_t flags, int32_t third = 0) { return Command(123, {kKeyTarget, flags, third}); }

// Packs the request into one number: the device from bit 8 up, the selected keys or buttons from
// bit 4, the item in the low four bits. The parts are merely or-ed together, so an item above 15
// would run into the selection bits.
int32_t KeyInputFlags(int32_t device, int32_t item, int32_t basicKeys = 0) {
  return device << 8 | basicKeys | item;
}

class KeyInputEvaluationTest : public InterpreterTest {
 protected:
  void TearDown() override {
    GameBasicDataRecord = GameBasicData();
    InterpreterTest::TearDown();
  }

  // Evaluates the command as an immediate read (waiting = false) or as a waiting one.
  int32_t Evaluate(EventCommand command, bool waiting = false) {
    list_ = Program({command});
    // A new interpreter drops the wait or asked code left by an earlier call in the same test. It
    // is a member, so a test can still look at waitKeyInput after the call.
    interpreter_ = CommandInterpreter();
    StartOn(interpreter_, list_);
    GameVariableStore.WriteIntVariable(kKeyTarget, -999);
    if (waiting) {
      interpreter_.line = 1;  // the frame runner has moved past the command
      interpreter_.waitKeyInput = 1;
    }
    EvaluateKeyInput(interpreter_);
    return Read(kKeyTarget);
  }
};

TEST_F(KeyInputEvaluationTest, TheDirectionPadGivesKeypadCodes) {
  struct Case {
    int32_t angle;
    int32_t item;
    int32_t expected;
  };
  // Angles are hundredths of a degree clockwise from up, and -1 is a centred pad. Item 1 answers
  // straight directions and gives 0 for the diagonal 4500; item 2 adds the diagonals but wants the
  // exact angle, so 13500 gives 3 and 13000 gives 0. The single directions include both
  // neighbouring diagonals: up still answers at 4500 and 31500 but not at 4600. Items 7 and 8
  // reduce a diagonal to its vertical or horizontal part, so 22500 gives 2 or 4.
  const Case cases[] = {
      {-1, 1, 0},    {-1, 3, 0},    {0, 1, 8},     {9000, 1, 6},  {4500, 1, 0}, {13500, 2, 3},
      {13000, 2, 0}, {31500, 2, 7}, {0, 2, 8},     {22500, 2, 1}, {4500, 3, 8}, {4600, 3, 0},
      {31500, 3, 8}, {13500, 4, 2}, {22500, 5, 4}, {31500, 5, 4}, {4500, 6, 6}, {22500, 7, 2},
      {4500, 7, 8},  {9000, 7, 0},  {22500, 8, 4}, {13500, 8, 6}, {0, 8, 0},    {9000, 9, 0},
  };
  for (const Case& c : cases) {
    GameInputState.hatRaw = c.angle;
    EXPECT_EQ(Evaluate(KeyInput(KeyInputFlags(kKeyDevicePadPov, c.item))), c.expected)
        << c.angle << " item " << c.item;
  }
}

TEST_F(KeyInputEvaluationTest, StickDirectionsAndLengthsAreInTenthsOfADegree) {
  struct Case {
    int32_t x;
    int32_t y;
    int32_t direction;
    int32_t length;
  };
  // Directions start at positive x and grow towards positive y: (300, 400) lies at 53.13 degrees
  // and gives 531. Lengths stay in stick units with the fraction cut off, so (-5, -5) has length
  // 7.07 and gives 7.
  const Case cases[] = {{0, 0, 0, 0},           {1000, 0, 0, 1000},     {0, 1000, 900, 1000},
                        {-1000, 0, 1800, 1000}, {0, -1000, 2700, 1000}, {300, 400, 531, 500},
                        {-5, -5, 2250, 7}};
  for (const Case& c : cases) {
    GameInputState.stickX = c.x;
    GameInputState.stickY = c.y;
    // Both sticks get the same position, so one expected pair serves items 3 and 4 as well as 7
    // and 8.
    GameInputState.stickRX = c.x;
    GameInputState.stickRY = c.y;
    EXPECT_EQ(Evaluate(KeyInput(KeyInputFlags(kKeyDevicePadAxes, 3))), c.direction) << c.x << "," << c.y;
    EXPECT_EQ(Evaluate(KeyInput(KeyInputFlags(kKeyDevicePadAxes, 4))), c.length) << c.x << "," << c.y;
    EXPECT_EQ(Evaluate(KeyInput(KeyInputFlags(kKeyDevicePadAxes, 7))), c.direction) << c.x << "," << c.y;
    EXPECT_EQ(Evaluate(KeyInput(KeyInputFlags(kKeyDevicePadAxes, 8))), c.length) << c.x << "," << c.y;
  }
  GameInputState.triggerLeft = 255;
  GameInputState.triggerRight = 128;
  EXPECT_EQ(Evaluate(KeyInput(KeyInputFlags(kKeyDevicePadAxes, 9))), 1000);
  // Triggers are scaled from 0..255 to 0..1000 and cut off: 128 * 1000 / 255 = 501.96 gives 501.
  EXPECT_EQ(Evaluate(KeyInput(KeyInputFlags(kKeyDevicePadAxes, 10))), 501);
}

TEST_F(KeyInputEvaluationTest, AWaitingMouseReadEndsOnlyOnANewPress) {
  GameInputState.mouseHeld[0] = 1;
  const EventCommand leftOrRight = KeyInput(KeyInputFlags(kKeyDeviceMouse, 0, 0x30));
  EXPECT_EQ(Evaluate(leftOrRight), 20);  // held counts for an immediate read
  EXPECT_EQ(Evaluate(leftOrRight, true), -999);
  EXPECT_EQ(interpreter_.waitKeyInput, 1);  // still waiting, nothing stored
  // The first button is still held here, yet the answer is 21 and not 20: a waiting read looks at
  // new presses alone.
  GameInputState.mousePressed[1] = 1;
  EXPECT_EQ(Evaluate(leftOrRight, true), 21);
  EXPECT_EQ(interpreter_.waitKeyInput, 0);
}

TEST_F(KeyInputEvaluationTest, ATouchPointBeyondTheCountGivesMinusOne) {
  // Starts from the current services, so that just the two touch functions are replaced.
  MediaInputServices services = GetMediaInputServices();
  services.touchCount = [] { return 1; };
  services.touchPoint = [](int32_t, int32_t& x, int32_t& y, int32_t& id) {
    x = 900;
    y = 50;
    id = -6;
    return 0;
  };
  SetMediaInputServices(services);
  // A 320 x 240 game drawn on a 640 x 480 draw screen.
  const int32_t saved[] = {ScreenWidth, ScreenHeight, ScreenScale};
  ScreenWidth = 640;
  ScreenHeight = 480;
  ScreenScale = 2;

  // The third argument is the index of the touch point. With one point, index 0 is the sole valid
  // one, and both 1 and -1 give -1.
  EXPECT_EQ(Evaluate(KeyInput(KeyInputFlags(kKeyDeviceTouch, 1), 1)), -1);
  EXPECT_EQ(Evaluate(KeyInput(KeyInputFlags(kKeyDeviceTouch, 1), -1)), -1);
  EXPECT_EQ(Evaluate(KeyInput(KeyInputFlags(kKeyDeviceTouch, 1), 0)), 320);  // 900 limited to 640, / 2
  EXPECT_EQ(Evaluate(KeyInput(KeyInputFlags(kKeyDeviceTouch, 2), 0)), 25);
  // The id arrives as -6 and is stored without its sign.
  EXPECT_EQ(Evaluate(KeyInput(KeyInputFlags(kKeyDeviceTouch, 3), 0)), 6);
  EXPECT_EQ(Evaluate(KeyInput(KeyInputFlags(kKeyDeviceTouch, 4), 0)), -1);
  // The screen values are globals that later tests would inherit. The checks above are EXPECTs,
  // which go on after a failure, so this restore is reached.
  ScreenWidth = saved[0];
  ScreenHeight = saved[1];
  ScreenScale = saved[2];
}

TEST_F(KeyInputEvaluationTest, BasicKeysAnswerBeforeTheDirections) {
  struct Case {
    const char* name;
    int32_t item;
    int32_t basicKeys;
    bool waiting;
    int32_t expected;
  };
  InputState& input = GameInputState;
  // Each direction and its repeat value are set alike, so the expected numbers do not depend on
  // which of the two is read.
  input.dir4 = input.dir4Repeat = 6;
  input.dir8 = input.dir8Repeat = 9;
  input.vertDir = input.vertRepeat = 8;
  input.horzDir = input.horzRepeat = 6;
  input.buttonHeld = {0, 1, 0, 0};
  input.buttonPressed = {};
  // Without 0x20 the held cancel key is passed over and the direction 6 answers. In the waiting
  // case with 0x20, neither the held key nor the direction ends the wait; the same direction does
  // end it when no key is selected.
  const Case cases[] = {
      {"cancel held", 1, 0x20, false, 11},
      {"cancel not selected", 1, 0x10, false, 6},
      {"eight way", 2, 0, false, 9},
      {"up", 3, 0, false, 8},
      {"down", 4, 0, false, 0},
      {"right", 6, 0, false, 6},
      {"vertical", 7, 0, false, 8},
      {"horizontal", 8, 0, false, 6},
      {"waiting: cancel not new and held", 1, 0x20, true, -999},
      {"waiting: direction without selected keys", 1, 0, true, 6},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Evaluate(KeyInput(KeyInputFlags(kKeyDeviceBasic, c.item, c.basicKeys)), c.waiting), c.expected)
        << c.name;
  }
  GameInputState = InputState();
  EXPECT_EQ(Evaluate(KeyInput(KeyInputFlags(kKeyDeviceBasic, 1, 0x70))), 0);  // nothing pressed stores 0
}

TEST_F(KeyInputEvaluationTest, KeyboardAndPadReadTheirKeyCodes) {
  GameInputState.keys[0x1E] = 1;  // A, held from before
  GameInputState.prevKeys[0x1E] = 1;
  GameInputState.keys[0x1C] = 1;  // Enter never answers a scan
  // The stored code is 100 plus the key index: 0x1E is 30, hence 130. Enter has the lower index
  // 0x1C and is down too, so a plain scan would have stopped at 128.
  EXPECT_EQ(Evaluate(KeyInput(KeyInputFlags(kKeyDeviceKeyboard, 0))), 130);
  EXPECT_EQ(Evaluate(KeyInput(KeyInputFlags(kKeyDeviceKeyboard, 0)), true), -999);  // not newly pressed
  GameInputState.keys[0x30] = 1;                                     // B, new
  EXPECT_EQ(Evaluate(KeyInput(KeyInputFlags(kKeyDeviceKeyboard, 0)), true), 148);

  // Set up by hand, because Evaluate would replace the interpreter and lose keyInputAskedCode.
  list_ = Program({KeyInput(KeyInputFlags(kKeyDeviceKeyboard, 0))});
  interpreter_ = CommandInterpreter();
  StartOn(interpreter_, list_);
  interpreter_.keyInputAskedCode = 131;  // S, not down
  EvaluateKeyInput(interpreter_);
  EXPECT_EQ(Read(kKeyTarget), 0);
  interpreter_.keyInputAskedCode = 128;  // an asked Enter answers although a scan passes it over
  EvaluateKeyInput(interpreter_);
  EXPECT_EQ(Read(kKeyTarget), 128);

  // Pads have no previous-poll test: the first held button answers, waiting or not.
  GameInputState.padBits = 0x20 | 0x40;
  EXPECT_EQ(Evaluate(KeyInput(KeyInputFlags(kKeyDevicePadButtons, 0))), 302);
  EXPECT_EQ(Evaluate(KeyInput(KeyInputFlags(kKeyDevicePadButtons, 0)), true), 302);
}

TEST_F(KeyInputEvaluationTest, NothingIsReadWhileAStringIsTypedOrAStateIsLoaded) {
  GameInputState.mouseX = 77;
  StringInputResult = 1;
  EXPECT_EQ(Evaluate(KeyInput(KeyInputFlags(kKeyDeviceMouse, 1))), -999);
  StringInputResult = 0;
  StateReloadFlag = 1;
  EXPECT_EQ(Evaluate(KeyInput(KeyInputFlags(kKeyDeviceMouse, 1))), -999);
  StateReloadFlag = false;
  // The same request now stores 77, so the two results before came from the flags and not from the
  // request.
  EXPECT_EQ(Evaluate(KeyInput(KeyInputFlags(kKeyDeviceMouse, 1))), 77);
}

TEST_F(KeyInputEvaluationTest, AWaitingReadEndsInTheFrameAKeyIsPressed) {
  list_ = Program({KeyInput(KeyInputFlags(kKeyDeviceMouse, 0, 0x10)), Set(Normal(1), 1)});
  interpreter_ = CommandInterpreter();
  StartOn(interpreter_, list_);
  // Puts the interpreter where the frame loop leaves it while a read waits: on the line after the
  // command, with the wait set.
  interpreter_.line = 1;
  interpreter_.waitKeyInput = 1;
  RunFrames(interpreter_, 2);
  EXPECT_EQ(Read(Normal(1)), 0);
  GameInputState.mousePressed[0] = 1;
  RunFrames(interpreter_, 1);
  EXPECT_EQ(Read(kKeyTarget), 20);
  EXPECT_EQ(Read(Normal(1)), 0);  // the frame's work ends with the evaluation
  RunFrames(interpreter_, 1);
  EXPECT_EQ(Read(Normal(1)), 1);
}

}  // namespace
