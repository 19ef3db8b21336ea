// The Media Foundation movie back end (see mf_movie_win.h).
#include "media/windows/sound/mf_movie_win.h"

#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mfreadwrite.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <new>

#include "media/base/base_functions.h"
#include "media/base/file_stream.h"
#include "media/base/handle.h"
#include "media/base/memory.h"
#include "media/base/saturate.h"
#include "media/base/win_api.h"
#include "media/image/color_data.h"
#include "media/sound/movie.h"
#include "media/sound/sound_convert.h"
#include "media/sound/sound_handle.h"
#include "media/sound/sound_load.h"
#include "media/sound/sound_playback.h"
#include "media/sound/theora_decoder.h"
#include "media/system/system_time.h"
#include "media/windows/sound/movie_temporary_copy_win.h"

namespace DiVod {

// Plays the first video stream of a movie as I420 pictures from a Media Foundation source reader,
// while the sound track runs as an ordinary sound handle. Opening reads the stream's size and
// rate, sets the output type, allocates the buffers and makes the first picture. Each update turns
// elapsed time into play time and play time into a current frame, clears the made flags when a new
// picture is due, and then reads samples until that frame is reached. Reader times are in 100 ns
// units, play time in microseconds. The state hangs off the movie handle; without it the playback
// calls return -1.
struct MfMovie {
  IMFSourceReader* reader;
  IMFMediaType* currentType;
  IMFMediaType* outputType;
  IMFSample* sample;  // the last sample read
  int width, height;
  uint32_t numerator, denominator;  // as used: 10000000 / 166666 when the stream gave a 0
  uint64_t pixelAspect;
  int64_t duration;   // 100 ns
  // Duration times rate, rounded down; it stays 0 when the reader gives no duration.
  int frameCount;
  int64_t frameTime;  // 100 ns
  int currentFrame;
  int64_t lastSampleTime;
  // -1 after opening or seeking, so that even frame 0 counts as not yet read.
  int lastReadFrame;
  uint8_t* yBuffer;
  // U and V bytes interleaved, so a row of half-width pairs fits the same pitch as a Y row.
  uint8_t* uvBuffer;
  int planePitch;
  // Whether the current frame exists as an RGB image or as Y and UV graphs. They are kept apart
  // because the form wanted is asked anew for each picture.
  int rgbMade, graphsMade;
  // Nonzero when temporaryPath names a copy this state owns and deletes on release.
  int temporary;
  wchar_t temporaryPath[1024];
};

namespace {

constexpr ULONG kMfVersion = 0x20070;
constexpr int64_t kUnitsPerSecond = 10000000;
constexpr int64_t kSixtiethOfSecond = 166666;
constexpr DWORD kFirstVideo = static_cast<DWORD>(MF_SOURCE_READER_FIRST_VIDEO_STREAM);

// 0 before a start, 1 once started, -1 after a failed start. A failure is remembered, so later
// opens fail at once until MfMovie_Terminate sets it back to 0.
int g_mfStarted = 0;

MfMovie* StateOf(MovieHandleData* movie) { return movie->platform.mf; }

bool WantGraphs() {
  const TheoraGraphServices* services = Theora_GetGraphServices();
  return services->shaderModel != nullptr && services->shaderModel() > 199;
}

// Clears the pointer as well, so a second call does nothing and the variable can be passed again
// as an output parameter.
template <typename T>
void ReleaseOf(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

// a x b / c with a 128-bit product; 0 for a divisor of 0.
int64_t MulDiv(uint64_t a, uint64_t b, uint64_t c) {
  return c == 0 ? 0 : static_cast<int64_t>(Base_MulDiv64(a, b, c));
}

// The frame due at a play time in microseconds, in 16.16 fixed point like the Theora timing.
int64_t FrameAtMicroseconds(const MfMovie* state, int64_t microseconds) {
  // The factor is frames per second times 65536, and the divisor is 65536 times 1 000 000. At 30/1
  // the factor is 1966080, and 1 500 000 microseconds give frame 45.
  const uint64_t factor = (uint64_t{state->numerator} * 65536) / state->denominator;
  return MulDiv(static_cast<uint64_t>(std::max<int64_t>(microseconds, 0)), factor, 65536000000ull);
}

// The start of a frame in units per second (10 000 000 for the reader, 1 000 000 for play time).
int64_t FrameStart(const MfMovie* state, int64_t frame, uint64_t unitsPerSecond) {
  // At 30/1, frame 45 starts at 1 x 45 x 10 000 000 / 30 = 15 000 000 reader units. The frame is
  // cast to unsigned, so it must not be negative.
  return MulDiv(uint64_t{state->denominator} * static_cast<uint64_t>(frame), unitsPerSecond, state->numerator);
}

// The frame a sample stands for: its time a quarter frame later, truncated.
int FrameOfSample(const MfMovie* state, int64_t time) {
  // The quarter frame makes up for times that were rounded down. At 30/1 frame 1 has the time
  // 333333, which alone gives 0.99999 and so frame 0; with 83333 added it gives 1.25 and so frame
  // 1.
  const uint64_t factor = (uint64_t{state->numerator} * 4096) / state->denominator;
  const int64_t at = time + state->frameTime / 4;
  return static_cast<int>(MulDiv(static_cast<uint64_t>(std::max<int64_t>(at, 0)), factor, 4096 * kUnitsPerSecond));
}

// Takes the position in 100 ns units, which is what GUID_NULL with a VT_I8 value means to the
// reader. Such a value owns no memory, so it needs no clearing.
HRESULT SetReaderPosition(IMFSourceReader* reader, int64_t position) {
  PROPVARIANT value;
  std::memset(&value, 0, sizeof(value));
  value.vt = VT_I8;
  value.hVal.QuadPart = position;
  return reader->SetCurrentPosition(GUID_NULL, value);
}

// Also serves a half-opened state. The reader goes before the temporary file is deleted, since it
// may hold that file open, and the state goes last because the path lives in it. The frame image
// belongs to the movie handle and is freed by the callers.
void ReleaseState(MfMovie* state) {
  ReleaseOf(state->sample);
  ReleaseOf(state->outputType);
  ReleaseOf(state->currentType);
  ReleaseOf(state->reader);
  DV_FREE(state->yBuffer);
  DV_FREE(state->uvBuffer);
  if (state->temporary) WinApi_DeleteFile(state->temporaryPath);
  delete state;
}

bool StartMediaFoundation() {
  WinApi_EnsureLoaded();
  // The functions are reached through a table filled at run time, so a system without Media
  // Foundation ends here with a failed open.
  if (WinApi.MFStartup == nullptr || WinApi.MFCreateSourceReaderFromURL == nullptr ||
      WinApi.MFCreateMediaType == nullptr)
    return false;
  if (g_mfStarted == 0) {
    g_mfStarted = 1;
    if (FAILED(WinApi.MFStartup(kMfVersion, MFSTARTUP_FULL))) g_mfStarted = -1;
  }
  return g_mfStarted == 1;
}

// The output type: I420 of the stream's size and rate. A reader that refuses the full type (as
// Wine's does, over the stride and the aspect ratio) is offered the type without them once.
bool SetOutputType(MfMovie* state) {
  IMFMediaType* type = nullptr;
  // Each attempt builds a fresh type, so the attributes refused the first time are not carried
  // into the second.
  for (int attempt = 0; attempt < 2; ++attempt) {
    ReleaseOf(type);
    if (FAILED(WinApi.MFCreateMediaType(&type))) return false;
    const bool full = attempt == 0;
    // Pairs are packed into 64 bits with the first value in the high half: 640 x 480 is 640 << 32
    // | 480, and the rate is numerator over denominator in the same way.
    bool made = SUCCEEDED(type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video)) &&
                SUCCEEDED(type->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_IYUV)) &&
                SUCCEEDED(type->SetUINT64(MF_MT_FRAME_RATE, uint64_t{state->numerator} << 32 | state->denominator)) &&
                SUCCEEDED(type->SetUINT64(MF_MT_FRAME_SIZE, static_cast<uint64_t>(state->width) << 32 |
                                                                static_cast<uint32_t>(state->height)));
    if (full) {
      made = made && SUCCEEDED(type->SetUINT32(MF_MT_DEFAULT_STRIDE, static_cast<UINT32>(state->width))) &&
             SUCCEEDED(type->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, 1)) &&
             SUCCEEDED(type->SetUINT64(MF_MT_PIXEL_ASPECT_RATIO, state->pixelAspect));
    }
    if (made && SUCCEEDED(state->reader->SetCurrentMediaType(kFirstVideo, nullptr, type))) {
      // The reference passes to the state, which releases it with the rest.
      state->outputType = type;
      return true;
    }
  }
  ReleaseOf(type);
  return false;
}

