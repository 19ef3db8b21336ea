#pragma once

// The engine's one input record, filled once a frame by PollInput (engine/shell/input_poll.h):
// keyboard, pad 1 and mouse folded into four directions, the decide, cancel, sub and fourth
// buttons, the mouse and a few fixed keys. Everything in the game reads input from here.
// Events switch keys and groups off and simulate input for exactly one poll.
//
// The event commands' names for the fields they write:
//   basicKeySimulation  is simButton (decide, cancel, sub) + simDir (up, down, left, right)
//   basicKeyEnabled     is buttonEnabled + dirEnabled
//   basicKeyPlayerUse   is playerButtonEnabled + playerDirEnabled
//   keySimulation       is simKeys
//   mouseSimulation     is simMouseLeft, simMouseMiddle, simMouseRight, simWheelSet, simWheel,
//                       simMouseX, simMouseY

#include <algorithm>
#include <array>
#include <cstdint>

#include "engine/state/engine_globals.h"
#include "media/system/input.h"

inline constexpr int32_t kKeyTableSize = 256;
// Simulated mouse coordinates and wheel: not set.
inline constexpr int32_t kNoSimulatedMouse = -1000;

// The library gives mouse and touch positions in draw-screen pixels (the window scale already
// taken out); the game reads them limited to the draw screen and divided by the screen scale.
inline int32_t DrawScreenToGamePixel(int32_t value, int32_t drawScreenSize) {
  const int32_t limited = std::clamp(value, 0, std::max(drawScreenSize, 0));
  return ScreenScale > 1 ? limited / ScreenScale : limited;
}

// Indices of the arrays below.
enum InputDirection : int32_t { kDirUp = 0, kDirDown = 1, kDirLeft = 2, kDirRight = 3 };
enum InputButton : int32_t { kButtonDecide = 0, kButtonCancel = 1, kButtonSub = 2, kButtonFourth = 3 };
enum MouseButton : int32_t { kMouseLeft = 0, kMouseRight = 1, kMouseMiddle = 2 };
// Entries of fnKeys: held and pressed of F2 .. F12 (F9 before F8, F10 also released).
enum FunctionKeyFlag : int32_t {
  kF2Held, kF2Pressed, kF3Held, kF3Pressed, kF4Held, kF4Pressed, kF5Held, kF5Pressed, kF6Held, kF6Pressed,
  kF7Held, kF7Pressed, kF9Held, kF9Pressed, kF8Held, kF8Pressed, kF10Held, kF10Pressed, kF10Released,
  kF11Held, kF11Pressed, kF12Held, kF12Pressed, kFunctionKeyFlagCount
};

// u8 fields are 0/1 flags; "held" is this poll's state, "pressed" held now and not at the
// previous poll. Directions are keypad codes: 8 up, 2 down, 4 left, 6 right, 7 9 1 3 diagonals.
struct InputState {
  std::array<uint8_t, 3> mouseHeld{};
  std::array<uint8_t, 4> dirHeld{};
  uint8_t ctrlHeld = 0;
  uint8_t shiftHeld = 0;
  uint8_t ctrlPressed = 0;
  std::array<uint8_t, 4> dirPressed{};
  std::array<uint8_t, 2> vertLatch{};  // up, down: which owns the vertical axis
  std::array<uint8_t, 2> horzLatch{};  // left, right
  std::array<uint8_t, 4> dir4Latch{};  // at most one set
  std::array<uint8_t, 3> mouseHeldNow{};
  std::array<uint8_t, 3> mousePressed{};
  int32_t mouseX = 0;  // game pixels
  int32_t mouseY = 0;
  int32_t dir8 = 0;
  int32_t dir4 = 0;  // the most recently pressed held direction
  int32_t dir4Pressed = 0;
  int32_t dir4Repeat = 0;  // dir4Pressed, or dir4 on key-repeat polls
  int32_t dir8Changed = 0;
  int32_t dir8Repeat = 0;
  int32_t wheel = 0;
  int32_t mouseDX = 0;
  int32_t mouseDY = 0;
  int32_t vertDir = 0;
  int32_t vertPressed = 0;
  int32_t vertRepeat = 0;
  int32_t horzDir = 0;
  int32_t horzPressed = 0;
  int32_t horzRepeat = 0;
  std::array<uint8_t, 4> liveButtonHeld{};  // on the live devices, also while a replay plays
  std::array<uint8_t, 4> buttonHeld{};      // as the game sees them
  std::array<uint8_t, 4> buttonPressed{};
  std::array<uint8_t, kFunctionKeyFlagCount> fnKeys{};
  uint8_t screenshotKeyHeld = 0;
  uint8_t screenshotKeyPressed = 0;
  int32_t prevMouseX = 0;
  int32_t prevMouseY = 0;
  int32_t rawMouseX = 0;  // before clamping and scaling, draw-screen pixels
  int32_t rawMouseY = 0;
  std::array<uint8_t, kKeyTableSize> keys{};  // after key switches and simulation
  std::array<uint8_t, kKeyTableSize> rawKeys{};
  std::array<uint8_t, kKeyTableSize> prevKeys{};
  int32_t decideRepeat = 0;
  int32_t cancelRepeat = 0;
  int32_t decideHoldFrames = 0;
  int32_t cancelHoldFrames = 0;
  uint32_t padBits = 0;  // pad 1's buttons, plus 0x4000 and 0x8000 for the XInput triggers
  std::array<uint8_t, 3> simButton{};
  std::array<uint8_t, 4> simDir{};
  std::array<uint8_t, kKeyTableSize> simKeys{};
  uint8_t simMouseLeft = 0;
  uint8_t simMouseMiddle = 0;
  uint8_t simMouseRight = 0;
  uint8_t simWheelSet = 0;
  int32_t simMouseX = 0;  // draw-screen pixels, as the library's position; kNoSimulatedMouse: not set
  int32_t simMouseY = 0;
  int32_t simWheel = 0;
  std::array<uint8_t, kKeyTableSize> keyEnabled{};
  std::array<uint8_t, 3> buttonEnabled{};
  std::array<uint8_t, 4> dirEnabled{};
  std::array<uint8_t, 3> playerButtonEnabled{};  // the player's own control only
  std::array<uint8_t, 4> playerDirEnabled{};
  uint8_t mouseEnabled = 0;
  uint8_t padEnabled = 0;
  uint8_t escHeld = 0;
  uint8_t escPressed = 0;
  uint8_t hatUsable = 0;
  uint8_t winKeyHeld = 0;
  uint8_t winKeyPressed = 0;
  DiVod::JoypadDirectInputState padDirectInput{};
  DiVod::JoypadXInputState padXInput{};
  uint8_t enterSimulated = 0;
  int32_t hatRaw = 0;  // hundredths of degrees, -1 centred
  int32_t hatLastCardinal = 0;
  int32_t hatResolved = 0;
  int32_t stickX = 0;
  int32_t stickY = 0;
  int32_t stickRX = 0;
  int32_t stickRY = 0;
  int32_t triggerLeft = 0;  // 0 .. 255; -1 when pad 1 is not an XInput pad
  int32_t triggerRight = 0;
  int32_t stickZ = 0;
};

extern InputState GameInputState;

// A replay is being played; its end is requested (the frame loop acts on it at the next frame).
extern int32_t ReplayPlaying;
extern int32_t ReplayStopRequested;
