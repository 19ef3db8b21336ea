// The DirectShow movie back end (see dshow_movie_win.h).
#include "media/windows/sound/dshow_movie_win.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <new>

#include "media/base/file_stream.h"
#include "media/base/log.h"
#include "media/base/memory.h"
#include "media/base/win_api.h"
#include "media/sound/movie.h"
#include "media/sound/theora_decoder.h"
#include "media/windows/sound/bounded_call_win.h"
#include "media/windows/sound/dshow_movie_render.h"
#include "media/windows/sound/movie_temporary_copy_win.h"

namespace DiVod {

// Plays a movie through a DirectShow filter graph whose video ends in the library's own renderer.
// Opening builds the graph, renders the file or a temporary copy of it, measures its timing, and
// only then ties this state to the movie record. The calls for play, seek, volume and position
// fetch the state from the record and pass the request to the matching graph interface. Update
// brings the renderer's frames to the record's callback under the frame lock. Every way out ends
// in one release path, which stops the graph before letting go of its objects and the temporary
// file.
struct DShowMovie {
  IGraphBuilder* graph;
  IMediaControl* control;
  IMediaSeeking* seeking;
  IBasicAudio* audio;
  D_CMovieRender* renderer;
  // Taken in media time at open; GetPlayState compares the running position with it to see the
  // end.
  int64_t stopPosition;  // 100 ns
  int frameCount;
  int64_t frameTime;  // 100 ns
  wchar_t path[1536];
  // Nonzero when temporaryPath names a file that has to be deleted with the state.
  int temporary;
  wchar_t temporaryPath[1024];
};

namespace {

// 10,000,000 units of 100 ns divided by 60, with the fraction cut off.
constexpr int64_t kSixtiethOfSecond = 166666;

DShowMovie* StateOf(MovieHandleData* movie) { return movie->platform.dshow; }

// Given to the renderer as a function, not as a value; answers 0 when the graph services offer no
// shader model.
int ShaderModel() {
  const TheoraGraphServices* services = Theora_GetGraphServices();
  return services->shaderModel != nullptr ? services->shaderModel() : 0;
}

// Takes a state from any stage of opening, so each pointer may be null. The interfaces got from
// the graph go before the graph itself, and the state's own reference to the renderer goes last.
void ReleaseObjects(DShowMovie* state) {
  for (IUnknown* object : {static_cast<IUnknown*>(state->audio), static_cast<IUnknown*>(state->seeking),
                           static_cast<IUnknown*>(state->control), static_cast<IUnknown*>(state->graph)}) {
    if (object != nullptr) object->Release();
  }
  if (state->renderer != nullptr) state->renderer->Release();
}

// On the thread of a Stop that came back late: the graph goes, then the file its parser read.
// The file is deleted by the kernel's function taken at hand-over, since the library may have
// ended meanwhile and released its table.
struct LeftMovie {
  DShowMovie* state;
  decltype(WinApi.DeleteFileW) deleteFile;
};

void ReleaseLeftMovie(void* leftovers) {
  auto* left = static_cast<LeftMovie*>(leftovers);
  ReleaseObjects(left->state);
  if (left->state->temporary && left->deleteFile != nullptr) left->deleteFile(left->state->temporaryPath);
  delete left->state;
  delete left;
}

// Ends the state for good; callers must not use it afterwards. Without a control interface the
// graph was never run, so there is nothing to stop. The temporary file is deleted only after the
// graph is released, since its parser may have the file open until then.
void ReleaseState(DShowMovie* state) {
  // A graph whose Stop does not come back in time is left to the thread still inside it, whole: its
  // filters, the renderer and the file its parser may still read go with it, released there once
  // that Stop comes back.
  BoundedCallJob* lateStop = state->control != nullptr ? DShow_StopWithinLimit(state->control) : nullptr;
  if (lateStop != nullptr) {
    Log_AddFormatWide(L"DirectShow のグラフが止まらないため、そのまま残します : %s", state->path);
    // The record carries the state and the delete function together, because the hand-over takes a
    // single pointer.
    auto* left = new (std::nothrow) LeftMovie{state, WinApi.DeleteFileW};
    BoundedCall_HandOver(lateStop, left != nullptr ? ReleaseLeftMovie : nullptr, left);
    return;
  }
  ReleaseObjects(state);
  if (state->temporary) WinApi_DeleteFile(state->temporaryPath);
  delete state;
}

// Copies an archive member to a temporary file of the same extension.
bool CopyToTemporary(void* stream, const wchar_t* path, DShowMovie* state) {
  bool complete = false;
  // The result is kept even when the copy is incomplete, so ReleaseState can still remove what was
  // written; complete alone decides whether the file is rendered. The path's size is passed in
  // bytes, not characters.
  state->temporary = MovieTemporaryCopy_Write(stream, path, state->temporaryPath, sizeof(state->temporaryPath), &complete);
  return complete;
}

// The stop position, frame count and frame time of a rendered graph.
void MeasureTiming(DShowMovie* state) {
  IMediaSeeking* seeking = state->seeking;
  LONGLONG stop = 0, frames = 0, duration = 0;
  // Read before the time format changes, because the interface answers in the format currently
  // set.
  seeking->GetStopPosition(&stop);
  if (SUCCEEDED(seeking->SetTimeFormat(&TIME_FORMAT_FRAME))) {
    if (FAILED(seeking->GetStopPosition(&frames))) frames = 0;
    // Media time is set again before the duration is read, and it stays set: Seek, GetPositionMs
    // and GetPlayState count on 100 ns units.
    seeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME);
  }
  seeking->GetDuration(&duration);
  int64_t perFrame = 0;
  const AM_MEDIA_TYPE& type = state->renderer->ConnectedType();
  // The format block is read as a video header only when it is large enough to hold one; otherwise
  // perFrame stays 0 and FrameTiming falls back to its default.
  if (state->renderer->IsConnected() && type.pbFormat != nullptr && type.cbFormat >= sizeof(VIDEOINFOHEADER))
    perFrame = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat)->AvgTimePerFrame;
  state->stopPosition = stop;
  DShowMovie_FrameTiming(stop, frames, duration, perFrame, &state->frameTime, &state->frameCount);
}