// Size, rate, aspect ratio and duration of the first video stream, and the timing they give.
bool ReadStreamFacts(MfMovie* state) {
  if (FAILED(state->reader->GetCurrentMediaType(kFirstVideo, &state->currentType))) return false;
  // These are the values used when an attribute is missing, as a failed GetUINT64 leaves its
  // output unchanged: a square pixel aspect, and a zero rate that is replaced further down.
  UINT64 size = 0, rate = 0, aspect = uint64_t{1} << 32 | 1;
  if (FAILED(state->currentType->GetUINT64(MF_MT_FRAME_SIZE, &size))) return false;
  state->currentType->GetUINT64(MF_MT_FRAME_RATE, &rate);
  state->currentType->GetUINT64(MF_MT_PIXEL_ASPECT_RATIO, &aspect);
  UINT32 width = static_cast<UINT32>(size >> 32), height = static_cast<UINT32>(size);
  UINT32 numerator = static_cast<UINT32>(rate >> 32), denominator = static_cast<UINT32>(rate);
  // The upper bound also keeps the later size arithmetic small: at 16384 x 16384 the RGB image
  // takes 1 GiB, and its pitch fits easily in an int.
  if (width == 0 || height == 0 || width > 16384 || height > 16384) return false;
  state->width = static_cast<int>(width);
  state->height = static_cast<int>(height);
  state->pixelAspect = aspect;
  // Every formula divides by the numerator or the denominator: a rate with a 0 in it is taken as
  // the 1/60 s frame time throughout.
  if (numerator == 0 || denominator == 0) {
    numerator = static_cast<UINT32>(kUnitsPerSecond);
    denominator = static_cast<UINT32>(kSixtiethOfSecond);
  }
  state->numerator = numerator;
  state->denominator = denominator;
  PROPVARIANT duration;
  std::memset(&duration, 0, sizeof(duration));
  // Without a duration the movie still opens, but with a frame count of 0: Advance then moves the
  // play time and no frame, and each seek is refused.
  if (SUCCEEDED(state->reader->GetPresentationAttribute(static_cast<DWORD>(MF_SOURCE_READER_MEDIASOURCE),
                                                        MF_PD_DURATION, &duration))) {
    state->duration = static_cast<int64_t>(duration.uhVal.QuadPart);
    WinApi.PropVariantClear(&duration);
  }
  // At 30/1 this is 333333; the third of a unit lost here is why FrameOfSample adds its margin.
  state->frameTime = MulDiv(denominator, kUnitsPerSecond, numerator);
  // Ten seconds at 30/1 are 100 000 000 x 30 / 10 000 000 = 300 frames; a started last frame is
  // not counted.
  state->frameCount =
      static_cast<int>(MulDiv(static_cast<uint64_t>(std::max<int64_t>(state->duration, 0)), numerator,
                              uint64_t{denominator} * kUnitsPerSecond));
  return true;
}

