/*
 * Turns one reading of the keyboard, pad and mouse into GameInputState. PollInput takes the raw
 * devices from a replaceable InputSource, filters them by window focus and enable switches, adds
 * simulated input, and fills the held flags either live or from a replay frame. The later steps
 * derive presses, latched directions and repeats by comparing those flags with what the previous
 * poll left in memory. This makes the order binding: an entry of memory may be overwritten only
 * after the step that compares with it, and simulated input is cleared near the end, when nothing
 * needs it any more.
 */
#include "engine/shell/input_poll.h"

#include <algorithm>
#include <array>

#include "engine/state/input_replay.h"
#include "engine/state/system_state.h"
#include "engine/state/engine_globals.h"
#include "engine/state/input_state.h"
#include "media/system/window.h"

namespace {

// Key indices (DirectInput numbering).
enum Key : int32_t {
  kKeyEsc = 1, kKeyBackspace = 14, kKeyEnter = 28, kKeyLeftCtrl = 29, kKeyLeftShift = 42, kKeyRightShift = 54,
  kKeySpace = 57, kKeyF2 = 60, kKeyScrollLock = 70, kKeyPad8 = 72, kKeyPad4 = 75, kKeyPad6 = 77, kKeyPad2 = 80,
  kKeyPad0 = 82, kKeyF11 = 87, kKeyF12 = 88, kKeyKanji = 148, kKeyPadEnter = 156, kKeyRightCtrl = 157,
  kKeyPrintScreen = 183, kKeyPause = 197, kKeyUp = 200, kKeyLeft = 203, kKeyRight = 205, kKeyDown = 208,
  kKeyInsert = 210, kKeyLeftWindows = 219, kKeyRightWindows = 220
};

// ReadPad adds these two bits to padBits, so an XInput trigger can be assigned in padButtonBits
// like any other button.
constexpr uint32_t kLeftTriggerBit = 0x4000;
constexpr uint32_t kRightTriggerBit = 0x8000;
constexpr int32_t kTriggerThreshold = 10;
constexpr int32_t kStickThreshold = 50;
// DirectInput's centred reading 0xFFFFFFFF, taken as a signed number.
constexpr int32_t kHatCentred = -1;
constexpr double kPadDeadZone = 0.15;

// The eleven function keys in the order of fnKeys: key index and the flags' first entry.
struct FunctionKey {
  int32_t key;
  FunctionKeyFlag held;
};
// The row number also indexes PollMemory::functionKeys, so both arrays need the same length. Each
// row names its own flag, so the rows need not run in key order.
constexpr std::array<FunctionKey, 11> kFunctionKeys = {{{kKeyF2, kF2Held},      {kKeyF2 + 1, kF3Held},
                                                        {kKeyF2 + 2, kF4Held},  {kKeyF2 + 3, kF5Held},
                                                        {kKeyF2 + 4, kF6Held},  {kKeyF2 + 5, kF7Held},
                                                        {kKeyF2 + 7, kF9Held},  {kKeyF2 + 6, kF8Held},
                                                        {kKeyF2 + 8, kF10Held}, {kKeyF11, kF11Held},
                                                        {kKeyF12, kF12Held}}};

// What PollInput remembers of the previous polls; ResetInputState leaves it alone.
struct PollMemory {
  // The byte entries are the held states of the last poll; a press is a held flag whose entry here
  // is still 0.
  uint8_t ctrl = 0;
  uint8_t screenshot = 0;
  uint8_t windowsKey = 0;
  uint8_t esc = 0;
  std::array<uint8_t, 4> buttons{};
  std::array<uint8_t, 4> directions{};
  std::array<uint8_t, 11> functionKeys{};
  int32_t dir8 = 0;
  // Polls for which dir8 has stayed the same; 0 in the poll where it changed.
  int32_t directionRepeat = 0;
  std::array<bool, 2> wasActive{};  // at the previous poll, and the one before
  bool firstPoll = true;
};

PollMemory memory;

// A function-local static is built at its first use, so it is ready whatever the order in which
// globals are initialised. It is returned by reference because SetInputSource assigns through it.
InputSource& Source() {
  static InputSource source = LibraryInputSource();
  return source;
}

uint8_t Flag(bool value) { return value ? 1 : 0; }

// Key codes are the table index plus 100: code 130 means entry 30. The subtraction is done in 64
// bits so that a code near the lowest int32 cannot overflow, and a code outside the table counts
// as not held.
bool KeyOfCode(const InputState& in, int32_t code) {
  const int64_t index = int64_t{code} - 100;
  return index >= 0 && index < kKeyTableSize && in.keys[static_cast<size_t>(index)] != 0;
}

// There is no range check, so index must lie inside the key table.
bool Key(const InputState& in, int32_t index) { return in.keys[static_cast<size_t>(index)] != 0; }

int32_t SystemValue(int32_t number) { return GameSystemState.variables[static_cast<size_t>(number)]; }

// A diagonal turns to the cardinal that was not held before, and to up or down when neither
// neighbour was.
int32_t ResolveDiagonal(int32_t angle, int32_t lastCardinal) {
  // Angles are hundredths of a degree, clockwise from up. A hat moving from right (9000) to
  // up-right (4500) gives 0, so the newly added direction wins.
  switch (angle) {
    case 4500:
      return lastCardinal == 0 ? 9000 : 0;
    case 13500:
      return lastCardinal == 9000 ? 18000 : (lastCardinal == 18000 ? 9000 : 18000);
    case 22500:
      return lastCardinal == 18000 ? 27000 : 18000;
    default:  // 31500
      return lastCardinal == 27000 ? 0 : (lastCardinal == 0 ? 27000 : 0);
  }
}

void ReadPad(InputState& in, bool padOn) {
  const InputSource& source = Source();
  in.padBits = 0;
  in.padDirectInput = {};
  in.padXInput = {};
  // A zeroed hat would mean up, so each hat starts as centred and stays so when the pad is off.
  for (uint32_t& pov : in.padDirectInput.pov) pov = static_cast<uint32_t>(kHatCentred);
  bool xinput = false;
  if (padOn) {
    in.padBits = static_cast<uint32_t>(source.getPadBits(1));
    source.getPadDirectInputState(1, &in.padDirectInput);
    source.getPadXInputState(1, &in.padXInput);
    xinput = source.isXInputPad(1) == 1;
    // From 10 upwards a trigger also counts as a button; a reading of 9 sets no bit.
    if (xinput && in.padXInput.leftTrigger >= kTriggerThreshold) in.padBits |= kLeftTriggerBit;
    if (xinput && in.padXInput.rightTrigger >= kTriggerThreshold) in.padBits |= kRightTriggerBit;
    // One centred reading makes the hat usable for ReadLiveDirections; nothing in this function
    // turns it off again.
    if (static_cast<int32_t>(in.padDirectInput.pov[0]) == kHatCentred) in.hatUsable = 1;
  }
  // Analog values.
  in.stickX = padOn ? in.padDirectInput.x : 0;
  in.stickY = padOn ? in.padDirectInput.y : 0;
  in.stickRX = padOn ? in.padDirectInput.rx : 0;
  in.stickRY = padOn ? in.padDirectInput.ry : 0;
  in.stickZ = padOn ? in.padDirectInput.z : 0;
  // -1 says there is no trigger to read, as distinct from 0 for one that is released.
  in.triggerLeft = padOn && xinput ? in.padXInput.leftTrigger : -1;
  in.triggerRight = padOn && xinput ? in.padXInput.rightTrigger : -1;
  // Hat.
  if (!padOn) {
    in.hatRaw = in.hatLastCardinal = in.hatResolved = kHatCentred;
    return;
  }
  in.hatRaw = static_cast<int32_t>(in.padDirectInput.pov[0]);
  if (in.hatRaw >= 0 && in.hatRaw < 36000 && in.hatRaw % 9000 == 0) {
    in.hatLastCardinal = in.hatResolved = in.hatRaw;
  } else if (in.hatRaw >= 0 && in.hatRaw < 36000 && in.hatRaw % 9000 == 4500) {
    // hatLastCardinal is left alone here, so holding the diagonal gives the same answer in each
    // poll.
    in.hatResolved = ResolveDiagonal(in.hatRaw, in.hatLastCardinal);
  }
}

void ReadLiveDirections(InputState& in, bool active) {
  const bool stickOn = SystemValue(kSysPadStickDirection) != 0;
  const bool hatOn = in.hatUsable != 0 && SystemValue(kSysPadHatDirection) != 0 && in.hatRaw != kHatCentred;
  // Both ends of a sector are included, so a diagonal belongs to two directions: 4500 lies in up
  // (0 to 4500) and in right (4500 to 13500). Up needs two ranges because the angle wraps round at
  // 36000.
  const auto hatIn = [&](int32_t low, int32_t high) { return hatOn && in.hatRaw >= low && in.hatRaw <= high; };
  // The stick and the keys need both focus and the direction's switch. A simulated direction,
  // tested separately below, needs neither.
  const auto live = [&](InputDirection d, bool stick, int32_t key, int32_t padKey) {
    return active && in.dirEnabled[d] != 0 && ((stickOn && stick) || Key(in, key) || Key(in, padKey));
  };
  in.dirHeld[kDirUp] = Flag(in.simDir[kDirUp] != 0 || live(kDirUp, in.stickY <= -kStickThreshold, kKeyUp, kKeyPad8) ||
                            hatIn(0, 4500) || hatIn(31500, 36000));
  in.dirHeld[kDirDown] = Flag(in.simDir[kDirDown] != 0 ||
                              live(kDirDown, in.stickY >= kStickThreshold, kKeyDown, kKeyPad2) || hatIn(13500, 22500));
  in.dirHeld[kDirLeft] = Flag(in.simDir[kDirLeft] != 0 ||
                              live(kDirLeft, in.stickX <= -kStickThreshold, kKeyLeft, kKeyPad4) || hatIn(22500, 31500));
  in.dirHeld[kDirRight] = Flag(in.simDir[kDirRight] != 0 ||
                               live(kDirRight, in.stickX >= kStickThreshold, kKeyRight, kKeyPad6) || hatIn(4500, 13500));
}

void ReadMouse(InputState& in, bool active) {
  const InputSource& source = Source();
  const bool mouseOn = active && in.mouseEnabled != 0;
  in.mouseHeldNow = {};
  in.mousePressed = {};
  // Draw-screen pixels of this poll; a coordinate that nothing gave keeps the last one read.
  int x = in.rawMouseX;
  int y = in.rawMouseY;
  if (mouseOn) source.getMousePosition(&x, &y);
  // Simulated coordinates replace the real ones axis by axis, and count even when the mouse is
  // off.
  if (in.simMouseX != kNoSimulatedMouse) x = in.simMouseX;
  if (in.simMouseY != kNoSimulatedMouse) y = in.simMouseY;
  const bool readX = mouseOn || in.simMouseX != kNoSimulatedMouse;
  const bool readY = mouseOn || in.simMouseY != kNoSimulatedMouse;
  const bool inside = x >= 0 && x <= ScreenWidth && y >= 0 && y <= ScreenHeight;
  const int buttons = mouseOn ? source.getMouseButtons() : 0;
  const struct {
    MouseButton button;
    int bit;
    uint8_t simulated;
  } kinds[] = {{kMouseLeft, 1, in.simMouseLeft}, {kMouseRight, 2, in.simMouseRight}, {kMouseMiddle, 4, in.simMouseMiddle}};
  for (const auto& k : kinds) {
    // Outside the screen only a drag that started inside still counts.
    const bool wasHeld = in.mouseHeld[k.button] != 0;
    const bool held = k.simulated != 0 || (mouseOn && (buttons & k.bit) != 0 && (inside || wasHeld));
    in.mouseHeldNow[k.button] = Flag(held);
    in.mousePressed[k.button] = Flag(held && !wasHeld);
  }
  // Stored after the loop, which still compares with the previous poll's mouseHeld.
  in.mouseHeld = in.mouseHeldNow;
  if (in.simWheelSet != 0) {
    in.wheel = in.simWheel;
  } else if (mouseOn) {
    const int rotation = source.getMouseWheel(1);
    // wasActive still describes the two previous polls, because PollInput shifts it at its end.
    // When focus returns, the wheel therefore gives 0 for two polls, so rotation gathered in the
    // meantime is not passed on.
    in.wheel = memory.wasActive[0] && memory.wasActive[1] ? rotation : 0;
  }
  in.rawMouseX = x;
  in.rawMouseY = y;
  // Without the cursor setting the cursor hides over the game screen and shows over the title
  // bar and while the window is inactive.
  if (SystemValue(kSysMousePointerShown) == 0) {
    // At y = -1 neither of the two position branches applies, so the cursor keeps its state on
    // that row.
    const bool visible = source.isCursorVisible() != 0;
    if (!active) {
      source.setCursorVisible(1);
    } else if (y < -1 && !visible) {
      source.setCursorVisible(1);
    } else if (y >= 0 && visible) {
      source.setCursorVisible(0);
    }
  }
  // A position already in the game's pixels is not divided again: without a read it stays.
  if (readX) in.mouseX = DrawScreenToGamePixel(x, ScreenWidth);
  if (readY) in.mouseY = DrawScreenToGamePixel(y, ScreenHeight);
  in.mouseDX = in.mouseX - in.prevMouseX;
  in.mouseDY = in.mouseY - in.prevMouseY;
  in.prevMouseX = in.mouseX;
  in.prevMouseY = in.mouseY;
}

void ReadFixedKeys(InputState& in, bool active) {
  in.ctrlHeld = Flag(active && (Key(in, kKeyLeftCtrl) || Key(in, kKeyRightCtrl)));
  in.shiftHeld = Flag(active && (Key(in, kKeyLeftShift) || Key(in, kKeyRightShift)));
  in.screenshotKeyHeld =
      Flag(active && (Key(in, kKeyPrintScreen) || Key(in, kKeyScrollLock) || Key(in, kKeyPause)));
  // Presses have to be taken before memory receives the new held states below.
  in.ctrlPressed = Flag(in.ctrlHeld && !memory.ctrl);
  in.screenshotKeyPressed = Flag(in.screenshotKeyHeld && !memory.screenshot);
  memory.ctrl = in.ctrlHeld;
  memory.screenshot = in.screenshotKeyHeld;
  // Read from rawKeys, which is not filtered by focus or key switches, so a Windows key press is
  // seen even as the window loses focus. HandleHotKeys relies on that press to restore full screen
  // later.
  in.winKeyHeld = Flag(in.rawKeys[kKeyLeftWindows] != 0 || in.rawKeys[kKeyRightWindows] != 0);
  in.winKeyPressed = Flag(in.winKeyHeld && !memory.windowsKey);
  memory.windowsKey = in.winKeyHeld;
}

// The decide, cancel and sub buttons on the keys and the pad. The game's view honours the
// simulation and the group switches; the replay controls read the devices alone.
std::array<bool, 3> LiveButtons(const InputState& in, bool gameView) {
  const std::array<int32_t, 3>& keys = GameSystemState.keyboardKeyCodes;
  const std::array<int32_t, 3>& bits = GameSystemState.padButtonBits;
  const auto pad = [&](int32_t b) { return (in.padBits & static_cast<uint32_t>(bits[static_cast<size_t>(b)])) != 0; };
  // No focus test is needed here: without focus padBits is 0 and in.keys holds nothing but
  // simulated keys.
  std::array<bool, 3> devices = {
      pad(0) || KeyOfCode(in, keys[0]) || Key(in, kKeyEnter) || Key(in, kKeySpace) ||
          (gameView && Key(in, kKeyPadEnter)),
      pad(1) || KeyOfCode(in, keys[1]) || Key(in, kKeyPad0) || Key(in, kKeyInsert) || Key(in, kKeyEsc) ||
          Key(in, kKeyBackspace) || (!gameView && Key(in, kKeyKanji)),
      pad(2) || Key(in, kKeyLeftShift) || Key(in, kKeyRightShift) || KeyOfCode(in, keys[2])};
  if (!gameView) return devices;
  std::array<bool, 3> held{};
  // The switch holds back the devices only; a simulated button passes regardless.
  for (size_t b = 0; b < 3; ++b) held[b] = in.simButton[b] != 0 || (in.buttonEnabled[b] != 0 && devices[b]);
  return held;
}

void LivePoll(InputState& in, bool active, bool record) {
  ReadLiveDirections(in, active);
  ReadMouse(in, active);
  ReadFixedKeys(in, active);
  const std::array<bool, 3> buttons = LiveButtons(in, true);
  for (size_t b = 0; b < 3; ++b) in.liveButtonHeld[b] = Flag(buttons[b]);
  in.liveButtonHeld[kButtonFourth] = Flag(active && (in.padBits & kLeftTriggerBit) != 0);
  in.escHeld = Flag(Key(in, kKeyEsc));
  in.escPressed = Flag(in.escHeld && !memory.esc);
  memory.esc = in.escHeld;
  // Presses and hold counters are taken from buttonHeld, while liveButtonHeld reports the live
  // side. The two are equal here and can differ in ReplayPoll.
  in.buttonHeld = in.liveButtonHeld;
  if (!record) return;
  // One byte holds a poll: bits 0 to 3 the directions, bits 4 to 7 the buttons. Direction entries
  // 0 and 2 with button entry 0 give 1 + 4 + 16 = 21. Switches and simulation are already applied,
  // so a replay needs neither.
  uint8_t value = 0;
  for (int d = 0; d < 4; ++d) value |= static_cast<uint8_t>(in.dirHeld[static_cast<size_t>(d)] << d);
  for (int b = 0; b < 4; ++b) value |= static_cast<uint8_t>(in.liveButtonHeld[static_cast<size_t>(b)] << (4 + b));
  GameInputReplay.RecordPoll(value);
}

void ReplayPoll(InputState& in) {
  const std::array<bool, 3> buttons = LiveButtons(in, false);
  for (size_t b = 0; b < 3; ++b) in.liveButtonHeld[b] = Flag(buttons[b]);
  // The frame has the recorded order, four directions and then four buttons.
  const std::array<uint8_t, 8> frame = GameInputReplay.PlayReplayFrame();
  for (size_t d = 0; d < 4; ++d) in.dirHeld[d] = frame[d];
  for (size_t b = 0; b < 4; ++b) in.buttonHeld[b] = frame[4 + b];
}

// The newer press takes an axis; a release gives it back to the other direction if held.
void UpdateAxisLatch(std::array<uint8_t, 2>& latch, bool first, bool firstPressed, bool second, bool secondPressed) {
  // With up held, pressing down gives {0, 1}; releasing down clears its entry and, as up is still
  // held, gives {1, 0} again. If both are pressed in the same poll, the second test runs later and
  // the second direction wins. With neither held, both entries end at 0.
  if (firstPressed) latch = {1, 0};
  if (!first) {
    latch[0] = 0;
    if (second) latch = {0, 1};
  }
  if (secondPressed) latch = {0, 1};
  if (!second) {
    latch[1] = 0;
    if (first) latch = {1, 0};
  }
}

// Directions are coded like a numeric keypad: 8 up, 2 down, 4 left, 6 right and 0 none, so up with
// left gives 7. This must run before PollInput stores dirHeld and dir8 in memory, since it
// compares with both.
void UpdateDirections(InputState& in) {
  std::array<bool, 4> held{};
  std::array<bool, 4> pressed{};
  for (size_t d = 0; d < 4; ++d) {
    held[d] = in.dirHeld[d] != 0;
    pressed[d] = held[d] && memory.directions[d] == 0;
  }
  UpdateAxisLatch(in.vertLatch, held[kDirUp], pressed[kDirUp], held[kDirDown], pressed[kDirDown]);
  UpdateAxisLatch(in.horzLatch, held[kDirLeft], pressed[kDirLeft], held[kDirRight], pressed[kDirRight]);
  const bool left = in.horzLatch[0] != 0;
  const bool right = in.horzLatch[1] != 0;
  if (in.vertLatch[0] != 0) {
    in.dir8 = left ? 7 : (right ? 9 : 8);
  } else if (in.vertLatch[1] != 0) {
    in.dir8 = left ? 1 : (right ? 3 : 2);
  } else {
    in.dir8 = left ? 4 : (right ? 6 : 0);
  }
  in.vertDir = in.vertLatch[0] != 0 ? 8 : (in.vertLatch[1] != 0 ? 2 : 0);
  in.horzDir = left ? 4 : (right ? 6 : 0);
  const bool latched = in.vertLatch[0] || in.vertLatch[1] || left || right;
  // The latched test keeps the count at 0 while nothing is held; otherwise an unchanged 0 would
  // count like a held direction. A change of dir8 starts the wait again, even from up to up-right.
  memory.directionRepeat = !latched || in.dir8 != memory.dir8 ? 0 : memory.directionRepeat + 1;

  // The 4-way latch: the latest press wins; a release hands it to a held direction.
  static constexpr std::array<std::array<int32_t, 3>, 4> kTakers = {
      {{kDirDown, kDirLeft, kDirRight}, {kDirUp, kDirLeft, kDirRight}, {kDirRight, kDirUp, kDirDown},
       {kDirLeft, kDirUp, kDirDown}}};
  static constexpr std::array<int32_t, 4> kCodes = {8, 2, 4, 6};
  // When several keys go down in one poll the last entry wins: up (0) and right (3) together leave
  // only right latched. If right is then released while up is held, the latch is empty and
  // kTakers[3] tries left, then up, which takes over.
  for (size_t d = 0; d < 4; ++d) {
    if (pressed[d]) {
      in.dir4Latch = {};
      in.dir4Latch[d] = 1;
    } else if (!held[d]) {
      in.dir4Latch[d] = 0;
      if (std::none_of(in.dir4Latch.begin(), in.dir4Latch.end(), [](uint8_t v) { return v != 0; })) {
        for (int32_t taker : kTakers[d]) {
          if (held[static_cast<size_t>(taker)]) {
            in.dir4Latch[static_cast<size_t>(taker)] = 1;
            break;
          }
        }
      }
    }
  }
  in.dir4 = 0;
  in.dir4Pressed = 0;
  for (size_t d = 0; d < 4; ++d) {
    if (in.dir4Latch[d] != 0) in.dir4 = kCodes[d];
    in.dirPressed[d] = Flag(pressed[d]);
    if (pressed[d]) in.dir4Pressed = kCodes[d];
  }
  // Gives the new direction in the poll of a change. Letting go of everything gives 0, the same as
  // no change.
  in.dir8Changed = in.dir8 != memory.dir8 ? in.dir8 : 0;
  // The axis direction must be newly pressed as well as latched, so one that merely takes over
  // when its opposite is released gives 0.
  in.vertPressed = (in.vertDir == 8 && pressed[kDirUp]) ? 8 : ((in.vertDir == 2 && pressed[kDirDown]) ? 2 : 0);
  in.horzPressed = (in.horzDir == 4 && pressed[kDirLeft]) ? 4 : ((in.horzDir == 6 && pressed[kDirRight]) ? 6 : 0);
  // The repeats start as the plain presses; PollInput overwrites them in the polls where RepeatsAt
  // is true.
  in.dir4Repeat = in.dir4Pressed;
  in.dir8Repeat = in.dir8Changed;
  in.vertRepeat = in.vertPressed;
  in.horzRepeat = in.horzPressed;
}

// Repeat delay and interval in polls: the 60-per-second settings divided by the frame step,
// never below 1 (the frame step itself counts as at least 1).
bool RepeatsAt(int32_t heldPolls) {
  // With settings 20 and 5 and a frame step of 2, the delay is 10 and the interval 2, so counts
  // 10, 12, 14 and so on give true. A count of 0 is always false because the delay is at least 1,
  // and the lower limit on the interval keeps the remainder from dividing by zero.
  const int32_t step = std::max(FrameStep, 1);
  const int32_t delay = std::max(SystemValue(kSysKeyRepeatFirstWait) / step, 1);
  const int32_t interval = std::max(SystemValue(kSysKeyRepeatNextWait) / step, 1);
  return heldPolls == delay || (heldPolls > delay && (heldPolls - delay) % interval == 0);
}

void UpdateButtonsAndRepeat(InputState& in) {
  for (size_t b = 0; b < 4; ++b) {
    in.buttonPressed[b] = Flag(in.buttonHeld[b] && !memory.buttons[b]);
    memory.buttons[b] = in.buttonHeld[b];
  }
  // This count is 1 in the poll of the press, while directionRepeat is 0 there, so with the same
  // delay a button repeats one poll sooner than a direction.
  in.decideHoldFrames = in.buttonHeld[kButtonDecide] ? in.decideHoldFrames + 1 : 0;
  in.cancelHoldFrames = in.buttonHeld[kButtonCancel] ? in.cancelHoldFrames + 1 : 0;
}

void UpdateFunctionKeys(InputState& in, bool active) {
  for (size_t i = 0; i < kFunctionKeys.size(); ++i) {
    const FunctionKey& f = kFunctionKeys[i];
    const bool held = active && Key(in, f.key);
    const bool wasHeld = memory.functionKeys[i] != 0;
    in.fnKeys[f.held] = Flag(held);
    // The pressed flag is the entry right after the held one, an order FunctionKeyFlag has to
    // keep. Losing focus ends a hold, so a key still down when focus returns gives a new press.
    in.fnKeys[f.held + 1] = Flag(held && !wasHeld);
    if (f.held == kF10Held) in.fnKeys[kF10Released] = Flag(!held && wasHeld);
    memory.functionKeys[i] = Flag(held);
  }
}

// Simulated input lasts for one poll. Coordinates and wheel go back to the marker
// kNoSimulatedMouse and not to 0, since 0 is a real position.
void UseUpSimulation(InputState& in) {
  in.simButton = {};
  in.simDir = {};
  in.simKeys = {};
  in.simMouseLeft = in.simMouseMiddle = in.simMouseRight = in.simWheelSet = 0;
  in.simMouseX = in.simMouseY = in.simWheel = kNoSimulatedMouse;
}

}  // namespace

