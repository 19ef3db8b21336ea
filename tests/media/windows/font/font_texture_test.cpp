// Texture fonts on the real Direct3D 11 device under Wine: the cache texture's size, the same
// strings drawn from the texture cache into a render target and by the software path into a
// memory image of the same size (binarised coverage agrees, whole pixels carry the exact text or
// edge colour), and a lost cache texture rebuilt on the next draw with the same pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include "media/base/handle.h"
#include "media/font/font_handle.h"
#include "media/font/font_text.h"
#include "media/font/glyph_cache.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/g_state_stand_in.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/graph_format.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_transfer.h"
#include "media/graphics/graphics_hardware.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/mask_screen.h"
#include "media/soft/mem_image.h"
#include "media/soft/mem_image_draw_state.h"
#include "media/system/system_core.h"
#include "media/windows/d3d11/d3d11_startup.h"
#include "tests/support/library_session.h"

namespace {

using namespace DiVod;

constexpr int kWidth = 320, kHeight = 64;
constexpr uint32_t kText = 0xF0C020, kEdge = 0x2040E0;

TEST(FontTextureSize, GrowsByTheRule) {
  struct Case {
    const char* name;
    int cell, edge, maxSize, wanted;
    int width, height, cells;
  };
  const Case cases[] = {
      {"cell 16 on 640x480 covers 85% of the screen", 16, 0, 8192, 0, 512, 512, 1024},
      {"a count of 20 stops early", 16, 0, 8192, 20, 128, 64, 32},
      {"a small maximum size caps it", 16, 0, 256, 0, 256, 256, 256},
      {"edge fonts grow within half the width", 16, 1, 256, 0, 128, 256, 128},
      {"at least 10 cells of a large cell", 128, 0, 8192, 0, 512, 512, 16},
      {"at most 2024 cells", 8, 0, 8192, 0, 512, 256, 2024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int width = 0, height = 0;
    EXPECT_EQ(Font_TextureCacheSize(c.cell, c.edge, c.maxSize, 640, 480, c.wanted, &width, &height), c.cells);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
  }
}

class FontTexture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(TestSupport::StartLibraryWithTitle("font_texture_test"), 0);
    ASSERT_EQ(g_GraphicsApiType, GraphicsApi_D3D11);
    GraphCreateParams params;
    GraphCreateParams_InitRenderTarget(&params, 32, 1);
    target_ = Handle_Create(HandleType_Graph, 0, -1);
    ASSERT_GE(GraphHandle_SetupImage(&params, target_, kWidth, kHeight, 1, 1, 0, 0, 0, -1, 0), 0);
    ASSERT_EQ(MemImg_SetupOfType(&soft_, kWidth, kHeight, MemImgColor_32), 0);
    ASSERT_EQ(MemImg_Setup(&softAlpha_, kWidth, kHeight, 0, MemImgColor_32, 0, 1, 0), 0);
  }
  void TearDown() override {
    MemImg_Release(&soft_);
    MemImg_Release(&softAlpha_);
    Library_End();
    GraphicsCaps_SetOverride(nullptr);
  }

  static int Font(int type, int edge, int memory) {
    Font_SetCacheUseTexture(memory ? 0 : 1);
    const int font = CreateFontToHandle("IPAGothic", 16, -1, type, -1, edge, 0, -1);
    Font_SetCacheUseTexture(1);
    return font;
  }

  // The string drawn through the device into the cleared render target, read back as 0xRRGGBB.
  std::vector<uint32_t> DrawTexture(int font, const wchar_t* text, int x, int y) {
    return DrawWith([&] { EXPECT_EQ(Font_DrawTextW(x, y, text, -1, kText, font, kEdge, 0), 0); });
  }
  template <class Draw>
  std::vector<uint32_t> DrawWith(Draw draw) {
    EXPECT_EQ(DrawScreen_SetTarget(target_), 0);
    EXPECT_EQ(GraphHandle_FillColor(target_, 0, 0, 0, 255, 0), 0);
    DrawState_SetBlendMode(0, 255);
    draw();
    Graphics_Hardware_FlushPendingVertices_PF(0);
    std::vector<uint32_t> read(kWidth * kHeight, 0);
    BASEIMAGE copy = {};
    const IntRect all = {0, 0, kWidth, kHeight};
    if (DrawScreen_LockRead(&all, &copy, -1, -1, -1, 1, 0) < 0) return {};
    for (int row = 0; row < kHeight; ++row)
      for (int column = 0; column < kWidth; ++column) {
        const uint8_t* p = copy.pixels + row * copy.pitch + column * 4;
        read[row * kWidth + column] = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
      }
    DrawScreen_UnlockRead();
    return read;
  }

