// The vertex batch and the direct draws on the real device: how many Draw calls a run of sprites
// takes, what makes the batch go early or drops it, and the pixels the batched, direct and grid
// draws leave in a render target.
#include "media/windows/d3d11/d3d11_vertex_batch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "media/graphics/draw_settings.h"
#include "media/graphics/graphics_system.h"
#include "media/system/system_core.h"
#include "media/windows/d3d11/d3d11_api.h"
#include "media/windows/d3d11/d3d11_buffers.h"
#include "media/windows/d3d11/d3d11_draw_params.h"
#include "media/windows/d3d11/d3d11_shaders.h"
#include "media/windows/d3d11/d3d11_startup.h"
#include "media/windows/d3d11/d3d11_state_cache.h"
#include "tests/support/library_session.h"

namespace {

using namespace DiVod;

constexpr int kSize = 32;

struct Vertex0 {
  float x, y, z, rhw;
  uint32_t colour;
};
static_assert(sizeof(Vertex0) == 20);

struct Vertex1 {
  float x, y, z, rhw;
  uint32_t colour;
  float u, v;
};
static_assert(sizeof(Vertex1) == 28);

template <typename T>
struct Released {
  T* object = nullptr;
  ~Released() {
    if (object != nullptr) D3DObj_Release(object);
  }
};

class D3D11VertexBatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(TestSupport::StartSoftwareLibraryWithTitle("d3d11_vertex_batch_test"), 0);
    ASSERT_EQ(Graphics_D3D11_Startup(), 0);
    ASSERT_EQ(Graphics_D3D11_StateCache_ResetToDefaults(), 0);
    ASSERT_NE(g_D3D11VertexBatch.mapped, nullptr);
  }
  void TearDown() override {
    Graphics_D3D11_StateCache_SetRenderTarget(0, nullptr, nullptr);
    Graphics_D3D11_Teardown();
    Library_End();
  }

  // A cleared 32 x 32 target drawn into with the untextured class-0 shader.
  void MakeTarget() {
    desc_.Width = desc_.Height = kSize;
    desc_.MipLevels = desc_.ArraySize = 1;
    desc_.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc_.SampleDesc.Count = 1;
    desc_.Usage = D3D11_USAGE_DEFAULT;
    desc_.BindFlags = D3D11_BIND_RENDER_TARGET;
    ASSERT_EQ(g_GraphicsApi.device->CreateTexture2D(&desc_, nullptr, &target_.object), S_OK);
    ASSERT_EQ(g_GraphicsApi.device->CreateRenderTargetView(target_.object, nullptr, &view_.object), S_OK);
    Graphics_D3D11_StateCache_SetDepthStencil(nullptr, nullptr);
    Graphics_D3D11_StateCache_SetRenderTarget(0, target_.object, view_.object);
    const FLOAT clear[4] = {0, 0, 0, 0};
    D3D11Ctx_ClearRenderTargetView(view_.object, clear);
    Graphics_D3D11_StateCache_SetViewportRect(0, 0, kSize, kSize);
    const float area[4][4] = {{2.0f / kSize, 0, 0, 0}, {0, -2.0f / kSize, 0, 0}, {0, 0, 1, 0}, {-1, 1, 0, 1}};
    Graphics_D3D11_StateCache_SetDrawAreaMatrix(area);
    Graphics_D3D11_StateCache_SetPixelShader(g_D3D11BaseShaders.untextured[0], 1);
    g_D3D11VertexBatch.vertexType = 0;
  }

  std::vector<uint32_t> ReadBack() {
    D3D11_TEXTURE2D_DESC desc = desc_;
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    Released<ID3D11Texture2D> staging;
    EXPECT_EQ(g_GraphicsApi.device->CreateTexture2D(&desc, nullptr, &staging.object), S_OK);
    D3D11Ctx_CopyResource(staging.object, target_.object);
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    std::vector<uint32_t> pixels(kSize * kSize);
    if (D3D11Ctx_Map(staging.object, 0, D3D11_MAP_READ, 0, &mapped) == S_OK) {
      for (int y = 0; y < kSize; ++y)
        std::memcpy(&pixels[y * kSize], static_cast<const uint8_t*>(mapped.pData) + y * mapped.RowPitch, kSize * 4);
      D3D11Ctx_Unmap(staging.object, 0);
    }
    return pixels;
  }

  D3D11_TEXTURE2D_DESC desc_ = {};
  Released<ID3D11Texture2D> target_;
  Released<ID3D11RenderTargetView> view_;
};

