/*
 * Turns the state of one input device into a number and stores it in the variable an event command
 * names. EvaluateKeyInput splits the command's flags into device and item, and passes them to a
 * reader for that device; readers take polled values from GameInputState, while keyboard and pad
 * codes come from the system variable services and touch points from the media services. While a
 * command waits, a zero answer keeps the wait alive and a non-zero one is stored and ends it. The
 * rest is a replaceable table of media library functions, with wrappers that supply a fallback for
 * a null member.
 */
#include "engine/interpreter/key_input_evaluation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/data/event_command.h"
#include "engine/data/game_basic_data.h"
#include "engine/interpreter/command_interpreter.h"
#include "engine/interpreter/system_variables.h"
#include "engine/state/input_state.h"
#include "media/system/input.h"
#include "media/system/key_input.h"
#include "media/system/text_input.h"
#include "media/system/window.h"

namespace {

// The longest text a key input holds: 5000 units of up to 4 bytes.
constexpr size_t kLongestKeyInputBytes = 5000 * 4;

int32_t LibraryTouchCount() { return DiVod::Input_GetTouchCount(); }

int32_t LibraryTouchPoint(int32_t number, int32_t& x, int32_t& y, int32_t& identifier) {
  return DiVod::Input_GetTouchPoint(number, &x, &y, &identifier, nullptr, nullptr);
}

int32_t LibraryKeyInputState(int32_t handle) { return DiVod::KeyInput_GetState(handle); }

std::string LibraryKeyInputString(int32_t handle) {
  // One byte more than the longest text, for the terminating zero.
  std::string text(kLongestKeyInputBytes + 1, '\0');
  DiVod::KeyInput_GetString(text.data(), static_cast<int>(text.size()), handle);
  // Cuts the buffer at the first zero byte; otherwise the caller would get a string of 20001
  // bytes, whatever was typed.
  text.resize(std::strlen(text.c_str()));
  return text;
}

void LibraryKeyInputDelete(int32_t handle) { DiVod::KeyInput_Delete(handle); }

int32_t LibraryKeyInputMake(int32_t maxLength, bool cancelAllowed) {
  return DiVod::KeyInput_Make(maxLength, cancelAllowed ? 1 : 0, 0, 0, 0, 0);
}

void LibraryKeyInputActivate(int32_t handle) { DiVod::KeyInput_Activate(handle); }

void LibraryKeyInputSetString(int32_t handle, const std::string& text) {
  DiVod::KeyInput_SetString(text.c_str(), handle);
}

void LibraryImeSetEnabled(bool enabled) { DiVod::Ime_SetEnabled(enabled ? 1 : 0); }

// The media library's key-input handles, IME switch and touch points.
MediaInputServices LibraryServices() {
  MediaInputServices services;
  services.keyInputGetState = LibraryKeyInputState;
  services.keyInputGetString = LibraryKeyInputString;
  services.keyInputDelete = LibraryKeyInputDelete;
  services.keyInputMake = LibraryKeyInputMake;
  services.keyInputActivate = LibraryKeyInputActivate;
  services.keyInputSetString = LibraryKeyInputSetString;
  services.imeSetEnabled = LibraryImeSetEnabled;
  services.touchCount = LibraryTouchCount;
  services.touchPoint = LibraryTouchPoint;
  return services;
}

// The one table that the wrappers below and the touch read go through; SetMediaInputServices
// replaces it as a whole.
MediaInputServices installedServices = LibraryServices();

constexpr double kPi = 3.1415926535;
constexpr int32_t kCentredPov = -1;

// Basic keys of bits 4-6 of argument 2, in the order they are tested.
constexpr int32_t kConfirmBit = 0x10;
constexpr int32_t kCancelBit = 0x20;
constexpr int32_t kSubBit = 0x40;

// Tenths of a degree of a stick: right 0, down 900, left 1800, up 2700; 0 when centred.
int32_t StickDirection(int32_t x, int32_t y) {
  // A centred stick gives the same 0 as one pushed right; StickLength tells the two apart.
  if (x == 0 && y == 0) return 0;
  // y grows downwards, so it is negated; with x as the first operand the angle is measured from
  // up, where it is 0.
  const double radians = std::atan2(static_cast<double>(x), -static_cast<double>(y));
  // The sum stays between 900 and 4500, so the remainder is never negative. Pushed right, the
  // angle is a quarter turn: 2700 + 900 = 3600, which wraps to 0. kPi is slightly below pi, so a
  // quarter turn comes out just above 900 and truncates to 900 rather than 899.
  return (2700 - static_cast<int32_t>(std::trunc(radians / -kPi * 1800.0))) % 3600;
}

int32_t StickLength(int32_t x, int32_t y) {
  // Squared as doubles, so large stick values cannot overflow an int. 1000 and 1000 give 1414.
  const double dx = x;
  const double dy = y;
  return static_cast<int32_t>(std::trunc(std::sqrt(dx * dx + dy * dy)));
}

// Scales 0 to 255 into 0 to 1000. Multiplying first keeps the precision: 128 gives 501.
int32_t TriggerPermille(int32_t trigger) { return trigger * 1000 / 255; }

int32_t MouseValue(int32_t item, int32_t flags, bool waiting) {
  const InputState& input = GameInputState;
  switch (item) {
    case 0: {
      // A wait needs a fresh press, so a button already down does not end it; an immediate read
      // asks whether the button is held.
      const auto& buttons = waiting ? input.mousePressed : input.mouseHeld;
      // Bits 4, 5, 6 select left, right and middle, answered as 20, 21, 22.
      for (int32_t button = 0; button < 3; ++button) {
        // Left is tested first: with left and right both selected and down, the answer is 20.
        if ((flags & (kConfirmBit << button)) != 0 && buttons[static_cast<size_t>(button)])
          return 20 + button;
      }
      return 0;
    }
    case 1:
      return input.mouseX;
    case 2:
      return input.mouseY;
    case 3:
      return input.wheel;
    default:
      return 0;
  }
}

int32_t PadAxisValue(int32_t item) {
  const InputState& input = GameInputState;
  // Stick axes are passed on as polled; the two triggers are scaled to thousandths.
  switch (item) {
    case 1:
      return input.stickY;
    case 2:
      return input.stickX;
    case 3:
      return StickDirection(input.stickX, input.stickY);
    case 4:
      return StickLength(input.stickX, input.stickY);
    case 5:
      return input.stickRY;
    case 6:
      return input.stickRX;
    case 7:
      return StickDirection(input.stickRX, input.stickRY);
    case 8:
      return StickLength(input.stickRX, input.stickRY);
    case 9:
      return TriggerPermille(input.triggerLeft);
    case 10:
      return TriggerPermille(input.triggerRight);
    case 11:
      return input.stickZ;
    default:
      return 0;
  }
}

int32_t PovValue(int32_t item) {
  const int32_t angle = GameInputState.hatRaw;
  // Tested before the ranges, because -1 would otherwise count as up.
  if (angle == kCentredPov) return 0;
  // Angles are hundredths of a degree clockwise from up. The range ends are inclusive, so a
  // diagonal belongs to both neighbours: 4500 is up and right, and answers 8 to item 3 and 6 to
  // item 6.
  const bool up = angle <= 4500 || angle >= 31500;
  const bool down = angle >= 13500 && angle <= 22500;
  const bool left = angle >= 22500 && angle <= 31500;
  const bool right = angle >= 4500 && angle <= 13500;
  switch (item) {
    case 1:
      // Four-way reading takes exact directions alone; a diagonal such as 4500 gives 0. The digits
      // are laid out as on a numeric keypad.
      switch (angle) {
        case 0:
          return 8;
        case 9000:
          return 6;
        case 18000:
          return 2;
        case 27000:
          return 4;
        default:
          return 0;
      }
    case 2: {
      // Clockwise from up in steps of 45 degrees.
      static constexpr int32_t kEightWay[] = {8, 9, 6, 3, 2, 1, 4, 7};
      // Angles between the eight steps give 0, and so does 36000, whose index 8 lies past the
      // table. 13500 has index 3 and gives 3, down and right.
      if (angle % 4500 != 0 || angle / 4500 >= 8) return 0;
      return kEightWay[angle / 4500];
    }
    case 3:
      return up ? 8 : 0;
    case 4:
      return down ? 2 : 0;
    case 5:
      return left ? 4 : 0;
    case 6:
      return right ? 6 : 0;
    case 7:
      return down ? 2 : (up ? 8 : 0);
    case 8:
      return left ? 4 : (right ? 6 : 0);
    default:
      return 0;
  }
}

int32_t TouchValue(CommandInterpreter& interpreter, const EventCommand& command, int32_t item) {
  const int32_t number = interpreter.ResolveIntArgument(CommandArg(command, 3));
  const MediaInputServices& services = installedServices;
  const int32_t count = services.touchCount != nullptr ? services.touchCount() : 0;
  // A point that does not exist gives -1, since 0 is a valid coordinate. With no touchCount
  // service the count is 0, so each number ends here.
  if (number < 0 || number >= count || services.touchPoint == nullptr) return -1;
  int32_t x = 0;
  int32_t y = 0;
  int32_t identifier = 0;
  // A point that was counted can still fail to be read.
  if (services.touchPoint(number, x, y, identifier) < 0) return -1;
  // The library's points are draw-screen pixels with the window scale already taken out: they
  // become game pixels as the mouse position does.
  switch (item) {
    case 1:
      return DrawScreenToGamePixel(x, ScreenWidth);
    case 2:
      return DrawScreenToGamePixel(y, ScreenHeight);
    case 3:
      // INT32_MIN has no positive counterpart in 32 bits, so std::abs must not see it.
      return identifier == INT32_MIN ? INT32_MAX : std::abs(identifier);
    default:
      return -1;
  }
}

// A waiting read takes the buttons newly pressed or repeating, and the directions in their
// pressed-with-repeat forms.
int32_t BasicKeyValue(int32_t item, int32_t flags, bool waiting) {
  const InputState& input = GameInputState;
  // Decide and cancel also count while repeating; sub has no repeat and needs a new press to end a
  // wait.
  const bool counts[] = {
      waiting ? input.buttonPressed[kButtonDecide] || input.decideRepeat : input.buttonHeld[kButtonDecide] != 0,
      waiting ? input.buttonPressed[kButtonCancel] || input.cancelRepeat : input.buttonHeld[kButtonCancel] != 0,
      waiting ? input.buttonPressed[kButtonSub] != 0 : input.buttonHeld[kButtonSub] != 0};
  static constexpr int32_t kBits[] = {kConfirmBit, kCancelBit, kSubBit};
  // Selected buttons come before directions, and decide before cancel before sub. Flags 0x30 with
  // just cancel held give 11, whatever direction is held.
  for (size_t key = 0; key < 3; ++key) {
    if ((flags & kBits[key]) != 0 && counts[key]) return 10 + static_cast<int32_t>(key);
  }
  // A waiting read of a direction gives nothing while a selected confirm or cancel key is held.
  if (waiting && (((flags & kConfirmBit) != 0 && input.buttonHeld[kButtonDecide]) ||
                  ((flags & kCancelBit) != 0 && input.buttonHeld[kButtonCancel]))) {
    // EvaluateKeyInput takes this 0 as no answer yet, so the wait goes on.
    return 0;
  }
  const int32_t fourWay = waiting ? input.dir4Repeat : input.dir4;
  const int32_t eightWay = waiting ? input.dir8Repeat : input.dir8;
  const int32_t vertical = waiting ? input.vertRepeat : input.vertDir;
  const int32_t horizontal = waiting ? input.horzRepeat : input.horzDir;
  // Items 3 to 6 let a single direction through, 7 and 8 a whole axis. Item 0 selects no
  // direction, which leaves a read of the buttons alone.
  switch (item) {
    case 1:
      return fourWay;
    case 2:
      return eightWay;
    case 3:
      return vertical == 8 ? 8 : 0;
    case 4:
      return vertical == 2 ? 2 : 0;
    case 5:
      return horizontal == 4 ? 4 : 0;
    case 6:
      return horizontal == 6 ? 6 : 0;
    case 7:
      return vertical;
    case 8:
      return horizontal;
    default:
      return 0;
  }
}

}  // namespace