  // The same string laid out by the software path of a memory-image font: antialiased fonts into an
  // image with an alpha plane (their alpha pixels), the others into a plain one. The pixels as they
  // stand over black, and each pixel's alpha.
  std::vector<uint32_t> DrawSoft(int font, const wchar_t* text, int x, int y, std::vector<int>* alpha) {
    FontHandleData* record = Font_GetHandleData(font);
    const bool antialiased = FontType_IsAntialiased(static_cast<int>(record->fontType));
    MEMIMG& image = antialiased ? softAlpha_ : soft_;
    for (int row = 0; row < kHeight; ++row)
      std::fill_n(reinterpret_cast<uint32_t*>(image.pixels + row * image.base->pitch), kWidth, 0u);
    const int clip[4] = {0, 0, kWidth, kHeight};
    MemImgDrawStateGlobal.drawBright = 0xFFFFFF;
    EXPECT_GE(Font_DrawTextCore(1, x, y, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, text, -1, kText, &image, clip, 1, record,
                                kEdge, 0, nullptr),
              0);
    std::vector<uint32_t> out(kWidth * kHeight);
    alpha->assign(kWidth * kHeight, 0);
    for (int row = 0; row < kHeight; ++row)
      for (int column = 0; column < kWidth; ++column) {
        const uint32_t value = reinterpret_cast<const uint32_t*>(image.pixels + row * image.base->pitch)[column];
        const int i = row * kWidth + column;
        if (!antialiased) {
          out[i] = value & 0xFFFFFF;
          (*alpha)[i] = out[i] != 0 ? 255 : 0;
          continue;
        }
        const uint32_t a = value >> 24;
        (*alpha)[i] = static_cast<int>(a);
        out[i] = ((value >> 16 & 0xFF) * a / 255) << 16 | ((value >> 8 & 0xFF) * a / 255) << 8 | (value & 0xFF) * a / 255;
      }
    return out;
  }

  int target_ = -1;
  MEMIMG soft_ = {}, softAlpha_ = {};
};

// Pixels whose whole 3x3 neighbourhood in `a` is opaque and holds `colour`.
std::vector<int> Interior(const std::vector<uint32_t>& a, const std::vector<int>& alpha, uint32_t colour) {
  std::vector<int> inside;
  for (int y = 1; y + 1 < kHeight; ++y)
    for (int x = 1; x + 1 < kWidth; ++x) {
      bool all = true;
      for (int dy = -1; dy <= 1 && all; ++dy)
        for (int dx = -1; dx <= 1 && all; ++dx) {
          const int i = (y + dy) * kWidth + x + dx;
          all = a[i] == colour && alpha[i] == 255;
        }
      if (all) inside.push_back(y * kWidth + x);
    }
  return inside;
}

TEST_F(FontTexture, BothRenderersDrawTheSameText) {
  struct Case {
    const char* name;
    int type, edge;
    // Edge size 1 rings a texture glyph with the 3 x 3 block and a memory one with the four
    // neighbours: there only the body's coverage is compared.
    bool bodyOnly;
  };
  const Case cases[] = {
      {"plain", DX_FONTTYPE_NORMAL, 0, false},
      {"edge 1", DX_FONTTYPE_EDGE, 1, true},
      {"edge 3", DX_FONTTYPE_EDGE, 3, false},
      {"edge 5", DX_FONTTYPE_EDGE, 5, false},
      {"antialiased", DX_FONTTYPE_ANTIALIASING_4X4, 0, false},
      {"antialiased edge 3", DX_FONTTYPE_ANTIALIASING_EDGE_4X4, 3, false},
  };
  const wchar_t* text = L"Hello, \x4E16\x754C";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int texture = Font(c.type, c.edge, 0), memory = Font(c.type, c.edge, 1);
    ASSERT_GE(texture, 0);
    ASSERT_GE(memory, 0);
    ASSERT_EQ(Font_IsTextureCached(texture), 1);
    ASSERT_EQ(Font_IsTextureCached(memory), 0);
    const std::vector<uint32_t> drawn = DrawTexture(texture, text, 10, 12);
    std::vector<int> alpha;
    const std::vector<uint32_t> wanted = DrawSoft(memory, text, 10, 12, &alpha);
    ASSERT_EQ(drawn.size(), wanted.size());
    int both = 0, either = 0;
    for (size_t i = 0; i < drawn.size(); ++i) {
      const bool a = c.bodyOnly ? drawn[i] == kText : drawn[i] != 0;
      const bool b = c.bodyOnly ? wanted[i] == kText : alpha[i] != 0;
      both += a && b;
      either += a || b;
    }
    ASSERT_GT(either, 100);
    EXPECT_GE(double(both) / either, 0.97) << both << " of " << either;
    for (uint32_t colour : {kText, kEdge}) {
      if (colour == kEdge && c.edge == 0) continue;
      const std::vector<int> inside = Interior(wanted, alpha, colour);
      int wrong = 0;
      for (int i : inside) wrong += drawn[i] != colour;
      EXPECT_EQ(wrong, 0) << std::hex << colour << std::dec << ": " << inside.size() << " whole pixels";
    }
    AnyHandle_Delete(texture);
    AnyHandle_Delete(memory);
  }
}

