// Render targets on the real device under Wine: which views the draw target binds, the clear of
// a rectangle, the fill of a graph's own rectangle, rectangle copies and pixel read-back, each
// read back and compared with the values the test put in.
#include "media/windows/d3d11/d3d11_render_target.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "media/base/handle.h"
#include "media/graphics/draw_graph.h"
#include "media/graphics/draw_shapes.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/graph_format.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_transfer.h"
#include "media/graphics/graphics_hardware.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/light.h"
#include "media/graphics/mask_screen.h"
#include "media/graphics/screen_flip.h"
#include "media/graphics/screen_save.h"
#include "media/graphics/shader_handles.h"
#include "media/image/base_image.h"
#include "media/image/color_data.h"
#include "media/image/color_value.h"
#include "media/system/system_core.h"
#include "media/windows/d3d11/d3d11_api.h"
#include "media/windows/d3d11/d3d11_formats.h"
#include "media/windows/d3d11/d3d11_graph_texture.h"
#include "media/windows/d3d11/d3d11_mask.h"
#include "media/windows/d3d11/d3d11_present.h"
#include "media/windows/d3d11/d3d11_startup.h"
#include "media/windows/d3d11/d3d11_state_cache.h"
#include "media/windows/d3d11/d3d11_target_window.h"
#include "tests/support/d3d11_recording_layer.h"
#include "tests/support/front_end_scene.h"
#include "tests/support/library_session.h"
#include "tests/support/mask_columns.h"

namespace {

using namespace DiVod;

// One library start for the suite's cases (a start makes the window, the device and every
// shader, which costs more than most cases); each case gives back the draw settings (target,
// area, background colour) and its graphs.
// The device's read maps, counted while a case looks: every read-back of a render target maps a
// staging texture for reading.
int g_ReadMaps = 0;
HRESULT CountingMap(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
                    D3D11_MAPPED_SUBRESOURCE* mapped) {
  if (type == D3D11_MAP_READ) ++g_ReadMaps;
  return D3D11Api_RealCalls().Map(resource, subresource, type, flags, mapped);
}

class D3D11RenderTargets : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { started_ = TestSupport::StartLibraryWithTitle("d3d11_render_target_test") == 0; }
  static void TearDownTestSuite() { Library_End(); }
  void SetUp() override {
    ASSERT_TRUE(started_) << "the library did not start";
    ASSERT_EQ(g_GraphicsApiType, GraphicsApi_D3D11);
    DrawState_Save(&settings_);
  }
  void TearDown() override {
    DrawState_Restore(&settings_);
    GraphHandle_DeleteAll();
  }
  static inline bool started_ = false;
  DrawSettingsSnapshot settings_{};

  static int MakeTarget(int width, int height, int multisample = 0, int mips = 0, int channels = 0,
                        int cube = 0, int alpha = 1, int depth = 0) {
    GraphCreateParams params;
    GraphCreateParams_InitRenderTarget(&params, 32, alpha);
    params.cubeMapFlag = cube;
    params.depthBufferFlag = depth;
    params.multisampleCount = multisample;
    params.drawableMipCount = mips;
    if (channels != 0) {
      params.drawableChannelCount = channels;
      params.drawableFloatFlag = 1;
      params.channelBitDepth = 16;
    }
    const int graph = Handle_Create(HandleType_Graph, 0, -1);
    if (graph < 0) return -1;
    if (GraphHandle_SetupImage(&params, graph, width, height, 1, 1, 0, 0, 0, -1, 0) < 0) return -1;
    return graph;
  }
  static const D3D11GraphTexture* Piece(int graph) {
    return D3D11GraphTexture_Of(&GraphHandle_GetRecord(graph, 0)->orig->pieces[0]);
  }
  // Puts RGBA texels (bytes red, green, blue, alpha) into the graph's texture.
  static void PutTexels(int graph, int width, int height, const std::vector<uint32_t>& texels) {
    const D3D11_BOX box = {0, 0, 0, UINT(width), UINT(height), 1};
    D3D11Ctx_UpdateSubresource(Piece(graph)->Texture, 0, &box, texels.data(), width * 4, 0);
  }
  // The rectangle of a target (its face and mip level) as 0x00RRGGBB, rows first; target -1 reads
  // the draw target. Empty when it cannot be read.
  static std::vector<uint32_t> Read(const IntRect& rect, int target = -1, int face = -1, int level = -1) {
    std::vector<uint32_t> out;
    BASEIMAGE image = {};
    if (DrawScreen_LockRead(&rect, &image, target, face, level, 1, 0) < 0) return out;
    const ColorData& f = image.format;
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) {
        uint32_t texel = 0;
        std::memcpy(&texel, image.pixels + size_t(y) * image.pitch + size_t(x) * 4, 4);
        out.push_back((texel >> f.redShift & 0xFF) << 16 | (texel >> f.greenShift & 0xFF) << 8 |
                      (texel >> f.blueShift & 0xFF));
      }
    }
    DrawScreen_UnlockRead();
    return out;
  }
  // The depth bits of each texel of a one-sample depth texture (stencil bits left out), rows first.
  static std::vector<uint32_t> ReadDepth(ID3D11Texture2D* texture) {
    std::vector<uint32_t> out;
    D3D11_TEXTURE2D_DESC desc = {};
    D3D11Texture2D_GetDesc(texture, &desc);
    D3D11_TEXTURE2D_DESC stagingDesc = desc;
    stagingDesc.MipLevels = 1;
    stagingDesc.Usage = D3D11_USAGE_STAGING;
    stagingDesc.BindFlags = 0;
    stagingDesc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    stagingDesc.MiscFlags = 0;
    ID3D11Texture2D* staging = nullptr;
    if (D3D11Dev_CreateTexture2D(&stagingDesc, nullptr, &staging) != S_OK) return out;
    D3D11Ctx_CopySubresourceRegion(staging, 0, 0, 0, 0, texture, 0, nullptr);
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    if (D3D11Ctx_Map(staging, 0, D3D11_MAP_READ, 0, &mapped) == S_OK) {
      const bool wide = desc.Format != DXGI_FORMAT_D16_UNORM && desc.Format != DXGI_FORMAT_R16_TYPELESS;
      const uint32_t mask = desc.Format == DXGI_FORMAT_D24_UNORM_S8_UINT || desc.Format == DXGI_FORMAT_R24G8_TYPELESS
                                ? 0x00FFFFFFu
                                : 0xFFFFFFFFu;
      for (UINT y = 0; y < desc.Height; ++y) {
        const uint8_t* row = static_cast<const uint8_t*>(mapped.pData) + size_t(y) * mapped.RowPitch;
        for (UINT x = 0; x < desc.Width; ++x) {
          uint32_t texel = 0;
          std::memcpy(&texel, row + x * (wide ? 4 : 2), wide ? 4 : 2);
          out.push_back(texel & mask);
        }
      }
      D3D11Ctx_Unmap(staging, 0);
    }
    D3D11Obj_ReleaseTexture2D(staging);
    return out;
  }
  // The screen drawn with that many samples a pixel: its texture and its depth buffer made anew.
  static void UseScreenSamples(int samples) {
    g_GraphicsSystem.multisampleCount = samples;
    Graphics_D3D11_SubBackBuffer_Release();
    ASSERT_EQ(Graphics_D3D11_SubBackBuffer_Setup(), 0);
    ASSERT_EQ(Graphics_D3D11_DepthBuffer_Create(), 0);
    ASSERT_EQ(g_D3D11SubBackBuffer.MultisampleTexture != nullptr, samples > 1);
  }
  static uint32_t Pixel(int x, int y) {
    uint32_t colour = 0xDEADBEEF;
    EXPECT_EQ(DrawScreen_GetPixel(x, y, &colour), 0) << x << "," << y;
    return colour;
  }
};

