// The text renderer drawing on the software renderer with the box face of make_text_box_font.py
// (registered for this process only): every glyph of a size n font advances n pixels and inks the
// box from n/10 to 9n/10 across. Each case's screen is compared with a screen drawn by the library's
// own text and graph calls at places worked out by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/presentation/graphic_cache.h"
#include "media/font/font_handle.h"
#include "media/font/font_text.h"
#include "media/graphics/draw_graph.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/graphics_start.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/screen_save.h"
#include "media/windows/d3d9/d3d9_startup.h"
#include "tests/engine/presentation/box_face_session.h"
#include "tests/engine/presentation/picture_screen_support.h"
#include "tests/engine/presentation/text_renderer_support.h"
#include "tests/support/graphics_back_ends.h"

namespace {

using TextRendererTest::Converted;
using TextRendererTest::Game;

constexpr int kWidth = 640, kHeight = 480;

std::vector<uint32_t> Screen() {
  std::vector<uint32_t> pixels;
  pixels.reserve(kWidth * kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) pixels.push_back(PictureScreen::ScreenPixel(x, y));
  return pixels;
}

int Differences(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  int count = 0;
  for (size_t i = 0; i < a.size(); ++i) count += a[i] != b[i] ? 1 : 0;
  return count;
}

int Ink(const std::vector<uint32_t>& a) {
  int count = 0;
  for (uint32_t pixel : a) count += pixel != 0 ? 1 : 0;
  return count;
}

class TextRendererDraw : public BoxFace::Session {
 protected:
  void SetUp() override {
    BoxFace::Session::SetUp();
    // Distinct colours for the rows the tests use.
    *SystemDatabase.GetDatabaseIntAddress(12, 13, 0) = 255;
    *SystemDatabase.GetDatabaseIntAddress(12, 13, 1) = 255;
    for (int32_t row = 0; row < 3; ++row) {
      *SystemDatabase.GetDatabaseIntAddress(12, row, 0) = 60 + 90 * row;
      *SystemDatabase.GetDatabaseIntAddress(12, row, 1) = 250 - 80 * row;
      *SystemDatabase.GetDatabaseIntAddress(12, row, 2) = 40 + 100 * (row % 2);
    }
  }

  static int32_t Font(int32_t size) {
    return GameFontHandleCache.GetFontHandle(0, size, GameSystemState.variables[kSysFontWeight], 0, 2);
  }

