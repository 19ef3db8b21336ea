// Texture fonts on the real Direct3D 11 device under Wine: the cache texture's size, the same
// strings drawn from the texture cache into a render target and by the software path into a
// memory image of the same size (binarised coverage agrees, whole pixels carry the exact text or
// edge colour), and a lost cache texture rebuilt on the next draw with the same pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "media/base/handle.h"
#include "media/font/font_gdi.h"
#include "media/font/font_handle.h"
#include "media/font/font_image_glyph.h"
#include "media/font/font_text.h"
#include "media/font/glyph_cache.h"
#include "media/graphics/draw_hardware.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/draw_state_hardware.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/graph_format.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_transfer.h"
#include "media/graphics/graphics_hardware.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/mask_screen.h"
#include "media/graphics/screen_flip.h"
#include "media/graphics/screen_mode.h"
#include "media/graphics/screen_save.h"
#include "media/soft/mem_image.h"
#include "media/soft/mem_image_draw_state.h"
#include "media/system/system_core.h"
#include "media/base/win_api.h"
#include "media/windows/d3d11/d3d11_startup.h"
#include "tests/media/base/log_capture.h"
#include "tests/support/graphics_back_ends.h"
#include "tests/support/graphics_caps_forcing.h"
#include "tests/support/image_test_files.h"
#include "tests/support/draw_dispatch_observer.h"
#include "tests/support/font_platform_faults.h"
#include "tests/support/library_session.h"
#include "tests/support/shared_library_start.h"
#include "tests/support/source_folder.h"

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

