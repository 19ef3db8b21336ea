// Pads found through DirectInput, over a DirectInput object of the test's own: the XInput twin
// of a controller XInput already has, the limit of 16 pads, and reports read from a device.
#include <windows.h>
#include <dinput.h>
#include <xinput.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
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

// Users from xinputConnected upward are absent: with 2, users 0 and 1 answer and user 2 gets
// ERROR_DEVICE_NOT_CONNECTED. A connected user reports an all-zero state, so no button is down.
DWORD WINAPI FakeXInputGetState(DWORD user, XINPUT_STATE* state) {
  if (static_cast<int>(user) >= xinputConnected) return ERROR_DEVICE_NOT_CONNECTED;
  std::memset(state, 0, sizeof(*state));
  return ERROR_SUCCESS;
}
// What reached XInput's motors: "user left right" for each call.
std::vector<std::string> xinputVibrations;
// Takes any user index without looking at xinputConnected. The list grows until a test empties it,
// so a test must drop what earlier calls left before it compares.
DWORD WINAPI FakeXInputSetState(DWORD user, XINPUT_VIBRATION* vibration) {
  xinputVibrations.push_back(std::to_string(user) + " " + std::to_string(vibration->wLeftMotorSpeed) + " " +
                             std::to_string(vibration->wRightMotorSpeed));
  return ERROR_SUCCESS;
}