// The rectangle as two triangles of the batch's kind 0.
void PutQuad(Vertex0* out, float x0, float y0, float x1, float y1, uint32_t colour) {
  const Vertex0 a{x0, y0, 0, 1, colour}, b{x1, y0, 0, 1, colour}, c{x0, y1, 0, 1, colour}, d{x1, y1, 0, 1, colour};
  const Vertex0 six[6] = {a, b, c, b, d, c};
  std::memcpy(out, six, sizeof(six));
}

// Appends one sprite (six vertices) of the batch's current kind as drawing does.
void BatchSprite(float x0, float y0, float x1, float y1, uint32_t colour) {
  uint8_t* write = Graphics_D3D11_VertexBatch_Reserve(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 6);
  ASSERT_NE(write, nullptr);
  if (g_D3D11VertexBatch.vertexType == 0) {
    PutQuad(reinterpret_cast<Vertex0*>(write), x0, y0, x1, y1, colour);
  } else {
    Vertex0 quad[6];
    PutQuad(quad, x0, y0, x1, y1, colour);
    Vertex1* out = reinterpret_cast<Vertex1*>(write);
    for (int i = 0; i < 6; ++i) out[i] = Vertex1{quad[i].x, quad[i].y, 0, 1, colour, 0, 0};
  }
  Graphics_D3D11_VertexBatch_Commit(6);
}

uint32_t Rgba(int r, int g, int b, int a) { return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24; }

TEST_F(D3D11VertexBatchTest, SpritesShareDrawCallsUpToTheCapacity) {
  EXPECT_EQ(Graphics_D3D11_VertexKindCapacity(0), 3276);
  EXPECT_EQ(Graphics_D3D11_VertexKindCapacity(1), 2340);
  EXPECT_EQ(Graphics_D3D11_VertexKindCapacity(2), 1638);
  EXPECT_EQ(Graphics_D3D11_VertexKindCapacity(6), 744);
  struct Case {
    int sprites;
    int draws;
  };
  // 2334 + 6 reaches the kind-1 capacity of 2340: 389 sprites a batch.
  for (const Case& c : {Case{100, 1}, Case{389, 1}, Case{390, 2}, Case{10000, 26}}) {
    SCOPED_TRACE(c.sprites);
    g_D3D11VertexBatch.vertexType = 1;
    const int before = g_GraphicsSystem.drawCallCount;
    for (int i = 0; i < c.sprites; ++i) BatchSprite(0, 0, 4, 4, 0xFFFFFFFFu);
    ASSERT_EQ(Graphics_D3D11_FlushPendingVertices(0), 0);
    EXPECT_EQ(g_GraphicsSystem.drawCallCount - before, c.draws);
    EXPECT_EQ(g_D3D11VertexBatch.vertexCount, 0);
    EXPECT_EQ(g_D3D11VertexBatch.write, g_D3D11VertexBatch.mapped);
  }
  // A draw of 6 at 2,334 pending flushes first and starts the next batch with its six.
  g_D3D11VertexBatch.vertexType = 1;
  for (int i = 0; i < 389; ++i) BatchSprite(0, 0, 4, 4, 0xFFFFFFFFu);
  EXPECT_EQ(g_D3D11VertexBatch.vertexCount, 2334);
  const int before = g_GraphicsSystem.drawCallCount;
  BatchSprite(0, 0, 4, 4, 0xFFFFFFFFu);
  EXPECT_EQ(g_GraphicsSystem.drawCallCount - before, 1);
  EXPECT_EQ(g_D3D11VertexBatch.vertexCount, 6);
  // More than a batch can ever hold is refused, nothing written.
  EXPECT_EQ(Graphics_D3D11_VertexBatch_Reserve(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 2340), nullptr);
}

