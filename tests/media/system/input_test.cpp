/*
 * Runs the library's input layer on faked sources: one controller served by replaced XInput
 * functions, a millisecond clock moved by hand, and keyboard, mouse and touch state written into
 * the shared input state. The library is started once for the whole fixture, so that state
 * outlives a single test, and several tests reset the counters they use before or after. A step
 * that needs new readings moves the clock on first and then sets the held keys, because the key
 * state is stamped with the current tick. The conversion functions are checked separately, with
 * plain arguments.
 */
#include <windows.h>
#include <xinput.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "media/base/win_api.h"
#include "media/system/input.h"
#include "media/system/system_core.h"
#include "media/system/system_time.h"
#include "media/system/window.h"
#include "tests/support/library_session.h"
#include "tests/support/xinput_pads.h"

using namespace DiVod;

namespace {

// What the fake controller reports at the next refresh. Tests overwrite it, and SetUp zeroes it so
// no button or stick stays pressed from the test before.
XINPUT_GAMEPAD padReport{};
int setStateCalls = 0;

// One controller, on user index 0.
DWORD WINAPI InputXInputGetState(DWORD user, XINPUT_STATE* state) {
  if (user != 0) return ERROR_DEVICE_NOT_CONNECTED;
  // This clears the packet number as well, so it reads 0 in each report even when the gamepad part
  // has changed.
  std::memset(state, 0, sizeof(*state));
  state->Gamepad = padReport;
  return ERROR_SUCCESS;
}

DWORD WINAPI InputXInputSetState(DWORD, XINPUT_VIBRATION*) {
  ++setStateCalls;
  return ERROR_SUCCESS;
}

// SetUp does not reset this. The clock only moves forward across the tests, so a tick stamped by
// an earlier test never comes round again.
uint32_t inputClockNow = 5000;
uint32_t InputClock() { return inputClockNow; }

class Input : public testing::Test {
 protected:
  // The fakes go in before the library starts, so whatever the start asks of XInput is already
  // answered by them.
  static void SetUpTestSuite() {
    TestSupport::SetXInputFunctions(InputXInputGetState, InputXInputSetState);
    ASSERT_EQ(0, TestSupport::StartLibraryWithTitle("InputTest"));
  }
  static void TearDownTestSuite() {
    // The library ends while the fakes are still set, so a call made during the shutdown does not
    // meet cleared functions.
    Library_End();
    TestSupport::SetXInputFunctions(nullptr, nullptr);
  }
  void SetUp() override {
    padReport = XINPUT_GAMEPAD{};
    System_SetMillisecondSource(InputClock);
  }
  void TearDown() override { System_SetMillisecondSource(nullptr); }
  // Readings are refreshed once per millisecond tick; each step moves the fixed clock on.
  static void NextTick() { ++inputClockNow; }
  // A keyboard as the next refresh would leave it, kept by holding the clock on the same tick.
  static void HoldKeys(std::initializer_list<int> keys) {
    // Call this after NextTick, not before: the stamp must equal the clock's tick, or the next
    // reading refreshes the keyboard and the keys set here are lost. The indexes are DirectInput
    // key codes, and 0x80 is the bit that marks a key as down.
    InputSystem& input = Input_State();
    // Each call replaces the held keys instead of adding to them, so an empty list releases
    // everything.
    std::memset(input.keyboardState, 0, sizeof(input.keyboardState));
    for (int key : keys) input.keyboardState[key] = 0x80;
    input.lastKeyboardTick = static_cast<int>(inputClockNow);
  }
};

TEST_F(Input, XInputControllerIsRegisteredOnceWithItsName) {
  ASSERT_EQ(1, Input_GetPadCount());
  EXPECT_EQ(1, Input_IsXInputPad(1));
  EXPECT_EQ(-1, Input_IsXInputPad(2));
  EXPECT_STREQ(L"Controller (XBOX 360 For Windows)", Input_State().pads[0].instanceName);
  EXPECT_EQ(16, Input_State().pads[0].buttonCount);
  JoypadXInputState xinput{};
  // Any value but 0 will do here: it shows that the failing call clears the structure as well as
  // returning -1.
  xinput.thumbLX = 7;
  EXPECT_EQ(-1, Input_GetPadXInputState(2, &xinput));
  EXPECT_EQ(0, xinput.thumbLX) << "zeroed for a pad that is not there";
  JoypadDirectInputState direct{};
  EXPECT_EQ(-1, Input_GetPadDirectInputState(3, &direct));
  // A hat value of 0 would mean "up", so the neutral state of a missing pad carries all bits set
  // instead.
  EXPECT_EQ(0xFFFFFFFFu, direct.pov[0]);
}

TEST_F(Input, XInputReportsBecomePadBits) {
  struct Case {
    const char* name;
    XINPUT_GAMEPAD report;
    int bits;
    int y;
  };
  // The fifth value of a report is the left stick's Y. XInput counts up as positive while the pad
  // state counts it as negative, hence 32767 gives -1000. Directions take the low four bits: up
  // 0x8 and right 0x4 together give 0xC. Button n is 0x10 << (n - 1), so Start as button 8 is
  // 0x800.
  const Case cases[] = {
      {"thumb up: LY 32767 gives Y -1000", {0, 0, 0, 0, 32767, 0, 0}, 0x8, -1000},
      {"thumb down: LY -32768", {0, 0, 0, 0, -32768, 0, 0}, 0x1, 1000},
      {"inside the dead zone", {0, 0, 0, 0, 5000, 0, 0}, 0, 0},
      {"d-pad up and right: hat 4500", {XINPUT_GAMEPAD_DPAD_UP | XINPUT_GAMEPAD_DPAD_RIGHT, 0, 0, 0, 0, 0, 0}, 0xC, 0},
      {"A is button 1", {XINPUT_GAMEPAD_A, 0, 0, 0, 0, 0, 0}, 0x10, 0},
      {"Start is button 8", {XINPUT_GAMEPAD_START, 0, 0, 0, 0, 0, 0}, 0x10 << 7, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    padReport = c.report;
    // Without a new tick the pad would still show the report of the previous case.
    NextTick();
    HoldKeys({});
    EXPECT_EQ(c.bits, Input_GetPadBits(1));
    JoypadDirectInputState state{};
    ASSERT_EQ(0, Input_GetPadDirectInputState(1, &state));
    EXPECT_EQ(c.y, state.y);
  }
}

TEST_F(Input, KeysMapOnlyForPadsOneToSixteen) {
  struct Case {
    const char* name;
    int padNumber;
    int bits;
  };
  // 0x1000 is the flag that adds the keyboard, and the rest is the pad number: 0x1010 is pad 16,
  // 0x1011 pad 17. The fake pad is idle, so 0x10 can come only from the Z key. -5 already has the
  // bit 0x1000 set, so the OR leaves it at -5: the flag is present, and still a negative number
  // maps nothing.
  const Case cases[] = {
      {"0x1000 alone reads pad 1's keys", 0x1000, 0x10},
      {"pad 1 with keys", 0x1001, 0x10},
      {"pad 2 has no keys mapped", 0x1002, 0},
      {"pad 16 has no keys mapped", 0x1010, 0},
      {"pad 17 maps nothing", 0x1011, 0},
      {"a negative pad number maps nothing", -5 | 0x1000, 0},
      {"the lowest number maps nothing", static_cast<int>(0x80001000u), 0},
      {"pad 2 without keys: no such pad", 2, 0},
      {"pad 0 without keys", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NextTick();
    HoldKeys({44});  // Z
    EXPECT_EQ(c.bits, Input_GetPadBits(c.padNumber));
  }
}

TEST_F(Input, AnyInputSkipsLockKeysAndReportsF10FromTheWindow) {
  NextTick();
  HoldKeys({58});
  EXPECT_EQ(0, Input_CheckAnyInput(1)) << "Caps Lock alone is no input";
  HoldKeys({58, 30});
  EXPECT_EQ(30, Input_CheckAnyInput(1));
  HoldKeys({});
  // The key array is empty here, so the 68 can come only from this message. SendMessageW returns
  // after the window has handled it, which makes the change visible to the next call.
  SendMessageW(static_cast<HWND>(Window_GetMainHandle()), 0x046F, 1, 0);
  EXPECT_EQ(68, Input_CheckAnyInput(1));
  // A first parameter of 0 takes the key back; otherwise it would still count as held in later
  // checks.
  SendMessageW(static_cast<HWND>(Window_GetMainHandle()), 0x046F, 0, 0);
  EXPECT_EQ(0, Input_CheckAnyInput(1));
  HoldKeys({44});
  EXPECT_EQ(1, Input_IsKeyHeld(44));
  EXPECT_EQ(0, Input_IsKeyHeld(45));
}

// The waits of System_WaitAnyKey, counted on the test's thread only; the keyboard changes at
// the counts the test chose.
DWORD waitThread = 0;
int waitCount = 0;
int releaseAtWait = 0, pressAtWait = 0;
void WINAPI CountingSleep(DWORD) {
  // The replaced Sleep serves the whole process, so other threads may call it too. Their calls
  // return at once and must not move the count.
  if (GetCurrentThreadId() != waitThread) return;
  ++waitCount;
  // Writing into the key array lasts because the clock stands still: no refresh falls due that
  // would overwrite it.
  InputSystem& input = Input_State();
  if (waitCount == releaseAtWait) input.keyboardState[44] = 0;
  if (waitCount == pressAtWait) input.keyboardState[45] = 0x80;
}

TEST_F(Input, WaitAnyKeyWaitsForTheHeldKeysToBeReleasedThenForAPress) {
  NextTick();
  HoldKeys({44});
  const auto savedSleep = WinApi.Sleep;
  WinApi.Sleep = CountingSleep;
  waitThread = GetCurrentThreadId();
  waitCount = 0;
  // Key 44 is held from the start and goes up at wait 3; key 45 goes down at wait 7. Returning at
  // wait 3 or earlier would mean the held key had been taken for the press.
  releaseAtWait = 3;
  pressAtWait = 7;
  const int key = System_WaitAnyKey();
  WinApi.Sleep = savedSleep;
  EXPECT_EQ(45, key) << "the key pressed after the release, not the one held at the call";
  EXPECT_EQ(7, waitCount);

  // Nothing held: the first press ends the wait.
  HoldKeys({});
  waitCount = 0;
  // The count is already 1 at the first comparison, so 0 means that no release ever happens.
  releaseAtWait = 0;
  pressAtWait = 1;
  WinApi.Sleep = CountingSleep;
  EXPECT_EQ(45, System_WaitAnyKey());
  WinApi.Sleep = savedSleep;
  EXPECT_EQ(1, waitCount);
  HoldKeys({});
}

TEST_F(Input, WheelGivesWholeNotchesAndKeepsTheRest) {
  // A notch is 120 units: 180 gives 1 and leaves 60. Division goes toward zero and the rest keeps
  // its sign, so -250 gives -2 and leaves -10.
  Window_State().wheel = 180;
  EXPECT_EQ(1, Input_GetMouseWheel(0));
  EXPECT_EQ(180, Window_State().wheel) << "no clear asked";
  EXPECT_EQ(1, Input_GetMouseWheel(1));
  EXPECT_EQ(60, Window_State().wheel);
  Window_State().wheel = -250;
  EXPECT_EQ(-2, Input_GetMouseWheel(1));
  EXPECT_EQ(-10, Window_State().wheel);
  Window_State().wheel = 0;
}

TEST_F(Input, MouseButtonEventsAlternateWithSyntheticEntries) {
  InputSystem& input = Input_State();
  input.buttonEventCount = 0;
  // With the flags cleared, the first event of each button is stored as it comes, having no
  // predecessor to alternate with.
  std::memset(input.lastButtonEventValid, 0, sizeof(input.lastButtonEventValid));
  // Two events of kind 0 in a row for button 1 get an entry of kind 1 between them, at -100,-100
  // and marked synthetic. Button 2 alternates by itself and gets none, so four calls leave five
  // entries.
  Input_StoreMouseButtonEvent(1, 10, 20, 0, 0);
  Input_StoreMouseButtonEvent(1, 11, 21, 0, 0);
  Input_StoreMouseButtonEvent(2, 5, 5, 1, 0);
  Input_StoreMouseButtonEvent(2, 6, 6, 0, 0);
  struct Expected {
    int kind, button, x, y, synthetic;
  };
  const Expected expected[] = {
      {0, 1, 10, 20, 0}, {1, 1, -100, -100, 1}, {0, 1, 11, 21, 0}, {1, 2, 5, 5, 0}, {0, 2, 6, 6, 0}};
  ASSERT_EQ(5, input.buttonEventCount);
  for (int index = 0; index < 5; ++index) {
    SCOPED_TRACE(index);
    const MouseButtonEvent& event = input.buttonEvents[index];
    EXPECT_EQ(expected[index].kind, event.kind);
    EXPECT_EQ(expected[index].button, event.button);
    EXPECT_EQ(expected[index].x, event.x);
    EXPECT_EQ(expected[index].y, event.y);
    EXPECT_EQ(expected[index].synthetic, event.synthetic);
  }
  // The store is full at 64 entries and takes nothing more.
  input.buttonEventCount = kMouseStoreSize;
  Input_StoreMouseButtonEvent(4, 0, 0, 0, 0);
  EXPECT_EQ(kMouseStoreSize, input.buttonEventCount);
  input.buttonEventCount = 0;
}

TEST_F(Input, TouchFramesFeedTheDownAndUpRingsAndThePrimaryTouch) {
  InputSystem& input = Input_State();
  input.touchHistory.count = input.touchDown.count = input.touchUp.count = 0;
  TouchFrame frame{};
  frame.pointCount = 2;
  frame.points[0] = {0, 7, 1, 1, 0};
  frame.points[1] = {0, 8, 2, 2, 0};
  Input_AddTouchFrame(&frame);
  EXPECT_EQ(2, input.touchDown.count) << "the first frame puts every point down";
  EXPECT_EQ(7, input.primaryTouchId);
  // Point 7 is missing from this frame, which counts as its lift and adds one entry to the up
  // ring. Point 8 only moved.
  TouchFrame next{};
  next.pointCount = 1;
  next.points[0] = {0, 8, 3, 3, 0};
  Input_AddTouchFrame(&next);
  EXPECT_EQ(1, input.touchUp.count);
  EXPECT_EQ(8, input.primaryTouchId) << "the primary lifted: the first point takes over";
  EXPECT_EQ(1, Input_GetTouchCount());
  int x = 0, y = 0, id = 0;
  EXPECT_EQ(0, Input_GetTouchPoint(0, &x, &y, &id, nullptr, nullptr));
  EXPECT_EQ(3, x);
  EXPECT_EQ(8, id);
  EXPECT_EQ(-1, Input_GetTouchPoint(1, &x, nullptr, nullptr, nullptr, nullptr));
  TouchFrame crowded{};
  crowded.pointCount = 40;  // more than a frame holds: the rest is ignored
  Input_AddTouchFrame(&crowded);
  EXPECT_EQ(kMaxTouchPoints, Input_GetTouchCount());
  TouchFrame empty{};
  Input_AddTouchFrame(&empty);
  EXPECT_EQ(-1, input.primaryTouchDevice);
  EXPECT_EQ(-1, input.primaryTouchId);
  EXPECT_EQ(-1, input.primaryTouchIndex);
}

TEST_F(Input, DeadZoneIsClampedAndStoredAsAFraction) {
  EXPECT_EQ(0, Input_SetPadDeadZone(1, 1.5));
  EXPECT_EQ(1.0, Input_State().pads[0].deadZoneValue);
  // The fraction is also kept in 65536ths, so 1.0 becomes 65536.
  EXPECT_EQ(65536, Input_State().pads[0].deadZone);
  EXPECT_EQ(0, Input_SetPadDeadZone(1, -2));
  EXPECT_EQ(0, Input_State().pads[0].deadZone);
  // The pad's settings outlive the test, so a usual dead zone is left behind. In 65536ths 0.35 is
  // 22937, the value the axis cases below use.
  Input_SetPadDeadZone(1, 0.35);
}

TEST(InputConversions, AxesTriggersHatsAndJoystickValues) {
  struct AxisCase {
    int value, deadZone, reversed, expected;
  };
  const AxisCase axes[] = {{32767, 22937, 1, -1000}, {-32768, 22937, 1, 1000}, {0, 22937, 0, 0},
                           {32767, 0, 0, 1000},      {16384, 0, 0, 500},       {-16384, 0, 0, -500}};
  for (const AxisCase& c : axes) EXPECT_EQ(c.expected, Input_XInputAxis(c.value, c.deadZone, c.reversed)) << c.value;
  // Both triggers share one axis: one pulled fully gives 1000, both pulled fully cancel out to 0.
  EXPECT_EQ(1000, Input_XInputTriggers(255, 0, 0));
  EXPECT_EQ(0, Input_XInputTriggers(255, 255, 0));
  struct HatCase {
    uint16_t buttons;
    uint32_t hat;
  };
  // Bits 0x1, 0x2, 0x4 and 0x8 are up, down, left and right; angles are hundredths of a degree
  // clockwise from up. Of two opposite directions one wins: 0x3 reads as up and 0xC as right.
  const HatCase hats[] = {{0x1, 0},     {0x9, 4500},  {0x8, 9000},  {0xA, 13500}, {0x2, 18000},
                          {0x6, 22500}, {0x4, 27000}, {0x5, 31500}, {0x3, 0},     {0xC, 9000},
                          {0x0, 0xFFFFFFFFu}};
  for (const HatCase& c : hats) EXPECT_EQ(c.hat, Input_XInputHat(c.buttons)) << c.buttons;
  EXPECT_EQ(-1000, Input_JoystickAxis(0, 0));
  EXPECT_EQ(0, Input_JoystickAxis(32767, 0));
  EXPECT_EQ(1000, Input_JoystickAxis(65535, 0));
}

TEST_F(Input, WmiFindsNoXInputDeviceForAnUnknownProduct) {
  const uint8_t product[16] = {0x12, 0x34, 0x56, 0x78};
  // An unknown product is answered with 0, unlike the pad queries, which return -1 for a pad that
  // is not there.
  EXPECT_EQ(0, Input_IsXInputDevice(product));
}

}  // namespace
