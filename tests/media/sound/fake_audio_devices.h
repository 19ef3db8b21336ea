/*
 * Two sets of COM objects answer from a script that the test fills in and reads back afterwards.
 * For WASAPI, ActivateFakeAudioClient takes the script from ActiveAudioScript and makes a client,
 * whose GetService makes the render client and the clock. For DirectSound, FakeDirectSound makes
 * the sound buffers and notes each request. The fakes hold plain pointers to the script, so it
 * must outlive them. Each object is born with one reference, which passes to the caller that
 * receives it.
 */
#pragma once

// Stand-in audio devices for the sound-output tests: an audio client that answers what the test
// system's WASAPI never does (a refused buffer size, other mix formats), and a DirectSound device
// with chosen capabilities and refusals. They record what the output asked of them.
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "media/windows/sound/sound_output_state.h"

namespace SoundTest {

// IUnknown with a thread-safe count for the fakes; deletes itself at 0.
template <typename Interface>
class FakeUnknown : public Interface {
 public:
  // Refuses all interface ids, IUnknown included, and adds no reference, so a fake is reachable
  // only through the pointer first handed out.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The new count is kept in a local because count_ no longer exists once the object has deleted
    // itself.
    const ULONG left = --count_;
    if (left == 0) delete this;
    return left;
  }
  // Virtual so that the delete in Release, made through this base, also destroys the derived fake
  // and its vectors.
  virtual ~FakeUnknown() = default;

 private:
  std::atomic<ULONG> count_{1};
};

// What every fake audio client of one test shares: the script and the record.
struct FakeAudioScript {
  // Must be filled in before a render client is made, since its block size decides how much memory
  // that client holds.
  WAVEFORMATEXTENSIBLE mixFormat;
  std::vector<HRESULT> initializeResults;  // per Initialize call, S_OK after the list
  UINT32 bufferFrames = 480;
  int activationsAllowed = 1000;  // later activations fail
  std::atomic<int> activations{0};
  std::atomic<int> initializeCalls{0};
  std::atomic<int> releasedBuffers{0};
  // Guards lastReleased only; the counters above are atomic and can be read without it.
  std::mutex lock;
  std::vector<uint8_t> lastReleased;  // bytes of the last ReleaseBuffer
};

