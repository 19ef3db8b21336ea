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
#include "tests/support/library_session.h"
#include "tests/support/xinput_pads.h"

using namespace DiVod;

namespace {

int xinputConnected = 0;  // XInput users 0 .. xinputConnected - 1 answer

DWORD WINAPI FakeXInputGetState(DWORD user, XINPUT_STATE* state) {
  if (static_cast<int>(user) >= xinputConnected) return ERROR_DEVICE_NOT_CONNECTED;
  std::memset(state, 0, sizeof(*state));
  return ERROR_SUCCESS;
}
DWORD WINAPI FakeXInputSetState(DWORD, XINPUT_VIBRATION*) { return ERROR_SUCCESS; }

// A game controller: counts its references and answers with the report the test set.
class FakeDevice final : public IDirectInputDevice8W {
 public:
  explicit FakeDevice(std::wstring name) : name_(std::move(name)) {}
  LONG references = 1;
  DIJOYSTATE report{};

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
  HRESULT STDMETHODCALLTYPE Acquire() override { return DI_OK; }
  HRESULT STDMETHODCALLTYPE Unacquire() override { return DI_OK; }
  HRESULT STDMETHODCALLTYPE GetDeviceState(DWORD size, LPVOID data) override {
    if (size != sizeof(report)) return E_INVALIDARG;
    std::memcpy(data, &report, sizeof(report));
    return DI_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeviceData(DWORD, LPDIDEVICEOBJECTDATA, LPDWORD, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetDataFormat(LPCDIDATAFORMAT) override { return DI_OK; }
  HRESULT STDMETHODCALLTYPE SetEventNotification(HANDLE) override { return DI_OK; }
  HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND, DWORD) override { return DI_OK; }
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
  HRESULT STDMETHODCALLTYPE Poll() override { return DI_NOEFFECT; }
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

}  // namespace