TEST_F(D3D11RenderTargets, AGraphTargetBindsItsTextureAndTheScreenTheBackBuffer) {
  const int graph = MakeTarget(64, 32);
  ASSERT_GE(graph, 0);
  ASSERT_EQ(DrawScreen_SetTarget(graph), 0);
  EXPECT_EQ(g_D3D11StateCache.renderTargets[0], Piece(graph)->Texture);
  EXPECT_EQ(g_D3D11StateCache.renderTargetViews[0], Piece(graph)->RenderTargetViews[0]);
  // The screen's depth buffer is of another size: no depth buffer beside the graph.
  EXPECT_EQ(g_D3D11StateCache.depthStencilView, nullptr);
  EXPECT_EQ(g_GraphicsSystem.drawTargetAlpha, 1);
  ASSERT_EQ(DrawScreen_SetTarget(kGraphBackScreen), 0);
  EXPECT_EQ(g_D3D11StateCache.renderTargets[0], Graphics_D3D11_ScreenSource().texture);
  EXPECT_EQ(g_D3D11StateCache.depthStencilView, g_D3D11DepthBuffer.DepthStencilView);
  EXPECT_EQ(g_GraphicsSystem.drawTargetAlpha, 0);
}

TEST_F(D3D11RenderTargets, PixelsReadBackAsTheFrontEndPacksThem) {
  const int graph = MakeTarget(8, 4);
  ASSERT_GE(graph, 0);
  std::vector<uint32_t> texels(32, 0);
  texels[1 * 8 + 2] = 0x78563412;  // red 0x12, green 0x34, blue 0x56, alpha 0x78
  texels[3 * 8 + 7] = 0xFFFFFFFF;
  PutTexels(graph, 8, 4, texels);
  ASSERT_EQ(DrawScreen_SetTarget(graph), 0);
  EXPECT_EQ(Pixel(2, 1), 0xFF123456u);
  EXPECT_EQ(Pixel(0, 0), 0xFF000000u);
  // White is a colour like any other: the failure is told apart by the result.
  EXPECT_EQ(Pixel(7, 3), 0xFFFFFFFFu);
  uint32_t untouched = 0x01020304;
  EXPECT_EQ(DrawScreen_GetPixel(8, 0, &untouched), -1);
  EXPECT_EQ(untouched, 0x01020304u);
}

TEST_F(D3D11RenderTargets, AOneChannelHalfFloatTargetReadsItsMissingChannelsAsOne) {
  const int graph = MakeTarget(4, 4, 0, 0, 1);
  ASSERT_GE(graph, 0);
  const DXGI_FORMAT format = g_D3D11FormatSet.TextureFormat[GraphHandle_GetRecord(graph, 0)->orig->formatCode];
  if (format != DXGI_FORMAT_R16_FLOAT) {
    GTEST_SKIP() << "one-channel half floats are format " << format;
  }
  const uint16_t halves[16] = {0x3800, 0x3E00, 0xBC00};  // 0.5, 1.5, -1.0
  const D3D11_BOX box = {0, 0, 0, 4, 4, 1};
  D3D11Ctx_UpdateSubresource(Piece(graph)->Texture, 0, &box, halves, 8, 0);
  ASSERT_EQ(DrawScreen_SetTarget(graph), 0);
  EXPECT_EQ(Pixel(0, 0), 0xFF7FFFFFu);
  EXPECT_EQ(Pixel(1, 0), 0xFFFFFFFFu);
  EXPECT_EQ(Pixel(2, 0), 0xFF00FFFFu);
}

TEST_F(D3D11RenderTargets, AMultisampledTargetIsResolvedBeforeItIsRead) {
  const int graph = MakeTarget(16, 16, 4);
  ASSERT_GE(graph, 0);
  ASSERT_NE(Piece(graph)->MultisampleTexture, nullptr);
  ASSERT_EQ(DrawScreen_SetTarget(graph), 0);
  // What is drawn goes into the multisampled texture.
  EXPECT_EQ(g_D3D11StateCache.renderTargets[0], Piece(graph)->MultisampleTexture);
  const FLOAT colour[4] = {1.0f, 0.0f, 1.0f, 1.0f};
  D3D11Ctx_ClearRenderTargetView(Piece(graph)->RenderTargetViews[0], colour);
  EXPECT_EQ(Pixel(5, 5), 0xFFFF00FFu);
}

