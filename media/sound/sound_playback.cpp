/*
 * Starts, stops and pauses sounds by handle, and reads or changes their volume, pan, frequency,
 * position and loop. A memory sound rotates through several buffer copies, while a stream sound
 * plays one ring that the stream code refills, so most calls branch on isStream or loop over the
 * copies. Settings are kept in the record as well as in the buffers, because each start applies
 * them again to the buffer it is about to play. Started sounds join the play list, which
 * Sound_PauseAll walks. Where both locks are needed, the sound type lock is taken before the play
 * list lock.
 */
#include "media/sound/sound_playback.h"

#include <cmath>

#include "media/base/base_functions.h"
#include "media/base/log.h"
#include "media/base/thread.h"
#include "media/sound/sound_load.h"
#include "media/sound/sound_stream.h"
#include "media/system/system_core.h"
#include "media/system/window.h"

namespace DiVod {

namespace {
constexpr int kSilentCentibels = -10000;
constexpr int kPanLimit = 10000;

int ClampPan(int pan) { return pan < -kPanLimit ? -kPanLimit : (pan > kPanLimit ? kPanLimit : pan); }

// The flag is tested under the list lock: a sound started again while still listed would otherwise
// insert its one node twice and break the chain.
void LinkIntoPlayList(SoundHandleData* sound) {
  SoundSystemState* state = Sound_GetSystemState();
  DV_LOCK(&state->playListLock);
  if (!sound->inPlayList) {
    HandleList_InsertAfter(&state->playListHead, &sound->playListNode, sound->header.handle, sound);
    sound->inPlayList = 1;
  }
  DV_UNLOCK(&state->playListLock);
}

// The handle's volumes, pan and frequency onto one buffer, as every start does.
void ApplySettings(SoundHandleData* sound, SoundBufferData* buffer) {
  for (int channel = 0; channel < kSoundChannelVolumes; ++channel) {
    SoundBuf_SetVolume(buffer, channel, sound->volume[channel]);
  }
  SoundBuf_SetPan(buffer, ClampPan(sound->pan));
  SoundBuf_SetFrequency(buffer, sound->frequency);
}

// Play type 0: pump messages until the sound ends or the application does.
void WaitUntilEnded(HandleId handle) {
  for (;;) {
    if (System_ProcessMessages() != 0) return;
    // A handle that no longer resolves gives -1, which ends the wait as well.
    if (Sound_IsPlaying(handle) != 1) return;
    Thread_Sleep(1);
  }
}

// 1 when the next copy already plays and fromTop leaves it alone: nothing was started, so a
// normal play has nothing of its own to wait for (and a looping copy would never end).
int PlayMemory(SoundHandleData* sound, int playType, int fromTop) {
  if (sound->bufferCount < 1) return -1;
  int position = 0;
  // Read before the index moves on: without fromTop the next copy takes over at the place where
  // the last started one stands.
  SoundBuf_GetCurrentPosition(&sound->buffers[sound->lastStartedBuffer], &position, nullptr);
  // With 3 copies, 2 is followed by (2 + 1) % 3 = 0. With a single copy the next one is the same
  // buffer, so a repeated play without fromTop finds it playing and leaves it alone.
  sound->lastStartedBuffer = (sound->lastStartedBuffer + 1) % sound->bufferCount;
  SoundBufferData* buffer = &sound->buffers[sound->lastStartedBuffer];
  const int playing = SoundBuf_CheckPlay(buffer);
  if (playing < 0) return -1;
  if (playing == 1) {
    if (!fromTop) return 1;
    SoundBuf_Stop(buffer, 1);
  }
  // A copy that stood at its very end starts again from the top instead of ending at once.
  if (fromTop || SoundBuf_SetCurrentPosition(buffer, position) != 0) SoundBuf_SetCurrentPosition(buffer, 0);
  ApplySettings(sound, buffer);
  if (SoundBuf_Play(buffer, playType == SoundPlay_Loop ? 1 : 0) != 0) return -1;
  LinkIntoPlayList(sound);
  return 0;
}

// Restarts the ring under the sound type lock, held for the whole sequence. Unlike a memory sound,
// a stream that already plays makes a call without fromTop fail.
int PlayStream(SoundHandleData* sound, int playType, int fromTop) {
  SoundTypeLockScope lock;
  SoundBufferData* ring = StreamSound_GetBuffer(sound);
  if (ring == nullptr) return -1;
  const int playing = SoundBuf_CheckPlay(ring);
  if (!fromTop && playing == 1) return -1;
  StreamSound_Stop(sound);
  SoundStreamState& state = sound->stream;
  // The XOR keeps the bits in which the new and the last play type differ, and only the bit of
  // value 2 counts: 1 followed by 3 gives 2 and resets a finished stream, 2 followed by 3 gives 1
  // and does not. The new type must therefore be stored after this test.
  if (((playType ^ state.playType) & 2) != 0 && state.allDone) StreamSound_Reset(sound);
  if (fromTop) {
    state.allDone = 0;
    // A stream still at position 0 needs no reset to begin at the top.
    if (state.playPosition != 0) StreamSound_Reset(sound);
  }
  state.playType = playType;
  StreamSound_Start(sound, nullptr);
  ApplySettings(sound, ring);
  // The ring itself is played looping whatever the play type, since its contents are replaced as
  // it goes round; repeating the sound is left to the stream state.
  if (SoundBuf_Play(ring, 1) != 0) return -1;
  LinkIntoPlayList(sound);
  return 0;
}

// 1 when a buffer sounds, counting one stopped by pause-all that was playing.
bool BufferCountsAsPlaying(SoundHandleData* sound, int index) {
  // A buffer stopped by pause-all no longer reports itself as playing, so the state noted at the
  // pause answers instead. A blocking Sound_Play thus goes on waiting through a pause.
  if (sound->stoppedByPauseAll[index]) return sound->playingWhenPaused[index] != 0;
  return SoundBuf_CheckPlay(&sound->buffers[index]) == 1;
}

int64_t LengthSamplesOf(const SoundHandleData* sound) {
  // Also keeps the division below from a zero divisor. With a blockAlign of 4, 176400 bytes are
  // 44100 samples.
  if (sound->format.blockAlign == 0) return -1;
  if (sound->isStream) return sound->stream.totalSamples;
  return sound->pcmSize / sound->format.blockAlign;
}

// Sets or clears either the loop point or the loop start of the first chunk; -1 clears. Setting
// one on a memory sound turns it into a stream, since the loop fields are used by chunks.
int SetLoopCore(int64_t samples, HandleId handle, AsyncLoadData* asyncJob, bool loopPoint) {
  SoundHandleData* sound = Sound_GetRecord(handle, asyncJob);
  if (sound == nullptr) return -1;
  SoundTypeLockScope lock;
  const int64_t length = LengthSamplesOf(sound);
  // The length itself is out of range: the last position allowed is length - 1. Without a format
  // the length is -1, so even a clearing call is refused.
  if (samples < -1 || samples >= length) return -1;
  if (samples == -1) {
    StreamChunk& chunk = sound->stream.chunks[0];
    // The two kinds have different cleared values: the loop point goes back to 0 together with its
    // repeat count, the loop start to -1, because 0 is a valid start.
    if (loopPoint) {
      chunk.loopPoint = 0;
      chunk.repeatCount = 0;
    } else {
      chunk.loopStart = -1;
    }
    return 0;
  }
  if (!sound->isStream) {
    // The conversion fails inside a queued load, so a call that carries a job gives up before
    // trying it.
    if (asyncJob != nullptr || Sound_ConvertToStream(handle, nullptr) != 0) return -1;
    // The conversion keeps the handle, not necessarily what was read through the old pointer, so
    // the record is fetched anew.
    sound = Sound_GetRecord(handle, asyncJob);
    if (sound == nullptr) return -1;
  }
  if (sound->stream.chunkCount >= 2) {
    Log_AddUtf16(loopPoint ? u"二つ以上の音声ファイルから作成されたサウンドハンドルにループポイントを指定する事は出来ません\n"
                           : u"二つ以上の音声ファイルから作成されたサウンドハンドルにループ開始位置を指定する事は出来ません\n");
    return -1;
  }
  StreamChunk& chunk = sound->stream.chunks[0];
  if (loopPoint) {
    // The point goes to the chunk and to its decoder, and the repeat count is set with it; without
    // the count the chunk would keep its old number of repeats.
    chunk.loopPoint = samples;
    SoundConvert_SetLoopPosition(&chunk.decoder, samples);
    chunk.repeatCount = kStreamLoopRepeat;
    return 0;
  }
  chunk.loopStart = samples;
  // Data past the new loop-start position may already sit in the ring: read it anew.
  if (sound->stream.readPosition / sound->format.blockAlign > samples) {
    StreamSound_UpdatePosition(sound, -1);
    StreamSound_SetPositionBytes(sound, sound->stream.playPosition);
  }
  return 0;
}
}  // namespace

int64_t Sound_MsToSamples(int64_t ms, int samplesPerSecond) {
  if (ms < 0 || samplesPerSecond <= 0) return -1;
  // 1500 ms at 44100 Hz give 66150 samples. A remainder is lost in the division, so converting
  // there and back can come out slightly lower.
  return static_cast<int64_t>(Base_MulDiv64(static_cast<uint64_t>(ms), static_cast<uint64_t>(samplesPerSecond), 1000));
}

int64_t Sound_SamplesToMs(int64_t samples, int samplesPerSecond) {
  if (samples < 0 || samplesPerSecond <= 0) return -1;
  return static_cast<int64_t>(Base_MulDiv64(static_cast<uint64_t>(samples), 1000, static_cast<uint64_t>(samplesPerSecond)));
}

int Sound_Play(HandleId handle, int playType, int fromTop) {
  Window_WaitIfInactive();
  // Looked up after the wait, so that a handle which went away meanwhile is refused.
  SoundHandleData* sound = Sound_GetRecord(handle);
  if (sound == nullptr) return -1;
  const int result = sound->isStream ? PlayStream(sound, playType, fromTop) : PlayMemory(sound, playType, fromTop);
  if (result == 1) return 0;
  if (result != 0) return -1;
  // PlayStream has left its lock scope by now, so the wait does not hold the sound type lock.
  if (playType == SoundPlay_Normal) WaitUntilEnded(handle);
  return 0;
}

int Sound_StopRecord(SoundHandleData* sound) {
  if (sound->isStream) return StreamSound_Stop(sound);
  int result = 0;
  for (int index = 0; index < sound->bufferCount; ++index) {
    SoundBufferData* buffer = &sound->buffers[index];
    // Forgetting the pause marks keeps a later Sound_PauseAll(0) from restarting a copy that was
    // stopped here.
    sound->stoppedByPauseAll[index] = 0;
    sound->playingWhenPaused[index] = 0;
    const int playing = SoundBuf_CheckPlay(buffer);
    if (playing < 0) {
      // One failing copy does not end the loop; the others are still stopped and the failure is
      // reported afterwards.
      result = -1;
    } else if (playing == 1) {
      SoundBuf_Stop(buffer, 1);
    }
  }
  return result;
}

int Sound_Stop(HandleId handle) {
  SoundHandleData* sound = Sound_GetRecord(handle);
  return sound != nullptr ? Sound_StopRecord(sound) : -1;
}

int Sound_IsPlaying(HandleId handle) {
  SoundHandleData* sound = Sound_GetRecord(handle);
  if (sound == nullptr) return -1;
  // Looks at each copy, since an earlier one may still sound after the last started one has ended.
  for (int index = 0; index < sound->bufferCount; ++index) {
    if (BufferCountsAsPlaying(sound, index)) return 1;
  }
  return 0;
}

int Sound_VolumeToCentibels(int volume, int oldCurve) {
  // Zero has no logarithm, so it is answered before the formula. 255 gives 0 and 128 gives about
  // -1496, or about -299 on the old curve; 1 would give about -12032 and is raised to the floor.
  if (volume <= 0) return kSilentCentibels;
  const double factor = oldCurve ? 10.0 : 50.0;
  const int centibels = static_cast<int>(Base_Log10(volume / 255.0) * factor * 100.0);
  return centibels < kSilentCentibels ? kSilentCentibels : centibels;
}

namespace {
int SetAllVolumes(int centibels, HandleId handle) {
  SoundHandleData* sound = Sound_GetRecord(handle);
  if (sound == nullptr) return -1;
  for (int index = 0; index < sound->bufferCount; ++index) SoundBuf_SetVolumeAll(&sound->buffers[index], centibels);
  // Kept in the record for ApplySettings, which would otherwise put the old volume back at the
  // next start.
  for (int& volume : sound->volume) volume = centibels;
  return 0;
}
}  // namespace

int Sound_SetVolume(int volume, HandleId handle) {
  return SetAllVolumes(Sound_VolumeToCentibels(volume, Sound_GetSystemState()->oldVolumeCurve), handle);
}

int Sound_SetVolumeCentibels(int value, HandleId handle) {
  // Shifts the scale so that 10000 is full volume: 7000 becomes -3000, and values below 0 end at
  // the floor.
  const int centibels = value - 10000;
  return SetAllVolumes(centibels < kSilentCentibels ? kSilentCentibels : centibels, handle);
}

int Sound_SetOldVolumeCurve(int flag) {
  // Only later Sound_SetVolume calls see the flag; volumes already set are stored in centibels and
  // stay.
  Sound_GetSystemState()->oldVolumeCurve = flag;
  return 0;
}

int Sound_SetPan(int pan, HandleId handle) {
  SoundHandleData* sound = Sound_GetRecord(handle);
  if (sound == nullptr) return -1;
  pan = ClampPan(pan);
  for (int index = 0; index < sound->bufferCount; ++index) SoundBuf_SetPan(&sound->buffers[index], pan);
  sound->pan = pan;
  return 0;
}

int Sound_GetPan(HandleId handle) {
  SoundHandleData* sound = Sound_GetRecord(handle);
  if (sound == nullptr) return -1;
  int pan = 0;
  // The stored pan stands in when the buffer cannot give one.
  if (SoundBuf_GetPan(&sound->buffers[sound->lastStartedBuffer], &pan) != 0) return sound->pan;
  return pan;
}

int Sound_SetFrequency(int frequency, HandleId handle) {
  SoundHandleData* sound = Sound_GetRecord(handle);
  if (sound == nullptr) return -1;
  // -1 and 0 are the same request from here on, and 0 is what the record keeps.
  if (frequency == -1) frequency = 0;
  for (int index = 0; index < sound->bufferCount; ++index) SoundBuf_SetFrequency(&sound->buffers[index], frequency);
  sound->frequency = frequency;
  return 0;
}

int Sound_GetFrequency(HandleId handle) {
  SoundHandleData* sound = Sound_GetRecord(handle);
  if (sound == nullptr) return -1;
  int hz = 0;
  // A failed query or a rate of 0 falls back to the rate of the sound's own format.
  if (SoundBuf_GetFrequency(&sound->buffers[sound->lastStartedBuffer], &hz) == 0 && hz > 0) return hz;
  return static_cast<int>(sound->format.samplesPerSecond);
}

int64_t Sound_GetLengthSamples(HandleId handle) {
  SoundHandleData* sound = Sound_GetRecord(handle);
  return sound != nullptr ? LengthSamplesOf(sound) : -1;
}

int64_t Sound_GetLengthMs(HandleId handle) {
  const int64_t samples = Sound_GetLengthSamples(handle);
  if (samples < 0) return -1;
  return Sound_SamplesToMs(samples, static_cast<int>(Sound_GetRecord(handle)->format.samplesPerSecond));
}

int64_t Sound_GetPositionBytes(HandleId handle) {
  SoundHandleData* sound = Sound_GetRecord(handle);
  if (sound == nullptr) return -1;
  if (sound->isStream) {
    SoundTypeLockScope lock;
    // playPosition is only as recent as its last update, so it is refreshed under the lock before
    // it is read.
    StreamSound_UpdatePosition(sound, -1);
    return sound->stream.playPosition;
  }
  int position = 0;
  if (SoundBuf_GetCurrentPosition(&sound->buffers[sound->lastStartedBuffer], &position, nullptr) != 0) return -1;
  return position;
}

int64_t Sound_GetPositionMs(HandleId handle) {
  const int64_t bytes = Sound_GetPositionBytes(handle);
  SoundHandleData* sound = Sound_GetRecord(handle);
  if (bytes < 0 || sound == nullptr || sound->format.blockAlign == 0) return -1;
  const int rate = static_cast<int>(sound->format.samplesPerSecond);
  int64_t ms = Sound_SamplesToMs(bytes / sound->format.blockAlign, rate);
  if (sound->isStream) {
    const int64_t length = Sound_GetLengthMs(handle);
    // Keeps a stream's reported time from running past its length.
    if (ms > length) ms = length;
  }
  return ms;
}

int Sound_SetPositionBytes(int64_t bytes, HandleId handle) {
  SoundHandleData* sound = Sound_GetRecord(handle);
  if (sound == nullptr || bytes < 0) return -1;
  if (sound->isStream) return StreamSound_SetPositionBytes(sound, bytes);
  // For memory sounds a position equal to the size is refused too; streams leave the upper limit
  // to StreamSound_SetPositionBytes.
  if (bytes >= sound->pcmSize) return -1;
  return SoundBuf_SetCurrentPosition(&sound->buffers[sound->lastStartedBuffer], static_cast<int>(bytes));
}

int Sound_SetPositionMs(int64_t ms, HandleId handle) {
  SoundHandleData* sound = Sound_GetRecord(handle);
  if (sound == nullptr || ms < 0) return -1;
  const int64_t samples = Sound_MsToSamples(ms, static_cast<int>(sound->format.samplesPerSecond));
  if (samples < 0) return -1;
  // Multiplying whole samples keeps the byte position on a sample boundary: 500 ms at 44100 Hz
  // with a blockAlign of 4 are 22050 samples, byte 88200.
  return Sound_SetPositionBytes(samples * sound->format.blockAlign, handle);
}

int Sound_SetLoopPointSamplesCore(int64_t samples, HandleId handle, AsyncLoadData* asyncJob) {
  return SetLoopCore(samples, handle, asyncJob, true);
}

int Sound_SetLoopStartSamplesCore(int64_t samples, HandleId handle, AsyncLoadData* asyncJob) {
  return SetLoopCore(samples, handle, asyncJob, false);
}

int Sound_SetLoopPointSamples(int64_t samples, HandleId handle) {
  return Sound_SetLoopPointSamplesCore(samples, handle, nullptr);
}

int Sound_SetLoopStartSamples(int64_t samples, HandleId handle) {
  return Sound_SetLoopStartSamplesCore(samples, handle, nullptr);
}

int Sound_SetLoopPointMs(int64_t ms, HandleId handle) {
  // Handled before the conversion, which refuses negative times and would turn clearing into a
  // failure.
  if (ms == -1) return Sound_SetLoopPointSamples(-1, handle);
  SoundHandleData* sound = Sound_GetRecord(handle);
  if (sound == nullptr) return -1;
  const int64_t samples = Sound_MsToSamples(ms, static_cast<int>(sound->format.samplesPerSecond));
  if (samples < 0) return -1;
  return Sound_SetLoopPointSamples(samples, handle);
}

// Pausing notes for each buffer whether it was playing, and resuming restarts only those. The type
// lock comes before the list lock, the order PlayStream also uses; the reverse order could
// deadlock with it.
int Sound_PauseAll(int pause) {
  SoundSystemState* state = Sound_GetSystemState();
  if (!state->started) return -1;
  SoundTypeLockScope lock;
  DV_LOCK(&state->playListLock);
  for (HandleListNode* node = state->playListHead.next; node != &state->playListTail; node = node->next) {
    auto sound = static_cast<SoundHandleData*>(node->record);
    for (int index = 0; index < kSoundMaxBuffers; ++index) {
      SoundBufferData* buffer = &sound->buffers[index];
      // The loop covers all slots, not just bufferCount, so those with no samples of their own and
      // no platform buffer are passed over.
      if (!buffer->valid || (buffer->samples == nullptr && SoundBuf_DS_HasBuffer(buffer) == 0)) continue;
      if (pause) {
        // A second pause must not note the state again: it would find the buffer stopped and the
        // resume would leave it silent.
        if (sound->stoppedByPauseAll[index]) continue;
        const int playing = SoundBuf_CheckPlay(buffer);
        if (playing < 0) continue;
        sound->stoppedByPauseAll[index] = 1;
        sound->playingWhenPaused[index] = playing;
        if (playing == 1) SoundBuf_Stop(buffer, 1);
      } else {
        // Restarts with the loop flag the buffer had. The mark is cleared even for a buffer that
        // was not playing, so the next pause notes it afresh.
        if (sound->stoppedByPauseAll[index] && sound->playingWhenPaused[index]) SoundBuf_Play(buffer, buffer->loop);
        sound->stoppedByPauseAll[index] = 0;
      }
    }
  }
  DV_UNLOCK(&state->playListLock);
  return 0;
}

}  // namespace DiVod