// On failure it leaves what it has allocated in place, and MfMovie_OpenReader frees it.
bool AllocatePictures(MovieHandleData* movie, MfMovie* state) {
  // Rounds up to a multiple of 16: a width of 100 gives 112, while 1920 stays as it is.
  state->planePitch = (state->width + 15) & ~15;
  const size_t planeBytes = static_cast<size_t>(state->planePitch) * state->height;
  state->yBuffer = static_cast<uint8_t*>(DV_ALLOC(planeBytes));
  // The extra row keeps the size above zero for a picture one row high, where height / 2 is 0.
  state->uvBuffer = static_cast<uint8_t*>(DV_ALLOC(static_cast<size_t>(state->planePitch) * (state->height / 2 + 1)));
  if (state->yBuffer == nullptr || state->uvBuffer == nullptr) return false;
  // The frame image's rows start on 16-byte steps, as the Y and UV buffers' do.
  BASEIMAGE& frame = movie->platform.frame;
  std::memset(&frame, 0, sizeof(frame));
  ColorData_SetXRGB8(&frame.format);
  frame.width = state->width;
  frame.height = state->height;
  frame.pitch = (state->width * 4 + 15) & ~15;
  const size_t frameBytes = static_cast<size_t>(frame.pitch) * state->height;
  frame.pixels = static_cast<uint8_t*>(DV_ALLOC(frameBytes));
  if (frame.pixels == nullptr) return false;
  // The image is black until a first picture is made, which matters when the first read fails.
  std::memset(frame.pixels, 0, frameBytes);
  return true;
}

