#pragma once

// The key-input command's evaluation (command 123): the state of one input device stored into a
// variable, at once or, while the command waits, in the first frame that gives a non-zero value.

#include <cstdint>
#include <string>

class CommandInterpreter;

// Device kinds (bits 8-11 of argument 2).
inline constexpr int32_t kKeyDeviceBasic = 0;
inline constexpr int32_t kKeyDeviceKeyboard = 1;
inline constexpr int32_t kKeyDevicePadButtons = 2;
inline constexpr int32_t kKeyDeviceMouse = 3;
inline constexpr int32_t kKeyDevicePadAxes = 4;
inline constexpr int32_t kKeyDevicePadPov = 5;
inline constexpr int32_t kKeyDeviceTouch = 6;

// Evaluates the key-input command (the command at line, or at line - 1 while waitKeyInput is
// set) and stores its value; clears waitKeyInput when a waiting read found its value.
void EvaluateKeyInput(CommandInterpreter& interpreter);

// The media-library operations the interpreter uses, replaceable as a whole (tests install their
// own). Installed at start: the library's key-input handles and IME switch, and touch points
// (draw-screen pixels, as the library gives them). A null member answers neutrally: no handle is
// made (-1), a handle reports cancelled (2) and an empty text, there are no touch points.
struct MediaInputServices {
  int32_t (*keyInputGetState)(int32_t handle) = nullptr;
  std::string (*keyInputGetString)(int32_t handle) = nullptr;
  void (*keyInputDelete)(int32_t handle) = nullptr;
  // A handle for up to maxLength bytes, -1 on failure.
  int32_t (*keyInputMake)(int32_t maxLength, bool cancelAllowed) = nullptr;
  void (*keyInputActivate)(int32_t handle) = nullptr;
  void (*keyInputSetString)(int32_t handle, const std::string& text) = nullptr;
  void (*imeSetEnabled)(bool enabled) = nullptr;
  int32_t (*touchCount)() = nullptr;
  // Negative on failure.
  int32_t (*touchPoint)(int32_t number, int32_t& x, int32_t& y, int32_t& identifier) = nullptr;
};

// The media library's operations, installed at start.
MediaInputServices LibraryMediaInputServices();

// Installs the services and returns the previous ones.
MediaInputServices SetMediaInputServices(const MediaInputServices& services);
const MediaInputServices& GetMediaInputServices();

// The key-input handle operations through the services: 0 typing, 1 confirmed, 2 cancelled.
int32_t KeyInputState(int32_t handle);
std::string KeyInputString(int32_t handle);
void KeyInputDelete(int32_t handle);
int32_t KeyInputMake(int32_t maxLength, bool cancelAllowed);
void KeyInputActivate(int32_t handle);
void KeyInputSetString(int32_t handle, const std::string& text);
void ImeSetEnabled(bool enabled);
