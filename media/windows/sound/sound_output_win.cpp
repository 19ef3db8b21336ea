/*
 * Picks and runs one sound output: the device in g_SoundOutputDevice if that is set, otherwise
 * WASAPI, with DirectSound as the fallback. A non-null outputState.device marks a started output;
 * SoundOut_IsStarted, the sound thread and a repeated initialize go by it. SoundOut_StartThread
 * can add a thread that runs the sound services between 10 ms sleeps. That thread has to be
 * stopped before SoundOut_Terminate, which does not stop it.
 */
#include "media/base/log.h"
#include "media/sound/sound_buffer.h"
#include "media/sound/sound_output.h"
#include "media/sound/sound_services.h"
#include "media/system/processor_count.h"
#include "media/system/sound_frame_hooks.h"
#include "media/system/system_core.h"
#include "media/windows/sound/sound_output_state.h"

namespace DiVod {

namespace {
SoundOutputState outputState;
SoundOutputFormat outputFormat;

// The caller's own output while it runs.
const SoundOutputDevice* runningDevice = nullptr;

int (*pumpForTest)() = nullptr;

constexpr DWORD kSoundThreadIntervalMs = 10;
constexpr DWORD kStopPollMs = 2;

// A non-null marker, not an object: it must not be dereferenced. StartOwnDevice stores it too, and
// capture tells that case apart.
void* const kWasapiRunning = reinterpret_cast<void*>(1);

const SoundFrameHooks kFrameHooks = {Sound_RunFrameServices};

int RunPump() { return pumpForTest != nullptr ? pumpForTest() : System_ProcessMessages(); }

int StartOwnDevice(const SoundOutputDevice* device) {
  SoundBuf_SetSelfMixing(1);
  SoundMixFormat format{};
  if (device->start(&format) != 0) {
    // Taken back so that the mode does not outlast a device that did not start.
    SoundBuf_SetSelfMixing(0);
    return -1;
  }
  outputFormat = SoundOutputFormat{};
  outputFormat.mixer = format;
  outputState.capture = 1;
  outputState.device = kWasapiRunning;
  runningDevice = device;
  return 0;
}

// soundThreadStop is 0 while the loop runs, 1 once a stop is asked for and 2 when the loop has
// ended.
DWORD WINAPI SoundThreadMain(LPVOID) {
  while (outputState.soundThreadStop.load() != 1 && SoundOut_IsStarted()) {
    Sound_RunThreadServices();
    WinApi.Sleep(kSoundThreadIntervalMs);
  }
  outputState.soundThreadStop.store(2);
  return 0;
}
}  // namespace

SoundOutputState* SoundOut_GetState() { return &outputState; }
SoundOutputFormat* SoundOut_GetFormat() { return &outputFormat; }

const SoundOutputDevice* g_SoundOutputDevice = nullptr;

int SoundOut_Initialize() {
  WinApi_EnsureLoaded();
  if (outputState.device != nullptr) return -1;
  int result = -1;
  if (g_SoundOutputDevice != nullptr) {
    result = StartOwnDevice(g_SoundOutputDevice);
  } else {
    if (!outputState.wasapiUnusable) {
      SoundBuf_SetSelfMixing(1);
      if (SoundOut_Wasapi_Initialize() == 0) outputState.device = kWasapiRunning;
    }
    result = outputState.device != nullptr ? 0 : SoundOut_DirectSound_Initialize();
  }
  // The frame hooks go in after a successful start and come out in SoundOut_Terminate.
  if (result == 0) System_SetSoundFrameHooks(&kFrameHooks);
  return result;
}

int SoundOut_StartThread() {
  WinApi_EnsureLoaded();
  if (outputState.device != nullptr && !SoundBuf_IsSelfMixing()) {
    Log_AddUtf16(u"DirectSound の初期化は正常に終了しました\n");
  }
  // A device of the caller's own, a thread already running or a single processor means no new
  // thread, and the call still succeeds.
  if (outputState.capture || outputState.soundThread != nullptr || System_GetLogicalProcessorCount() <= 1) {
    return 0;
  }
  outputState.soundThreadStop.store(0);
  DWORD threadId = 0;
  // Created suspended, so the priority, handle and id are in place before the first pass of the
  // loop.
  HANDLE thread = WinApi.CreateThread(nullptr, 0, SoundThreadMain, nullptr, CREATE_SUSPENDED, &threadId);
  // A thread that cannot be made goes unnoticed: the pump then runs the services.
  if (thread == nullptr) return 0;
  WinApi.SetThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL);
  outputState.soundThread = thread;
  outputState.soundThreadId = threadId;
  WinApi.ResumeThread(thread);
  return 0;
}

int SoundOut_StopThread() {
  WinApi_EnsureLoaded();
  if (outputState.soundThread == nullptr) return 0;
  outputState.soundThreadStop.store(1);
  // Wait for the thread to end even once the pump reports the end of the application: the
  // sound end frees what the thread still walks.
  RunPump();
  while (outputState.soundThreadStop.load() == 1) {
    WinApi.Sleep(kStopPollMs);
    RunPump();
  }
  // The flag turns 2 shortly before the thread function returns, so the handle is waited on as
  // well before it is closed.
  WinApi.WaitForSingleObject(outputState.soundThread, INFINITE);
  WinApi.CloseHandle(outputState.soundThread);
  outputState.soundThread = nullptr;
  outputState.soundThreadId = 0;
  return 0;
}

int SoundOut_Terminate() {
  WinApi_EnsureLoaded();
  if (outputState.capture) {
    outputState.capture = 0;
    // Ends the device that was started, even if g_SoundOutputDevice has been changed since.
    runningDevice->end();
    runningDevice = nullptr;
    SoundBuf_SetSelfMixing(0);
  } else if (!outputState.wasapiUnusable) {
    SoundOut_Wasapi_Terminate();
    SoundBuf_SetSelfMixing(0);
  } else {
    SoundOut_DirectSound_Terminate();
  }
  outputState.device = nullptr;
  System_SetSoundFrameHooks(nullptr);
  return 0;
}

int SoundOut_IsStarted() { return outputState.device != nullptr ? 1 : 0; }

int SoundOut_HasSoundThread() { return outputState.soundThread != nullptr ? 1 : 0; }

// Reading and clearing in one atomic step reports a change once and loses none set in between.
int SoundOut_TakeDeviceChanged() { return outputState.deviceChanged.exchange(0) != 0 ? 1 : 0; }

int SoundOut_HandleMidiNotify(void*, unsigned long long, long long) { return 0; }

void SoundOut_SetPumpForTest(int (*pump)()) { pumpForTest = pump; }

void SoundOut_ResetWasapiUnusableForTest() { outputState.wasapiUnusable = 0; }

int SoundOut_IsWasapiUnusable() { return outputState.wasapiUnusable; }

}  // namespace DiVod
