// Movie handles and playback (see movie.h).
#include "media/sound/movie.h"

#include <cstdio>

#include "media/base/file_stream.h"
#include "media/base/log.h"
#include "media/base/saturate.h"
#include "media/sound/sound_convert.h"
#include "media/sound/sound_load.h"
#include "media/sound/sound_playback.h"
#include "media/sound/theora_decoder.h"
#include "media/system/system_time.h"

namespace DiVod {

namespace {

constexpr int kTheoraStockCount = 20;
constexpr int kStreamFile = 0;
constexpr int kStreamMemory = 1;

int g_initialized = 0;

// The log lines of an open that no back end takes: a file, a memory image.
constexpr const char16_t* kFileOpenFailed = u"ムービーファイルオープン処理時にエラーが発生しました";
constexpr const char16_t* kMemoryOpenFailed = u"ムービーファイルオープン処理時に失敗しました";

// 16.16 factor of a double, as the timing takes its rates.
int64_t Fixed16(double value) { return SaturateDoubleToInt32(value * 65536.0); }

// a x b / divisor with a 128-bit product; truncated towards zero.
int64_t MulDiv128(int64_t a, int64_t b, int64_t divisor) {
  return static_cast<int64_t>(static_cast<__int128>(a) * b / divisor);
}

constexpr int64_t kFrameScale = 65536000000LL;  // 1000000 microseconds x 65536

// The frame the play time shows, before the end is applied.
int64_t FrameAtPlayTime(const MovieHandleData* movie, int64_t playTime) {
  return MulDiv128(playTime, Fixed16(movie->framesPerSecond), kFrameScale);
}

// The first play time at which the timing shows the decoder's current frame, in 64 bits (so
// movies longer than 35 minutes 47 seconds seek and resume where they were). Rounding down
// instead would land a hair before the frame and show the one before it at the next update.
int64_t PlayTimeOfCurrentFrame(const MovieHandleData* movie) {
  const int64_t frame = Theora_GetCurrentFrame(movie->theoraDecoder);
  const int64_t factor = Fixed16(movie->framesPerSecond);
  if (frame <= 0 || factor <= 0) return 0;
  return static_cast<int64_t>((static_cast<__int128>(frame) * kFrameScale + factor - 1) / factor);
}

void CloseStream(MovieHandleData* movie) {
  if (!movie->stream) return;
  if (movie->streamKind == kStreamFile) {
    FileStream_Close(movie->stream);
  } else {
    MemStream_Close(movie->stream);
  }
  movie->stream = nullptr;
}

int OnMovieDelete(HandleHeader* record) {
  MovieHandleData* movie = reinterpret_cast<MovieHandleData*>(record);
  // The platform back ends' luma and chroma graphs go through the handle manager like any handle.
  if (movie->platformYGraph >= 0) Handle_Delete(movie->platformYGraph);
  if (movie->platformUvGraph >= 0) Handle_Delete(movie->platformUvGraph);
  movie->platformYGraph = movie->platformUvGraph = -1;
  MoviePlatform_Release(movie);
  if (movie->theoraFlag) {
    Theora_Close(movie->theoraDecoder);
    movie->theoraDecoder = nullptr;
    CloseStream(movie);
    if (movie->soundHandle >= 0) Handle_Delete(movie->soundHandle);
    movie->soundHandle = -1;
  }
  movie->frameImage = nullptr;
  return 0;
}

void OnMovieInit(HandleHeader* record) {
  MovieHandleData* movie = reinterpret_cast<MovieHandleData*>(record);
  movie->platformYGraph = movie->platformUvGraph = -1;
  movie->soundHandle = -1;
}

// Loads the movie's own file or image once more as its sound track (the Vorbis stream only).
void LoadSoundTrack(MovieHandleData* movie, const wchar_t* path, const void* memoryImage, int size) {
  SoundLoadParams params;
  Sound_InitLoadParams(&params);
  params.keepOnDeleteAll = 1;
  params.storageType = path ? 3 : 2;
  params.decoderOffMask = ~static_cast<int>(SoundConvertFlags_NoOggVorbis);
  params.movieAudio = 1;
  movie->soundHandle = path ? Sound_LoadFileW(&params, path, 1, -1, 0, nullptr)
                            : Sound_LoadMemImage(&params, 1, -1, memoryImage, size, 1, -1, 0, nullptr);
  if (movie->soundHandle < 0) {
    movie->soundHandle = -1;
    return;
  }
  movie->soundLength = static_cast<int>(Sound_GetLengthMs(movie->soundHandle));
  movie->soundFrequency = Sound_GetFrequency(movie->soundHandle);
  movie->soundOutlastsMovie = movie->length < movie->soundLength ? 1 : 0;
}

// The Theora back end: 0 when it plays the movie, -1 with the stream closed when it does not,
// -2 when the file holds a Theora stream that the decoder refuses as damaged. The platform's
// parsers are not given such a file: Wine's hangs on it when the movie is released.
int OpenTheora(MovieHandleData* movie, const wchar_t* path, const void* memoryImage, int size, int async) {
  const StreamFunctions* functions;
  if (path) {
    movie->stream = FileAccess_Open(path, 0, 1, 0);
    movie->streamKind = kStreamFile;
    functions = File_GetStreamFunctions();
  } else {
    movie->stream = MemStream_Open(memoryImage, static_cast<uint32_t>(size));
    movie->streamKind = kStreamMemory;
    functions = File_GetMemStreamFunctions();
  }
  if (!movie->stream) return -1;
  int damaged = 0;
  movie->theoraDecoder = Theora_Open(functions, movie->stream, kTheoraStockCount, async, &damaged);
  if (!movie->theoraDecoder) {
    CloseStream(movie);
    return damaged ? -2 : -1;
  }
  TheoraInfo info;
  Theora_GetInfo(movie->theoraDecoder, &info);
  movie->frameWidth = info.width;
  movie->frameHeight = info.height;
  movie->framesPerSecond = info.framesPerSecond;
  movie->frameCount = info.frameCount;
  // Held at the int's end: a slow movie of many frames outlasts 2^31 milliseconds.
  movie->length = SaturateDoubleToInt32((1000.0 / info.framesPerSecond) * info.frameCount);
  movie->theoraFlag = 1;
  LoadSoundTrack(movie, path, memoryImage, size);
  movie->speedRate = 1.0;
  movie->frameImage = Theora_GetFrameImage(movie->theoraDecoder);
  return 0;
}

bool SoundTrackPlaying(const MovieHandleData* movie) {
  return movie->soundHandle >= 0 && Sound_IsPlaying(movie->soundHandle) == 1;
}

// Starts a movie that was set running: the clock and sound track for Theora, else the platform.
void StartRunning(MovieHandleData* movie) {
  if (movie->theoraFlag) {
    movie->lastUpdateTime = System_GetMicroseconds();
    movie->playTime = PlayTimeOfCurrentFrame(movie);
    if (movie->soundHandle >= 0)
      Sound_Play(movie->soundHandle, movie->soundOutlastsMovie ? movie->playType : 1, 0);
  } else {
    MoviePlatform_Play(movie);
  }
}

void UpdateTheora(MovieHandleData* movie) {
  const int64_t now = System_GetMicroseconds();
  const int64_t elapsed = now - movie->lastUpdateTime;
  if (movie->speedRate < 0.999999999 || movie->speedRate > 1.0000000001) {
    movie->playTime += MulDiv128(elapsed, Fixed16(movie->speedRate), 65536);
  } else {
    movie->playTime += elapsed;
  }
  movie->lastUpdateTime = now;
  int64_t frame = FrameAtPlayTime(movie, movie->playTime);
  if (frame >= movie->frameCount) {
    frame = (movie->playType & kMoviePlayLoopBit) ? frame % movie->frameCount : movie->frameCount - 1;
  }
  const int current = Theora_GetCurrentFrame(movie->theoraDecoder);
  if (frame != current) {
    movie->frameChanged = 1;
    int steps = static_cast<int>(frame) - current;
    if (frame < current) {
      steps = movie->frameCount - current + static_cast<int>(frame);
      if (!movie->soundOutlastsMovie && movie->soundHandle >= 0) Sound_Play(movie->soundHandle, 1, 1);
    }
    Theora_AdvanceFrames(movie->theoraDecoder, steps);
    movie->lastFrameChange = now;
  } else if (current == movie->frameCount - 1 && !(movie->playType & kMoviePlayLoopBit) &&
             !SoundTrackPlaying(movie)) {
    movie->playing = 0;
    movie->stopped = 1;
  }
}

}  // namespace

int Movie_Initialize() {
  if (g_initialized) return -1;
  if (Handle_RegisterType(HandleType_Movie, sizeof(MovieHandleData), kMovieMaximum, OnMovieInit,
                          OnMovieDelete, nullptr, L"Movie") < 0) {
    return -1;
  }
  g_initialized = 1;
  return 0;
}

int Movie_Terminate() {
  if (!g_initialized) return -1;
  MoviePlatform_Terminate();
  Handle_UnregisterType(HandleType_Movie);
  g_initialized = 0;
  return 0;
}

int Movie_InitOpenParam(MovieOpenParams* params) {
  if (params == nullptr) return -1;
  for (int& option : params->options) option = 0;
  return 0;
}

int Movie_Open(int ownerGraph, const MovieOpenParams* params, const wchar_t* path, const void* memoryImage,
               int size, int* width, int* height, int movieOption, int, int async) {
  if (!HandleTypeTable[HandleType_Movie].registered && Movie_Initialize() < 0) return -1;
  if (path == nullptr && (memoryImage == nullptr || size <= 0)) {
    // No bytes to read are no Ogg Theora movie either.
    Log_AddUtf16(kMemoryOpenFailed);
    return -1;
  }
  const HandleId handle = Handle_Create(HandleType_Movie, 0, -1);
  if (handle < 0) return -1;
  MovieHandleData* movie = Movie_GetRecord(handle);
  movie->ownerGraph = ownerGraph;
  if (params) movie->openParams = *params;
  movie->forceRgb = movieOption != 0 ? 1 : 0;
  const int theora = OpenTheora(movie, path, memoryImage, size, async);
  if (theora < 0) {
    if (path == nullptr || theora == -2 || MoviePlatform_Open(movie, path) < 0) {
      Log_AddUtf16(path ? kFileOpenFailed : kMemoryOpenFailed);
      Handle_Delete(handle);
      return -1;
    }
  }
  if (width) *width = movie->frameWidth;
  if (height) *height = movie->frameHeight;
  movie->frameChanged = 0;
  movie->stopped = 1;
  movie->playing = 0;
  movie->playType = 1;
  return handle;
}

MovieHandleData* Movie_GetRecord(int movie) {
  if (movie < 0 || !HandleTypeTable[HandleType_Movie].registered) return nullptr;
  if ((movie & HandleTypeMask) >> HandleTypeShift != HandleType_Movie) return nullptr;
  HandleHeader* header = Handle_LookupNoLock(movie);
  if (header && header->pendingLoads > 0) {
    Handle_WaitLoaded(movie);
    header = Handle_LookupNoLock(movie);
  }
  return reinterpret_cast<MovieHandleData*>(header);
}

int Movie_Delete(int movie) {
  if (!Movie_GetRecord(movie)) return -1;
  return Handle_Delete(movie);
}

int Movie_Play(int handle, int playType, int resume) {
  MovieHandleData* movie = Movie_GetRecord(handle);
  if (!movie) return -1;
  if (playType == -1) playType = movie->playType;
  if (!movie->stopped || (resume == 1 && !movie->playing)) return 0;
  movie->frameChanged = 0;
  movie->stopped = 0;
  movie->playType = playType == 0 ? 1 : playType;
  movie->playing = 1;
  StartRunning(movie);
  return 0;
}

int Movie_Pause(int handle, int keep) {
  MovieHandleData* movie = Movie_GetRecord(handle);
  if (!movie) return -1;
  if (movie->stopped) return 0;
  if (movie->theoraFlag) {
    if (movie->soundHandle >= 0) Sound_Stop(movie->soundHandle);
    Movie_UpdateFrame(handle, 0);
  } else if (MoviePlatform_Pause(movie) < 0) {
    return 0;
  }
  movie->stopped = 1;
  if (!keep) movie->playing = 0;
  return 0;
}

int Movie_Seek(int handle, int milliseconds) {
  MovieHandleData* movie = Movie_GetRecord(handle);
  if (!movie) return -1;
  movie->frameChanged = 0;
  if (!movie->theoraFlag) return MoviePlatform_Seek(movie, milliseconds) < 0 ? -1 : 0;
  if (milliseconds >= movie->length) return -1;
  // A time before the start is the start, for the picture and the sound track alike.
  if (milliseconds < 0) milliseconds = 0;
  // The frame the timing names for that time, so the next update stays on it.
  Theora_SeekToFrame(movie->theoraDecoder, static_cast<int>(FrameAtPlayTime(movie, milliseconds * 1000LL)));
  movie->playTime = PlayTimeOfCurrentFrame(movie);
  if (movie->soundHandle >= 0) {
    if (movie->playing) Sound_Stop(movie->soundHandle);
    Sound_SetPositionMs(milliseconds, movie->soundHandle);
    if (movie->playing) Sound_Play(movie->soundHandle, 1, 0);
  }
  return 0;
}

int Movie_SetVolume(int volume, int handle) {
  MovieHandleData* movie = Movie_GetRecord(handle);
  if (!movie) return -1;
  if (!movie->theoraFlag) return MoviePlatform_SetVolume(movie, volume);
  if (movie->soundHandle >= 0) Sound_SetVolumeCentibels(volume, movie->soundHandle);
  return 0;
}

int Movie_SetSpeedRate(int handle, double rate) {
  MovieHandleData* movie = Movie_GetRecord(handle);
  if (!movie) return -1;
  if (!movie->theoraFlag) return MoviePlatform_SetSpeedRate(movie, rate);
  // The clock runs at the old rate up to now.
  if (!movie->stopped) UpdateTheora(movie);
  movie->speedRate = rate;
  if (movie->soundHandle >= 0) {
    Sound_SetFrequency(SaturateDoubleToInt32(movie->soundFrequency * rate), movie->soundHandle);
  }
  return 0;
}

int Movie_GetPlayState(int handle) {
  MovieHandleData* movie = Movie_GetRecord(handle);
  if (!movie) return -1;
  return movie->theoraFlag ? movie->playing : MoviePlatform_GetPlayState(movie);
}

int Movie_GetTotalFrames(int handle) {
  MovieHandleData* movie = Movie_GetRecord(handle);
  if (!movie) return -1;
  return movie->theoraFlag ? movie->frameCount : MoviePlatform_GetTotalFrames(movie);
}

int64_t Movie_GetFrameTimeUs(int handle) {
  MovieHandleData* movie = Movie_GetRecord(handle);
  if (!movie) return -1;
  if (!movie->theoraFlag) return MoviePlatform_GetFrameTimeUs(movie);
  // In 64 bits: a frame of a movie slower than one frame in 2147 seconds lasts more than an int holds.
  return static_cast<int64_t>(1000000.0 / movie->framesPerSecond);
}

int Movie_GetPositionMs(int handle) {
  MovieHandleData* movie = Movie_GetRecord(handle);
  if (!movie) return -1;
  if (!movie->theoraFlag) return MoviePlatform_GetPositionMs(movie);
  Movie_UpdateFrame(handle, 0);
  return SaturateDoubleToInt32(Theora_GetCurrentFrame(movie->theoraDecoder) * 1000.0 / movie->framesPerSecond);
}

int Movie_UpdateFrame(int handle, int) {
  MovieHandleData* movie = Movie_GetRecord(handle);
  if (!movie) return -1;
  if (!movie->theoraFlag) return MoviePlatform_Update(movie);
  if (!movie->stopped) UpdateTheora(movie);
  if (movie->updateCallback) {
    // The callback asks the decoder for the outputs it takes, and only when the picture is new.
    movie->updateCallback(movie, movie->updateUserValue);
    movie->callbackRan = 1;
  } else {
    movie->frameImage = Theora_GetFrameImage(movie->theoraDecoder);
  }
  return 0;
}

int Movie_SetUpdateCallback(int handle, MovieUpdateCallback callback, intptr_t userValue) {
  MovieHandleData* movie = Movie_GetRecord(handle);
  if (!movie) return -1;
  movie->updateCallback = callback;
  movie->updateUserValue = userValue;
  return 0;
}

int Movie_RequestTheoraRefresh(int handle) {
  MovieHandleData* movie = Movie_GetRecord(handle);
  if (!movie) return -1;
  if (movie->theoraFlag) Theora_RequestRefresh(movie->theoraDecoder);
  return 0;
}

namespace {

template <typename Visit>
int ForEachMovie(Visit visit) {
  if (!g_initialized) return -1;
  const HandleTypeEntry& type = HandleTypeTable[HandleType_Movie];
  for (int slot = 0; slot < type.maximum; ++slot) {
    HandleHeader* header = type.slots ? type.slots[slot] : nullptr;
    if (header) visit(header->handle, reinterpret_cast<MovieHandleData*>(header));
  }
  return 0;
}

}  // namespace

int Movie_PauseAll() {
  return ForEachMovie([](int handle, MovieHandleData* movie) {
    if (movie->stopped) return;
    if (movie->theoraFlag) {
      if (movie->soundHandle >= 0) Sound_Stop(movie->soundHandle);
      Movie_UpdateFrame(handle, 0);
      movie->stopped = 1;
    } else if (MoviePlatform_Pause(movie) == 0) {
      movie->stopped = 1;
    }
  });
}

int Movie_ResumeAll() {
  return ForEachMovie([](int, MovieHandleData* movie) {
    if (!movie->stopped || !movie->playing) return;
    movie->frameChanged = 0;
    movie->stopped = 0;
    if (movie->playType == 0) movie->playType = 1;
    StartRunning(movie);
  });
}

}  // namespace DiVod