void EvaluateKeyInput(CommandInterpreter& interpreter) {
  // Leaves waitKeyInput as it is, so a wait in progress is still there for a later call.
  if (StateReloadFlag || StringInputResult == 1) return;
  const bool waiting = interpreter.waitKeyInput != 0;
  // During a wait the line already stands past the command.
  const EventCommand* command = interpreter.CommandAt(waiting ? interpreter.line - 1 : interpreter.line);
  if (command == nullptr) {
    // With no command to evaluate, the wait could never find a value, so it is dropped.
    interpreter.waitKeyInput = 0;
    return;
  }
  const int32_t flags = CommandArg(*command, 2);
  // Bits 0-3 are the item, 4-6 the buttons, 7 the wait and 8-11 the device. Flags 0x310 read the
  // mouse, item 0, left button.
  const int32_t item = flags & 15;
  int32_t value = 0;
  switch ((flags >> 8) & 15) {
    case kKeyDeviceBasic:
      value = BasicKeyValue(item, flags, waiting);
      break;
    case kKeyDeviceKeyboard:
      if (GetSystemVariableServices().pressedKeyCode != nullptr) {
        // The first argument is false for a read; ExecuteKeyInput passes true when it primes the
        // remembered code before a wait.
        value = GetSystemVariableServices().pressedKeyCode(false, waiting, &interpreter.keyWaitKeyboardCode,
                                                           interpreter.keyInputAskedCode);
      }
      break;
    case kKeyDevicePadButtons:
      if (GetSystemVariableServices().pressedPadCode != nullptr) {
        value = GetSystemVariableServices().pressedPadCode(false, waiting, &interpreter.keyWaitPadCode,
                                                           interpreter.keyInputAskedCode);
      }
      break;
    case kKeyDeviceMouse:
      value = MouseValue(item, flags, waiting);
      break;
    case kKeyDevicePadAxes:
      value = PadAxisValue(item);
      break;
    case kKeyDevicePadPov:
      value = PovValue(item);
      break;
    case kKeyDeviceTouch:
      value = TouchValue(interpreter, *command, item);
      break;
    default:
      break;
  }
  // Zero never ends a wait, even where it is a real reading: a wait on the mouse's x position
  // lasts until x is not 0.
  if (waiting && value == 0) return;
  interpreter.StoreIntResult(CommandArg(*command, 1), value);
  interpreter.waitKeyInput = 0;
}

