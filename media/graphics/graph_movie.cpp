// Movie graphs (see graph_movie.h).
#include "media/graphics/graph_movie.h"

#include <cstring>

#include "media/base/handle.h"
#include "media/base/log.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_transfer.h"
#include "media/graphics/graphics_system.h"
#include "media/image/base_image.h"
#include "media/image/graph_filter.h"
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

// Brings a Theora decoder's wanted outputs up to the current picture. False when there is nothing
// to transfer: no new picture since the last one this graph showed. The first call always
// transfers (the picture taken at the open counts as new).
bool TheoraFrameIsNew(MovieHandleData* movie, int wantRgb, int wantGraphs) {
  if (Theora_UpdateImages(movie->theoraDecoder, wantRgb, wantGraphs, 0, 0) != 0) return true;
  if (movie->frameShown) return false;
  movie->frameShown = 1;
  return true;
}

void CopyFrameToMemoryGraph(MovieHandleData* movie, GraphHandleData* record) {
  if (movie->theoraFlag && movie->theoraDecoder != nullptr && !TheoraFrameIsNew(movie, 1, 0)) return;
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

// Y and UV graphs into the graph through the conversion filter; false when there are none.
bool FilterPlanesIntoGraph(const MovieHandleData* movie, int yGraph, int uvGraph, GraphHandleData* record) {
  if (yGraph < 0 || uvGraph < 0) return false;
  Filter_ApplyMoviePlanes(yGraph, uvGraph, record->header.handle, movie->sideBySideAlpha);
  return true;
}

// Whether a Theora decoder can hand its pictures over as Y and UV graphs: the device runs the
// library's shaders, the movie does not insist on RGB and the graphics side gave the decoder its
// graph services.
bool TheoraGivesGraphs(const MovieHandleData* movie) {
  const TheoraGraphServices* services = Theora_GetGraphServices();
  return GraphicsCaps_HasShaderSupport() && !movie->forceRgb && services->shaderModel != nullptr &&
         services->makeGraph != nullptr && services->shaderModel() > 199;
}

void CopyFrameToTextureGraph(MovieHandleData* movie, GraphHandleData* record) {
  if (movie->theoraFlag && movie->theoraDecoder != nullptr) {
    TheoraDecoder* decoder = movie->theoraDecoder;
    // A decoder that keeps its picture on the device hands it over there, unless the alpha half
    // must be split off first.
    if (Theora_GetYuvSurface(decoder) != nullptr) {
      if (!TheoraFrameIsNew(movie, 0, 0)) return;
      if (!movie->sideBySideAlpha) {
        Graphics_Hardware_CopyMovieFrameSurface_PF(movie, record);
        movie->frameShown = 1;
        return;
      }
    } else {
      const bool graphs = TheoraGivesGraphs(movie);
      if (!TheoraFrameIsNew(movie, graphs ? 0 : 1, graphs ? 1 : 0)) return;
      if (graphs && FilterPlanesIntoGraph(movie, Theora_GetYGraph(decoder), Theora_GetUvGraph(decoder), record)) {
        movie->frameShown = 1;
        return;
      }
    }
    // No device surface or graphs to take: the picture goes over as RGB.
    Theora_UpdateImages(decoder, 1, 0, 0, 0);
  } else if (movie->platformYGraph >= 0) {
    FilterPlanesIntoGraph(movie, movie->platformYGraph, movie->platformUvGraph, record);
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

// What a movie decoder asks of the graphics side to hand its pictures over as a Y graph and a UV
// graph, which the conversion filter turns into colour on the device: a one-channel and a
// two-channel 8-bit graph that take the decoder's plane bytes as they are. The planes are at
// limited range; the conversion stretches them to full range in its constants.
int DecoderShaderModel() { return GraphicsCaps_HasShaderSupport() ? GraphicsCaps_GetShaderModel() : 0; }

int MakePlaneGraph(int width, int height, int channels) {
  GraphCreateParams params;
  GraphCreateParams_InitTexture(&params, 32, 0, 0);
  params.channelCount = channels;
  params.channelBitDepth = 8;
  return GraphBuild_Blank(&params, width, height, 0, 0, 0, 0, 0);
}

int TransferPlane(int graph, const uint8_t* pixels, int pitch, int width, int height, int channels) {
  BASEIMAGE image{};
  ColorData_FromMasks(&image.format, channels * 8, 0, 0, 0, 0, channels, 8, 0);
  image.width = width;
  image.height = height;
  image.pitch = pitch;
  image.pixels = const_cast<uint8_t*>(pixels);
  return GraphImage_TransferAt(&image, nullptr, 0, 0, graph, 0, 0);
}

int DeletePlaneGraph(int graph) { return GraphHandle_Delete(graph); }
int NotifyPlaneGraphDelete(int graph, int* target) { return Handle_SetDeleteNotify(graph, target); }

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
                         int memorySize, int textureFlag, int movieOption, int, int loaderThread) {
  int width = 0, height = 0;
  const int movieHandle = Movie_Open(graph, &job->params.movie, fileName, memoryImage, memorySize, &width,
                                     &height, movieOption, 0, loaderThread);
  MovieHandleData* movie = movieHandle >= 0 ? Movie_GetRecord(movieHandle) : nullptr;
  if (!movie) {
    Log_AddFormatUtf16(L"Image File Load Error : %s ", fileName ? fileName : L"");
    return -1;
  }
  GraphCreateParams& params = job->params.create;
  params.colorBitDepth = g_GraphicsSystem.colorBits != 0 ? g_GraphicsSystem.colorBits : 16;
  params.alphaChannelFlag = movie->platformAlpha && !movie->theoraFlag && movie->platformAlphaOutput ? 1 : 0;
  params.channelCount = params.channelBitDepth = 0;
  params.alphaTestFlag = params.cubeMapFlag = params.managedTextureFlag = params.mipCount = 0;
  params.reservedOption = 1;
  params.platformTextureFormat = 0;
  // A drawable graph takes the conversion filter's output, and on Direct3D 9 the stretch of a
  // Theora picture kept on the device.
  const bool theoraOnDevice = movie->theoraFlag && Graphics_Hardware_TheoraMovieDrawable_PF();
  if (theoraOnDevice || (!movie->sideBySideAlpha && GraphicsCaps_HasShaderSupport() &&
                         (!movie->platformAlpha || !movie->platformAlphaOutput))) {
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

void GraphMovie_InstallDecoderServices() {
  static const TheoraGraphServices services = {DecoderShaderModel, MakePlaneGraph, TransferPlane,
                                               DeletePlaneGraph, NotifyPlaneGraphDelete};
  Theora_SetGraphServices(&services);
}

void GraphMovie_RemoveDecoderServices() { Theora_SetGraphServices(nullptr); }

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