// A missing or unreadable track is no error: the handle becomes -1, which the other functions here
// take as no sound, and the movie plays on the clock alone.
void LoadSoundTrack(MovieHandleData* movie, const wchar_t* path) {
  movie->soundHandle = -1;
  if (path == nullptr) return;
  SoundLoadParams params;
  Sound_InitLoadParams(&params);
  params.keepOnDeleteAll = 1;
  params.storageType = 3;
  // Sets every bit except the Media Foundation one, so that decoder is the one not masked off.
  params.decoderOffMask = ~static_cast<int>(SoundConvertFlags_NoMediaFoundation);
  params.movieAudio = 1;
  movie->soundHandle = Sound_LoadFileW(&params, path, 1, -1, 0, nullptr);
  if (movie->soundHandle < 0) {
    movie->soundHandle = -1;
    return;
  }
  movie->soundLength = static_cast<int>(Sound_GetLengthMs(movie->soundHandle));
  movie->soundFrequency = Sound_GetFrequency(movie->soundHandle);
}

// Copies the planes of the sample's first buffer into the Y and UV buffers.
int CopyPlanes(MfMovie* state) {
  // The buffer stays locked while the planes are copied; every exit after a successful lock passes
  // through Unlock and Release, also when no layout fits.
  IMFMediaBuffer* buffer = nullptr;
  if (state->sample == nullptr || FAILED(state->sample->GetBufferByIndex(0, &buffer)) || buffer == nullptr) return -1;
  BYTE* bytes = nullptr;
  DWORD length = 0;
  if (FAILED(buffer->Lock(&bytes, nullptr, &length))) {
    buffer->Release();
    return -1;
  }
  MfI420Layout layout;
  int result = -1;
  if (MfMovie_GuessI420Layout(state->width, state->height, length, &layout) == 0) {
    const int width = state->width, height = state->height, pitch = state->planePitch;
    // With equal pitches the whole plane goes in one copy, row padding included. Otherwise just
    // the visible width of each row is copied.
    if (layout.yPitch == pitch) {
      std::memcpy(state->yBuffer, bytes, static_cast<size_t>(pitch) * height);
    } else {
      for (int y = 0; y < height; ++y)
        std::memcpy(state->yBuffer + static_cast<ptrdiff_t>(y) * pitch,
                    bytes + static_cast<ptrdiff_t>(y) * layout.yPitch, static_cast<size_t>(width));
    }
    // The planes follow each other with their padding rows, so the offsets use the layout's row
    // counts and not the picture height. With 1080 visible rows stored as 1088, U starts after row
    // 1088.
    const uint8_t* uPlane = bytes + static_cast<ptrdiff_t>(layout.yPitch) * layout.yRows;
    const uint8_t* vPlane = uPlane + static_cast<ptrdiff_t>(layout.chromaPitch) * layout.chromaRows;
    // Halves are rounded down, so the last column or row of an odd-sized picture brings no chroma
    // sample of its own.
    for (int y = 0; y < height / 2; ++y) {
      const uint8_t* u = uPlane + static_cast<ptrdiff_t>(y) * layout.chromaPitch;
      const uint8_t* v = vPlane + static_cast<ptrdiff_t>(y) * layout.chromaPitch;
      uint8_t* out = state->uvBuffer + static_cast<ptrdiff_t>(y) * pitch;
      for (int x = 0; x < width / 2; ++x) {
        out[2 * x] = u[x];
        out[2 * x + 1] = v[x];
      }
    }
    result = 0;
  }
  buffer->Unlock();
  buffer->Release();
  return result;
}

// Reads on until the sample of the current frame (or a later one) is held; 0, or -1 when the
// stream ended or failed.
int ReadCurrentFrame(MfMovie* state) {
  // Samples before the current frame are read and dropped, which skips late frames and also covers
  // a seek, after which the reader may start at an earlier key frame. If the held sample already
  // reaches the current frame, nothing is read.
  while (state->lastReadFrame < state->currentFrame) {
    // ReadSample overwrites the pointer, so the old sample must be released first or its reference
    // is lost.
    ReleaseOf(state->sample);
    DWORD flags = 0;
    LONGLONG time = 0;
    if (FAILED(state->reader->ReadSample(kFirstVideo, 0, nullptr, &flags, &time, &state->sample))) return -1;
    // A null sample without the end flag is treated as the end too. lastReadFrame is unchanged, so
    // the next picture tries to read again.
    if ((flags & MF_SOURCE_READERF_ENDOFSTREAM) != 0 || state->sample == nullptr) {
      ReleaseOf(state->sample);
      return -1;
    }
    // A sample that arrives with a type change is dropped without being counted; the next pass
    // releases it.
    if ((flags & MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED) != 0) continue;
    state->lastSampleTime = time;
    // This may land beyond the current frame when the stream leaves gaps; the sample is then kept
    // until playback catches up.
    state->lastReadFrame = FrameOfSample(state, time);
  }
  return state->sample != nullptr ? 0 : -1;
}

