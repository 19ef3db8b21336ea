/*
 * Drives sound output through DirectSound. Initialising creates the device, sets up the primary
 * buffer and starts a silent looping buffer; the three pointers live in the shared output state
 * until termination. The per-sound functions then translate each request into a call on the
 * secondary buffer kept in platformBuffer. A sound buffer can be created only while the device
 * exists, and requests on one without a platform buffer do nothing or answer -1.
 */
#include <cstring>

#include "media/base/log.h"
#include "media/sound/sound_buffer.h"
#include "media/windows/sound/sound_output_state.h"

// The fall-back output: DirectSound mixes, each sound buffer holds one secondary buffer, and
// these are the sound-buffer layer's bodies for it.
namespace DiVod {

namespace {
constexpr DWORD kClassContextAll = 0x17;
// Static, frequency, pan and volume control, global focus, precise cursor; and without
// frequency control for devices that refuse it.
constexpr DWORD kBufferFlags = 0x180E2;
constexpr DWORD kBufferFlagsFallback = 0xC2;
// At 22050 Hz this is about 0.4 seconds, or 18000 bytes of 16-bit mono.
constexpr int kSilentFrames = 9000;
constexpr DWORD kPrimaryPreferredRate = 44100;

// Null before a successful StartDevice and after termination; CreateSecondary checks for that.
IDirectSound* Device() { return static_cast<IDirectSound*>(SoundOut_GetState()->device); }

// Folds a null sound buffer and a missing platform buffer into one null, so callers need a single
// test.
IDirectSoundBuffer* PlatformBuffer(SoundBufferData* buffer) {
  return buffer != nullptr ? static_cast<IDirectSoundBuffer*>(buffer->platformBuffer) : nullptr;
}

// A secondary buffer with the full flags, else without frequency control; null when neither.
IDirectSoundBuffer* CreateSecondary(IDirectSound* device, DWORD bytes, WAVEFORMATEX* format) {
  if (device == nullptr) return nullptr;
  for (DWORD flags : {kBufferFlags, kBufferFlagsFallback}) {
    // Built anew for each attempt, with the unused fields zeroed and dwSize set as DirectSound
    // requires.
    DSBUFFERDESC description;
    std::memset(&description, 0, sizeof(description));
    description.dwSize = sizeof(description);
    description.dwFlags = flags;
    description.dwBufferBytes = bytes;
    description.lpwfxFormat = format;
    IDirectSoundBuffer* created = nullptr;
    if (SUCCEEDED(device->CreateSoundBuffer(&description, &created, nullptr)) && created != nullptr)
      return created;
  }
  return nullptr;
}

WAVEFORMATEX ToPlatform(const WaveFormatEx& format) {
  WAVEFORMATEX platform;
  std::memset(&platform, 0, sizeof(platform));
  platform.wFormatTag = format.formatTag;
  platform.nChannels = format.channels;
  platform.nSamplesPerSec = format.samplesPerSecond;
  platform.nAvgBytesPerSec = format.averageBytesPerSecond;
  platform.nBlockAlign = format.blockAlign;
  platform.wBitsPerSample = format.bitsPerSample;
  // The source record has no extra format bytes to pass on.
  platform.cbSize = 0;
  return platform;
}

WAVEFORMATEX PcmFormat(int channels, int bits, DWORD rate) {
  const WaveFormatEx format = WaveFormat_Pcm(channels, bits, static_cast<int>(rate));
  return ToPlatform(format);
}

// Picks the best format the device reports: stereo over mono, 16 bits over 8. The rate is capped
// at 44100, so a maximum of 48000 gives 44100 and one of 22050 stays. A refusal is only logged, as
// the sounds can still play.
void SetPrimaryFormat(IDirectSoundBuffer* primary, const DSCAPS& caps) {
  const int channels = (caps.dwFlags & DSCAPS_PRIMARYSTEREO) != 0 ? 2 : 1;
  const int bits = (caps.dwFlags & DSCAPS_PRIMARY16BIT) != 0 ? 16 : 8;
  const DWORD rate = caps.dwMaxSecondarySampleRate < kPrimaryPreferredRate ? caps.dwMaxSecondarySampleRate
                                                                           : kPrimaryPreferredRate;
  WAVEFORMATEX format = PcmFormat(channels, bits, rate);
  if (FAILED(primary->SetFormat(&format))) {
    Log_AddUtf16(u"DirectSoundのプライマリサウンドバッファのフォーマット設定に失敗しました\n");
  }
}

// A looping buffer of silence keeps the device running between sounds.
IDirectSoundBuffer* StartSilentBuffer(IDirectSound* device) {
  WAVEFORMATEX format = PcmFormat(1, 16, 22050);
  IDirectSoundBuffer* silent = CreateSecondary(device, kSilentFrames * format.nBlockAlign, &format);
  if (silent == nullptr) {
    Log_AddUtf16(u"無音バッファの作成に失敗しました");
    return nullptr;
  }
  void* part1 = nullptr;
  void* part2 = nullptr;
  DWORD length1 = 0, length2 = 0;
  // A lock can return its range in two parts, so both are cleared, each only if present.
  if (FAILED(silent->Lock(0, kSilentFrames * format.nBlockAlign, &part1, &length1, &part2, &length2, 0))) {
    Log_AddUtf16(u"無音バッファのロックに失敗しました");
    silent->Release();
    return nullptr;
  }
  if (part1 != nullptr) std::memset(part1, 0, length1);
  if (part2 != nullptr) std::memset(part2, 0, length2);
  silent->Unlock(part1, length1, part2, length2);
  // Looping is needed because the buffer is far shorter than the program's run.
  silent->Play(0, 0, DSBPLAY_LOOPING);
  return silent;
}

// Called once per sound device. TRUE asks for the next one, and null strings are replaced because
// they go to a %s.
BOOL CALLBACK LogDevice(LPGUID, LPCWSTR description, LPCWSTR module, LPVOID) {
  Log_AddFormatUtf16(L"Module Name : %15s   Description : %s ", module != nullptr ? module : L"",
                     description != nullptr ? description : L"");
  return TRUE;
}

const char16_t* OkOrNo(DWORD flags, DWORD flag) { return (flags & flag) != 0 ? u"OK" : u"NO"; }

// Writes the device list and capabilities to the log; nothing here affects whether sound works.
// The structure is zeroed first, so a failed query reports zeros.
void LogDeviceReport(IDirectSound* device) {
  DSCAPS caps;
  std::memset(&caps, 0, sizeof(caps));
  caps.dwSize = sizeof(caps);
  device->GetCaps(&caps);
  Log_AddUtf16(u"DirectSound デバイスを列挙します\n");
  // Takes its own reference to the library to reach the enumeration function, and gives it back at
  // the end.
  HMODULE library = WinApi.LoadLibraryW != nullptr ? WinApi.LoadLibraryW(L"DSound.DLL") : nullptr;
  if (library == nullptr) {
    Log_AddUtf16(u"DSOUND.DLL のロードに失敗しました\n");
  } else {
    using EnumerateFunction = HRESULT(WINAPI*)(LPDSENUMCALLBACKW, LPVOID);
    const auto enumerate = reinterpret_cast<EnumerateFunction>(
        reinterpret_cast<void*>(WinApi.GetProcAddress(library, "DirectSoundEnumerateW")));
    if (enumerate == nullptr) {
      Log_AddUtf16(u"DirectSound デバイスの列挙用関数のポインタ取得に失敗しました\n");
    } else {
      enumerate(LogDevice, nullptr);
    }
  }
  Log_AddFormatUtf16(L"最大サンプリングレート:%.2fKHz 最小サンプリングレート:%.2fKHz ",
                     caps.dwMaxSecondarySampleRate / 1000.0, caps.dwMinSecondarySampleRate / 1000.0);
  Log_AddFormatUtf16(L"総サウンドメモリ領域:%.2fKB 空きサウンドメモリ領域:%.2fKB ",
                     caps.dwTotalHwMemBytes / 1024.0, caps.dwFreeHwMemBytes / 1024.0);
  Log_AddUtf16(u"利用可能サンプリング精度\n");
  Log_AddFormatUtf16(L"  Primary    16bit = %s  8bit = %s ", OkOrNo(caps.dwFlags, DSCAPS_PRIMARY16BIT),
                     OkOrNo(caps.dwFlags, DSCAPS_PRIMARY8BIT));
  Log_AddFormatUtf16(L"  Secondary  16bit = %s  8bit = %s ", OkOrNo(caps.dwFlags, DSCAPS_SECONDARY16BIT),
                     OkOrNo(caps.dwFlags, DSCAPS_SECONDARY8BIT));
  Log_AddUtf16(u"利用可能チャンネル\n");
  Log_AddFormatUtf16(L"  Primary    MONO = %s   STEREO = %s ", OkOrNo(caps.dwFlags, DSCAPS_PRIMARYMONO),
                     OkOrNo(caps.dwFlags, DSCAPS_PRIMARYSTEREO));
  Log_AddFormatUtf16(L"  Secondary  MONO = %s   STEREO = %s ", OkOrNo(caps.dwFlags, DSCAPS_SECONDARYMONO),
                     OkOrNo(caps.dwFlags, DSCAPS_SECONDARYSTEREO));
  if (library != nullptr) WinApi.FreeLibrary(library);
}

// Common exit once a device exists: closes the log indentation, releases the device and clears the
// state. The line is null when the caller has already logged the reason.
int FailDevice(SoundOutputState* state, IDirectSound* device, const char16_t* line) {
  if (line != nullptr) Log_AddUtf16(line);
  Log_Unindent();
  device->Release();
  state->device = nullptr;
  return -1;
}

// Runs in a fixed order: create, initialise, set the cooperative level, then make the primary
// buffer. Every exit undoes the one Log_Indent made by SoundOut_DirectSound_Initialize.
int StartDevice(SoundOutputState* state) {
  IDirectSound* device = nullptr;
  // COM must already be initialised on the calling thread.
  if (FAILED(WinApi.CoCreateInstance(CLSID_DirectSound, nullptr, kClassContextAll, IID_IDirectSound,
                                     reinterpret_cast<void**>(&device))) ||
      device == nullptr) {
    Log_AddUtf16(u"DirectSoundインターフェースの取得に失敗しました\n");
    // There is no device to release yet, so this exit does not go through FailDevice.
    Log_Unindent();
    state->device = nullptr;
    return -1;
  }
  Log_AddUtf16(u"成功\n");
  Log_AddUtf16(u"引き続きインターフェースの初期化処理...  ");
  // An object made by CoCreateInstance must be initialised before use; null selects the default
  // device.
  const HRESULT initialized = device->Initialize(nullptr);
  if (FAILED(initialized)) {
    Log_AddUtf16(u"初期化に失敗しました\n");
    Log_AddFormatUtf16(L"エラーコード %x", static_cast<unsigned int>(initialized));
    return FailDevice(state, device, nullptr);
  }
  Log_AddUtf16(u"成功\n");
  HWND desktop = WinApi.GetDesktopWindow != nullptr ? WinApi.GetDesktopWindow() : nullptr;
  // The priority level is what permits changing the primary buffer's format later on.
  if (FAILED(device->SetCooperativeLevel(desktop, DSSCL_PRIORITY))) {
    return FailDevice(state, device, u"DirectSoundの協調レベルの設定に失敗しました\n");
  }
  DSBUFFERDESC description;
  std::memset(&description, 0, sizeof(description));
  description.dwSize = sizeof(description);
  // A primary buffer takes no size or format in its description, so both stay zero.
  description.dwFlags = DSBCAPS_PRIMARYBUFFER;
  IDirectSoundBuffer* primary = nullptr;
  if (FAILED(device->CreateSoundBuffer(&description, &primary, nullptr)) || primary == nullptr) {
    return FailDevice(state, device, u"DirectSoundのプライマリサウンドバッファの作成に失敗しました\n");
  }
  // Stored only now that the device and the primary buffer both exist.
  state->device = device;
  state->primaryBuffer = primary;
  DSCAPS caps;
  std::memset(&caps, 0, sizeof(caps));
  caps.dwSize = sizeof(caps);
  device->GetCaps(&caps);
  SetPrimaryFormat(primary, caps);
  // May be null; output then runs without the silent loop.
  state->silentBuffer = StartSilentBuffer(device);
  LogDeviceReport(device);
  Log_Unindent();
  return 0;
}
}  // namespace

int SoundOut_DirectSound_Initialize() {
  WinApi_EnsureLoaded();
  Log_AddUtf16(u"DirectSound の初期化を行います\n");
  Log_Indent();
  Log_AddUtf16(u"DirectSound インターフェースの取得を行います....  ");
  return StartDevice(SoundOut_GetState());
}

// Releases the two buffers before the device that made them. Each pointer is cleared, so a second
// call finds nothing to do. Secondary buffers held by sound buffers are not released here.
int SoundOut_DirectSound_Terminate() {
  WinApi_EnsureLoaded();
  SoundOutputState* state = SoundOut_GetState();
  if (state->primaryBuffer != nullptr) {
    state->primaryBuffer->Stop();
    state->primaryBuffer->Release();
    state->primaryBuffer = nullptr;
  }
  if (state->silentBuffer != nullptr) {
    state->silentBuffer->Stop();
    state->silentBuffer->Release();
    state->silentBuffer = nullptr;
  }
  if (state->device != nullptr) {
    Device()->Release();
    state->device = nullptr;
    Log_AddUtf16(u"DirectSound の終了処理は正常に終了しました\n");
  }
  return 0;
}

int SoundBuf_DS_Create(SoundBufferData* buffer, int byteSize, const WaveFormatEx* format,
                       SoundBufferData* sizeFrom) {
  WinApi_EnsureLoaded();
  // Overwrites the pointer without releasing it, so an earlier platform buffer must be released
  // first. Clearing it now means a failure leaves the sound buffer without one.
  buffer->platformBuffer = nullptr;
  buffer->platformByteSize = 0;
  // Takes format and size from another sound buffer and ignores the two arguments: 4 bytes per
  // frame times 44100 frames gives 176400. No samples are copied.
  if (sizeFrom != nullptr) {
    format = &sizeFrom->format;
    byteSize = sizeFrom->format.blockAlign * sizeFrom->length;
  }
  if (format == nullptr || byteSize <= 0) return -1;
  WAVEFORMATEX platform = ToPlatform(*format);
  IDirectSoundBuffer* created = CreateSecondary(Device(), static_cast<DWORD>(byteSize), &platform);
  if (created == nullptr) return -1;
  buffer->platformBuffer = created;
  buffer->platformByteSize = byteSize;
  return 0;
}

// Three answers: 1 playing, 0 stopped, -1 when there is no buffer or its status cannot be read.
int SoundBuf_DS_IsPlaying(SoundBufferData* buffer) {
  IDirectSoundBuffer* platform = PlatformBuffer(buffer);
  DWORD status = 0;
  if (platform == nullptr || FAILED(platform->GetStatus(&status))) return -1;
  return (status & DSBSTATUS_PLAYING) != 0 ? 1 : 0;
}

// Starts at the buffer's current position rather than at the beginning.
int SoundBuf_DS_Play(SoundBufferData* buffer, int loop) {
  IDirectSoundBuffer* platform = PlatformBuffer(buffer);
  if (platform == nullptr) return -1;
  return SUCCEEDED(platform->Play(0, 0, loop != 0 ? DSBPLAY_LOOPING : 0)) ? 0 : -1;
}

// DirectSound keeps the play position on a stop, so a later play goes on from there.
int SoundBuf_DS_Stop(SoundBufferData* buffer) {
  IDirectSoundBuffer* platform = PlatformBuffer(buffer);
  if (platform == nullptr) return -1;
  platform->Stop();
  return 0;
}

// Both cursors are byte offsets into the buffer, and either pointer may be null if that value is
// not wanted.
int SoundBuf_DS_GetPosition(SoundBufferData* buffer, int* playCursor, int* writeCursor) {
  IDirectSoundBuffer* platform = PlatformBuffer(buffer);
  if (platform == nullptr) return -1;
  DWORD play = 0, write = 0;
  platform->GetCurrentPosition(&play, &write);
  if (playCursor != nullptr) *playCursor = static_cast<int>(play);
  if (writeCursor != nullptr) *writeCursor = static_cast<int>(write);
  return 0;
}

// The position is a byte offset, not a sample number.
int SoundBuf_DS_SetPosition(SoundBufferData* buffer, int bytes) {
  IDirectSoundBuffer* platform = PlatformBuffer(buffer);
  if (platform == nullptr) return -1;
  platform->SetCurrentPosition(static_cast<DWORD>(bytes));
  return 0;
}

int SoundBuf_DS_GetFrequency(SoundBufferData* buffer, int* hz) {
  IDirectSoundBuffer* platform = PlatformBuffer(buffer);
  DWORD frequency = 0;
  if (platform == nullptr || FAILED(platform->GetFrequency(&frequency))) return -1;
  if (hz != nullptr) *hz = static_cast<int>(frequency);
  return 0;
}

// Answers 0 whenever a platform buffer exists; DirectSound's own result is not passed on.
int SoundBuf_DS_SetFrequency(SoundBufferData* buffer, int hz) {
  IDirectSoundBuffer* platform = PlatformBuffer(buffer);
  if (platform == nullptr) return -1;
  platform->SetFrequency(static_cast<DWORD>(hz));
  return 0;
}

// The buffer is circular, so a range past its end comes back in two parts: 200 bytes at offset 900
// of a 1000-byte buffer give 100 at the end and 100 at the start. The outputs are written only on
// success, and a lock must be followed by SoundBuf_DS_Unlock.
int SoundBuf_DS_Lock(SoundBufferData* buffer, int offset, int bytes, void** part1, int* length1, void** part2,
                     int* length2) {
  IDirectSoundBuffer* platform = PlatformBuffer(buffer);
  if (platform == nullptr) return -1;
  DWORD first = 0, second = 0;
  void* firstPart = nullptr;
  void* secondPart = nullptr;
  if (FAILED(platform->Lock(static_cast<DWORD>(offset), static_cast<DWORD>(bytes), &firstPart, &first,
                            &secondPart, &second, 0))) {
    return -1;
  }
  *part1 = firstPart;
  *length1 = static_cast<int>(first);
  *part2 = secondPart;
  *length2 = static_cast<int>(second);
  return 0;
}

// Expects the pointers and lengths that SoundBuf_DS_Lock returned.
int SoundBuf_DS_Unlock(SoundBufferData* buffer, void* part1, int length1, void* part2, int length2) {
  IDirectSoundBuffer* platform = PlatformBuffer(buffer);
  if (platform == nullptr) return -1;
  return SUCCEEDED(platform->Unlock(part1, static_cast<DWORD>(length1), part2, static_cast<DWORD>(length2)))
             ? 0
             : -1;
}

// The DirectSound pan and volume that give a stereo or mono buffer its level and balance.
static void PanAndLevel(int channels, int volume, int pan, int* outPan, int* outVolume) {
  // DirectSound levels run from -10000 (silence) to 0 (full), so other values are cut to that
  // range.
  const int clamped = volume < -10000 ? -10000 : (volume > 0 ? 0 : volume);
  // With three or more channels pan and volume pass through without balancing.
  if (channels >= 3) {
    *outPan = pan;
    *outVolume = clamped;
    return;
  }
  // Pan lowers the far side only. The weights stay between 0 and 10000 as long as pan lies between
  // -10000 and 10000.
  const int leftWeight = pan < 0 ? 10000 : 10000 - pan;
  const int rightWeight = pan < 0 ? 10000 + pan : 10000;
  // With volume -2000 and pan 5000 the sides become 4000 and 8000. The louder one sets the volume,
  // 8000 - 10000 = -2000, and their ratio gives the pan, 10000 - 5000 = 5000.
  const int left = (clamped + 10000) * leftWeight / 10000;
  const int right = (clamped + 10000) * rightWeight / 10000;
  int level = left;
  if (right < left) {
    *outPan = -10000 - static_cast<int>((-10000.0f / static_cast<float>(left)) * static_cast<float>(right));
  } else if (left < right) {
    *outPan = 10000 - static_cast<int>((10000.0f / static_cast<float>(right)) * static_cast<float>(left));
    level = right;
  } else {
    *outPan = 0;
  }
  *outVolume = level - 10000;
}

// Applies the stored volume and pan to the platform buffer. Only the first volume entry is used,
// since a secondary buffer has one overall level.
void SoundBuf_DS_RefreshVolume(SoundBufferData* buffer) {
  IDirectSoundBuffer* platform = PlatformBuffer(buffer);
  if (platform == nullptr) return;
  int channels = buffer->format.channels;
  if (channels > 8) channels = 8;
  int pan = 0, volume = 0;
  PanAndLevel(channels, buffer->volume[0], buffer->pan, &pan, &volume);
  if (channels >= 3) {
    platform->SetVolume(volume);
    platform->SetPan(pan);
  } else {
    platform->SetPan(pan);
    platform->SetVolume(volume);
  }
}

// Accepts a null buffer or one without a platform buffer, and clears the pointer so that a
// repeated release does nothing.
int SoundBuf_DS_Release(SoundBufferData* buffer) {
  IDirectSoundBuffer* platform = PlatformBuffer(buffer);
  if (platform != nullptr) platform->Release();
  if (buffer != nullptr) buffer->platformBuffer = nullptr;
  return 0;
}

// Unlike most of the functions above, this one needs a buffer that is not null.
int SoundBuf_DS_HasBuffer(SoundBufferData* buffer) { return buffer->platformBuffer != nullptr ? 1 : 0; }

// There is nothing to step, because DirectSound does the mixing itself.
int SoundBuf_DS_CycleStep(SoundBufferData*) { return -1; }

}  // namespace DiVod