// A force-feedback effect of a controller: notes what the pads send it ("magnitude N", "start",
// "stop"), and refuses parameters that are not of its own kind, as DirectInput does.
class FakeEffect final : public IDirectInputEffect {
 public:
  explicit FakeEffect(bool periodic) : periodic_(periodic) {}
  // Starts with the reference the owning FakeDevice keeps. Release lowers the count but deletes
  // nothing, so a test can still read the count and the calls after the pad has let go.
  LONG references = 1;
  std::vector<std::string> calls;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--references); }
  HRESULT STDMETHODCALLTYPE Initialize(HINSTANCE, DWORD, REFGUID) override { return DI_OK; }
  HRESULT STDMETHODCALLTYPE GetEffectGuid(LPGUID) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetParameters(LPDIEFFECT, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetParameters(LPCDIEFFECT effect, DWORD flags) override {
    // An update without type-specific parameters is accepted but not noted, so the call list shows
    // magnitudes and not changes of duration or gain.
    if (!(flags & DIEP_TYPESPECIFICPARAMS)) return DI_OK;
    // The two structures differ in size, four 32-bit fields against one, so the size alone tells
    // whether the caller filled in the right kind for this effect.
    const DWORD wanted = periodic_ ? sizeof(DIPERIODIC) : sizeof(DICONSTANTFORCE);
    if (effect->cbTypeSpecificParams != wanted || effect->lpvTypeSpecificParams == nullptr) {
      // The refusal is noted as well, so parameters of the wrong kind make a test's call list
      // differ even if the caller ignores the error.
      calls.push_back("refused parameters");
      return DIERR_INVALIDPARAM;
    }
    // dwMagnitude is unsigned and lMagnitude signed; both are brought to long so that one text
    // form serves either kind of effect.
    const long magnitude =
        periodic_ ? static_cast<long>(static_cast<const DIPERIODIC*>(effect->lpvTypeSpecificParams)->dwMagnitude)
                  : static_cast<const DICONSTANTFORCE*>(effect->lpvTypeSpecificParams)->lMagnitude;
    calls.push_back("magnitude " + std::to_string(magnitude));
    return DI_OK;
  }
  HRESULT STDMETHODCALLTYPE Start(DWORD, DWORD) override {
    calls.push_back("start");
    return DI_OK;
  }
  HRESULT STDMETHODCALLTYPE Stop() override {
    calls.push_back("stop");
    return DI_OK;
  }
  HRESULT STDMETHODCALLTYPE GetEffectStatus(LPDWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Download() override { return DI_OK; }
  HRESULT STDMETHODCALLTYPE Unload() override { return DI_OK; }
  HRESULT STDMETHODCALLTYPE Escape(LPDIEFFESCAPE) override { return E_NOTIMPL; }
  // What was sent since the last look.
  std::vector<std::string> Take() { return std::exchange(calls, {}); }

 private:
  bool periodic_;
};

// A game controller (or a keyboard): counts its references and answers with the report the test
// set. The test keeps one reference; a call made when only that one is left is a call on a device
// the library released. An unplugged device fails its reads and announces a changed device list.
class FakeDevice final : public IDirectInputDevice8W {
 public:
  explicit FakeDevice(std::wstring name) : name_(std::move(name)) {}
  LONG references = 1;
  // Starts all zero. For a hat that is a direction (0 is up), not the centre, so a test that reads
  // hats has to set the unused ones to 0xFFFFFFFF.
  DIJOYSTATE report{};
  uint8_t keys[256] = {};
  bool unplugged = false;
  int callsAfterRelease = 0;
  // Force feedback (off: the pad is kept without motors): the sine and the constant-force effect
  // made for the pad, owned here.
  bool forceFeedback = false;
  // Both stay null until CreateEffect is asked for that kind, and they live until the device is
  // deleted, even after the pad has released them.
  FakeEffect* sine = nullptr;
  FakeEffect* constant = nullptr;
  // The cooperative levels, acquires and unacquires asked for, in order, and what is refused.
  std::vector<std::string> accessCalls;
  bool refuseForeground = false;
  // Counts down: with 1, the next Acquire is refused and the one after it succeeds.
  int acquireRefusals = 0;

  // Frees the effects whatever their reference counts say, so the pads must have released theirs
  // before a test deletes the device.
  ~FakeDevice() {
    delete sine;
    delete constant;
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references); }
  // Deletes nothing at zero or at any other count. The object stays readable after the library
  // lets go, which is what lets the tests detect a late call.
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
    accessCalls.push_back("acquire");
    // A refusal comes before the unplugged check and uses up one of the count, so a device that is
    // both answers DIERR_OTHERAPPHASPRIO first.
    if (acquireRefusals > 0) {
      --acquireRefusals;
      return DIERR_OTHERAPPHASPRIO;
    }
    return unplugged ? DIERR_UNPLUGGED : DI_OK;
  }
  HRESULT STDMETHODCALLTYPE Unacquire() override {
    accessCalls.push_back("unacquire");
    return DI_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeviceState(DWORD size, LPVOID data) override {
    NoteCall();
    if (unplugged) {
      // The message is posted while someone besides the test holds the device, so a read after
      // release does not set off another detection. Posting just queues it: the pads are detected
      // again when the reader next handles its messages, not inside this call.
      if (references > 1)
        PostMessageW(static_cast<HWND>(Window_State().mainWindow), WM_DEVICECHANGE, kDevNodesChanged, 0);
      return DIERR_INPUTLOST;
    }
    // The size asked for decides the kind of device: 256 bytes is a keyboard's key table,
    // sizeof(DIJOYSTATE) a controller's report. That is how one class can play both.
    if (size == sizeof(keys)) {
      std::memcpy(data, keys, sizeof(keys));
      return DI_OK;
    }
    // A caller that asks for another layout, such as the larger DIJOYSTATE2, gets an error instead
    // of a partly filled buffer.
    if (size != sizeof(report)) return E_INVALIDARG;
    std::memcpy(data, &report, sizeof(report));
    return DI_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeviceData(DWORD, LPDIDEVICEOBJECTDATA, LPDWORD, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetDataFormat(LPCDIDATAFORMAT) override { return DI_OK; }
  HRESULT STDMETHODCALLTYPE SetEventNotification(HANDLE) override { return DI_OK; }
  HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND, DWORD flags) override {
    NoteCall();
    // Compares the whole flag word, so an extra flag such as DISCL_NOWINKEY would be noted as
    // "other level" and fail the expected lists.
    if (flags == (DISCL_FOREGROUND | DISCL_EXCLUSIVE)) {
      accessCalls.push_back("foreground exclusive");
      return refuseForeground ? DIERR_INVALIDPARAM : DI_OK;
    }
    accessCalls.push_back(flags == (DISCL_BACKGROUND | DISCL_NONEXCLUSIVE) ? "background non-exclusive"
                                                                           : "other level");
    return DI_OK;
  }
  HRESULT STDMETHODCALLTYPE GetObjectInfo(LPDIDEVICEOBJECTINSTANCEW, DWORD, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDeviceInfo(LPDIDEVICEINSTANCEW info) override {
    // Instance and product get the same name, so it does not matter which of the two a caller
    // compares. At most 259 characters go into the 260-element arrays, and wcsncpy fills the rest
    // of the copied range with zeros for a shorter name.
    wcsncpy(info->tszInstanceName, name_.c_str(), MAX_PATH - 1);
    wcsncpy(info->tszProductName, name_.c_str(), MAX_PATH - 1);
    return DI_OK;
  }
  HRESULT STDMETHODCALLTYPE RunControlPanel(HWND, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Initialize(HINSTANCE, DWORD, REFGUID) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateEffect(REFGUID kind, LPCDIEFFECT, LPDIRECTINPUTEFFECT* effect, LPUNKNOWN) override {
    if (!forceFeedback) return E_NOTIMPL;
    // Picks the pointer to fill by reference. Any kind other than the sine lands on constant, so
    // the next line has to check the GUID before an effect is made.
    FakeEffect*& made = IsEqualGUID(kind, GUID_Sine) ? sine : constant;
    // The pointers are not cleared when a pad lets go, so a device gives out one effect of each
    // kind in its lifetime; a second request for the same kind fails.
    if (made != nullptr || !(IsEqualGUID(kind, GUID_Sine) || IsEqualGUID(kind, GUID_ConstantForce))) return E_FAIL;
    made = new FakeEffect(IsEqualGUID(kind, GUID_Sine));
    made->AddRef();  // the pad's reference; the device keeps its own
    *effect = made;
    return DI_OK;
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
  // A count of 1 means the test alone still holds the device. Acquire, SetCooperativeLevel, Poll
  // and GetDeviceState report here; Unacquire does not, so a late Unacquire goes uncounted.
  void NoteCall() {
    if (references <= 1) ++callsAfterRelease;
  }
  std::wstring name_;
};


// Enumerates its controllers in order; each instance GUID's first word is the device's index.
class FakeDirectInput : public IDirectInput8W {
 public:
  // The position in this list is the device's identity, since the instance GUID carries it.
  // Removing or reordering entries while pads hold devices would make later opens reach the wrong
  // one.
  std::vector<FakeDevice*> devices;
  // Counts successful opens, which shows whether the library opened a device at all, even one it
  // released again at once.
  int created = 0;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The fixture owns this object as a member, so the count is a fixed 1 and releasing it has no
  // effect.
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateDevice(REFGUID instance, LPDIRECTINPUTDEVICE8W* device, LPUNKNOWN) override {
    // Looks at the first GUID word alone. A system GUID such as GUID_SysKeyboard has a first word
    // far past the end of the list and is refused as not registered.
    if (instance.Data1 >= devices.size()) return DIERR_DEVICENOTREG;
    ++created;
    // This is the caller's reference, taking the count from 1 to 2. TearDown expects 1 again, so
    // each successful open needs exactly one Release.
    devices[instance.Data1]->AddRef();
    *device = devices[instance.Data1];
    return DI_OK;
  }
  HRESULT STDMETHODCALLTYPE EnumDevices(DWORD, LPDIENUMDEVICESCALLBACKW callback, LPVOID context, DWORD) override {
    for (size_t index = 0; index < devices.size(); ++index) {
      // A skipped device still uses up its index: with device 0 unplugged, the first one reported
      // is device 1 and its Data1 is 1, so CreateDevice opens the right one.
      if (devices[index]->unplugged) continue;
      DIDEVICEINSTANCEW instance{};
      instance.dwSize = sizeof(instance);
      instance.guidInstance.Data1 = static_cast<unsigned long>(index);
      // Gives each device a product GUID of its own, 0x7E570000 for the first and 0x7E570001 for
      // the second, so no two look like the same model.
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

// A name the library takes for the DirectInput side of an XInput controller. Whether such a device
// is dropped depends on XInput having a controller, as the first two tests show.
const wchar_t kTwinName[] = L"Controller (XBOX 360 For Windows)";

// The library is started once for the whole suite, and each test swaps its own DirectInput object
// into the shared input record. A test adds devices first and then calls Input_SetupPads itself,
// because SetUp leaves the record without pads.
class DirectInputPads : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Installed before the library starts and removed after it ends, so controllers plugged into
    // the test machine do not get into the pad list.
    TestSupport::SetXInputFunctions(FakeXInputGetState, FakeXInputSetState);
    ASSERT_EQ(0, TestSupport::StartLibraryWithTitle("DirectInputPadsTest"));
  }
  static void TearDownTestSuite() {
    Library_End();
    TestSupport::SetXInputFunctions(nullptr, nullptr);
  }
  void SetUp() override {
    // Pads found earlier go while the DirectInput object they came from is still in the record;
    // after that the object can be swapped.
    Input_ReleasePadDevices();
    saved_ = Input_State().directInput;
    Input_State().directInput = &directInput_;
  }
  void TearDown() override {
    // The pads hold raw pointers to the devices, so they must let go before the reference check
    // and the delete below. A count above 1 there means a missed Release.
    Input_ReleasePadDevices();
    Input_State().directInput = saved_;
    for (FakeDevice* device : directInput_.devices) {
      EXPECT_EQ(1, device->references) << "every device the pads took is released";
      delete device;
    }
    // These settings are global and outlive the fixture; left alone, they would add XInput pads to
    // the next test or stop its clock. clockNow is not reset and keeps rising unless a test sets
    // it.
    xinputConnected = 0;
    System_SetMillisecondSource(nullptr);
  }
  void AddDevices(std::initializer_list<std::wstring> names) {
    for (const std::wstring& name : names) directInput_.devices.push_back(new FakeDevice(name));
  }
  // Takes an index from 0, while the Input_ functions take pad numbers from 1: PadName(0) is the
  // pad that Input_GetPadDirectInputState(1, ...) reads.
  static std::wstring PadName(int index) { return Input_State().pads[index].instanceName; }

  FakeDirectInput directInput_;

 private:
  // Not owned: the library's own DirectInput object, kept just to be put back before the suite
  // ends the library.
  void* saved_ = nullptr;
};

TEST_F(DirectInputPads, TwinOfAnXInputControllerIsDroppedAndReleased) {
  xinputConnected = 1;
  AddDevices({L"Arcade Stick", kTwinName, L"Wheel"});
  ASSERT_EQ(0, Input_SetupPads());
  // One XInput pad plus three devices less the twin makes 3. The XInput pad takes slot 0 and the
  // remaining devices follow in the order they were enumerated.
  ASSERT_EQ(3, Input_GetPadCount());
  EXPECT_EQ(1, Input_State().xinputPadCount);
  EXPECT_EQ(0, Input_State().pads[0].xinputIndex);
  EXPECT_EQ(L"Arcade Stick", PadName(1));
  EXPECT_EQ(L"Wheel", PadName(2));
  // Checked while the pads are still set up, when a kept device would show 2.
  EXPECT_EQ(1, directInput_.devices[1]->references) << "the twin's device was released at once";
  EXPECT_EQ(12, Input_State().pads[1].buttonCount);
}

TEST_F(DirectInputPads, TwinIsKeptWhenXInputHasNoController) {
  AddDevices({kTwinName, L"Wheel"});
  ASSERT_EQ(0, Input_SetupPads());
  ASSERT_EQ(2, Input_GetPadCount());
  EXPECT_EQ(0, Input_State().xinputPadCount);
  EXPECT_EQ(std::wstring(kTwinName), PadName(0));
  // -1 marks a pad that is not read through XInput; index 0 would be a valid XInput user.
  EXPECT_EQ(-1, Input_State().pads[0].xinputIndex);
  EXPECT_EQ(0, Input_IsXInputPad(1)) << "a pad that is there, read through DirectInput";
}

TEST_F(DirectInputPads, DevicesPastTheSixteenthAreIgnored) {
  for (int index = 0; index < 18; ++index) AddDevices({L"Pad " + std::to_wstring(index)});
  ASSERT_EQ(0, Input_SetupPads());
  ASSERT_EQ(16, Input_GetPadCount());
  EXPECT_EQ(16, directInput_.created) << "no device is even opened for the 17th and 18th";
  EXPECT_EQ(L"Pad 15", PadName(15));
  // A count of 1 on the 17th device shows that nobody took it, which agrees with the 16 opens
  // counted above.
  EXPECT_EQ(1, directInput_.devices[16]->references);

  // With two XInput controllers the room is 14.
  Input_ReleasePadDevices();
  // The same 18 devices are detected again, so the counter has to start over for the 14 below to
  // mean this round alone.
  directInput_.created = 0;
  xinputConnected = 2;
  ASSERT_EQ(0, Input_SetupPads());
  ASSERT_EQ(16, Input_GetPadCount());
  EXPECT_EQ(14, directInput_.created);
  // Slots 0 and 1 belong to XInput, so device 13 lands in slot 15, the last one.
  EXPECT_EQ(L"Pad 13", PadName(15));
}

// Time stands still between the steps of a test and moves when the test adds to it, which makes
// results that depend on elapsed milliseconds repeatable.
uint32_t clockNow = 1000;
uint32_t FixedClock() { return clockNow; }

TEST_F(DirectInputPads, DeviceReportBecomesThePadState) {
  System_SetMillisecondSource(FixedClock);
  AddDevices({L"Stick"});
  ASSERT_EQ(0, Input_SetupPads());
  ASSERT_EQ(1, Input_GetPadCount());
  // A reference to the live report: what is written here is what the next GetDeviceState copies
  // out, with no need to detect the pads again.
  DIJOYSTATE& report = directInput_.devices[0]->report;
  report.lX = 1000;
  report.lY = -1000;
  report.lRz = 250;
  report.rglSlider[1] = -7;
  // Hats are in hundredths of a degree, so 9000 is 90 degrees, to the right. It asks for the same
  // direction bit as the stick's positive x, so it adds nothing new to the pad bits checked last.
  report.rgdwPOV[0] = 9000;
  report.rgdwPOV[1] = report.rgdwPOV[2] = report.rgdwPOV[3] = 0xFFFFFFFFu;
  // DirectInput marks a button as down with the high bit, 0x80. Indexes 0 and 31 are the two ends
  // of the 32-entry table.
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
    // Set after the setup, so a pad already holds the device when it disappears. The read below
    // then fails and posts the device-change message.
    unplugged->unplugged = true;
    ++clockNow;
    JoypadDirectInputState state{};
    // The result is not checked, as the pad list changes during the call: slot 0 may by then hold
    // another controller, or pad 2 may be gone. What counts is that the old device pointer is not
    // used again.
    Input_GetPadDirectInputState(c.padRead, &state);
    EXPECT_EQ(0, unplugged->callsAfterRelease) << c.name;
    EXPECT_EQ(1, unplugged->references) << c.name;
    ASSERT_EQ(1, Input_GetPadCount()) << c.name << ": the pass re-detected the pads";
    EXPECT_EQ(c.remaining, PadName(0)) << c.name;

    // The pad that is left reads on.
    FakeDevice* kept = directInput_.devices[1 - c.unplugged];
    // The index 1 - c.unplugged picks the other of the two devices. Its new x value proves that
    // the pad left in slot 0 really reads that device and not an old report.
    kept->report.lX = 640;
    ++clockNow;
    ASSERT_EQ(0, Input_GetPadDirectInputState(1, &state)) << c.name;
    EXPECT_EQ(640, state.x) << c.name;
    // Each case cleans up after itself, so the next one starts again with device indexes 0 and 1.
    Input_ReleasePadDevices();
    for (FakeDevice* device : directInput_.devices) {
      EXPECT_EQ(1, device->references) << c.name;
      delete device;
    }
    // Without this, TearDown would check and delete the same devices a second time.
    directInput_.devices.clear();
  }
}

using Calls = std::vector<std::string>;

// Keeps the window's activity settings of the shared start, which the motor cases change.
class WindowActivity {
 public:
  // The old values are copied in the initialiser list, before the body overwrites them. The tests
  // then start from an active window that does not keep running while inactive.
  WindowActivity() : active_(Window_State().active), alwaysRun_(Window_State().alwaysRun) {
    Window_State().active = 1;
    Window_State().alwaysRun = 0;
  }
  // Runs also when a failed ASSERT leaves the test early, so later tests do not inherit an
  // inactive window.
  ~WindowActivity() {
    Window_State().active = active_;
    Window_State().alwaysRun = alwaysRun_;
  }

 private:
  int active_, alwaysRun_;
};

// The two motors of a DirectInput pad reach its two effects: motor 0 the constant force, motor 1
// the sine, each with a magnitude of its own kind; a change, or a second without a send, sends
// again; an inactive window stops and zeroes them; a duration ends a motor.
TEST_F(DirectInputPads, MotorStatesReachTheForceFeedbackEffects) {
  WindowActivity activity;
  System_SetMillisecondSource(FixedClock);
  clockNow = 50000;
  AddDevices({L"Rumble stick"});
  FakeDevice* device = directInput_.devices[0];
  // Has to be set before Input_SetupPads, because the effects are created during the setup;
  // switched on later, the pad would have no motors.
  device->forceFeedback = true;
  ASSERT_EQ(0, Input_SetupPads());
  ASSERT_EQ(1, Input_GetPadCount());
  JoypadData& pad = Input_State().pads[0];
  ASSERT_NE(nullptr, device->sine);
  ASSERT_NE(nullptr, device->constant);
  // The addresses can be compared as void* because IDirectInputEffect is the sole base of
  // FakeEffect and starts at the same address.
  EXPECT_EQ(static_cast<void*>(device->constant), pad.motor[0].effect);
  EXPECT_EQ(static_cast<void*>(device->sine), pad.motor[1].effect);
  EXPECT_EQ(1, Input_PadCanVibrate(&pad, 0));
  EXPECT_EQ(1, Input_PadCanVibrate(&pad, 1));

  auto play = [&pad](int motor, int power) {
    pad.motor[motor].playing = 1;
    pad.motor[motor].power = power;
    // -1 means no time limit: the motors started this way are still sent as playing after the step
    // that lets more than a second pass.
    pad.motor[motor].duration = -1;
    Input_RefreshPadMotors();
  };
  // The order counts: the effect is stopped first and its magnitude set to zero after that.
  const Calls kOff = {"stop", "magnitude 0"};
  struct Step {
    const char* name;
    std::function<void()> action;
    Calls constant, sine;
  };
  const Step steps[] = {
      {"the first send, more than a second after none, stops and zeroes both", [] { Input_RefreshPadMotors(); },
       kOff, kOff},
      {"nothing changed within the second: nothing sent", [] { Input_RefreshPadMotors(); }, {}, {}},
      {"motor 0 plays at 6000", [&] { play(0, 6000); }, {"magnitude 6000", "start"}, {}},
      {"its power changes to 2500", [&] { play(0, 2500); }, {"magnitude 2500", "start"}, {}},
      {"motor 1 plays at full power", [&] { play(1, 10000); }, {}, {"magnitude 10000", "start"}},
      {"a second later both are sent again",
       [] {
         // Together with the millisecond the loop adds, 1002 ms have passed since motor 1 was sent
         // and 1003 since motor 0, so both are past the second and are sent again unchanged.
         clockNow += 1001;
         Input_RefreshPadMotors();
       },
       {"magnitude 2500", "start"},
       {"magnitude 10000", "start"}},
      {"the window goes inactive: both stopped and zeroed", [] { Window_ProcessActivation(WA_INACTIVE); }, kOff,
       kOff},
      {"still inactive: nothing sent", [] { Input_RefreshPadMotors(); }, {}, {}},
      {"active again: both play on", [] { Window_ProcessActivation(WA_ACTIVE); }, {"magnitude 2500", "start"},
       {"magnitude 10000", "start"}},
      {"motor 0 stopped by the call", [] { EXPECT_EQ(0, Input_StopPadMotor(1, 0)); }, kOff, {}},
      {"motor 1 given 500 ms: still running after 499",
       [&] {
         pad.motor[1].duration = 500;
         pad.motor[1].elapsed = 0;
         // Counting starts at the current fake time, so the 499 added next is exactly the time
         // played, one millisecond short of the duration.
         pad.motor[1].lastTick = clockNow;
         clockNow += 499;
         Input_ProcessPadMotors();
       },
       {},
       {}},
      {"and ended at 500",
       [] {
         clockNow += 1;
         Input_ProcessPadMotors();
       },
       {},
       kOff},
  };
  // Drops whatever the setup sent, so the first step is compared with its own calls alone.
  device->sine->Take();
  device->constant->Take();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // One millisecond for each step keeps neighbouring steps well within the same second, so a
    // send in them comes from a changed state and not from the repeat.
    ++clockNow;
    step.action();
    // Take also empties the list, so a call that a step did not expect is reported at that step
    // and not at a later one.
    EXPECT_EQ(step.constant, device->constant->Take());
    EXPECT_EQ(step.sine, device->sine->Take());
  }
  EXPECT_EQ(0, pad.motor[0].playing);
  EXPECT_EQ(10000, pad.motor[0].power) << "a stopped motor is left at full power for its next start";
  EXPECT_EQ(0, pad.motor[1].playing);
  // Released here and not left to TearDown, because the effects are deleted together with their
  // device and their counts could not be checked afterwards.
  Input_ReleasePadDevices();
  EXPECT_EQ(1, device->sine->references) << "the pad released its effect";
  EXPECT_EQ(1, device->constant->references) << "the pad released its effect";
}

// An XInput pad's motors go to XInputSetState as speeds 0-65535, left for motor 0; an inactive
// window sends zeros once, unless the window keeps running while inactive, which sends each time.
TEST_F(DirectInputPads, MotorStatesReachXInputAsSpeeds) {
  WindowActivity activity;
  System_SetMillisecondSource(FixedClock);
  clockNow = 80000;
  xinputConnected = 1;
  ASSERT_EQ(0, Input_SetupPads());
  ASSERT_EQ(1, Input_GetPadCount());
  JoypadData& pad = Input_State().pads[0];
  ASSERT_EQ(0, pad.xinputIndex);
  struct Step {
    const char* name;
    std::function<void()> action;
    Calls sent;
  };
  const Step steps[] = {
      {"the first send, more than a second after none: both still", [] {}, {"0 0 0"}},
      {"nothing changed within the second: nothing sent", [] {}, {}},
      {"motor 0 at 5000, motor 1 at full power",
       [&] {
         pad.motor[0].playing = pad.motor[1].playing = 1;
         // Power runs to 10000 and speed to 65535, so 5000 gives 5000 * 65535 / 10000 = 32767.5,
         // cut to 32767, and 10000 gives exactly 65535.
         pad.motor[0].power = 5000;
         pad.motor[1].power = 10000;
       },
       {"0 32767 65535"}},
      {"unchanged: nothing sent", [] {}, {}},
      {"the window goes inactive: zeros, once", [] { Window_State().active = 0; }, {"0 0 0"}},
      {"still inactive: nothing sent", [] {}, {}},
      {"a window that keeps running while inactive sends the speeds", [] { Window_State().alwaysRun = 1; },
       {"0 32767 65535"}},
      {"and sends them on every pass", [] {}, {"0 32767 65535"}},
  };
  // Vibration calls from the setup or from earlier tests are still in the global list and would
  // spoil the first comparison.
  xinputVibrations.clear();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    ++clockNow;
    step.action();
    // The steps here just change the state and the refresh follows for all of them, so an empty
    // action means a pass in which nothing changed.
    Input_RefreshPadMotors();
    EXPECT_EQ(step.sent, std::exchange(xinputVibrations, {}));
  }
}

// An activation change takes every pad device again: foreground and exclusive when the window
// becomes active, else (or when that is refused) background and shared, with a second acquire in
// the background when the first is refused; the keyboard is let go and taken again.
TEST_F(DirectInputPads, DevicesAreTakenAgainAfterAnActivationChange) {
  WindowActivity activity;
  struct Case {
    const char* name;
    int active;
    bool refuseForeground;
    int acquireRefusals;
    Calls expected;
  };
  // The lists give the exact order of the calls. A refused foreground level falls back before any
  // acquire, while a refused acquire changes the level and then tries once more.
  const Case cases[] = {
      {"activated", 1, false, 0, {"unacquire", "foreground exclusive", "acquire"}},
      {"activated, the foreground refused",
       1,
       true,
       0,
       {"unacquire", "foreground exclusive", "background non-exclusive", "acquire"}},
      {"deactivated", 0, false, 0, {"unacquire", "background non-exclusive", "acquire"}},
      {"activated, the first acquire refused",
       1,
       false,
       1,
       {"unacquire", "foreground exclusive", "acquire", "background non-exclusive", "acquire"}},
  };
  AddDevices({L"Stick"});
  ASSERT_EQ(0, Input_SetupPads());
  ASSERT_EQ(1, Input_GetPadCount());
  FakeDevice* device = directInput_.devices[0];
  InputSystem& input = Input_State();
  // Kept because the test's keyboard lives on the stack: the real pointer must be back in the
  // record before this function returns.
  void* const savedKeyboard = input.keyboardDevice;
  FakeDevice keyboard(L"Keyboard");
  keyboard.AddRef();  // the record's reference
  // The record holds a void*, so the pointer is first brought to the interface type the library
  // will cast it back to.
  input.keyboardDevice = static_cast<IDirectInputDevice8W*>(&keyboard);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts the window in the opposite state first, so that the activation below is a real change
    // in every case, also when two cases in a row activate it.
    Window_State().active = 1 - c.active;
    device->accessCalls.clear();
    keyboard.accessCalls.clear();
    // Both refusals are set anew for each case, because Acquire counts its own down and the
    // foreground refusal would otherwise carry over.
    device->refuseForeground = c.refuseForeground;
    device->acquireRefusals = c.acquireRefusals;
    EXPECT_EQ(0, Window_ProcessActivation(c.active ? WA_ACTIVE : WA_INACTIVE));
    EXPECT_EQ(c.active, Window_State().active);
    EXPECT_EQ(c.expected, device->accessCalls);
    // The keyboard's cooperative level is left alone: it is let go and taken again in the same way
    // whether the window gains or loses activity.
    EXPECT_EQ((Calls{"unacquire", "acquire"}), keyboard.accessCalls);
  }
  input.keyboardDevice = savedKeyboard;
  // Gives back the reference added for the record. A final count of 1 then shows that the library
  // neither kept nor dropped one of its own.
  keyboard.Release();
  EXPECT_EQ(1, keyboard.references);
}

// Stands in for a restart of input inside a message pass (a Direct3D 9 device rebuild restarts
// it): the keyboard device of the record is released and another one takes its place.
constexpr UINT kRestartInputMessage = WM_APP + 0x51;
// The window's own procedure, filled in when the test hooks the window; messages other than the
// restart are passed on to it.
WNDPROC windowProcedure = nullptr;
FakeDevice* keyboardAfterRestart = nullptr;

// Runs on the thread that handles the window's messages, in the middle of whatever call is
// handling them. The new keyboard gets its reference and is in the record before the old one is
// released, so the record does not point at a released device at any moment.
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

// Input_UpdateKeyboard handles window messages before it reads the device, and the restart is
// placed in exactly that gap. A device pointer fetched before the message pass must not be used
// after it.
TEST_F(DirectInputPads, AKeyboardReplacedDuringTheMessagePassIsNotRead) {
  InputSystem& input = Input_State();
  // A copy of the whole record, of which the end of the test puts back the fields changed here.
  const InputSystem saved = input;
  // With the table cleared, a 0x80 found later can only come from a read made during this test.
  std::memset(input.keyboardState, 0, sizeof(input.keyboardState));
  FakeDevice before(L"Keyboard"), after(L"Keyboard");
  before.AddRef();  // the record's reference
  // Each keyboard holds down a different key, 30 on the old one and 48 on the new, so the key
  // table tells which of them was read.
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

  // Posted and not sent: SendMessageW would run the swap at once, before the update, and the case
  // where the keyboard changes during the update would not occur.
  ASSERT_TRUE(PostMessageW(window, kRestartInputMessage, 0, 0));
  ++clockNow;
  Input_UpdateKeyboard(1);
  // The procedure's Release brought the old keyboard down to the test's own reference, so any read
  // of it after the swap would be counted.
  EXPECT_EQ(0, before.callsAfterRelease) << "the keyboard released in the pass is not read";
  EXPECT_EQ(static_cast<void*>(&after), input.keyboardDevice);
  EXPECT_EQ(0, input.keyboardState[30]);
  ++clockNow;
  Input_UpdateKeyboard(1);
  EXPECT_EQ(0x80, input.keyboardState[48]) << "the next refresh reads the keyboard that took its place";
  EXPECT_EQ(0, input.keyboardState[30]);

  // The window outlives this test, so its own procedure goes back before the keyboards on the
  // stack disappear.
  SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(windowProcedure));
  // The swap took this reference for the record. Dropping it by hand brings the count from 2 back
  // to 1, as checked below.
  after.Release();
  input.keyboardDevice = saved.keyboardDevice;
  input.useDirectInput = saved.useDirectInput;
  input.directInputOff = saved.directInputOff;
  // The tick was written from the fake clock; left in the record, it would be compared with the
  // real time once the clock is put back.
  input.lastKeyboardTick = saved.lastKeyboardTick;
  std::memcpy(input.keyboardState, saved.keyboardState, sizeof(input.keyboardState));
  EXPECT_EQ(1, after.references);
  keyboardAfterRestart = nullptr;
}

}  // namespace