// The cases share one start on Direct3D 11: each gives back its fonts, graphs and settings.
class FontTexture : public ::testing::Test {
 protected:
  static void TearDownTestSuite() { TestSupport::EndSharedLibrary(); }
  void SetUp() override {
    ASSERT_TRUE(TestSupport::UseSharedLibrary(
        "font_texture",
        [] {
          if (TestSupport::StartLibraryWithTitle("font_texture_test") != 0)
            return ::testing::AssertionFailure() << "library start";
          return ::testing::AssertionSuccess();
        },
        [] {
          // A draw target set anew takes the whole screen as its draw area again.
          if (DrawScreen_SetTarget(kDrawTargetBackScreen) != 0) return ::testing::AssertionFailure() << "draw target";
          return ::testing::AssertionSuccess();
        }));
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
    TestSupport::SetGraphicsCapsOverride(nullptr);
    if (System_State().started == 1) {
      Font_DeleteAll();
      GraphHandle_DeleteAll();
    }
    TestSupport::LeaveSharedLibrary();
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
    EXPECT_GE(Font_DrawTextCore(1, x, y, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, text, -1, kText, &image, clip, 1,
                                record, kEdge, 0, nullptr),
              0);
    std::vector<uint32_t> out(kWidth * kHeight);
    alpha->assign(kWidth * kHeight, 0);
    for (int row = 0; row < kHeight; ++row)
      for (int column = 0; column < kWidth; ++column) {
        const uint32_t value =
            reinterpret_cast<const uint32_t*>(image.pixels + row * image.base->pitch)[column];
        const int i = row * kWidth + column;
        if (!antialiased) {
          out[i] = value & 0xFFFFFF;
          (*alpha)[i] = out[i] != 0 ? 255 : 0;
          continue;
        }
        const uint32_t a = value >> 24;
        (*alpha)[i] = static_cast<int>(a);
        out[i] = ((value >> 16 & 0xFF) * a / 255) << 16 | ((value >> 8 & 0xFF) * a / 255) << 8 |
                 (value & 0xFF) * a / 255;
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

// Spaces only advance on the device too, also where an image glyph stands for them; a letter
// mapped to the same graph is drawn whole at its pen position.
TEST_F(FontTexture, ImageGlyphsOfSpacesAdvanceWithoutDrawing) {
  const int font = Font(DX_FONTTYPE_NORMAL, 0, 0);
  ASSERT_GE(font, 0);
  ASSERT_EQ(Font_IsTextureCached(font), 1);
  constexpr uint32_t kPicture = 0x30A050;
  GraphCreateParams params;
  GraphCreateParams_InitRenderTarget(&params, 32, 1);
  const int graph = Handle_Create(HandleType_Graph, 0, -1);
  ASSERT_GE(GraphHandle_SetupImage(&params, graph, 8, 16, 1, 1, 0, 0, 0, -1, 0), 0);
  ASSERT_EQ(GraphHandle_FillColor(graph, kPicture >> 16, kPicture >> 8 & 0xFF, kPicture & 0xFF, 255, 0), 0);
  for (const wchar_t* character : {L" ", L"\x3000", L"A"})
    ASSERT_EQ(Font_AddImageGlyphW(font, character, graph, 0, 0, 12), 0);
  const int top = 12 - Font_GetHandleData(font)->sizeAdjustExtra / 2;
  struct Case {
    const char* name;
    const wchar_t* text;
    int pictureLeft;  // -1: nothing drawn
  };
  const Case cases[] = {
      {"a space", L" ", -1},
      {"an ideographic space", L"\x3000", -1},
      {"both spaces", L" \x3000 ", -1},
      {"a letter mapped to the same graph", L"A", 10},
      {"a letter after a mapped space", L" A", 22},
      {"a letter after a mapped ideographic space", L"\x3000" L"A", 22},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint32_t> drawn = DrawTexture(font, c.text, 10, 12);
    ASSERT_EQ(drawn.size(), size_t(kWidth * kHeight));
    int differing = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const bool inPicture = c.pictureLeft >= 0 && x >= c.pictureLeft && x < c.pictureLeft + 8 && y >= top &&
                               y < top + 16;
        differing += drawn[y * kWidth + x] != (inPicture ? kPicture : 0u);
      }
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(Font_GetTextWidthW(c.text, 0, -1, font, 0), 12 * static_cast<int>(std::wcslen(c.text)));
  }
  AnyHandle_Delete(font);
  Handle_Delete(graph);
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
  TestSupport::GraphicsCapsOverride caps = TestSupport::NoGraphicsCapsOverride();
  caps.maxTextureSize = 128;
  TestSupport::SetGraphicsCapsOverride(&caps);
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

// Without a device a texture font's glyphs have nowhere to go: none is rendered, no slot is
// taken, and the glyph is made once the device is there again.
TEST_F(FontTexture, NoGlyphIsCachedWithoutADevice) {
  const int font = Font(DX_FONTTYPE_NORMAL, 0, 0);
  ASSERT_GE(font, 0);
  FontHandleData* record = Font_GetHandleData(font);
  ASSERT_EQ(record->useTexture, 1);
  const uint32_t code = 'Q', selector = 0;
  const int api = g_GraphicsApiType;
  g_GraphicsApiType = GraphicsApi_None;
  ASSERT_EQ(Graphics_Hardware_IsDeviceCreated_PF(), 0);
  const FontGlyphSlot* without = Font_CacheGlyphs(1, &code, &selector, record, 1);
  const int nextSlot = record->nextSlot;
  g_GraphicsApiType = api;
  EXPECT_EQ(without, nullptr);
  EXPECT_EQ(nextSlot, 0);
  EXPECT_EQ(record->directIndex[code].present, 0);
  const FontGlyphSlot* with = Font_CacheGlyphs(1, &code, &selector, record, 1);
  ASSERT_NE(with, nullptr);
  EXPECT_EQ(with->code, code);
  EXPECT_EQ(record->nextSlot, 1);
}

// The system's pages as a machine short of memory gives them: a request of refusedBytes or more
// fails.
decltype(WinApi.VirtualAlloc) systemVirtualAlloc = nullptr;
SIZE_T refusedBytes = 0;
LPVOID WINAPI VirtualAllocRefusingLargeRequests(LPVOID address, SIZE_T size, DWORD type, DWORD protect) {
  if (size >= refusedBytes) return nullptr;
  return systemVirtualAlloc(address, size, type, protect);
}

// A cache image the heap cannot give fails the font: it is not made with a memory cache instead,
// which is left for a texture that cannot be made. The cache image of 2024 glyphs of a 54-pixel
// antialiased font (32 bits a pixel) is refused; their memory cache (8 bits) would be given.
TEST_F(FontTexture, ACacheImageThatCannotBeHadFailsTheFont) {
  constexpr int kSize = 54, kGlyphs = 2024;
  // The font's cell, from the same font with a small cache.
  Font_SetCacheCharCount(16);
  const int probe = CreateFontToHandle("IPAGothic", kSize, -1, DX_FONTTYPE_ANTIALIASING, -1, -1, 0, -1);
  Font_SetCacheCharCount(0);
  ASSERT_GE(probe, 0);
  const int cell = Font_GetHandleData(probe)->maxWidth;
  AnyHandle_Delete(probe);
  int width = 0, height = 0;
  Font_TextureCacheSize(cell, 0, GraphicsCaps_GetMaxTextureSize(), g_GraphicsSystem.screenWidth,
                        g_GraphicsSystem.screenHeight, kGlyphs, &width, &height);
  const SIZE_T imageBytes = SIZE_T(width) * height * 4, memoryBytes = SIZE_T(kGlyphs) * cell * cell;
  // Bigger than the blocks the heap grows by, so it needs pages of its own.
  ASSERT_GT(imageBytes, SIZE_T{48} << 20) << width << " x " << height;
  ASSERT_LT(memoryBytes, imageBytes / 2);

  WinApi_EnsureLoaded();
  systemVirtualAlloc = WinApi.VirtualAlloc;
  refusedBytes = imageBytes;
  const int fontsBefore = Handle_GetCount(HandleType_Font);
  TestSupport::LogCapture log;
  Font_SetCacheCharCount(kGlyphs);
  WinApi.VirtualAlloc = VirtualAllocRefusingLargeRequests;
  const int font = CreateFontToHandle("IPAGothic", kSize, -1, DX_FONTTYPE_ANTIALIASING, -1, -1, 0, -1);
  WinApi.VirtualAlloc = systemVirtualAlloc;
  Font_SetCacheCharCount(0);
  EXPECT_EQ(font, -1);
  if (font >= 0) AnyHandle_Delete(font);
  EXPECT_EQ(Handle_GetCount(HandleType_Font), fontsBefore);
  EXPECT_TRUE(log.Contains(TestSupport::Utf8(u8"文字キャッシュ基本イメージ用のメモリの確保に失敗しました")));
  EXPECT_FALSE(log.Contains(TestSupport::Utf8(u8"テクスチャ文字キャッシュの作成に失敗しました")));
}

// The core's transparency flag reaches the glyph draws: without it each glyph's whole cell
// rectangle covers the target, with it only the ink does.
TEST_F(FontTexture, TheTransparencyFlagDecidesWhetherTheCellsCover) {
  const int font = Font(DX_FONTTYPE_NORMAL, 0, 0);
  ASSERT_GE(font, 0);
  FontHandleData* record = Font_GetHandleData(font);
  const int area[4] = {0, 0, kWidth, kHeight};
  const auto draw = [&](int transparent) {
    return DrawWith([&] {
      EXPECT_GE(Font_DrawTextCore(1, 10, 12, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, L"ij", -1, kText, nullptr, area,
                                  transparent, record, kEdge, 0, nullptr),
                0);
    });
  };
  // The dots of "ij" stand apart from their stems: their cells hold empty rows between.
  const std::vector<uint32_t> transparent = draw(1), opaque = draw(0);
  int inked = 0, covered = 0, lost = 0;
  for (size_t i = 0; i < opaque.size(); ++i) {
    inked += transparent[i] != 0;
    covered += opaque[i] != 0;
    lost += transparent[i] != 0 && opaque[i] == 0;
  }
  ASSERT_GT(inked, 10);
  EXPECT_GT(covered, inked) << "the cells' empty pixels cover the target too";
  EXPECT_EQ(lost, 0);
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

// The rectangle paths: integer, float and scaled positions.
TEST_F(FontTexture, TheRectanglePathsAgreeWithTheMeasure) {
  const int font = Font(DX_FONTTYPE_EDGE, 1, 0);
  ASSERT_GE(font, 0);
  const std::vector<uint32_t> plain = DrawTexture(font, L"Hello", 20, 12);
  const InkBox box = BoxOf(plain);
  const int width = Font_GetTextWidthW(L"Hello", 0, -1, font, 0);
  EXPECT_LE(std::abs(box.right + 1 - (20 + width)), 2) << "the ink ends where the measured extent does";
  EXPECT_LE(std::abs(box.left - 20), 2);

  const std::vector<uint32_t> scaled = DrawWith(
      [&] { EXPECT_EQ(Font_DrawScaledTextF(20.0f, 12.0f, 1.0, 1.0, "Hello", kText, font, kEdge, 0), 0); });
  EXPECT_EQ(scaled, plain) << "scaled by 1";
  const InkBox doubled = BoxOf(DrawWith(
      [&] { EXPECT_EQ(Font_DrawScaledTextF(20.0f, 12.0f, 2.0, 2.0, "Hello", kText, font, kEdge, 0), 0); }));
  EXPECT_LE(std::abs(doubled.width() - 2 * box.width()), 3);
  EXPECT_LE(std::abs(doubled.height() - 2 * box.height()), 3);
}

// Quads of texture text: the rotated batch and the vertical quadrilaterals. They need the device's
// textured-quad drawing; while that draws nothing the test is skipped.
TEST_F(FontTexture, VerticalAndRotatedTextAreTheHorizontalTextTurned) {
  const int font = Font(DX_FONTTYPE_EDGE, 2, 0);
  ASSERT_GE(font, 0);
  const wchar_t* text = L"Hi\x4E16";
  const std::vector<uint32_t> plain = DrawTexture(font, text, 20, 12);
  const std::vector<uint32_t> unturned = DrawWith([&] {
    EXPECT_EQ(Font_DrawRotatedText(20, 12, 1.0, 1.0, 0.0, 0.0, 0.0, kText, font, kEdge, 0, "Hi\x90\xA2"), 0);
  });
  // Each vertical glyph narrows the draw area to its own box while it is drawn: the caller's area
  // is back afterwards, and nothing lands outside it.
  const std::vector<uint32_t> inArea = DrawWith([&] {
    ASSERT_EQ(DrawState_SetDrawArea(10, 5, 160, 30), 0);
    EXPECT_EQ(Font_DrawTextW(150, 4, text, -1, kText, font, kEdge, 1), 0);
    const DrawTargetBlock& target = g_GraphicsSystem.drawTarget;
    EXPECT_EQ(target.requestedArea.left, 10);
    EXPECT_EQ(target.requestedArea.top, 5);
    EXPECT_EQ(target.requestedArea.right, 160);
    EXPECT_EQ(target.requestedArea.bottom, 30);
    EXPECT_EQ(target.area.right, 160);
    DrawState_SetDrawArea(0, 0, kWidth, kHeight);
  });
  const InkBox clipped = BoxOf(inArea);
  if (clipped.right >= 0) {
    EXPECT_GE(clipped.left, 10);
    EXPECT_GE(clipped.top, 5);
    EXPECT_LT(clipped.right, 160);
    EXPECT_LT(clipped.bottom, 30);
  }
  if (BoxOf(unturned).right < 0) {
    GTEST_SKIP() << "the device draws no textured quads yet";
  }
  EXPECT_GE(clipped.right, 150) << "the part inside the caller's area is drawn";
  auto agreement = [](const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    int both = 0, either = 0;
    for (size_t i = 0; i < a.size(); ++i) {
      both += a[i] != 0 && b[i] != 0;
      either += a[i] != 0 || b[i] != 0;
    }
    return either > 0 ? double(both) / either : 0.0;
  };
  EXPECT_GE(agreement(unturned, plain), 0.97) << "rotation by 0 is the unrotated draw";

  // Clockwise: the horizontal pixel (hx, hy) of the box lands at (right - hy, top + hx).
  const std::vector<uint32_t> vertical =
      DrawWith([&] { EXPECT_EQ(Font_DrawTextW(150, 4, text, -1, kText, font, kEdge, 1), 0); });
  const InkBox flat = BoxOf(plain), upright = BoxOf(vertical);
  EXPECT_LE(std::abs(upright.width() - flat.height()), 1);
  EXPECT_LE(std::abs(upright.height() - flat.width()), 1);
  std::vector<uint32_t> turned(plain.size(), 0);
  for (int y = flat.top; y <= flat.bottom; ++y)
    for (int x = flat.left; x <= flat.right; ++x) {
      const int tx = upright.right - (y - flat.top), ty = upright.top + (x - flat.left);
      if (tx >= 0 && ty < kHeight) turned[ty * kWidth + tx] = plain[y * kWidth + x];
    }
  EXPECT_GE(agreement(vertical, turned), 0.97);
  int body = 0, bodyKept = 0;
  for (size_t i = 0; i < turned.size(); ++i) {
    body += turned[i] == kText;
    bodyKept += turned[i] == kText && vertical[i] == kText;
  }
  EXPECT_GE(bodyKept, body * 95 / 100) << "the body lies over the edge";
  // A quarter turn about the rotation centre keeps the ink.
  const std::vector<uint32_t> quarter = DrawWith([&] {
    EXPECT_EQ(Font_DrawRotatedText(100, 8, 1.0, 1.0, 0.0, 0.0, 1.5707963267948966, kText, font, kEdge, 0,
                                   "Hi\x90\xA2"),
              0);
  });
  const InkBox quarterBox = BoxOf(quarter);
  EXPECT_LE(std::abs(quarterBox.width() - flat.height()), 2);
  EXPECT_LE(std::abs(quarterBox.height() - flat.width()), 2);
}

// The cells read back from the cache graph are the cells of the cache image, which the GDI tests
// check against GDI's own bitmaps: body and edge halves, every filled slot.
TEST_F(FontTexture, TheCacheGraphHoldsTheCellsOfTheCacheImage) {
  struct Case {
    const char* name;
    int type, edge;
  };
  const Case cases[] = {
      {"plain", DX_FONTTYPE_NORMAL, 0},
      {"edge 2", DX_FONTTYPE_EDGE, 2},
      {"edge 5", DX_FONTTYPE_EDGE, 5},
      {"antialiased", DX_FONTTYPE_ANTIALIASING_8X8, 0},
      {"antialiased edge 3", DX_FONTTYPE_ANTIALIASING_EDGE_4X4, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int font = Font(c.type, c.edge, 0);
    ASSERT_GE(font, 0);
    FontHandleData* record = Font_GetHandleData(font);
    ASSERT_EQ(record->useTexture, 1);
    // Two batches: the second upload must land beside the first without disturbing it.
    uint32_t codes[16], selectors[16];
    int count = 0;
    ASSERT_EQ(Font_PrepareString(record, L"Hello, \x4E16\x754C", -1, codes, selectors, &count), 0);
    ASSERT_EQ(Font_PrepareString(record, L"gjQ@", -1, codes, selectors, &count), 0);
    BASEIMAGE read = {};
    ASSERT_EQ(GraphImage_ReadRectToBaseImage(record->cacheGraph, &read, nullptr), 0);
    ASSERT_EQ(read.width, record->cacheImage.width);
    ASSERT_EQ(read.height, record->cacheImage.height);
    const int cell = record->maxWidth;
    const int halves = record->cacheEdgeGraph >= 0 ? 2 : 1;
    int filled = 0, differing = 0, ink = 0;
    for (int i = 0; i < record->slotCapacity; ++i) {
      const FontGlyphSlot& slot = record->slots[i];
      if (!slot.inUse) continue;
      ++filled;
      for (int half = 0; half < halves; ++half)
        for (int y = 0; y < cell; ++y)
          for (int x = 0; x < cell; ++x) {
            const int px = half * record->cacheWidth + slot.column * cell + x, py = slot.row * cell + y;
            const uint32_t wanted = TestSupport::ImageArgbAt(record->cacheImage, px, py);
            const uint32_t got = TestSupport::ImageArgbAt(read, px, py);
            // Wholly transparent texels may differ in colour only.
            const bool same = (wanted >> 24) == 0 ? (got >> 24) == 0 : got == wanted;
            if (!same && ++differing < 4) {
              ADD_FAILURE() << "slot " << i << " half " << half << " at " << x << "," << y << ": " << std::hex
                            << got << ", wanted " << wanted;
            }
            ink += (wanted >> 24) != 0;
          }
    }
    EXPECT_EQ(filled, 12) << "twelve distinct characters, the space among them";
    EXPECT_GT(ink, 100);
    EXPECT_EQ(differing, 0);
    BaseImage_Free(&read);
    AnyHandle_Delete(font);
  }
}

// The emulated subtraction inverts its rectangle before and after the draw: the boxes filled show
// where each bracket lay.
std::vector<IntRect> filledBoxes;
void RecordFillBox(const char* dispatcher, int a, int b, int c, int d) {
  if (std::string(dispatcher) == "FillBox") filledBoxes.push_back({a, b, c, d});
}

TEST_F(FontTexture, SubtractionOnADeviceWithoutItBracketsTheWholeString) {
  const int font = Font(DX_FONTTYPE_EDGE, 2, 0);
  ASSERT_GE(font, 0);
  TestSupport::GraphicsCapsOverride caps = TestSupport::NoGraphicsCapsOverride();
  caps.nativeSubtractBlend = 0;
  TestSupport::SetGraphicsCapsOverride(&caps);
  ASSERT_EQ(GraphicsCaps_HasNativeSubtractBlend(), 0);
  const FontHandleData* record = Font_GetHandleData(font);
  const int half = record->sizeAdjustExtra / 2, height = record->height;
  struct Case {
    const char* name;
    std::function<int()> draw;
    IntRect rect;  // expected bracket; an empty list of boxes when right = -1
  };
  const Case cases[] = {
      {"plain: from the pen to the area's right edge, one line high plus 3",
       [&] { return Font_DrawTextW(20, 12, L"Hello", -1, kText, font, kEdge, 0); },
       {20, std::max(0, 12 - half), kWidth, std::min(kHeight, 12 + height + 3)}},
      {"vertical: one column wide from half the adjustment right of the pen",
       [&] { return Font_DrawTextW(20, 4, L"Hi", -1, kText, font, kEdge, 1); },
       {20 + half, 4, 20 + half + height + half + 3, kHeight}},
      {"scaled: the line's scaled height plus 3",
       [&] { return Font_DrawScaledTextF(8.0f, 2.0f, 2.0, 1.5, "Hi", kText, font, kEdge, 0); },
       {8, 2, kWidth, std::min(kHeight, 2 + static_cast<int>(height * 1.5) + 3)}},
      {"rotated: the whole draw area",
       [&] { return Font_DrawRotatedText(40, 30, 1.0, 1.0, 0.0, 0.0, 0.5, kText, font, kEdge, 0, "Hi"); },
       {0, 0, kWidth, kHeight}},
      {"a start at the area's right edge draws nothing",
       [&] { return Font_DrawTextW(kWidth, 12, L"Hello", -1, kText, font, kEdge, 0); },
       {0, 0, 0, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    filledBoxes.clear();
    DrawWith([&] {
      DrawState_SetBlendMode(3, 255);
      TestSupport::SetDrawDispatchObserver(RecordFillBox);
      EXPECT_EQ(c.draw(), 0);
      TestSupport::SetDrawDispatchObserver(nullptr);
      int mode = -1;
      DrawState_GetBlendMode(&mode, nullptr);
      EXPECT_EQ(mode, 3) << "the subtraction is back after the draw";
      DrawState_SetBlendMode(0, 255);
    });
    if (c.rect.bottom < 0) {
      EXPECT_TRUE(filledBoxes.empty());
      continue;
    }
    // One inversion before the whole string and one after it, never one per glyph.
    ASSERT_EQ(filledBoxes.size(), 2u);
    for (const IntRect& box : filledBoxes) {
      EXPECT_EQ(box.left, c.rect.left);
      EXPECT_EQ(box.top, c.rect.top);
      EXPECT_EQ(box.right, c.rect.right);
      EXPECT_EQ(box.bottom, c.rect.bottom);
    }
  }
}

// With GDI unable to make any font the default font is the built-in one, whose pictures of codes
// 0-127 are image glyphs: on the device they are drawn whole from their graphs.
class FontTextureFallback : public FontTexture {
 protected:
  // A start of its own: the default font is made by the start.
  void SetUp() override {
    TestSupport::EndSharedLibrary();
    TestSupport::SetFontCreationFailure(1);
    FontTexture::SetUp();
  }
  void TearDown() override {
    FontTexture::TearDown();
    TestSupport::EndSharedLibrary();
    TestSupport::SetFontCreationFailure(0);
  }
};

// Rows of '#' and '.' of one code's cell in the glyph text the pictures were made from.
std::vector<std::string> FallbackCell(int code) {
  std::ifstream file(TestSupport::SourceFolder() + "\\tools\\fontdata\\fallback_glyphs.txt");
  std::string line;
  const std::string header = "code " + std::to_string(code);
  while (std::getline(file, line)) {
    if (line != header) continue;
    std::vector<std::string> rows;
    for (int y = 0; y < 16 && std::getline(file, line); ++y) rows.push_back(line);
    return rows;
  }
  return {};
}

TEST_F(FontTextureFallback, DrawingAShowsPictureCell65AndAdvancesEight) {
  const FontHandleData* font = Font_GetHandleData(-2);
  ASSERT_NE(font, nullptr);
  ASSERT_EQ(font->fromFontData, 1);
  ASSERT_EQ(font->useTexture, 1);
  EXPECT_EQ(Font_GetTextWidthW(L"A", 0, -1, -2, 0), 8);
  const std::vector<std::string> cell = FallbackCell(65);
  ASSERT_EQ(cell.size(), 16u);
  struct Case {
    const char* name;
    std::function<void()> draw;
    int x, y;  // where the picture's top-left lands
  };
  const Case cases[] = {
      {"integer position", [] { EXPECT_EQ(Font_DrawTextW(10, 20, L"A", -1, 0x00FF00, -2, 0, 0), 0); }, 10,
       20},
      {"a length of one draws the first only",
       [] { EXPECT_EQ(Font_DrawTextW(10, 20, L"AAA", 1, 0x00FF00, -2, 0, 0), 0); }, 10, 20},
      {"the third of three",
       [] {
         EXPECT_EQ(Font_DrawTextW(10, 20,
                                  L"\x20\x20"
                                  L"A",
                                  -1, 0x00FF00, -2, 0, 0),
                   0);
       },
       26, 20},
      {"float position",
       [] { EXPECT_EQ(Font_DrawScaledTextF(30.0f, 8.0f, 1.0, 1.0, "A", 0x00FF00, -2, 0, 0), 0); }, 30, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint32_t> drawn = DrawWith(c.draw);
    ASSERT_EQ(drawn.size(), size_t(kWidth * kHeight));
    int differing = 0, ink = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const bool inCell = x >= c.x && x < c.x + 8 && y >= c.y && y < c.y + 16;
        const bool expectedInk = inCell && cell[y - c.y][x - c.x] == '#';
        differing += drawn[y * kWidth + x] != (expectedInk ? 0xFFFFFFu : 0u);
        ink += expectedInk;
      }
    EXPECT_GT(ink, 10);
    EXPECT_EQ(differing, 0);
  }
}

// Every font type with edge sizes 0, 1, 3 and 5 on the device, "Hello, 世界" plain, scaled, rotated
// and vertical, saved as PNG beside the software renderer's picture of the same scene for a look
// by eye. Each plain line carries ink, whole pixels of the text colour where the font is not
// antialiased, and of the edge colour where it also has an edge.
TEST(FontTextureScene, EveryFontTypeAndEdgeSizeIsDrawnAndSaved) {
  TestSupport::SetDirect3D11Available(1);
  ASSERT_EQ(0, GraphicsConfig_SetScreenMode(640, 480, 32, 60));
  ASSERT_EQ(0, TestSupport::StartLibraryWithTitle("font_texture_scene"));
  ASSERT_EQ(g_GraphicsApiType, GraphicsApi_D3D11);
  ASSERT_EQ(0, DrawScreen_SetTarget(kDrawTargetBackScreen));
  ASSERT_EQ(0, DrawScreen_ClearAll());
  const int types[] = {DX_FONTTYPE_NORMAL,
                       DX_FONTTYPE_EDGE,
                       DX_FONTTYPE_ANTIALIASING,
                       DX_FONTTYPE_ANTIALIASING_EDGE,
                       DX_FONTTYPE_ANTIALIASING_4X4,
                       DX_FONTTYPE_ANTIALIASING_EDGE_8X8,
                       DX_FONTTYPE_ANTIALIASING_16X16};
  const wchar_t* sample = L"Hello, \x4E16\x754C";
  struct Band {
    int top;
    bool solid, edge;  // whole pixels in the text colour; and in the edge colour
  };
  std::vector<Band> bands;
  int row = 0;
  for (int type : types) {
    for (int edge : {0, 1, 3, 5}) {
      if (!FontType_HasEdge(type) && edge > 0) continue;
      const int font = CreateFontToHandle("IPAGothic", 14, -1, type, 1, edge, 0, -1);
      ASSERT_GE(font, 0);
      ASSERT_EQ(Font_IsTextureCached(font), 1);
      const int y = 4 + row * 24;
      EXPECT_EQ(0, Font_DrawTextW(4, y, sample, -1, kText, font, kEdge, 0));
      EXPECT_EQ(0, Font_DrawScaledTextW(150, y, 1.5, 1.0, sample, -1, kText, font, kEdge, 0));
      EXPECT_EQ(0,
                Font_DrawRotatedText(420, y + 8, 1.0, 1.0, 30.0, 8.0, 0.2, kText, font, kEdge, 0, "Hello"));
      EXPECT_EQ(0, Font_DrawTextW(560 + (row % 4) * 20, 4 + (row / 4) * 120, L"\x7E26\x66F8\x304D", -1, kText,
                                  font, kEdge, 1));
      const bool solid = !FontType_IsAntialiased(type);
      bands.push_back({y, solid, solid && edge > 0});
      AnyHandle_Delete(font);
      ++row;
    }
  }
  Graphics_Hardware_FlushPendingVertices_PF(0);
  const std::string path = TestSupport::SourceFolder() + "\\build\\test\\font_scene_d3d11.png";
  EXPECT_EQ(0, DrawScreen_SaveToFile(0, 0, 640, 480, path.c_str(), 2, 0, 0, -1));
  BASEIMAGE copy = {};
  const IntRect all = {0, 0, 640, 480};
  ASSERT_GE(DrawScreen_LockRead(&all, &copy, -1, -1, -1, 1, 0), 0);
  for (const Band& band : bands) {
    SCOPED_TRACE(band.top);
    int ink = 0, text = 0, edge = 0;
    // The plain line only: from x 4 up to the scaled line.
    for (int y = band.top; y < band.top + 20; ++y)
      for (int x = 4; x < 150; ++x) {
        const uint8_t* p = copy.pixels + y * copy.pitch + x * 4;
        const uint32_t value = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        ink += value != 0;
        text += value == kText;
        edge += value == kEdge;
      }
    EXPECT_GT(ink, 100);
    if (band.solid) {
      EXPECT_GT(text, 20);
    }
    if (band.edge) {
      EXPECT_GT(edge, 20);
    }
  }
  DrawScreen_UnlockRead();
  Library_End();
  TestSupport::SetDirect3D11Available(0);
}

}  // namespace