// A clear of a rectangle clears that rectangle and nothing else, on a graph, a graph of four
// samples a pixel and the screen drawn with four samples a pixel; a graph's own depth buffer is
// cleared over the same rectangle, also while a mask screen is bound instead.
TEST_F(D3D11RenderTargets, TheClearTouchesOnlyItsRectangle) {
  struct Case {
    const char* name;
    bool screen;
    int samples, depth, mask;
  };
  const Case cases[] = {
      {"a graph", false, 0, 0, 0},
      {"a graph with its own depth buffer", false, 0, 1, 0},
      {"a graph with its own depth buffer, the mask in use", false, 0, 1, 1},
      {"a graph of 4 samples", false, 4, 0, 0},
      {"the screen of 4 samples", true, 4, 0, 0},
  };
  const int samplesBefore = g_GraphicsSystem.multisampleCount;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int target = int(kDrawTargetBackScreen);
    if (c.screen) {
      UseScreenSamples(c.samples);
    } else {
      target = MakeTarget(32, 16, c.samples, 0, 0, 0, 1, c.depth);
      ASSERT_GE(target, 0);
      ASSERT_EQ(Piece(target)->MultisampleTexture != nullptr, c.samples > 1);
    }
    ASSERT_EQ(DrawScreen_SetTarget(target), 0);
    if (c.mask) {
      ASSERT_EQ(MaskScreen_Create(), 0);
      ASSERT_EQ(MaskScreen_SetUse(1), 0);
      ASSERT_EQ(g_D3D11StateCache.renderTargetViews[0], MaskScreen_D3D11_ScreenForTarget().target);
      ASSERT_NE(g_D3D11StateCache.renderTargetViews[0], Piece(target)->RenderTargetViews[0]);
    }
    g_GraphicsSystem.backgroundRed = 10;
    g_GraphicsSystem.backgroundGreen = 20;
    g_GraphicsSystem.backgroundBlue = 30;
    ASSERT_EQ(DrawScreen_Clear(nullptr), 0);
    g_GraphicsSystem.backgroundRed = 200;
    g_GraphicsSystem.backgroundGreen = 100;
    g_GraphicsSystem.backgroundBlue = 0;
    if (c.depth) {
      ASSERT_NE(Piece(target)->DepthTexture, nullptr);
      ASSERT_EQ(g_D3D11StateCache.depthStencilView, Piece(target)->DepthStencilViews[0]);
      D3D11Ctx_ClearDepthStencilView(Piece(target)->DepthStencilViews[0], D3D11_CLEAR_DEPTH, 0.0f, 0);
    }
    const int area[4] = {4, 2, 12, 9};
    ASSERT_EQ(DrawScreen_Clear(area), 0);
    if (c.depth) {
      // Depth 1.0 (every depth bit set, or the float 1.0) inside, 0 elsewhere.
      const std::vector<uint32_t> depth = ReadDepth(Piece(target)->DepthTexture);
      ASSERT_EQ(depth.size(), 32u * 16u);
      int wrongDepth = 0;
      for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 32; ++x) {
          const bool inside = x >= 4 && x < 12 && y >= 2 && y < 9;
          if ((depth[size_t(y) * 32 + x] != 0) != inside && wrongDepth++ < 4)
            ADD_FAILURE() << "depth " << x << "," << y << ": " << std::hex << depth[size_t(y) * 32 + x];
        }
      }
      EXPECT_EQ(wrongDepth, 0);
    }
    const std::vector<uint32_t> pixels = Read({0, 0, 32, 16});
    ASSERT_EQ(pixels.size(), 32u * 16u);
    int wrong = 0;
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 32; ++x) {
        const bool inside = x >= 4 && x < 12 && y >= 2 && y < 9;
        const uint32_t want = inside ? 0xC86400u : 0x0A141Eu;
        if (pixels[size_t(y) * 32 + x] != want && wrong++ < 4)
          ADD_FAILURE() << x << "," << y << ": " << std::hex << pixels[size_t(y) * 32 + x] << " not " << want;
      }
    }
    EXPECT_EQ(wrong, 0);
    ASSERT_EQ(DrawScreen_Clear(nullptr), 0);
    EXPECT_EQ(Read({31, 15, 32, 16}), std::vector<uint32_t>{0xC86400u});
    if (c.mask) {
      ASSERT_EQ(MaskScreen_Delete(), 0);
    }
    ASSERT_EQ(DrawScreen_SetTarget(kDrawTargetBackScreen), 0);
    if (c.screen) {
      UseScreenSamples(samplesBefore);
      ASSERT_EQ(DrawScreen_SetTarget(kDrawTargetBackScreen), 0);
    }
  }
}

TEST_F(D3D11RenderTargets, AFillReachesOnlyTheGraphsOwnRectangle) {
  const int base = MakeTarget(32, 16);
  ASSERT_GE(base, 0);
  ASSERT_EQ(GraphHandle_FillColor(base, 0, 0, 255, 255, 0), 0);
  const int derived = GraphHandle_DeriveRect(8, 4, 10, 6, base);
  ASSERT_GE(derived, 0);
  ASSERT_EQ(Graphics_Hardware_FillGraphColor_PF(derived, 255, 0, 0, 255, 0), 0);
  ASSERT_EQ(DrawScreen_SetTarget(base), 0);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 32; ++x) {
      const bool inside = x >= 8 && x < 18 && y >= 4 && y < 10;
      ASSERT_EQ(Pixel(x, y), inside ? 0xFFFF0000u : 0xFF0000FFu) << x << "," << y;
    }
  }
  // A graph that cannot be drawn into is left to the front end.
  GraphCreateParams params;
  GraphCreateParams_InitTexture(&params, 32, 1, 0);
  const int plain = Handle_Create(HandleType_Graph, 0, -1);
  ASSERT_EQ(GraphHandle_SetupImage(&params, plain, 8, 8, 1, 1, 0, 0, 0, -1, 0), 0);
  EXPECT_EQ(Graphics_Hardware_FillGraphColor_PF(plain, 1, 2, 3, 4, 0), 2);
}

