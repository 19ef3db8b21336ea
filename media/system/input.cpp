/*
 * Answers keyboard, mouse, touch and pad queries out of one shared InputSystem, and files the
 * events handed to it there. A typical keyboard or pad query passes EnsureReady, has the back end
 * refresh the state, then reads the stored copy, while the touch queries read the last frame as it
 * stands. Touch frames and button events are compared with what is already held before they are
 * appended to fixed-size stores. The conversions at the end use their arguments alone and bring
 * raw axes, triggers and hats into common ranges.
 */
#include "media/system/input.h"

#include <cstring>

#include "media/base/log.h"
#include "media/graphics/graphics_calls.h"
#include "media/system/system_time.h"
#include "media/system/window.h"

namespace DiVod {

namespace {
InputSystem inputSystem;

// Every query first waits while the window is inactive, then starts the system on first use;
// the start's result replaces the query's own when it had to run.
bool EnsureReady(int* result) {
  const WindowState& window = Window_State();
  if (window.active == 0 && window.activationInProgress == 0) WaitWhileInactive();
  if (inputSystem.initialised) return true;
  *result = window.closePending ? 0 : Input_Initialize();
  // False even when the start succeeded: the query that triggers the start returns 0 without
  // reading a device, so a key already down is first seen by the next call.
  return false;
}

// The 0-based pad index; the lowest number stays below -1 instead of overflowing.
int PadIndex(int padNumber) {
  // Bit 0x1000 asks for mapped keys and is no part of the number: 0x1001 gives index 0 and 0x1000
  // alone gives -1. The subtraction is done in 64 bits because INT_MIN - 1 does not fit an int.
  const int64_t index = static_cast<int64_t>(padNumber & ~0x1000) - 1;
  return index < -2 ? -2 : static_cast<int>(index);
}

bool PadExists(int index) { return index >= 0 && index < inputSystem.padCount; }

void FillDefaultDeadZone() {
  if (inputSystem.defaultDeadZoneSet) return;
  inputSystem.defaultDeadZoneSet = 1;
  inputSystem.defaultDeadZoneValue = 0.35;
  inputSystem.defaultDeadZone = static_cast<int>(0.35 * 65536);
}

// Hat angles are hundredths of a degree clockwise from up, and a diagonal joins the bits of its
// neighbours: 4500 gives 0xC, which is up (0x8) with right (0x4).
constexpr uint32_t kHatBits[][2] = {{0, 0x8},      {4500, 0xC},  {9000, 0x4},  {13500, 0x5},
                                    {18000, 0x1},  {22500, 0x3}, {27000, 0x2}, {31500, 0xA}};

// Packs a pad into bits 0 to 27: directions in the low four, buttons 0 to 23 from bit 4 up. The
// sign of x and y is enough to set a direction, so drift inside the dead zone must already be 0
// here.
int DirectionAndButtonBits(const JoypadDirectInputState& state) {
  int bits = 0;
  if (state.x < 0) bits |= 0x2;
  if (state.x > 0) bits |= 0x4;
  if (state.y < 0) bits |= 0x8;
  if (state.y > 0) bits |= 0x1;
  for (const auto& hat : kHatBits)
    if (state.pov[0] == hat[0]) bits |= static_cast<int>(hat[1]);
  for (int button = 0; button < 24; ++button)
    if (state.buttons[button] & 0x80) bits |= 0x10 << button;
  return bits;
}

bool HasId(const TouchFrame& frame, int32_t id) {
  for (int index = 0; index < frame.pointCount; ++index)
    if (frame.points[index].id == id) return true;
  return false;
}

// Button values 1, 2 and 4 use slots 0, 1 and 2; other values share slot 0, which keeps the index
// inside the three entries.
int ButtonSlot(int button) { return button == 2 ? 1 : button == 4 ? 2 : 0; }

// Does not check for room: the caller makes sure that buttonEventCount is below kMouseStoreSize.
void AppendButtonEvent(const MouseButtonEvent& event) {
  inputSystem.buttonEvents[inputSystem.buttonEventCount++] = event;
  const int slot = ButtonSlot(event.button);
  inputSystem.lastButtonEvent[slot] = event;
  inputSystem.lastButtonEventValid[slot] = 1;
}
}  // namespace

InputSystem& Input_State() { return inputSystem; }

int Input_Initialize() {
  if (inputSystem.initialised) return 0;
  // Set before the platform start so that a query reached from within it does not start the system
  // again. A failure takes the flag back, and a later query retries.
  inputSystem.initialised = 1;
  FillDefaultDeadZone();
  if (Input_PlatformStart() != 0) {
    inputSystem.initialised = 0;
    return -1;
  }
  // A centred hat is 0xFFFFFFFF; left at 0 it would read as pushed up.
  for (auto& pad : inputSystem.pads)
    for (auto& angle : pad.directInputState.pov) angle = 0xFFFFFFFFu;
  return 0;
}

int Input_Terminate() {
  if (!inputSystem.initialised) return 0;
  // The flag drops only after the back end has ended, so a failed end leaves the system marked as
  // running and can be repeated.
  if (Input_PlatformEnd() != 0) return -1;
  inputSystem.initialised = 0;
  return 0;
}

int Input_IsKeyHeld(int keyIndex) {
  int result = 0;
  if (!EnsureReady(&result)) return result;
  if (keyIndex < 0 || keyIndex > 255) return 0;
  Input_RefreshKeyboard(1);
  return (inputSystem.keyboardState[keyIndex] & 0x80) ? 1 : 0;
}

// The flags pick the sources: 1 keyboard, 2 pads, 4 mouse, tried in that order until one has
// input. A key gives its index, a pad or the mouse gives -1, and so does a missing main window.
int Input_CheckAnyInput(int flags) {
  int result = 0;
  if (!EnsureReady(&result)) return result;
  if (Window_State().mainWindow == nullptr) return -1;
  if (flags & 1) {
    Input_RefreshKeyboard(1);
    for (int key = 0; key < 256; ++key) {
      if (key == 58 || key == 112 || key == 148) continue;
      if (inputSystem.keyboardState[key] & 0x80) return key;
    }
    if (inputSystem.f10Held) return 68;
  }
  if (flags & 2) {
    // The numbers passed here lack bit 0x1000, so keys mapped to pads do not count as pad input.
    for (int pad = 0; pad < inputSystem.padCount; ++pad)
      if (Input_GetPadBits(pad + 1) != 0) return -1;
  }
  if (flags & 4) {
    int x = 0, y = 0;
    Window_GetMousePosition(&x, &y);
    WindowRect client{};
    Window_GetClientAreaRect(&client);
    if (x >= 0 && y >= 0 && x <= client.right - client.left && y <= client.bottom - client.top &&
        Window_IsActive() && Input_GetMouseButtons() != 0)
      return -1;
  }
  return 0;
}

// keys must hold 256 bytes; it stays unwritten when EnsureReady ends the query early.
int Input_GetKeyStateAll(uint8_t* keys) {
  int result = 0;
  if (!EnsureReady(&result)) return result;
  Input_RefreshKeyboard(1);
  for (int key = 0; key < 256; ++key) keys[key] = (inputSystem.keyboardState[key] & 0x80) ? 1 : 0;
  return 0;
}

int Input_IsXInputPad(int padNumber) {
  int result = 0;
  if (!EnsureReady(&result)) return result;
  const int index = PadIndex(padNumber);
  if (!PadExists(index)) return -1;
  return inputSystem.pads[index].xinputIndex >= 0 ? 1 : 0;
}

int Input_GetPadDirectInputState(int padNumber, JoypadDirectInputState* state) {
  int result = 0;
  if (!EnsureReady(&result)) return result;
  const int index = PadIndex(padNumber);
  if (!PadExists(index)) {
    // A missing pad reads as at rest: zeros, but with the hats centred, since angle 0 means up.
    if (state != nullptr) {
      std::memset(state, 0, sizeof(*state));
      for (auto& angle : state->pov) angle = 0xFFFFFFFFu;
    }
    return -1;
  }
  Input_UpdatePad(index);
  if (state != nullptr) *state = inputSystem.pads[index].directInputState;
  return 0;
}

int Input_GetPadXInputState(int padNumber, JoypadXInputState* state) {
  int result = 0;
  if (!EnsureReady(&result)) return result;
  const int index = PadIndex(padNumber);
  if (!PadExists(index) || inputSystem.pads[index].xinputIndex < 0) {
    if (state != nullptr) std::memset(state, 0, sizeof(*state));
    return -1;
  }
  Input_UpdatePad(index);
  if (state != nullptr) *state = inputSystem.pads[index].xinputState;
  return 0;
}

int Input_GetPadBits(int padNumber) {
  int result = 0;
  if (!EnsureReady(&result)) return result;
  // With this bit the keyboard mapping is mixed in, and the pad itself need not exist.
  const bool withKeys = (padNumber & 0x1000) != 0;
  const int index = PadIndex(padNumber);
  int bits = 0;
  if (!withKeys && !PadExists(index)) return 0;
  if (PadExists(index)) {
    Input_UpdatePad(index);
    // Pumping during the refresh can re-detect the pads.
    if (PadExists(index)) bits = DirectionAndButtonBits(inputSystem.pads[index].directInputState);
  }
  // Keys are mapped for pads 1-16 only; pad number 0x1000 alone reads pad 1's mapping.
  if (withKeys && index >= -1 && index < kMaxPads) {
    Input_RefreshKeyboard(1);
    const int mapped = index < 0 ? 0 : index;
    for (int bit = 0; bit < 32; ++bit) {
      for (int slot = 0; slot < 4; ++slot) {
        // Up to four keys can drive one bit. Entry 0 counts as empty, and one held key is enough.
        const int key = inputSystem.keyToPad[mapped][bit][slot];
        if (key > 0 && key < 256 && (inputSystem.keyboardState[key] & 0x80)) {
          bits |= static_cast<int>(1u << bit);
          break;
        }
      }
    }
  }
  return bits;
}

int Input_GetMouseButtons() { return Input_ReadMouseButtons(); }

int Input_GetMousePosition(int* x, int* y) { return Window_GetMousePosition(x, y); }

int Input_GetMouseWheel(int clear) { return Input_ReadMouseWheel(clear); }

int Input_GetTouchCount() { return inputSystem.currentTouch.pointCount; }

int Input_GetTouchPoint(int index, int* x, int* y, int* id, int* device, int* reserved) {
  const TouchFrame& frame = inputSystem.currentTouch;
  if (index < 0 || index >= frame.pointCount) return -1;
  const TouchPoint& point = frame.points[index];
  if (x != nullptr) *x = point.x;
  if (y != nullptr) *y = point.y;
  if (id != nullptr) *id = point.id;
  if (device != nullptr) *device = point.device;
  if (reserved != nullptr) *reserved = 0;
  return 0;
}

int Input_GetPadCount() { return inputSystem.padCount; }

int Input_SetPadDeadZone(int padNumber, double zone) {
  int result = 0;
  if (!EnsureReady(&result)) return result;
  if (zone < 0) zone = 0;
  if (zone > 1) zone = 1;
  const int index = PadIndex(padNumber);
  if (!PadExists(index)) return 0;
  JoypadData& pad = inputSystem.pads[index];
  pad.deadZoneValue = zone;
  // Kept in units of 1/65536, so 0.5 gives 32768. The device is told only when this integer
  // changes.
  const int value = static_cast<int>(zone * 65536);
  if (value != pad.deadZone) {
    pad.deadZone = value;
    pad.deadZoneChanged = 1;
    if (pad.device != nullptr) Input_ApplyPadDeadZone(&pad);
  }
  return 0;
}

int Input_SetMousePosition(int x, int y) {
  const WindowState& window = Window_State();
  int desktopX = x, desktopY = y;
  // The position is scaled, clamped to the scaled screen and only then moved by the client origin,
  // because the clamp's bounds start at 0. With scale 1.5, a screen 640 wide and a client left of
  // 100, x = 700 gives 1050, is clamped to 960 and ends at 1060.
  if (window.windowMode) {
    int width = 0, height = 0;
    ScreenMode_GetMainScreenSize(&width, &height);
    double scaleX = 1.0, scaleY = 1.0;
    Window_GetScale(&scaleX, &scaleY);
    const int scaledWidth = static_cast<int>(width * scaleX), scaledHeight = static_cast<int>(height * scaleY);
    desktopX = static_cast<int>(x * scaleX);
    desktopY = static_cast<int>(y * scaleY);
    if (desktopX < 0) desktopX = 0;
    if (desktopX > scaledWidth) desktopX = scaledWidth;
    if (desktopY < 0) desktopY = 0;
    if (desktopY > scaledHeight) desktopY = scaledHeight;
    desktopX += window.clientScreenRect.left;
    desktopY += window.clientScreenRect.top;
    // Here the picture sits in the middle of the maximized client area: 1920 wide with a scaled
    // picture of 960 adds 480.
    if (window.maximized && !window.noStretch) {
      desktopX += ((window.maxClientRect.right - window.maxClientRect.left) - scaledWidth) / 2;
      desktopY += ((window.maxClientRect.bottom - window.maxClientRect.top) - scaledHeight) / 2;
    }
  } else if (ScreenCoords_ScreenToWindow(x, y, &desktopX, &desktopY) < 0) {
    desktopX = x;
    desktopY = y;
  }
  return Input_SetCursorPos_PF(desktopX, desktopY);
}

int Input_ResetupPads() {
  if (!inputSystem.initialised) return -1;
  Input_SetupPads();
  Log_AddUtf16(u"ジョイパッドの初期化は正常に終了しました\n");
  return 0;
}

int Input_ReleasePads() {
  if (!inputSystem.initialised) return -1;
  return Input_ReleasePadDevices();
}

// Adds the time since the last call to motors that run for a set duration and stops those that
// reach it: 90 of 100 ms plus 20 ms gives 110 and stops. A negative duration has no end.
int Input_ProcessPadMotors() {
  const int now = System_GetMilliseconds();
  for (int index = 0; index < inputSystem.padCount; ++index) {
    JoypadData& pad = inputSystem.pads[index];
    for (int motor = 0; motor < 2; ++motor) {
      PadMotor& state = pad.motor[motor];
      if (!Input_PadCanVibrate(&pad, motor) || !state.playing || state.duration < 0) continue;
      // A clock that went back counts as no time passed, so elapsed does not shrink.
      if (now < state.lastTick) state.lastTick = now;
      state.elapsed += now - state.lastTick;
      state.lastTick = now;
      if (state.elapsed >= state.duration) Input_StopPadMotor(index + 1, motor);
    }
  }
  return Input_RefreshPadMotors();
}

int Input_RefreshPadMotors() { return Input_SendPadMotors(); }

// A negative motor stops both. Motors that were not playing keep their power.
int Input_StopPadMotor(int padNumber, int motor) {
  int result = 0;
  if (!EnsureReady(&result)) return result;
  const int index = PadIndex(padNumber);
  if (!PadExists(index)) return -1;
  JoypadData& pad = inputSystem.pads[index];
  for (int slot = 0; slot < 2; ++slot) {
    if (motor >= 0 && slot != motor) continue;
    if (Input_PadCanVibrate(&pad, slot) && pad.motor[slot].playing) {
      pad.motor[slot].playing = 0;
      pad.motor[slot].power = 10000;
    }
  }
  return Input_SendPadMotors();
}

int Input_RefreshKeyboard(int processMessages) {
  // An update that pumps messages can lead back here; the nested call returns at once and its
  // caller reads the state held so far.
  if (inputSystem.keyboardUpdating || !inputSystem.initialised) return 0;
  inputSystem.keyboardUpdating = 1;
  Input_UpdateKeyboard(processMessages);
  inputSystem.keyboardUpdating = 0;
  return 0;
}

int Input_SetF10Held() {
  inputSystem.f10Held = 1;
  return 0;
}

int Input_ClearF10Held() {
  inputSystem.f10Held = 0;
  return 0;
}

// Turns full lists of touches into down and up events by comparing ids with the previous frame:
// ids 1 and 2 followed by 2 and 3 push 3 to touchDown and 1 to touchUp.
int Input_AddTouchFrame(const TouchFrame* frame) {
  TouchFrame incoming = *frame;
  if (incoming.pointCount > kMaxTouchPoints) incoming.pointCount = kMaxTouchPoints;
  if (incoming.pointCount < 0) incoming.pointCount = 0;
  // This is a reference, so both comparisons must run before currentTouch is overwritten below.
  const TouchFrame& current = inputSystem.currentTouch;
  const bool first = inputSystem.touchHistory.count == 0;
  for (int index = 0; index < incoming.pointCount; ++index)
    if (first || !HasId(current, incoming.points[index].id)) inputSystem.touchDown.Push(incoming.points[index]);
  if (!first) {
    for (int index = 0; index < current.pointCount; ++index)
      if (!HasId(incoming, current.points[index].id)) inputSystem.touchUp.Push(current.points[index]);
  }
  inputSystem.touchHistory.Push(incoming);
  inputSystem.currentTouch = incoming;
  if (incoming.pointCount == 0) {
    inputSystem.primaryTouchDevice = inputSystem.primaryTouchId = inputSystem.primaryTouchIndex = -1;
    return 0;
  }
  // The primary touch keeps its role while it is in the list, but its index can change and is
  // looked up anew. Once it is gone, the first point takes over.
  for (int index = 0; index < incoming.pointCount; ++index) {
    if (incoming.points[index].device == inputSystem.primaryTouchDevice &&
        incoming.points[index].id == inputSystem.primaryTouchId) {
      inputSystem.primaryTouchIndex = index;
      return 0;
    }
  }
  inputSystem.primaryTouchDevice = incoming.points[0].device;
  inputSystem.primaryTouchId = incoming.points[0].id;
  inputSystem.primaryTouchIndex = 0;
  return 0;
}

int Input_StoreMouseClick(int button, int x, int y) {
  if (inputSystem.clickCount >= kMouseStoreSize) return 0;
  inputSystem.clicks[inputSystem.clickCount++] = MouseClick{0, button, x, y};
  return 0;
}

// When a real event repeats the last kind of its button, a synthetic event of the other kind goes
// in first: kind 0 after kind 0 stores kind 1 at -100, -100 and then the new event. If the latest
// stored event of the same button and kind is synthetic, no such filler is added.
int Input_StoreMouseButtonEvent(int button, int x, int y, int kind, int synthetic) {
  if (inputSystem.buttonEventCount >= kMouseStoreSize) return 0;
  const int slot = ButtonSlot(button);
  if (synthetic == 0) {
    const MouseButtonEvent* match = nullptr;
    for (int index = inputSystem.buttonEventCount - 1; index >= 0; --index) {
      const MouseButtonEvent& event = inputSystem.buttonEvents[index];
      if (event.button == button && event.kind == kind) {
        match = &event;
        break;
      }
    }
    const bool afterSynthetic = match != nullptr && match->synthetic;
    if (!afterSynthetic && inputSystem.lastButtonEventValid[slot] && inputSystem.lastButtonEvent[slot].kind == kind) {
      AppendButtonEvent(MouseButtonEvent{1 - kind, button, -100, -100, 1});
      // The filler may have taken the last place: with 63 stored it becomes the 64th and the real
      // event is dropped.
      if (inputSystem.buttonEventCount >= kMouseStoreSize) return 0;
    }
  }
  AppendButtonEvent(MouseButtonEvent{kind, button, x, y, synthetic});
  return 0;
}

int Input_SetDirectInputUse(int flag) {
  inputSystem.useDirectInput = flag;
  inputSystem.directInputOff = flag == 0 ? 1 : 0;
  return 0;
}

int Input_EnsureStarted() {
  if (inputSystem.initialised || Window_State().closePending) return 0;
  return Input_Initialize();
}

// Stretches the range outside the dead zone to the full 1000. A deadZone of 22937 gives d = 11468,
// so 20000 becomes 8532 * 1000 / 21299 = 400. The two ends are answered first, so at a deadZone of
// 65536, where 32767 - d is 0, no division is reached.
int Input_XInputAxis(int value, int deadZone, int reversed) {
  int result;
  if (value == -32768) {
    result = -1000;
  } else if (value == 32767) {
    result = 1000;
  } else {
    const int d = (deadZone * 32767) >> 16;
    if (value < -d) result = (d + value) * 1000 / (32767 - d);
    else if (value > d) result = (value - d) * 1000 / (32767 - d);
    else result = 0;
  }
  return reversed ? -result : result;
}

// Both triggers share one axis, left positive and right negative, so equal pulls cancel. With
// deadZone 22937 t is 89, and left 172 gives 83 * 1000 / 166 = 500.
int Input_XInputTriggers(int left, int right, int deadZone) {
  const int t = (deadZone * 255) >> 16;
  int z = 0;
  if (left > t) z += (left - t) * 1000 / (255 - t);
  if (right > t) z -= (right - t) * 1000 / (255 - t);
  return z;
}

// The order of the tests settles contradicting directions: up with down counts as up, while left
// with right alone counts as centred.
uint32_t Input_XInputHat(uint16_t buttons) {
  const bool up = buttons & 0x1, down = buttons & 0x2, left = buttons & 0x4, right = buttons & 0x8;
  if (up && !left && !right) return 0;
  if (up && right) return 4500;
  if (right && !up && !down) return 9000;
  if (down && right) return 13500;
  if (down && !left && !right) return 18000;
  if (down && left) return 22500;
  if (left && !up && !down) return 27000;
  if (up && left) return 31500;
  return 0xFFFFFFFFu;
}

// Raw values run from 0 to 65535 with rest at 32767. A deadZone of 22937 gives d = 11468 and l =
// 21300, so 10000 becomes -530 and 60000 becomes 740. At 65536 l is 0, but values up to 65535 then
// return 0 before the division.
int Input_JoystickAxis(uint32_t value, int deadZone) {
  if (value == 0) return -1000;
  if (value == 32767) return 0;
  if (value == 65535) return 1000;
  const int d = (deadZone & 0x1FFFF) / 2;
  const int l = 32768 - d;
  const int v = static_cast<int>(value);
  if (v < l) return -((l - v) * 1000 / l);
  if (v <= 32768 + d) return 0;
  return (v - d - 32768) * 1000 / l;
}

}  // namespace DiVod