// Always returns -1, so a failing step of opening can log, release and return in one statement.
int OpenFailed(DShowMovie* state, const char* message) {
  Log_AddNarrow(message);
  ReleaseState(state);
  return -1;
}

// Makes the Y and UV graphs once and copies the buffers into them.
void TransferPlanes(MovieHandleData* movie, D_CMovieRender* renderer) {
  const TheoraGraphServices* services = Theora_GetGraphServices();
  if (services->makeGraph == nullptr || services->transfer == nullptr) return;
  // A negative handle means that no graph exists yet. The graph is kept in the record for later
  // updates, and a failed creation is tried again at the next one.
  if (movie->platformYGraph < 0) {
    movie->platformYGraph = services->makeGraph(renderer->yWidth, renderer->yHeight, 1);
    if (movie->platformYGraph >= 0 && services->setDeleteNotify)
      services->setDeleteNotify(movie->platformYGraph, &movie->platformYGraph);
  }
  if (movie->platformUvGraph < 0) {
    movie->platformUvGraph = services->makeGraph(renderer->uvWidth, renderer->uvHeight, 2);
    if (movie->platformUvGraph >= 0 && services->setDeleteNotify)
      services->setDeleteNotify(movie->platformUvGraph, &movie->platformUvGraph);
  }
  const uint8_t* planes = renderer->yuvBuffer;
  if (movie->platformYGraph >= 0)
    services->transfer(movie->platformYGraph, planes, renderer->yPitch, renderer->yWidth, renderer->yHeight, 1);
  // The UV plane follows the Y plane directly in the same buffer: with a Y pitch of 640 and a
  // height of 480 it starts at byte 307,200. The product is formed in size_t.
  if (movie->platformUvGraph >= 0)
    services->transfer(movie->platformUvGraph, planes + static_cast<size_t>(renderer->yPitch) * renderer->yHeight,
                       renderer->uvPitch, renderer->uvWidth, renderer->uvHeight, 2);
}

}  // namespace

// With a stop position of 100,000,000 (10 s) and 300 counted frames, a frame lasts 333,333 units.
// Uncounted, a header time of 333,333 gives 300 frames, and no header time gives 100,000,000 /
// 166,666 = 600. Both choices for the uncounted case are positive, so the last division never
// meets zero.
void DShowMovie_FrameTiming(int64_t stop, int64_t frames, int64_t duration, int64_t averageTimePerFrame,
                            int64_t* frameTime, int* frameCount) {
  if (frames > 0) {
    *frameCount = static_cast<int>(frames);
    *frameTime = duration != 0 ? stop / frames : kSixtiethOfSecond;
    return;
  }
  *frameTime = averageTimePerFrame > 0 ? averageTimePerFrame : kSixtiethOfSecond;
  *frameCount = static_cast<int>(stop / *frameTime);
}

