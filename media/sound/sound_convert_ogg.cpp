// Ogg Vorbis and Ogg Opus decoding over the conversion record's stream: both libraries read
// through callbacks on the record's copy of the stream table, so files, archive members and
// memory all decode. The Vorbis method also reads the loop tags music files carry as comments.
#include <climits>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <opus/opusfile.h>
#include <vorbis/vorbisfile.h>

#include "media/base/char_code.h"
#include "media/sound/ogg_track_index.h"
#include "media/sound/sound_convert_methods.h"

namespace DiVod {
namespace {

constexpr int64_t kOggBlockSize = 4096;
constexpr int kOpusRate = 48000;
// A damaged file may answer hole after hole; past this many in a row the data is taken as ended.
constexpr int kMostHolesInARow = 4096;
// Sample counts come from granule positions a damaged file may set to anything; beyond this
// the byte count would overflow, so such a length counts as none.
constexpr int64_t kLargestSampleCount = std::numeric_limits<int64_t>::max() >> 20;

int64_t BytesOfSamples(ogg_int64_t samples, int64_t frameBytes) {
  if (samples <= 0 || samples > kLargestSampleCount) return 0;
  return samples * frameBytes;
}

struct OggVorbisState {
  int32_t opened;
  int32_t bytesPerSample;
  int64_t loopStart;  // samples; -1 without a loop
  int64_t loopEnd;
  OggTrackIndex* movieTrack;  // the Vorbis pages of a movie file; null for a plain open
  OggVorbis_File file;
};
static_assert(sizeof(OggVorbisState) <= kSoundConvertMethodStateSize,
              "vorbisfile's reader fits the method area");

struct OpusState {
  int32_t opened;
  int32_t frameSize;  // bytes of one output frame
  OggOpusFile* file;
};
static_assert(sizeof(OpusState) <= kSoundConvertMethodStateSize, "Opus state fits the method area");

OggVorbisState* VorbisOf(SoundConvertData* data) {
  return std::launder(reinterpret_cast<OggVorbisState*>(data->methodState));
}
OpusState* OpusOf(SoundConvertData* data) {
  return std::launder(reinterpret_cast<OpusState*>(data->methodState));
}

// ---- Stream callbacks: the data source is the conversion record ----

SoundConvertData* SourceOf(void* source) { return static_cast<SoundConvertData*>(source); }

size_t OggStream_Read(void* buffer, size_t size, size_t count, void* source) {
  // vorbisfile takes any unsigned count as bytes read, so a failure is reported as nothing read.
  if (source == nullptr) return 0;
  SoundConvertData* data = SourceOf(source);
  int64_t read = data->streamFunctions.Read(buffer, size, count, data->stream);
  return read < 0 ? 0 : static_cast<size_t>(read);
}

int OggStream_Seek(void* source, ogg_int64_t offset, int origin) {
  if (source == nullptr) return -1;
  SoundConvertData* data = SourceOf(source);
  return data->streamFunctions.Seek(data->stream, offset, origin);
}

long OggStream_Tell(void* source) {
  if (source == nullptr) return -1;
  SoundConvertData* data = SourceOf(source);
  int64_t position = data->streamFunctions.Tell(data->stream);
  return position > LONG_MAX ? -1 : static_cast<long>(position);
}

int OggStream_Close(void*) { return 0; }  // the stream belongs to the caller

int OpusStream_Read(void* source, unsigned char* buffer, int bytes) {
  if (source == nullptr) return -1;
  SoundConvertData* data = SourceOf(source);
  if (bytes <= 0) return 0;
  int64_t read = data->streamFunctions.Read(buffer, 1, static_cast<size_t>(bytes), data->stream);
  return read < 0 ? -1 : static_cast<int>(read);
}

opus_int64 OpusStream_Tell(void* source) {
  if (source == nullptr) return -1;
  SoundConvertData* data = SourceOf(source);
  return data->streamFunctions.Tell(data->stream);
}

// The movie open reads the Vorbis track alone, through the index of its pages.
size_t MovieTrack_Read(void* buffer, size_t size, size_t count, void* source) {
  if (source == nullptr || size == 0) return 0;
  SoundConvertData* data = SourceOf(source);
  int64_t read = OggTrack_Read(VorbisOf(data)->movieTrack, &data->streamFunctions, data->stream, buffer,
                               static_cast<int64_t>(size * count));
  return static_cast<size_t>(read) / size;
}

int MovieTrack_Seek(void* source, ogg_int64_t offset, int origin) {
  if (source == nullptr) return -1;
  return OggTrack_Seek(VorbisOf(SourceOf(source))->movieTrack, offset, origin);
}

long MovieTrack_Tell(void* source) {
  if (source == nullptr) return -1;
  int64_t position = OggTrack_Tell(VorbisOf(SourceOf(source))->movieTrack);
  return position > LONG_MAX ? -1 : static_cast<long>(position);
}

constexpr ov_callbacks kVorbisCallbacks = {OggStream_Read, OggStream_Seek, OggStream_Close, OggStream_Tell};
constexpr ov_callbacks kMovieTrackCallbacks = {MovieTrack_Read, MovieTrack_Seek, OggStream_Close,
                                               MovieTrack_Tell};
constexpr OpusFileCallbacks kOpusCallbacks = {OpusStream_Read, OggStream_Seek, OpusStream_Tell,
                                              OggStream_Close};

// ---- Loop tags ----

// The number after a "NAME=" comment, when the comment starts with that name exactly.
bool ReadTag(const char* comment, int length, const char* name, int64_t* value) {
  const int nameLength = static_cast<int>(std::strlen(name));
  if (length < nameLength || std::memcmp(comment, name, static_cast<size_t>(nameLength)) != 0) return false;
  *value = CharCode_StrToInt64(kCharCodeAscii, comment + nameLength);
  return true;
}

void ReadLoopTags(OggVorbisState* state) {
  int64_t start = -1;
  int64_t length = -1;
  vorbis_comment* comments = ov_comment(&state->file, -1);
  for (int i = 0; comments != nullptr && i < comments->comments; ++i) {
    const char* text = comments->user_comments[i];
    const int textLength = comments->comment_lengths[i];
    if (text == nullptr) continue;
    if (!ReadTag(text, textLength, "LOOPSTART=", &start)) ReadTag(text, textLength, "LOOPLENGTH=", &length);
  }
  ogg_int64_t total = ov_pcm_total(&state->file, -1);
  if (total < 0) total = 0;
  state->loopStart = -1;
  state->loopEnd = -1;
  if (start >= 0) {
    state->loopStart = start;
    if (length <= 0) {
      state->loopEnd = total;
    } else {
      state->loopEnd = length > std::numeric_limits<int64_t>::max() - start
                           ? std::numeric_limits<int64_t>::max()
                           : start + length;
    }
  } else if (length > 0) {
    state->loopStart = 0;
    state->loopEnd = length;
  }
}

bool OpenVorbisReader(SoundConvertData* data, OggVorbisState* state) {
  if (data->movieAudio == 0) return ov_open_callbacks(data, &state->file, nullptr, 0, kVorbisCallbacks) == 0;
  // The movie open: the Vorbis pages are picked out of the file first, then probed and opened.
  state->movieTrack = OggTrack_IndexVorbis(&data->streamFunctions, data->stream);
  if (state->movieTrack != nullptr &&
      ov_test_callbacks(data, &state->file, nullptr, 0, kMovieTrackCallbacks) == 0) {
    if (ov_test_open(&state->file) == 0) return true;
    ov_clear(&state->file);
  }
  OggTrack_Free(state->movieTrack);
  state->movieTrack = nullptr;
  return false;
}

// Both methods deliver 4096-byte blocks from the decoder's own position; the data size is the
// whole output.
void Accept(SoundConvertData* data, SoundConvertMethod method, const WaveFormatEx& format) {
  data->outputFormat = format;
  data->blockSize = kOggBlockSize;
  data->dataStart = 0;
  data->method = method;
  data->dataSize = method == SoundConvertMethod_Opus ? SoundConvert_OpusTotalBytes(data)
                                                     : SoundConvert_OggVorbisTotalBytes(data);
}

}  // namespace

// ---- Ogg Vorbis ----

int SoundConvert_SetupOggVorbis(SoundConvertData* data) {
  OggVorbisState* state = new (data->methodState) OggVorbisState{};
  state->opened = 0;
  // 16-bit signed is what every caller asks for; 8-bit comes unsigned, as 8-bit PCM is.
  if (data->oggSampleWidth != 1 && data->oggSampleWidth != 2) return -1;
  if (!OpenVorbisReader(data, state)) return -1;
  state->opened = 1;
  state->bytesPerSample = data->oggSampleWidth;

  vorbis_info* info = ov_info(&state->file, -1);
  uint64_t bytesPerSecond = info == nullptr
                                ? 0
                                : static_cast<uint64_t>(info->rate) * static_cast<uint64_t>(info->channels) *
                                      static_cast<uint64_t>(state->bytesPerSample);
  if (info == nullptr || info->channels <= 0 || info->channels > 255 || info->rate <= 0 ||
      bytesPerSecond > UINT32_MAX) {
    SoundConvert_CloseOggVorbis(data);
    return -1;
  }
  ReadLoopTags(state);

  Accept(data, SoundConvertMethod_OggVorbis,
         WaveFormat_Pcm(info->channels, 8 * state->bytesPerSample, static_cast<int>(info->rate)));
  return 0;
}

int SoundConvert_OggVorbisStep(SoundConvertData* data) {
  OggVorbisState* state = VorbisOf(data);
  const int isSigned = state->bytesPerSample == 2 ? 1 : 0;
  long read = 0;
  // A hole in the data is skipped; any other failure ends it.
  for (int holes = 0; holes < kMostHolesInARow; ++holes) {
    int link = 0;
    read = ov_read(&state->file, reinterpret_cast<char*>(data->block), static_cast<int>(data->blockSize), 0,
                   state->bytesPerSample, isSigned, &link);
    if (read != OV_HOLE) break;
  }
  if (read <= 0) return -1;
  data->blockUnread = read;
  return 0;
}

int SoundConvert_OggVorbisSeek(SoundConvertData* data, int64_t sample) {
  ov_pcm_seek(&VorbisOf(data)->file, sample);
  SoundConvert_EmptyBlockAt(data, sample);
  return 0;
}

int64_t SoundConvert_OggVorbisTotalBytes(SoundConvertData* data) {
  return BytesOfSamples(ov_pcm_total(&VorbisOf(data)->file, -1), data->outputFormat.blockAlign);
}

int SoundConvert_OggVorbisLoopArea(SoundConvertData* data, int64_t* loopStart, int64_t* loopEnd) {
  const OggVorbisState* state = VorbisOf(data);
  return SoundConvert_GiveLoopArea(state->loopStart, state->loopEnd, loopStart, loopEnd);
}

int SoundConvert_CloseOggVorbis(SoundConvertData* data) {
  OggVorbisState* state = VorbisOf(data);
  if (state->opened != 0) ov_clear(&state->file);
  OggTrack_Free(state->movieTrack);
  state->movieTrack = nullptr;
  state->opened = 0;
  return 0;
}

// ---- Ogg Opus ----

int SoundConvert_SetupOpus(SoundConvertData* data) {
  OpusState* state = new (data->methodState) OpusState{};
  int error = 0;
  state->file = op_open_callbacks(data, &kOpusCallbacks, nullptr, 0, &error);
  if (state->file == nullptr) return -1;
  state->opened = 1;
  const OpusHead* head = op_head(state->file, -1);
  if (head == nullptr || head->channel_count <= 0) {
    SoundConvert_CloseOpus(data);
    return -1;
  }
  state->frameSize = 2 * head->channel_count;
  Accept(data, SoundConvertMethod_Opus, WaveFormat_Pcm(head->channel_count, 16, kOpusRate));
  return 0;
}

int SoundConvert_OpusStep(SoundConvertData* data) {
  OpusState* state = OpusOf(data);
  const int capacity = static_cast<int>(data->blockSize / state->frameSize);
  int frames = op_read(state->file, reinterpret_cast<opus_int16*>(data->block), capacity, nullptr);
  if (frames <= 0) return -1;
  data->blockUnread = static_cast<int64_t>(frames) * state->frameSize;
  return 0;
}

int SoundConvert_OpusSeek(SoundConvertData* data, int64_t sample) {
  op_pcm_seek(OpusOf(data)->file, sample);
  SoundConvert_EmptyBlockAt(data, sample);
  return 0;
}

int64_t SoundConvert_OpusTotalBytes(SoundConvertData* data) {
  return BytesOfSamples(op_pcm_total(OpusOf(data)->file, -1), data->outputFormat.blockAlign);
}

int SoundConvert_CloseOpus(SoundConvertData* data) {
  OpusState* state = OpusOf(data);
  if (state->opened != 0) op_free(state->file);
  state->file = nullptr;
  state->opened = 0;
  return 0;
}

}  // namespace DiVod
