#pragma once

#include <cstdint>

// The library's input front end: keyboard, mouse, touch points and up to 16 pads, with the
// stores the window procedure fills (touch frames, mouse button events, the F10 flag). Device
// work is the platform back end's (DirectInput 8, XInput or the joystick functions).
namespace DiVod {

constexpr int kMaxPads = 16;
constexpr int kMaxTouchPoints = 16;
constexpr int kTouchRingSize = 120;
constexpr int kMouseStoreSize = 64;

struct JoypadDirectInputState {
  int32_t x, y, z, rx, ry, rz;
  int32_t slider[2];
  uint32_t pov[4];
  uint8_t buttons[32];
};

struct JoypadXInputState {
  uint8_t buttons[16];
  uint8_t leftTrigger, rightTrigger;
  int16_t thumbLX, thumbLY, thumbRX, thumbRY;
};

struct PadMotor {
  int playing;
  int power;
  int duration;
  int elapsed;
  int lastTick;
  int lastSendTick;
  int sentPlaying;
  int sentPower;
  void* effect;
};

struct JoypadData {
  int lastUpdateTick;
  PadMotor motor[2];
  int deadZoneChanged;
  int deadZone;
  double deadZoneValue;
  int buttonCount;
  JoypadDirectInputState directInputState;
  JoypadXInputState xinputState;
  int xinputIndex;
  void* device;
  void* event;
  int capabilities[2];
  wchar_t instanceName[260];
  wchar_t productName[260];
  uint8_t instanceGuid[16];
  uint8_t productGuid[16];
};

struct TouchPoint {
  int32_t device, id, x, y, reserved;
};

struct TouchFrame {
  uint64_t time;
  int32_t pointCount;
  TouchPoint points[kMaxTouchPoints];
};

struct MouseClick {
  int32_t zero, button, x, y;
};

struct MouseButtonEvent {
  int32_t kind, button, x, y, synthetic;
};

template <typename T>
struct InputRing {
  T entries[kTouchRingSize];
  int count;
  int next;
  void Push(const T& value) {
    entries[next] = value;
    next = (next + 1) % kTouchRingSize;
    if (count < kTouchRingSize) ++count;
  }
};

struct InputSystem {
  int initialised;
  int useDirectInput;
  int directInputOff;
  // Back end.
  void* directInput;  // IDirectInput8W, or kJoystickFunctions when the joystick functions serve
  void* keyboardDevice;
  void* keyboardEvent;
  void* mouseDevice;
  void* xinputLibrary;
  void* xinputGetState;
  void* xinputSetState;
  int xinputPadCount;
  int platformStarting;
  int padCount;
  JoypadData pads[kMaxPads];
  int keyToPad[kMaxPads][32][4];
  int keyToPadFilled;
  uint8_t keyboardState[256];
  int lastKeyboardTick;
  int keyboardUpdating;
  int mouseButtonsValid;
  uint8_t mouseButtonBytes[5];
  int directInputWheel;
  int f10Held;
  MouseClick clicks[kMouseStoreSize];
  int clickCount;
  MouseButtonEvent buttonEvents[kMouseStoreSize];
  int buttonEventCount;
  MouseButtonEvent lastButtonEvent[3];
  int lastButtonEventValid[3];
  TouchFrame currentTouch;
  InputRing<TouchFrame> touchHistory;
  InputRing<TouchPoint> touchDown;
  InputRing<TouchPoint> touchUp;
  int primaryTouchDevice, primaryTouchId, primaryTouchIndex;
  int defaultDeadZoneSet;
  int defaultDeadZone;
  double defaultDeadZoneValue;
};

inline void* const kJoystickFunctions = reinterpret_cast<void*>(static_cast<intptr_t>(-1));

InputSystem& Input_State();

// Public queries.
int Input_IsKeyHeld(int keyIndex);
int Input_CheckAnyInput(int flags);
int Input_GetKeyStateAll(uint8_t* keys);
int Input_IsXInputPad(int padNumber);
int Input_GetPadDirectInputState(int padNumber, JoypadDirectInputState* state);
int Input_GetPadXInputState(int padNumber, JoypadXInputState* state);
int Input_GetPadBits(int padNumber);
int Input_GetMouseButtons();
int Input_GetMousePosition(int* x, int* y);
int Input_GetMouseWheel(int clear);
int Input_GetTouchCount();
int Input_GetTouchPoint(int index, int* x, int* y, int* id, int* device, int* reserved);
int Input_SetPadDeadZone(int padNumber, double zone);
int Input_SetMousePosition(int x, int y);
int Input_GetPadCount();

// Start, end and per-pump work.
int Input_Initialize();
int Input_Terminate();
int Input_ResetupPads();
int Input_ReleasePads();
int Input_ProcessPadMotors();
int Input_RefreshPadMotors();
int Input_StopPadMotor(int padNumber, int motor);
int Input_RefreshKeyboard(int processMessages);
int Input_SetF10Held();
int Input_ClearF10Held();
int Input_AddTouchFrame(const TouchFrame* frame);
int Input_StoreMouseClick(int button, int x, int y);
int Input_StoreMouseButtonEvent(int button, int x, int y, int kind, int synthetic);
int Input_SetDirectInputUse(int flag);

// Platform back end.
int Input_PlatformStart();
int Input_PlatformEnd();
int Input_SetupPads();
int Input_ReleasePadDevices();
int Input_UpdatePad(int padIndex);
int Input_UpdateKeyboard(int processMessages);
int Input_ReadMouseButtons();
int Input_ReadMouseWheel(int clear);
int Input_SendPadMotors();
int Input_ReacquireDevices();
int Input_ApplyPadDeadZone(JoypadData* pad);
int Input_PadCanVibrate(const JoypadData* pad, int motor);
int Input_IsXInputDevice(const uint8_t* productGuid);
int Input_EnsureStarted();
int Input_SetCursorPos_PF(int x, int y);
// The XInput entry points the pads are read and driven through (XInputGetState,
// XInputSetState) and the library that holds them.
struct XInputEntryPoints {
  void* library;
  void* getState;
  void* setState;
};
// Loads the system's XInput library (xinput1_4, then xinput1_3, then xinput9_1_0) and finds its
// entry points: 0, or -1 when no library loads.
int Input_LoadXInput_PF(XInputEntryPoints* entryPoints);
// The input start finds XInput through this: Input_LoadXInput_PF.
extern int (*g_InputLoadXInput)(XInputEntryPoints* entryPoints);

// Conversions of the back end, shared with the tests.
int Input_XInputAxis(int value, int deadZone, int reversed);
int Input_XInputTriggers(int left, int right, int deadZone);
uint32_t Input_XInputHat(uint16_t buttons);
int Input_JoystickAxis(uint32_t value, int deadZone);

}  // namespace DiVod
