#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "media/base/handle.h"
#include "media/base/thread.h"
#include "media/sound/wave_format.h"

// One playable PCM buffer in either of the system's two modes, chosen once when the sound output
// starts: while the library mixes (the self-mixing flag is set) the samples live in memory and
// a playing buffer is exactly a buffer in the mixer list, which the software mixer walks;
// otherwise each buffer is a DirectSound buffer and every operation forwards to its platform
// body. The mixer list and every field the mixer reads or moves are guarded by the mixer lock;
// only the gain and the pan factor are written without it.
namespace DiVod {

// Sample memory shared by a buffer and its duplicates; freed with the last of them.
struct SampleBlock {
  uint8_t* data;  // 16-byte aligned inside the allocation
  size_t size;    // bytes of sample data
  std::atomic<int> referenceCount;
};

struct SoundBufferData {
  int valid;
  int pan;        // -10000 (left only) .. 10000 (right only)
  int volume[8];  // centibels per channel, 0 loudest
  int frequency;  // -1: the data's own rate, else Hz
  int length;     // whole frames (samples) in the buffer
  WaveFormatEx format;

  // Library mixing.
  SampleBlock* samples;
  int playing;
  int playPosition;           // frames; what position queries report
  int mixPosition;            // the frame the mixer reads next
  double fractionalPosition;  // mix position plus the resampling fraction
  int resampling;
  int loop;  // given to the last play
  // Written by the volume refresh without the lock, read by the mixer once per call.
  std::atomic<float> panFactor;  // -1 left only .. 1 right only
  std::atomic<float> gain;       // 1.0 at full volume
  int inMixerList;
  PtrListNode mixerNode;
  // The resampling fraction as the mixer left it. The fractional position above holds the same
  // value added to the mix position, where it loses low bits; keeping it whole makes the output
  // the same whatever the block sizes the output asks for.
  double resampleFraction;

  // Platform part: the DirectSound buffer (IDirectSoundBuffer), null when none.
  void* platformBuffer;
  int platformByteSize;
};

// The mixer list with its lock. Created on first use, before any buffer can join it.
struct MixerList {
  LockRecord lock;
  PtrListNode head;
  PtrListNode tail;
};
MixerList* SoundBuf_GetMixerList();

// Holds the mixer lock for a scope.
class MixerLockScope {
 public:
  MixerLockScope() : lock_(&SoundBuf_GetMixerList()->lock) { DV_LOCK(lock_); }
  ~MixerLockScope() { DV_UNLOCK(lock_); }
  MixerLockScope(const MixerLockScope&) = delete;
  MixerLockScope& operator=(const MixerLockScope&) = delete;

 private:
  LockRecord* lock_;
};

// The self-mixing flag: set by the sound output while the library mixes, read before every
// buffer operation.
void SoundBuf_SetSelfMixing(int flag);
int SoundBuf_IsSelfMixing();

// Each returns 0 on success, -1 when the buffer is not valid, an argument is refused or the
// platform body fails.
int SoundBuf_Initialize(SoundBufferData* buffer, int byteSize, const WaveFormatEx* format,
                        SoundBufferData* duplicateOf);
int SoundBuf_Duplicate(SoundBufferData* buffer, SoundBufferData* source);
int SoundBuf_Terminate(SoundBufferData* buffer);
// 1 playing, 0 stopped, -1 not valid.
int SoundBuf_CheckPlay(SoundBufferData* buffer);
int SoundBuf_Play(SoundBufferData* buffer, int loop);
int SoundBuf_Stop(SoundBufferData* buffer, int flush);
// Cursors in bytes.
int SoundBuf_GetCurrentPosition(SoundBufferData* buffer, int* playCursor, int* writeCursor);
int SoundBuf_SetCurrentPosition(SoundBufferData* buffer, int bytes);
int SoundBuf_GetFrequency(SoundBufferData* buffer, int* hz);
// 0 (or -1) returns to the data's own rate.
int SoundBuf_SetFrequency(SoundBufferData* buffer, int hz);
int SoundBuf_GetPan(SoundBufferData* buffer, int* pan);
int SoundBuf_GetVolume(SoundBufferData* buffer, int channel, int* centibels);
int SoundBuf_SetPan(SoundBufferData* buffer, int pan);
int SoundBuf_SetVolume(SoundBufferData* buffer, int channel, int centibels);
int SoundBuf_SetVolumeAll(SoundBufferData* buffer, int centibels);
int SoundBuf_RefreshVolume(SoundBufferData* buffer);
// Two parts because the region may wrap round the end of the buffer; part 2 is empty (null, 0)
// when it does not.
int SoundBuf_Lock(SoundBufferData* buffer, int offset, int bytes, void** part1, int* length1, void** part2,
                  int* length2);
int SoundBuf_Unlock(SoundBufferData* buffer, void* part1, int length1, void* part2, int length2);

// The gain and pan factor a volume (centibels) and a pan give.
float SoundBuf_GainOfVolume(int centibels);
float SoundBuf_PanFactorOfPan(int pan);

// Platform side: the DirectSound bodies, used while the self-mixing flag is 0.
int SoundBuf_DS_Create(SoundBufferData* buffer, int byteSize, const WaveFormatEx* format,
                       SoundBufferData* sizeFrom);
int SoundBuf_DS_IsPlaying(SoundBufferData* buffer);
int SoundBuf_DS_Play(SoundBufferData* buffer, int loop);
int SoundBuf_DS_Stop(SoundBufferData* buffer);
int SoundBuf_DS_GetPosition(SoundBufferData* buffer, int* playCursor, int* writeCursor);
int SoundBuf_DS_SetPosition(SoundBufferData* buffer, int bytes);
int SoundBuf_DS_GetFrequency(SoundBufferData* buffer, int* hz);
int SoundBuf_DS_SetFrequency(SoundBufferData* buffer, int hz);
int SoundBuf_DS_Lock(SoundBufferData* buffer, int offset, int bytes, void** part1, int* length1, void** part2,
                     int* length2);
int SoundBuf_DS_Unlock(SoundBufferData* buffer, void* part1, int length1, void* part2, int length2);
void SoundBuf_DS_RefreshVolume(SoundBufferData* buffer);
int SoundBuf_DS_Release(SoundBufferData* buffer);
int SoundBuf_DS_HasBuffer(SoundBufferData* buffer);

}  // namespace DiVod