// A fill of a multisampled graph reaches the texture it is drawn from: the graph drawn on the
// screen afterwards shows the fill, not what it held before.
TEST_F(D3D11RenderTargets, AFilledMultisampledGraphIsDrawnWithItsFill) {
  const int graph = MakeTarget(16, 16, 4);
  ASSERT_GE(graph, 0);
  ASSERT_NE(Piece(graph)->MultisampleTexture, nullptr);
  ASSERT_EQ(GraphHandle_FillColor(graph, 0x10, 0x20, 0x30, 255, 0), 0);
  ASSERT_EQ(DrawScreen_SetTarget(kDrawTargetBackScreen), 0);
  ASSERT_EQ(Draw2D_FillBox(0, 0, 32, 32, Color_PackScreen(0, 0, 0xFF)), 0);
  ASSERT_EQ(GraphHandle_FillColor(graph, 0xF0, 0x80, 0x08, 255, 0), 0);
  ASSERT_EQ(Draw2D_Graph(8, 8, graph, 0), 0);
  EXPECT_EQ(Pixel(4, 4), 0xFF0000FFu);
  EXPECT_EQ(Pixel(8, 8), 0xFFF08008u);
  EXPECT_EQ(Pixel(23, 23), 0xFFF08008u);
}

TEST_F(D3D11RenderTargets, RectanglesCopyBetweenTargets) {
  const int source = MakeTarget(16, 16);
  const int dest = MakeTarget(16, 16);
  ASSERT_GE(source, 0);
  ASSERT_GE(dest, 0);
  std::vector<uint32_t> texels(256);
  for (int i = 0; i < 256; ++i) texels[i] = 0xFF000000u | uint32_t(i) * 0x010203u;
  PutTexels(source, 16, 16, texels);
  ASSERT_EQ(GraphImage_CopyDrawableRect(source, 0, 0, 2, 3, 9, 7, 5, 6, dest), 0);
  ASSERT_EQ(DrawScreen_SetTarget(dest), 0);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 7; ++x) {
      const uint32_t texel = texels[(y + 3) * 16 + x + 2];
      const uint32_t wanted = 0xFF000000u | (texel & 0xFF) << 16 | (texel & 0xFF00) | (texel >> 16 & 0xFF);
      ASSERT_EQ(Pixel(x + 5, y + 6), wanted) << x << "," << y;
    }
  }
  EXPECT_EQ(Pixel(4, 6), 0xFF000000u);
  // From a graph derived at (4, 5) of the source: its rectangle (1, 2)-(4, 4) is the source's (5, 7)-(8, 9).
  const int derived = GraphHandle_DeriveRect(4, 5, 8, 8, source);
  ASSERT_GE(derived, 0);
  ASSERT_EQ(DrawScreen_SetTarget(kDrawTargetBackScreen), 0);
  ASSERT_EQ(GraphImage_CopyDrawableRect(derived, 0, 0, 1, 2, 4, 4, 0, 0, dest), 0);
  ASSERT_EQ(DrawScreen_SetTarget(dest), 0);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      const uint32_t texel = texels[(y + 7) * 16 + x + 5];
      const uint32_t wanted = 0xFF000000u | (texel & 0xFF) << 16 | (texel & 0xFF00) | (texel >> 16 & 0xFF);
      ASSERT_EQ(Pixel(x, y), wanted) << "derived " << x << "," << y;
    }
  }
}

// A face of a cube map or a mip level bound to render-target slot 0 is the draw target: its
// draw area is its own size (larger than the screen's height here), a rebind by the mask keeps
// it, the clear reaches it and not face 0 / level 0, and reads, captures and copies of the draw
// screen read it.
TEST_F(D3D11RenderTargets, AFaceOrMipLevelInSlotZeroIsDrawnClearedAndReadAtItsOwnSize) {
  ASSERT_EQ(g_GraphicsSystem.shaderSupport, 1);
  struct Case {
    const char* name;
    int size, mips, cube, face, level, levelSize;
  };
  const Case cases[] = {
      {"face 3 of a 512 cube map", 512, 0, 1, 3, 0, 512},
      {"level 1 of a 1024 graph", 1024, 3, 0, 0, 1, 512},
      {"level 2 of face 5", 1024, 3, 1, 5, 2, 256},
  };
  constexpr uint32_t kFill = 0x102030u, kBackground = 0xC86400u, kBox = 0x00FF80u;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int graph = MakeTarget(c.size, c.size, 0, c.mips, 0, c.cube);
    ASSERT_GE(graph, 0);
    // Face 0 / level 0 holds a colour of its own, which must outlive the clear.
    ASSERT_EQ(GraphHandle_FillColor(graph, 0x10, 0x20, 0x30, 255, 0), 0);
    ASSERT_EQ(DrawScreen_SetTarget(kDrawTargetBackScreen), 0);
    ASSERT_EQ(DrawScreen_SetRenderTargetSlot(0, graph, c.face, c.level), 0);
    const int n = c.levelSize;
    EXPECT_EQ(DrawScreen_GetTarget(), graph);
    EXPECT_EQ(g_GraphicsSystem.drawTarget.width, n);
    EXPECT_EQ(g_GraphicsSystem.drawTarget.height, n);
    int area[4] = {};
    DrawState_GetDrawArea(area);
    EXPECT_EQ((std::vector<int>{area[0], area[1], area[2], area[3]}), (std::vector<int>{0, 0, n, n}));
    // The mask screen's binding goes through the draw target again.
    ASSERT_EQ(MaskScreen_Create(), 0);
    ASSERT_EQ(MaskScreen_SetUse(0), 0);
    g_GraphicsSystem.backgroundRed = 0xC8;
    g_GraphicsSystem.backgroundGreen = 0x64;
    g_GraphicsSystem.backgroundBlue = 0;
    ASSERT_EQ(DrawScreen_ClearAll(), 0);
    // A box in the bottom-right corner, below the screen's last row.
    ASSERT_EQ(Draw2D_FillBox(n - 16, n - 16, n, n, Color_PackScreen(0, 0xFF, 0x80)), 0);
    const std::vector<uint32_t> drawn = Read({0, 0, n, n});
    ASSERT_EQ(drawn.size(), size_t(n) * n);
    int wrong = 0;
    for (int y = 0; y < n; ++y) {
      for (int x = 0; x < n; ++x) {
        const uint32_t want = x >= n - 16 && y >= n - 16 ? kBox : kBackground;
        if (drawn[size_t(y) * n + x] != want && wrong++ < 4)
          ADD_FAILURE() << x << "," << y << ": " << std::hex << drawn[size_t(y) * n + x];
      }
    }
    EXPECT_EQ(wrong, 0);
    // A capture and a copy of the draw screen take the face and level too.
    BASEIMAGE captured = {};
    ASSERT_EQ(BaseImage_AllocARGB8(4, 4, &captured), 0);
    ASSERT_EQ(DrawScreen_CaptureToBaseImage(n - 18, n - 18, n - 14, n - 14, &captured), 0);
    const uint32_t* capturedPixels = reinterpret_cast<const uint32_t*>(captured.pixels);
    EXPECT_EQ(capturedPixels[0] & 0xFFFFFF, kBackground);
    EXPECT_EQ(capturedPixels[3 * captured.pitch / 4 + 3] & 0xFFFFFF, kBox);
    BaseImage_Free(&captured);
    const int copy = MakeTarget(4, 4);
    ASSERT_GE(copy, 0);
    ASSERT_EQ(DrawScreen_CopyRectToGraph(n - 18, n - 18, n - 14, n - 14, copy), 0);
    const std::vector<uint32_t> copied = Read({0, 0, 4, 4}, copy, 0, 0);
    ASSERT_EQ(copied.size(), 16u);
    EXPECT_EQ(copied[0], kBackground);
    EXPECT_EQ(copied[15], kBox);
    ASSERT_EQ(MaskScreen_Delete(), 0);
    EXPECT_EQ(Read({0, 0, 1, 1}, graph, 0, 0), std::vector<uint32_t>{kFill}) << "face 0, level 0";
    ASSERT_EQ(DrawScreen_SetTarget(kDrawTargetBackScreen), 0);
    ASSERT_EQ(GraphHandle_Delete(copy), 0);
    ASSERT_EQ(GraphHandle_Delete(graph), 0);
  }
}