MediaInputServices LibraryMediaInputServices() { return LibraryServices(); }

MediaInputServices SetMediaInputServices(const MediaInputServices& services) {
  // Copied before the table is overwritten, so the caller can put the old services back.
  const MediaInputServices previous = installedServices;
  installedServices = services;
  return previous;
}

// Refers to the live table: services installed later show through a reference obtained earlier.
const MediaInputServices& GetMediaInputServices() { return installedServices; }

int32_t KeyInputState(int32_t handle) {
  // Reports cancelled rather than typing, so a caller polling for the end of the input is not kept
  // waiting.
  return installedServices.keyInputGetState != nullptr ? installedServices.keyInputGetState(handle) : 2;
}

std::string KeyInputString(int32_t handle) {
  return installedServices.keyInputGetString != nullptr ? installedServices.keyInputGetString(handle)
                                                        : std::string();
}

void KeyInputDelete(int32_t handle) {
  if (installedServices.keyInputDelete != nullptr) installedServices.keyInputDelete(handle);
}

int32_t KeyInputMake(int32_t maxLength, bool cancelAllowed) {
  return installedServices.keyInputMake != nullptr ? installedServices.keyInputMake(maxLength, cancelAllowed)
                                                   : -1;
}

void KeyInputActivate(int32_t handle) {
  if (installedServices.keyInputActivate != nullptr) installedServices.keyInputActivate(handle);
}

void KeyInputSetString(int32_t handle, const std::string& text) {
  if (installedServices.keyInputSetString != nullptr) installedServices.keyInputSetString(handle, text);
}

void ImeSetEnabled(bool enabled) {
  if (installedServices.imeSetEnabled != nullptr) installedServices.imeSetEnabled(enabled);
}
