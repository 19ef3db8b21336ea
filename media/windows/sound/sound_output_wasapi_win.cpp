/*
 * Plays the software mixer's output through the default render endpoint. Start-up takes the
 * endpoint's objects in dependency order, copies its mix format, sizes the mixer's work buffer and
 * then starts a thread that polls for free frames and mixes into them. Everything lives in the one
 * SoundOutputState, which the play thread reads without a lock, so the thread has to end before
 * objects are released or replaced. A change of default device merely raises a flag from the
 * notification callback; the restart entry point does the tear-down and the new start.
 */
#include <cstring>

#include "media/base/log.h"
#include "media/sound/sound_buffer.h"
#include "media/sound/sound_output.h"
#include "media/windows/sound/sound_output_state.h"

// WASAPI in shared mode on the default render endpoint: a play thread asks the endpoint how much
// of its buffer is free and has the software mixer write that many frames straight into it.
namespace DiVod {

namespace {
constexpr DWORD kClassContextAll = 0x17;
constexpr HRESULT kBufferSizeNotAligned = static_cast<HRESULT>(0x88890019);
// Times handed to the audio client count 100-ns units, so 10,000 of them make one millisecond.
constexpr int64_t kHundredNsPerSecond = 10000000;
const PROPERTYKEY kDeviceFriendlyName = {
    {0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}}, 14};
const GUID kSubtypeIeeeFloat = {0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};


// Takes the pointer by reference so that the caller's own field becomes null; a second release of
// the same field then does nothing.
template <typename T>
void ReleaseAndClear(T*& object) {
  if (object != nullptr) {
    object->Release();
    object = nullptr;
  }
}

// Clears the output first, so an activation that fails without writing to it leaves null, not an
// old pointer.
HRESULT ActivateAudioClient(IMMDevice* device, IAudioClient** client) {
  *client = nullptr;
  return g_WasapiActivateAudioClient.load()(device, client);
}

// Releases every WASAPI object; the play thread must already have ended.
void ReleaseObjects(SoundOutputState* state) {
  // The render client and the clock were obtained from the audio client, so they go before it.
  ReleaseAndClear(state->renderClient);
  ReleaseAndClear(state->audioClock);
  ReleaseAndClear(state->audioClient);
  ReleaseAndClear(state->mmDevice);
  // Unregistering needs a live enumerator and a live callback object, so it comes before either
  // reference is given up.
  if (state->enumerator != nullptr) {
    if (state->notificationClient != nullptr) {
      state->enumerator->UnregisterEndpointNotificationCallback(state->notificationClient);
    }
    ReleaseAndClear(state->enumerator);
  }
  ReleaseAndClear(state->notificationClient);
}

// A failed start: logs its line (none when already logged), releases what was made and leaves
// WASAPI for DirectSound.
int FailStart(SoundOutputState* state, const char16_t* line) {
  if (line != nullptr) Log_AddUtf16(line);
  // Balances the Log_Indent of SoundOut_Wasapi_Initialize; the success path in StartWasapi does
  // its own Log_Unindent.
  Log_Unindent();
  ReleaseObjects(state);
  state->wasapiUnusable = 1;
  // Takes back the self-mixing switched on before the start was tried.
  SoundBuf_SetSelfMixing(0);
  return -1;
}

// Serves the log alone: a failure here returns quietly and the start goes on.
void LogDeviceName(IMMDevice* device) {
  IPropertyStore* properties = nullptr;
  if (FAILED(device->OpenPropertyStore(STGM_READ, &properties)) || properties == nullptr) return;
  PROPVARIANT name;
  std::memset(&name, 0, sizeof(name));
  if (SUCCEEDED(properties->GetValue(kDeviceFriendlyName, &name))) {
    if (name.vt == VT_LPWSTR && name.pwszVal != nullptr) Log_AddFormatUtf16(L"デバイス名 : %s", name.pwszVal);
    // The string belongs to the PROPVARIANT, so it is logged before this call frees it.
    WinApi.PropVariantClear(&name);
  }
  properties->Release();
}

// Copies the mix format into the endpoint format and the mixer view and logs it.
void TakeMixFormat(const WAVEFORMATEX* mix, SoundOutputFormat* format) {
  *format = SoundOutputFormat{};
  // cbSize counts the bytes after the 18-byte WAVEFORMATEX. An extensible format with cbSize 22
  // gives 18 + 22 = 40, the whole endpoint structure; a plain one with cbSize 0 copies 18 bytes
  // and leaves the rest zero from the reset above. Larger formats are cut at 40.
  const size_t bytes = sizeof(WAVEFORMATEX) + mix->cbSize;
  std::memcpy(&format->endpoint, mix, bytes < sizeof(format->endpoint) ? bytes : sizeof(format->endpoint));
  // The sub-format and valid-bits fields exist only if at least 22 extra bytes follow; otherwise
  // the format tag and the container bit depth decide.
  const bool extensible = mix->wFormatTag == WAVE_FORMAT_EXTENSIBLE && mix->cbSize >= 22;
  const bool isFloat = extensible ? IsEqualGUID(format->endpoint.SubFormat, kSubtypeIeeeFloat) != 0
                                  : mix->wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
  SoundMixFormat& view = format->mixer;
  view.formatTag = mix->wFormatTag;
  view.channels = mix->nChannels;
  view.samplesPerSecond = mix->nSamplesPerSec;
  view.averageBytesPerSecond = mix->nAvgBytesPerSec;
  view.blockAlign = mix->nBlockAlign;
  view.bitsPerSample = mix->wBitsPerSample;
  view.extraSize = mix->cbSize;
  view.validBitsPerSample = extensible ? format->endpoint.Samples.wValidBitsPerSample : mix->wBitsPerSample;
  view.floatFlag = isFloat ? 1 : 0;
  view.reserved = 0;
  Log_AddFormatUtf16(L"チャンネル数  　   : %d ch", static_cast<int>(view.channels));
  Log_AddFormatUtf16(L"量子化ビット深度   : %d bit", static_cast<int>(view.bitsPerSample));
  Log_AddFormatUtf16(L"有効ビット深度　   : %d bit", static_cast<int>(view.validBitsPerSample));
  Log_AddFormatUtf16(L"サンプリングレート : %d Hz", static_cast<int>(view.samplesPerSecond));
  Log_AddUtf16(isFloat ? u"データ形式         : 浮動小数点型" : u"データ形式         : 整数型");
}

// Shared mode requires a periodicity of 0. No stream flags are passed, so no event signals free
// space and the play thread has to poll.
HRESULT InitializeClient(IAudioClient* client, int64_t latency, SoundOutputFormat* format) {
  return client->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, latency, 0,
                            reinterpret_cast<const WAVEFORMATEX*>(&format->endpoint), nullptr);
}