// Masked drawing reaches the target through the mask screen whatever the target is: a graph of
// another size than the mask with a depth buffer of its own, the screen after the mask grew to a
// larger target, a face or a mip level bound to slot 0 and the screen drawn with four samples a
// pixel; the mask put in use before the bind or after it; a draw area smaller than the level. The
// masked draws after that (two boxes, the second after the first's write-back) show only where the
// mask is 0 within the draw area; the target keeps the rest. Masked 3-D drawing keeps its depth
// test against the target's own depth buffer: of two rectangles, the nearer drawn first, the nearer
// one shows where they overlap.
TEST_F(D3D11RenderTargets, MaskedDrawingReachesEveryTargetOnlyWhereTheMaskIsZero) {
  ASSERT_EQ(g_GraphicsSystem.shaderSupport, 1);
  enum Bind { kSetTarget, kAfterLargerTarget, kSlotZero, kMultisampledScreen };
  enum Drawing { kBoxes, kNearerFirst };
  struct Case {
    const char* name;
    Bind bind;
    bool maskOnFirst;  // the mask in use before the bind, else put in use after it
    int width, height, mips, cube, depth, face, level;
    int targetWidth, targetHeight;  // of the face or level drawn into
    IntRect area;                   // the draw area set after the bind; empty: the whole target
    Drawing drawing;
  };
  const Case cases[] = {
      {"a 128 x 64 graph with its own depth buffer", kSetTarget, true, 128, 64, 0, 0, 1, 0, 0, 128, 64, {}, kBoxes},
      {"the mask put in use on a 128 x 64 graph with its own depth buffer", kSetTarget, false, 128, 64, 0, 0, 1, 0,
       0, 128, 64, {}, kBoxes},
      {"the screen after the mask grew to 1024 x 1024", kAfterLargerTarget, true, 1024, 1024, 0, 0, 0, 0, 0, 640,
       480, {}, kBoxes},
      {"the mask put in use on the screen after it grew", kAfterLargerTarget, false, 1024, 1024, 0, 0, 0, 0, 0, 640,
       480, {}, kBoxes},
      {"face 3 of a 256 cube map", kSlotZero, true, 256, 256, 0, 1, 0, 3, 0, 256, 256, {}, kBoxes},
      {"level 1 of a 1024 graph", kSlotZero, true, 1024, 1024, 3, 0, 0, 0, 1, 512, 512, {}, kBoxes},
      {"level 2 of face 4", kSlotZero, true, 512, 512, 3, 1, 0, 4, 2, 128, 128, {}, kBoxes},
      {"the mask put in use on level 1", kSlotZero, false, 1024, 1024, 3, 0, 0, 0, 1, 512, 512, {}, kBoxes},
      {"level 1 with the draw area (16, 8, 100, 60)", kSlotZero, true, 256, 256, 3, 0, 0, 0, 1, 128, 128,
       {16, 8, 100, 60}, kBoxes},
      {"the screen of 4 samples", kMultisampledScreen, true, 64, 64, 0, 0, 0, 0, 0, 640, 480, {}, kBoxes},
      {"3-D on a 128 x 64 graph with its own depth buffer", kSetTarget, true, 128, 64, 0, 0, 1, 0, 0, 128, 64, {},
       kNearerFirst},
      {"3-D on the screen after the mask grew to 1024 x 1024", kAfterLargerTarget, true, 1024, 1024, 0, 0, 0, 0, 0,
       640, 480, {}, kNearerFirst},
      {"3-D on level 1 of a 256 graph with its own depth buffer", kSlotZero, true, 256, 256, 3, 0, 1, 0, 1, 128, 128,
       {}, kNearerFirst},
      {"3-D on the screen of 4 samples", kMultisampledScreen, true, 64, 64, 0, 0, 0, 0, 0, 640, 480, {},
       kNearerFirst},
  };
  const int samplesBefore = g_GraphicsSystem.multisampleCount;
  constexpr uint32_t kBackground = 0x3060C0u, kGreen = 0x20C040u;
  constexpr int kShownRight = 40;
  const IntRect boxes[2] = {{20, 12, 60, 44}, {24, 46, 90, 70}};
  // The 3-D boxes overlap over (24, 20, 60, 44).
  const IntRect depthBoxes[2] = {{20, 12, 60, 44}, {24, 20, 90, 70}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int graph = MakeTarget(c.width, c.height, 0, c.mips, 0, c.cube, 1, c.depth);
    ASSERT_GE(graph, 0);
    if (c.bind == kMultisampledScreen) UseScreenSamples(4);
    ASSERT_EQ(MaskScreen_Create(), 0);
    ASSERT_EQ(MaskScreen_SetUse(0), 0);
    g_GraphicsSystem.backgroundRed = 0x30;
    g_GraphicsSystem.backgroundGreen = 0x60;
    g_GraphicsSystem.backgroundBlue = 0xC0;
    // The face or level drawn into holds the background, set with the mask off.
    if (c.bind == kSlotZero) {
      ASSERT_EQ(DrawScreen_SetRenderTargetSlot(0, graph, c.face, c.level), 0);
    } else {
      ASSERT_EQ(DrawScreen_SetTarget(c.bind == kSetTarget ? graph : int(kDrawTargetBackScreen)), 0);
    }
    ASSERT_EQ(DrawScreen_ClearAll(), 0);
    ASSERT_EQ(DrawScreen_SetTarget(kDrawTargetBackScreen), 0);
    ASSERT_EQ(MaskScreen_SetUse(c.maskOnFirst ? 1 : 0), 0);
    // The bind under test.
    if (c.bind == kSlotZero) {
      ASSERT_EQ(DrawScreen_SetRenderTargetSlot(0, graph, c.face, c.level), 0);
    } else if (c.bind == kSetTarget) {
      ASSERT_EQ(DrawScreen_SetTarget(graph), 0);
    } else if (c.bind == kMultisampledScreen) {
      ASSERT_EQ(DrawScreen_SetTarget(kDrawTargetBackScreen), 0);
    } else {
      ASSERT_EQ(DrawScreen_SetTarget(graph), 0);
      ASSERT_EQ(DrawScreen_SetTarget(kDrawTargetBackScreen), 0);
      ASSERT_GE(g_MaskScreen.maskWidth, c.width);
    }
    if (!c.maskOnFirst) {
      ASSERT_EQ(MaskScreen_SetUse(1), 0);
    }
    // The device holds a mask screen in slot 0 (not the target) beside the depth buffer the cache
    // records, and that one fits it: a pair of two sizes or two sample counts is one the device
    // need not take.
    const D3D11StateCache& cache = g_D3D11StateCache;
    ID3D11RenderTargetView* bound = nullptr;
    ID3D11DepthStencilView* boundDepth = nullptr;
    g_GraphicsApi.context->OMGetRenderTargets(1, &bound, &boundDepth);
    EXPECT_EQ(bound, cache.renderTargetViews[0]);
    EXPECT_NE(bound, c.bind == kSetTarget || c.bind == kSlotZero
                         ? Graphics_D3D11_GraphTargetView(GraphHandle_GetRecord(graph, 0), c.face, c.level)
                         : Graphics_D3D11_ScreenSource().target);
    EXPECT_EQ(boundDepth, cache.depthStencilView);
    if (bound != nullptr) bound->Release();
    if (boundDepth != nullptr) boundDepth->Release();
    if (cache.depthStencilTexture != nullptr) {
      EXPECT_EQ(cache.depthStencilDesc2D.Width, cache.renderTargetDescs[0].Width);
      EXPECT_EQ(cache.depthStencilDesc2D.Height, cache.renderTargetDescs[0].Height);
      EXPECT_EQ(cache.depthStencilDesc2D.SampleDesc.Count, cache.renderTargetDescs[0].SampleDesc.Count);
    }
    ASSERT_EQ(MaskScreen_IsInUse(), 1);
    const int w = c.targetWidth, h = c.targetHeight;
    const bool hasArea = c.area.right > c.area.left;
    const IntRect area = hasArea ? c.area : IntRect{0, 0, w, h};
    if (hasArea) {
      ASSERT_EQ(DrawState_SetDrawArea(area.left, area.top, area.right, area.bottom), 0);
    }
    // Held back everywhere but the columns left of kShownRight; setting the bits binds nothing.
    ASSERT_TRUE(TestSupport::ShowMaskColumnsLeftOf(kShownRight));
    if (c.drawing == kBoxes) {
      for (const IntRect& box : boxes) {
        ASSERT_EQ(Draw2D_FillBox(box.left, box.top, box.right, box.bottom, Color_PackScreen(0x20, 0xC0, 0x40)), 0);
      }
    } else {
      // The first box red and near (depth 0.2), then the second green and far (0.6) over it, in
      // one masked draw over the whole target as a model draw makes it; depth tested and written.
      ASSERT_TRUE(
          TestSupport::DrawDepthBoxes(w, h, {{depthBoxes[0], 20.0f, 0xFF0000u}, {depthBoxes[1], 60.0f, 0x00FF00u}}, true));
    }
    ASSERT_EQ(MaskScreen_SetUse(0), 0);
    const std::vector<uint32_t> pixels = Read({0, 0, w, h});
    ASSERT_EQ(pixels.size(), size_t(w) * h);
    int wrong = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const bool shown = x < kShownRight && x >= area.left && x < area.right && y >= area.top && y < area.bottom;
        const auto inside = [&](const IntRect& box) {
          return x >= box.left && x < box.right && y >= box.top && y < box.bottom;
        };
        uint32_t want = kBackground;
        if (shown && c.drawing == kBoxes && (inside(boxes[0]) || inside(boxes[1]))) want = kGreen;
        if (shown && c.drawing == kNearerFirst && inside(depthBoxes[1])) want = 0x00FF00u;
        if (shown && c.drawing == kNearerFirst && inside(depthBoxes[0])) want = 0xFF0000u;
        if (pixels[size_t(y) * w + x] != want && wrong++ < 4)
          ADD_FAILURE() << x << "," << y << ": " << std::hex << pixels[size_t(y) * w + x] << " not " << want;
      }
    }
    EXPECT_EQ(wrong, 0);
    ASSERT_EQ(MaskScreen_Delete(), 0);
    if (c.bind == kMultisampledScreen) UseScreenSamples(samplesBefore);
    ASSERT_EQ(DrawScreen_SetTarget(kDrawTargetBackScreen), 0);
    ASSERT_EQ(GraphHandle_Delete(graph), 0);
  }
}

