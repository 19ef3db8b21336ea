/*
 * Keeps one DirectDraw 7 object and uses it to hold the caller until the display's vertical blank.
 * DDraw7_CreateObject fills g_DDraw7, DDraw7_MeasureVBlankInterval then derives the frame
 * interval, and DDraw7_WaitForVBlankTimed uses that interval and the time of the last blank to
 * sleep before it blocks. Without an object, measuring and waiting return without blocking. Object
 * calls, clock readings and sleeps go through one table of function pointers, which
 * DDraw7_SetCalls can change.
 */
#include "media/windows/d3d9/d3d9_ddraw7.h"

#include "media/base/log.h"
#include "media/base/win_api.h"
#include "media/system/system_time.h"

namespace DiVod {

DDraw7Globals g_DDraw7 = {nullptr, -1, 0};

namespace {

// The lambdas read WinApi when they are called, so the table can be built during static
// initialisation, before WinApi_EnsureLoaded has run.
DDraw7Calls RealCalls() {
  DDraw7Calls calls = {};
  calls.Create = [](IDirectDraw7** out) {
    return WinApi.CoCreateInstance(CLSID_DirectDraw7, nullptr, CLSCTX_ALL, IID_IDirectDraw7,
                                   reinterpret_cast<void**>(out));
  };
  calls.Initialize = [](IDirectDraw7* object) { return object->Initialize(nullptr); };
  calls.SetCooperativeLevel = [](IDirectDraw7* object, HWND window, DWORD flags) {
    return object->SetCooperativeLevel(window, flags);
  };
  calls.WaitForVerticalBlank = [](IDirectDraw7* object) {
    return object->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr);
  };
  calls.Release = [](IDirectDraw7* object) { return object->Release(); };
  calls.Counter = System_GetPerfCounter;
  calls.Sleep = [](DWORD milliseconds) { WinApi.Sleep(milliseconds); };
  return calls;
}

DDraw7Calls calls = RealCalls();

void WaitBlank() {
  calls.WaitForVerticalBlank(g_DDraw7.object);
  g_DDraw7.lastBlank = calls.Counter();
}

}  // namespace

void DDraw7_SetCalls(const DDraw7Calls* replacement) {
  // Starting from the real calls drops the members of an earlier replacement, so two replacements
  // never mix.
  const DDraw7Calls real = RealCalls();
  calls = real;
  if (replacement == nullptr) return;
  if (replacement->Create) calls.Create = replacement->Create;
  if (replacement->Initialize) calls.Initialize = replacement->Initialize;
  if (replacement->SetCooperativeLevel) calls.SetCooperativeLevel = replacement->SetCooperativeLevel;
  if (replacement->WaitForVerticalBlank) calls.WaitForVerticalBlank = replacement->WaitForVerticalBlank;
  if (replacement->Release) calls.Release = replacement->Release;
  if (replacement->Counter) calls.Counter = replacement->Counter;
  if (replacement->Sleep) calls.Sleep = replacement->Sleep;
}

int DDraw7_CreateObject() {
  WinApi_EnsureLoaded();
  DDraw7_ReleaseObject();
  Log_AddUtf16(L"DirectDraw オブジェクトの取得を行います....  ");
  IDirectDraw7* object = nullptr;
  if (FAILED(calls.Create(&object)) || object == nullptr) {
    Log_AddUtf16WithErrorCode(0x01020001, u"オブジェクトの取得に失敗しました\n");
    return -1;
  }
  Log_AddUtf16(L"成功\n");
  Log_AddUtf16(L"引き続き初期化処理... ");
  if (FAILED(calls.Initialize(object))) {
    Log_AddUtf16WithErrorCode(0x01020002, u"DirectDrawオブジェクトの初期化に失敗しました\n");
    // The object is not in g_DDraw7 yet, so DDraw7_ReleaseObject could not free it later.
    calls.Release(object);
    return -1;
  }
  g_DDraw7.object = object;
  Log_AddUtf16(L"初期化に成功しました\n");
  // The object only waits for the vertical blank, which needs no window. Under Wine a window
  // given here takes a pixel format of DirectDraw's that fights the Direct3D 9 swap chain for
  // it: the window stayed black and the present could hang.
  calls.SetCooperativeLevel(object, nullptr, DDSCL_NORMAL);
  return 0;
}

IDirectDraw7* DDraw7_GetObject() { return g_DDraw7.object; }

int DDraw7_ReleaseObject() {
  if (g_DDraw7.object != nullptr) {
    calls.Release(g_DDraw7.object);
    g_DDraw7.object = nullptr;
  }
  return 0;
}

void DDraw7_MeasureVBlankInterval() {
  g_DDraw7.frameInterval = -1;
  if (g_DDraw7.object != nullptr) {
    const int64_t tolerance = static_cast<int64_t>(System_MsToPerfCount(1));
    // This wait only lines the clock up with a blank; the first interval starts here.
    calls.WaitForVerticalBlank(g_DDraw7.object);
    uint64_t previousBlank = calls.Counter();
    int64_t previousInterval = 0, runSum = 0;
    int runCount = 0;
    for (int wait = 0; wait < 60 && runCount < 10; ++wait) {
      calls.WaitForVerticalBlank(g_DDraw7.object);
      const uint64_t now = calls.Counter();
      const int64_t interval = static_cast<int64_t>(now - previousBlank);
      const int64_t difference = interval - previousInterval;
      // A run grows while neighbouring intervals differ by less than 1 ms. The first interval is
      // compared with 0, so at 16.7 ms it resets the run, and the ten steady ones after it are
      // averaged. A jump starts the run again; 60 waits without ten in a row leave -1.
      if ((difference < 0 ? -difference : difference) < tolerance) {
        runSum += interval;
        ++runCount;
      } else {
        runSum = 0;
        runCount = 0;
      }
      previousInterval = interval;
      previousBlank = now;
      if (runCount == 10) g_DDraw7.frameInterval = runSum / runCount;
      calls.Sleep(5);
    }
  }
  DDraw7_WaitForVBlankTimed();
}

void DDraw7_WaitForVBlankTimed() {
  if (g_DDraw7.object == nullptr) return;
  WinApi_EnsureLoaded();
  // Stop sleeping 3 ms before the expected blank: a 16.7 ms frame gives a threshold of about 13.7
  // ms. Without a measured interval it is 4 ms after the last blank.
  const int64_t threshold = g_DDraw7.frameInterval >= 0
                                ? g_DDraw7.frameInterval - static_cast<int64_t>(System_MsToPerfCount(3))
                                : static_cast<int64_t>(System_MsToPerfCount(4));
  const auto elapsed = [] { return static_cast<int64_t>(calls.Counter() - g_DDraw7.lastBlank); };
  // The blank is near or already past, so a further timed sleep could miss it.
  if (elapsed() >= threshold) {
    WaitBlank();
    calls.Sleep(0);
    return;
  }
  calls.Sleep(0);
  while (elapsed() < threshold) calls.Sleep(1);
  WaitBlank();
}

}  // namespace DiVod
