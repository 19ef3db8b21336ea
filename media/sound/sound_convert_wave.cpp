// The built-in WAVE reader: RIFF and RF64 files holding PCM (delivered at its stored width) or
// 32-bit IEEE float (delivered as 16-bit), found through the plain and the extensible format tag.
// Every chunk size is checked against what the stream really holds.
#include <cstdint>
#include <cstring>
#include <new>

#include "media/base/memory.h"
#include "media/sound/sound_convert_methods.h"

namespace DiVod {
namespace {

constexpr uint16_t kFormatTagPcm = 1;
constexpr uint16_t kFormatTagFloat = 3;
constexpr uint16_t kFormatTagExtensible = 0xFFFE;
// An extensible "fmt " body: the 18 bytes of the plain form, valid bits, channel mask and the
// sub-format GUID, whose first two bytes are the plain tag it stands for.
constexpr size_t kExtensibleFormatSize = 40;
constexpr size_t kSubFormatOffset = 24;
constexpr unsigned char kSubFormatGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                  0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// The first loop record's start and end in a "smpl" body, and the bytes needed to hold them.
constexpr size_t kSmplLoopStartOffset = 44;
constexpr size_t kSmplLoopEndOffset = 48;
constexpr size_t kSmplWithLoopSize = 60;
// One second of sound is the block, but never more than this, so a damaged rate cannot ask for
// gigabytes.
constexpr int64_t kLargestBlockBytes = 4 << 20;

struct WaveState {
  unsigned char* floatBuffer;  // null for a PCM source
  int64_t floatBufferSize;
  int64_t loopStart;  // samples; -1 without a loop
  int64_t loopEnd;
  WaveFormatEx sourceFormat;  // the first bytes of the "fmt " body, up to 18
};
static_assert(sizeof(WaveState) <= kSoundConvertMethodStateSize, "WAVE state fits the method area");

WaveState* StateOf(SoundConvertData* data) {
  return std::launder(reinterpret_cast<WaveState*>(data->methodState));
}
const WaveState* StateOf(const SoundConvertData* data) {
  return std::launder(reinterpret_cast<const WaveState*>(data->methodState));
}

uint16_t ReadU16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t ReadU32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t ReadU64(const unsigned char* p) {
  return static_cast<uint64_t>(ReadU32(p)) | (static_cast<uint64_t>(ReadU32(p + 4)) << 32);
}

// Bytes read at the stream's position; a failed read counts as none.
int64_t ReadBytes(SoundConvertData* data, void* buffer, int64_t size) {
  if (size <= 0) return 0;
  int64_t read = data->streamFunctions.Read(buffer, 1, static_cast<size_t>(size), data->stream);
  return read < 0 ? 0 : read;
}

bool SeekTo(SoundConvertData* data, int64_t position) {
  if (data->streamFunctions.Seek(data->stream, position, 0) != 0) return false;
  return data->streamFunctions.Tell(data->stream) == position;
}

struct Chunk {
  char id[4];
  uint64_t size;  // the body's bytes; an RF64 "data" chunk's from "ds64"
  int64_t headerPosition;
  int64_t bodyPosition;
  int64_t nextPosition;  // past the body and its pad byte
};

// The chunk list walked by the reader: RF64 files give their data size in "ds64".
struct ChunkWalk {
  bool rf64;
  uint64_t rf64DataSize;
};

bool ReadChunkAt(SoundConvertData* data, const ChunkWalk& walk, int64_t position, Chunk* chunk) {
  unsigned char header[8];
  if (position < 0 || !SeekTo(data, position) || ReadBytes(data, header, 8) != 8) return false;
  std::memcpy(chunk->id, header, 4);
  chunk->size = ReadU32(header + 4);
  if (walk.rf64 && std::memcmp(chunk->id, "data", 4) == 0) chunk->size = walk.rf64DataSize;
  chunk->headerPosition = position;
  chunk->bodyPosition = position + 8;
  // A size no stream can hold ends the list rather than wrapping around.
  if (chunk->size > static_cast<uint64_t>(INT64_MAX / 2)) {
    chunk->nextPosition = -1;
  } else {
    chunk->nextPosition = chunk->bodyPosition + static_cast<int64_t>(chunk->size + (chunk->size & 1));
  }
  return true;
}

// Looks for the chunk from position on, before limit (or to the stream's end when limit is -1).
bool FindChunk(SoundConvertData* data, const ChunkWalk& walk, int64_t position, int64_t limit, const char* id,
               Chunk* found) {
  while (position >= 0 && (limit < 0 || position < limit)) {
    if (!ReadChunkAt(data, walk, position, found)) return false;
    if (std::memcmp(found->id, id, 4) == 0) return true;
    position = found->nextPosition;
  }
  return false;
}

// Reads up to capacity bytes of a chunk body; the bytes read.
int64_t ReadBody(SoundConvertData* data, const Chunk& chunk, unsigned char* buffer, uint64_t capacity) {
  uint64_t wanted = chunk.size < capacity ? chunk.size : capacity;
  if (!SeekTo(data, chunk.bodyPosition)) return 0;
  return ReadBytes(data, buffer, static_cast<int64_t>(wanted));
}

enum class SampleKind { Declined, Pcm, Float };

// Which samples the "fmt " body describes; the extensible tag counts as the tag of its sub-format.
SampleKind KindOf(const unsigned char* body, uint64_t bodySize, const WaveFormatEx& source) {
  uint16_t tag = source.formatTag;
  if (tag == kFormatTagExtensible) {
    if (bodySize < kExtensibleFormatSize || source.extraSize < kExtensibleFormatSize - 18)
      return SampleKind::Declined;
    if (std::memcmp(body + kSubFormatOffset + 2, kSubFormatGuidTail, sizeof(kSubFormatGuidTail)) != 0)
      return SampleKind::Declined;
    tag = ReadU16(body + kSubFormatOffset);
  }
  if (tag == kFormatTagPcm) return SampleKind::Pcm;
  // Only 32-bit floats are read; 64-bit ones are left to the decoders after this one.
  if (tag == kFormatTagFloat && source.bitsPerSample == 32) return SampleKind::Float;
  return SampleKind::Declined;
}

// The output format for the source, or false when its numbers cannot describe whole frames.
bool MakeOutputFormat(const WaveFormatEx& source, uint64_t bodySize, SampleKind kind, WaveFormatEx* output) {
  // Channels, block align and rate are divisors below; a zero in any of them is no sound.
  if (source.channels == 0 || source.blockAlign == 0 || source.samplesPerSecond == 0) return false;
  if (kind == SampleKind::Float) {
    if (source.blockAlign < 4 * source.channels) return false;
    *output = WaveFormat_Pcm(source.channels, 16, static_cast<int>(source.samplesPerSecond));
  } else {
    *output = source;
    output->formatTag = kFormatTagPcm;
    if (bodySize == 16) {
      output->bitsPerSample = static_cast<uint16_t>(source.blockAlign / source.channels * 8);
      output->extraSize = 0;
    }
    if (source.formatTag == kFormatTagExtensible) output->extraSize = 0;
    if (output->bitsPerSample == 0) return false;
  }
  uint64_t bytesPerSecond = static_cast<uint64_t>(output->blockAlign) * output->samplesPerSecond;
  if (bytesPerSecond > UINT32_MAX) return false;
  // Taken from the frame size and rate, not the stored field, which may be zero.
  output->averageBytesPerSecond = static_cast<uint32_t>(bytesPerSecond);
  return true;
}

// Loop points of the first "smpl" chunk in [from, limit), when its body holds a loop record.
// False when no "smpl" chunk lies there.
bool ReadLoopPoints(SoundConvertData* data, const ChunkWalk& walk, int64_t from, int64_t limit,
                    WaveState* state) {
  Chunk smpl;
  if (!FindChunk(data, walk, from, limit, "smpl", &smpl)) return false;
  unsigned char body[kSmplWithLoopSize];
  if (smpl.size >= kSmplWithLoopSize && ReadBody(data, smpl, body, kSmplWithLoopSize) == kSmplWithLoopSize) {
    state->loopStart = ReadU32(body + kSmplLoopStartOffset);
    state->loopEnd = ReadU32(body + kSmplLoopEndOffset);
  }
  return true;
}

// Finds and reads the "fmt " chunk from position on: the source format kept in the state, the
// output format in the record. False when there is none or it describes no samples read here.
bool ReadFormat(SoundConvertData* data, const ChunkWalk& walk, int64_t position, WaveState* state, Chunk* fmt,
                SampleKind* kind) {
  unsigned char body[kExtensibleFormatSize] = {};
  if (!FindChunk(data, walk, position, -1, "fmt ", fmt)) return false;
  uint64_t keptBytes = fmt->size < kExtensibleFormatSize ? fmt->size : kExtensibleFormatSize;
  if (ReadBody(data, *fmt, body, keptBytes) != static_cast<int64_t>(keptBytes)) return false;
  std::memset(&data->outputFormat, 0, sizeof(data->outputFormat));
  std::memcpy(&state->sourceFormat, body,
              keptBytes < sizeof(WaveFormatEx) ? keptBytes : sizeof(WaveFormatEx));
  *kind = KindOf(body, fmt->size, state->sourceFormat);
  return *kind != SampleKind::Declined &&
         MakeOutputFormat(state->sourceFormat, fmt->size, *kind, &data->outputFormat);
}

// Frames in one block: a second of sound, within the block limit for the wider of the source and
// output frames.
int64_t FramesPerBlock(const WaveFormatEx& output, int64_t sourceAlign) {
  const int64_t widerAlign = sourceAlign > output.blockAlign ? sourceAlign : output.blockAlign;
  int64_t frames = output.samplesPerSecond;
  if (frames * widerAlign > kLargestBlockBytes) frames = kLargestBlockBytes / widerAlign;
  return frames < 1 ? 1 : frames;
}

int Decline(WaveState* state) {
  DV_FREE(state->floatBuffer);
  state->floatBuffer = nullptr;
  return -1;
}

}  // namespace

int SoundConvert_SetupWave(SoundConvertData* data) {
  WaveState* state = new (data->methodState) WaveState{};
  state->loopStart = -1;
  state->loopEnd = -1;

  unsigned char riff[12];
  if (!SeekTo(data, 0) || ReadBytes(data, riff, 12) != 12) return -1;
  ChunkWalk walk{false, 0};
  if (std::memcmp(riff, "RF64", 4) == 0) {
    walk.rf64 = true;
  } else if (std::memcmp(riff, "RIFF", 4) != 0) {
    return -1;
  }
  if (std::memcmp(riff + 8, "WAVE", 4) != 0) return -1;
  const int64_t chunkListStart = 12;

  int64_t formatSearchStart = chunkListStart;
  if (walk.rf64) {
    Chunk ds64;
    unsigned char body[16];
    if (!FindChunk(data, walk, chunkListStart, -1, "ds64", &ds64) || ReadBody(data, ds64, body, 16) != 16)
      return -1;
    walk.rf64DataSize = ReadU64(body + 8);
    formatSearchStart = ds64.nextPosition;
  }

  Chunk fmt;
  SampleKind kind;
  if (!ReadFormat(data, walk, formatSearchStart, state, &fmt, &kind)) return -1;
  const int64_t sourceAlign =
      kind == SampleKind::Float ? state->sourceFormat.blockAlign : data->outputFormat.blockAlign;
  const int64_t framesPerBlock = FramesPerBlock(data->outputFormat, sourceAlign);
  if (kind == SampleKind::Float) {
    state->floatBufferSize = framesPerBlock * sourceAlign;
    state->floatBuffer = static_cast<unsigned char*>(DV_ALLOC(static_cast<size_t>(state->floatBufferSize)));
    if (state->floatBuffer == nullptr) return -1;
  }

  Chunk dataChunk;
  if (!FindChunk(data, walk, fmt.nextPosition, -1, "data", &dataChunk)) return Decline(state);
  if (dataChunk.size > static_cast<uint64_t>(INT64_MAX / 2)) return Decline(state);
  data->dataStart = dataChunk.bodyPosition;
  // A trailing partial frame is never delivered.
  data->dataSize = static_cast<int64_t>(dataChunk.size) - static_cast<int64_t>(dataChunk.size) % sourceAlign;
  data->blockSize = framesPerBlock * data->outputFormat.blockAlign;

  // A "smpl" chunk after the data wins over one before it.
  if (!ReadLoopPoints(data, walk, dataChunk.nextPosition, -1, state))
    ReadLoopPoints(data, walk, chunkListStart, dataChunk.headerPosition, state);

  if (!SeekTo(data, data->dataStart)) return Decline(state);
  data->method = SoundConvertMethod_Wave;
  return 0;
}

int SoundConvert_WaveStep(SoundConvertData* data) {
  WaveState* state = StateOf(data);
  int64_t tell = data->streamFunctions.Tell(data->stream);
  int64_t position = tell - data->dataStart;
  if (tell < 0 || position < 0 || position >= data->dataSize) return -1;
  const int64_t remaining = data->dataSize - position;

  const bool isFloat = state->floatBuffer != nullptr;
  const int64_t sourceAlign = isFloat ? state->sourceFormat.blockAlign : data->outputFormat.blockAlign;
  unsigned char* target = isFloat ? state->floatBuffer : data->block;
  const int64_t capacity = isFloat ? state->floatBufferSize : data->blockSize;
  int64_t read = ReadBytes(data, target, remaining < capacity ? remaining : capacity);
  int64_t frames = read / sourceAlign;
  // A file shorter than its data chunk claims ends where its bytes do.
  if (frames == 0) return -1;
  if (read % sourceAlign != 0) SeekTo(data, tell + frames * sourceAlign);

  if (!isFloat) {
    data->blockUnread = frames * sourceAlign;
    return 0;
  }
  const int channels = state->sourceFormat.channels;
  auto out = reinterpret_cast<int16_t*>(data->block);
  for (int64_t frame = 0; frame < frames; ++frame) {
    const unsigned char* in = state->floatBuffer + frame * sourceAlign;
    for (int channel = 0; channel < channels; ++channel) {
      float value;
      std::memcpy(&value, in + channel * 4, 4);
      float scaled = value * 32768.0f;
      int16_t sample;
      if (scaled >= 32767.0f) {
        sample = 32767;
      } else if (scaled <= -32768.0f) {
        sample = -32768;
      } else if (scaled == scaled) {
        sample = static_cast<int16_t>(static_cast<int32_t>(scaled));  // toward zero
      } else {
        sample = 0;  // not a number
      }
      *out++ = sample;
    }
  }
  data->blockUnread = frames * data->outputFormat.blockAlign;
  return 0;
}

int SoundConvert_WaveSeek(SoundConvertData* data, int64_t sample) {
  const WaveState* state = StateOf(data);
  int64_t sourceAlign =
      state->floatBuffer != nullptr ? state->sourceFormat.blockAlign : data->outputFormat.blockAlign;
  int64_t offset = sample * sourceAlign;
  if (offset > data->dataSize) offset = data->dataSize;
  data->streamFunctions.Seek(data->stream, data->dataStart + offset, 0);
  SoundConvert_EmptyBlockAt(data, sample);
  return 0;
}

int64_t SoundConvert_WaveTotalBytes(SoundConvertData* data) {
  const WaveState* state = StateOf(data);
  if (state->floatBuffer == nullptr) return data->dataSize;
  return data->dataSize / (state->sourceFormat.bitsPerSample / 16);
}

int SoundConvert_WaveLoopArea(SoundConvertData* data, int64_t* loopStart, int64_t* loopEnd) {
  const WaveState* state = StateOf(data);
  return SoundConvert_GiveLoopArea(state->loopStart, state->loopEnd, loopStart, loopEnd);
}

int SoundConvert_CloseWave(SoundConvertData* data) {
  Decline(StateOf(data));
  return 0;
}

int SoundConvert_WaveIsPcm(const SoundConvertData* data) {
  return StateOf(data)->floatBuffer == nullptr ? 1 : 0;
}

}  // namespace DiVod