// Every slot takes only a face and a level the graph has: anything else is refused and the slot
// stays as it was, with the mask in use or not. A refused further slot leaves nothing in the
// device's cache that would hold back the next bind of a target of another size.
TEST_F(D3D11RenderTargets, EverySlotRefusesAFaceOrLevelTheGraphLacks) {
  ASSERT_EQ(g_GraphicsSystem.shaderSupport, 1);
  ASSERT_GE(g_GraphicsSystem.renderTargetSlotCount, 2);
  const int graph = MakeTarget(256, 256, 0, 3);
  const int cube = MakeTarget(64, 64, 0, 0, 0, 1);
  const int later = MakeTarget(64, 32);
  ASSERT_GE(graph, 0);
  ASSERT_GE(cube, 0);
  ASSERT_GE(later, 0);
  struct Case {
    const char* name;
    int slot, graph, face, level, mask;
  };
  const Case cases[] = {
      {"level 3 of three", 0, graph, 0, 3, 0},
      {"level 3 of three, the mask in use", 0, graph, 0, 3, 1},
      {"level 1 of a graph of one level", 0, cube, 2, 1, 0},
      {"face 1 of a plain graph", 0, graph, 1, 0, 0},
      {"face 6 of a cube map", 0, cube, 6, 0, 1},
      {"slot 1, level 3 of three", 1, graph, 0, 3, 0},
      {"slot 1, level 1 of a graph of one level", 1, cube, 0, 1, 0},
      {"slot 1, face 6 of a cube map, the mask in use", 1, cube, 6, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(DrawScreen_SetTarget(kDrawTargetBackScreen), 0);
    if (c.mask) {
      ASSERT_EQ(MaskScreen_Create(), 0);
    }
    ID3D11RenderTargetView* const bound = g_D3D11StateCache.renderTargetViews[c.slot];
    ID3D11Texture2D* const boundTexture = g_D3D11StateCache.renderTargets[c.slot];
    const int slotGraph = g_GraphicsSystem.renderTargetGraph[c.slot];
    EXPECT_EQ(DrawScreen_SetRenderTargetSlot(c.slot, c.graph, c.face, c.level), -1);
    EXPECT_EQ(DrawScreen_GetTarget(), int(kDrawTargetBackScreen));
    EXPECT_EQ(g_GraphicsSystem.renderTargetGraph[c.slot], slotGraph);
    EXPECT_EQ(g_GraphicsSystem.drawTarget.mipLevel, 0);
    EXPECT_EQ(g_GraphicsSystem.drawTarget.width, g_GraphicsSystem.screenWidth);
    EXPECT_EQ(g_D3D11StateCache.renderTargetViews[c.slot], bound);
    EXPECT_EQ(g_D3D11StateCache.renderTargets[c.slot], boundTexture);
    // A masked draw goes on as before.
    EXPECT_EQ(Draw2D_FillBox(0, 0, 4, 4, Color_PackScreen(1, 2, 3)), 0);
    if (c.mask) {
      ASSERT_EQ(MaskScreen_Delete(), 0);
    }
    // A target of another size bound afterwards is drawn into.
    ASSERT_EQ(DrawScreen_SetTarget(later), 0);
    ASSERT_EQ(GraphHandle_FillColor(later, 0, 0, 0, 255, 0), 0);
    EXPECT_EQ(Draw2D_FillBox(2, 2, 6, 6, Color_PackScreen(0x20, 0x40, 0x60)), 0);
    EXPECT_EQ(Pixel(3, 3), 0xFF204060u);
  }
  ASSERT_EQ(DrawScreen_SetTarget(kDrawTargetBackScreen), 0);
}

// A copy that goes through memory into a multisampled graph (here within the graph itself)
// reaches the texture the graph is drawn into, so the next resolve keeps it.
TEST_F(D3D11RenderTargets, ACopyThroughMemoryIntoAMultisampledGraphOutlivesItsResolve) {
  const int graph = MakeTarget(16, 16, 4);
  ASSERT_GE(graph, 0);
  ASSERT_NE(Piece(graph)->MultisampleTexture, nullptr);
  ASSERT_EQ(GraphHandle_FillColor(graph, 0x10, 0x20, 0x30, 255, 0), 0);
  ASSERT_EQ(DrawScreen_SetTarget(graph), 0);
  ASSERT_EQ(Draw2D_FillBox(0, 0, 4, 4, Color_PackScreen(0xF0, 0x80, 0x08)), 0);
  ASSERT_EQ(DrawScreen_SetTarget(kDrawTargetBackScreen), 0);
  ASSERT_EQ(GraphImage_CopyDrawableRect(graph, 0, 0, 0, 0, 4, 4, 9, 10, graph), 0);
  // Drawn into again: the multisampled texture is resolved once more before the read.
  ASSERT_EQ(DrawScreen_SetTarget(graph), 0);
  ASSERT_EQ(Draw2D_FillBox(15, 0, 16, 1, Color_PackScreen(0x10, 0x20, 0x30)), 0);
  ASSERT_EQ(DrawScreen_SetTarget(kDrawTargetBackScreen), 0);
  const std::vector<uint32_t> pixels = Read({0, 0, 16, 16}, graph, 0, 0);
  ASSERT_EQ(pixels.size(), 256u);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const bool box = (x < 4 && y < 4) || (x >= 9 && x < 13 && y >= 10 && y < 14);
      ASSERT_EQ(pixels[size_t(y) * 16 + x], box ? 0xF08008u : 0x102030u) << x << "," << y;
    }
  }
}

