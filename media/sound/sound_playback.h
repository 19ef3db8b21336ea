#pragma once

#include <cstdint>

#include "media/sound/sound_handle.h"

// Playing and controlling Sound handles. A memory sound starts its buffers in turn, so up to its
// buffer count copies sound at once; a stream sound plays its one ring. Volumes are centibels
// (-10000 silent .. 0 full); positions are bytes, samples or milliseconds of the PCM, converted
// through 128-bit intermediates. Every call returns -1 for a bad handle or while the module is down.
namespace DiVod {

// Play types: 0 waits until the sound ends, 1 returns at once and plays once, 3 loops.
enum SoundPlayType : int {
  SoundPlay_Normal = 0,
  SoundPlay_Back = 1,
  SoundPlay_Loop = 3,
};

int Sound_Play(HandleId handle, int playType, int fromTop);
int Sound_Stop(HandleId handle);
int Sound_StopRecord(SoundHandleData* sound);
int Sound_IsPlaying(HandleId handle);

// The centibels of a 0-255 volume under the current curve (old: F = 10, else 50).
int Sound_VolumeToCentibels(int volume, int oldCurve);
int Sound_SetVolume(int volume, HandleId handle);
int Sound_SetVolumeCentibels(int value, HandleId handle);
int Sound_SetOldVolumeCurve(int flag);
int Sound_SetPan(int pan, HandleId handle);
int Sound_GetPan(HandleId handle);
int Sound_SetFrequency(int frequency, HandleId handle);
int Sound_GetFrequency(HandleId handle);

int64_t Sound_GetPositionBytes(HandleId handle);
int64_t Sound_GetPositionMs(HandleId handle);
int Sound_SetPositionBytes(int64_t bytes, HandleId handle);
int Sound_SetPositionMs(int64_t ms, HandleId handle);
int64_t Sound_GetLengthSamples(HandleId handle);
int64_t Sound_GetLengthMs(HandleId handle);

int Sound_SetLoopPointMs(int64_t ms, HandleId handle);
int Sound_SetLoopPointSamples(int64_t samples, HandleId handle);
int Sound_SetLoopStartSamples(int64_t samples, HandleId handle);
// The same, run by a queued load on its own handle (asyncJob non-null: a memory sound fails).
int Sound_SetLoopPointSamplesCore(int64_t samples, HandleId handle, AsyncLoadData* asyncJob);
int Sound_SetLoopStartSamplesCore(int64_t samples, HandleId handle, AsyncLoadData* asyncJob);

// 1 stops every playing sound and remembers it; 0 restarts what was stopped so.
int Sound_PauseAll(int pause);

// Conversions rounded toward zero; -1 for a negative input or a zero rate.
int64_t Sound_MsToSamples(int64_t ms, int samplesPerSecond);
int64_t Sound_SamplesToMs(int64_t samples, int samplesPerSecond);

}  // namespace DiVod
