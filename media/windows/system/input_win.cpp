// Reads the keyboard, mouse and game controllers and drives controller vibration, drawing on
// DirectInput, XInput, the Windows key state and the joystick functions through one shared
// InputSystem record. Input_PlatformStart fills the record and Input_PlatformEnd empties it. Pads
// are numbered as they are found, XInput ones first, and their reports are converted to one
// DirectInput-like state. Refreshes are limited by the millisecond tick. Some of them pump window
// messages, which can restart input, so a device pointer fetched before a pump must be checked
// again after it.
#define DIRECTINPUT_VERSION 0x0800
#include "media/base/win_api.h"
// clang-format off
#include <dinput.h>
#include <xinput.h>
#include <wbemidl.h>
// clang-format on

#include <cstring>
#include <cwchar>
#include <initializer_list>

#include "media/base/base_functions.h"
#include "media/base/log.h"
#include "media/system/input.h"
#include "media/system/system_core.h"
#include "media/system/system_time.h"
#include "media/system/window.h"

namespace DiVod {

namespace {
using XInputGetStateFunction = DWORD(WINAPI*)(DWORD, XINPUT_STATE*);
using XInputSetStateFunction = DWORD(WINAPI*)(DWORD, XINPUT_VIBRATION*);

InputSystem& Input() { return Input_State(); }
HWND MainWindow() { return static_cast<HWND>(Window_State().mainWindow); }
bool VistaOrLater() { return Window_State().osVersionCode >= kOsWinVista; }

// Gives null both before the start and while the joystick functions are in use, because
// kJoystickFunctions is a marker and not an object. Code that needs a real DirectInput goes
// through this, while a plain null test of input.directInput answers whether input has started.
IDirectInput8W* DirectInput() {
  void* object = Input().directInput;
  return object == nullptr || object == kJoystickFunctions ? nullptr : static_cast<IDirectInput8W*>(object);
}

XInputGetStateFunction XGetState() { return reinterpret_cast<XInputGetStateFunction>(Input().xinputGetState); }
XInputSetStateFunction XSetState() { return reinterpret_cast<XInputSetStateFunction>(Input().xinputSetState); }

struct KeyRow {
  uint16_t virtualKey;
  uint16_t keyIndex;
  uint16_t extended;
};

// Windows virtual keys to key indices (the DirectInput key-code numbering).
constexpr KeyRow kKeyTable[110] = {
    {0x41, 30, 0},  {0x42, 48, 0},  {0x43, 46, 0},  {0x44, 32, 0},  {0x45, 18, 0},  {0x46, 33, 0},  {0x47, 34, 0},
    {0x48, 35, 0},  {0x49, 23, 0},  {0x4A, 36, 0},  {0x4B, 37, 0},  {0x4C, 38, 0},  {0x4D, 50, 0},  {0x4E, 49, 0},
    {0x4F, 24, 0},  {0x50, 25, 0},  {0x51, 16, 0},  {0x52, 19, 0},  {0x53, 31, 0},  {0x54, 20, 0},  {0x55, 22, 0},
    {0x56, 47, 0},  {0x57, 17, 0},  {0x58, 45, 0},  {0x59, 21, 0},  {0x5A, 44, 0},  {0x30, 11, 0},  {0x31, 2, 0},
    {0x32, 3, 0},   {0x33, 4, 0},   {0x34, 5, 0},   {0x35, 6, 0},   {0x36, 7, 0},   {0x37, 8, 0},   {0x38, 9, 0},
    {0x39, 10, 0},  {0x25, 203, 1}, {0x26, 200, 1}, {0x27, 205, 1}, {0x28, 208, 1}, {0xBB, 39, 0},  {0xBA, 146, 0},
    {0xDB, 26, 0},  {0xDD, 27, 0},  {0xC0, 145, 0}, {0xE2, 43, 0},  {0xBC, 51, 0},  {0xDE, 144, 0}, {0xDF, 41, 0},
    {0xBD, 12, 0},  {0xDC, 125, 0}, {0xBE, 52, 0},  {0xBF, 53, 0},  {0x2E, 211, 1}, {0x1B, 1, 0},   {0x20, 57, 0},
    {0x08, 14, 0},  {0x09, 15, 0},  {0x0D, 28, 0},  {0x90, 69, 0},  {0x60, 82, 0},  {0x61, 79, 0},  {0x62, 80, 0},
    {0x63, 81, 0},  {0x64, 75, 0},  {0x65, 76, 0},  {0x66, 77, 0},  {0x67, 71, 0},  {0x68, 72, 0},  {0x69, 73, 0},
    {0x6A, 55, 0},  {0x6B, 78, 0},  {0x6D, 74, 0},  {0x6E, 83, 0},  {0x6F, 181, 1}, {0x0D, 156, 1}, {0xA0, 42, 0},
    {0xA1, 54, 0},  {0xA2, 29, 0},  {0xA3, 157, 1}, {0x21, 201, 1}, {0x22, 209, 1}, {0x23, 207, 1}, {0x24, 199, 1},
    {0x2D, 210, 1}, {0xA4, 56, 0},  {0xA5, 184, 1}, {0x91, 70, 0},  {0x5D, 221, 1}, {0x14, 58, 0},  {0x2C, 183, 1},
    {0x13, 197, 0}, {0x5B, 219, 1}, {0x5C, 220, 1}, {0xF4, 148, 0}, {0x1C, 121, 0}, {0x1D, 123, 0}, {0xF2, 112, 0},
    {0x70, 59, 0},  {0x71, 60, 0},  {0x72, 61, 0},  {0x73, 62, 0},  {0x74, 63, 0},  {0x75, 64, 0},  {0x76, 65, 0},
    {0x77, 66, 0},  {0x78, 67, 0},  {0x79, 68, 0},  {0x7A, 87, 0},  {0x7B, 88, 0},
};

int Tick() { return System_GetMilliseconds(); }

// The DIPROP_ property names are small integers dressed as GUID references; binding a reference
// to them is undefined, so SetProperty (vtable slot 6) is called with a plain pointer.
constexpr uintptr_t kPropertyBufferSize = 1, kPropertyRange = 4, kPropertyDeadZone = 5;
HRESULT SetDeviceProperty(IDirectInputDevice8W* device, uintptr_t property, DIPROPHEADER* header) {
  using SetPropertyFunction = HRESULT(STDMETHODCALLTYPE*)(IDirectInputDevice8W*, const GUID*, DIPROPHEADER*);
  // A COM object begins with the pointer to its function table. The device is passed by hand as
  // the first argument, and the property number itself travels in place of the GUID pointer.
  void** table = *reinterpret_cast<void***>(device);
  return reinterpret_cast<SetPropertyFunction>(table[6])(device, reinterpret_cast<const GUID*>(property), header);
}

void ReleaseUnknown(void* object) {
  if (object != nullptr) static_cast<IUnknown*>(object)->Release();
}

// Fills the default key mapping once; -1 means no key. The other pads get no keys, while bit 0 of
// the first pad gets 80 and 208, which kKeyTable gives for virtual keys 0x62 and 0x28, so either
// key sets it. Input_PlatformStart carries keyToPadFilled over a restart, so a mapping changed
// meanwhile is not reset.
void FillKeyToPad() {
  InputSystem& input = Input();
  if (input.keyToPadFilled) return;
  input.keyToPadFilled = 1;
  for (auto& pad : input.keyToPad)
    for (auto& bit : pad) bit[0] = bit[1] = -1;
  const int pad1[14][2] = {{80, 208}, {75, 203}, {77, 205}, {72, 200}, {44, -1}, {45, -1}, {46, -1},
                           {30, -1},  {31, -1},  {32, -1},  {16, -1},  {17, -1}, {1, -1},  {57, -1}};
  for (int bit = 0; bit < 14; ++bit) {
    input.keyToPad[0][bit][0] = pad1[bit][0];
    input.keyToPad[0][bit][1] = pad1[bit][1];
  }
}

// Prepares the next free record without counting it. The caller raises padCount once the pad is
// complete; if it gives up before that, the next call hands out the same record again. Returns
// null when kMaxPads records are in use.
JoypadData* NewPad() {
  InputSystem& input = Input();
  if (input.padCount >= kMaxPads) return nullptr;
  JoypadData* pad = &input.pads[input.padCount];
  std::memset(pad, 0, sizeof(*pad));
  pad->deadZone = input.defaultDeadZone;
  pad->deadZoneValue = input.defaultDeadZoneValue;
  // All bits set is the DirectInput value for a centred hat. Zero would mean pushed up, so
  // clearing the record is not enough.
  for (auto& angle : pad->directInputState.pov) angle = 0xFFFFFFFFu;
  for (auto& motor : pad->motor) motor.power = 10000;
  return pad;
}

void LoadXInput() {
  InputSystem& input = Input();
  Log_AddUtf16(u"XInput DLL の読み込み中... ");
  XInputEntryPoints found{};
  // On failure the entry points stay null. The readers and Input_SendPadMotors test for that, so
  // the rest of input works without XInput.
  if (g_InputLoadXInput(&found) != 0) {
    Log_AddUtf16(u"失敗、XInputは使用しません\n");
    return;
  }
  input.xinputLibrary = found.library;
  input.xinputGetState = found.getState;
  input.xinputSetState = found.setState;
  Log_AddUtf16(u"成功\n");
}

void StartDirectInput() {
  InputSystem& input = Input();
  Log_AddUtf16(u"DirectInput関係初期化処理\n");
  Log_AddUtf16(u"DirectInput8 の取得を試みます...");
  IDirectInput8W* object = nullptr;
  if (FAILED(WinApi_CreateComObject(CLSID_DirectInput8, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectInput8W,
                                    reinterpret_cast<void**>(&object), nullptr)) ||
      object == nullptr) {
    Log_AddUtf16(u"取得に失敗。");
  } else {
    Log_AddUtf16(u"引き続き初期化処理... ");
    // An object made through COM has to be initialised before use. One that refuses is released,
    // and both kinds of failure meet at the null test below.
    if (FAILED(object->Initialize(static_cast<HINSTANCE>(Window_State().instance), 0x0800))) {
      Log_AddUtf16(u"初期化に失敗。");
      object->Release();
      object = nullptr;
    } else {
      Log_AddUtf16(u"初期化成功\n");
    }
  }
  if (object == nullptr) {
    Log_AddUtf16(u"DirectInput を使用しません。\n");
    // This flag survives the clear in Input_PlatformStart, so later starts go straight to the
    // joystick functions without another attempt.
    input.directInputOff = 1;
    return;
  }
  input.directInput = object;
}

void OpenMouse(IDirectInput8W* directInput) {
  InputSystem& input = Input();
  Log_AddUtf16(u"マウスデバイスの初期化... ");
  IDirectInputDevice8W* mouse = nullptr;
  if (FAILED(directInput->CreateDevice(GUID_SysMouse, &mouse, nullptr)) ||
      FAILED(mouse->SetDataFormat(&c_dfDIMouse2)) ||
      FAILED(mouse->SetCooperativeLevel(MainWindow(), DISCL_BACKGROUND | DISCL_NONEXCLUSIVE))) {
    if (mouse != nullptr) mouse->Release();
    Log_AddUtf16(u"マウスデバイスの取得に失敗しました\n");
    return;
  }
  // The mouse is stored without being acquired. Input_ReadMouseButtons acquires it when a read
  // fails, which also covers access lost later.
  input.mouseDevice = mouse;
}

void OpenKeyboard(IDirectInput8W* directInput) {
  InputSystem& input = Input();
  input.lastKeyboardTick = Tick();
  Log_AddUtf16(u"キーボードデバイスの初期化... ");
  IDirectInputDevice8W* keyboard = nullptr;
  HANDLE event = nullptr;
  bool ok = SUCCEEDED(directInput->CreateDevice(GUID_SysKeyboard, &keyboard, nullptr)) &&
            SUCCEEDED(keyboard->SetDataFormat(&c_dfDIKeyboard)) &&
            SUCCEEDED(keyboard->SetCooperativeLevel(MainWindow(), DISCL_BACKGROUND | DISCL_NONEXCLUSIVE));
  if (ok) {
    // Asks for room for 100 buffered entries on the device as a whole. A refusal is just logged,
    // because the reader takes the immediate state and not the buffer.
    DIPROPDWORD buffer{};
    buffer.diph.dwSize = sizeof(buffer);
    buffer.diph.dwHeaderSize = sizeof(buffer.diph);
    buffer.diph.dwHow = DIPH_DEVICE;
    buffer.dwData = 100;
    if (FAILED(SetDeviceProperty(keyboard, kPropertyBufferSize, &buffer.diph)))
      Log_AddUtf16(u"キーボードのプロパティ設定に失敗しました\n");
    // A manual-reset event stays set until ReadDirectInputKeyboard resets it, so a change that
    // arrives between two refreshes is not missed.
    event = WinApi.CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const HRESULT set = event != nullptr ? keyboard->SetEventNotification(event) : E_FAIL;
    // 0 is plain success and 2 is the success code for a device that has to be polled. Any other
    // result, including a missing event, gives up the keyboard.
    if (set != 0 && set != 2) {
      Log_AddUtf16(u"キーボードイベントのセットアップが失敗しました\n");
      if (event != nullptr) WinApi.CloseHandle(event);
      keyboard->Release();
      return;
    }
    if (FAILED(keyboard->Acquire())) ok = SUCCEEDED(keyboard->Acquire());
  }
  if (!ok) {
    // Neither pointer has been stored in the shared record yet, so both are released here.
    if (keyboard != nullptr) keyboard->Release();
    if (event != nullptr) WinApi.CloseHandle(event);
    Log_AddUtf16(u"キーボードデバイスの取得に失敗しました\n");
    return;
  }
  input.keyboardDevice = keyboard;
  input.keyboardEvent = event;
}

void OpenJoystickFunctions() {
  InputSystem& input = Input();
  for (UINT id = 0; id < 16 && WinApi.joyGetDevCapsW != nullptr; ++id) {
    JOYCAPSW caps{};
    // Stopping at the first id that does not answer keeps the ids without gaps. ReadJoystickPad
    // depends on that when it works out the id from the pad index.
    if (WinApi.joyGetDevCapsW(id, &caps, sizeof(caps)) != JOYERR_NOERROR) break;
    JoypadData* pad = NewPad();
    if (pad == nullptr) break;
    pad->xinputIndex = -1;
    pad->capabilities[1] = static_cast<int>(caps.wCaps);
    // The two low bits report a Z and an R axis, and both are needed for 1: wCaps 0x13 gives 1,
    // 0x11 gives 0. The full bits in capabilities[1] are what ReadJoystickPad consults.
    pad->capabilities[0] = (caps.wCaps & 3) == 3 ? 1 : 0;
    pad->buttonCount = static_cast<int>(caps.wNumButtons);
    ++input.padCount;
  }
  Log_AddFormatUtf16(u"パッドの数は %d 個です", input.padCount);
  // The marker makes input.directInput non-null, which counts as started: another
  // Input_PlatformStart returns early, and Input_PlatformEnd knows there are no devices to
  // release.
  input.directInput = kJoystickFunctions;
  Log_AddUtf16(u"入力関連の初期化をしました\n");
}

// ---- DirectInput controllers ----

bool Step(HRESULT result) {
  if (SUCCEEDED(result)) return true;
  Log_AddFormatUtf16(u"失敗 Error Code :0x%08x", static_cast<unsigned>(result));
  return false;
}

void LogGuid(const char16_t* format, const GUID& id) {
  Log_AddFormatUtf16(format, static_cast<unsigned>(id.Data1), id.Data2, id.Data3, id.Data4[0], id.Data4[1],
                     id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
}

bool IsXInputTwin(JoypadData* pad) {
  wchar_t name[260];
  // The search works on an upper-case copy, so letter case does not matter and the pad keeps its
  // name as reported.
  WStr_CopyS(name, sizeof(name), pad->instanceName);
  WStr_Upper(name);
  Log_AddUtf16(u"検出した DirectInput 対応入力装置が Xbox360コントローラーか確認... ");
  if (WStr_FindStr(name, L"XBOX 360 FOR WINDOWS") != nullptr) return true;
  Log_AddUtf16(u"不一致\n");
  Log_AddUtf16(u"検出した DirectInput 対応入力装置が XboxOneコントローラーか確認... ");
  if (WStr_FindStr(name, L"XBOX ONE FOR WINDOWS") != nullptr) return true;
  Log_AddUtf16(u"不一致\n");
  // The device query behind Input_IsXInputDevice can take long, so it comes last, after the two
  // name tests, and on Windows 10 or later.
  if (Window_State().osVersionCode < kOsWin10) return false;
  Log_AddUtf16(u"検出した DirectInput 対応入力装置が XInput 対応コントローラーか確認... ");
  if (Input_IsXInputDevice(pad->productGuid)) return true;
  Log_AddUtf16(u"不一致\n");
  return false;
}

// The six axes every controller is set up on, with their names in the log.
constexpr struct {
  DWORD offset;
  const char16_t* name;
} kAxes[] = {{DIJOFS_X, u"X軸"}, {DIJOFS_Y, u"Y軸"}, {DIJOFS_Z, u"Z軸"},
             {DIJOFS_RX, u"Rx軸"}, {DIJOFS_RY, u"Ry軸"}, {DIJOFS_RZ, u"Rz軸"}};

// Gives every axis the range -1000 to 1000. An axis is addressed by its offset in the data format,
// so the format has to be set first. A device that lacks an axis fails that entry, which is logged
// without ending the setup.
void SetAxisRanges(IDirectInputDevice8W* device) {
  for (const auto& axis : kAxes) {
    Log_AddFormatUtf16(u"DirectInputDevice から取得する %s の値の範囲を設定... ", axis.name);
    DIPROPRANGE range{};
    range.diph.dwSize = sizeof(range);
    range.diph.dwHeaderSize = sizeof(range.diph);
    range.diph.dwObj = axis.offset;
    range.diph.dwHow = DIPH_BYOFFSET;
    range.lMin = -1000;
    range.lMax = 1000;
    Step(SetDeviceProperty(device, kPropertyRange, &range.diph));
  }
}

constexpr DWORD kSinePeriod = 1500000;  // microseconds

void CreateEffects(IDirectInputDevice8W* device, JoypadData* pad) {
  DWORD axes[2] = {DIJOFS_X, DIJOFS_Y};
  LONG directions[2] = {0, 0};
  // Full magnitude, no offset or phase, and a period of 1.5 seconds. The envelope below rises from
  // 0 over the first half second.
  DIPERIODIC periodic{10000, 0, 0, kSinePeriod};
  DIENVELOPE envelope{sizeof(DIENVELOPE), 0, 500000, 0, 1000000};
  DIEFFECT effect{};
  effect.dwSize = sizeof(effect);
  effect.dwFlags = DIEFF_POLAR | DIEFF_OBJECTOFFSETS;
  effect.dwDuration = INFINITE;
  effect.dwGain = 10000;
  effect.dwTriggerButton = DIEB_NOTRIGGER;
  effect.cAxes = 2;
  effect.rgdwAxes = axes;
  effect.rglDirection = directions;
  effect.lpEnvelope = &envelope;
  effect.cbTypeSpecificParams = sizeof(periodic);
  effect.lpvTypeSpecificParams = &periodic;
  Log_AddUtf16(u"DirectInputDevice の DirectInputEffect No.0 を作成... ");
  IDirectInputEffect* created = nullptr;
  if (Step(device->CreateEffect(GUID_Sine, &effect, &created, nullptr))) pad->motor[1].effect = created;
  DICONSTANTFORCE constant{10000};
  // The same DIEFFECT serves the second effect, so whatever the sine effect needed is replaced:
  // the envelope goes and the type-specific part points at the constant force.
  effect.dwFlags = DIEFF_CARTESIAN | DIEFF_OBJECTOFFSETS;
  effect.lpEnvelope = nullptr;
  effect.cbTypeSpecificParams = sizeof(constant);
  effect.lpvTypeSpecificParams = &constant;
  Log_AddUtf16(u"DirectInputDevice の DirectInputEffect No.1 を作成... ");
  // Cleared so that the sine effect's pointer cannot be taken for this one.
  created = nullptr;
  if (Step(device->CreateEffect(GUID_ConstantForce, &effect, &created, nullptr))) pad->motor[0].effect = created;
  for (auto& motor : pad->motor) {
    motor.playing = 0;
    motor.power = 10000;
    motor.sentPlaying = motor.sentPower = 0;
  }
}

// A motor's strength in its effect's own parameters: motor 1 drives the sine effect, whose
// magnitude is periodic, motor 0 the constant force.
void SetEffectMagnitude(IDirectInputEffect* effect, int motor, int magnitude) {
  // Just the type-specific part is sent, as the flag says, so the remaining fields can stay zero.
  // That part is replaced whole, which is why the sine period is given again.
  DIEFFECT parameters{};
  parameters.dwSize = sizeof(parameters);
  DIPERIODIC periodic{static_cast<DWORD>(magnitude), 0, 0, kSinePeriod};
  DICONSTANTFORCE constant{magnitude};
  if (motor == 1) {
    parameters.cbTypeSpecificParams = sizeof(periodic);
    parameters.lpvTypeSpecificParams = &periodic;
  } else {
    parameters.cbTypeSpecificParams = sizeof(constant);
    parameters.lpvTypeSpecificParams = &constant;
  }
  effect->SetParameters(&parameters, DIEP_TYPESPECIFICPARAMS);
}

// Prepares a controller from data format to access. On false it releases nothing: OnController
// hands the device, and any event or effects already stored in the record, to ReleasePadRecord.
bool SetUpController(IDirectInputDevice8W* device, JoypadData* pad) {
  Log_AddUtf16(u"DirectInputDevice のデータ形式に JOYSTICK 形式を設定... ");
  if (!Step(device->SetDataFormat(&c_dfDIJoystick))) return false;
  Log_AddUtf16(u"DirectInputDevice の協調レベルに DISCL_FOREGROUND | DISCL_EXCLUSIVE を設定... ");
  // Exclusive foreground access comes first because DirectInput requires exclusive access for
  // force feedback. A controller that refuses it is still usable for reading in shared background
  // mode.
  if (FAILED(device->SetCooperativeLevel(MainWindow(), DISCL_FOREGROUND | DISCL_EXCLUSIVE))) {
    Log_AddUtf16(u"DirectInputDevice の協調レベルに DISCL_BACKGROUND | DISCL_NONEXCLUSIVE を設定... ");
    if (!Step(device->SetCooperativeLevel(MainWindow(), DISCL_BACKGROUND | DISCL_NONEXCLUSIVE))) return false;
  }
  SetAxisRanges(device);
  Log_AddUtf16(u"DirectInputDevice のボタンの数を取得... ");
  DIDEVCAPS caps{};
  caps.dwSize = sizeof(caps);
  if (SUCCEEDED(device->GetCapabilities(&caps))) {
    pad->buttonCount = static_cast<int>(caps.dwButtons);
    Log_AddFormatUtf16(u"成功　ボタンの数は %d 個です", pad->buttonCount);
    // Stored before the dead zone is applied, because Input_ApplyPadDeadZone takes the device from
    // the record and returns -1 without one.
    pad->device = device;
    Input_ApplyPadDeadZone(pad);
    CreateEffects(device, pad);
  }
  Log_AddUtf16(u"DirectInputDevice の通知処理用の Event を作成... ");
  HANDLE event = WinApi.CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (event == nullptr) return false;
  pad->event = event;
  Log_AddUtf16(u"DirectInputDevice の通知処理用の Event を DirectInputDevice に設定... ");
  const HRESULT set = device->SetEventNotification(event);
  if (set != 0 && set != 2) return false;
  Log_AddUtf16(u"DirectInputDevice のアクセス権を取得... ");
  // Foreground access cannot be acquired while the window is in the background, so the shared mode
  // is tried. Its result is not tested: a controller that is not ready is still registered, and
  // ReadDirectInputPad acquires it later.
  if (FAILED(device->Acquire())) {
    Log_AddUtf16(u"DirectInputDevice の協調レベルを DISCL_BACKGROUND | DISCL_NONEXCLUSIVE に変更... ");
    device->SetCooperativeLevel(MainWindow(), DISCL_BACKGROUND | DISCL_NONEXCLUSIVE);
    device->Acquire();
  }
  return true;
}

// Also accepts XInput and half-built records, since each member is tested for null. The device
// drops its event before the handle is closed, and the effects go before the device that made
// them. The final clear prevents a second release.
void ReleasePadRecord(JoypadData* pad) {
  auto* device = static_cast<IDirectInputDevice8W*>(pad->device);
  if (device != nullptr) {
    device->Unacquire();
    device->SetEventNotification(nullptr);
  }
  for (auto& motor : pad->motor) {
    auto* effect = static_cast<IDirectInputEffect*>(motor.effect);
    if (effect == nullptr) continue;
    effect->Stop();
    effect->Unload();
    effect->Release();
  }
  if (device != nullptr) device->Release();
  if (pad->event != nullptr) WinApi.CloseHandle(static_cast<HANDLE>(pad->event));
  std::memset(pad, 0, sizeof(*pad));
}

BOOL CALLBACK OnController(LPCDIDEVICEINSTANCEW instance, LPVOID) {
  InputSystem& input = Input();
  Log_AddUtf16(u"DirectInput 対応入力装置を検出しました");
  LogGuid(u"Device Product GUID  : %08x,%04x,%04x,%02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x", instance->guidProduct);
  LogGuid(u"Device Instance GUID : %08x,%04x,%04x,%02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x", instance->guidInstance);
  // A sound implementation registers at most 16 pads and ignores further devices.
  JoypadData* pad = NewPad();
  // Enumeration goes on after every outcome, so one device that fails or finds no room does not
  // hide the others.
  if (pad == nullptr) return DIENUM_CONTINUE;
  pad->xinputIndex = -1;
  Log_AddUtf16(u"DirectInputDevice8 の作成... ");
  IDirectInputDevice8W* device = nullptr;
  if (!Step(DirectInput()->CreateDevice(instance->guidInstance, &device, nullptr))) {
    Log_AddUtf16(u"検出した DirectInput 対応入力装置の初期化を中断します");
    return DIENUM_CONTINUE;
  }
  std::memcpy(pad->instanceGuid, &instance->guidInstance, 16);
  std::memcpy(pad->productGuid, &instance->guidProduct, 16);
  Log_AddUtf16(u"DirectInputDevice の情報を取得します... ");
  DIDEVICEINSTANCEW info{};
  info.dwSize = sizeof(info);
  bool ok = Step(device->GetDeviceInfo(&info));
  if (ok) {
    WStr_CopyS(pad->instanceName, sizeof(pad->instanceName), info.tszInstanceName);
    WStr_CopyS(pad->productName, sizeof(pad->productName), info.tszProductName);
    Log_AddFormatUtf16(u"Device Product Name  : %s", pad->productName);
    Log_AddFormatUtf16(u"Device Instance Name : %s", pad->instanceName);
    if (IsXInputTwin(pad)) {
      Log_AddUtf16(u"一致\n");
      // A controller that XInput also handles is dropped when XInput pads are registered, or it
      // would appear twice. With none registered it stays as a DirectInput pad, so it can still be
      // used. The record was not counted yet, so clearing it gives it back.
      if (input.xinputPadCount > 0) {
        device->Release();
        std::memset(pad, 0, sizeof(*pad));
        return DIENUM_CONTINUE;
      }
    }
    ok = SetUpController(device, pad);
  }
  if (!ok) {
    Log_AddUtf16(u"検出した DirectInput 対応入力装置の初期化を中断します");
    // Setup can fail before the device is in the record. Storing it here lets ReleasePadRecord
    // release it along with any event and effects.
    pad->device = device;
    ReleasePadRecord(pad);
    return DIENUM_CONTINUE;
  }
  pad->device = device;
  // Clearing leaves the hats at 0, which means up, so they are set back to centred.
  std::memset(&pad->directInputState, 0, sizeof(pad->directInputState));
  for (auto& angle : pad->directInputState.pov) angle = 0xFFFFFFFFu;
  Log_AddFormatUtf16(u"検出した DirectInput 対応入力装置を入力ナンバー %d で登録します", input.padCount);
  // Counted at the very end, so an unfinished record is not visible through padCount.
  ++input.padCount;
  Log_AddUtf16(u"検出した DirectInput 対応入力装置の初期化は正常に終了しました\n");
  return DIENUM_CONTINUE;
}

// ---- State refreshes ----

void ReadXInputPad(JoypadData* pad) {
  XINPUT_STATE report{};
  // A controller that does not answer, for instance after being unplugged, gets an empty XInput
  // state and centred hats. It keeps its pad number.
  if (XGetState() == nullptr || XGetState()(static_cast<DWORD>(pad->xinputIndex), &report) != ERROR_SUCCESS) {
    std::memset(&pad->xinputState, 0, sizeof(pad->xinputState));
    for (auto& angle : pad->directInputState.pov) angle = 0xFFFFFFFFu;
    return;
  }
  const XINPUT_GAMEPAD& gamepad = report.Gamepad;
  for (int bit = 0; bit < 16; ++bit) pad->xinputState.buttons[bit] = (gamepad.wButtons >> bit) & 1;
  pad->xinputState.leftTrigger = gamepad.bLeftTrigger;
  pad->xinputState.rightTrigger = gamepad.bRightTrigger;
  pad->xinputState.thumbLX = gamepad.sThumbLX;
  pad->xinputState.thumbLY = gamepad.sThumbLY;
  pad->xinputState.thumbRX = gamepad.sThumbRX;
  pad->xinputState.thumbRY = gamepad.sThumbRY;
  JoypadDirectInputState& state = pad->directInputState;
  // The converted values go into the DirectInput-like fields; the last argument is 1 for the two
  // vertical axes. Both triggers share the single z axis.
  state.x = Input_XInputAxis(gamepad.sThumbLX, pad->deadZone, 0);
  state.y = Input_XInputAxis(gamepad.sThumbLY, pad->deadZone, 1);
  state.rx = Input_XInputAxis(gamepad.sThumbRX, pad->deadZone, 0);
  state.ry = Input_XInputAxis(gamepad.sThumbRY, pad->deadZone, 1);
  state.z = Input_XInputTriggers(gamepad.bLeftTrigger, gamepad.bRightTrigger, pad->deadZone);
  // The position in this list becomes the button number, and 0x80 means pressed, as DirectInput
  // reports it. With A and START held, buttons[0] and buttons[7] are set.
  static const WORD kButtons[10] = {XINPUT_GAMEPAD_A, XINPUT_GAMEPAD_B, XINPUT_GAMEPAD_X, XINPUT_GAMEPAD_Y,
                                    XINPUT_GAMEPAD_LEFT_SHOULDER, XINPUT_GAMEPAD_RIGHT_SHOULDER,
                                    XINPUT_GAMEPAD_BACK, XINPUT_GAMEPAD_START, XINPUT_GAMEPAD_LEFT_THUMB,
                                    XINPUT_GAMEPAD_RIGHT_THUMB};
  std::memset(state.buttons, 0, sizeof(state.buttons));
  for (int button = 0; button < 10; ++button) state.buttons[button] = (gamepad.wButtons & kButtons[button]) ? 0x80 : 0;
  state.pov[0] = Input_XInputHat(gamepad.wButtons);
  state.pov[1] = state.pov[2] = state.pov[3] = 0xFFFFFFFFu;
}

void ReadDirectInputPad(int index) {
  InputSystem& input = Input();
  JoypadData* pad = &input.pads[index];
  auto* device = static_cast<IDirectInputDevice8W*>(pad->device);
  if (device == nullptr) return;
  DIJOYSTATE report{};
  // Some controllers deliver new data just when polled. The result is ignored because the
  // following read reports lost access.
  device->Poll();
  HRESULT result = device->GetDeviceState(sizeof(report), &report);
  if (FAILED(result)) {
    // The pass may re-detect the pads and release this device: read on only while the record holds it.
    if (System_ProcessMessages() != 0 || DirectInput() == nullptr || index >= input.padCount ||
        pad->device != device)
      return;
    // Access is regained in the current mode if possible, otherwise in shared background mode. If
    // the second read fails too, the pad keeps its previous state.
    if (FAILED(device->Acquire())) {
      device->SetCooperativeLevel(MainWindow(), DISCL_BACKGROUND | DISCL_NONEXCLUSIVE);
      device->Acquire();
    }
    result = device->GetDeviceState(sizeof(report), &report);
  }
  if (SUCCEEDED(result)) {
    static_assert(sizeof(DIJOYSTATE) == 80, "the joystick state is 80 bytes");
    JoypadDirectInputState& state = pad->directInputState;
    state.x = report.lX;
    state.y = report.lY;
    state.z = report.lZ;
    state.rx = report.lRx;
    state.ry = report.lRy;
    state.rz = report.lRz;
    state.slider[0] = report.rglSlider[0];
    state.slider[1] = report.rglSlider[1];
    for (int hat = 0; hat < 4; ++hat) state.pov[hat] = report.rgdwPOV[hat];
    std::memcpy(state.buttons, report.rgbButtons, 32);
  }
  // The event is manual-reset. Left set, it would make Input_UpdatePad read again on every call
  // within the same tick.
  if (pad->event != nullptr) WinApi.ResetEvent(static_cast<HANDLE>(pad->event));
}

void ReadJoystickPad(int index) {
  InputSystem& input = Input();
  JoypadData* pad = &input.pads[index];
  JoypadDirectInputState& state = pad->directInputState;
  JOYINFOEX info{};
  info.dwSize = sizeof(info);
  info.dwFlags = JOY_RETURNALL;
  if (WinApi.joyGetPosEx == nullptr ||
      WinApi.joyGetPosEx(static_cast<UINT>(index - input.xinputPadCount), &info) != JOYERR_NOERROR) {
    std::memset(&state, 0, sizeof(state));
    for (auto& angle : state.pov) angle = 0xFFFFFFFFu;
    return;
  }
  const int caps = pad->capabilities[1];
  std::memset(&state, 0, sizeof(state));
  state.x = Input_JoystickAxis(info.dwXpos, pad->deadZone);
  state.y = Input_JoystickAxis(info.dwYpos, pad->deadZone);
  // The capability bits tell which optional axes exist. A missing one keeps the 0 from the clear
  // instead of a meaningless reading.
  if (caps & 1) state.z = Input_JoystickAxis(info.dwZpos, pad->deadZone);
  if (caps & 2) state.rz = Input_JoystickAxis(info.dwRpos, pad->deadZone);
  if (caps & 4) state.rx = Input_JoystickAxis(info.dwUpos, pad->deadZone);
  if (caps & 8) state.ry = Input_JoystickAxis(info.dwVpos, pad->deadZone);
  for (int button = 0; button < 24; ++button) state.buttons[button] = (info.dwButtons >> button) & 1 ? 0x80 : 0;
  // The joystick functions report a centred hat as 65535, which is turned into the DirectInput
  // value. Other angles are in hundredths of a degree in both systems and pass through unchanged.
  state.pov[0] = (caps & 0x10) ? (info.dwPOV == 65535 ? 0xFFFFFFFFu : info.dwPOV) : 0xFFFFFFFFu;
  state.pov[1] = state.pov[2] = state.pov[3] = 0xFFFFFFFFu;
}

// True when any part of the DirectInput keyboard is missing. Even with all of it present, Windows
// Vista and later use the Windows key state unless useDirectInput is set.
bool UsesWindowsKeyState() {
  const InputSystem& input = Input();
  return input.directInputOff || DirectInput() == nullptr || input.keyboardDevice == nullptr ||
         (input.useDirectInput == 0 && VistaOrLater());
}

void ReadWindowsKeyState(int processMessages) {
  InputSystem& input = Input();
  const WindowState& window = Window_State();
  // Windows keeps the key state per thread, following the messages that thread has taken, so
  // another thread would read a different state.
  if (Thread_GetCurrentId() != window.mainThreadId) return;
  const int now = Tick();
  if (now == input.lastKeyboardTick) return;
  // Stored before the pump, so that a refresh made from inside it in the same millisecond returns
  // instead of pumping again.
  input.lastKeyboardTick = now;
  if (processMessages && System_ProcessMessages() != 0) return;
  BYTE keys[256];
  if (!WinApi.GetKeyboardState(keys)) return;
  std::memset(input.keyboardState, 0, sizeof(input.keyboardState));
  // The high bit means held down. The mask removes the low bit, which is the toggle state of keys
  // such as Caps Lock. Virtual key 0x0D has two rows, so Enter sets both 28 and 156.
  for (const KeyRow& row : kKeyTable) input.keyboardState[row.keyIndex] |= keys[row.virtualKey] & 0x80;
  input.mouseButtonBytes[0] = keys[VK_LBUTTON] & 0x80;
  input.mouseButtonBytes[1] = keys[VK_RBUTTON] & 0x80;
  input.mouseButtonBytes[2] = keys[VK_MBUTTON] & 0x80;
  if (VistaOrLater()) {
    input.mouseButtonBytes[3] = keys[VK_XBUTTON1] & 0x80;
    input.mouseButtonBytes[4] = keys[VK_XBUTTON2] & 0x80;
  }
  // Tells Input_ReadMouseButtons that the button bytes come from the same snapshot as the keys and
  // can be used without another query.
  input.mouseButtonsValid = 1;
}

void ReadDirectInputKeyboard(int processMessages) {
  InputSystem& input = Input();
  auto* keyboard = static_cast<IDirectInputDevice8W*>(input.keyboardDevice);
  const bool signalled =
      input.keyboardEvent != nullptr && WinApi.WaitForSingleObject(static_cast<HANDLE>(input.keyboardEvent), 0) == WAIT_OBJECT_0;
  const int now = Tick();
  // A set event means new key data, so it overrides the limit of one read per millisecond.
  if (now == input.lastKeyboardTick && !signalled) return;
  if (processMessages && System_ProcessMessages() != 0) return;
  // The pass may have restarted input (a device rebuild does): the keyboard fetched before it may be gone.
  if (input.keyboardDevice != keyboard) return;
  if (FAILED(keyboard->GetDeviceState(256, input.keyboardState))) {
    // One failed read is answered with one new acquire. If that does not help, the tick stays as
    // it was, so the next call tries again.
    keyboard->Acquire();
    if (FAILED(keyboard->GetDeviceState(256, input.keyboardState))) return;
  }
  input.lastKeyboardTick = now;
  if (signalled) WinApi.ResetEvent(static_cast<HANDLE>(input.keyboardEvent));
  BYTE keys[256];
  // Index 54 is the right Shift key. Its value is taken from Windows and replaces what DirectInput
  // reported.
  if (WinApi.GetKeyboardState(keys)) input.keyboardState[54] = keys[VK_RSHIFT] & 0x80;
}

// The counterpart of UsesWindowsKeyState for the mouse: DirectInput must be running with a mouse
// open, and on Windows Vista or later useDirectInput must be set too.
bool UsesDirectInputMouse() {
  const InputSystem& input = Input();
  return !input.directInputOff && DirectInput() != nullptr && input.mouseDevice != nullptr &&
         (input.useDirectInput != 0 || !VistaOrLater());
}
}  // namespace

// Tries the three library names in order and keeps the first that loads. A missing function leaves
// a null entry point, which the callers test for.
int Input_LoadXInput_PF(XInputEntryPoints* entryPoints) {
  for (const wchar_t* name : {L"xinput1_4.dll", L"xinput1_3.dll", L"xinput9_1_0.dll"}) {
    HMODULE library = LoadLibraryW(name);
    if (library == nullptr) continue;
    entryPoints->library = library;
    entryPoints->getState = reinterpret_cast<void*>(GetProcAddress(library, "XInputGetState"));
    entryPoints->setState = reinterpret_cast<void*>(GetProcAddress(library, "XInputSetState"));
    return 0;
  }
  return -1;
}

int (*g_InputLoadXInput)(XInputEntryPoints* entryPoints) = Input_LoadXInput_PF;

int Input_PlatformStart() {
  InputSystem& input = Input();
  // platformStarting stops a second start from inside the message pumps below, at a time when
  // directInput may still be null.
  if (input.directInput != nullptr || input.platformStarting) return 0;
  // Settings survive the clear: the start flag, the DirectInput choice, the default dead zone
  // and the key mapping.
  static InputSystem kept;
  std::memcpy(&kept, &input, sizeof(InputSystem));
  std::memset(&input, 0, sizeof(InputSystem));
  input.initialised = kept.initialised;
  input.useDirectInput = kept.useDirectInput;
  input.directInputOff = kept.directInputOff;
  input.defaultDeadZoneSet = kept.defaultDeadZoneSet;
  input.defaultDeadZone = kept.defaultDeadZone;
  input.defaultDeadZoneValue = kept.defaultDeadZoneValue;
  std::memcpy(input.keyToPad, kept.keyToPad, sizeof(kept.keyToPad));
  input.keyToPadFilled = kept.keyToPadFilled;
  // Zero could be a real touch id or index, so "none" is -1 and has to be set after the clear.
  input.primaryTouchDevice = input.primaryTouchId = input.primaryTouchIndex = -1;
  // Set after the clear, which would wipe it. Input_SetupPads also needs it, as it otherwise
  // refuses to run while directInput is null.
  input.platformStarting = 1;
  WinApi_EnsureLoaded();

  LoadXInput();
  if (!input.directInputOff) StartDirectInput();
  if (DirectInput() != nullptr) {
    System_ProcessMessages();
    Input_ResetupPads();
    OpenMouse(DirectInput());
    OpenKeyboard(DirectInput());
    input.lastKeyboardTick = Tick();
    Log_AddUtf16(u"DirectInput 関連の初期化は正常に終了しました\n");
  } else {
    System_ProcessMessages();
    Input_ResetupPads();
    // Runs after the pad setup, so that the joystick pads are appended behind any XInput pads.
    OpenJoystickFunctions();
  }
  FillKeyToPad();
  input.platformStarting = 0;
  return 0;
}

int Input_PlatformEnd() {
  InputSystem& input = Input();
  if (input.directInput == kJoystickFunctions) {
    Log_AddUtf16(u"入力関連の終了処理... 完了\n");
    input.directInput = nullptr;
  } else if (input.directInput != nullptr) {
    Log_AddUtf16(u"DirectInput 関連の終了処理... 完了\n");
    // Pads, keyboard and mouse go before the DirectInput object that created them. The pointers
    // are set to null on the way, so a second call finds nothing to release.
    Input_ReleasePadDevices();
    if (auto* keyboard = static_cast<IDirectInputDevice8W*>(input.keyboardDevice)) {
      keyboard->SetEventNotification(nullptr);
      keyboard->Unacquire();
      keyboard->Release();
      input.keyboardDevice = nullptr;
    }
    if (input.keyboardEvent != nullptr) WinApi.CloseHandle(static_cast<HANDLE>(input.keyboardEvent));
    input.keyboardEvent = nullptr;
    if (auto* mouse = static_cast<IDirectInputDevice8W*>(input.mouseDevice)) {
      mouse->Unacquire();
      mouse->Release();
      input.mouseDevice = nullptr;
    }
    ReleaseUnknown(input.directInput);
    input.directInput = nullptr;
  }
  // The XInput library stays loaded: its device thread keeps running after the last call, and
  // unloading the code under it ends the process.
  input.xinputLibrary = input.xinputGetState = input.xinputSetState = nullptr;
  input.padCount = 0;
  return 0;
}

int Input_SetupPads() {
  InputSystem& input = Input();
  // Before the first start there is nothing to search with, so the call does nothing. With
  // DirectInput switched off it carries on, since XInput pads can still be found.
  if (!input.directInputOff && input.directInput == nullptr && !input.platformStarting) return 0;
  Input_ReleasePadDevices();
  Log_AddUtf16(u"ジョイパッドの初期化... \n");
  input.padCount = 0;
  if (XGetState() != nullptr) {
    Log_AddUtf16(u"XInput 対応コントローラーのチェックを開始します");
    for (int user = 0; user < 4; ++user) {
      Log_AddFormatUtf16(u"XInput 対応コントローラー No.%d をチェック", user);
      XINPUT_STATE report{};
      if (XGetState()(static_cast<DWORD>(user), &report) != ERROR_SUCCESS) {
        Log_AddFormatUtf16(u"XInput 対応コントローラー No.%d の接続は確認できませんでした", user);
        // An empty XInput slot leaves no gap in the pad numbers. With users 0 and 2 connected, pad
        // 0 has xinputIndex 0 and pad 1 has xinputIndex 2.
        continue;
      }
      Log_AddFormatUtf16(u"XInput 対応コントローラー No.%d の接続を確認しました", user);
      JoypadData* pad = NewPad();
      if (pad == nullptr) break;
      pad->xinputIndex = user;
      pad->buttonCount = 16;
      WStr_CopyS(pad->instanceName, sizeof(pad->instanceName), L"Controller (XBOX 360 For Windows)");
      WStr_CopyS(pad->productName, sizeof(pad->productName), L"Controller (XBOX 360 For Windows)");
      Log_AddFormatUtf16(u"XInput 対応コントローラー No.%d を入力ナンバー %d で登録します", user, input.padCount);
      ++input.padCount;
    }
    // Has to be set before the enumeration below, because OnController uses it to decide whether
    // to drop a controller that XInput already covers.
    input.xinputPadCount = input.padCount;
    Log_AddUtf16(u"XInput 対応コントローラーのチェック完了");
  }
  if (DirectInput() != nullptr) {
    Log_AddUtf16(u"DirectInput 対応ジョイパッドの列挙を開始します");
    DirectInput()->EnumDevices(DI8DEVCLASS_GAMECTRL, OnController, nullptr, DIEDFL_ATTACHEDONLY);
    Log_AddUtf16(u"DirectInput 対応ジョイパッドの列挙終了");
  }
  return 0;
}

int Input_ReleasePadDevices() {
  InputSystem& input = Input();
  // Walks the records that padCount covers, so the counts are zeroed after the loop and not before
  // it.
  for (int index = 0; index < input.padCount; ++index) ReleasePadRecord(&input.pads[index]);
  input.padCount = 0;
  input.xinputPadCount = 0;
  return 0;
}

// Refreshes a pad at most once per millisecond tick and returns -1 for an index that is not
// registered. Skipped refreshes return 0 like real ones, since the stored state is still current.
int Input_UpdatePad(int padIndex) {
  InputSystem& input = Input();
  if (padIndex < 0 || padIndex >= input.padCount || padIndex > 15) return -1;
  JoypadData* pad = &input.pads[padIndex];
  const int now = Tick();
  if (pad->xinputIndex >= 0) {
    if (now == pad->lastUpdateTick) return 0;
    pad->lastUpdateTick = now;
    ReadXInputPad(pad);
  } else if (DirectInput() != nullptr) {
    const bool signalled =
        pad->event != nullptr && WinApi.WaitForSingleObject(static_cast<HANDLE>(pad->event), 0) == WAIT_OBJECT_0;
    // For DirectInput pads a set event allows another read within the same tick, because it means
    // the state has changed.
    if (now == pad->lastUpdateTick && !signalled) return 0;
    // Stored before the read, which may pump messages and so lead back here.
    pad->lastUpdateTick = now;
    ReadDirectInputPad(padIndex);
  } else {
    if (now == pad->lastUpdateTick) return 0;
    pad->lastUpdateTick = now;
    ReadJoystickPad(padIndex);
  }
  return 0;
}

int Input_UpdateKeyboard(int processMessages) {
  if (UsesWindowsKeyState()) ReadWindowsKeyState(processMessages);
  else ReadDirectInputKeyboard(processMessages);
  return 0;
}

int Input_ReadMouseButtons() {
  InputSystem& input = Input();
  // DirectInput is used while the window is active; otherwise the Windows key state answers.
  // Button n becomes bit n, so left and middle together give 5.
  if (UsesDirectInputMouse() && Window_State().active) {
    auto* mouse = static_cast<IDirectInputDevice8W*>(input.mouseDevice);
    DIMOUSESTATE2 state{};
    if (FAILED(mouse->GetDeviceState(sizeof(state), &state))) {
      mouse->Acquire();
      if (FAILED(mouse->GetDeviceState(sizeof(state), &state))) return 0;
    }
    int bits = 0;
    for (int button = 0; button < 8; ++button)
      if (state.rgbButtons[button] & 0x80) bits |= 1 << button;
    // Wheel movement is relative, and reading the state uses it up. It is added here on every
    // button read, or movement between two wheel queries would be lost.
    input.directInputWheel += state.lZ;
    return bits;
  }
  Input_RefreshKeyboard(1);
  uint8_t bytes[5] = {};
  if (input.mouseButtonsValid) {
    std::memcpy(bytes, input.mouseButtonBytes, 5);
  } else {
    BYTE keys[256];
    if (WinApi.GetKeyboardState(keys)) {
      bytes[0] = keys[VK_LBUTTON];
      bytes[1] = keys[VK_RBUTTON];
      bytes[2] = keys[VK_MBUTTON];
      bytes[3] = keys[VK_XBUTTON1];
      bytes[4] = keys[VK_XBUTTON2];
    }
  }
  // The two extra buttons count from Windows Vista on; earlier systems report three.
  const int count = VistaOrLater() ? 5 : 3;
  int bits = 0;
  for (int button = 0; button < count; ++button)
    if (bytes[button] & 0x80) bits |= 1 << button;
  return bits;
}

int Input_ReadMouseWheel(int clear) {
  InputSystem& input = Input();
  int* accumulated = &Window_State().wheel;
  if (UsesDirectInputMouse()) {
    // Called for its side effect of adding the latest wheel movement to directInputWheel; the
    // button bits are not needed.
    Input_ReadMouseButtons();
    accumulated = &input.directInputWheel;
  }
  // A notch is 120 units. Clearing removes whole notches and keeps the rest: 300 gives 2 and
  // leaves 60, and -300 gives -2 and leaves -60. Small steps from fine wheels therefore add up
  // instead of vanishing.
  const int notches = *accumulated / 120;
  if (clear) *accumulated -= notches * 120;
  return notches;
}

// Brings the controllers in line with the wanted motor settings. What was last sent is remembered
// per motor, so unchanged values are not sent again until more than a second has passed.
int Input_SendPadMotors() {
  InputSystem& input = Input();
  const WindowState& window = Window_State();
  const int now = Tick();
  for (int index = 0; index < input.padCount; ++index) {
    JoypadData& pad = input.pads[index];
    if (pad.xinputIndex >= 0) {
      if (XSetState() == nullptr) continue;
      const bool running = window.active || window.alwaysRun;
      int speeds[2];
      for (int motor = 0; motor < 2; ++motor)
        speeds[motor] = running && pad.motor[motor].playing ? pad.motor[motor].power * 65535 / 10000 : 0;
      const bool changed = speeds[0] != pad.motor[0].sentPower || speeds[1] != pad.motor[1].sentPower;
      // Both motors go out in one call and get the same tick, so motor 0's tick stands for both.
      // With alwaysRun set, the values are sent on every call.
      if (changed || now - pad.motor[0].lastSendTick > 1000 || (running && window.alwaysRun)) {
        XINPUT_VIBRATION vibration{static_cast<WORD>(speeds[0]), static_cast<WORD>(speeds[1])};
        XSetState()(static_cast<DWORD>(pad.xinputIndex), &vibration);
        for (int motor = 0; motor < 2; ++motor) {
          pad.motor[motor].sentPower = speeds[motor];
          pad.motor[motor].lastSendTick = now;
        }
      }
      continue;
    }
    // Pads read through the joystick functions have no device and so no motors.
    if (pad.device == nullptr) continue;
    for (int slot = 0; slot < 2; ++slot) {
      PadMotor& motor = pad.motor[slot];
      auto* effect = static_cast<IDirectInputEffect*>(motor.effect);
      if (effect == nullptr) continue;
      const bool stale = now - motor.lastSendTick > 1000;
      if (!window.active) {
        // Stopped and zeroed while the window is inactive, once (or again after a second).
        if (motor.sentPower == 0 && motor.sentPlaying == 0 && !stale) continue;
        effect->Stop();
        SetEffectMagnitude(effect, slot, 0);
        motor.sentPower = 0;
        motor.sentPlaying = 0;
        motor.lastSendTick = now;
        continue;
      }
      const int target = motor.playing ? motor.power : 0;
      if (target == motor.sentPower && motor.playing == motor.sentPlaying && !stale) continue;
      // For silence the effect is stopped and its magnitude zeroed, each when it changed or when
      // the last send is old. For vibration the magnitude is set before the start, so the effect
      // does not begin at its previous strength.
      if (target < 1) {
        if (motor.sentPlaying || stale) effect->Stop();
        if (target != motor.sentPower || stale) SetEffectMagnitude(effect, slot, 0);
      } else {
        SetEffectMagnitude(effect, slot, target);
        effect->Start(INFINITE, 0);
      }
      motor.sentPower = target;
      motor.sentPlaying = motor.playing;
      motor.lastSendTick = now;
    }
  }
  return 0;
}

int Input_ReacquireDevices() {
  InputSystem& input = Input();
  if (DirectInput() == nullptr) return 0;
  const bool active = Window_State().active != 0;
  for (int index = 0; index < input.padCount; ++index) {
    auto* device = static_cast<IDirectInputDevice8W*>(input.pads[index].device);
    if (device == nullptr) continue;
    // The cooperative level can be changed only while the device is not acquired, so access is
    // given up first. An active window asks for exclusive access, which vibration needs, and an
    // inactive one takes shared background access so that reading goes on.
    device->Unacquire();
    if (!active || FAILED(device->SetCooperativeLevel(MainWindow(), DISCL_FOREGROUND | DISCL_EXCLUSIVE)))
      device->SetCooperativeLevel(MainWindow(), DISCL_BACKGROUND | DISCL_NONEXCLUSIVE);
    if (FAILED(device->Acquire())) {
      device->SetCooperativeLevel(MainWindow(), DISCL_BACKGROUND | DISCL_NONEXCLUSIVE);
      device->Acquire();
    }
  }
  // The keyboard already has shared background access, so acquiring it again is enough.
  if (auto* keyboard = static_cast<IDirectInputDevice8W*>(input.keyboardDevice)) {
    keyboard->Unacquire();
    keyboard->Acquire();
  }
  return 0;
}

int Input_ApplyPadDeadZone(JoypadData* pad) {
  auto* device = static_cast<IDirectInputDevice8W*>(pad->device);
  if (device == nullptr) return -1;
  for (const auto& axis : kAxes) {
    Log_AddFormatUtf16(u"DirectInputDevice の %s のデッドゾーンを設定... ", axis.name);
    DIPROPDWORD zone{};
    zone.diph.dwSize = sizeof(zone);
    zone.diph.dwHeaderSize = sizeof(zone.diph);
    zone.diph.dwObj = axis.offset;
    zone.diph.dwHow = DIPH_BYOFFSET;
    // Converts from a scale of 65536 to DirectInput's scale of 10000: 16384 becomes 2500, a
    // quarter of the axis range.
    zone.dwData = static_cast<DWORD>(pad->deadZone * 10000 / 65536);
    Step(SetDeviceProperty(device, kPropertyDeadZone, &zone.diph));
  }
  return 0;
}

// XInput pads report 1 without asking the controller. A DirectInput pad can vibrate when
// CreateEffects made an effect for that motor. The mask turns any motor number into 0 or 1.
int Input_PadCanVibrate(const JoypadData* pad, int motor) {
  if (pad->xinputIndex >= 0) return 1;
  if (pad->device == nullptr) return 0;
  return pad->motor[motor & 1].effect != nullptr ? 1 : 0;
}

int Input_SetCursorPos_PF(int x, int y) {
  WinApi_EnsureLoaded();
  return WinApi.SetCursorPos(x, y) ? 0 : -1;
}

namespace {
// The WMI locator's class and interface (kept here so that no WMI import library is needed).
constexpr CLSID kWbemLocatorClass = {0x4590f811, 0x1d3a, 0x11d0, {0x89, 0x1f, 0x00, 0xaa, 0x00, 0x4b, 0x2e, 0x24}};
constexpr IID kWbemLocatorInterface = {0xdc12a687, 0x737f, 0x11cf, {0x88, 0x4d, 0x00, 0xaa, 0x00, 0x4b, 0x2e, 0x24}};
}  // namespace

// Asks WMI for the plug-and-play devices and looks for one whose id carries the "IG_" mark of
// XInput devices and the same vendor and product. Returns 0 when nothing matches and also when the
// query cannot be made. At least 4 bytes must be readable at productGuid.
int Input_IsXInputDevice(const uint8_t* productGuid) {
  WinApi_EnsureLoaded();
  // Every successful initialisation, even on a thread that already had COM, needs a matching
  // uninitialise. After a failure there must be none, since that would take away somebody else's.
  const bool comHere = SUCCEEDED(WinApi.CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  uint32_t wanted = 0;
  // The first 4 bytes of the product GUID hold the product in the high half and the vendor in the
  // low half: vendor 0x1234 and product 0x5678 give 0x56781234.
  std::memcpy(&wanted, productGuid, 4);
  int found = 0;
  IWbemLocator* locator = nullptr;
  IWbemServices* services = nullptr;
  IEnumWbemClassObject* devices = nullptr;
  BSTR space = WinApi.SysAllocString(L"\\\\.\\root\\cimv2");
  BSTR className = WinApi.SysAllocString(L"Win32_PNPEntity");
  BSTR deviceId = WinApi.SysAllocString(L"DeviceID");
  if (SUCCEEDED(WinApi.CoCreateInstance(kWbemLocatorClass, nullptr, CLSCTX_INPROC_SERVER, kWbemLocatorInterface,
                                        reinterpret_cast<void**>(&locator))) &&
      locator != nullptr && space != nullptr &&
      SUCCEEDED(locator->ConnectServer(space, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services)) &&
      services != nullptr) {
    // Lets the WMI service act under the caller's identity, which its queries require. It has to
    // be set before the enumeration is created.
    WinApi.CoSetProxyBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                             RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
    if (SUCCEEDED(services->CreateInstanceEnum(className, 0, nullptr, &devices)) && devices != nullptr) {
      while (!found) {
        IWbemClassObject* objects[20] = {};
        ULONG returned = 0;
        // Takes up to 20 devices at a time and waits at most 10 seconds for them. An empty batch
        // ends the search.
        if (FAILED(devices->Next(10000, 20, objects, &returned)) || returned == 0) break;
        // The batch is walked to its end even after a match, because each object in it has to be
        // released.
        for (ULONG index = 0; index < returned; ++index) {
          VARIANT value;
          WinApi.VariantInit(&value);
          if (SUCCEEDED(objects[index]->Get(deviceId, 0, &value, nullptr, nullptr)) && value.vt == VT_BSTR &&
              value.bstrVal != nullptr && WStr_FindStr(value.bstrVal, L"IG_") != nullptr) {
            unsigned vendor = 0, product = 0;
            // The ids are four hexadecimal digits after their marks. A mark that is absent leaves
            // 0.
            if (const wchar_t* at = WStr_FindStr(value.bstrVal, L"VID_")) std::swscanf(at, L"VID_%4X", &vendor);
            if (const wchar_t* at = WStr_FindStr(value.bstrVal, L"PID_")) std::swscanf(at, L"PID_%4X", &product);
            if (((product << 16) | vendor) == wanted) found = 1;
          }
          // Frees the string that the property read handed over, and does no harm to a value that
          // was left empty.
          WinApi.VariantClear(&value);
          objects[index]->Release();
        }
      }
    }
  }
  // All paths meet here, and the null tests allow for a query that stopped part-way. The
  // interfaces have to be released before COM is uninitialised below.
  if (devices != nullptr) devices->Release();
  if (services != nullptr) services->Release();
  if (locator != nullptr) locator->Release();
  if (space != nullptr) WinApi.SysFreeString(space);
  if (className != nullptr) WinApi.SysFreeString(className);
  if (deviceId != nullptr) WinApi.SysFreeString(deviceId);
  if (comHere) WinApi.CoUninitialize();
  return found;
}

}  // namespace DiVod
