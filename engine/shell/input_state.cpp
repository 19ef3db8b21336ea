/*
 * Turns the keyboard tables and pad bits in GameInputState into the engine's numeric codes. Both
 * scans answer an asked code on its own; otherwise they go upwards and stop at the first match.
 * The caller owns waitState and passes the same variable in again, which carries a key or button
 * found with resetFlag over to the next waiting scan.
 */
#include "engine/shell/input_state.h"

InputState GameInputState;

namespace {

constexpr int32_t kFirstScannedKey = 2;
constexpr int32_t kLastScannedKey = 146;
constexpr int32_t kFirstKeyCode = 100;
constexpr int32_t kLastKeyCode = 355;
constexpr int32_t kFirstPadCode = 301;
constexpr int32_t kPadCodeCount = 15;

// Escape, Backspace, Enter, both Shift keys, Space, Caps Lock and Kana never answer a scan.
bool IsExcludedKey(int32_t index) {
  switch (index) {
    case 0x01:
    case 0x0E:
    case 0x1C:
    case 0x2A:
    case 0x36:
    case 0x39:
    case 0x3A:
    case 0x70:
      return true;
    default:
      return false;
  }
}

bool KeyDown(int32_t index) { return GameInputState.keyboard[static_cast<size_t>(index)]; }
bool KeyNewlyPressed(int32_t index) {
  return KeyDown(index) && !GameInputState.previousKeyboard[static_cast<size_t>(index)];
}

int32_t PadBit(int32_t button) { return 0x10 << button; }

}  // namespace

int32_t GetPressedKeyCode(bool resetFlag, bool waiting, int32_t& waitState, int32_t askedCode) {
  if (resetFlag) waitState = 0;
  // An asked key counts as soon as it is down, new or not. Code 355 reaches index 255, the last
  // entry of the table.
  if (askedCode >= kFirstKeyCode && askedCode <= kLastKeyCode) {
    return KeyDown(askedCode - kFirstKeyCode) ? askedCode : 0;
  }
  const bool newOnly = resetFlag || waiting;
  int32_t found = 0;
  for (int32_t index = kFirstScannedKey; index <= kLastScannedKey; ++index) {
    if (IsExcludedKey(index) || !KeyDown(index)) continue;
    // waitState holds a key index here, not a code: the key at index 30 is returned as 130 but
    // kept as 30.
    if (newOnly && (!KeyNewlyPressed(index) || index == waitState)) continue;
    found = index;
    break;
  }
  if (resetFlag) waitState = found;
  if (waiting) waitState = 0;
  return found != 0 ? kFirstKeyCode + found : 0;
}

int32_t GetPressedPadCode(bool resetFlag, bool waiting, int32_t& waitState, int32_t askedCode) {
  if (resetFlag) waitState = 0;
  const int32_t held = GameInputState.padButtons;
  const int32_t fresh = held & ~GameInputState.previousPadButtons;
  if (askedCode >= kFirstPadCode && askedCode < kFirstPadCode + kPadCodeCount) {
    return (held & PadBit(askedCode - kFirstPadCode)) != 0 ? askedCode : 0;
  }
  const bool newOnly = resetFlag || waiting;
  int32_t found = 0;
  for (int32_t button = 0; button < kPadCodeCount; ++button) {
    const int32_t code = kFirstPadCode + button;
    // Unlike in the key scan, waitState holds the full code (301, not 0) and is compared even when
    // neither flag is set, so a plain scan passes over that button too.
    if ((held & PadBit(button)) == 0 || code == waitState) continue;
    if (newOnly && (fresh & PadBit(button)) == 0) continue;
    found = code;
    break;
  }
  if (resetFlag) waitState = found;
  if (waiting) waitState = 0;
  return found;
}
