// The sampling filters on the real Direct3D 11 device under Wine: the Gaussian blur and the
// down-scale against the software filters run on the same inputs, the rows the blur's first pass
// fills below the rectangle, and the bicubic and Lanczos-3 rescaling against the reference kernels
// computed in double precision (resample_reference.h).
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "media/graphics/graph_create.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_transfer.h"
#include "media/graphics/graphics_system.h"
#include "media/image/graph_filter.h"
#include "media/windows/d3d11/d3d11_filter.h"
#include "media/graphics/graph_format.h"
#include "media/graphics/transform.h"
#include "media/model/matrix_math.h"
#include "media/windows/d3d11/d3d11_api.h"
#include "media/windows/d3d11/d3d11_buffers.h"
#include "media/windows/d3d11/d3d11_graph_texture.h"
#include "media/windows/d3d11/d3d11_state_cache.h"
#include "media/windows/d3d11/d3d11_vertex_batch.h"
#include "tests/media/image/filter_test_support.h"
#include "tests/media/image/resample_reference.h"

namespace {

using namespace DiVod;
using namespace FilterTestSupport;

using D3D11FilterSampling = D3D11FilterSession;

Pixels SamplingPattern(int width, int height) {
  Pixels p = Solid(width, height, 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      p.argb[static_cast<size_t>(y) * width + x] = static_cast<uint32_t>(0x80 + (x * 3 + y) % 0x80) << 24 |
                                                   static_cast<uint32_t>(x * 7 % 256) << 16 |
                                                   static_cast<uint32_t>(y * 5 % 256) << 8 |
                                                   static_cast<uint32_t>((x * y) % 256);
  return p;
}

int Channel(uint32_t argb, int shift) { return static_cast<int>((argb >> shift) & 0xFF); }

// A drawable graph holding the pixels.
int MakeDrawable(const Pixels& pixels) {
  const int graph = GraphHandle_CreateRenderTarget(pixels.width, pixels.height, 1);
  if (graph < 0) return -1;
  BASEIMAGE image{};
  if (BaseImage_AllocARGB8(pixels.width, pixels.height, &image) != 0) return -1;
  for (int y = 0; y < pixels.height; ++y)
    std::memcpy(image.pixels + y * image.pitch, &pixels.argb[static_cast<size_t>(y) * pixels.width],
                4 * static_cast<size_t>(pixels.width));
  const int result = GraphImage_BlitToGraph(nullptr, nullptr, nullptr, 0, &image, nullptr, 0, 0, graph);
  BaseImage_Free(&image);
  return result == 0 ? graph : -1;
}

// Saves a result as PNG under the path that made it (shaders on: the device).
void SaveResult(int graph, const std::string& name) {
  SaveGraphPng(graph, L"filter_results\\d3d11_sampling",
               (g_GraphicsSystem.shaderSupport ? "device_" : "software_") + name);
}

// Runs the filter once in software and once on the device from fresh graphs; the destinations.
template <typename Run>
void RunBoth(const Run& run, Pixels* software, Pixels* hardware) {
  for (int device = 0; device < 2; ++device) {
    g_GraphicsSystem.shaderSupport = device;
    *(device ? hardware : software) = run();
    GraphHandle_DeleteAll();
  }
  g_GraphicsSystem.shaderSupport = 1;
}

TEST_F(D3D11FilterSampling, GaussMatchesTheSoftwareBlur) {
  const Pixels photo = LoadFixtureImage("filters", "photo.png");
  const Pixels dest = LoadFixtureImage("filters", "dest.png");
  ASSERT_GT(photo.width, 0);
  for (int pixels : {8, 16, 32}) {
    for (int strength : {100, 1000, 10000}) {
      Pixels software, hardware;
      RunBoth(
          [&] {
            const int source = MakeGraph(photo), target = MakeGraph(dest);
            EXPECT_EQ(Filter_ApplyBlt(source, target, FilterType_Gauss, pixels, strength), 0);
            SaveResult(target, "gauss" + std::to_string(pixels) + "_" + std::to_string(strength));
            return ReadGraph(target);
          },
          &software, &hardware);
      std::string first;
      const int largest = LargestDifference(hardware, software, 0, 0, software.width, software.height, 3, &first);
      std::cout << "gauss " << pixels << " " << strength << ": largest difference " << largest << "\n";
      EXPECT_LE(largest, 3) << pixels << " " << strength << " first " << first;
    }
  }
  // In place, and from one position of a graph to another: the second pass reads where the first
  // drew. The device reads the graph beyond a part's edges where software repeats the edge, so a
  // part is compared where the kernel (14 pixels) stays inside it.
  const Pixels pattern = SamplingPattern(100, 60);
  struct Case {
    const char* name;
    int x1, y1, x2, y2, destX, destY, margin;
  };
  for (const Case& c : {Case{"in place", 0, 0, 100, 60, 0, 0, 0}, Case{"moved", 10, 5, 60, 45, 30, 12, 14}}) {
    Pixels software, hardware;
    RunBoth(
        [&] {
          const int graph = MakeGraph(pattern);
          EXPECT_EQ(Filter_ApplyRectBlt(graph, graph, c.x1, c.y1, c.x2, c.y2, c.destX, c.destY, FilterType_Gauss, 16,
                                        400),
                    0);
          return ReadGraph(graph);
        },
        &software, &hardware);
    std::string first;
    const int m = c.margin, right = c.destX + c.x2 - c.x1, bottom = c.destY + c.y2 - c.y1;
    EXPECT_LE(LargestDifference(hardware, software, c.destX + m, c.destY + m, right - m, bottom - m, 3, &first), 3)
        << c.name << " first " << first;
    if (m > 0) {
      EXPECT_EQ(hardware.At(5, 50), pattern.At(5, 50)) << "outside the part";
    }
  }
}

TEST_F(D3D11FilterSampling, TheFirstGaussPassRepeatsItsLastRowBelowTheRectangle) {
  const Pixels pattern = SamplingPattern(100, 60);
  const int graph = MakeGraph(pattern);
  // Work slot 0 of the 100 x 60 rectangle is 128 x 64; mark it so that rows nobody draws show.
  const int work = Filter_D3D11_GetWorkTarget(0, 100, 60, 0);
  ASSERT_GE(work, 0);
  const Pixels marked = Solid(128, 64, 0xFF00FF00u);
  BASEIMAGE image{};
  ASSERT_EQ(BaseImage_AllocARGB8(128, 64, &image), 0);
  for (int y = 0; y < 64; ++y) std::memcpy(image.pixels + y * image.pitch, &marked.argb[y * 128], 4 * 128);
  ASSERT_EQ(GraphImage_BlitToGraph(nullptr, nullptr, nullptr, 0, &image, nullptr, 0, 0, work), 0);
  BaseImage_Free(&image);
  ASSERT_EQ(Filter_Apply(graph, FilterType_Gauss, 32, 2500), 0);
  const Pixels after = ReadGraph(work);
  ASSERT_EQ(after.width, 128);
  ASSERT_EQ(after.height, 64);
  EXPECT_NE(after.At(50, 59), 0xFF00FF00u);
  for (int y = 60; y < 64; ++y)
    for (int x = 0; x < 100; ++x) ASSERT_EQ(after.At(x, y), after.At(x, 59)) << x << "," << y;

  // Called for pass 0 alone: the fill is one more draw, and a rectangle that reaches the bottom of
  // its target has nothing to fill.
  float weights[16] = {0.4f, 0.2f, 0.1f};
  for (int height : {60, 64}) {
    const int source = MakeGraph(SamplingPattern(128, height));
    FilterJob job{};
    job.sourceHandle = source;
    job.destHandle = Filter_D3D11_GetWorkTarget(0, 128, height, 0);
    job.srcX2 = 128;
    job.srcY2 = height;
    job.scaleStep = 1;
    const int before = g_GraphicsSystem.drawCallCount;
    EXPECT_EQ(Filter_D3D11_Gauss_PF(&job, 8, 1.0f, weights), 0);
    EXPECT_EQ(g_GraphicsSystem.drawCallCount - before, height == 60 ? 2 : 1) << height;
  }
  // An invalid target is refused before anything is drawn.
  FilterJob job{};
  job.sourceHandle = graph;
  job.destHandle = 0x7FFFFFF0;
  job.srcX2 = 100;
  job.srcY2 = 60;
  job.scaleStep = 1;
  const int before = g_GraphicsSystem.drawCallCount;
  EXPECT_EQ(Filter_D3D11_Gauss_PF(&job, 8, 1.0f, weights), -1);
  EXPECT_EQ(g_GraphicsSystem.drawCallCount, before);
}

// The device draws the whole rectangle into the reduced size; software reads whole blocks only and
// leaves out the columns and rows past the last.
TEST_F(D3D11FilterSampling, DownScaleTakesTheWholeRectangle) {
  for (const DownScaleCase& c : DownScaleCases()) {
    ASSERT_GT(c.source.width, 0) << c.name;
    Pixels software, hardware;
    RunBoth(
        [&] {
          const int source = MakeGraph(c.source), target = MakeDrawable(c.dest);
          EXPECT_EQ(Filter_ApplyBlt(source, target, FilterType_DownScale, c.factor), 0);
          if (c.name.rfind("photo", 0) == 0) SaveResult(target, "down_scale_" + std::to_string(c.factor));
          return ReadGraph(target);
        },
        &software, &hardware);
    ExpectDownScaleAsDefined(c, software, hardware);
  }
}

// ---- Rescaling against the reference ----

TEST_F(D3D11FilterSampling, BicubicAndLanczosMatchTheReferenceKernels) {
  const Pixels photo = LoadFixtureImage("filters", "photo.png");
  ASSERT_GT(photo.width, 0);
  for (int lanczos = 0; lanczos < 2; ++lanczos) {
    const int type = lanczos ? FilterType_Lanczos3 : FilterType_Bicubic;
    for (double scale : {0.5, 1.0, 1.5, 2.0}) {
      const int outW = static_cast<int>(photo.width * scale), outH = static_cast<int>(photo.height * scale);
      const int source = MakeGraph(photo), target = MakeDrawable(Solid(outW, outH, 0));
      ASSERT_EQ(Filter_ApplyBlt(source, target, type, outW, outH), 0);
      const Pixels got = ReadGraph(target);
      SaveGraphPng(target, L"filter_results\\d3d11_sampling",
                   std::string(lanczos ? "lanczos3_" : "bicubic_") + std::to_string(static_cast<int>(scale * 10)));
      GraphHandle_DeleteAll();
      const Pixels want = scale == 1.0 ? photo : Resample(photo, outW, outH, lanczos != 0);
      // Away from the borders, where the kernel reaches past the picture.
      const int margin = scale == 1.0 ? 0 : static_cast<int>(std::ceil(3 * scale));
      const int limit = scale == 1.0 ? 1 : 3;
      std::string first;
      const int largest = LargestDifference(got, want, margin, margin, outW - margin, outH - margin, limit, &first);
      std::cout << (lanczos ? "lanczos3 " : "bicubic ") << scale << ": largest difference " << largest << "\n";
      EXPECT_LE(largest, limit) << (lanczos ? "lanczos3 " : "bicubic ") << scale << " first " << first;
    }
  }
}

TEST_F(D3D11FilterSampling, APictureInALargerTextureShowsNoPadding) {
  // A 30 x 20 graph cut from the corner of a 40 x 24 image whose rest is magenta: the texture
  // beyond the picture holds that magenta.
  Pixels base = SamplingPattern(40, 24);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 40; ++x)
      if (x >= 30 || y >= 20) base.argb[static_cast<size_t>(y) * 40 + x] = 0xFFFF00FFu;
  for (int type : {FilterType_Bicubic, FilterType_Lanczos3}) {
    const int whole = MakeGraph(base);
    const int picture = GraphHandle_DeriveRect(0, 0, 30, 20, whole);
    ASSERT_GE(picture, 0);
    const int target = MakeDrawable(Solid(45, 30, 0));
    ASSERT_EQ(Filter_ApplyBlt(picture, target, type, 45, 30), 0);
    const Pixels got = ReadGraph(target);
    GraphHandle_DeleteAll();
    // Every pixel, borders included, is the picture's own resampling with its edges repeated.
    const Pixels picturePixels = [&] {
      Pixels p = Solid(30, 20, 0);
      for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) p.argb[static_cast<size_t>(y) * 30 + x] = base.At(x, y);
      return p;
    }();
    const Pixels want = Resample(picturePixels, 45, 30, type == FilterType_Lanczos3);
    std::string first;
    EXPECT_LE(LargestDifference(got, want, 0, 0, 45, 30, 3, &first), 3) << type << " first " << first;
  }
}