// Initialize with the latency, and once more with the aligned latency when the endpoint asks
// for it. 0, or -1 after logging.
int InitializeWithAlignment(SoundOutputState* state, SoundOutputFormat* format) {
  HRESULT result = InitializeClient(state->audioClient, state->latency, format);
  if (result == kBufferSizeNotAligned) {
    Log_AddUtf16(
        u"オーディオクライアントの初期化が AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED "
        u"エラーで失敗しました、遅延時間を調整します");
    // After this particular error GetBufferSize still answers, with the aligned frame count to use
    // for the second try.
    UINT32 frames = 0;
    state->audioClient->GetBufferSize(&frames);
    Log_AddFormatUtf16(L"オーディオクライアントのバッファサンプル数 : %d sample", static_cast<int>(frames));
    const uint32_t rate = format->mixer.samplesPerSecond != 0 ? format->mixer.samplesPerSecond : 1;
    // Turns frames into 100-ns units, multiplying first to keep precision: 448 frames at 44100 Hz
    // give 10000000 * 448 / 44100 = 101587, about 10.16 ms.
    state->latency = static_cast<int64_t>(static_cast<__int128>(kHundredNsPerSecond) * frames / rate);
    Log_AddFormatUtf16(L"調整後の遅延時間   : %.1f μs ( %.3f ms )",
                       static_cast<double>(state->latency) / 10.0,
                       static_cast<double>(state->latency) / 10000.0);
    // A client whose Initialize ended with this error can't be initialized again, so a fresh one
    // is activated from the same device.
    ReleaseAndClear(state->audioClient);
    if (FAILED(ActivateAudioClient(state->mmDevice, &state->audioClient)) || state->audioClient == nullptr) {
      state->audioClient = nullptr;
      Log_AddUtf16(u"オーディオクライアントの再取得に失敗しました\n");
      return -1;
    }
    result = InitializeClient(state->audioClient, state->latency, format);
  }
  if (FAILED(result)) {
    Log_AddFormatUtf16(L"オーディオクライアントの初期化に失敗しました　エラーコード：%08x",
                       static_cast<unsigned int>(result));
    return -1;
  }
  return 0;
}