// A rectangle copied between drawable graphs is drawn on the device, whatever their formats (a
// graph without alpha is of another format than one with it): no read-back, and the colours
// arrive.
TEST_F(D3D11RenderTargets, RectanglesCopyOnTheDeviceBetweenFormats) {
  struct Case {
    const char* name;
    int sourceAlpha, destAlpha;
  };
  const Case cases[] = {
      {"without alpha into with alpha", 0, 1},
      {"with alpha into without alpha", 1, 0},
  };
  constexpr uint32_t kBackground = 0x2050A0u, kBox = 0xF0C010u, kDestFill = 0x336699u;
  const IntRect box = {2, 3, 9, 7};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int source = MakeTarget(16, 16, 0, 0, 0, 0, c.sourceAlpha);
    const int dest = MakeTarget(16, 16, 0, 0, 0, 0, c.destAlpha);
    ASSERT_GE(source, 0);
    ASSERT_GE(dest, 0);
    const auto formatOf = [](int graph) {
      return g_D3D11FormatSet.TextureFormat[GraphHandle_GetRecord(graph, 0)->orig->formatCode];
    };
    ASSERT_NE(formatOf(source), formatOf(dest)) << "the formats differ";
    ASSERT_EQ(DrawScreen_SetTarget(source), 0);
    g_GraphicsSystem.backgroundRed = 0x20;
    g_GraphicsSystem.backgroundGreen = 0x50;
    g_GraphicsSystem.backgroundBlue = 0xA0;
    ASSERT_EQ(DrawScreen_ClearAll(), 0);
    ASSERT_EQ(Draw2D_FillBox(box.left, box.top, box.right, box.bottom, Color_PackScreen(0xF0, 0xC0, 0x10)),
              0);
    ASSERT_EQ(DrawScreen_SetTarget(kDrawTargetBackScreen), 0);
    ASSERT_EQ(GraphHandle_FillColor(dest, 0x33, 0x66, 0x99, 255, 0), 0);
    // The rectangle (1, 1)-(12, 10) of the source to (4, 5) of the destination.
    g_ReadMaps = 0;
    g_D3D11Calls.Map = CountingMap;
    const int copied = GraphImage_CopyDrawableRect(source, 0, 0, 1, 1, 12, 10, 4, 5, dest);
    DrawBatch_Flush();
    g_D3D11Calls.Map = D3D11Api_RealCalls().Map;
    ASSERT_EQ(copied, 0);
    EXPECT_EQ(g_ReadMaps, 0) << "nothing read back";
    const std::vector<uint32_t> pixels = Read({0, 0, 16, 16}, dest, 0, 0);
    ASSERT_EQ(pixels.size(), 256u);
    int wrong = 0;
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        const int sx = x - 4 + 1, sy = y - 5 + 1;
        const bool inCopy = x >= 4 && x < 15 && y >= 5 && y < 14;
        const bool inBox = sx >= box.left && sx < box.right && sy >= box.top && sy < box.bottom;
        const uint32_t want = !inCopy ? kDestFill : inBox ? kBox : kBackground;
        if (pixels[size_t(y) * 16 + x] != want && wrong++ < 4)
          ADD_FAILURE() << x << "," << y << ": " << std::hex << pixels[size_t(y) * 16 + x] << " not " << want;
      }
    }
    EXPECT_EQ(wrong, 0);
    ASSERT_EQ(GraphHandle_Delete(dest), 0);
    ASSERT_EQ(GraphHandle_Delete(source), 0);
  }
}