// ---- Ambient occlusion of a rendered scene ----

constexpr int kScene = 128;

struct SceneVertex {
  float x, y, z;
  uint32_t diffuse;
};

// Two triangles of the quad a b c d, in both windings so that culling keeps one.
void AddQuad(std::vector<SceneVertex>* out, const float (&a)[3], const float (&b)[3], const float (&c)[3],
             const float (&d)[3]) {
  const float* corners[6] = {a, b, c, a, c, d};
  for (int i = 0; i < 6; ++i) out->push_back({corners[i][0], corners[i][1], corners[i][2], 0xFFFFFFFFu});
  for (int i = 5; i >= 0; --i) out->push_back({corners[i][0], corners[i][1], corners[i][2], 0xFFFFFFFFu});
}

// A drawable graph with a depth buffer that can be read, its depth drawn from the quads in view
// space (camera at the origin looking along +z) and its colour white.
int DrawSampledScene(const std::vector<SceneVertex>& vertices) {
  GraphCreateParams params{};
  GraphCreateParams_InitRenderTarget(&params, 32, 1);
  params.depthBufferFlag = 1;
  params.depthBufferBitDepth = 32;
  const int graph = GraphBuild_Blank(&params, kScene, kScene, 0, 0, 0, 0, 0);
  GraphCreateParams_FreeHandleArray(&params);
  if (graph < 0) {
    ADD_FAILURE() << "no drawable graph";
    return -1;
  }
  GraphHandleData* record = GraphHandle_GetRecord(graph, 0);
  D3D11GraphTexture* texture = D3D11GraphTexture_Of(record->drawPieces[0].piece);
  if (texture->DepthShaderResourceView == nullptr || texture->DepthStencilViews == nullptr) {
    ADD_FAILURE() << "no depth view " << record->orig->depthBufferFlag << " " << record->orig->depthBufferBitsCode << " "
                  << (texture->DepthTexture != nullptr);
    return -1;
  }
  Mat4D projection{};
  Mat4D_PerspectiveFov(&projection, 3.14159265358979 / 3, 1.0, 50.0, 1.0);
  Transform_SetProjectionMatrix(&projection);
  float identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  float projectionF[4][4];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) projectionF[r][c] = static_cast<float>(projection.m[r][c]);
  EXPECT_EQ(Graphics_D3D11_VertexKindSize(3), static_cast<int>(sizeof(SceneVertex)));
  Graphics_D3D11_StateCache_SetRenderTarget(0, texture->Texture, texture->RenderTargetViews[0]);
  Graphics_D3D11_StateCache_SetDepthStencil(texture->DepthTexture, texture->DepthStencilViews[0]);
  Graphics_D3D11_StateCache_SetViewportRect(0, 0, kScene, kScene);
  D3D11Ctx_ClearDepthStencilView(texture->DepthStencilViews[0], D3D11_CLEAR_DEPTH, 1.0f, 0);
  Graphics_D3D11_StateCache_SetDepthEnable(1);
  Graphics_D3D11_StateCache_SetDepthWrite(1);
  Graphics_D3D11_StateCache_SetDepthFunc(D3D11_COMPARISON_LESS_EQUAL);
  Graphics_D3D11_StateCache_SetWorldMatrix(identity);
  Graphics_D3D11_StateCache_SetViewMatrix(identity);
  Graphics_D3D11_StateCache_SetProjectionMatrix(identity);
  // The vertices go in projected (x / w, y / w, z / w): depth is affine over a flat triangle on screen.
  std::vector<SceneVertex> projected = vertices;
  for (SceneVertex& v : projected) {
    float clip[4];
    for (int c = 0; c < 4; ++c) clip[c] = v.x * projectionF[0][c] + v.y * projectionF[1][c] + v.z * projectionF[2][c] + projectionF[3][c];
    v.x = clip[0] / clip[3];
    v.y = clip[1] / clip[3];
    v.z = clip[2] / clip[3];
  }
  // Only the depth is wanted: no pixel shader, so no alpha test can drop a pixel.
  Graphics_D3D11_StateCache_SetPixelShader(nullptr, 0);
  Graphics_D3D11_SharedBuffers_DrawPrimitive(3, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, projected.data(),
                                             static_cast<int>(projected.size()), 1);
  const FLOAT white[4] = {1, 1, 1, 1};
  D3D11Ctx_ClearRenderTargetView(texture->RenderTargetViews[0], white);
  Graphics_D3D11_StateCache_SetDepthEnable(0);
  Graphics_D3D11_StateCache_SetDepthWrite(0);
  Graphics_D3D11_StateCache_SetDepthStencil(nullptr, nullptr);
  Graphics_D3D11_StateCache_SetRenderTarget(0, nullptr, nullptr);
  return graph;
}