// The state starts zeroed, so every failure after its allocation can go through ReleaseState. The
// movie record is written only once everything has succeeded; a failed open leaves it as it was.
int DShowMovie_Open(MovieHandleData* movie, const wchar_t* path) {
  WinApi_EnsureLoaded();
  if (path == nullptr) return -1;
  auto* state = new (std::nothrow) DShowMovie();
  if (state == nullptr) return -1;
  if (FAILED(WinApi_CreateComObject(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                    reinterpret_cast<void**>(&state->graph), nullptr))) {
    // A pointer from a failed call is cleared, since ReleaseObjects releases whatever is not null.
    state->graph = nullptr;
    return OpenFailed(state, "CoCreateInstance Error : CLSID_FilterGraph\n");
  }
  // The renderer joins the graph before the file is rendered, because RenderFile tries filters
  // already in the graph before others.
  state->renderer = new (std::nothrow) D_CMovieRender(ShaderModel);
  if (state->renderer == nullptr || FAILED(state->graph->AddFilter(state->renderer, L"MovieRenderer")))
    return OpenFailed(state, "Could not add renderer filter to graph!\n");
  if (FAILED(state->graph->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&state->audio)))) {
    state->audio = nullptr;
    return OpenFailed(state, "QueryInterface Error : IID_IBasicAudio\n");
  }
  if (FAILED(state->graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&state->control)))) {
    state->control = nullptr;
    return OpenFailed(state, "QueryInterface Error : IID_IMediaControl\n");
  }
  if (FAILED(state->graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&state->seeking)))) {
    state->seeking = nullptr;
    return OpenFailed(state, "QueryInterface Error : IID_IMediaSeeking\n");
  }

  const size_t units = sizeof(state->path) / sizeof(state->path[0]);
  // Copies at most 1535 characters; the zeroed last element ends the string even when the path
  // fills the rest.
  std::wcsncpy(state->path, path, units - 1);
  for (wchar_t* c = state->path; *c != 0; ++c) {
    if (*c == L'/') *c = L'\\';
  }
  bool rendered = false;
  // The stream serves to find out whether the path leads into an archive and, if so, to copy the
  // member out. A plain file is opened by the graph itself, which is also tried when this open
  // fails.
  void* stream = FileAccess_Open(state->path, 0, 1, 0);
  if (stream != nullptr && FileAccess_IsInArchive(stream)) {
    rendered = CopyToTemporary(stream, state->path, state) &&
               SUCCEEDED(state->graph->RenderFile(state->temporaryPath, nullptr));
  } else {
    rendered = SUCCEEDED(state->graph->RenderFile(state->path, nullptr));
  }
  if (stream != nullptr) FileStream_Close(stream);
  // A file without a picture leaves the renderer unconnected: nothing to show.
  if (!rendered || !state->renderer->IsConnected() || state->renderer->frameBuffer == nullptr) {
    Log_AddNarrow("RenderFile faired!\n");
    Log_AddFormatWide(L"Movie File Open Error : %s", state->path);
    ReleaseState(state);
    return -1;
  }

  MeasureTiming(state);
  movie->platform.dshow = state;
  movie->duration = state->stopPosition;
  // The frame image lies inside the record itself, so the record must stay at its address while
  // frameImage points there.
  state->renderer->BindFrameImage(&movie->platform.frame);
  movie->frameImage = &movie->platform.frame;
  movie->frameWidth = state->renderer->width;
  movie->frameHeight = state->renderer->height;
  movie->speedRate = 1.0;
  return 0;
}

// A second call finds no state and does nothing. The frame description is cleared before the
// renderer goes, as it refers to the renderer's picture. A frameImage that points elsewhere is
// left alone.
void DShowMovie_Release(MovieHandleData* movie) {
  DShowMovie* state = StateOf(movie);
  if (state == nullptr) return;
  movie->platform.dshow = nullptr;
  if (movie->frameImage == &movie->platform.frame) movie->frameImage = nullptr;
  movie->platform.frame = {};
  ReleaseState(state);
}

int DShowMovie_Update(MovieHandleData* movie) {
  DShowMovie* state = StateOf(movie);
  if (state == nullptr) return -1;
  D_CMovieRender* renderer = state->renderer;
  // Noted before the callback is looked at, so that a movie without a callback still learns of a
  // new frame.
  if (renderer->TakeNewFrame()) movie->frameChanged = 1;
  if (movie->updateCallback == nullptr) return 0;
  // Held through the callback too, so the picture stays put while the callback uses it; a slow
  // callback keeps the lock for as long as it runs.
  D_CAutoLock lock(renderer->FrameLock());
  // Without a YUV buffer the callback gets the picture through frameImage; with one, the planes go
  // into the record's two graphs first. Either way it runs at each update, whether or not a new
  // frame came.
  if (renderer->frameBuffer != nullptr && renderer->yuvBuffer == nullptr) {
    renderer->BindFrameImage(&movie->platform.frame);
    movie->frameImage = &movie->platform.frame;
    movie->updateCallback(movie, movie->updateUserValue);
    movie->callbackRan = 1;
  } else if (renderer->yuvBuffer != nullptr) {
    TransferPlanes(movie, renderer);
    movie->updateCallback(movie, movie->updateUserValue);
    movie->callbackRan = 1;
  }
  return 0;
}