InputSource LibraryInputSource() {
  InputSource source;
  source.windowIsActive = &DiVod::Window_IsActive;
  source.setPadDeadZone = &DiVod::Input_SetPadDeadZone;
  source.getPadBits = &DiVod::Input_GetPadBits;
  source.getPadDirectInputState = &DiVod::Input_GetPadDirectInputState;
  source.getPadXInputState = &DiVod::Input_GetPadXInputState;
  source.isXInputPad = &DiVod::Input_IsXInputPad;
  source.getKeyStateAll = &DiVod::Input_GetKeyStateAll;
  source.getMousePosition = &DiVod::Input_GetMousePosition;
  source.getMouseButtons = &DiVod::Input_GetMouseButtons;
  source.getMouseWheel = &DiVod::Input_GetMouseWheel;
  source.isCursorVisible = &DiVod::Window_IsCursorVisible;
  source.setCursorVisible = &DiVod::Window_SetCursorVisible;
  return source;
}

// The old table is copied before the assignment, so the caller can put it back later.
InputSource SetInputSource(const InputSource& source) {
  const InputSource previous = Source();
  Source() = source;
  return previous;
}

// Afterwards the next poll takes a key that is already down as newly pressed, and sets the pad's
// dead zone again.
void ResetInputPollMemory() { memory = PollMemory(); }

