#pragma once

// The polled input record as the event interpreter reads it, and the key-code scans of the
// key-input commands. This is the least the interpreter needs until the input record is built;
// the poll that fills it belongs to the shell.

#include <array>
#include <cstdint>

// Direction codes in numeric-keypad layout: four-way, eight-way, vertical (2, 8 or 0) and
// horizontal (4, 6 or 0).
struct DirectionCodes {
  int32_t fourWay = 0;
  int32_t eightWay = 0;
  int32_t vertical = 0;
  int32_t horizontal = 0;
};

inline constexpr int32_t kKeyTableSize = 256;

struct InputState {
  bool escapeNewlyPressed = false;
  // The key-press command (125) holds Enter down.
  bool enterForcedByKeyPress = false;

  // Mouse position, wheel and buttons (0 left, 1 right, 2 middle).
  int32_t mouseX = 0;
  int32_t mouseY = 0;
  int32_t mouseWheel = 0;
  std::array<bool, 3> mouseHeld{};
  std::array<bool, 3> mouseNewlyPressed{};

  // Confirm, cancel, sub: held, and newly pressed under the key-repeat settings.
  std::array<bool, 3> basicKeyHeld{};
  std::array<bool, 3> basicKeyNewlyPressed{};
  DirectionCodes directionsHeld;
  DirectionCodes directionsNewlyPressed;

  // Keyboard tables by key index, this poll and the previous one.
  std::array<bool, kKeyTableSize> keyboard{};
  std::array<bool, kKeyTableSize> previousKeyboard{};

  // The first pad: button bits (0x10 << n), axes, XInput triggers (0 .. 255, -1 without XInput)
  // and the direction-pad angle in hundredths of a degree (-1 centred).
  int32_t padButtons = 0;
  int32_t previousPadButtons = 0;
  int32_t padX = 0;
  int32_t padY = 0;
  int32_t padZ = 0;
  int32_t padRx = 0;
  int32_t padRy = 0;
  int32_t padLeftTrigger = -1;
  int32_t padRightTrigger = -1;
  int32_t padPovAngle = -1;
};

extern InputState GameInputState;

// The first keyboard key down as 100 + key index (2 .. 146, Escape, Backspace, Enter, both
// Shift keys, Space, Caps Lock and Kana excepted), or the asked code (100 .. 355) when its key is
// down; 0 when none. With resetFlag or waiting only newly pressed keys other than the one kept in
// waitState count. resetFlag first clears waitState, then keeps the key found there; a scan
// with waiting leaves 0 there.
int32_t GetPressedKeyCode(bool resetFlag, bool waiting, int32_t& waitState, int32_t askedCode);

// The same for the first pad's buttons: codes 301 .. 315 for the bits 0x10 .. 0x40000.
int32_t GetPressedPadCode(bool resetFlag, bool waiting, int32_t& waitState, int32_t askedCode);
