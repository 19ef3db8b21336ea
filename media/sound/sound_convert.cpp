#include "media/sound/sound_convert.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include "media/base/log.h"
#include "media/base/memory.h"
#include "media/sound/sound_convert_methods.h"

namespace DiVod {
namespace {

int platformConvertersStarted = 0;

// What the dispatch calls for each method once it is set up; a null loop area means the method
// has no loop points.
struct SoundConvertMethodFunctions {
  int (*Step)(SoundConvertData* data);
  int (*Seek)(SoundConvertData* data, int64_t sample);
  int64_t (*TotalBytes)(SoundConvertData* data);
  int (*LoopArea)(SoundConvertData* data, int64_t* loopStart, int64_t* loopEnd);
  int (*Close)(SoundConvertData* data);
};

constexpr SoundConvertMethodFunctions kPlatformMethod = {SoundConvert_PlatformStep, SoundConvert_PlatformSeek,
                                                         SoundConvert_PlatformTotalBytes, nullptr,
                                                         SoundConvert_ClosePlatform};

constexpr SoundConvertMethodFunctions kMethods[kSoundConvertMethodCount] = {
    {SoundConvert_WaveStep, SoundConvert_WaveSeek, SoundConvert_WaveTotalBytes, SoundConvert_WaveLoopArea,
     SoundConvert_CloseWave},
    {SoundConvert_OggVorbisStep, SoundConvert_OggVorbisSeek, SoundConvert_OggVorbisTotalBytes,
     SoundConvert_OggVorbisLoopArea, SoundConvert_CloseOggVorbis},
    {SoundConvert_OpusStep, SoundConvert_OpusSeek, SoundConvert_OpusTotalBytes, nullptr,
     SoundConvert_CloseOpus},
    kPlatformMethod,
    kPlatformMethod,
    kPlatformMethod,
};

// Block aligns are below 2^18 (a float source's is 4 x 65535), so sample x align never overflows.
constexpr int64_t kLargestSample = std::numeric_limits<int64_t>::max() >> 20;

// A method that keeps answering with an empty block is taken to have ended, so a decoder that
// makes no progress cannot hold a run for ever.
constexpr int kMostEmptySteps = 1024;

const SoundConvertMethodFunctions* MethodOf(const SoundConvertData* data) {
  if (data->method < 0 || data->method >= kSoundConvertMethodCount) return nullptr;
  return &kMethods[data->method];
}

void RewindStream(SoundConvertData* data) { data->streamFunctions.Seek(data->stream, 0, 0); }

// The built-in decoders in chain order, each with the flag bit that skips it.
struct BuiltInDecoder {
  int skipFlag;
  int (*Setup)(SoundConvertData* data);
};
constexpr BuiltInDecoder kBuiltInDecoders[] = {
    {SoundConvertFlags_NoWave, SoundConvert_SetupWave},
    {SoundConvertFlags_NoOggVorbis, SoundConvert_SetupOggVorbis},
    {SoundConvertFlags_NoOpus, SoundConvert_SetupOpus},
};

// True when the stream begins with the capture pattern of an Ogg page; the stream is left at 0.
bool StartsAsOgg(SoundConvertData* data) {
  unsigned char head[4] = {};
  const int64_t read = data->streamFunctions.Read(head, 1, sizeof(head), data->stream);
  RewindStream(data);
  return read == static_cast<int64_t>(sizeof(head)) && std::memcmp(head, "OggS", sizeof(head)) == 0;
}

bool RunDecoderChain(SoundConvertData* data, int flags) {
  for (const BuiltInDecoder& decoder : kBuiltInDecoders) {
    if ((flags & decoder.skipFlag) != 0) continue;
    if (decoder.Setup(data) == 0) return true;
    RewindStream(data);
  }
  // An Ogg stream that both Ogg readers refused is damaged, and the platform's parsers are not
  // trusted with it: Wine's GStreamer parser can hang on such a file.
  constexpr int kBothOggReaders = SoundConvertFlags_NoOggVorbis | SoundConvertFlags_NoOpus;
  if ((flags & kBothOggReaders) == 0 && StartsAsOgg(data)) return false;
  if (SoundConvert_SetupPlatform(data, &data->streamFunctions, flags) == 0) return true;
  RewindStream(data);
  return false;
}

// Seeks through the method whatever the distance; the end flag is cleared.
int ForceSeek(SoundConvertData* data, int64_t sample) {
  int result = MethodOf(data)->Seek(data, sample);
  data->endOfData = 0;
  return result;
}

}  // namespace

int SoundConvert_Initialize() {
  if (platformConvertersStarted != 0) return -1;
  if (SoundConvert_PlatformInitialize() != 0) {
    // Whatever the platform part did find is let go again; the built-in decoders still work.
    SoundConvert_PlatformTerminate();
    return -1;
  }
  platformConvertersStarted = 1;
  return 0;
}

int SoundConvert_Terminate() {
  if (platformConvertersStarted == 0) return -1;
  SoundConvert_PlatformTerminate();
  platformConvertersStarted = 0;
  return 0;
}

int SoundConvert_Setup(SoundConvertData* data, const StreamFunctions* functions, void* stream, int flags,
                       int oggSampleWidth, int movieAudio) {
  if (data == nullptr || functions == nullptr || functions->Seek == nullptr || functions->Read == nullptr ||
      functions->Tell == nullptr)
    return -1;
  data->initialized = 0;
  data->endOfData = 0;
  data->oggSampleWidth = oggSampleWidth;
  data->movieAudio = movieAudio;
  data->streamFunctions = *functions;
  data->stream = stream;
  data->loopPosition = 0;
  data->block = nullptr;
  data->blockSize = 0;
  RewindStream(data);

  if (!RunDecoderChain(data, flags)) return -1;

  if (data->blockSize > 0)
    data->block = static_cast<unsigned char*>(DV_ALLOC(static_cast<size_t>(data->blockSize)));
  if (data->block == nullptr) {
    Log_AddUtf16(L"音声変換用の出力バッファの確保に失敗しました");
    MethodOf(data)->Close(data);
    return -1;
  }
  data->blockUnread = 0;
  data->blockReadOffset = 0;
  data->position = 0;
  data->initialized = 1;
  return 0;
}

int64_t SoundConvert_Run(SoundConvertData* data, void* destination, int64_t byteCount) {
  if (data == nullptr || data->initialized == 0 || data->endOfData != 0 || byteCount <= 0 ||
      destination == nullptr)
    return 0;
  const SoundConvertMethodFunctions* method = MethodOf(data);
  auto out = static_cast<unsigned char*>(destination);
  int64_t copied = 0;
  int emptySteps = 0;
  while (byteCount > 0) {
    if (data->blockUnread <= 0) {
      data->blockReadOffset = 0;
      data->blockUnread = 0;
      if (method->Step(data) != 0 || (data->blockUnread <= 0 && ++emptySteps >= kMostEmptySteps)) {
        data->blockUnread = 0;
        data->endOfData = 1;
        return copied;
      }
      if (data->blockUnread > data->blockSize) data->blockUnread = data->blockSize;
      continue;
    }
    emptySteps = 0;
    int64_t n = byteCount < data->blockUnread ? byteCount : data->blockUnread;
    std::memcpy(out + copied, data->block + data->blockReadOffset, static_cast<size_t>(n));
    data->blockReadOffset += n;
    data->blockUnread -= n;
    data->position += n;
    copied += n;
    byteCount -= n;
  }
  return copied;
}

int SoundConvert_SeekSample(SoundConvertData* data, int64_t sample) {
  if (data == nullptr || data->initialized == 0) return -1;
  if (sample < 0 || sample > kLargestSample) {
    Log_AddFormatUtf16(L"音声変換のシーク位置 %lld が範囲外です", static_cast<long long>(sample));
    return -1;
  }
  int64_t target = sample * data->outputFormat.blockAlign;
  int64_t distance = target - data->position;
  if (distance > -16 && distance < 16) return 0;
  return ForceSeek(data, sample);
}

int SoundConvert_SetLoopPosition(SoundConvertData* data, int64_t sample) {
  if (data == nullptr) return -1;
  if (sample < 0) sample = 0;
  if (sample > kLargestSample) sample = kLargestSample;
  data->loopPosition = sample * data->outputFormat.blockAlign;
  return 0;
}

int SoundConvert_GetFormat(const SoundConvertData* data, WaveFormatEx* format) {
  if (data == nullptr || format == nullptr) return -1;
  std::memcpy(format, &data->outputFormat, sizeof(WaveFormatEx));
  return 0;
}

int64_t SoundConvert_GetTotalBytes(SoundConvertData* data) {
  if (data == nullptr || data->initialized == 0) return 0;
  return MethodOf(data)->TotalBytes(data);
}

int SoundConvert_IsEnd(const SoundConvertData* data) { return data == nullptr ? 0 : data->endOfData; }

int SoundConvert_GetLoopArea(SoundConvertData* data, int64_t* loopStart, int64_t* loopEnd) {
  if (loopStart != nullptr) *loopStart = -1;
  if (loopEnd != nullptr) *loopEnd = -1;
  if (data == nullptr || data->initialized == 0) return -1;
  const SoundConvertMethodFunctions* method = MethodOf(data);
  if (method->LoopArea == nullptr) return -1;
  return method->LoopArea(data, loopStart, loopEnd);
}

int SoundConvert_ConvertWhole(SoundConvertData* data, WaveFormatEx* format, void** block,
                              int32_t* byteCount) {
  if (data == nullptr || data->initialized == 0 || block == nullptr || byteCount == nullptr) return -1;
  int64_t size = SoundConvert_GetTotalBytes(data);
  // The count handed back is 32-bit: a longer sound fails instead of being cut short.
  if (size < 0 || size > std::numeric_limits<int32_t>::max()) {
    Log_AddFormatUtf16(L"変換後の音声データが大きすぎます( %lld byte )", static_cast<long long>(size));
    return -1;
  }
  auto whole = static_cast<unsigned char*>(DV_ALLOC(size > 0 ? static_cast<size_t>(size) : 1));
  if (whole == nullptr) {
    Log_AddFormatUtf16(L"変換後の音声データを格納するメモリの確保に失敗しました( %lld byte )",
                       static_cast<long long>(size));
    return -1;
  }
  // Back to the very start even when runs moved less than the seek threshold away from it; a
  // record that has delivered nothing is there already.
  if (data->position != 0) ForceSeek(data, 0);
  int64_t count;
  if (data->method == SoundConvertMethod_Wave && SoundConvert_WaveIsPcm(data)) {
    // Only what the stream really held, in whole frames: a short file leaves no unread bytes.
    int64_t read = data->streamFunctions.Read(whole, 1, static_cast<size_t>(size), data->stream);
    if (read < 0) read = 0;
    count = read - read % data->outputFormat.blockAlign;
    data->position += count;
  } else {
    count = SoundConvert_Run(data, whole, size);
  }
  if (format != nullptr) std::memcpy(format, &data->outputFormat, sizeof(WaveFormatEx));
  *block = whole;
  *byteCount = static_cast<int32_t>(count);
  return 0;
}

int SoundConvert_Close(SoundConvertData* data) {
  if (data == nullptr || data->initialized == 0) return -1;
  DV_FREE(data->block);
  data->block = nullptr;
  data->blockUnread = 0;
  data->blockReadOffset = 0;
  MethodOf(data)->Close(data);
  data->initialized = 0;
  return 0;
}

}  // namespace DiVod