// Hands the endpoint a buffer of silence so it starts quietly.
void PrimeSilence(SoundOutputState* state, const SoundOutputFormat* format) {
  // Asking for the full buffer works only while nothing is queued, hence the call before the
  // stream starts.
  BYTE* data = nullptr;
  if (SUCCEEDED(state->renderClient->GetBuffer(state->bufferFrames, &data)) && data != nullptr) {
    std::memset(data, 0, static_cast<size_t>(format->mixer.blockAlign) * state->bufferFrames);
    state->renderClient->ReleaseBuffer(state->bufferFrames, 0);
  }
}

// Runs until playThreadRun leaves 1. A failed query or buffer request just skips the round, and
// the next one tries again after the sleep.
DWORD WINAPI PlayThread(LPVOID) {
  SoundOutputState* state = SoundOut_GetState();
  const SoundOutputFormat* format = SoundOut_GetFormat();
  // Half the latency in milliseconds: 100000 units (10 ms) give a 5 ms sleep. Below 20000 units
  // the division yields 0, which is raised to 1 so that the loop doesn't spin.
  int64_t interval = state->latency / 20000;
  if (interval <= 0) interval = 1;
  const int blockAlign = format->mixer.blockAlign;
  const int sampleBytes = format->mixer.bitsPerSample / 8;
  while (state->playThreadRun.load() == 1) {
    WinApi.Sleep(static_cast<DWORD>(interval));
    UINT32 queued = 0;
    if (FAILED(state->audioClient->GetCurrentPadding(&queued)) || queued >= state->bufferFrames) continue;
    // With a buffer of 1056 frames and 480 still queued, 576 are requested and mixed; a full
    // buffer was skipped above.
    const UINT32 freeFrames = state->bufferFrames - queued;
    BYTE* data = nullptr;
    if (FAILED(state->renderClient->GetBuffer(freeFrames, &data)) || data == nullptr) continue;
    // The mixer writes only the first two channels: the others must not keep stale data.
    std::memset(data, 0, static_cast<size_t>(blockAlign) * freeFrames);
    // The samples are interleaved: in 32-bit stereo the left channel starts at byte 0, the right
    // at byte 4, and both advance by a blockAlign of 8.
    g_WasapiMixPeriod.load()(data, data + sampleBytes, blockAlign, queued, freeFrames);
    state->renderClient->ReleaseBuffer(freeFrames, 0);
  }
  return 0;
}

// The run flag is set before the thread exists, since a thread that saw 0 would leave its loop at
// once. On failure the handle stays null, so SoundOut_Wasapi_Terminate has no thread to wait for.
int StartPlayThread(SoundOutputState* state) {
  state->playThreadRun.store(1);
  DWORD threadId = 0;
  state->playThread = WinApi.CreateThread(nullptr, 0, PlayThread, nullptr, 0, &threadId);
  if (state->playThread == nullptr) {
    state->playThreadRun.store(0);
    return -1;
  }
  WinApi.SetThreadPriority(state->playThread, THREAD_PRIORITY_TIME_CRITICAL);
  return 0;
}

// Also used by SoundOut_Wasapi_Restart after a failed start, to keep listening for device changes
// without any audio client. The new notification client's initial reference belongs to the state
// and is dropped in ReleaseObjects.
int CreateEnumeratorWithClient(SoundOutputState* state) {
  if (FAILED(WinApi.CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, kClassContextAll,
                                     __uuidof(IMMDeviceEnumerator),
                                     reinterpret_cast<void**>(&state->enumerator))) ||
      state->enumerator == nullptr) {
    state->enumerator = nullptr;
    return -1;
  }
  state->notificationClient = new D_CMMNotificationClient();
  state->enumerator->RegisterEndpointNotificationCallback(state->notificationClient);
  return 0;
}