  // The renderer measured and then drawn with everything typed, on a cleared screen.
  std::vector<uint32_t> Rendered(TextRenderer& renderer, double zoom = 1, double typed = 100000) {
    DrawLaidOutText(renderer, false, 0, 1, 1);
    renderer.typed = typed;
    PictureScreen::ClearScreen();
    DrawLaidOutText(renderer, true, 0, zoom, zoom);
    return Screen();
  }
};

struct Glyph {
  std::string text;
  int x, y, size;
  int colour;  // row of the colour table, -1 black
};

uint32_t Colour(const TextRenderer& renderer, int row) { return renderer.ColourAt(row); }

// The glyphs drawn one by one with the library's plain text call.
std::vector<uint32_t> Expected(const TextRenderer& renderer, const std::vector<Glyph>& glyphs,
                               double zoom = 1) {
  PictureScreen::ClearScreen();
  for (const Glyph& g : glyphs) {
    const int32_t font =
        GameFontHandleCache.GetFontHandle(0, g.size, GameSystemState.variables[kSysFontWeight], 0, 2);
    if (zoom == 1) {
      DiVod::Font_DrawText(g.x, g.y, g.text.c_str(), Colour(renderer, g.colour), font, Colour(renderer, -1),
                           0);
    } else {
      DiVod::Font_DrawScaledTextF(static_cast<float>(g.x), static_cast<float>(g.y), zoom, zoom,
                                  g.text.c_str(), Colour(renderer, g.colour), font, Colour(renderer, -1), 0);
    }
  }
  return Screen();
}

TEST_F(TextRendererDraw, TheBoxFaceInksWhereTheHandSays) {
  TextRenderer r;
  r.originX = 10;
  r.originY = 10;
  r.source = Converted("AB");
  const std::vector<uint32_t> pixels = Rendered(r);
  int left = kWidth, right = -1, top = kHeight, bottom = -1;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      if (pixels[static_cast<size_t>(y * kWidth + x)] != 0) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
  // A from 12 to 27, B from 32 to 47; 14 rows above the baseline at 10 + 16.
  EXPECT_EQ(left, 12);
  EXPECT_EQ(right, 47);
  EXPECT_EQ(bottom, 25);
  EXPECT_EQ(top, 12);
  EXPECT_EQ(pixels[static_cast<size_t>(20 * kWidth + 29)], 0u) << "the gap between the boxes";
  EXPECT_EQ(pixels[static_cast<size_t>(20 * kWidth + 20)], r.ColourAt(0) & 0xFFFFFF);
  EXPECT_EQ(r.penX, 40);
}

TEST_F(TextRendererDraw, DrawnWalksMatchGlyphsPlacedByHand) {
  struct Case {
    const char* name;
    std::string text;
    double typed;  // 0: everything
    std::vector<Glyph> glyphs;
  };
  const std::vector<Case> cases = {
      {"right-aligned line moves by the width difference",
       "<R>AB\nABCDEF",
       0,
       {{"A", 180, 50, 20, 0},
        {"B", 200, 50, 20, 0},
        {"A", 100, 76, 20, 0},
        {"B", 120, 76, 20, 0},
        {"C", 140, 76, 20, 0},
        {"D", 160, 76, 20, 0},
        {"E", 180, 76, 20, 0},
        {"F", 200, 76, 20, 0}}},
      {"centred line moves by half of it",
       "<C>AB\nABCD",
       0,
       {{"A", 120, 50, 20, 0},
        {"B", 140, 50, 20, 0},
        {"A", 100, 76, 20, 0},
        {"B", 120, 76, 20, 0},
        {"C", 140, 76, 20, 0},
        {"D", 160, 76, 20, 0}}},
      {"colours by code",
       "A\\c[1]B\\c[2]C",
       0,
       {{"A", 100, 50, 20, 0}, {"B", 120, 50, 20, 1}, {"C", 140, 50, 20, 2}}},
      {"typed 3 shows the first three",
       "ABCDE",
       3,
       {{"A", 100, 50, 20, 0}, {"B", 120, 50, 20, 0}, {"C", 140, 50, 20, 0}}},
      {"a bigger font stands the line's glyphs on its bottom",
       "A\\f[40]B",
       0,
       {{"A", 100, 50, 20, 0}, {"B", 120, 50, 40, 0}}},
      {"ruby cells over a wider base",
       "\\r[AB,xyz]C",
       0,
       {{"A", 100, 50, 20, 0},
        {"B", 120, 50, 20, 0},
        {"x", 101, 40, 10, 2},
        {"y", 114, 40, 10, 2},
        {"z", 127, 40, 10, 2},
        {"C", 140, 50, 20, 0}}},
      {"a wider ruby starts 5 pixels left of its base",
       "\\r[A,xyz]",
       0,
       {{"A", 100, 50, 20, 0}, {"xyz", 95, 40, 10, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextRenderer r;
    r.originX = 100;
    r.originY = 50;
    r.source = Converted(c.text);
    const std::vector<uint32_t> drawn = Rendered(r, 1, c.typed == 0 ? 100000 : c.typed);
    std::vector<Glyph> glyphs = c.glyphs;
    for (Glyph& g : glyphs)
      if (g.size == 10) g.colour = 13;
    const std::vector<uint32_t> expected = Expected(r, glyphs);
    EXPECT_GT(Ink(expected), 100);
    EXPECT_EQ(Differences(drawn, expected), 0);
  }
}

TEST_F(TextRendererDraw, AShadowOfTwoStaysTwoPixelsAtZoomTwo) {
  GameSystemState.textShadow = 2;
  TextRenderer r;
  r.originX = 100;
  r.originY = 100;
  r.source = Converted("\\cS[1]\\c[2]AB");
  const std::vector<uint32_t> drawn = Rendered(r, 2);
  const std::vector<uint32_t> expected = Expected(
      r, {{"A", 102, 102, 20, 1}, {"A", 100, 100, 20, 2}, {"B", 142, 102, 20, 1}, {"B", 140, 100, 20, 2}}, 2);
  EXPECT_GT(Ink(expected), 1000);
  EXPECT_EQ(Differences(drawn, expected), 0);
}

TEST_F(TextRendererDraw, AnIconIsStretchedAndLowersTheGlyphsAfterIt) {
  std::vector<int32_t> cells;
  ASSERT_GE(LoadDividedGraphic(4, 4, &cells, false, "Graphics\\sheet.png"), 0);
  ASSERT_GE(cells.size(), 2u);
  GameFontHandleCache.iconGraphs = {cells[1]};
  GameFontHandleCache.iconWidths[0] = 24;
  GameFontHandleCache.iconHeights[0] = 32;
  TextRenderer r;
  r.originX = 100;
  r.originY = 50;
  r.source = Converted("\\isize[200]\\iS[0]A");
  const std::vector<uint32_t> drawn = Rendered(r);
  EXPECT_EQ(r.penX, 48 + 20);

  PictureScreen::ClearScreen();
  DiVod::DrawState_SetSampleFilter(0);
  DiVod::Draw2D_GraphStretched(100, 50, 148, 114, cells[1], 1);
  DiVod::DrawState_SetSampleFilter(DrawingSampleFilter);
  // The line is 64 high: A drops by (64 - 20) x 2 / 2.
  DiVod::Font_DrawText(148, 50 + 44, "A", r.ColourAt(0), Font(20), r.ColourAt(-1), 0);
  const std::vector<uint32_t> expected = Screen();
  EXPECT_GT(Ink(expected), 48 * 64 / 2);
  EXPECT_EQ(Differences(drawn, expected), 0);
  for (int32_t graph : cells) DiVod::GraphHandle_Delete(graph);
}

// "\\s" begins no code of its own here, so the backslash of the path stays a plain character.
TEST_F(TextRendererDraw, AnImageIsLoadedThroughTheGraphicCacheAndStandsOnTheLine) {
  TextRenderer r;
  r.originX = 100;
  r.originY = 50;
  r.source = Converted("\\img[Graphics\\sheet.png]A");
  const std::vector<uint32_t> drawn = Rendered(r);
  const std::vector<int32_t>* graphs = GameGraphicCache.FindGraphList("Graphics\\sheet.png");
  ASSERT_NE(graphs, nullptr);
  EXPECT_EQ(r.penX, 96 + 20);
  EXPECT_EQ(r.lineHeights, std::vector<int32_t>{128});

  PictureScreen::ClearScreen();
  DiVod::Draw2D_GraphStretched(100, 50, 196, 178, graphs->front(), 1);
  // The line is 128 high: A drops by (128 - 20) x 2 / 2.
  DiVod::Font_DrawText(196, 50 + 108, "A", r.ColourAt(0), Font(20), r.ColourAt(-1), 0);
  const std::vector<uint32_t> expected = Screen();
  EXPECT_GT(Ink(expected), 96 * 100);
  EXPECT_EQ(Differences(drawn, expected), 0);
  EXPECT_TRUE(GraphicsFixture::Boxes().empty());
}

// The fixture message with colours, sizes, edges, a shadow, ruby, an icon and the three
// alignments, saved for a look.
TEST_F(TextRendererDraw, TheFixtureMessageIsSavedAsPng) {
  std::vector<int32_t> cells;
  ASSERT_GE(LoadDividedGraphic(4, 4, &cells, false, "Graphics\\sheet.png"), 0);
  GameFontHandleCache.iconGraphs = {cells[1]};
  GameFontHandleCache.iconWidths[0] = 24;
  GameFontHandleCache.iconHeights[0] = 32;
  GameSystemState.textShadow = 1;
  TextRenderer r;
  r.originX = 16;
  r.originY = 16;
  r.source = Converted(
      "<L>\\c[1]Colour \\c[2]rows \\f[32]BIG\\f[20] \\E\\cE[2]edged\\N\n"
      "<C>\\sh+shadow \\r[AB,xyz] \\i[0] icon\n"
      "<R>right\n"
      "LEFT ALIGNED LINE IS THE WIDEST");
  const std::vector<uint32_t> drawn = Rendered(r);
  EXPECT_GT(Ink(drawn), 2000);
  const std::string path = "text_renderer_fixture_soft.png";
  EXPECT_EQ(
      DiVod::DrawScreen_SaveToFile(0, 0, kWidth, kHeight, path.c_str(), DiVod::ScreenSave_Png, 80, 0, -1), 0);
  std::FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  for (int32_t graph : cells) DiVod::GraphHandle_Delete(graph);
}

// A game without soft mode asks for a hardware device; with none to be had (Direct3D 11 refused
// and Direct3D 9 unable to start) the library draws on the software renderer, its fonts keep
// their glyphs in memory images, and the text is drawn without a report.
class TextRendererDrawOnFallback : public TextRendererDraw {
 protected:
  void SetUp() override {
    requestHardware_ = true;
    DiVod::GraphicsConfig_SetUseDirect3D11(0);
    TestSupport::SetDirect3D9Available(0);
    TextRendererDraw::SetUp();
    GameIni.SoftModeFlag = 0;
  }
  void TearDown() override {
    TextRendererDraw::TearDown();
    DiVod::GraphicsConfig_SetUseDirect3D11(1);
    TestSupport::SetDirect3D9Available(1);
  }
};

TEST_F(TextRendererDrawOnFallback, TextIsDrawnWithoutACacheReport) {
  ASSERT_EQ(DiVod::GraphicsCaps_UsesHardware(), 0) << "the device fell back to the software renderer";
  TextRenderer r;
  r.originX = 100;
  r.originY = 50;
  r.source = Converted("AB\\c[1]C");
  const std::vector<uint32_t> drawn = Rendered(r);
  ASSERT_TRUE(GraphicsFixture::Boxes().empty()) << GraphicsFixture::Boxes().front().first;
  EXPECT_EQ(DiVod::Font_IsTextureCached(Font(20)), 0);
  const std::vector<uint32_t> expected =
      Expected(r, {{"A", 100, 50, 20, 0}, {"B", 120, 50, 20, 0}, {"C", 140, 50, 20, 1}});
  EXPECT_GT(Ink(expected), 100);
  EXPECT_EQ(Differences(drawn, expected), 0);
  EXPECT_EQ(r.penX, 60);
}

}  // namespace