TEST_F(D3D11VertexBatchTest, ChangesFlushAndDropsLoseThePendingVertices) {
  g_D3D11VertexBatch.vertexType = 1;
  BatchSprite(0, 0, 4, 4, 0xFFFFFFFFu);
  int before = g_GraphicsSystem.drawCallCount;
  // A topology change draws what is pending first.
  ASSERT_NE(Graphics_D3D11_VertexBatch_Reserve(D3D11_PRIMITIVE_TOPOLOGY_LINELIST, 2), nullptr);
  EXPECT_EQ(g_GraphicsSystem.drawCallCount - before, 1);
  EXPECT_EQ(g_D3D11VertexBatch.topology, D3D11_PRIMITIVE_TOPOLOGY_LINELIST);
  Graphics_D3D11_VertexBatch_Commit(2);
  // So does a change of cached state through its setter.
  before = g_GraphicsSystem.drawCallCount;
  ASSERT_EQ(Graphics_D3D11_StateCache_SetDepthEnable(1), 0);
  EXPECT_EQ(g_GraphicsSystem.drawCallCount - before, 1);
  EXPECT_EQ(g_D3D11VertexBatch.vertexCount, 0);
  // Under the skip flag a flush drops the vertices.
  BatchSprite(0, 0, 4, 4, 0xFFFFFFFFu);
  g_D3D11VertexBatch.skip = 1;
  before = g_GraphicsSystem.drawCallCount;
  EXPECT_EQ(Graphics_D3D11_FlushPendingVertices(0), 0);
  EXPECT_EQ(g_GraphicsSystem.drawCallCount, before);
  EXPECT_EQ(g_D3D11VertexBatch.vertexCount, 0);
  g_D3D11VertexBatch.skip = 0;
  // An empty batch draws nothing.
  EXPECT_EQ(Graphics_D3D11_FlushPendingVertices(0), 0);
  EXPECT_EQ(g_GraphicsSystem.drawCallCount, before);
  // Once the end is asked for, the pending vertices are dropped as well.
  BatchSprite(0, 0, 4, 4, 0xFFFFFFFFu);
  System_RequestEnd();
  EXPECT_EQ(Graphics_D3D11_FlushPendingVertices(0), 0);
  EXPECT_EQ(g_GraphicsSystem.drawCallCount, before);
  EXPECT_EQ(g_D3D11VertexBatch.vertexCount, 0);
}

TEST_F(D3D11VertexBatchTest, BatchedDirectAndGridDrawsLeaveTheirPixels) {
  MakeTarget();
  const uint32_t red = Graphics_D3D11_PackColor(255, 0, 0, 255);
  const uint32_t green = Graphics_D3D11_PackColor(0, 255, 0, 255);
  const uint32_t blue = Graphics_D3D11_PackColor(0, 0, 255, 255);
  BatchSprite(0, 0, 8, 8, red);
  BatchSprite(8, 0, 16, 8, green);
  ASSERT_EQ(Graphics_D3D11_FlushPendingVertices(0), 0);
  // A direct draw of nothing needs no buffer; a real one goes at once.
  EXPECT_EQ(Graphics_D3D11_SharedBuffers_DrawPrimitive(0, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, nullptr, 0, 1), 0);
  EXPECT_EQ(g_D3D11VertexBatch.sharedVertexBuffer, nullptr);
  Vertex0 quad[6];
  PutQuad(quad, 16, 0, 24, 8, blue);
  EXPECT_EQ(Graphics_D3D11_SharedBuffers_DrawPrimitive(0, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, quad, 6, 1), 0);
  EXPECT_EQ(g_D3D11VertexBatch.sharedVertexBufferSize, (120 + 16384 + 15) / 16 * 16);
  // Indexed: a quad of four corners.
  const Vertex0 corners[4] = {{24, 0, 0, 1, red}, {32, 0, 0, 1, red}, {24, 8, 0, 1, red}, {32, 8, 0, 1, red}};
  const uint32_t indices[6] = {0, 1, 2, 1, 3, 2};
  EXPECT_EQ(Graphics_D3D11_SharedBuffers_DrawIndexedPrimitive(0, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, corners, 4,
                                                              indices, 6, DXGI_FORMAT_R32_UINT, 1),
            0);
  // A 5 x 4 grid of kind-1 vertices over rows 8-32: every cell is filled without holes.
  Graphics_D3D11_StateCache_SetPixelShader(g_D3D11BaseShaders.untextured[0], 1);
  std::vector<Vertex1> grid;
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 5; ++column)
      grid.push_back(Vertex1{column * 8.0f, 8 + row * 8.0f, 0, 1, row % 2 ? green : blue, 0, 0});
  }
  EXPECT_EQ(Graphics_D3D11_DrawVertexGridStrips(grid.data(), 1, 4), -1);
  EXPECT_EQ(Graphics_D3D11_DrawVertexGridStrips(grid.data(), 5, 4), 0);
  const std::vector<uint32_t> pixels = ReadBack();
  EXPECT_EQ(pixels[4 * kSize + 4], Rgba(255, 0, 0, 255));
  EXPECT_EQ(pixels[4 * kSize + 12], Rgba(0, 255, 0, 255));
  EXPECT_EQ(pixels[4 * kSize + 20], Rgba(0, 0, 255, 255));
  EXPECT_EQ(pixels[4 * kSize + 28], Rgba(255, 0, 0, 255));
  int uncovered = 0;
  for (int y = 8; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) uncovered += (pixels[y * kSize + x] >> 24) != 255;
  }
  EXPECT_EQ(uncovered, 0);
  // The colour runs from blue at row 8 to green at row 16 along each strip: the centre of pixel
  // row 8 lies 1/16 of the way.
  const uint32_t first = pixels[8 * kSize + 3];
  EXPECT_EQ(first & 0xFF, 0u);
  EXPECT_NEAR(int(first >> 8 & 0xFF), 16, 1);
  EXPECT_NEAR(int(first >> 16 & 0xFF), 239, 1);
}