// Each step needs the objects of the one before, and every failure leaves through FailStart, at
// points where no play thread is running. The state's pointers are overwritten without being
// released, so an earlier output must have been terminated first.
int StartWasapi(SoundOutputState* state, SoundOutputFormat* format) {
  if (CreateEnumeratorWithClient(state) != 0)
    return FailStart(state, u"IMMDeviceEnumerator の取得に失敗しました\n");
  if (FAILED(state->enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &state->mmDevice)) ||
      state->mmDevice == nullptr) {
    state->mmDevice = nullptr;
    return FailStart(state, u"IMMDevice の取得に失敗しました\n");
  }
  LogDeviceName(state->mmDevice);
  if (FAILED(ActivateAudioClient(state->mmDevice, &state->audioClient)) || state->audioClient == nullptr) {
    state->audioClient = nullptr;
    return FailStart(state, u"オーディオクライアントの取得に失敗しました\n");
  }
  REFERENCE_TIME defaultPeriod = 0, minimumPeriod = 0;
  state->audioClient->GetDevicePeriod(&defaultPeriod, &minimumPeriod);
  state->defaultPeriod = defaultPeriod;
  state->minimumPeriod = minimumPeriod;
  state->latency = defaultPeriod;
  Log_AddFormatUtf16(L"デフォルト遅延時間 : %.3f ms", static_cast<double>(defaultPeriod) / 10000.0);
  Log_AddFormatUtf16(L"最小遅延時間       : %.3f ms", static_cast<double>(minimumPeriod) / 10000.0);
  Log_AddFormatUtf16(L"遅延時間           : %.3f ms", static_cast<double>(state->latency) / 10000.0);

  WAVEFORMATEX* mix = nullptr;
  if (FAILED(state->audioClient->GetMixFormat(&mix)) || mix == nullptr) {
    return FailStart(state, u"WASAPI の共有モードのサウンドフォーマットの取得に失敗しました\n");
  }
  TakeMixFormat(mix, format);
  // GetMixFormat allocates the structure and the caller frees it; the format was copied above, and
  // mix isn't read afterwards.
  WinApi.CoTaskMemFree(mix);

  // Null because InitializeWithAlignment has already logged the reason.
  if (InitializeWithAlignment(state, format) != 0) return FailStart(state, nullptr);
  if (FAILED(state->audioClient->GetService(__uuidof(IAudioClock),
                                            reinterpret_cast<void**>(&state->audioClock)))) {
    state->audioClock = nullptr;
    return FailStart(state, u"オーディオクロックの取得に失敗しました\n");
  }
  if (FAILED(state->audioClient->GetService(__uuidof(IAudioRenderClient),
                                            reinterpret_cast<void**>(&state->renderClient)))) {
    state->renderClient = nullptr;
    return FailStart(state, u"オーディオレンダラーの取得に失敗しました\n");
  }
  // The endpoint decides the real buffer size, which can differ from the requested latency; this
  // count drives both the mixer's work buffer and the play thread.
  UINT32 frames = 0;
  state->audioClient->GetBufferSize(&frames);
  state->bufferFrames = frames;
  PrimeSilence(state, format);
  // Has to succeed before the play thread starts, because that thread may call the mixer right
  // away.
  if (Mixer_SetOutputFormat(&format->mixer) != 0 ||
      Mixer_AllocBuffer(static_cast<int>(format->mixer.floatFlag), static_cast<int>(frames)) != 0) {
    return FailStart(state, u"自前ミキシング作業用バッファの確保に失敗しました\n");
  }
  if (StartPlayThread(state) != 0) return FailStart(state, u"オーディオ再生用スレッドの作成に失敗しました\n");
  // Once silence has been queued, the play thread finds the buffer full and skips its rounds until
  // this call lets the endpoint consume frames.
  state->audioClient->Start();
  Log_AddUtf16(u"動作モード         : 共有モード");
  Log_Unindent();
  Log_AddUtf16(u"WASAPI の初期化は正常に終了しました\n");
  return 0;
}
}  // namespace

D_CMMNotificationClient::D_CMMNotificationClient() : referenceCount_(1) {}

