// The two textures the library keeps for itself: an 8 x 8 white texture and the 4 x 4 random
// vectors of the SSAO filter. Each is made on first need, flagged library-internal (a rebuild
// deletes it) and forgotten when deleted, so the next request makes it again.
#include <cstring>

#include "media/graphics/graph_create.h"
#include "media/graphics/graph_format.h"
#include "media/graphics/graph_handle.h"
#include "media/image/base_image.h"
#include "media/image/color_data.h"

namespace DiVod {

namespace {

int whiteTexture = -1;
int ssaoRandomTexture = -1;

constexpr float kSsaoRandomValues[16] = {-0.572441f, 0.197599f,  0.575093f,  -0.518323f, -0.267191f, 0.373371f,
                                         0.570049f,  0.168796f,  -0.400464f, -0.727753f, -0.899124f, -0.234358f,
                                         -0.282207f, 0.222607f,  0.469522f,  0.743825f};

// Loads the image into a new graph under the params; the cache follows the handle's deletion.
int MakeCached(GraphLoadParams* params, BASEIMAGE* image, int* cache) {
  const int graph = GraphBuild_FromBaseImage(params, 0, -1, image, nullptr, 1, 0, 0, 0);
  *cache = graph >= 0 ? graph : -1;
  if (graph < 0) return -1;
  Handle_SetDeleteNotify(graph, cache);
  if (GraphHandleData* record = GraphHandle_GetRecord(graph, 0)) record->libraryInternal = 1;
  return graph;
}

}  // namespace

int GraphHandle_GetWhiteTexture() {
  if (whiteTexture > 0) return whiteTexture;
  BASEIMAGE image{};
  if (BaseImage_AllocARGB8(8, 8, &image) < 0) return -1;
  std::memset(image.pixels, 0xff, static_cast<size_t>(image.pitch) * image.height);
  GraphLoadParams params;
  GraphLoadParams_Init(&params);
  GraphCreateParams_InitTexture(&params.create, 16, 1, 0);
  params.create.transparentColor = 0xff00ff;
  const int graph = MakeCached(&params, &image, &whiteTexture);
  BaseImage_Free(&image);
  return graph;
}

int GraphHandle_GetSsaoRandomTexture() {
  if (ssaoRandomTexture > 0) return ssaoRandomTexture;
  BASEIMAGE image{};
  if (BaseImage_AllocARGBF32(4, 4, &image) < 0) return -1;
  for (int i = 0; i < 16; ++i) {
    float* pixel = reinterpret_cast<float*>(image.pixels + (i / 4) * image.pitch) + (i % 4) * 4;
    const float v = kSsaoRandomValues[i];
    pixel[0] = v;
    pixel[1] = v;
    pixel[2] = v;
    pixel[3] = 1.0f;
  }
  GraphLoadParams params;
  GraphLoadParams_Init(&params);
  GraphCreateParams_InitTexture(&params.create, 32, 0, 0);
  params.create.floatFlag = 1;
  params.create.channelCount = 4;
  params.create.channelBitDepth = 32;
  const int graph = MakeCached(&params, &image, &ssaoRandomTexture);
  BaseImage_Free(&image);
  return graph;
}

}  // namespace DiVod