// Clears the key tables, counters and simulated input and turns the enable switches on. memory is
// kept, so a button held across the reset does not count as a new press.
void ResetInputState() {
  InputState& in = GameInputState;
  in.wheel = in.mouseDX = in.mouseDY = in.prevMouseX = in.prevMouseY = 0;
  in.decideRepeat = in.cancelRepeat = in.decideHoldFrames = in.cancelHoldFrames = 0;
  in.padBits = 0;
  in.vertLatch = {};
  in.horzLatch = {};
  in.screenshotKeyHeld = in.screenshotKeyPressed = 0;
  in.keys = {};
  in.prevKeys = {};
  UseUpSimulation(in);
  in.keyEnabled.fill(1);
  in.buttonEnabled.fill(1);
  in.dirEnabled.fill(1);
  in.playerButtonEnabled.fill(1);
  in.playerDirEnabled.fill(1);
  in.mouseEnabled = in.padEnabled = in.hatUsable = 1;
  in.escHeld = in.escPressed = 0;
  in.hatRaw = in.hatLastCardinal = in.hatResolved = kHatCentred;
  in.stickX = in.stickY = in.stickRX = in.stickRY = in.stickZ = 0;
  in.triggerLeft = 0;
}

void PollInput() {
  InputState& in = GameInputState;
  const InputSource& source = Source();
  // While a replay's stop is pending or its report is shown the live devices alone are read, and
  // nothing recorded.
  const bool playing = ReplayPlaying != 0 && ReplayStopRequested == 0 && !GameInputReplay.reportOpen;
  const bool record = ReplayPlaying == 0;
  // ReplayPoll does not write Ctrl, Shift or Esc, so without this a replay would keep their last
  // live state.
  in.dirHeld = {};
  in.ctrlHeld = in.shiftHeld = in.escHeld = 0;
  const bool active = source.windowIsActive() != 0;
  if (memory.firstPoll) {
    source.setPadDeadZone(1, kPadDeadZone);
    memory.firstPoll = false;
  }
  const bool padOn = active && in.padEnabled != 0;
  // Taken before the new read, so prevKeys holds the last poll's final flags, with switches and
  // simulation applied.
  in.prevKeys = in.keys;
  source.getKeyStateAll(in.rawKeys.data());
  // Without focus the working table is emptied, while rawKeys keeps the real reading for the
  // Windows keys.
  in.keys = active ? in.rawKeys : std::array<uint8_t, kKeyTableSize>{};
  ReadPad(in, padOn);
  // A real key needs focus and its switch; a simulated one passes without either. The later key
  // tests read this merged table, so it has to be complete before the live or replay step.
  for (size_t i = 0; i < in.keys.size(); ++i) in.keys[i] = Flag((in.keys[i] && in.keyEnabled[i]) || in.simKeys[i]);
  // Noted here because UseUpSimulation clears simKeys at the end of the poll.
  in.enterSimulated = in.simKeys[kKeyEnter];
  in.dir8 = in.dir4 = 0;
  if (playing) {
    ReplayPoll(in);
  } else {
    LivePoll(in, active, record);
  }
  UpdateButtonsAndRepeat(in);
  UpdateDirections(in);
  in.decideRepeat = Flag(RepeatsAt(in.decideHoldFrames));
  in.cancelRepeat = Flag(RepeatsAt(in.cancelHoldFrames));
  // The direction forms share one counter and so repeat in the same poll.
  if (RepeatsAt(memory.directionRepeat)) {
    in.dir4Repeat = in.dir4;
    in.dir8Repeat = in.dir8;
    in.vertRepeat = in.vertDir;
    in.horzRepeat = in.horzDir;
  }
  memory.dir8 = in.dir8;
  memory.directions = in.dirHeld;
  UpdateFunctionKeys(in, active);
  UseUpSimulation(in);
  // The older entry is copied first; the other way round both would hold this poll's state.
  memory.wasActive[1] = memory.wasActive[0];
  memory.wasActive[0] = active;
}