void TransferPlanes(MovieHandleData* movie, MfMovie* state) {
  const TheoraGraphServices* services = Theora_GetGraphServices();
  if (services->makeGraph == nullptr || services->transfer == nullptr) return;
  const int chromaWidth = state->width / 2, chromaHeight = state->height / 2;
  if (movie->platformYGraph < 0) {
    movie->platformYGraph = services->makeGraph(state->width, state->height, 1);
    // The address of the handle field itself is handed over, so the movie must stay where it is
    // while the graph lives. A negative value in the field makes the next transfer create a new
    // graph.
    if (movie->platformYGraph >= 0 && services->setDeleteNotify)
      services->setDeleteNotify(movie->platformYGraph, &movie->platformYGraph);
  }
  if (movie->platformUvGraph < 0) {
    movie->platformUvGraph = services->makeGraph(chromaWidth, chromaHeight, 2);
    if (movie->platformUvGraph >= 0 && services->setDeleteNotify)
      services->setDeleteNotify(movie->platformUvGraph, &movie->platformUvGraph);
  }
  if (movie->platformYGraph >= 0)
    services->transfer(movie->platformYGraph, state->yBuffer, state->planePitch, state->width, state->height, 1);
  if (movie->platformUvGraph >= 0)
    services->transfer(movie->platformUvGraph, state->uvBuffer, state->planePitch, chromaWidth, chromaHeight, 2);
}

// Makes the picture the graph side takes, when it is not made yet: Y and UV graphs with shaders,
// the RGB frame image without. A failed read leaves the previous picture.
int MakePicture(MovieHandleData* movie, MfMovie* state) {
  const bool graphs = WantGraphs();
  // When the wanted form changes between calls, the other flag is still clear and the picture is
  // made again from the sample already held.
  if (graphs ? state->graphsMade : state->rgbMade) return 0;
  // On failure both flags stay as they are, so the next update tries again.
  if (ReadCurrentFrame(state) != 0 || CopyPlanes(state) != 0) return -1;
  if (graphs) {
    TransferPlanes(movie, state);
    state->graphsMade = 1;
    return 0;
  }
  BASEIMAGE* image = &movie->platform.frame;
  const int chromaWidth = state->width / 2, chromaHeight = state->height / 2;
  // The block converter is used for even sizes alone. An odd size such as 101 x 75 goes pixel by
  // pixel, with a chroma plane of 50 x 37.
  if ((state->width & 1) == 0 && (state->height & 1) == 0) {
    Theora_ConvertI420Blocks(state->yBuffer, state->planePitch, state->uvBuffer, state->planePitch, state->width,
                             state->height, image);
  } else {
    Theora_ConvertI420Pixels(state->yBuffer, state->planePitch, state->uvBuffer, state->planePitch, chromaWidth,
                             chromaHeight, state->width, state->height, image);
  }
  state->rgbMade = 1;
  return 0;
}

bool TrackPlaying(const MovieHandleData* movie) {
  return movie->soundHandle >= 0 && Sound_IsPlaying(movie->soundHandle) == 1;
}

// Moves to a frame below the frame count (the reader already placed when readerPlaced): the
// play time, the made flags and the sound track follow.
int SeekToFrame(MovieHandleData* movie, MfMovie* state, int frame, bool readerPlaced) {
  if (frame < 0 || frame >= state->frameCount) return -1;
  // The reader moves before any state changes, so a refused position leaves the movie at its old
  // frame.
  if (!readerPlaced &&
      FAILED(SetReaderPosition(state->reader, FrameStart(state, frame, static_cast<uint64_t>(kUnitsPerSecond)))))
    return -1;
  state->currentFrame = frame;
  movie->playTime = FrameStart(state, frame, 1000000);
  // Together with the released sample this forces ReadCurrentFrame to read from the new position.
  state->lastSampleTime = -1;
  state->lastReadFrame = -1;
  ReleaseOf(state->sample);
  state->rgbMade = state->graphsMade = 0;
  if (movie->soundHandle >= 0) {
    // A playing track is stopped, moved and started again, in that order; a track at rest is just
    // moved.
    if (movie->playing) Sound_Stop(movie->soundHandle);
    Sound_SetPositionMs(movie->playTime / 1000, movie->soundHandle);
    if (movie->playing) Sound_Play(movie->soundHandle, 1, 0);
  }
  return 0;
}

