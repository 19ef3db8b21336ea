/*
 * Keeps one PCM buffer's state and sends each operation down one of two paths: straight to its
 * DirectSound body, or to sample memory and position fields that a mixer reads through a shared
 * linked list. Initialization must succeed before anything else works, because the other
 * operations refuse a buffer whose valid flag is clear. Play links the buffer into the list and
 * stop unlinks it, while volume and pan calls store their raw values and then recompute the gain
 * and pan factor from them. Duplicates share one reference-counted sample block but keep their own
 * position, rate and volume.
 */
#include "media/sound/sound_buffer.h"

#include <cmath>
#include <cstdlib>
#include <new>

#include "media/base/log.h"
#include "media/base/memory.h"

namespace DiVod {

namespace {

std::atomic<int> selfMixing{0};

constexpr size_t kSampleAlignment = 16;
// The sample memory is asked for with this much slack, so the data can start aligned.
constexpr size_t kSampleSlack = 32;

// Header, slack and samples share one allocation, so a single free releases them all. Rounding up
// skips at most 15 bytes, which the 32 bytes of slack cover: a first address ending in 0x8 moves
// up 8 bytes. The block starts with one reference, owned by the caller.
SampleBlock* SampleBlock_Create(size_t size) {
  auto* memory = static_cast<uint8_t*>(DV_ALLOC_ZERO(sizeof(SampleBlock) + size + kSampleSlack));
  if (memory == nullptr) return nullptr;
  auto* block = new (memory) SampleBlock;
  const uintptr_t first = reinterpret_cast<uintptr_t>(memory + sizeof(SampleBlock));
  block->data = reinterpret_cast<uint8_t*>((first + kSampleAlignment - 1) & ~(kSampleAlignment - 1));
  block->size = size;
  block->referenceCount.store(1);
  return block;
}

void SampleBlock_Release(SampleBlock* block) {
  // fetch_sub returns the count before the subtraction, so exactly one caller sees 1 and frees the
  // block, even when two duplicates end at the same time.
  if (block->referenceCount.fetch_sub(1) != 1) return;
  // The block was built with placement new, so its destructor is run by hand before the raw memory
  // goes back.
  block->~SampleBlock();
  DV_FREE(block);
}

bool IsUsable(const SoundBufferData* buffer) { return buffer != nullptr && buffer->valid; }

// Library-mixed buffers hold a sample block; a buffer made while the platform mixed holds none.
bool MixesInLibrary(const SoundBufferData* buffer) {
  return selfMixing.load(std::memory_order_relaxed) != 0 && buffer->samples != nullptr;
}

// The caller must hold the mixer lock. The inMixerList flag keeps a node that was never linked, or
// is already out, from being unlinked.
void LeaveMixerList(SoundBufferData* buffer) {
  if (buffer->inMixerList) {
    PtrList_Unlink(&buffer->mixerNode);
    buffer->inMixerList = 0;
  }
  buffer->playing = 0;
}

}  // namespace

MixerList* SoundBuf_GetMixerList() {
  static MixerList storage;
  // The initializer of a function-local static runs once even with several threads calling, so no
  // caller gets the list before its lock and end nodes are set up.
  static MixerList* list = [] {
    Lock_Init(&storage.lock);
    PtrList_Init(&storage.head, &storage.tail);
    return &storage;
  }();
  return list;
}

void SoundBuf_SetSelfMixing(int flag) { selfMixing.store(flag != 0 ? 1 : 0); }
int SoundBuf_IsSelfMixing() { return selfMixing.load(); }

// Amplitude falls tenfold per 2000 units: 0 gives 1.0, -2000 gives 0.1 and -600 about 0.5. Below
// -9999 the result is exact silence instead of a tiny remainder.
float SoundBuf_GainOfVolume(int centibels) {
  if (centibels < -9999) return 0.0f;
  return static_cast<float>(std::pow(10.0, centibels / 2000.0));
}

// The size of the factor is the share taken off the opposite side: pan 2000 gives 1 - 0.1 = 0.9,
// and -2000 gives -0.9. Values beyond 10000 either way are clamped here, so the stored pan may lie
// outside that range.
float SoundBuf_PanFactorOfPan(int pan) {
  if (pan <= -10000) return -1.0f;
  if (pan >= 10000) return 1.0f;
  if (pan == 0) return 0.0f;
  const float factor = static_cast<float>(1.0 - std::pow(10.0, -std::abs(pan) / 2000.0));
  return pan < 0 ? -factor : factor;
}

int SoundBuf_Initialize(SoundBufferData* buffer, int byteSize, const WaveFormatEx* format,
                        SoundBufferData* duplicateOf) {
  if (buffer == nullptr || buffer->valid) return -1;
  if (duplicateOf != nullptr) {
    if (!duplicateOf->valid) return -1;
    format = &duplicateOf->format;
    // A duplicate ignores the caller's size and format and takes the source's: 1000 frames of 4
    // bytes make 4000.
    byteSize = duplicateOf->length * duplicateOf->format.blockAlign;
  } else if (format == nullptr || format->blockAlign == 0 || byteSize < 0) {
    // A frame of no bytes would make every position a division by zero.
    return -1;
  }

  buffer->samples = nullptr;
  buffer->platformBuffer = nullptr;
  if (selfMixing.load() != 0) {
    if (duplicateOf != nullptr) {
      // A source made while the platform mixed has no block to share, so it cannot be duplicated
      // in this mode.
      if (duplicateOf->samples == nullptr) return -1;
      duplicateOf->samples->referenceCount.fetch_add(1);
      buffer->samples = duplicateOf->samples;
    } else {
      buffer->samples = SampleBlock_Create(static_cast<size_t>(byteSize));
      if (buffer->samples == nullptr) return -1;
    }
  } else if (SoundBuf_DS_Create(buffer, byteSize, format, duplicateOf) != 0) {
    return -1;
  }

  buffer->playing = 0;
  buffer->playPosition = 0;
  buffer->mixPosition = 0;
  buffer->fractionalPosition = 0.0;
  buffer->resampleFraction = 0.0;
  buffer->resampling = 0;
  buffer->loop = 0;
  buffer->panFactor.store(0.0f, std::memory_order_relaxed);
  buffer->gain.store(1.0f, std::memory_order_relaxed);
  buffer->inMixerList = 0;
  if (duplicateOf != nullptr) {
    buffer->pan = duplicateOf->pan;
    for (int channel = 0; channel < 8; ++channel) buffer->volume[channel] = duplicateOf->volume[channel];
    buffer->frequency = duplicateOf->frequency;
    buffer->length = duplicateOf->length;
    buffer->format = duplicateOf->format;
  } else {
    buffer->pan = 0;
    for (int& volume : buffer->volume) volume = 0;
    buffer->frequency = -1;
    // Division drops a partial frame at the end: 4003 bytes at 4 per frame count as 1000 frames.
    buffer->length = byteSize / format->blockAlign;
    buffer->format = *format;
  }
  // Set last, so every failed return above leaves the buffer refused by the other operations.
  buffer->valid = 1;
  return 0;
}

int SoundBuf_Duplicate(SoundBufferData* buffer, SoundBufferData* source) {
  if (source == nullptr) return -1;
  return SoundBuf_Initialize(buffer, 0, nullptr, source);
}

int SoundBuf_Terminate(SoundBufferData* buffer) {
  if (!IsUsable(buffer)) return -1;
  // Teardown goes by what the buffer holds, not by the current mode, so it frees the right
  // resources even if the mode has changed since creation.
  if (buffer->samples != nullptr) {
    {
      MixerLockScope scope;
      // The buffer must be out of the list before its samples are released, or the mixer could
      // read freed memory.
      LeaveMixerList(buffer);
    }
    SampleBlock_Release(buffer->samples);
    buffer->samples = nullptr;
  }
  if (buffer->platformBuffer != nullptr) {
    if (SoundBuf_DS_IsPlaying(buffer) == 1) SoundBuf_DS_Stop(buffer);
    SoundBuf_DS_Release(buffer);
  }
  buffer->valid = 0;
  return 0;
}

int SoundBuf_CheckPlay(SoundBufferData* buffer) {
  if (!IsUsable(buffer)) return -1;
  if (!MixesInLibrary(buffer)) return SoundBuf_DS_IsPlaying(buffer);
  MixerLockScope scope;
  return buffer->playing;
}

// The position is left alone, so playing after a stop resumes where the buffer stood. Playing a
// buffer already in the list only updates its loop flag.
int SoundBuf_Play(SoundBufferData* buffer, int loop) {
  if (!IsUsable(buffer)) return -1;
  if (!MixesInLibrary(buffer)) {
    // Kept for a platform buffer too: pause-all restarts a buffer with the loop flag it had.
    buffer->loop = loop;
    return SoundBuf_DS_Play(buffer, loop);
  }
  MixerList* list = SoundBuf_GetMixerList();
  MixerLockScope scope;
  buffer->loop = loop;
  if (!buffer->inMixerList) {
    PtrList_InsertAfter(&list->head, &buffer->mixerNode, buffer);
    buffer->inMixerList = 1;
  }
  buffer->playing = 1;
  return 0;
}

int SoundBuf_Stop(SoundBufferData* buffer, int flush) {
  (void)flush;  // the library has nothing queued to flush
  if (!IsUsable(buffer)) return -1;
  if (!MixesInLibrary(buffer)) return SoundBuf_DS_Stop(buffer);
  MixerLockScope scope;
  LeaveMixerList(buffer);
  return 0;
}

int SoundBuf_GetCurrentPosition(SoundBufferData* buffer, int* playCursor, int* writeCursor) {
  if (!IsUsable(buffer)) return -1;
  if (!MixesInLibrary(buffer)) return SoundBuf_DS_GetPosition(buffer, playCursor, writeCursor);
  int bytes;
  {
    MixerLockScope scope;
    bytes = buffer->playPosition * buffer->format.blockAlign;
  }
  if (playCursor != nullptr) *playCursor = bytes;
  if (writeCursor != nullptr) *writeCursor = bytes;
  return 0;
}

int SoundBuf_SetCurrentPosition(SoundBufferData* buffer, int bytes) {
  if (!IsUsable(buffer)) return -1;
  // A negative position would have the mixer read before the samples.
  if (bytes < 0 || bytes / buffer->format.blockAlign >= buffer->length) return -1;
  if (!MixesInLibrary(buffer)) return SoundBuf_DS_SetPosition(buffer, bytes);
  // Rounds down to a whole frame: byte 10 with 4-byte frames becomes frame 2.
  const int frame = bytes / buffer->format.blockAlign;
  MixerLockScope scope;
  buffer->playPosition = frame;
  buffer->mixPosition = frame;
  buffer->fractionalPosition = frame;
  buffer->resampleFraction = 0.0;
  if (buffer->frequency == -1 || buffer->frequency == static_cast<int>(buffer->format.samplesPerSecond)) {
    // At the data's own rate a whole-frame position leaves no fraction to interpolate.
    buffer->resampling = 0;
  }
  return 0;
}

int SoundBuf_GetFrequency(SoundBufferData* buffer, int* hz) {
  if (!IsUsable(buffer) || hz == nullptr) return -1;
  if (!MixesInLibrary(buffer)) return SoundBuf_DS_GetFrequency(buffer, hz);
  MixerLockScope scope;
  *hz = buffer->frequency == -1 ? static_cast<int>(buffer->format.samplesPerSecond) : buffer->frequency;
  return 0;
}

int SoundBuf_SetFrequency(SoundBufferData* buffer, int hz) {
  if (!IsUsable(buffer)) return -1;
  // A negative step would never advance the buffer, which would then play for ever.
  if (hz < -1) return -1;
  {
    MixerLockScope scope;
    buffer->frequency = hz <= 0 ? -1 : hz;
    if (buffer->frequency > 0 && buffer->frequency != static_cast<int>(buffer->format.samplesPerSecond)) {
      buffer->resampling = 1;
      // A new rate starts from the whole frame the mixer reads next, dropping any fraction left
      // from the old one.
      buffer->fractionalPosition = buffer->mixPosition;
      buffer->resampleFraction = 0.0;
    } else if (std::fabs(buffer->fractionalPosition - buffer->mixPosition) < 0.0001) {
      // Back at the data's own rate, resampling ends only if the position is on a whole frame;
      // otherwise the flag stays set.
      buffer->resampling = 0;
    }
  }
  if (MixesInLibrary(buffer)) return 0;
  // DirectSound takes 0 as the buffer's original rate, so -1 is sent as 0.
  return SoundBuf_DS_SetFrequency(buffer, hz <= 0 ? 0 : hz);
}

int SoundBuf_GetPan(SoundBufferData* buffer, int* pan) {
  if (!IsUsable(buffer) || pan == nullptr) return -1;
  *pan = buffer->pan;
  return 0;
}

int SoundBuf_GetVolume(SoundBufferData* buffer, int channel, int* centibels) {
  if (!IsUsable(buffer) || channel < 0 || channel >= 8 || centibels == nullptr) return -1;
  *centibels = buffer->volume[channel];
  return 0;
}

int SoundBuf_SetPan(SoundBufferData* buffer, int pan) {
  if (!IsUsable(buffer)) return -1;
  buffer->pan = pan;
  return SoundBuf_RefreshVolume(buffer);
}

int SoundBuf_SetVolume(SoundBufferData* buffer, int channel, int centibels) {
  if (!IsUsable(buffer) || channel < 0 || channel >= 8) return -1;
  buffer->volume[channel] = centibels;
  return SoundBuf_RefreshVolume(buffer);
}

int SoundBuf_SetVolumeAll(SoundBufferData* buffer, int centibels) {
  if (!IsUsable(buffer)) return -1;
  for (int& volume : buffer->volume) volume = centibels;
  return SoundBuf_RefreshVolume(buffer);
}

int SoundBuf_RefreshVolume(SoundBufferData* buffer) {
  if (!IsUsable(buffer)) return -1;
  if (!MixesInLibrary(buffer)) {
    SoundBuf_DS_RefreshVolume(buffer);
    return 0;
  }
  // Only channel 0 sets the gain here; the other channels' volumes are just stored.
  buffer->gain.store(SoundBuf_GainOfVolume(buffer->volume[0]), std::memory_order_relaxed);
  buffer->panFactor.store(SoundBuf_PanFactorOfPan(buffer->pan), std::memory_order_relaxed);
  return 0;
}

// The pointers lead straight into the shared block, so writes are heard in every duplicate too.
// With 4000 bytes, offset 3000 and 1500 bytes asked for, part 1 is the last 1000 bytes and part 2
// the first 500.
int SoundBuf_Lock(SoundBufferData* buffer, int offset, int bytes, void** part1, int* length1, void** part2,
                  int* length2) {
  if (!IsUsable(buffer) || part1 == nullptr || length1 == nullptr) return -1;
  if (!MixesInLibrary(buffer)) return SoundBuf_DS_Lock(buffer, offset, bytes, part1, length1, part2, length2);
  // Whole frames only: a region that starts outside them, or is longer than all of them, would
  // reach past the block.
  const int total = buffer->length * buffer->format.blockAlign;
  if (offset < 0 || bytes < 0 || offset >= total || bytes > total) return -1;
  uint8_t* data = buffer->samples->data;
  *part1 = data + offset;
  // Subtracting from the total avoids the overflow that offset + bytes could cause.
  if (bytes > total - offset) {
    *length1 = total - offset;
    if (part2 != nullptr) *part2 = data;
    if (length2 != nullptr) *length2 = bytes - *length1;
  } else {
    *length1 = bytes;
    if (part2 != nullptr) *part2 = nullptr;
    if (length2 != nullptr) *length2 = 0;
  }
  return 0;
}

int SoundBuf_Unlock(SoundBufferData* buffer, void* part1, int length1, void* part2, int length2) {
  if (!IsUsable(buffer)) return -1;
  if (!MixesInLibrary(buffer)) return SoundBuf_DS_Unlock(buffer, part1, length1, part2, length2);
  // The caller wrote directly into the samples, so there is nothing to copy back.
  return 0;
}

}  // namespace DiVod