TEST_F(FontTexture, TheCacheIsATextureKeptByDeleteAll) {
  const int font = Font(DX_FONTTYPE_EDGE, 2, 0);
  ASSERT_GE(font, 0);
  const FontHandleData* record = Font_GetHandleData(font);
  ASSERT_EQ(record->useTexture, 1);
  int width = 0, height = 0;
  const int cells = Font_TextureCacheSize(record->maxWidth, 1, GraphicsCaps_GetMaxTextureSize(), 640, 480, 0,
                                          &width, &height);
  EXPECT_EQ(record->slotCapacity, cells);
  EXPECT_EQ(record->cacheWidth, width);
  EXPECT_EQ(record->cacheHeight, height);
  int graphWidth = 0, graphHeight = 0;
  ASSERT_EQ(GraphHandle_GetSize(record->cacheGraph, &graphWidth, &graphHeight), 0);
  EXPECT_EQ(graphWidth, 2 * width) << "body and edge halves side by side";
  ASSERT_EQ(GraphHandle_GetSize(record->cacheEdgeGraph, &graphWidth, &graphHeight), 0);
  EXPECT_EQ(graphWidth, width);
  GraphHandle_DeleteAll();
  EXPECT_EQ(GraphHandle_IsValid(record->cacheGraph), 1);
  EXPECT_EQ(record->cacheLost, 0);
}

TEST_F(FontTexture, ASmallMaximumTextureSizeCapsTheCache) {
  GraphicsCapsOverride caps = GraphicsCaps_NoOverride();
  caps.maxTextureSize = 128;
  GraphicsCaps_SetOverride(&caps);
  const int font = Font(DX_FONTTYPE_NORMAL, 0, 0);
  ASSERT_GE(font, 0);
  const FontHandleData* record = Font_GetHandleData(font);
  ASSERT_EQ(record->useTexture, 1);
  EXPECT_EQ(record->cacheWidth, 128);
  EXPECT_EQ(record->cacheHeight, 128);
  EXPECT_EQ(record->slotCapacity, (128 / record->maxWidth) * (128 / record->maxWidth));
}

TEST_F(FontTexture, ALostTextureIsRebuiltOnTheNextDraw) {
  const int font = Font(DX_FONTTYPE_ANTIALIASING_EDGE_4X4, 1, 0);
  ASSERT_GE(font, 0);
  const wchar_t* text = L"Lost \x4E16\x754C";
  const std::vector<uint32_t> before = DrawTexture(font, text, 4, 8);
  FontHandleData* record = Font_GetHandleData(font);
  const int lostGraph = record->cacheGraph;
  ASSERT_EQ(GraphHandle_Delete(lostGraph), 0);
  EXPECT_EQ(record->cacheLost, 1);
  const std::vector<uint32_t> after = DrawTexture(font, text, 4, 8);
  EXPECT_EQ(record->cacheLost, 0);
  EXPECT_EQ(GraphHandle_IsValid(record->cacheGraph), 1);
  int differing = 0, ink = 0;
  for (size_t i = 0; i < before.size(); ++i) {
    differing += before[i] != after[i];
    ink += before[i] != 0;
  }
  EXPECT_GT(ink, 100);
  EXPECT_EQ(differing, 0);
}

struct InkBox {
  int left = kWidth, top = kHeight, right = -1, bottom = -1;
  int width() const { return right - left + 1; }
  int height() const { return bottom - top + 1; }
};
InkBox BoxOf(const std::vector<uint32_t>& pixels) {
  InkBox box;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      if (pixels[y * kWidth + x] != 0) {
        box.left = std::min(box.left, x), box.right = std::max(box.right, x);
        box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y);
      }
  return box;
}

// Rotated and vertical text go out as textured quads, which the Direct3D 11 back end does not draw
// yet; the rectangle paths are checked here.
TEST_F(FontTexture, TheRectanglePathsAgreeWithTheMeasure) {
  const int font = Font(DX_FONTTYPE_EDGE, 1, 0);
  ASSERT_GE(font, 0);
  const std::vector<uint32_t> plain = DrawTexture(font, L"Hello", 20, 12);
  const InkBox box = BoxOf(plain);
  const int width = Font_GetTextWidthW(L"Hello", 0, -1, font, 0);
  EXPECT_LE(std::abs(box.right + 1 - (20 + width)), 2) << "the ink ends where the measured extent does";
  EXPECT_LE(std::abs(box.left - 20), 2);

  const std::vector<uint32_t> scaled = DrawWith([&] {
    EXPECT_EQ(Font_DrawScaledTextF(20.0f, 12.0f, 1.0, 1.0, "Hello", kText, font, kEdge, 0), 0);
  });
  EXPECT_EQ(scaled, plain) << "scaled by 1";
  const InkBox doubled = BoxOf(DrawWith([&] {
    EXPECT_EQ(Font_DrawScaledTextF(20.0f, 12.0f, 2.0, 2.0, "Hello", kText, font, kEdge, 0), 0);
  }));
  EXPECT_LE(std::abs(doubled.width() - 2 * box.width()), 3);
  EXPECT_LE(std::abs(doubled.height() - 2 * box.height()), 3);
}

}  // namespace
