#pragma once

// The sound output's process-wide record and the endpoint format, shared by the back-end choice,
// the WASAPI back end and the DirectSound back end.
//
// Platform header: include it only from media/windows/ (and the platform tests).
#include "media/base/win_api.h"
// clang-format off
#include <mmdeviceapi.h>
#include <audioclient.h>
#include <dsound.h>
// clang-format on

#include <atomic>
#include <cstdint>

#include "media/sound/software_mixer.h"

namespace DiVod {

class D_CMMNotificationClient;

struct SoundOutputState {
  // Null: output not started. DirectSound: the IDirectSound. WASAPI or an output of the caller's
  // own: the value 1, which only says that output runs.
  void* device;
  int wasapiUnusable;  // kept for the process once WASAPI failed to start
  int capture;         // the running output is the caller's own (no device, no play thread)

  // DirectSound only.
  IDirectSoundBuffer* primaryBuffer;
  IDirectSoundBuffer* silentBuffer;

  // WASAPI only.
  IMMDeviceEnumerator* enumerator;
  D_CMMNotificationClient* notificationClient;
  IMMDevice* mmDevice;
  IAudioClient* audioClient;
  IAudioClock* audioClock;
  IAudioRenderClient* renderClient;
  HANDLE playThread;
  std::atomic<int> playThreadRun;
  int64_t defaultPeriod;  // 100-ns units
  int64_t minimumPeriod;
  int64_t latency;  // the buffer duration given to the audio client
  uint32_t bufferFrames;
  std::atomic<int> deviceChanged;

  // The sound thread.
  HANDLE soundThread;
  DWORD soundThreadId;
  std::atomic<int> soundThreadStop;  // 0 running, 1 stop asked, 2 stopped
};

struct SoundOutputFormat {
  WAVEFORMATEXTENSIBLE endpoint;
  SoundMixFormat mixer;
};
static_assert(sizeof(WAVEFORMATEXTENSIBLE) == 40, "the endpoint format is 40 bytes");

SoundOutputState* SoundOut_GetState();
SoundOutputFormat* SoundOut_GetFormat();

// Watches for a new default render device in the console role; called on a system thread.
class D_CMMNotificationClient : public IMMNotificationClient {
 public:
  D_CMMNotificationClient();
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID interfaceId, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR deviceId, DWORD newState) override;
  HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR deviceId) override;
  HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR deviceId) override;
  HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR deviceId) override;
  HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR deviceId, const PROPERTYKEY key) override;

 private:
  virtual ~D_CMMNotificationClient() = default;
  std::atomic<LONG> referenceCount_;  // AddRef and Release come from more than one thread
};

// DirectSound device start and end (the back-end choice calls them).
int SoundOut_DirectSound_Initialize();
int SoundOut_DirectSound_Terminate();

// How the WASAPI back end makes the device's audio client and how its play thread fills one
// period of the device buffer (the frames GetCurrentPadding gave as queued, then the free frames
// to mix): IMMDevice::Activate and the software mixer, unless others are put in their place.
using AudioClientActivate = HRESULT (*)(IMMDevice* device, IAudioClient** client);
using WasapiPeriodMix = void (*)(void* left, void* right, int stride, uint32_t queuedFrames, uint32_t frames);
HRESULT SoundOut_Wasapi_ActivateAudioClient(IMMDevice* device, IAudioClient** client);
void SoundOut_Wasapi_MixPeriod(void* left, void* right, int stride, uint32_t queuedFrames, uint32_t frames);
extern std::atomic<AudioClientActivate> g_WasapiActivateAudioClient;
extern std::atomic<WasapiPeriodMix> g_WasapiMixPeriod;

}  // namespace DiVod
