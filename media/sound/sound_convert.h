#pragma once

// Sound conversion: an encoded sound read through a stream table becomes interleaved PCM. Set-up
// probes the stream with a fixed chain of decoders (WAVE, Ogg Vorbis, Opus, then the platform's)
// and keeps the first that accepts it; every later call is dispatched on the chosen method.
// The record never closes the stream: the caller owns it. While set up the record must stay at
// its address, since the decoders keep pointers into it.
#include <cstddef>
#include <cstdint>

#include "media/base/file_stream.h"
#include "media/sound/wave_format.h"

namespace DiVod {

enum SoundConvertMethod : int32_t {
  SoundConvertMethod_Wave = 0,
  SoundConvertMethod_OggVorbis = 1,
  SoundConvertMethod_Opus = 2,
  SoundConvertMethod_Acm = 3,
  SoundConvertMethod_DShowMp3 = 4,
  SoundConvertMethod_MediaFoundation = 5,
};
constexpr int kSoundConvertMethodCount = 6;

// The decoder-off mask of SoundConvert_Setup: a set bit skips that decoder.
enum SoundConvertFlags : int32_t {
  SoundConvertFlags_NoWave = 0x01,
  SoundConvertFlags_NoOggVorbis = 0x02,
  SoundConvertFlags_NoOpus = 0x04,
  SoundConvertFlags_NoAcmWave = 0x08,
  SoundConvertFlags_NoAcmMp3 = 0x10,
  SoundConvertFlags_NoDShowMp3 = 0x20,
  SoundConvertFlags_NoMediaFoundation = 0x40,
};

// Room each method lays its own state out in; every method checks at compile time that it fits.
constexpr size_t kSoundConvertMethodStateSize = 1024;

struct SoundConvertData {
  int32_t initialized;  // 1 from a successful set-up until close
  int32_t endOfData;    // set by a run that met the end, cleared by every seek
  SoundConvertMethod method;
  StreamFunctions streamFunctions;  // the caller's table, copied
  void* stream;
  int64_t dataStart;  // stream position of the first audio byte, where the method uses it
  int64_t dataSize;
  WaveFormatEx outputFormat;  // always PCM after a successful set-up
  alignas(16) unsigned char methodState[kSoundConvertMethodStateSize];
  unsigned char* block;  // output block of blockSize bytes
  int64_t blockSize;
  int64_t blockUnread;
  int64_t blockReadOffset;
  int64_t position;        // output bytes from the sound's start to the next byte delivered
  int64_t loopPosition;    // bytes; read by the compression-manager method only
  int32_t oggSampleWidth;  // bytes per output sample of the Ogg Vorbis method
  int32_t movieAudio;      // the stream is an Ogg movie whose Vorbis track is wanted
};

// Module start and end, at library start (before the sound system) and library end.
int SoundConvert_Initialize();
int SoundConvert_Terminate();

// 0 when a decoder accepted the stream, -1 when none did (nothing is then held).
int SoundConvert_Setup(SoundConvertData* data, const StreamFunctions* functions, void* stream, int flags,
                       int oggSampleWidth, int movieAudio);
// Bytes copied into destination, less than byteCount only at the end of the data.
int64_t SoundConvert_Run(SoundConvertData* data, void* destination, int64_t byteCount);
int SoundConvert_SeekSample(SoundConvertData* data, int64_t sample);
int SoundConvert_SetLoopPosition(SoundConvertData* data, int64_t sample);
int SoundConvert_GetFormat(const SoundConvertData* data, WaveFormatEx* format);
int64_t SoundConvert_GetTotalBytes(SoundConvertData* data);
int SoundConvert_IsEnd(const SoundConvertData* data);
// Loop points stored in the file, in samples; both outputs (each may be null) are -1 without.
int SoundConvert_GetLoopArea(SoundConvertData* data, int64_t* loopStart, int64_t* loopEnd);
// The whole sound in one new block of the library allocator, which the caller frees.
int SoundConvert_ConvertWhole(SoundConvertData* data, WaveFormatEx* format, void** block, int32_t* byteCount);
int SoundConvert_Close(SoundConvertData* data);

}  // namespace DiVod
