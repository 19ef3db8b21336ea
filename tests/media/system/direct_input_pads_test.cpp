// Pads found through DirectInput, over a DirectInput object of the test's own: the XInput twin
// of a controller XInput already has, the limit of 16 pads, and reports read from a device.
#include <windows.h>
#include <dinput.h>
#include <xinput.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "media/system/input.h"
#include "media/system/system_core.h"
#include "media/system/system_time.h"
#include "media/system/window.h"
#include "tests/support/library_session.h"
#include "tests/support/xinput_pads.h"

using namespace DiVod;

namespace {

constexpr WPARAM kDevNodesChanged = 7;  // the device-change code of a changed device list

int xinputConnected = 0;  // XInput users 0 .. xinputConnected - 1 answer

DWORD WINAPI FakeXInputGetState(DWORD user, XINPUT_STATE* state) {
  if (static_cast<int>(user) >= xinputConnected) return ERROR_DEVICE_NOT_CONNECTED;
  std::memset(state, 0, sizeof(*state));
  return ERROR_SUCCESS;
}
DWORD WINAPI FakeXInputSetState(DWORD, XINPUT_VIBRATION*) { return ERROR_SUCCESS; }

// A game controller (or a keyboard): counts its references and answers with the report the test
// set. The test keeps one reference; a call made when only that one is left is a call on a device
// the library released. An unplugged device fails its reads and announces a changed device list.
class FakeDevice final : public IDirectInputDevice8W {
 public:
  explicit FakeDevice(std::wstring name) : name_(std::move(name)) {}
  LONG references = 1;
  DIJOYSTATE report{};
  uint8_t keys[256] = {};
  bool unplugged = false;
  int callsAfterRelease = 0;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--references); }
  HRESULT STDMETHODCALLTYPE GetCapabilities(LPDIDEVCAPS caps) override {
    caps->dwButtons = 12;
    return DI_OK;
  }
  HRESULT STDMETHODCALLTYPE EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACKW, LPVOID, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetProperty(REFGUID, LPDIPROPHEADER) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetProperty(REFGUID, LPCDIPROPHEADER) override { return DI_OK; }
  HRESULT STDMETHODCALLTYPE Acquire() override {
    NoteCall();
    return unplugged ? DIERR_UNPLUGGED : DI_OK;
  }
  HRESULT STDMETHODCALLTYPE Unacquire() override { return DI_OK; }
  HRESULT STDMETHODCALLTYPE GetDeviceState(DWORD size, LPVOID data) override {
    NoteCall();
    if (unplugged) {
      if (references > 1)
        PostMessageW(static_cast<HWND>(Window_State().mainWindow), WM_DEVICECHANGE, kDevNodesChanged, 0);
      return DIERR_INPUTLOST;
    }
    if (size == sizeof(keys)) {
      std::memcpy(data, keys, sizeof(keys));
      return DI_OK;
    }
    if (size != sizeof(report)) return E_INVALIDARG;
    std::memcpy(data, &report, sizeof(report));
    return DI_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeviceData(DWORD, LPDIDEVICEOBJECTDATA, LPDWORD, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetDataFormat(LPCDIDATAFORMAT) override { return DI_OK; }
  HRESULT STDMETHODCALLTYPE SetEventNotification(HANDLE) override { return DI_OK; }
  HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND, DWORD) override {
    NoteCall();
    return DI_OK;
  }
  HRESULT STDMETHODCALLTYPE GetObjectInfo(LPDIDEVICEOBJECTINSTANCEW, DWORD, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDeviceInfo(LPDIDEVICEINSTANCEW info) override {
    wcsncpy(info->tszInstanceName, name_.c_str(), MAX_PATH - 1);
    wcsncpy(info->tszProductName, name_.c_str(), MAX_PATH - 1);
    return DI_OK;
  }
  HRESULT STDMETHODCALLTYPE RunControlPanel(HWND, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Initialize(HINSTANCE, DWORD, REFGUID) override { return E_NOTIMPL; }
  // No force feedback: the pad is kept without motors.
  HRESULT STDMETHODCALLTYPE CreateEffect(REFGUID, LPCDIEFFECT, LPDIRECTINPUTEFFECT*, LPUNKNOWN) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE EnumEffects(LPDIENUMEFFECTSCALLBACKW, LPVOID, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetEffectInfo(LPDIEFFECTINFOW, REFGUID) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetForceFeedbackState(LPDWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SendForceFeedbackCommand(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumCreatedEffectObjects(LPDIENUMCREATEDEFFECTOBJECTSCALLBACK, LPVOID, DWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Escape(LPDIEFFESCAPE) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Poll() override {
    NoteCall();
    return DI_NOEFFECT;
  }
  HRESULT STDMETHODCALLTYPE SendDeviceData(DWORD, LPCDIDEVICEOBJECTDATA, LPDWORD, DWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE EnumEffectsInFile(LPCWSTR, LPDIENUMEFFECTSINFILECALLBACK, LPVOID, DWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE WriteEffectToFile(LPCWSTR, DWORD, LPDIFILEEFFECT, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE BuildActionMap(LPDIACTIONFORMATW, LPCWSTR, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetActionMap(LPDIACTIONFORMATW, LPCWSTR, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetImageInfo(LPDIDEVICEIMAGEINFOHEADERW) override { return E_NOTIMPL; }

 private:
  void NoteCall() {
    if (references <= 1) ++callsAfterRelease;
  }
  std::wstring name_;
};


// Enumerates its controllers in order; each instance GUID's first word is the device's index.
class FakeDirectInput : public IDirectInput8W {
 public:
  std::vector<FakeDevice*> devices;
  int created = 0;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateDevice(REFGUID instance, LPDIRECTINPUTDEVICE8W* device, LPUNKNOWN) override {
    if (instance.Data1 >= devices.size()) return DIERR_DEVICENOTREG;
    ++created;
    devices[instance.Data1]->AddRef();
    *device = devices[instance.Data1];
    return DI_OK;
  }
  HRESULT STDMETHODCALLTYPE EnumDevices(DWORD, LPDIENUMDEVICESCALLBACKW callback, LPVOID context, DWORD) override {
    for (size_t index = 0; index < devices.size(); ++index) {
      if (devices[index]->unplugged) continue;
      DIDEVICEINSTANCEW instance{};
      instance.dwSize = sizeof(instance);
      instance.guidInstance.Data1 = static_cast<unsigned long>(index);
      instance.guidProduct.Data1 = 0x7E570000u + static_cast<unsigned long>(index);
      if (callback(&instance, context) == DIENUM_STOP) break;
    }
    return DI_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeviceStatus(REFGUID) override { return DI_OK; }
  HRESULT STDMETHODCALLTYPE RunControlPanel(HWND, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Initialize(HINSTANCE, DWORD) override { return DI_OK; }
  HRESULT STDMETHODCALLTYPE FindDevice(REFGUID, LPCWSTR, LPGUID) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumDevicesBySemantics(LPCWSTR, LPDIACTIONFORMATW, LPDIENUMDEVICESBYSEMANTICSCBW, LPVOID,
                                                   DWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE ConfigureDevices(LPDICONFIGUREDEVICESCALLBACK, LPDICONFIGUREDEVICESPARAMSW, DWORD,
                                             LPVOID) override {
    return E_NOTIMPL;
  }
};

const wchar_t kTwinName[] = L"Controller (XBOX 360 For Windows)";

class DirectInputPads : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    TestSupport::SetXInputFunctions(FakeXInputGetState, FakeXInputSetState);
    ASSERT_EQ(0, TestSupport::StartLibraryWithTitle("DirectInputPadsTest"));
  }
  static void TearDownTestSuite() {
    Library_End();
    TestSupport::SetXInputFunctions(nullptr, nullptr);
  }
  void SetUp() override {
    Input_ReleasePadDevices();
    saved_ = Input_State().directInput;
    Input_State().directInput = &directInput_;
  }
  void TearDown() override {
    Input_ReleasePadDevices();
    Input_State().directInput = saved_;
    for (FakeDevice* device : directInput_.devices) {
      EXPECT_EQ(1, device->references) << "every device the pads took is released";
      delete device;
    }
    xinputConnected = 0;
    System_SetMillisecondSource(nullptr);
  }
  void AddDevices(std::initializer_list<std::wstring> names) {
    for (const std::wstring& name : names) directInput_.devices.push_back(new FakeDevice(name));
  }
  static std::wstring PadName(int index) { return Input_State().pads[index].instanceName; }

  FakeDirectInput directInput_;

 private:
  void* saved_ = nullptr;
};

TEST_F(DirectInputPads, TwinOfAnXInputControllerIsDroppedAndReleased) {
  xinputConnected = 1;
  AddDevices({L"Arcade Stick", kTwinName, L"Wheel"});
  ASSERT_EQ(0, Input_SetupPads());
  ASSERT_EQ(3, Input_GetPadCount());
  EXPECT_EQ(1, Input_State().xinputPadCount);
  EXPECT_EQ(0, Input_State().pads[0].xinputIndex);
  EXPECT_EQ(L"Arcade Stick", PadName(1));
  EXPECT_EQ(L"Wheel", PadName(2));
  EXPECT_EQ(1, directInput_.devices[1]->references) << "the twin's device was released at once";
  EXPECT_EQ(12, Input_State().pads[1].buttonCount);
}

TEST_F(DirectInputPads, TwinIsKeptWhenXInputHasNoController) {
  AddDevices({kTwinName, L"Wheel"});
  ASSERT_EQ(0, Input_SetupPads());
  ASSERT_EQ(2, Input_GetPadCount());
  EXPECT_EQ(0, Input_State().xinputPadCount);
  EXPECT_EQ(std::wstring(kTwinName), PadName(0));
  EXPECT_EQ(-1, Input_State().pads[0].xinputIndex);
  EXPECT_EQ(0, Input_IsXInputPad(1)) << "a pad that is there, read through DirectInput";
}

TEST_F(DirectInputPads, DevicesPastTheSixteenthAreIgnored) {
  for (int index = 0; index < 18; ++index) AddDevices({L"Pad " + std::to_wstring(index)});
  ASSERT_EQ(0, Input_SetupPads());
  ASSERT_EQ(16, Input_GetPadCount());
  EXPECT_EQ(16, directInput_.created) << "no device is even opened for the 17th and 18th";
  EXPECT_EQ(L"Pad 15", PadName(15));
  EXPECT_EQ(1, directInput_.devices[16]->references);

  // With two XInput controllers the room is 14.
  Input_ReleasePadDevices();
  directInput_.created = 0;
  xinputConnected = 2;
  ASSERT_EQ(0, Input_SetupPads());
  ASSERT_EQ(16, Input_GetPadCount());
  EXPECT_EQ(14, directInput_.created);
  EXPECT_EQ(L"Pad 13", PadName(15));
}

uint32_t clockNow = 1000;
uint32_t FixedClock() { return clockNow; }

TEST_F(DirectInputPads, DeviceReportBecomesThePadState) {
  System_SetMillisecondSource(FixedClock);
  AddDevices({L"Stick"});
  ASSERT_EQ(0, Input_SetupPads());
  ASSERT_EQ(1, Input_GetPadCount());
  DIJOYSTATE& report = directInput_.devices[0]->report;
  report.lX = 1000;
  report.lY = -1000;
  report.lRz = 250;
  report.rglSlider[1] = -7;
  report.rgdwPOV[0] = 9000;
  report.rgdwPOV[1] = report.rgdwPOV[2] = report.rgdwPOV[3] = 0xFFFFFFFFu;
  report.rgbButtons[0] = 0x80;
  report.rgbButtons[31] = 0x80;
  ++clockNow;
  JoypadDirectInputState state{};
  ASSERT_EQ(0, Input_GetPadDirectInputState(1, &state));
  EXPECT_EQ(1000, state.x);
  EXPECT_EQ(-1000, state.y);
  EXPECT_EQ(250, state.rz);
  EXPECT_EQ(-7, state.slider[1]);
  EXPECT_EQ(9000u, state.pov[0]);
  EXPECT_EQ(0xFFFFFFFFu, state.pov[1]);
  EXPECT_EQ(0x80, state.buttons[0]);
  EXPECT_EQ(0x80, state.buttons[31]);
  EXPECT_EQ(-1, Input_GetPadXInputState(1, nullptr)) << "a DirectInput pad has no XInput state";
  // Right and up from the stick, right again from the hat, button 1; button 32 has no bit.
  EXPECT_EQ(0x4 | 0x8 | 0x10, Input_GetPadBits(1));
}

TEST_F(DirectInputPads, AReadThatReDetectsThePadsLeavesTheReleasedDeviceAlone) {
  // A read fails because its controller was unplugged; the message pass of the retry handles the
  // changed device list, which re-detects the pads and releases every device they held.
  struct Case {
    const char* name;
    int unplugged;  // device index
    int padRead;    // pad number
    const wchar_t* remaining;
  };
  const Case cases[] = {
      {"the first of two unplugged, pad 1 read: its slot now holds the second", 0, 1, L"Second stick"},
      {"the second of two unplugged, pad 2 read: the slot is gone", 1, 2, L"First stick"},
  };
  System_SetMillisecondSource(FixedClock);
  for (const Case& c : cases) {
    AddDevices({L"First stick", L"Second stick"});
    ASSERT_EQ(0, Input_SetupPads());
    ASSERT_EQ(2, Input_GetPadCount());
    FakeDevice* unplugged = directInput_.devices[c.unplugged];
    unplugged->unplugged = true;
    ++clockNow;
    JoypadDirectInputState state{};
    Input_GetPadDirectInputState(c.padRead, &state);
    EXPECT_EQ(0, unplugged->callsAfterRelease) << c.name;
    EXPECT_EQ(1, unplugged->references) << c.name;
    ASSERT_EQ(1, Input_GetPadCount()) << c.name << ": the pass re-detected the pads";
    EXPECT_EQ(c.remaining, PadName(0)) << c.name;

    // The pad that is left reads on.
    FakeDevice* kept = directInput_.devices[1 - c.unplugged];
    kept->report.lX = 640;
    ++clockNow;
    ASSERT_EQ(0, Input_GetPadDirectInputState(1, &state)) << c.name;
    EXPECT_EQ(640, state.x) << c.name;
    Input_ReleasePadDevices();
    for (FakeDevice* device : directInput_.devices) {
      EXPECT_EQ(1, device->references) << c.name;
      delete device;
    }
    directInput_.devices.clear();
  }
}

// Stands in for a restart of input inside a message pass (a Direct3D 9 device rebuild restarts
// it): the keyboard device of the record is released and another one takes its place.
constexpr UINT kRestartInputMessage = WM_APP + 0x51;
WNDPROC windowProcedure = nullptr;
FakeDevice* keyboardAfterRestart = nullptr;

LRESULT CALLBACK RestartingWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kRestartInputMessage) {
    auto* previous = static_cast<FakeDevice*>(Input_State().keyboardDevice);
    keyboardAfterRestart->AddRef();
    Input_State().keyboardDevice = static_cast<IDirectInputDevice8W*>(keyboardAfterRestart);
    previous->Release();
    return 0;
  }
  return CallWindowProcW(windowProcedure, window, message, wParam, lParam);
}

TEST_F(DirectInputPads, AKeyboardReplacedDuringTheMessagePassIsNotRead) {
  InputSystem& input = Input_State();
  const InputSystem saved = input;
  std::memset(input.keyboardState, 0, sizeof(input.keyboardState));
  FakeDevice before(L"Keyboard"), after(L"Keyboard");
  before.AddRef();  // the record's reference
  before.keys[30] = 0x80;
  after.keys[48] = 0x80;
  keyboardAfterRestart = &after;
  input.keyboardDevice = static_cast<IDirectInputDevice8W*>(&before);
  input.useDirectInput = 1;
  input.directInputOff = 0;
  const HWND window = static_cast<HWND>(Window_State().mainWindow);
  windowProcedure = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(RestartingWindowProcedure)));
  System_SetMillisecondSource(FixedClock);

  ASSERT_TRUE(PostMessageW(window, kRestartInputMessage, 0, 0));
  ++clockNow;
  Input_UpdateKeyboard(1);
  EXPECT_EQ(0, before.callsAfterRelease) << "the keyboard released in the pass is not read";
  EXPECT_EQ(static_cast<void*>(&after), input.keyboardDevice);
  EXPECT_EQ(0, input.keyboardState[30]);
  ++clockNow;
  Input_UpdateKeyboard(1);
  EXPECT_EQ(0x80, input.keyboardState[48]) << "the next refresh reads the keyboard that took its place";
  EXPECT_EQ(0, input.keyboardState[30]);

  SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(windowProcedure));
  after.Release();
  input.keyboardDevice = saved.keyboardDevice;
  input.useDirectInput = saved.useDirectInput;
  input.directInputOff = saved.directInputOff;
  input.lastKeyboardTick = saved.lastKeyboardTick;
  std::memcpy(input.keyboardState, saved.keyboardState, sizeof(input.keyboardState));
  EXPECT_EQ(1, after.references);
  keyboardAfterRestart = nullptr;
}

}  // namespace
