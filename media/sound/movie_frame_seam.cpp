// stand-in for the movie module (see movie_frame_seam.h).
#include "media/sound/movie_frame_seam.h"

#include <cstring>

namespace DiVod {

namespace {

constexpr int kMovieMaximum = 256;

MovieFrameSource g_source;
int g_sourceSet = 0;

// Registered as the delete callback of the movie type, so Handle_Delete reaches the pixels through
// it. frameImage points into the record's own frameStorage, so it is cleared together with the
// storage.
int OnMovieDelete(HandleHeader* record) {
  MovieHandleData* movie = reinterpret_cast<MovieHandleData*>(record);
  BaseImage_Free(&movie->frameStorage);
  movie->frameImage = nullptr;
  return 0;
}

// Registers the movie type on the first open that needs it; later opens find it registered and get
// 0. A negative result makes Movie_Open fail before it creates a handle.
int EnsureMovieType() {
  if (HandleTypeTable[HandleType_Movie].registered) return 0;
  return Handle_RegisterType(HandleType_Movie, sizeof(MovieHandleData), kMovieMaximum, nullptr, OnMovieDelete,
                             nullptr, L"Movie");
}

// Paints the record's current frameIndex into its image. Without a source or a paint function the
// picture stays as it was.
void PaintFrame(MovieHandleData* movie) {
  if (g_sourceSet && g_source.paint) g_source.paint(movie->frameImage, movie->frameIndex, g_source.user);
}

}  // namespace

// Null only clears the flag: g_source keeps its last values, but opens fail and painting stops.
// The copy is shallow, so whatever user points to must stay valid while frames are painted.
void MovieTestSeam_SetSource(const MovieFrameSource* source) {
  g_sourceSet = source != nullptr;
  if (source) g_source = *source;
}

int Movie_Open(int graph, const MovieOpenParams*, const wchar_t* path, const void* memoryImage, int,
               int* width, int* height, int) {
  if (!g_sourceSet || (path == nullptr && memoryImage == nullptr)) return -1;
  if (g_source.width <= 0 || g_source.height <= 0 || EnsureMovieType() < 0) return -1;
  const HandleId handle = Handle_Create(HandleType_Movie, 0, -1);
  if (handle < 0) return -1;
  MovieHandleData* movie = Movie_GetRecord(handle);
  // The handle already exists here, so a failed allocation has to delete it before returning.
  if (BaseImage_AllocXRGB8(g_source.width, g_source.height, &movie->frameStorage) < 0) {
    Handle_Delete(handle);
    return -1;
  }
  movie->frameImage = &movie->frameStorage;
  movie->frameWidth = g_source.width;
  movie->frameHeight = g_source.height;
  movie->sideBySideAlpha = g_source.sideBySideAlpha;
  // The type is registered without an init callback, so the -1 that means no graph has to be set
  // here.
  movie->platformYGraph = -1;
  movie->platformUvGraph = -1;
  movie->speedRate = 1.0;
  movie->volume = 255;
  (void)graph;
  // Frame 0 is painted during the open, so there is a picture before the first update. frameImage
  // must be set by now, because PaintFrame draws through it.
  PaintFrame(movie);
  if (width) *width = g_source.width;
  if (height) *height = g_source.height;
  return handle;
}

MovieHandleData* Movie_GetRecord(int movie) {
  if (movie < 0 || !HandleTypeTable[HandleType_Movie].registered) return nullptr;
  return reinterpret_cast<MovieHandleData*>(Handle_LookupNoLock(movie));
}

int Movie_Delete(int movie) {
  if (!Movie_GetRecord(movie)) return -1;
  return Handle_Delete(movie);
}

int Movie_SetUpdateCallback(int movie, MovieUpdateCallback callback, intptr_t userValue) {
  MovieHandleData* record = Movie_GetRecord(movie);
  if (!record) return -1;
  record->updateCallback = callback;
  record->updateUserValue = userValue;
  return 0;
}

int Movie_UpdateFrame(int movie, int) {
  MovieHandleData* record = Movie_GetRecord(movie);
  if (!record) return -1;
  // Stops at the last frame and does not loop: with frameCount 3, updates move the index 0, 1, 2
  // and then leave it at 2. playState is not consulted, so a paused movie advances too.
  if (g_sourceSet && record->frameIndex + 1 < g_source.frameCount) {
    ++record->frameIndex;
    PaintFrame(record);
  }
  // Runs on every update, even when the index did not move.
  if (record->updateCallback) record->updateCallback(record, record->updateUserValue);
  return 0;
}

int Movie_Play(int movie, int, int) {
  MovieHandleData* record = Movie_GetRecord(movie);
  if (!record) return -1;
  record->playState = 1;
  return 0;
}

int Movie_Pause(int movie, int) {
  MovieHandleData* record = Movie_GetRecord(movie);
  if (!record) return -1;
  record->playState = 0;
  return 0;
}

// Only the reported position changes; the frame index and the picture stay where they are.
int Movie_Seek(int movie, int milliseconds) {
  MovieHandleData* record = Movie_GetRecord(movie);
  if (!record) return -1;
  record->positionMs = milliseconds;
  return 0;
}

int Movie_SetVolume(int volume, int movie) {
  MovieHandleData* record = Movie_GetRecord(movie);
  if (!record) return -1;
  record->volume = volume;
  return 0;
}

int Movie_SetSpeedRate(int movie, double rate) {
  MovieHandleData* record = Movie_GetRecord(movie);
  if (!record) return -1;
  record->speedRate = rate;
  return 0;
}

int Movie_GetPlayState(int movie) {
  MovieHandleData* record = Movie_GetRecord(movie);
  return record ? record->playState : -1;
}

// The handle is only checked; the count comes from the shared source, so setting another source
// changes the answer for movies already open.
int Movie_GetTotalFrames(int movie) { return Movie_GetRecord(movie) ? g_source.frameCount : -1; }

int64_t Movie_GetFrameTimeUs(int movie) { return Movie_GetRecord(movie) ? g_source.frameTimeUs : -1; }

int Movie_GetPositionMs(int movie) {
  MovieHandleData* record = Movie_GetRecord(movie);
  return record ? record->positionMs : -1;
}

}  // namespace DiVod