// Run may answer S_FALSE while the graph is still changing state; that counts as success here.
int DShowMovie_Play(MovieHandleData* movie) {
  DShowMovie* state = StateOf(movie);
  return state != nullptr && SUCCEEDED(state->control->Run()) ? 0 : -1;
}

int DShowMovie_Pause(MovieHandleData* movie) {
  DShowMovie* state = StateOf(movie);
  return state != nullptr && SUCCEEDED(state->control->Pause()) ? 0 : -1;
}

// Returns 0 once the request was passed on, whatever the graph answered. Only the current position
// is given; the stop position stays as it is.
int DShowMovie_Seek(MovieHandleData* movie, int milliseconds) {
  DShowMovie* state = StateOf(movie);
  if (state == nullptr || state->seeking == nullptr || milliseconds < 0) return -1;
  // Widened before multiplying: 300,000 ms become 3,000,000,000 units, more than 32 bits hold with
  // a sign.
  LONGLONG current = int64_t{milliseconds} * 10000;
  state->seeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
  return 0;
}

int DShowMovie_SetVolume(MovieHandleData* movie, int volume) {
  DShowMovie* state = StateOf(movie);
  if (state == nullptr) return -1;
  // DirectShow counts volume in hundredths of a decibel from -10000 (silence) to 0 (full): 10000
  // gives 0, 7000 gives -3000, and values outside the range are clamped first.
  state->audio->put_Volume(std::clamp(volume, 0, 10000) - 10000);
  return 0;
}

int DShowMovie_SetSpeedRate(MovieHandleData* movie, double rate) {
  DShowMovie* state = StateOf(movie);
  if (state == nullptr) return -1;
  // Changes the graph only; the record's speedRate is not updated here.
  state->seeking->SetRate(rate);
  return 0;
}

int DShowMovie_GetPlayState(MovieHandleData* movie) {
  DShowMovie* state = StateOf(movie);
  if (state == nullptr) return -1;
  // A graph is not stopped by the end of its stream: a running one whose position has reached the
  // stop position has ended too, or a non-looping movie would count as playing for ever.
  OAFilterState graphState = State_Paused;
  // Waits up to a second for a state change to finish. A graph still between states does not
  // answer S_OK, and the end check is then skipped for this call.
  if (state->control->GetState(1000, &graphState) == S_OK && (movie->playType & kMoviePlayLoopBit) == 0 &&
      graphState != State_Paused) {
    LONGLONG current = 0;
    if (SUCCEEDED(state->seeking->GetCurrentPosition(&current)) && current >= state->stopPosition) {
      movie->playing = 0;
      movie->stopped = 1;
    }
  }
  return movie->playing;
}

int DShowMovie_GetTotalFrames(MovieHandleData* movie) {
  DShowMovie* state = StateOf(movie);
  return state != nullptr && state->graph != nullptr ? state->frameCount : -1;
}

int64_t DShowMovie_GetFrameTimeUs(MovieHandleData* movie) {
  DShowMovie* state = StateOf(movie);
  // From 100 ns units to microseconds: 333,333 becomes 33,333.
  return state != nullptr ? state->frameTime / 10 : -1;
}

int DShowMovie_GetPositionMs(MovieHandleData* movie) {
  DShowMovie* state = StateOf(movie);
  LONGLONG current = 0;
  if (state == nullptr || state->seeking == nullptr || FAILED(state->seeking->GetCurrentPosition(&current))) return -1;
  // 10,000 units make a millisecond, and the rest is cut: 15,009,999 gives 1500.
  return static_cast<int>(current / 10000);
}

// The renderer and the temporary path still belong to the state, so both are valid only until the
// movie is released.
DShowMovieInfo DShowMovie_GetInfo(MovieHandleData* movie) {
  DShowMovie* state = movie != nullptr ? StateOf(movie) : nullptr;
  if (state == nullptr) return {nullptr, 0, 0, 0, L""};
  return {state->renderer, state->stopPosition, state->frameTime, state->frameCount,
          state->temporary ? state->temporaryPath : L""};
}

}  // namespace DiVod
