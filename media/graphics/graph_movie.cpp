// Movie graphs (see graph_movie.h).
#include "media/graphics/graph_movie.h"

#include <cstring>

#include "media/base/log.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_transfer.h"
#include "media/graphics/graphics_system.h"
#include "media/sound/movie.h"
#include "media/sound/theora_decoder.h"

namespace DiVod {

namespace {

// The bound movie of a valid graph through `movie`: 1 bound, 0 none, -1 invalid graph.
int BoundMovie(int graph, int* movie) {
  GraphHandleData* record = GraphHandle_GetRecord(graph, 0);
  if (!record || !record->orig) return -1;
  *movie = record->orig->movieHandle;
  return *movie >= 0 ? 1 : 0;
}

template <typename Call>
auto ForwardToMovie(int graph, Call call) -> decltype(call(0)) {
  int movie = -1;
  const int bound = BoundMovie(graph, &movie);
  if (bound <= 0) return bound;
  return call(movie);
}

// Left half of a side-by-side frame as colour, right half as alpha.
void SplitSideBySide(const BASEIMAGE* frame, BASEIMAGE* colour, BASEIMAGE* alpha) {
  *colour = *frame;
  colour->width = frame->width / 2;
  *alpha = *colour;
  alpha->pixels = frame->pixels + static_cast<intptr_t>(frame->width / 2) * frame->format.bytesPerPixel;
}

void CopyFrameToMemoryGraph(MovieHandleData* movie, GraphHandleData* record) {
  const BASEIMAGE* frame = movie->frameImage;
  MEMIMG* image = &record->memImage;
  if (!frame || !frame->pixels || !MemImg_IsValid(image)) return;
  const int bytesPerPixel = image->base->bytesPerPixel;
  if (movie->platformState != 2 && !movie->sideBySideAlpha && frame->format.bytesPerPixel == bytesPerPixel &&
      frame->format.colorBitDepth == bytesPerPixel * 8 && frame->width <= image->width &&
      frame->height <= image->height) {
    // Same pixel layout: rows copied as they are.
    const size_t rowBytes = static_cast<size_t>(frame->width) * bytesPerPixel;
    for (int row = 0; row < frame->height; ++row) {
      std::memcpy(image->pixels + static_cast<intptr_t>(row) * image->base->pitch,
                  frame->pixels + static_cast<intptr_t>(row) * frame->pitch, rowBytes);
    }
  } else if (!movie->sideBySideAlpha) {
    MemImg_CopyFromBaseImage(frame, nullptr, image, 0, 0, record->width, record->height, 0, 0, 0);
  } else {
    BASEIMAGE colour, alpha;
    SplitSideBySide(frame, &colour, &alpha);
    MemImg_CopyFromBaseImage(&colour, &alpha, image, 0, 0, record->width, record->height, 0, 0, 0);
  }
  movie->frameShown = 1;
}

void CopyFrameToTextureGraph(MovieHandleData* movie, GraphHandleData* record) {
  // A decoder that keeps its picture on the device hands it over there, unless the alpha half
  // must be split off first.
  if (movie->theoraFlag && movie->theoraDecoder != nullptr && !movie->sideBySideAlpha &&
      Theora_GetYuvSurface(movie->theoraDecoder) != nullptr) {
    Graphics_Hardware_CopyMovieFrameSurface_PF(movie, record);
    movie->frameShown = 1;
    return;
  }
  const BASEIMAGE* frame = movie->frameImage;
  if (!frame || !frame->pixels) return;
  const IntRect rect = {record->usePosX, record->usePosY, record->usePosX + record->width,
                        record->usePosY + record->height};
  if (movie->sideBySideAlpha) {
    BASEIMAGE colour, alpha;
    SplitSideBySide(frame, &colour, &alpha);
    GraphImage_TransferBaseImage(&rect, 0, 0, record->header.handle, &colour, &alpha, 0, 0, 0, 0);
  } else {
    GraphImage_TransferBaseImage(&rect, 0, 0, record->header.handle, frame, nullptr, 0, 0, 0, 0);
  }
  movie->frameShown = 1;
}

}  // namespace

int GraphMovie_Play(int graph, int playType, int resume) {
  return ForwardToMovie(graph, [&](int movie) { return Movie_Play(movie, playType, resume); });
}
int GraphMovie_Pause(int graph, int flag) {
  return ForwardToMovie(graph, [&](int movie) { return Movie_Pause(movie, flag); });
}
int GraphMovie_Seek(int graph, int milliseconds) {
  return ForwardToMovie(graph, [&](int movie) { return Movie_Seek(movie, milliseconds); });
}
int GraphMovie_SetVolume(int volume, int graph) {
  return ForwardToMovie(graph, [&](int movie) { return Movie_SetVolume(volume, movie); });
}
int GraphMovie_SetPlaybackRate(int graph, double rate) {
  return ForwardToMovie(graph, [&](int movie) { return Movie_SetSpeedRate(movie, rate); });
}
int GraphMovie_GetPlayState(int graph) {
  return ForwardToMovie(graph, [](int movie) { return Movie_GetPlayState(movie); });
}
int GraphMovie_GetFrameCount(int graph) {
  return ForwardToMovie(graph, [](int movie) { return Movie_GetTotalFrames(movie); });
}
int64_t GraphMovie_GetFrameDuration(int graph) {
  return ForwardToMovie(graph, [](int movie) { return Movie_GetFrameTimeUs(movie); });
}
int GraphMovie_GetPosition(int graph) {
  return ForwardToMovie(graph, [](int movie) { return Movie_GetPositionMs(movie); });
}

int GraphBuild_OpenMovie(GraphLoadJob* job, int graph, const wchar_t* fileName, const void* memoryImage,
                         int memorySize, int textureFlag, int, int, int loaderThread) {
  int width = 0, height = 0;
  const int movieHandle =
      Movie_Open(graph, &job->params.movie, fileName, memoryImage, memorySize, &width, &height, loaderThread);
  MovieHandleData* movie = movieHandle >= 0 ? Movie_GetRecord(movieHandle) : nullptr;
  if (!movie) {
    Log_AddFormatUtf16(L"Image File Load Error : %s \n", fileName ? fileName : L"");
    return -1;
  }
  GraphCreateParams& params = job->params.create;
  params.colorBitDepth = g_GraphicsSystem.colorBits != 0 ? g_GraphicsSystem.colorBits : 16;
  params.alphaChannelFlag = movie->platformAlpha && !movie->theoraFlag && movie->platformAlphaOutput ? 1 : 0;
  params.channelCount = params.channelBitDepth = 0;
  params.alphaTestFlag = params.cubeMapFlag = params.managedTextureFlag = params.mipCount = 0;
  params.reservedOption = 1;
  params.platformTextureFormat = 0;
  if (!movie->sideBySideAlpha && GraphicsCaps_HasShaderSupport() &&
      (!movie->platformAlpha || !movie->platformAlphaOutput)) {
    params.drawableAlphaFlag = params.drawableFloatFlag = params.drawableMipCount = 0;
    params.drawableChannelCount = params.depthBufferFlag = params.depthBufferBitDepth = 0;
    params.multisampleCount = params.multisampleQuality = 0;
    params.drawableFlag = 1;
  }
  const int graphWidth = movie->sideBySideAlpha ? width / 2 : width;
  const int alpha = movie->sideBySideAlpha || params.alphaChannelFlag ? 1 : 0;
  if (GraphHandle_SetupImage(&params, graph, graphWidth, height, textureFlag, alpha, 0, 0, 0, -1,
                             loaderThread) < 0) {
    Log_AddFormatUtf16(L"Graph Handle Setup Error : %s", fileName ? fileName : L"");
    Movie_Delete(movieHandle);
    return -1;
  }
  GraphHandleData* record = GraphHandle_GetRecord(graph, loaderThread);
  if (!record || !record->orig) {
    Movie_Delete(movieHandle);
    return -1;
  }
  record->orig->movieHandle = movieHandle;
  Movie_SetUpdateCallback(movieHandle, GraphMovie_OnFrameUpdate, graph);
  return 0;
}

int GraphMovie_OnFrameUpdate(MovieHandleData* movie, intptr_t graph) {
  GraphHandleData* record = GraphHandle_GetRecord(static_cast<int>(graph), 0);
  if (!movie || !record || !record->orig) return -1;
  if (GraphOrig_IsTexture(record->orig)) {
    CopyFrameToTextureGraph(movie, record);
  } else {
    CopyFrameToMemoryGraph(movie, record);
  }
  return 0;
}

}  // namespace DiVod