// Where a view-space point lands in the scene graph.
void ScreenPoint(float x, float y, float z, int* px, int* py) {
  const Mat4F& p = g_GraphicsSystem.transform.matrices.projectionF;
  const float cx = x * p.m[0][0] + y * p.m[1][0] + z * p.m[2][0] + p.m[3][0];
  const float cy = x * p.m[0][1] + y * p.m[1][1] + z * p.m[2][1] + p.m[3][1];
  const float cw = x * p.m[0][3] + y * p.m[1][3] + z * p.m[2][3] + p.m[3][3];
  *px = static_cast<int>((cx / cw * 0.5f + 0.5f) * kScene);
  *py = static_cast<int>((0.5f - cy / cw * 0.5f) * kScene);
}

int Green(const Pixels& p, int x, int y) { return Channel(p.At(x, y), 8); }

TEST_F(D3D11FilterSampling, AmbientOcclusionDarkensCreasesOfARenderedScene) {
  // The scene sets its own projection; the suite's next case finds the one it had.
  struct KeptProjection {
    const Mat4D projection = g_GraphicsSystem.transform.matrices.projection;
    ~KeptProjection() { Transform_SetProjectionMatrix(&projection); }
  } kept;
  // A floor at y = -1 and a box standing on it, its front face at z = 4.
  std::vector<SceneVertex> scene;
  AddQuad(&scene, {-6, -1, 1.5f}, {6, -1, 1.5f}, {6, -1, 20}, {-6, -1, 20});
  AddQuad(&scene, {-0.8f, 0, 4}, {0.8f, 0, 4}, {0.8f, -1, 4}, {-0.8f, -1, 4});
  AddQuad(&scene, {-0.8f, 0, 4}, {0.8f, 0, 4}, {0.8f, 0, 6}, {-0.8f, 0, 6});
  const int graph = DrawSampledScene(scene);
  ASSERT_GE(graph, 0);
  // Radius 0.5, bias 0.02, strength 2, range 2 radii; black at full strength.
  ASSERT_EQ(Filter_Apply(graph, FilterType_Ssao, graph, 0.5, 0.02, 2.0, 2.0, 0, 1.0), 0);
  const Pixels shaded = ReadGraph(graph);
  SaveGraphPng(graph, L"filter_results\\d3d11_sampling", "ssao_scene");
  int creaseX = 0, creaseY = 0, openX = 0, openY = 0;
  ScreenPoint(0.0f, -0.92f, 3.98f, &creaseX, &creaseY);
  ScreenPoint(-3.5f, -1.0f, 4.0f, &openX, &openY);
  std::cout << "crease " << Green(shaded, creaseX, creaseY) << " open floor " << Green(shaded, openX, openY) << "\n";
  EXPECT_LT(Green(shaded, creaseX, creaseY) + 20, Green(shaded, openX, openY));
  // The three passes' shaders are in their slots; the run in place went through both work slots.
  for (int slot = 45; slot <= 47; ++slot) EXPECT_GE(FilterShaderCache[slot], 0) << slot;
  EXPECT_GE(Filter_D3D11_GetWorkTarget(0, kScene, kScene, 0), 0);
  GraphHandle_DeleteAll();

  // A wall facing the camera is open everywhere.
  std::vector<SceneVertex> wall;
  AddQuad(&wall, {-10, 10, 6}, {10, 10, 6}, {10, -10, 6}, {-10, -10, 6});
  const int flat = DrawSampledScene(wall);
  ASSERT_GE(flat, 0);
  ASSERT_EQ(Filter_Apply(flat, FilterType_Ssao, flat, 0.5, 0.02, 2.0, 2.0, 0, 1.0), 0);
  const Pixels open = ReadGraph(flat);
  int darkest = 255;
  for (int y = 8; y < kScene - 8; ++y)
    for (int x = 8; x < kScene - 8; ++x) darkest = std::min(darkest, Green(open, x, y));
  EXPECT_GE(darkest, 240);
}

}  // namespace