void Advance(MovieHandleData* movie, MfMovie* state, int64_t now) {
  int64_t elapsed = now - movie->lastUpdateTime;
  const double rate = movie->speedRate;
  // Close to normal speed the elapsed time is used unscaled, which avoids any rounding.
  if (rate < 0.999999999 || rate > 1.0000000001) {
    // The rate becomes 16.16 fixed point: 1.5 is 98304, so 40000 microseconds become 60000. The
    // sign is handled apart because MulDiv works on unsigned values.
    const int64_t factor = static_cast<int64_t>(static_cast<int>(rate * 65536));
    const bool negative = (elapsed < 0) != (factor < 0);
    const int64_t scaled = MulDiv(static_cast<uint64_t>(elapsed < 0 ? -elapsed : elapsed),
                                  static_cast<uint64_t>(factor < 0 ? -factor : factor), 65536);
    elapsed = negative ? -scaled : scaled;
  }
  movie->playTime += elapsed;
  movie->lastUpdateTime = now;
  if (state->frameCount <= 0) return;
  int64_t frame = FrameAtMicroseconds(state, movie->playTime);
  // Past the end a looping movie wraps: with 300 frames, frame 302 becomes 2, which lies below the
  // current frame and so goes through SeekToFrame, resetting play time and sound as well. Without
  // looping the last frame is held.
  if (frame >= state->frameCount)
    frame = (movie->playType & kMoviePlayLoopBit) ? frame % state->frameCount : state->frameCount - 1;
  const int current = state->currentFrame;
  if (frame < current) {
    SeekToFrame(movie, state, static_cast<int>(frame), false);
  } else if (frame > current) {
    // Being two frames ahead advances by one, so a small lag does not drop a frame: from 10, a due
    // frame of 12 shows 11, while 13 goes straight to 13.
    const int difference = frame - current == 2 ? 1 : static_cast<int>(frame - current);
    state->currentFrame = current + difference;
    // When the sample already read covers the new frame, the picture made from it remains valid
    // and is kept.
    if (state->lastReadFrame < state->currentFrame) state->rgbMade = state->graphsMade = 0;
  } else {
    // On the last frame the movie does not end until its sound track has stopped, so sound longer
    // than the video is played out.
    if (current == state->frameCount - 1 && !(movie->playType & kMoviePlayLoopBit) && !TrackPlaying(movie)) {
      movie->playing = 0;
      movie->stopped = 1;
    }
    // The frame is the same, so the change marks below must not be set.
    return;
  }
  movie->frameChanged = 1;
  movie->lastFrameChange = now;
}

}  // namespace

// Finds how the decoder padded its planes from the buffer length alone, trying the largest padding
// first. The order matters: a tight layout fits in any larger buffer and would hide the real one.
// Returns -1 with the layout untouched when even the tightest is too large.
int MfMovie_GuessI420Layout(int width, int height, uint32_t length, MfI420Layout* layout) {
  const auto up = [](int value, int step) { return (value + step - 1) / step * step; };
  const struct {
    int lumaX, lumaY, chromaX, chromaY;
  } roundings[] = {{16, 32, 8, 16}, {16, 16, 8, 8}, {8, 8, 4, 4}, {4, 4, 2, 2}, {2, 2, 1, 1}};
  for (const auto& r : roundings) {
    const MfI420Layout candidate = {up(width, r.lumaX), up(height, r.lumaY), up(width / 2, r.chromaX),
                                    up(height / 2, r.chromaY)};
    // For 1920 x 1080 the first two roundings need 3133440 bytes with 1088 rows. A buffer of
    // 3110400 bytes is too short for those and matches the third, with 1080 rows.
    const uint64_t total = uint64_t(candidate.yPitch) * candidate.yRows +
                           2 * uint64_t(candidate.chromaPitch) * candidate.chromaRows;
    if (total <= length) {
      *layout = candidate;
      return 0;
    }
  }
  return -1;
}