// Derives the block and byte rates: 2 channels of 16 bits at 48000 Hz give a block of 4 bytes and
// 192000 bytes per second. All bits of a sample count as valid.
inline WAVEFORMATEXTENSIBLE ExtensibleFormat(int channels, int bits, bool isFloat, DWORD rate) {
  WAVEFORMATEXTENSIBLE format;
  std::memset(&format, 0, sizeof(format));
  format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  format.Format.nChannels = static_cast<WORD>(channels);
  format.Format.nSamplesPerSec = rate;
  format.Format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  format.Format.nAvgBytesPerSec = rate * format.Format.nBlockAlign;
  format.Format.wBitsPerSample = static_cast<WORD>(bits);
  // The bytes that WAVEFORMATEXTENSIBLE adds after its WAVEFORMATEX part.
  format.Format.cbSize = 22;
  format.Samples.wValidBitsPerSample = static_cast<WORD>(bits);
  // Six channels get six speaker bits; other counts get the front left and right pair.
  format.dwChannelMask = channels == 6 ? 0x3F : 0x3;
  // The first GUID field carries the format tag, 3 for float samples and 1 for PCM; the rest is
  // the same for both.
  format.SubFormat = {isFloat ? 3u : 1u, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
  return format;
}

class FakeRenderClient : public FakeUnknown<IAudioRenderClient> {
 public:
  explicit FakeRenderClient(FakeAudioScript* script) : script_(script) {
    // Sized once for the whole endpoint buffer: 480 frames of 4 bytes make 1920 bytes. A request
    // must not exceed bufferFrames, as GetBuffer hands out this same memory whatever count is
    // asked for.
    data_.resize(static_cast<size_t>(script->bufferFrames) * script->mixFormat.Format.nBlockAlign);
  }
  // Refilling before each grant means that bytes the output leaves unwritten show up as 0x7F in
  // lastReleased, not as zeros or as the previous buffer's sound.
  HRESULT STDMETHODCALLTYPE GetBuffer(UINT32 frames, BYTE** data) override {
    // Endpoint memory holds whatever was there before.
    std::memset(data_.data(), 0x7F, data_.size());
    granted_ = frames;
    *data = data_.data();
    return S_OK;
  }
  // Keeps just the frames released, so a release of 0 frames leaves lastReleased empty. The flags
  // are ignored: a buffer released as silent is recorded with the bytes it holds.
  HRESULT STDMETHODCALLTYPE ReleaseBuffer(UINT32 frames, DWORD) override {
    std::lock_guard<std::mutex> guard(script_->lock);
    script_->lastReleased.assign(data_.begin(),
                                 data_.begin() + frames * script_->mixFormat.Format.nBlockAlign);
    // Counted after the copy and under the same lock, so a test that sees the count rise and then
    // takes the lock finds that buffer or a later one.
    ++script_->releasedBuffers;
    return S_OK;
  }

 private:
  FakeAudioScript* script_;
  std::vector<uint8_t> data_;
  UINT32 granted_ = 0;
};

// A clock that stands still: the position stays 0, and the frequency is 48000 whatever the mix
// format says.
class FakeAudioClock : public FakeUnknown<IAudioClock> {
 public:
  HRESULT STDMETHODCALLTYPE GetFrequency(UINT64* frequency) override {
    *frequency = 48000;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPosition(UINT64* position, UINT64* counter) override {
    *position = 0;
    if (counter != nullptr) *counter = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCharacteristics(DWORD* characteristics) override {
    *characteristics = 0;
    return S_OK;
  }
};

class FakeAudioClient : public FakeUnknown<IAudioClient> {
 public:
  explicit FakeAudioClient(FakeAudioScript* script) : script_(script) {}
  HRESULT STDMETHODCALLTYPE Initialize(AUDCLNT_SHAREMODE, DWORD, REFERENCE_TIME, REFERENCE_TIME,
                                       const WAVEFORMATEX*, LPCGUID) override {
    // The old count is the index into the list. With one failure listed, call 0 fails and call 1
    // gets S_OK. The count lives in the script, so a new client made after a refusal carries on
    // with the next entry.
    const size_t call = static_cast<size_t>(script_->initializeCalls++);
    return call < script_->initializeResults.size() ? script_->initializeResults[call] : S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetBufferSize(UINT32* frames) override {
    *frames = script_->bufferFrames;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetStreamLatency(REFERENCE_TIME* latency) override {
    *latency = 0;
    return S_OK;
  }
  // Nothing is ever queued, so the whole buffer looks free at each query.
  HRESULT STDMETHODCALLTYPE GetCurrentPadding(UINT32* frames) override {
    *frames = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsFormatSupported(AUDCLNT_SHAREMODE, const WAVEFORMATEX*,
                                              WAVEFORMATEX**) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetMixFormat(WAVEFORMATEX** format) override {
    // WASAPI callers free the mix format with CoTaskMemFree, so it must come from the matching
    // allocator. The full extensible structure is copied because the caller may read past the
    // WAVEFORMATEX part.
    auto* copy = static_cast<WAVEFORMATEXTENSIBLE*>(CoTaskMemAlloc(sizeof(WAVEFORMATEXTENSIBLE)));
    *copy = script_->mixFormat;
    *format = &copy->Format;
    return S_OK;
  }
  // Periods are in units of 100 ns: 10 ms by default and 3 ms at the least. The default matches
  // 480 frames at 48000 Hz.
  HRESULT STDMETHODCALLTYPE GetDevicePeriod(REFERENCE_TIME* defaultPeriod,
                                            REFERENCE_TIME* minimumPeriod) override {
    *defaultPeriod = 100000;
    *minimumPeriod = 30000;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Start() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Stop() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Reset() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetEventHandle(HANDLE) override { return S_OK; }
  // Each successful call makes a new object instead of sharing one, so two render clients would
  // have separate memory but record into the same script.
  HRESULT STDMETHODCALLTYPE GetService(REFIID interfaceId, void** object) override {
    if (IsEqualIID(interfaceId, __uuidof(IAudioRenderClient))) {
      *object = static_cast<IAudioRenderClient*>(new FakeRenderClient(script_));
      return S_OK;
    }
    if (IsEqualIID(interfaceId, __uuidof(IAudioClock))) {
      *object = static_cast<IAudioClock*>(new FakeAudioClock());
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }

 private:
  FakeAudioScript* script_;
};

// The script the activation hook below serves; set by the test before the start.
inline FakeAudioScript*& ActiveAudioScript() {
  // Returned by reference so that a test can assign it. Being a static of an inline function, it
  // is one pointer for all source files of the program.
  static FakeAudioScript* script = nullptr;
  return script;
}

inline HRESULT ActivateFakeAudioClient(IMMDevice*, IAudioClient** client) {
  // Refused attempts are counted too. With activationsAllowed at 1 the first call succeeds and the
  // second fails. The script must be set by then, as it is read without a null check.
  if (++ActiveAudioScript()->activations > ActiveAudioScript()->activationsAllowed) {
    *client = nullptr;
    return E_FAIL;
  }
  *client = new FakeAudioClient(ActiveAudioScript());
  return S_OK;
}

// A DirectSound device with chosen capabilities, refusing what the test says.
struct FakeDirectSoundScript {
  DSCAPS caps;
  bool refuseFrequencyControl = false;  // secondary buffers with DSBCAPS_CTRLFREQUENCY fail
  bool refuseSecondaries = false;
  // Includes the requests that are then refused, so a test can follow the order of retries.
  std::vector<DWORD> secondaryFlags;  // flags of every secondary-buffer request
  // Noted for primary and secondary requests alike, before the size is checked.
  std::vector<DWORD> descriptionSizes;
  WAVEFORMATEX primaryFormat{};
  int primaryFormatSet = 0;
};

class FakeSoundBuffer : public FakeUnknown<IDirectSoundBuffer> {
 public:
  // Holds at least one byte, so that a primary buffer, made with 0, still gives Lock a real
  // address.
  FakeSoundBuffer(FakeDirectSoundScript* script, bool primary, DWORD bytes)
      : script_(script), primary_(primary), data_(bytes > 0 ? bytes : 1) {}
  HRESULT STDMETHODCALLTYPE GetCaps(LPDSBCAPS) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetCurrentPosition(LPDWORD play, LPDWORD write) override {
    if (play != nullptr) *play = 0;
    if (write != nullptr) *write = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetFormat(LPWAVEFORMATEX, DWORD, LPDWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetVolume(LPLONG volume) override {
    *volume = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPan(LPLONG pan) override {
    *pan = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetFrequency(LPDWORD frequency) override {
    *frequency = 0;
    return S_OK;
  }
  // Reports neither playing nor lost, even after Play.
  HRESULT STDMETHODCALLTYPE GetStatus(LPDWORD status) override {
    *status = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Initialize(LPDIRECTSOUND, LPCDSBUFFERDESC) override { return S_OK; }
  // Ignores the offset and length asked for and grants the whole buffer as one part, so the caller
  // must go by the returned length. The second part is empty: a lock never wraps here.
  HRESULT STDMETHODCALLTYPE Lock(DWORD, DWORD, LPVOID* part1, LPDWORD length1, LPVOID* part2, LPDWORD length2,
                                 DWORD) override {
    *part1 = data_.data();
    *length1 = static_cast<DWORD>(data_.size());
    if (part2 != nullptr) *part2 = nullptr;
    if (length2 != nullptr) *length2 = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Play(DWORD, DWORD, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetCurrentPosition(DWORD) override { return S_OK; }
  // Only the primary buffer's format is recorded, and just its WAVEFORMATEX part; a secondary
  // buffer accepts the call and keeps nothing.
  HRESULT STDMETHODCALLTYPE SetFormat(LPCWAVEFORMATEX format) override {
    if (primary_) {
      script_->primaryFormat = *format;
      ++script_->primaryFormatSet;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetVolume(LONG) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetPan(LONG) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetFrequency(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Stop() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Unlock(LPVOID, DWORD, LPVOID, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Restore() override { return S_OK; }

 private:
  FakeDirectSoundScript* script_;
  bool primary_;
  std::vector<uint8_t> data_;
};

class FakeDirectSound : public FakeUnknown<IDirectSound> {
 public:
  explicit FakeDirectSound(FakeDirectSoundScript* script) : script_(script) {}
  HRESULT STDMETHODCALLTYPE CreateSoundBuffer(LPCDSBUFFERDESC description, LPDIRECTSOUNDBUFFER* buffer,
                                              LPUNKNOWN) override {
    *buffer = nullptr;
    script_->descriptionSizes.push_back(description->dwSize);
    // Only the full structure size is accepted; a shorter description fails before its flags are
    // looked at.
    if (description->dwSize != sizeof(DSBUFFERDESC)) return DSERR_INVALIDPARAM;
    // Handled ahead of the refusals below, which therefore touch secondary buffers only.
    if ((description->dwFlags & DSBCAPS_PRIMARYBUFFER) != 0) {
      *buffer = new FakeSoundBuffer(script_, true, 0);
      return S_OK;
    }
    script_->secondaryFlags.push_back(description->dwFlags);
    if (script_->refuseSecondaries) return DSERR_INVALIDCALL;
    // With this refusal alone, a request with frequency control fails and a retry without it
    // succeeds, leaving two entries in secondaryFlags.
    if (script_->refuseFrequencyControl && (description->dwFlags & DSBCAPS_CTRLFREQUENCY) != 0) {
      return DSERR_INVALIDCALL;
    }
    *buffer = new FakeSoundBuffer(script_, false, description->dwBufferBytes);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCaps(LPDSCAPS caps) override {
    *caps = script_->caps;
    // Overwrites the script's own size field, so a test need not fill it in.
    caps->dwSize = sizeof(DSCAPS);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER, LPDIRECTSOUNDBUFFER*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Compact() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetSpeakerConfig(LPDWORD config) override {
    *config = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSpeakerConfig(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Initialize(LPCGUID) override { return S_OK; }

 private:
  FakeDirectSoundScript* script_;
};

}  // namespace SoundTest
