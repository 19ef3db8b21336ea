#pragma once

// Reads the devices once a frame into GameInputState (engine/state/input_state.h) and records
// the game's inputs into the replay, or plays the replay back instead.

#include <cstdint>

#include "media/system/input.h"

// Where PollInput reads the devices: the media library's input and window functions unless a
// test installs its own. Each member follows the library function of the same meaning.
struct InputSource {
  int (*windowIsActive)() = nullptr;
  int (*setPadDeadZone)(int padNumber, double zone) = nullptr;
  int (*getPadBits)(int padNumber) = nullptr;
  int (*getPadDirectInputState)(int padNumber, DiVod::JoypadDirectInputState* state) = nullptr;
  int (*getPadXInputState)(int padNumber, DiVod::JoypadXInputState* state) = nullptr;
  int (*isXInputPad)(int padNumber) = nullptr;
  int (*getKeyStateAll)(uint8_t* keys) = nullptr;
  int (*getMousePosition)(int* x, int* y) = nullptr;
  int (*getMouseButtons)() = nullptr;
  int (*getMouseWheel)(int clear) = nullptr;
  int (*isCursorVisible)() = nullptr;
  int (*setCursorVisible)(int flag) = nullptr;
};

// The library's functions.
InputSource LibraryInputSource();
// Installs a source and returns the previous one.
InputSource SetInputSource(const InputSource& source);

// Puts GameInputState into its start state: switches on, simulations off, latches and counters
// cleared. PollInput's own memory of the previous poll is kept.
void ResetInputState();

// Reads the devices into GameInputState; once a frame, and from the modal loops that wait for
// input. While a replay's stop is pending only the live devices are read and nothing is
// recorded, so the end-of-replay report can be closed.
void PollInput();

// Forgets the previous polls (first poll again); for tests that start from a clean device state.
void ResetInputPollMemory();