// A successful query hands out a counted reference, which the caller must release; an unknown
// interface sets the output to null.
HRESULT STDMETHODCALLTYPE D_CMMNotificationClient::QueryInterface(REFIID interfaceId, void** object) {
  if (object == nullptr) return E_POINTER;
  if (IsEqualIID(interfaceId, __uuidof(IUnknown)) ||
      IsEqualIID(interfaceId, __uuidof(IMMNotificationClient))) {
    AddRef();
    *object = static_cast<IMMNotificationClient*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE D_CMMNotificationClient::AddRef() { return static_cast<ULONG>(++referenceCount_); }

// The decremented value is kept in a local because the object may no longer exist when it is
// returned.
ULONG STDMETHODCALLTYPE D_CMMNotificationClient::Release() {
  const LONG count = --referenceCount_;
  if (count == 0) delete this;
  return static_cast<ULONG>(count);
}

HRESULT STDMETHODCALLTYPE D_CMMNotificationClient::OnDeviceStateChanged(LPCWSTR, DWORD) { return S_OK; }
HRESULT STDMETHODCALLTYPE D_CMMNotificationClient::OnDeviceAdded(LPCWSTR) { return S_OK; }
HRESULT STDMETHODCALLTYPE D_CMMNotificationClient::OnDeviceRemoved(LPCWSTR) { return S_OK; }

// Just raises a flag and returns. Restarting from here would unregister this callback from inside
// itself, which the device API forbids.
HRESULT STDMETHODCALLTYPE D_CMMNotificationClient::OnDefaultDeviceChanged(EDataFlow flow, ERole role,
                                                                          LPCWSTR) {
  if (flow == eRender && role == eConsole) SoundOut_GetState()->deviceChanged.store(1);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE D_CMMNotificationClient::OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) {
  return S_OK;
}

// Self-mixing and the log indent are set before the start; FailStart undoes both if it fails.
// Returns 0 on success and -1 on failure.
int SoundOut_Wasapi_Initialize() {
  WinApi_EnsureLoaded();
  SoundBuf_SetSelfMixing(1);
  Log_AddUtf16(u"WASAPI の初期化を行います\n");
  Log_Indent();
  return StartWasapi(SoundOut_GetState(), SoundOut_GetFormat());
}

// Works on a partly built or already ended output too, as each step checks for null.
int SoundOut_Wasapi_Terminate() {
  WinApi_EnsureLoaded();
  SoundOutputState* state = SoundOut_GetState();
  if (state->playThread != nullptr) {
    state->playThreadRun.store(0);
    // The thread uses the audio and render clients without holding references, so it must be gone
    // before they are stopped and released. It notices the cleared flag after finishing its
    // current round.
    WinApi.WaitForSingleObject(state->playThread, INFINITE);
    WinApi.CloseHandle(state->playThread);
    state->playThread = nullptr;
  }
  if (state->audioClient != nullptr) state->audioClient->Stop();
  ReleaseObjects(state);
  return 0;
}

// Returns 0 both when nothing had to be done and when the new start worked, -1 when it failed.
int SoundOut_Wasapi_Restart() {
  WinApi_EnsureLoaded();
  SoundOutputState* state = SoundOut_GetState();
  // Only a running WASAPI output follows the default device.
  if (state->device == nullptr || state->capture || state->wasapiUnusable) return 0;
  SoundOut_Wasapi_Terminate();
  if (SoundOut_Wasapi_Initialize() == 0) return 0;
  // No DirectSound device exists at this point: keep the library mixing (buffers stay in memory
  // and calls go on silently) and wait for the next device change to try again.
  state->wasapiUnusable = 0;
  // FailStart had marked WASAPI unusable and turned self-mixing off. Both are reversed here; with
  // the mark left at 1, the check at the top would turn away every later restart.
  SoundBuf_SetSelfMixing(1);
  Log_AddUtf16(u"WASAPI の再初期化に失敗しました、次のデバイス変更で再び初期化を行います\n");
  // The failed start released the old callback, so a new one is registered to catch the next
  // default-device change. The next restart releases this pair through SoundOut_Wasapi_Terminate
  // before it starts again.
  if (CreateEnumeratorWithClient(state) != 0) ReleaseObjects(state);
  return -1;
}

HRESULT SoundOut_Wasapi_ActivateAudioClient(IMMDevice* device, IAudioClient** client) {
  return device->Activate(__uuidof(IAudioClient), kClassContextAll, nullptr, reinterpret_cast<void**>(client));
}

// The queued count is ignored here; it is in the signature for replacements put into
// g_WasapiMixPeriod.
void SoundOut_Wasapi_MixPeriod(void* left, void* right, int stride, uint32_t, uint32_t frames) {
  SoftwareMixer(left, right, stride, static_cast<int>(frames));
}

// Both pointers are loaded anew at each call, so a replacement mixer takes effect from the play
// thread's next filled period. A replacement must not be null, as the callers don't check.
std::atomic<AudioClientActivate> g_WasapiActivateAudioClient{SoundOut_Wasapi_ActivateAudioClient};
std::atomic<WasapiPeriodMix> g_WasapiMixPeriod{SoundOut_Wasapi_MixPeriod};

}  // namespace DiVod
