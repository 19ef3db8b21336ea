// Method 5: a Media Foundation source reader over the conversion's stream, read one sample at a
// time into a copy that the step hands out block by block.
#include "media/windows/sound/mf_sound_win.h"

#include <mfapi.h>
#include <mferror.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "media/base/base_functions.h"
#include "media/base/log.h"
#include "media/base/memory.h"
#include "media/base/thread.h"
#include "media/base/win_api.h"
#include "media/sound/sound_convert_methods.h"
#include "media/sound/wave_format.h"

namespace DiVod {

static_assert(sizeof(MfSoundState) <= kSoundConvertMethodStateSize, "Media Foundation state fits the method area");

namespace {

constexpr ULONG kMfVersion = 0x20070;
constexpr int64_t kUnitsPerSecond = 10000000;
constexpr uint32_t kCopyStep = 4096;
constexpr DWORD kFirstAudio = static_cast<DWORD>(MF_SOURCE_READER_FIRST_AUDIO_STREAM);

constexpr DWORD kDefaultSourceTimeLimitMs = 10000;
// A close waits this long for a position change to settle; past it the change is waited out on a
// thread of its own, so a parser that hangs cannot hold the game.
constexpr DWORD kDefaultSettleTimeLimitMs = 500;
// How long the module's end waits, in all, for such threads before it leaves Media Foundation be.
constexpr DWORD kSettledEndLimitMs = 2000;
constexpr int kMaxUnsettledCloses = 32;

volatile LONG g_mfStarted = 0;
volatile LONG g_sourceTimeLimitMs = kDefaultSourceTimeLimitMs;
volatile LONG g_settleTimeLimitMs = kDefaultSettleTimeLimitMs;
// Set when a media source was not made in time: a thread is still inside Media Foundation, so
// nothing here calls it again, not even MFShutdown, which would wait for that thread.
volatile LONG g_mfLeftAlone = 0;

bool MfPresent() {
  WinApi_EnsureLoaded();
  return WinApi.MFStartup != nullptr && WinApi.MFCreateSourceResolver != nullptr &&
         WinApi.MFCreateSourceReaderFromMediaSource != nullptr && WinApi.MFCreateMediaType != nullptr &&
         WinApi.MFCreateAttributes != nullptr && WinApi.MFCreateAsyncResult != nullptr &&
         WinApi.MFInvokeCallback != nullptr && WinApi.MFCreateWaveFormatExFromMFMediaType != nullptr;
}

template <typename T>
void ReleaseOf(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

// One sample from the reader. A read is queued on the source's thread behind any position
// change, so once it has come back that change has been carried out.
HRESULT ReadFromReader(MfSoundState* state, DWORD* flags, LONGLONG* timestamp, IMFSample** sample) {
  const HRESULT result = state->reader->ReadSample(kFirstAudio, 0, nullptr, flags, timestamp, sample);
  if (SUCCEEDED(result)) state->positionUnsettled = 0;
  return result;
}

// Sets the reader's position in 100 ns units.
HRESULT SetPosition(MfSoundState* state, int64_t position) {
  PROPVARIANT value;
  std::memset(&value, 0, sizeof(value));
  value.vt = VT_I8;
  value.hVal.QuadPart = position;
  // The reader answers once the source has announced the change, while the source's thread is
  // still moving its parser there.
  state->positionUnsettled = 1;
  return state->reader->SetCurrentPosition(GUID_NULL, value);
}

// A read that waits out a position change: the record is shared by the closing caller and the
// thread doing the read, and whichever leaves last gives back the reader's reference. The reader
// shuts its source down as it goes, so when the caller has given up waiting, that shutdown comes
// only once the read has come back.
struct SettleJob {
  volatile LONG owners;
  IMFSourceReader* reader;  // one reference
};

void LeaveSettleJob(SettleJob* job) {
  if (InterlockedDecrement(&job->owners) != 0) return;
  ReleaseOf(job->reader);
  delete job;
}

DWORD WINAPI SettleThread(void* parameter) {
  auto* job = static_cast<SettleJob*>(parameter);
  // Taken now: a read that comes back after the library's end finds the function table released.
  const auto uninitialize = WinApi.CoUninitialize;
  const bool comStarted = SUCCEEDED(WinApi.CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  DWORD flags = 0;
  LONGLONG timestamp = 0;
  IMFSample* sample = nullptr;
  job->reader->ReadSample(kFirstAudio, 0, nullptr, &flags, &timestamp, &sample);
  ReleaseOf(sample);
  LeaveSettleJob(job);
  if (comStarted) uninitialize();
  return 0;
}

// The threads of closes that stopped waiting for their read, kept for the module's end to join.
HANDLE g_unsettled[kMaxUnsettledCloses];

LockRecord* UnsettledLock() { return Lock_Lazy<struct MfUnsettledLockOwner>(); }

// Keeps the thread for the module's end; threads that have ended meanwhile are let go. A thread
// that finds no place is not waited for, and then Media Foundation is not ended either.
void KeepUnsettled(HANDLE thread) {
  LockRecord* lock = UnsettledLock();
  DV_LOCK(lock);
  for (HANDLE& kept : g_unsettled) {
    if (kept != nullptr && WinApi.WaitForSingleObject(kept, 0) == WAIT_OBJECT_0) {
      WinApi.CloseHandle(kept);
      kept = nullptr;
    }
  }
  bool placed = false;
  for (HANDLE& slot : g_unsettled) {
    if (slot == nullptr) {
      slot = thread;
      placed = true;
      break;
    }
  }
  DV_UNLOCK(lock);
  if (!placed) {
    InterlockedExchange(&g_mfLeftAlone, 1);
    WinApi.CloseHandle(thread);
  }
}

// Joins the threads of unsettled closes within one bound; true when all of them ended.
bool JoinUnsettled() {
  LockRecord* lock = UnsettledLock();
  DV_LOCK(lock);
  const DWORD start = WinApi.GetTickCount();
  bool allEnded = true;
  for (HANDLE& kept : g_unsettled) {
    if (kept == nullptr) continue;
    const DWORD spent = WinApi.GetTickCount() - start;
    const DWORD left = spent < kSettledEndLimitMs ? kSettledEndLimitMs - spent : 0;
    if (WinApi.WaitForSingleObject(kept, left) != WAIT_OBJECT_0) {
      allEnded = false;
      continue;
    }
    WinApi.CloseHandle(kept);
    kept = nullptr;
  }
  DV_UNLOCK(lock);
  return allEnded;
}

// A thread left inside Media Foundation runs in its modules, and in COM's for its own end, for as
// long as it takes: each gets one more reference, never given back, so that the library's end,
// which frees the modules it loaded, cannot unmap code that thread is still running.
void KeepModulesOfLeftThreads() {
  static volatile LONG kept = 0;
  if (InterlockedExchange(&kept, 1) != 0 || WinApi.LoadLibraryW == nullptr) return;
  for (const wchar_t* name : {L"Mfplat.dll", L"Mfreadwrite.dll", L"ole32.dll", L"combase.dll"})
    WinApi.LoadLibraryW(name);
}

// Waits out a position change the source's thread may still be carrying out, for at most the
// settle limit. A shutdown while that thread still moves its parser tears the parser down under
// it (Wine's source then crashes), so the reader's last reference goes with the read; when the
// read does not come back in time, it stays with the thread doing it, and the caller goes on.
void SettleWithinLimit(MfSoundState* state) {
  auto* job = new (std::nothrow) SettleJob{2, state->reader};
  HANDLE thread = nullptr;
  if (job != nullptr) {
    state->reader->AddRef();
    thread = WinApi.CreateThread(nullptr, 0, SettleThread, job, 0, nullptr);
  }
  if (thread == nullptr) {
    // No thread to wait with: the read is made here, as the lesser harm than a crash.
    if (job != nullptr) {
      job->owners = 1;
      LeaveSettleJob(job);
    }
    DWORD flags = 0;
    LONGLONG timestamp = 0;
    IMFSample* sample = nullptr;
    ReadFromReader(state, &flags, &timestamp, &sample);
    ReleaseOf(sample);
    return;
  }
  const DWORD limit = static_cast<DWORD>(g_settleTimeLimitMs);
  if (WinApi.WaitForSingleObject(thread, limit) == WAIT_OBJECT_0) {
    WinApi.CloseHandle(thread);
  } else {
    Log_AddFormatUtf16(L"Media Foundation の再生位置の変更が %u ms 以内に終わらないため、閉じる処理を別のスレッドに任せます",
                       static_cast<unsigned>(limit));
    KeepUnsettled(thread);
  }
  LeaveSettleJob(job);
}

// Releases the reader with its source, both types and the byte stream. The byte stream is closed
// before it is released: the system may keep it (and read ahead through it) after the reader is
// gone, and from here on the conversion's stream may be closed under it.
void ReleaseReader(MfSoundState* state) {
  if (state->reader != nullptr && state->positionUnsettled != 0) SettleWithinLimit(state);
  // A reader made from a source shuts the source down as it goes. The source is shut down here
  // only when no reader took it: a second shutdown is not harmless, Wine's source runs its whole
  // end again when a command of its thread has changed its state meanwhile.
  if (state->reader != nullptr) {
    ReleaseOf(state->reader);
  } else if (state->source != nullptr) {
    state->source->Shutdown();
  }
  state->positionUnsettled = 0;
  ReleaseOf(state->source);
  ReleaseOf(state->currentType);
  ReleaseOf(state->partialType);
  if (state->byteStream != nullptr) state->byteStream->Close();
  ReleaseOf(state->byteStream);
}

int64_t MeasureStream(SoundConvertData* data) {
  const StreamFunctions& functions = data->streamFunctions;
  functions.Seek(data->stream, 0, SEEK_END);
  int64_t length = functions.Tell(data->stream);
  functions.Seek(data->stream, 0, SEEK_SET);
  return length;
}

// The media source over a byte stream is made by the source resolver on a thread of its own, so
// that a parser that never answers (Wine's GStreamer parser can hang on a damaged file) holds that
// thread and not the conversion's. The record is shared by the caller and the thread; whichever
// leaves last frees it.
struct SourceJob {
  volatile LONG owners;
  IMFByteStream* byteStream;  // one reference
  IMFMediaSource* source;     // what the resolver made, until the caller takes it
  HRESULT result;
};

void LeaveSourceJob(SourceJob* job) {
  if (InterlockedDecrement(&job->owners) != 0) return;
  if (job->source != nullptr) job->source->Shutdown();
  ReleaseOf(job->source);
  ReleaseOf(job->byteStream);
  delete job;
}

// The stream has no name or type to go by: the resolver asks every handler it knows.
constexpr DWORD kResolution =
    MF_RESOLUTION_MEDIASOURCE | MF_RESOLUTION_CONTENT_DOES_NOT_HAVE_TO_MATCH_EXTENSION_OR_MIME_TYPE;

DWORD WINAPI CreateSourceThread(void* parameter) {
  auto* job = static_cast<SourceJob*>(parameter);
  // Taken now: a parser that answers after the library's end finds the function table released.
  const auto uninitialize = WinApi.CoUninitialize;
  // The resolver creates the byte stream handlers as COM objects.
  const bool comStarted = SUCCEEDED(WinApi.CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  IMFSourceResolver* resolver = nullptr;
  HRESULT result = WinApi.MFCreateSourceResolver(&resolver);
  if (SUCCEEDED(result) && resolver != nullptr) {
    MF_OBJECT_TYPE type = MF_OBJECT_INVALID;
    IUnknown* object = nullptr;
    result = resolver->CreateObjectFromByteStream(job->byteStream, nullptr, kResolution, nullptr, &type, &object);
    if (SUCCEEDED(result) && object != nullptr) {
      result = object->QueryInterface(IID_PPV_ARGS(&job->source));
      object->Release();
    }
    resolver->Release();
  }
  job->result = SUCCEEDED(result) && job->source == nullptr ? E_FAIL : result;
  if (comStarted) uninitialize();
  LeaveSourceJob(job);
  return 0;
}

enum SourceOutcome { SourceMade, SourceRefused, SourceTimedOut };

SourceOutcome CreateSourceWithinLimit(IMFByteStream* byteStream, IMFMediaSource** source) {
  *source = nullptr;
  auto* job = new (std::nothrow) SourceJob{2, byteStream, nullptr, E_FAIL};
  if (job == nullptr) return SourceRefused;
  byteStream->AddRef();
  DWORD threadId = 0;
  HANDLE thread = WinApi.CreateThread(nullptr, 0, CreateSourceThread, job, 0, &threadId);
  if (thread == nullptr) {
    job->owners = 1;
    LeaveSourceJob(job);
    return SourceRefused;
  }
  const DWORD limit = static_cast<DWORD>(g_sourceTimeLimitMs);
  const bool answered = WinApi.WaitForSingleObject(thread, limit) == WAIT_OBJECT_0;
  WinApi.CloseHandle(thread);
  if (!answered) {
    InterlockedExchange(&g_mfLeftAlone, 1);
    Log_AddFormatUtf16(L"Media Foundation のメディアソースが %u ms 以内に作られないため、以後使いません",
                       static_cast<unsigned>(limit));
    LeaveSourceJob(job);
    return SourceTimedOut;
  }
  const SourceOutcome outcome = SUCCEEDED(job->result) ? SourceMade : SourceRefused;
  if (outcome == SourceMade) std::swap(*source, job->source);
  LeaveSourceJob(job);
  return outcome;
}

// A byte stream with its worker over the record's stream, and a source reader on it that delivers
// PCM from the first audio stream; the WAVEFORMATEX of its current type when format is given.
bool OpenReader(SoundConvertData* data, int64_t length, WAVEFORMATEX** format) {
  if (g_mfLeftAlone != 0) return false;
  MfSoundState* state = SoundConvert_MfStateOf(data);
  state->byteStream = SoundConvertMFByteStream_Create(MfStreamRecord{&data->streamFunctions, data->stream}, length);
  if (state->byteStream == nullptr || !state->byteStream->HasAttributes() || FAILED(state->byteStream->StartWorker()))
    return false;
  // The source is kept to shut it down when no reader could be made on it.
  if (CreateSourceWithinLimit(state->byteStream, &state->source) != SourceMade) return false;
  if (FAILED(WinApi.MFCreateSourceReaderFromMediaSource(state->source, nullptr, &state->reader))) return false;
  if (FAILED(WinApi.MFCreateMediaType(&state->partialType))) return false;
  if (FAILED(state->partialType->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio)) ||
      FAILED(state->partialType->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_PCM)))
    return false;
  if (FAILED(state->reader->SetCurrentMediaType(kFirstAudio, nullptr, state->partialType))) return false;
  if (FAILED(state->reader->GetCurrentMediaType(kFirstAudio, &state->currentType))) return false;
  if (FAILED(state->reader->SetStreamSelection(kFirstAudio, TRUE))) return false;
  WAVEFORMATEX* made = nullptr;
  UINT32 size = 0;
  if (FAILED(WinApi.MFCreateWaveFormatExFromMFMediaType(state->currentType, &made, &size, 0)) || made == nullptr)
    return false;
  if (format != nullptr) {
    *format = made;
  } else {
    WinApi.CoTaskMemFree(made);
  }
  return true;
}

// The byte position of a timestamp: whole frames, rounded to the nearest so that a timestamp
// that the system rounded down still lands on the frame it stands for.
int64_t UnitsToBytes(const SoundConvertData* data, int64_t timestamp) {
  if (timestamp <= 0) return 0;
  const WaveFormatEx& format = data->outputFormat;
  uint32_t product[4];
  Base_Mul64To128(static_cast<uint64_t>(timestamp), format.samplesPerSecond, product);
  uint64_t low = (uint64_t{product[1]} << 32 | product[0]) + kUnitsPerSecond / 2;
  if (low < kUnitsPerSecond / 2 && ++product[2] == 0) ++product[3];
  product[0] = static_cast<uint32_t>(low);
  product[1] = static_cast<uint32_t>(low >> 32);
  const uint32_t divisor[2] = {static_cast<uint32_t>(kUnitsPerSecond), 0};
  uint32_t quotient[2];
  Base_Div128By64(product, divisor, quotient);
  const uint64_t frames = uint64_t{quotient[1]} << 32 | quotient[0];
  return static_cast<int64_t>(frames) * format.blockAlign;
}

int Decline(SoundConvertData* data, WAVEFORMATEX* format) {
  MfSoundState* state = SoundConvert_MfStateOf(data);
  if (format != nullptr) WinApi.CoTaskMemFree(format);
  ReleaseReader(state);
  DV_FREE(state->copy);
  std::memset(state, 0, sizeof(*state));
  return -1;
}

// After a failed read: a fresh byte stream and reader that goes on at the next byte due. The
// fresh reader is read from the top and what lies before that byte is skipped: a seek on
// compressed data lands where the system's decoder can start, which for MP3 is a frame past
// the target though stamped as the target, so seeking there would lose that frame.
bool RebuildReader(SoundConvertData* data) {
  MfSoundState* state = SoundConvert_MfStateOf(data);
  ReleaseReader(state);
  if (!OpenReader(data, MeasureStream(data), nullptr)) return false;
  state->resumeAt = data->position + data->blockUnread;
  return true;
}

// The next sample due: 0 with the copy filled, -1 at the end.
int ReadSample(SoundConvertData* data) {
  MfSoundState* state = SoundConvert_MfStateOf(data);
  bool rebuilt = false;
  for (;;) {
    DWORD flags = 0;
    LONGLONG timestamp = 0;
    IMFSample* sample = nullptr;
    if (FAILED(ReadFromReader(state, &flags, &timestamp, &sample))) {
      if (rebuilt || !RebuildReader(data)) return -1;
      rebuilt = true;
      if (FAILED(ReadFromReader(state, &flags, &timestamp, &sample))) return -1;
    }
    if ((flags & MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED) != 0) {
      ReleaseOf(sample);
      continue;
    }
    if ((flags & MF_SOURCE_READERF_ENDOFSTREAM) != 0 || sample == nullptr) {
      ReleaseOf(sample);
      return -1;
    }
    // After a seek the data resumes with the first sample at or after the position. After a
    // rebuild it goes on at the byte due: the sample holding it gives its bytes from there on,
    // so nothing is lost or repeated.
    const int64_t start = UnitsToBytes(data, timestamp);
    int64_t skip = 0;
    if (state->resumeAt >= 0) {
      skip = std::max<int64_t>(state->resumeAt - start, 0);
    } else if (start < data->position) {
      sample->Release();
      continue;
    }
    IMFMediaBuffer* buffer = nullptr;
    HRESULT made = sample->ConvertToContiguousBuffer(&buffer);
    sample->Release();
    if (FAILED(made) || buffer == nullptr) return -1;
    BYTE* bytes = nullptr;
    DWORD length = 0;
    int result = -1;
    if (SUCCEEDED(buffer->Lock(&bytes, nullptr, &length))) {
      if (skip >= length) {
        buffer->Unlock();
        buffer->Release();
        continue;
      }
      bytes += skip;
      length -= static_cast<DWORD>(skip);
      state->resumeAt = -1;
      if (length > state->copyCapacity) {
        DV_FREE(state->copy);
        state->copyCapacity = length + kCopyStep;
        state->copy = static_cast<unsigned char*>(DV_ALLOC(state->copyCapacity));
        if (state->copy == nullptr) state->copyCapacity = 0;
      }
      if (length != 0 && state->copy != nullptr) {
        std::memcpy(state->copy, bytes, length);
        state->copyFill = length;
        state->copyReadPosition = 0;
        result = 0;
      }
      if (FAILED(buffer->Unlock())) result = -1;
    }
    buffer->Release();
    return result;
  }
}

}  // namespace

int SoundConvert_SetupMf(SoundConvertData* data) {
  if (g_mfLeftAlone != 0 || !MfPresent()) return -1;
  MfSoundState* state = SoundConvert_MfStateOf(data);
  std::memset(state, 0, sizeof(*state));
  const StreamFunctions& functions = data->streamFunctions;
  const int64_t start = functions.Tell(data->stream);
  functions.Seek(data->stream, 0, SEEK_END);
  const int64_t length = functions.Tell(data->stream);
  functions.Seek(data->stream, start, SEEK_SET);

  if (InterlockedCompareExchange(&g_mfStarted, 1, 0) == 0 && FAILED(WinApi.MFStartup(kMfVersion, MFSTARTUP_FULL))) {
    return -1;
  }
  WAVEFORMATEX* format = nullptr;
  if (!OpenReader(data, length, &format)) return Decline(data, format);

  DWORD flags = 0;
  LONGLONG timestamp = 0;
  IMFSample* sample = nullptr;
  // A stream that gives no first sample has nothing to play: taking it would hand out silence of
  // whatever length the source claims.
  if (FAILED(ReadFromReader(state, &flags, &timestamp, &sample)) || sample == nullptr ||
      (flags & MF_SOURCE_READERF_ENDOFSTREAM) != 0) {
    ReleaseOf(sample);
    return Decline(data, format);
  }
  ReleaseOf(sample);
  if ((flags & MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED) != 0) {
    WinApi.CoTaskMemFree(format);
    format = nullptr;
    ReleaseOf(state->currentType);
    UINT32 size = 0;
    if (FAILED(state->reader->GetCurrentMediaType(kFirstAudio, &state->currentType)) ||
        FAILED(WinApi.MFCreateWaveFormatExFromMFMediaType(state->currentType, &format, &size, 0)) || format == nullptr)
      return Decline(data, format);
  }
  SetPosition(state, 0);

  PROPVARIANT duration;
  std::memset(&duration, 0, sizeof(duration));
  if (FAILED(state->reader->GetPresentationAttribute(static_cast<DWORD>(MF_SOURCE_READER_MEDIASOURCE), MF_PD_DURATION,
                                                     &duration)))
    return Decline(data, format);
  state->duration = static_cast<int64_t>(duration.uhVal.QuadPart);
  WinApi.PropVariantClear(&duration);

  state->copyCapacity = kCopyStep;
  state->copy = static_cast<unsigned char*>(DV_ALLOC(state->copyCapacity));
  if (state->copy == nullptr) return Decline(data, format);
  state->copyFill = 0;
  state->copyReadPosition = 0;
  state->resumeAt = -1;

  if (format->nChannels == 0 || format->wBitsPerSample < 8 || format->nSamplesPerSec == 0) return Decline(data, format);
  WaveFormatEx& output = data->outputFormat;
  output.formatTag = kWaveFormatPcm;
  output.channels = format->nChannels;
  output.samplesPerSecond = format->nSamplesPerSec;
  output.bitsPerSample = format->wBitsPerSample;
  output.blockAlign = static_cast<uint16_t>(format->wBitsPerSample / 8 * format->nChannels);
  output.averageBytesPerSecond = uint32_t{output.blockAlign} * output.samplesPerSecond;
  output.extraSize = 0;
  data->blockSize = (output.blockAlign + 4095) / output.blockAlign * output.blockAlign;
  data->dataStart = 0;
  data->dataSize = static_cast<int32_t>(SoundConvert_MfTotalBytes(data));
  data->method = SoundConvertMethod_MediaFoundation;
  WinApi.CoTaskMemFree(format);
  return 0;
}

int SoundConvert_MfStep(SoundConvertData* data) {
  MfSoundState* state = SoundConvert_MfStateOf(data);
  if (state->copyReadPosition >= state->copyFill && ReadSample(data) != 0) return -1;
  uint32_t n = state->copyFill - state->copyReadPosition;
  if (n > data->blockSize) n = static_cast<uint32_t>(data->blockSize);
  std::memcpy(data->block, state->copy + state->copyReadPosition, n);
  state->copyReadPosition += n;
  data->blockUnread = n;
  data->blockReadOffset = 0;
  return 0;
}

int SoundConvert_MfSeek(SoundConvertData* data, int64_t sample) {
  MfSoundState* state = SoundConvert_MfStateOf(data);
  const uint32_t rate = data->outputFormat.samplesPerSecond;
  if (state->reader != nullptr && rate != 0)
    SetPosition(state, static_cast<int64_t>(Base_MulDiv64(static_cast<uint64_t>(sample < 0 ? 0 : sample),
                                                          kUnitsPerSecond, rate)));
  state->copyFill = 0;
  state->copyReadPosition = 0;
  state->resumeAt = -1;
  SoundConvert_EmptyBlockAt(data, sample);
  return 0;
}

int64_t SoundConvert_MfTotalBytes(SoundConvertData* data) {
  const MfSoundState* state = SoundConvert_MfStateOf(data);
  if (state->duration <= 0) return 0;
  // Whole sample frames: a part of one would shift every channel of whatever follows it.
  const int64_t bytes = static_cast<int64_t>(
      Base_MulDiv64(data->outputFormat.averageBytesPerSecond, static_cast<uint64_t>(state->duration), kUnitsPerSecond));
  const int64_t align = data->outputFormat.blockAlign;
  return align > 0 ? bytes - bytes % align : bytes;
}

int SoundConvert_CloseMf(SoundConvertData* data) {
  MfSoundState* state = SoundConvert_MfStateOf(data);
  ReleaseReader(state);
  DV_FREE(state->copy);
  std::memset(state, 0, sizeof(*state));
  return 0;
}

int SoundConvert_MfTerminate() {
  // A close whose read is still held by a parser that hangs leaves a thread inside Media
  // Foundation, which its shutdown would wait for.
  if (!JoinUnsettled()) InterlockedExchange(&g_mfLeftAlone, 1);
  if (g_mfLeftAlone != 0) KeepModulesOfLeftThreads();
  if (InterlockedExchange(&g_mfStarted, 0) != 0 && g_mfLeftAlone == 0 && WinApi.MFShutdown != nullptr)
    WinApi.MFShutdown();
  return 0;
}

int SoundConvert_SetMfSourceTimeLimit(int milliseconds) {
  if (milliseconds <= 0) return -1;
  InterlockedExchange(&g_sourceTimeLimitMs, milliseconds);
  return 0;
}

int SoundConvert_SetMfSettleTimeLimit(int milliseconds) {
  if (milliseconds <= 0) return -1;
  InterlockedExchange(&g_settleTimeLimitMs, milliseconds);
  return 0;
}

}  // namespace DiVod