// A 16 x 16 texture drawn through the preparation, the choice and the batch: point sampling puts
// each texel on its pixel, opaque in mode 0 and blended over the background in mode 1.
TEST_F(D3D11VertexBatchTest, PreparedTexturedDrawsBlendAsTheirMode) {
  MakeTarget();
  constexpr int kTexture = 16;
  std::vector<uint32_t> texels;
  for (int y = 0; y < kTexture; ++y) {
    for (int x = 0; x < kTexture; ++x) texels.push_back(Rgba(x * 16, y * 16, 255 - x * 8, (x + y) * 8));
  }
  D3D11_TEXTURE2D_DESC desc = desc_;
  desc.Width = desc.Height = kTexture;
  desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
  const D3D11_SUBRESOURCE_DATA data = {texels.data(), kTexture * 4, 0};
  Released<ID3D11Texture2D> texture;
  Released<ID3D11ShaderResourceView> view;
  ASSERT_EQ(g_GraphicsApi.device->CreateTexture2D(&desc, &data, &texture.object), S_OK);
  ASSERT_EQ(g_GraphicsApi.device->CreateShaderResourceView(texture.object, nullptr, &view.object), S_OK);
  DrawSettingsBlock& settings = g_GraphicsSystem.drawSettings;
  settings.alphaTestMode = -1;
  settings.sampleMode = 0;
  settings.fillMode = D3D11_FILL_SOLID;
  settings.depth2D = {};
  const uint32_t white = Graphics_D3D11_PackColor(255, 255, 255, 255);
  const int background[3] = {0, 64, 128};
  struct Case {
    int mode;
    uint32_t transparent;
    bool blended;
  };
  for (const Case& test : {Case{0, D3D11Draw_Transparent, true}, Case{1, D3D11Draw_Transparent, true},
                           Case{0, 0, false}}) {
    const int mode = test.mode;
    SCOPED_TRACE(testing::Message() << mode << " " << test.transparent);
    const FLOAT clear[4] = {0, 64 / 255.0f, 128 / 255.0f, 1};
    D3D11Ctx_ClearRenderTargetView(view_.object, clear);
    settings.blendMode = mode;
    settings.changed = 1;
    ASSERT_EQ(Graphics_D3D11_DrawParams_SetTexture(texture.object, view.object), 0);
    Graphics_D3D11_PrepareDraw(D3D11Draw_Textured | test.transparent | D3D11Draw_WholePixels | D3D11Draw_TextureAlpha);
    ASSERT_EQ(g_D3D11VertexBatch.vertexType, 1);
    uint8_t* write = Graphics_D3D11_VertexBatch_Reserve(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 6);
    ASSERT_NE(write, nullptr);
    const Vertex1 a{8, 8, 0, 1, white, 0, 0}, b{24, 8, 0, 1, white, 1, 0}, c{8, 24, 0, 1, white, 0, 1},
        d{24, 24, 0, 1, white, 1, 1};
    const Vertex1 six[6] = {a, b, c, b, d, c};
    std::memcpy(write, six, sizeof(six));
    Graphics_D3D11_VertexBatch_Commit(6);
    ASSERT_EQ(Graphics_D3D11_FlushPendingVertices(0), 0);
    const std::vector<uint32_t> pixels = ReadBack();
    for (int y = 0; y < kTexture; ++y) {
      for (int x = 0; x < kTexture; ++x) {
        const uint32_t texel = texels[y * kTexture + x], pixel = pixels[(8 + y) * kSize + 8 + x];
        // Not transparent: the texture's alpha is ignored and the texel covers the background.
        const int alpha = test.blended ? int(texel >> 24) : 255;
        for (int channel = 0; channel < 3; ++channel) {
          const int source = texel >> (8 * channel) & 0xFF;
          // Mode 0 of a transparent graph with alpha is blended by the mode-1 preset too.
          const int expected = (source * alpha + background[channel] * (255 - alpha) + 127) / 255;
          ASSERT_NEAR(int(pixel >> (8 * channel) & 0xFF), expected, 1) << x << "," << y << " " << channel;
        }
      }
    }
    EXPECT_EQ(pixels[0], Rgba(0, 64, 128, 255));
  }
}

}  // namespace
