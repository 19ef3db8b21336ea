#pragma once

// The decoders behind sound conversion, called only through its dispatch. A set-up returns 0 and
// fills the method, output format, data start and size and block size when it accepts the
// stream, -1 when it declines (then nothing stays allocated). A step fills the output block and
// sets its unread count: 0, or -1 at the end of the data.
#include <cstdint>

#include "media/sound/sound_convert.h"

namespace DiVod {

// After a seek: the block is empty and the position counter stands at the sample.
inline void SoundConvert_EmptyBlockAt(SoundConvertData* data, int64_t sample) {
  data->blockUnread = 0;
  data->blockReadOffset = 0;
  data->position = sample * data->outputFormat.blockAlign;
}

// Hands out loop points kept by a method: -1 when either is negative, else 0 and the values
// (each output may be null).
inline int SoundConvert_GiveLoopArea(int64_t start, int64_t end, int64_t* loopStart, int64_t* loopEnd) {
  if (start < 0 || end < 0) return -1;
  if (loopStart != nullptr) *loopStart = start;
  if (loopEnd != nullptr) *loopEnd = end;
  return 0;
}

// WAVE reader (RIFF and RF64, PCM and 32-bit float).
int SoundConvert_SetupWave(SoundConvertData* data);
int SoundConvert_WaveStep(SoundConvertData* data);
int SoundConvert_WaveSeek(SoundConvertData* data, int64_t sample);
int64_t SoundConvert_WaveTotalBytes(SoundConvertData* data);
int SoundConvert_WaveLoopArea(SoundConvertData* data, int64_t* loopStart, int64_t* loopEnd);
int SoundConvert_CloseWave(SoundConvertData* data);
// 1 when the WAVE source is PCM (delivered as stored), 0 for a float source.
int SoundConvert_WaveIsPcm(const SoundConvertData* data);

// Ogg Vorbis.
int SoundConvert_SetupOggVorbis(SoundConvertData* data);
int SoundConvert_OggVorbisStep(SoundConvertData* data);
int SoundConvert_OggVorbisSeek(SoundConvertData* data, int64_t sample);
int64_t SoundConvert_OggVorbisTotalBytes(SoundConvertData* data);
int SoundConvert_OggVorbisLoopArea(SoundConvertData* data, int64_t* loopStart, int64_t* loopEnd);
int SoundConvert_CloseOggVorbis(SoundConvertData* data);

// Ogg Opus.
int SoundConvert_SetupOpus(SoundConvertData* data);
int SoundConvert_OpusStep(SoundConvertData* data);
int SoundConvert_OpusSeek(SoundConvertData* data, int64_t sample);
int64_t SoundConvert_OpusTotalBytes(SoundConvertData* data);
int SoundConvert_CloseOpus(SoundConvertData* data);

// The platform's decoder chain (compression manager, DirectShow, Media Foundation), defined
// under media/windows/sound/. Step and seek give -1, size and close 0 for a method not theirs.
int SoundConvert_PlatformInitialize();
int SoundConvert_PlatformTerminate();
int SoundConvert_SetupPlatform(SoundConvertData* data, const StreamFunctions* functions, int flags);
int SoundConvert_PlatformStep(SoundConvertData* data);
int SoundConvert_PlatformSeek(SoundConvertData* data, int64_t sample);
int64_t SoundConvert_PlatformTotalBytes(SoundConvertData* data);
int SoundConvert_ClosePlatform(SoundConvertData* data);

}  // namespace DiVod