int MfMovie_Open(MovieHandleData* movie, const wchar_t* path) {
  if (path == nullptr || !StartMediaFoundation()) return -1;
  wchar_t copied[1536];
  const size_t units = sizeof(copied) / sizeof(copied[0]);
  std::wcsncpy(copied, path, units - 1);
  // wcsncpy writes no terminator when the path fills the buffer; a longer path is cut at 1535
  // characters.
  copied[units - 1] = 0;
  for (wchar_t* c = copied; *c != 0; ++c) {
    if (*c == L'/') *c = L'\\';
  }
  IMFSourceReader* reader = nullptr;
  wchar_t temporaryPath[1024] = L"";
  int temporary = 0;
  // The path is tried directly first. If that fails, a file inside an archive is written out to a
  // temporary file and opened from there; any other file fails, because complete stays false.
  if (FAILED(WinApi.MFCreateSourceReaderFromURL(copied, nullptr, &reader))) {
    reader = nullptr;
    void* stream = FileAccess_Open(copied, 0, 1, 0);
    if (stream == nullptr) return -1;
    bool complete = false;
    if (FileAccess_IsInArchive(stream))
      temporary = MovieTemporaryCopy_Write(stream, copied, temporaryPath, sizeof(temporaryPath), &complete);
    FileStream_Close(stream);
    if (!complete || FAILED(WinApi.MFCreateSourceReaderFromURL(temporaryPath, nullptr, &reader))) {
      if (temporary) WinApi_DeleteFile(temporaryPath);
      return -1;
    }
  }
  // The reader now belongs to MfMovie_OpenReader, which has released it if it fails, so the copy
  // can be deleted here. The sound track is loaded from the same file as the video.
  if (MfMovie_OpenReader(movie, reader, temporary ? temporaryPath : copied) != 0) {
    if (temporary) WinApi_DeleteFile(temporaryPath);
    return -1;
  }
  MfMovie* state = StateOf(movie);
  // Set after the open succeeded: from here on ReleaseState deletes the copy, and before it this
  // function does.
  state->temporary = temporary;
  std::wcscpy(state->temporaryPath, temporaryPath);
  return 0;
}

// Takes over the caller's reader reference whether it succeeds or fails. The movie handle receives
// its state pointer once all required steps have succeeded.
int MfMovie_OpenReader(MovieHandleData* movie, IMFSourceReader* reader, const wchar_t* soundPath) {
  if (reader == nullptr) return -1;
  WinApi_EnsureLoaded();
  auto* state = new (std::nothrow) MfMovie();
  if (state == nullptr || WinApi.MFCreateMediaType == nullptr) {
    reader->Release();
    delete state;
    return -1;
  }
  state->reader = reader;
  state->lastSampleTime = -1;
  state->lastReadFrame = -1;
  // The order is fixed: the output type needs the size and rate, and the buffers need the size.
  if (!ReadStreamFacts(state) || !SetOutputType(state) || !AllocatePictures(movie, state)) {
    BaseImage_Free(&movie->platform.frame);
    ReleaseState(state);
    return -1;
  }
  movie->platform.mf = state;
  movie->duration = state->duration;
  movie->frameImage = &movie->platform.frame;
  movie->frameWidth = state->width;
  movie->frameHeight = state->height;
  movie->frameCount = state->frameCount;
  movie->speedRate = 1.0;
  LoadSoundTrack(movie, soundPath);
  // The result is ignored on purpose of opening: without a first picture the movie still opens,
  // and later updates try again.
  MakePicture(movie, state);
  return 0;
}

// The state pointer is cleared first, so a second call does nothing. The sound handle goes before
// ReleaseState, as the track may still be reading the temporary file deleted there.
void MfMovie_Release(MovieHandleData* movie) {
  MfMovie* state = StateOf(movie);
  if (state == nullptr) return;
  movie->platform.mf = nullptr;
  if (movie->soundHandle >= 0) Handle_Delete(movie->soundHandle);
  movie->soundHandle = -1;
  BaseImage_Free(&movie->platform.frame);
  // A frame image pointer that has been set to something else is left alone.
  if (movie->frameImage == &movie->platform.frame) movie->frameImage = nullptr;
  ReleaseState(state);
}

int MfMovie_Update(MovieHandleData* movie) {
  MfMovie* state = StateOf(movie);
  if (state == nullptr) return -1;
  // While stopped, time stands still, but a picture still missing is made below and the callback
  // still runs.
  if (!movie->stopped) Advance(movie, state, System_GetMicroseconds());
  MakePicture(movie, state);
  if (movie->updateCallback != nullptr) {
    movie->updateCallback(movie, movie->updateUserValue);
    movie->callbackRan = 1;
  }
  return 0;
}

