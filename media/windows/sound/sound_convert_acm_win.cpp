/*
 * Decodes compressed sound to PCM with two codec streams that run over one in-memory copy of the
 * source. A setup method parses the container, builds the source format, reads the data and opens
 * both streams; on failure it releases everything. Each step converts a chunk of the main stream
 * into the caller's block and lets the loop stream follow toward the loop point, its output thrown
 * away. A backward seek can then swap the two streams instead of decoding from the beginning. The
 * function table is shared by all conversions and must be loaded before any setup.
 */
#include "media/windows/sound/sound_convert_acm_win.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "media/base/memory.h"
#include "media/sound/mp3_frame_header.h"
#include "media/sound/sound_convert_methods.h"

namespace DiVod {
namespace {

// The state is laid over raw bytes of the conversion record, so new fields must still fit there.
static_assert(sizeof(AcmState) <= kSoundConvertMethodStateSize, "ACM state fits the method area");

// The handle and the table belong together: both are filled by SoundConvert_AcmInitialize and
// cleared by SoundConvert_AcmTerminate.
HMODULE acmLibrary = nullptr;
AcmFunctions acm = {};
AcmLibraryLoader libraryLoader = nullptr;

constexpr uint16_t kFormatTagPcm = 1;
constexpr uint16_t kFormatTagMpegLayer3 = 0x55;
// Source bytes handed to one conversion.
constexpr int64_t kChunkSourceBytes = 2048;
// The loop stream stops this many output bytes short of the loop point.
constexpr int64_t kLoopLead = 10240;
// A "fmt " body longer than this is taken as damage.
constexpr uint32_t kLargestFormatBody = 65536;
// The MP3 codec's preset for the largest format size, kept when the metric cannot be asked.
constexpr DWORD kPresetFormatSize = 32;
constexpr size_t kId3v1Size = 128;

// Builds the little-endian value byte by byte, so alignment does not matter: 10 27 00 00 (hex)
// gives 10000.
uint32_t ReadU32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// A failed read and a size of zero or less both count as 0 bytes, so callers need only compare
// byte counts.
int64_t ReadBytes(SoundConvertData* data, void* buffer, int64_t size) {
  if (size <= 0) return 0;
  int64_t read = data->streamFunctions.Read(buffer, 1, static_cast<size_t>(size), data->stream);
  return read < 0 ? 0 : read;
}

bool ReadExactly(SoundConvertData* data, void* buffer, int64_t size) { return ReadBytes(data, buffer, size) == size; }

int64_t Tell(SoundConvertData* data) { return data->streamFunctions.Tell(data->stream); }

bool SeekTo(SoundConvertData* data, int64_t position) {
  return data->streamFunctions.Seek(data->stream, position, 0) == 0;
}

// Seeks forward by a distance, the way a chunk or frame is skipped.
bool SeekBy(SoundConvertData* data, int64_t distance) { return SeekTo(data, Tell(data) + distance); }

// Wipes the pointers without freeing them, so it belongs at the start of a setup, before the state
// owns anything.
void ClearState(AcmState* state, int64_t countedSamples) {
  std::memset(state, 0, sizeof(*state));
  state->countedSamples = countedSamples;
}

// Needs sourceFormat and outputFormat to be filled in. A null stream afterwards means "not open",
// which the step and the seek test for.
bool OpenStream(SoundConvertData* data, HACMSTREAM* stream) {
  AcmState* state = SoundConvert_AcmStateOf(data);
  *stream = nullptr;
  auto output = reinterpret_cast<WAVEFORMATEX*>(&data->outputFormat);
  if (acm.StreamOpen(stream, nullptr, state->sourceFormat, output, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME) !=
      0) {
    *stream = nullptr;
    return false;
  }
  return true;
}

void CloseStream(HACMSTREAM* stream) {
  if (*stream != nullptr) acm.StreamClose(*stream, 0);
  *stream = nullptr;
}

// Sends a stream back to the start of the data: the codec reinitialises at the stream's next
// conversion; a stream that failed to open is tried again.
void RestartStream(SoundConvertData* data, HACMSTREAM* stream, int32_t* restart) {
  *restart = 0;
  // A newly opened stream already stands at the start, so its restart flag stays 0. If opening
  // fails again the stream stays null and the callers check that.
  if (*stream == nullptr) {
    OpenStream(data, stream);
    return;
  }
  *restart = 1;
}

// The output format the codec suggests for the source: PCM, the rest filled in by the codec.
bool SuggestOutput(SoundConvertData* data) {
  WAVEFORMATEX output{};
  output.wFormatTag = kFormatTagPcm;
  // Only the format tag is imposed; channels, rate and sample size are the codec's choice.
  if (acm.FormatSuggest(nullptr, SoundConvert_AcmStateOf(data)->sourceFormat, &output, sizeof(WAVEFORMATEX),
                        ACM_FORMATSUGGESTF_WFORMATTAG) != 0)
    return false;
  static_assert(sizeof(WAVEFORMATEX) == sizeof(WaveFormatEx), "WAVEFORMATEX and WaveFormatEx agree");
  std::memcpy(&data->outputFormat, &output, sizeof(WAVEFORMATEX));
  // Later code depends on these values: seeks multiply by the block alignment, and the block size
  // is derived from the bytes per second.
  return output.wFormatTag == kFormatTagPcm && output.nBlockAlign != 0 && output.nAvgBytesPerSec != 0;
}

// Reads the compressed data from the stream's position; the source is what was really read, so a
// file shorter than its header claims never decodes unset memory.
bool ReadSource(SoundConvertData* data, int64_t start, int64_t size) {
  AcmState* state = SoundConvert_AcmStateOf(data);
  if (size <= 0) return false;
  // Keeps the size within what the 32-bit sourceSize can hold.
  if (size > 0x7FFFFFFF) size = 0x7FFFFFFF;
  // The state owns the buffer at once, so a false return below leaves it for Decline to free.
  state->sourceData = static_cast<unsigned char*>(DV_ALLOC(static_cast<size_t>(size)));
  if (state->sourceData == nullptr) return false;
  int64_t read = ReadBytes(data, state->sourceData, size);
  state->sourceSize = static_cast<uint32_t>(read);
  state->mainSourcePosition = 0;
  // Puts the stream back at the start of the data, since the read has moved it; decoding itself
  // works from memory.
  if (!SeekTo(data, start)) return false;
  return read > 0;
}

// Opens both streams and the loop buffer and takes method 3; false leaves the release to the caller.
bool StartStreams(SoundConvertData* data, int64_t blockSize) {
  AcmState* state = SoundConvert_AcmStateOf(data);
  // If only the second stream fails, the first stays in the state and is closed by Decline.
  if (!OpenStream(data, &state->mainStream) || !OpenStream(data, &state->loopStream)) return false;
  if (blockSize <= 0) return false;
  state->loopBuffer = static_cast<unsigned char*>(DV_ALLOC(static_cast<size_t>(blockSize)));
  if (state->loopBuffer == nullptr) return false;
  // This is also the size of loopBuffer, so it limits both streams' output. data->block must hold
  // as many bytes before the first step.
  data->blockSize = blockSize;
  // Set last, so the record names this method only when everything it needs exists.
  data->method = SoundConvertMethod_Acm;
  return true;
}

// Releases whatever the setup had acquired so far and returns the -1 that lets the next decoder
// try. The stream position is not restored.
int Decline(SoundConvertData* data) {
  SoundConvert_CloseAcm(data);
  return -1;
}

// One chunk of at most kChunkSourceBytes through a stream; false when the header cannot be
// prepared. The codec's result is judged by the byte counts alone.
bool ConvertChunk(AcmState* state, HACMSTREAM stream, int32_t* restart, int64_t sourcePosition,
                  unsigned char* destination, int64_t destinationLength, int64_t* sourceUsed,
                  int64_t* destinationUsed) {
  // With 5000 source bytes left at most 2048 are offered. The codec may use fewer; the caller
  // advances by sourceUsed, so the remainder is offered again next time.
  int64_t left = static_cast<int64_t>(state->sourceSize) - sourcePosition;
  ACMSTREAMHEADER header{};
  header.cbStruct = sizeof(header);
  header.pbSrc = state->sourceData + sourcePosition;
  header.cbSrcLength = static_cast<DWORD>(left < kChunkSourceBytes ? left : kChunkSourceBytes);
  header.pbDst = destination;
  header.cbDstLength = static_cast<DWORD>(destinationLength);
  *sourceUsed = 0;
  *destinationUsed = 0;
  // Returning here leaves the restart flag set, so a pending restart is not lost.
  if (acm.StreamPrepareHeader(stream, &header, 0) != 0) return false;
  // BLOCKALIGN makes the codec convert whole blocks only, and START makes it reinitialise after a
  // RestartStream. The flag is cleared right after, so one restart acts once.
  acm.StreamConvert(stream, &header, ACM_STREAMCONVERTF_BLOCKALIGN | (*restart != 0 ? ACM_STREAMCONVERTF_START : 0));
  *restart = 0;
  *sourceUsed = header.cbSrcLengthUsed <= header.cbSrcLength ? header.cbSrcLengthUsed : header.cbSrcLength;
  *destinationUsed = header.cbDstLengthUsed <= header.cbDstLength ? header.cbDstLengthUsed : header.cbDstLength;
  // A prepared header has to be unprepared before its buffers are freed, and this one lives on the
  // stack.
  acm.StreamUnprepareHeader(stream, &header, 0);
  return true;
}

// The distance must lie between 0 and blockUnread. The end of the block stays put: position 1000
// with 400 unread, moved by 100, becomes 1100 with 300 unread.
void MoveInsideBlock(SoundConvertData* data, int64_t distance) {
  data->blockReadOffset += distance;
  data->position += distance;
  data->blockUnread -= distance;
}

// The frame scan's result: where the frames start and end and the first frame's header.
struct Mp3Scan {
  // File offset of the first byte of the frame's header.
  int64_t firstFramePosition;
  int64_t dataEnd;
  Mp3FrameHeader first;
};

// One scan pass over the frames from the audio start; -1 declines the file, 0 scanned (with or
// without a first frame). Pass 0 finds the highest sample rate, pass 1 takes the first frame at it.
int ScanPass(SoundConvertData* data, int pass, int64_t audioStart, int64_t limit, uint32_t* highestRate,
             bool* haveFirst, Mp3Scan* scan) {
  // Walks from header to header without decoding. With frames at 22050 Hz followed by frames at
  // 44100 Hz, pass 0 finds 44100 and pass 1 starts the data at the first 44100 Hz frame.
  AcmState* state = SoundConvert_AcmStateOf(data);
  if (!SeekTo(data, audioStart)) return 0;
  // Each pass counts afresh, so the total that remains is that of pass 1.
  state->countedSamples = 0;
  *haveFirst = false;
  scan->dataEnd = limit;
  unsigned char bytes[4];
  for (;;) {
    if (!ReadExactly(data, &bytes[0], 1)) return 0;
    // Bytes that cannot start a header are stepped over one at a time, so stray data between
    // frames is tolerated.
    if (bytes[0] != 0xFF) continue;
    if (!ReadExactly(data, &bytes[1], 1)) return 0;
    // A frame header begins with eleven set bits: the whole first byte and the top three bits of
    // the second.
    if ((bytes[1] & 0xE0) != 0xE0) continue;
    if (!ReadExactly(data, &bytes[2], 2)) return 0;
    Mp3FrameHeader header;
    // Once the sync bits match, an unreadable header declines the whole file. A zero length would
    // keep the walk from advancing.
    if (Mp3_ParseFrameHeader(bytes, &header) != 0 || header.frameLength == 0) return -1;
    if (!*haveFirst && (pass == 0 || header.sampleRate == *highestRate)) {
      *haveFirst = true;
      // The four header bytes have been read, so the frame began four bytes back.
      scan->firstFramePosition = Tell(data) - 4;
      scan->first = header;
    }
    // One source format describes the whole run, so a later change of channels or rate cannot be
    // decoded.
    if (pass == 1 && *haveFirst &&
        (header.channels != scan->first.channels || header.sampleRate != scan->first.sampleRate))
      return -1;
    if (pass == 0 && header.sampleRate > *highestRate) *highestRate = header.sampleRate;
    // Only frames from the first one on are decoded, so only they count toward the length.
    if (*haveFirst) state->countedSamples += header.samplesPerFrame;
    // The position is already 4 bytes into the frame: a header at 1000 with length 417 gives 1004
    // + 417 - 4 = 1417.
    int64_t frameEnd = Tell(data) + header.frameLength - 4;
    // The frame that reaches the limit is the last one. Its samples are counted, and the data ends
    // at the limit even if the frame claims more.
    if (frameEnd >= limit) {
      scan->dataEnd = frameEnd < limit ? frameEnd : limit;
      return 0;
    }
    if (!SeekBy(data, header.frameLength - 4)) return 0;
  }
}

// Where the audio starts after an ID3v2 tag (0 without one); -1 when the tag claims more than the file.
int64_t AudioStartAfterTag(SoundConvertData* data, int64_t fileSize) {
  unsigned char tag[10];
  // Without a tag the scan starts at 0; ScanPass seeks there itself, so the bytes read here are
  // not lost.
  if (!ReadExactly(data, tag, 3) || std::memcmp(tag, "ID3", 3) != 0) return 0;
  if (!ReadExactly(data, tag + 3, 7)) return -1;
  // The size is a syncsafe integer: seven bits of each byte, so it cannot overflow.
  int64_t size = ((int64_t{tag[6] & 0x7F} * 128 + (tag[7] & 0x7F)) * 128 + (tag[8] & 0x7F)) * 128 + (tag[9] & 0x7F);
  // The stored size leaves out the 10-byte tag header. Size bytes 0, 0, 2, 1 give 257, so the
  // audio starts at 267.
  int64_t start = size + 10;
  // A version 4 tag can carry a 10-byte footer, announced by this flag and also left out of the
  // size.
  if (tag[3] == 4 && (tag[5] & 0x10) != 0) start += 10;
  return start > fileSize ? -1 : start;
}

}  // namespace

AcmState* SoundConvert_AcmStateOf(SoundConvertData* data) {
  // No object is constructed in the area; the fields become meaningful through ClearState at the
  // start of a setup.
  return std::launder(reinterpret_cast<AcmState*>(data->methodState));
}

AcmFunctions* SoundConvert_AcmFunctionTable() { return &acm; }

// Takes effect at the next initialise that finds no library loaded.
void SoundConvert_SetAcmLibraryLoader(AcmLibraryLoader loader) { libraryLoader = loader; }

// Tests the entries rather than the library handle, because a loaded library may still lack a
// function.
bool SoundConvert_AcmAvailable() {
  return acm.FormatSuggest != nullptr && acm.StreamOpen != nullptr && acm.StreamClose != nullptr &&
         acm.Metrics != nullptr && acm.StreamPrepareHeader != nullptr && acm.StreamConvert != nullptr &&
         acm.StreamUnprepareHeader != nullptr && acm.StreamSize != nullptr;
}

int SoundConvert_AcmInitialize() {
  if (acmLibrary != nullptr) return 0;
  acmLibrary = libraryLoader != nullptr ? libraryLoader("msacm32.dll") : LoadLibraryA("msacm32.dll");
  if (acmLibrary == nullptr) return -1;
  int missing = 0;
  // Looks up one export and notes a failure without stopping, so the remaining entries are still
  // filled in.
  auto find = [&missing](auto* entry, const char* name) {
    *entry = reinterpret_cast<std::remove_pointer_t<decltype(entry)>>(
        reinterpret_cast<void*>(GetProcAddress(acmLibrary, name)));
    if (*entry == nullptr) missing = 1;
  };
  find(&acm.FormatSuggest, "acmFormatSuggest");
  find(&acm.StreamOpen, "acmStreamOpen");
  find(&acm.StreamClose, "acmStreamClose");
  find(&acm.Metrics, "acmMetrics");
  find(&acm.StreamPrepareHeader, "acmStreamPrepareHeader");
  find(&acm.StreamConvert, "acmStreamConvert");
  find(&acm.StreamUnprepareHeader, "acmStreamUnprepareHeader");
  find(&acm.StreamSize, "acmStreamSize");
  // After -1 for a missing function the library stays loaded until SoundConvert_AcmTerminate.
  return missing != 0 ? -1 : 0;
}

// Open streams have to be closed first, since CloseStream calls through the table that is emptied
// here.
int SoundConvert_AcmTerminate() {
  if (acmLibrary != nullptr) FreeLibrary(acmLibrary);
  acmLibrary = nullptr;
  // The pointers lead into the freed library; clearing them also makes SoundConvert_AcmAvailable
  // answer false.
  acm = AcmFunctions{};
  return 0;
}

// Expects the stream at the start of the file. The -1 marks the length as not counted, so
// SoundConvert_AcmTotalBytes asks the codec for it.
int SoundConvert_SetupAcm(SoundConvertData* data) {
  AcmState* state = SoundConvert_AcmStateOf(data);
  ClearState(state, -1);
  unsigned char header[12];
  if (!ReadExactly(data, header, 12) || std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0)
    return Decline(data);
  if (!ReadExactly(data, header, 8)) return Decline(data);
  // One "bext" chunk may stand before "fmt "; any other chunk in that place declines the file.
  if (std::memcmp(header, "bext", 4) == 0) {
    if (!SeekBy(data, ReadU32(header + 4)) || !ReadExactly(data, header, 8)) return Decline(data);
  }
  if (std::memcmp(header, "fmt ", 4) != 0) return Decline(data);
  uint32_t formatSize = ReadU32(header + 4);
  if (formatSize < 16 || formatSize > kLargestFormatBody) return Decline(data);
  // The buffer is zeroed and holds at least a full WAVEFORMATEX, so a 16-byte body leaves cbSize
  // at 0.
  state->sourceFormat = static_cast<WAVEFORMATEX*>(DV_ALLOC_ZERO(formatSize < sizeof(WAVEFORMATEX) ? sizeof(WAVEFORMATEX) : formatSize));
  if (state->sourceFormat == nullptr || !ReadExactly(data, state->sourceFormat, formatSize)) return Decline(data);
  WAVEFORMATEX* source = state->sourceFormat;
  // For a short PCM body the sample size is derived from the alignment: 4 bytes over 2 channels
  // gives 16 bits. Zero channels must not divide.
  if (source->wFormatTag == kFormatTagPcm && formatSize == 16) {
    source->wBitsPerSample = source->nChannels == 0 ? 0 : static_cast<WORD>(source->nBlockAlign / source->nChannels * 8);
    source->cbSize = 0;
  }
  // The codec reads as many extra bytes as the format claims: never more than the body holds.
  if (formatSize >= sizeof(WAVEFORMATEX) && source->cbSize > formatSize - sizeof(WAVEFORMATEX))
    source->cbSize = static_cast<WORD>(formatSize - sizeof(WAVEFORMATEX));
  // RIFF chunks are padded to an even length, and the pad byte is not part of the size.
  if ((formatSize & 1) != 0 && !SeekBy(data, 1)) return Decline(data);
  // Skips chunks until "data" turns up; running out of file declines.
  for (;;) {
    if (!ReadExactly(data, header, 8)) return Decline(data);
    uint32_t size = ReadU32(header + 4);
    if (std::memcmp(header, "data", 4) == 0) {
      data->dataStart = Tell(data);
      data->dataSize = size;
      break;
    }
    // The sum is 64-bit, so the largest size cannot wrap. A chunk of 5 bytes is skipped as 6.
    if (!SeekBy(data, int64_t{size} + (size & 1))) return Decline(data);
  }
  if (!SuggestOutput(data)) return Decline(data);
  if (!ReadSource(data, data->dataStart, data->dataSize)) return Decline(data);
  // Replaces the header's claim with the number of bytes really read.
  data->dataSize = state->sourceSize;
  // One block holds a second of output.
  if (!StartStreams(data, data->outputFormat.averageBytesPerSecond)) return Decline(data);
  return 0;
}

// Works out the data range from the frames themselves, then describes the first usable frame to
// the codec as a MPEGLAYER3WAVEFORMAT.
int SoundConvert_SetupMp3(SoundConvertData* data) {
  AcmState* state = SoundConvert_AcmStateOf(data);
  ClearState(state, 0);
  if (data->streamFunctions.Seek(data->stream, 0, SEEK_END) != 0) return Decline(data);
  int64_t fileSize = Tell(data);
  if (fileSize <= 0 || !SeekTo(data, 0)) return Decline(data);
  int64_t audioStart = AudioStartAfterTag(data, fileSize);
  if (audioStart < 0) return Decline(data);
  int64_t tail = 0;
  // An ID3v1 tag fills the last 128 bytes and begins with "TAG"; it is cut off so that it is not
  // decoded as audio.
  if (fileSize > static_cast<int64_t>(kId3v1Size)) {
    unsigned char tag[3];
    if (SeekTo(data, fileSize - kId3v1Size) && ReadExactly(data, tag, 3) && std::memcmp(tag, "TAG", 3) == 0)
      tail = kId3v1Size;
  }
  int64_t limit = fileSize - tail;
  uint32_t highestRate = 0;
  bool haveFirst = false;
  Mp3Scan scan{};
  // Two passes are needed because the highest rate is known only after all frames have been seen.
  for (int pass = 0; pass < 2; ++pass)
    if (ScanPass(data, pass, audioStart, limit, &highestRate, &haveFirst, &scan) != 0) return Decline(data);
  if (!haveFirst || !SeekTo(data, scan.firstFramePosition)) return Decline(data);
  unsigned char bytes[4];
  Mp3FrameHeader first;
  if (!ReadExactly(data, bytes, 4) || Mp3_ParseFrameHeader(bytes, &first) != 0) return Decline(data);

  DWORD formatSize = kPresetFormatSize;
  // The result is not checked: on failure the preset stays. The size is then raised if it could
  // not hold the structure filled in below.
  acm.Metrics(nullptr, ACM_METRIC_MAX_SIZE_FORMAT, &formatSize);
  if (formatSize < sizeof(MPEGLAYER3WAVEFORMAT)) formatSize = sizeof(MPEGLAYER3WAVEFORMAT);
  auto format = static_cast<MPEGLAYER3WAVEFORMAT*>(DV_ALLOC_ZERO(formatSize));
  if (format == nullptr) return Decline(data);
  // wfx is the first member, so this pointer also frees the whole allocation; storing it now lets
  // every later Decline release it.
  state->sourceFormat = &format->wfx;
  format->wfx.wFormatTag = kFormatTagMpegLayer3;
  format->wfx.nChannels = first.channels;
  format->wfx.nSamplesPerSec = first.sampleRate;
  // Kilobits per second to bytes per second: 128 gives 16000.
  format->wfx.nAvgBytesPerSec = first.bitrate * 1000 / 8;
  format->wfx.nBlockAlign = 1;
  format->wfx.wBitsPerSample = 0;
  format->wfx.cbSize = MPEGLAYER3_WFX_EXTRA_BYTES;
  format->wID = MPEGLAYER3_ID_MPEG;
  format->fdwFlags = first.padding;
  format->nBlockSize = static_cast<WORD>(first.frameLength);
  format->nFramesPerBlock = 1;
  format->nCodecDelay = 700;
  data->dataStart = scan.firstFramePosition;
  data->dataSize = scan.dataEnd - scan.firstFramePosition;
  if (!SuggestOutput(data)) return Decline(data);
  if (!SeekTo(data, data->dataStart) || !ReadSource(data, data->dataStart, data->dataSize)) return Decline(data);
  data->dataSize = state->sourceSize;
  // The block holds four thirds of a second of output: 176400 bytes per second give 235200.
  if (!StartStreams(data, 4 * int64_t{data->outputFormat.averageBytesPerSecond} / 3)) return Decline(data);
  return 0;
}

// Overwrites data->block from its start, so the caller must have finished with the old block. It
// sets blockUnread but leaves position and blockReadOffset to the caller, as SoundConvert_AcmSeek
// shows.
int SoundConvert_AcmStep(SoundConvertData* data) {
  AcmState* state = SoundConvert_AcmStateOf(data);
  int64_t sourceUsed, destinationUsed;
  if (data->loopPosition != state->loopOutputCount) {
    // The loop point now lies before what the loop stream has produced. A codec stream cannot run
    // backward, so it starts over.
    if (state->loopOutputCount > data->loopPosition) {
      RestartStream(data, &state->loopStream, &state->loopStreamRestart);
      state->loopSourcePosition = 0;
      state->loopOutputCount = 0;
    }
    // For a loop point at 100000 the loop stream advances while its output is below 89760. One
    // chunk per step spreads the cost over playback.
    if (state->loopStream != nullptr && data->loopPosition - kLoopLead > state->loopOutputCount &&
        state->loopSourcePosition < state->sourceSize) {
      int64_t length = data->blockSize;
      // Capping the output keeps the loop stream from passing the loop point, which would make it
      // useless for the jump back.
      if (data->loopPosition - state->loopOutputCount < length) length = data->loopPosition - state->loopOutputCount;
      if (!ConvertChunk(state, state->loopStream, &state->loopStreamRestart, state->loopSourcePosition,
                        state->loopBuffer, length, &sourceUsed, &destinationUsed))
        return -1;
      state->loopOutputCount += destinationUsed;
      state->loopSourcePosition += sourceUsed;
    }
  }
  // The end of the source answers -1 on every call until a seek moves the source position back.
  if (state->mainStream == nullptr || state->mainSourcePosition >= state->sourceSize) return -1;
  if (!ConvertChunk(state, state->mainStream, &state->mainStreamRestart, state->mainSourcePosition, data->block,
                    data->blockSize, &sourceUsed, &destinationUsed))
    return -1;
  data->blockUnread = destinationUsed;
  state->mainSourcePosition += sourceUsed;
  // No output is taken as the end of the data. Moving the source position to the end makes further
  // steps fail at once.
  if (destinationUsed == 0) {
    data->blockUnread = 0;
    state->mainSourcePosition = state->sourceSize;
    return -1;
  }
  return 0;
}

// Tries the cheapest way first: a move inside the current block, then the loop stream, then a
// restart, and finally decoding forward to the target.
int SoundConvert_AcmSeek(SoundConvertData* data, int64_t sample) {
  AcmState* state = SoundConvert_AcmStateOf(data);
  int64_t target = sample * data->outputFormat.blockAlign;
  // The end of the block is included, so a seek to just after the last unread byte needs no
  // decoding.
  if (target >= data->position && target <= data->position + data->blockUnread) {
    MoveInsideBlock(data, target - data->position);
    return 0;
  }
  if (target < data->position) {
    // The loop stream helps only if it has not passed the target; otherwise the main stream
    // restarts from 0.
    if (target >= state->loopOutputCount && state->loopStream != nullptr) {
      // The loop stream becomes the main stream at the output position it had reached. Its restart
      // flag and source position must move with it, and the old main stream starts over as the new
      // loop stream.
      std::swap(state->mainStream, state->loopStream);
      std::swap(state->mainStreamRestart, state->loopStreamRestart);
      state->mainSourcePosition = state->loopSourcePosition;
      data->position = state->loopOutputCount;
      RestartStream(data, &state->loopStream, &state->loopStreamRestart);
      state->loopSourcePosition = 0;
      state->loopOutputCount = 0;
    } else {
      RestartStream(data, &state->mainStream, &state->mainStreamRestart);
      SeekTo(data, data->dataStart);
      state->mainSourcePosition = 0;
      data->position = 0;
    }
    // The old block belongs to the previous position and must not be read after the jump.
    data->blockUnread = 0;
    data->blockReadOffset = 0;
  }
  // Decodes and drops whole blocks until one reaches the target.
  while (data->position + data->blockUnread < target) {
    data->position += data->blockUnread;
    data->blockUnread = 0;
    data->blockReadOffset = 0;
    if (SoundConvert_AcmStep(data) != 0) {
      // A target beyond the end is not an error: the end is flagged and 0 returned.
      data->endOfData = 1;
      data->blockUnread = 0;
      return 0;
    }
  }
  MoveInsideBlock(data, target - data->position);
  return 0;
}

int64_t SoundConvert_AcmTotalBytes(SoundConvertData* data) {
  AcmState* state = SoundConvert_AcmStateOf(data);
  // Samples times bytes per sample frame: 115200 samples at 4 bytes give 460800.
  if (state->countedSamples != -1) return state->countedSamples * data->outputFormat.blockAlign;
  DWORD output = 0;
  if (state->mainStream == nullptr ||
      acm.StreamSize(state->mainStream, state->sourceSize, &output, ACM_STREAMSIZEF_SOURCE) != 0)
    return 0;
  // The codec's own estimate for the whole source.
  return output;
}

// Also used on half-finished setups, so any field may still be null. The streams are closed before
// the buffers they worked on are freed, and nulling each field makes a repeated call harmless.
int SoundConvert_CloseAcm(SoundConvertData* data) {
  AcmState* state = SoundConvert_AcmStateOf(data);
  DV_FREE(state->sourceFormat);
  state->sourceFormat = nullptr;
  CloseStream(&state->mainStream);
  CloseStream(&state->loopStream);
  DV_FREE(state->sourceData);
  state->sourceData = nullptr;
  DV_FREE(state->loopBuffer);
  state->loopBuffer = nullptr;
  return 0;
}

}  // namespace DiVod