TEST_F(D3D11RenderTargets, ASmallerMipLevelGetsItsOwnViewport) {
  const int graph = MakeTarget(256, 256, 0, 3);
  ASSERT_GE(graph, 0);
  ASSERT_EQ(g_GraphicsSystem.shaderSupport, 1);
  ASSERT_EQ(DrawScreen_SetTarget(graph), 0);
  ASSERT_EQ(Graphics_Hardware_SetShaderRenderTarget_PF(0, graph, 0, 2), 0);
  EXPECT_EQ(g_D3D11StateCache.viewport.Width, 64.0f);
  EXPECT_EQ(g_D3D11StateCache.viewport.Height, 64.0f);
  const D3D11_VIEWPORT before = g_D3D11StateCache.viewport;
  ASSERT_EQ(Graphics_Hardware_SetShaderRenderTarget_PF(0, graph, 0, 0), 0);
  EXPECT_EQ(g_D3D11StateCache.viewport.Width, before.Width) << "a full-size level leaves the viewport";
  // An invalid handle unbinds its slot and forgets it.
  g_GraphicsSystem.renderTargetGraph[1] = graph;
  ASSERT_EQ(Graphics_Hardware_SetShaderRenderTarget_PF(1, -1, 0, 0), 0);
  EXPECT_EQ(g_GraphicsSystem.renderTargetGraph[1], 0);
  EXPECT_EQ(g_D3D11StateCache.renderTargets[1], nullptr);
}

// The resource behind a render-target view is asked of the API layer and given back through it:
// the recording layer sees the request, the clear it serves, and no reference left behind.
TEST(D3D11RenderTargetCalls, AViewsResourceIsTakenAndGivenBackThroughTheApiLayer) {
  struct Case {
    const char* name;
    D3D11_RECT rect;
  };
  const Case cases[] = {
      {"the whole target", {0, 0, 16, 16}},
      {"a part of it", {2, 3, 9, 7}},
      {"a rectangle beside it", {20, 20, 30, 30}},
  };
  TestSupport::D3D11RecordingLayer layer;
  auto* view = static_cast<ID3D11RenderTargetView*>(layer.MakeObject("RenderTargetView", 16));
  const int live = layer.LiveObjects();
  const FLOAT colour[4] = {1.0f, 0.5f, 0.0f, 1.0f};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    layer.ClearCalls();
    Graphics_D3D11_ClearTargetRect(view, colour, c.rect);
    ASSERT_FALSE(layer.calls().empty());
    EXPECT_EQ(layer.calls().front(), "GetResource RenderTargetView");
    EXPECT_EQ(layer.calls().back(), "Release Texture2D");
    EXPECT_EQ(layer.LiveObjects(), live);
    const bool drawn = c.rect.left < 16 && c.rect.top < 16;
    EXPECT_EQ(layer.CallsStartingWith("ClearRenderTargetView").size(), drawn ? 1u : 0u);
  }
}

}  // namespace