int MfMovie_Play(MovieHandleData* movie) {
  MfMovie* state = StateOf(movie);
  if (state == nullptr) return -1;
  MakePicture(movie, state);
  if (movie->soundHandle >= 0) Sound_Play(movie->soundHandle, 1, 0);
  // The clock is read after the picture is made, so the time spent decoding does not count as play
  // time. Play time restarts at the beginning of the current frame.
  movie->lastUpdateTime = System_GetMicroseconds();
  movie->playTime = FrameStart(state, state->currentFrame, 1000000);
  return 0;
}

int MfMovie_Pause(MovieHandleData* movie) {
  if (StateOf(movie) == nullptr) return -1;
  if (movie->soundHandle >= 0) Sound_Stop(movie->soundHandle);
  // Accounts for the time since the last update, so the movie rests on the frame due at the pause.
  MfMovie_Update(movie);
  return 0;
}

int MfMovie_Seek(MovieHandleData* movie, int milliseconds) {
  MfMovie* state = StateOf(movie);
  if (state == nullptr || milliseconds < 0) return -1;
  const int64_t frame = FrameAtMicroseconds(state, int64_t{milliseconds} * 1000);
  if (frame >= state->frameCount) return -1;
  // Milliseconds times 10000 are reader units: 1510 ms are 15 100 000. At 30/1 that is frame 45,
  // and SeekToFrame then sets the play time to the start of that frame, 1500 ms.
  if (FAILED(SetReaderPosition(state->reader, int64_t{milliseconds} * 10000))) return -1;
  SeekToFrame(movie, state, static_cast<int>(frame), true);
  MakePicture(movie, state);
  return 0;
}

int MfMovie_SetVolume(MovieHandleData* movie, int volume) {
  if (StateOf(movie) == nullptr) return -1;
  if (movie->soundHandle >= 0) Sound_SetVolumeCentibels(std::clamp(volume, 0, 10000), movie->soundHandle);
  return 0;
}

int MfMovie_SetSpeedRate(MovieHandleData* movie, double rate) {
  if (StateOf(movie) == nullptr) return -1;
  movie->speedRate = rate;
  // The track's frequency is scaled by the same rate that Advance applies to the clock, so both
  // keep in step: 44100 at 1.5 becomes 66150.
  if (movie->soundHandle >= 0) Sound_SetFrequency(SaturateDoubleToInt32(movie->soundFrequency * rate), movie->soundHandle);
  return 0;
}

int MfMovie_GetPlayState(MovieHandleData* movie) { return StateOf(movie) != nullptr ? movie->playing : -1; }

int MfMovie_GetTotalFrames(MovieHandleData* movie) {
  MfMovie* state = StateOf(movie);
  return state != nullptr ? state->frameCount : -1;
}

int64_t MfMovie_GetFrameTimeUs(MovieHandleData* movie) {
  MfMovie* state = StateOf(movie);
  return state != nullptr ? state->frameTime / 10 : -1;
}

int MfMovie_GetPositionMs(MovieHandleData* movie) {
  MfMovie* state = StateOf(movie);
  if (state == nullptr) return -1;
  // Asking for the position also advances the movie and runs its update callback. The result is
  // the start of the current frame, not the exact play time.
  MfMovie_Update(movie);
  return static_cast<int>(FrameStart(state, state->currentFrame, 1000));
}

// Shuts down after a successful start alone, to keep the two calls paired. The reset lets a later
// open start again, even after a failed start.
void MfMovie_Terminate() {
  if (g_mfStarted == 1 && WinApi.MFShutdown != nullptr) WinApi.MFShutdown();
  g_mfStarted = 0;
}

// Accepts a null movie. The plane pointers refer to buffers of the state and are valid until
// MfMovie_Release.
MfMovieInfo MfMovie_GetInfo(MovieHandleData* movie) {
  MfMovie* state = movie != nullptr ? StateOf(movie) : nullptr;
  if (state == nullptr) return {0, 0, 0, 0, 0, 0, nullptr, nullptr, 0, L""};
  return {state->numerator,   state->denominator,   state->frameTime, state->frameCount,
          state->currentFrame, state->lastReadFrame, state->yBuffer,   state->uvBuffer,
          state->planePitch,   state->temporary ? state->temporaryPath : L""};
}

}  // namespace DiVod
