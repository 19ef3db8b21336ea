// The public draw calls on the software screens with GDI fonts: the plain draw, the composited
// draw through the work image, the scaled and the rotated draw, each checked against the layout
// core written into an image of the test's own and blitted the way the renderer blits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <functional>
#include <string>
#include <vector>

#include "media/base/handle.h"
#include "media/font/font_image_glyph.h"
#include "media/font/font_text.h"
#include "media/font/glyph_cache.h"
#include "media/font/glyph_rasterizer.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graphics_calls.h"
#include "media/graphics/mask_screen.h"
#include "media/graphics/screen_flip.h"
#include "media/graphics/screen_mode.h"
#include "media/graphics/screen_save.h"
#include "media/image/color_value.h"
#include "media/soft/mem_image_blit.h"
#include "media/system/system_core.h"
#include "tests/media/graphics/draw_test_graphs.h"
#include "tests/support/library_session.h"
#include "tests/support/source_folder.h"

using namespace DiVod;

namespace {

// Pixels() returns the screen row by row, so pixel (x, y) sits at index y * kScreenWidth + x.
constexpr int kScreenWidth = 320, kScreenHeight = 120;
const std::wstring kSample = L"Hello, \x4E16\x754C";  // Hello, 世界

// The library is started once for the suite, while the screens are set up and cleared to black
// before each test. Tests that change the blend mode set it back to (0, 255) themselves, because
// SetUp does not.
class SoftScreenText : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(0, TestSupport::StartSoftwareLibraryWithTitle("font_draw_screen_test"));
  }
  static void TearDownTestSuite() { Library_End(); }
  void SetUp() override {
    ASSERT_EQ(0, DrawTest::SetUpSoftScreens(kScreenWidth, kScreenHeight));
    Clear(0);
  }
  MEMIMG& Screen() { return g_GraphicsSystem.screenImages[SoftScreen_Main]; }
  void Clear(uint32_t value) { MemImg_FillArea(&Screen(), nullptr, value); }
  // The top byte is masked off so that comparisons see the 24 colour bits alone.
  std::vector<uint32_t> Pixels() {
    std::vector<uint32_t> out;
    for (int y = 0; y < kScreenHeight; ++y)
      for (int x = 0; x < kScreenWidth; ++x) out.push_back(DrawTest::Pixel(Screen(), x, y) & 0xFFFFFF);
    return out;
  }

 public:
  // Public and static so that the mask test, which does not use this fixture, can call it. The
  // second list must be at least as long as the first.
  static int Differences(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    int count = 0;
    for (size_t i = 0; i < a.size(); ++i) count += a[i] != b[i] ? 1 : 0;
    return count;
  }
  // Counts pixels that are not black, so it measures text only on a screen cleared to 0.
  static int Ink(const std::vector<uint32_t>& a) {
    int count = 0;
    for (uint32_t v : a) count += v != 0 ? 1 : 0;
    return count;
  }
};

// Neither colour is black, so Ink counts body and edge pixels alike.
const uint32_t kTextColour = 0xF0C020, kEdgeColour = 0x2040E0;

TEST_F(SoftScreenText, CompositedDrawOnBlackMatchesThePlainDraw) {
  // Adding at 255 onto black leaves exactly what a plain draw writes, so the composited path
  // (work image, colour key, offsets) must give the same screen as the straight one.
  for (int edge : {0, 1, 3, 5}) {
    SCOPED_TRACE(edge);
    const int font =
        CreateFontToHandle("IPAGothic", 16, -1, edge ? DX_FONTTYPE_EDGE : DX_FONTTYPE_NORMAL, 1, edge, 0, -1);
    ASSERT_GE(font, 0);
    // Two lines: vertical columns after the line feed lie left of the pen's start.
    for (const std::wstring& text : {kSample, std::wstring(L"AB\nCD")}) {
      for (int vertical : {0, 1}) {
        SCOPED_TRACE(vertical);
        Clear(0);
        DrawState_SetBlendMode(0, 255);
        // The pen starts at x = 60 to leave room on the left for the second vertical column.
        ASSERT_EQ(0, Font_DrawTextW(60, 10, text.c_str(), -1, kTextColour, font, kEdgeColour, vertical));
        const std::vector<uint32_t> plain = Pixels();
        // Without this check, two empty screens would pass the comparison below.
        EXPECT_GT(Ink(plain), 100);
        Clear(0);
        // Mode 2 adds the source to the screen, which sends the draw through the work image.
        DrawState_SetBlendMode(2, 255);
        ASSERT_EQ(0, Font_DrawTextW(60, 10, text.c_str(), -1, kTextColour, font, kEdgeColour, vertical));
        EXPECT_EQ(Differences(Pixels(), plain), 0);
        DrawState_SetBlendMode(0, 255);
      }
    }
    // Black text in the work image's key colour (0) still shows: the key moves away from it.
    Clear(0xFFFFFF);
    // Black on white, so here ink means a pixel that is no longer white.
    ASSERT_EQ(0, Font_DrawTextW(20, 10, L"key", -1, 0, font, 0, 0));
    const std::vector<uint32_t> plain = Pixels();
    Clear(0xFFFFFF);
    // Half-strength black over white turns grey, so the colours cannot match the plain draw. The
    // loop below therefore compares just which pixels changed.
    DrawState_SetBlendMode(1, 128);
    ASSERT_EQ(0, Font_DrawTextW(20, 10, L"key", -1, 0, font, 0, 0));
    DrawState_SetBlendMode(0, 255);
    const std::vector<uint32_t> blended = Pixels();
    int misplaced = 0, ink = 0;
    for (size_t i = 0; i < plain.size(); ++i) {
      ink += plain[i] != 0xFFFFFF ? 1 : 0;
      // Counts pixels inked in one picture and white in the other.
      misplaced += (plain[i] != 0xFFFFFF) != (blended[i] != 0xFFFFFF) ? 1 : 0;
    }
    EXPECT_GT(ink, 20);
    EXPECT_EQ(misplaced, 0);
    Handle_Delete(font);
  }
}

TEST_F(SoftScreenText, AntialiasedTextIsBlendedFromItsAlphaLayout) {
  for (int bits : {32, 16})
    for (int type : {DX_FONTTYPE_ANTIALIASING_4X4, DX_FONTTYPE_ANTIALIASING_EDGE_8X8}) {
      SCOPED_TRACE(type);
      SCOPED_TRACE(bits);
      // Sets the screens up again in the depth under test, replacing the ones made by SetUp.
      ASSERT_EQ(0, DrawTest::SetUpSoftScreens(kScreenWidth, kScreenHeight, bits));
      const int colorType = bits == 16 ? MemImgColor_16 : MemImgColor_32;
      // A 16-bit pixel is compared in all its bits; a 32-bit one without its top byte.
      const uint32_t mask = bits == 16 ? 0xFFFF : 0xFFFFFF;
      const int font = CreateFontToHandle("IPAGothic", 16, -1, type, 1, 2, 0, -1);
      ASSERT_GE(font, 0);
      // A patterned background makes wrong alpha visible, which a flat black screen could hide.
      DrawTest::FillPattern(Screen(), 5);
      MEMIMG reference{};
      MemImg_Setup(&reference, kScreenWidth, kScreenHeight, 0, colorType, 0, 0, 0);
      // The background must be copied before the text is drawn, as the reference gets its own
      // blend of the text later.
      MemImg_CopyRect(&reference, &Screen(), nullptr, 0, 0);
      ASSERT_EQ(0, Font_DrawTextW(7, 9, kSample.c_str(), -1, kTextColour, font, kEdgeColour, 0));

      // The same string laid out by the core in an alpha image and blitted at the same place.
      MEMIMG layout{};
      // Unlike the reference, this image has an alpha channel. Clearing it to 0 leaves the pixels
      // without text fully transparent for the blit.
      MemImg_Setup(&layout, kScreenWidth, kScreenHeight, 0, colorType, 0, 1, 0);
      MemImg_FillArea(&layout, nullptr, 0);
      FontHandleData* data = Font_GetHandleData(font);
      // Drawing lifts the text by half of sizeAdjustExtra, which would cut its top off at the
      // image's upper border. It is laid out that much lower here and blitted that much higher
      // below, so the text still lands at y = 9.
      const int half = data->sizeAdjustExtra / 2;
      Font_DrawTextCore(1, 0, half, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, kSample.c_str(), -1, kTextColour, &layout,
                        nullptr, 1, data, kEdgeColour, 0, nullptr);
      MemImg_DrawAt(&reference, &layout, 7, 9 - half, 1, nullptr);
      int differing = 0;
      for (int y = 0; y < kScreenHeight; ++y)
        for (int x = 0; x < kScreenWidth; ++x)
          differing += (DrawTest::Pixel(reference, x, y) & mask) != (DrawTest::Pixel(Screen(), x, y) & mask);
      EXPECT_EQ(differing, 0);
      MemImg_Release(&layout);
      MemImg_Release(&reference);
      Handle_Delete(font);
    }
}

// The composited path's alpha rules read back from the screen: each cell value of single glyphs
// drawn on a grey screen, blended by its own rule (b = body level, e = edge level), counted per
// rule. The expected alpha and colour are worked out here from the rules alone.
TEST_F(SoftScreenText, CompositedCellsFollowTheAlphaRulesOnTheScreen) {
  constexpr uint32_t kGrey = 0x506070;
  // The same colours split into red, green and blue, so that each channel can be worked out alone.
  const int text[3] = {0xF0, 0xC0, 0x20}, edge[3] = {0x20, 0x40, 0xE0}, grey[3] = {0x50, 0x60, 0x70};
  enum Rule { NoEdge, FullBody, PartBody, EdgeOnly, Untouched, RuleCount };
  const char* names[RuleCount] = {"no edge: alpha 16 b in the text colour",
                                  "edge, b = 15: opaque text colour", "edge, 0 < b < 15: mixed by q",
                                  "edge, b = 0 and e > 0: alpha 16 e in the edge colour",
                                  "nothing: the screen stays"};
  // Counted per rule, so that a rule no pixel exercised shows up as a failure instead of passing
  // unseen.
  int checked[RuleCount] = {}, wrong[RuleCount] = {};
  for (int type : {DX_FONTTYPE_ANTIALIASING_4X4, DX_FONTTYPE_ANTIALIASING_EDGE_4X4}) {
    const bool hasEdge = FontType_HasEdge(type);
    const int font = CreateFontToHandle("IPAGothic", 20, -1, type, 1, 2, 0, -1);
    ASSERT_GE(font, 0);
    FontHandleData* data = Font_GetHandleData(font);
    for (const wchar_t* character : {L"W", L"@", L"g", L"\x4E16"}) {
      Clear(kGrey);
      constexpr int x = 20, y = 30;
      ASSERT_EQ(0, Font_DrawTextW(x, y, character, -1, text[0] << 16 | text[1] << 8 | text[2], font,
                                  edge[0] << 16 | edge[1] << 8 | edge[2], 0));
      // The cell gives the levels that the draw has used, so the expected colours do not depend on
      // how the glyph was rasterised.
      const FontGlyphSlot* slot = Font_FindGlyph(data, character[0], 0, 1);
      ASSERT_NE(slot, nullptr);
      const uint8_t* cell = Font_MemoryCell(data, slot);
      // Where the cell's upper left pixel lies on the screen: the pen, the slot's own offset and
      // the lift by half of sizeAdjustExtra.
      const int left = x + slot->drawX, top = y - data->sizeAdjustExtra / 2 + slot->drawY;
      for (int v = 0; v < slot->height; ++v)
        for (int u = 0; u < slot->width; ++u) {
          // The body level is in the low four bits and the edge level in the high four: 0x3A means
          // b = 10 and e = 3.
          const int value = cell[v * data->memoryRowBytes + u], b = value & 15, e = value >> 4;
          int alpha = 0;
          int colour[3] = {grey[0], grey[1], grey[2]};
          Rule rule = Untouched;
          if (!hasEdge && b > 0) {
            // The strongest body level gives 16 * 15 = 240, so text without an edge lets a little
            // of the grey through even at full level.
            rule = NoEdge, alpha = 16 * b;
            for (int i = 0; i < 3; ++i) colour[i] = text[i];
          } else if (hasEdge && b == 15) {
            rule = FullBody, alpha = 255;
            for (int i = 0; i < 3; ++i) colour[i] = text[i];
          } else if (hasEdge && b > 0) {
            // With b = 10 and e = 3, alpha is 160 + 5 * 3 = 175. For b from 1 to 14 the sum stays
            // between 16 and 239, so the remainder changes nothing and the division below has no
            // zero divisor.
            rule = PartBody, alpha = (16 * b + (15 - b) * e) % 256;
            // q is the text colour's share in 256ths. For b = 10 and e = 3 it is 40960 / 175 =
            // 234, and red becomes 32 + 208 * 234 / 256 = 222. With e = 0 it is 256, the pure text
            // colour.
            const int q = 4096 * b / alpha;
            for (int i = 0; i < 3; ++i) colour[i] = edge[i] + (text[i] - edge[i]) * q / 256;
          } else if (hasEdge && e > 0) {
            rule = EdgeOnly, alpha = 16 * e;
            for (int i = 0; i < 3; ++i) colour[i] = edge[i];
          }
          const uint32_t got = DrawTest::Pixel(Screen(), left + u, top + v);
          bool same = true;
          for (int i = 0; i < 3; ++i) {
            // Blends the rule's colour over the grey. In the same example red is 80 + (222 - 80) *
            // 175 / 255 = 177.
            const int wanted = grey[i] + (colour[i] - grey[i]) * alpha / 255;
            // The shift picks red, green and blue in turn. A difference of 2 is allowed for
            // rounding in the renderer's own arithmetic.
            same = same && std::abs(static_cast<int>(got >> (16 - 8 * i) & 0xFF) - wanted) <= 2;
          }
          ++checked[rule];
          wrong[rule] += same ? 0 : 1;
        }
    }
    Handle_Delete(font);
  }
  for (int rule = 0; rule < RuleCount; ++rule) {
    SCOPED_TRACE(names[rule]);
    // The glyphs must supply pixels for each rule, cells left at 0 included, or the zero in the
    // next line would prove nothing.
    EXPECT_GT(checked[rule], 0);
    EXPECT_EQ(wrong[rule], 0) << "of " << checked[rule];
  }
}

TEST_F(SoftScreenText, ScaledAndRotatedDrawsKeepTheUnscaledPicture) {
  const int font = CreateFontToHandle("IPAGothic", 16, -1, DX_FONTTYPE_EDGE, 1, 1, 0, -1);
  ASSERT_GE(font, 0);
  // Adding at 255 onto black gives the colours of a plain draw, so the pictures below can be
  // compared exactly.
  DrawState_SetBlendMode(2, 255);
  ASSERT_EQ(0, Font_DrawTextW(4, 4, L"Hello", -1, kTextColour, font, kEdgeColour, 0));
  const std::vector<uint32_t> unscaled = Pixels();
  ASSERT_GT(Ink(unscaled), 50);

  Clear(0);
  ASSERT_EQ(0, Font_DrawScaledTextW(4, 4, 1.0, 1.0, L"Hello", -1, kTextColour, font, kEdgeColour, 0));
  EXPECT_EQ(Differences(Pixels(), unscaled), 0) << "scale 1";

  Clear(0);
  // The centre (10, 8) of the text is put at (14, 12), which places its start at (4, 4) like the
  // draws above. This call takes narrow text, the others wide.
  ASSERT_EQ(
      0, Font_DrawRotatedText(14, 12, 1.0, 1.0, 10.0, 8.0, 0.0, kTextColour, font, kEdgeColour, 0, "Hello"));
  EXPECT_EQ(Differences(Pixels(), unscaled), 0) << "rotation by 0 about (10, 8) placed at (14, 12)";

  Clear(0);
  ASSERT_EQ(0, Font_DrawScaledTextW(4, 4, 2.0, 2.0, L"Hello", -1, kTextColour, font, kEdgeColour, 0));
  const std::vector<uint32_t> doubled = Pixels();
  // Each screen pixel is traced back to its source about the start (4, 4). Pixel (11, 9), for one,
  // comes from (4 + 7 / 2, 4 + 5 / 2) = (7, 6).
  int differing = 0;
  for (int y = 4; y < 40; ++y)
    for (int x = 4; x < 150; ++x)
      differing +=
          doubled[y * kScreenWidth + x] != unscaled[(4 + (y - 4) / 2) * kScreenWidth + 4 + (x - 4) / 2];
  EXPECT_EQ(differing, 0) << "scale 2 doubles every pixel";

  Clear(0);
  // The angle is in radians. Sampling may gain or lose single pixels in the turn, so the amount of
  // ink is compared with a tolerance of a tenth instead of pixel by pixel.
  ASSERT_EQ(0, Font_DrawRotatedText(100, 60, 1.0, 1.0, 0.0, 0.0, 1.5707963267948966, kTextColour, font,
                                    kEdgeColour, 0, "Hello"));
  EXPECT_NEAR(Ink(Pixels()), Ink(unscaled), Ink(unscaled) / 10) << "a quarter turn keeps the ink";
  DrawState_SetBlendMode(0, 255);
  Handle_Delete(font);
}

// Vertical text of two columns through every composited form: each lays the string out in the
// work image and puts it back where the plain draw puts its pixels.
TEST_F(SoftScreenText, VerticalLinesKeepTheirPlaceInEveryForm) {
  const int font = CreateFontToHandle("IPAGothic", 16, -1, DX_FONTTYPE_EDGE, 1, 1, 0, -1);
  ASSERT_GE(font, 0);
  const wchar_t* text = L"AB\nCD";
  ASSERT_EQ(0, Font_DrawTextW(100, 20, text, -1, kTextColour, font, kEdgeColour, 1));
  const std::vector<uint32_t> plain = Pixels();
  ASSERT_GT(Ink(plain), 100);
  // Starts at the right border so that the first inked pixel found lowers it.
  int plainLeft = kScreenWidth;
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x)
      if (plain[y * kScreenWidth + x] != 0) plainLeft = std::min(plainLeft, x);
  // The margin of 10 pixels rules out a glyph that merely overhangs the pen a little to the left.
  EXPECT_LT(plainLeft, 100 - 10) << "the second column lies left of the first";

  struct Form {
    const char* name;
    std::function<int()> draw;
  };
  const Form forms[] = {
      {"blended", [&] { return Font_DrawTextW(100, 20, text, -1, kTextColour, font, kEdgeColour, 1); }},
      {"scaled by 1",
       [&] { return Font_DrawScaledTextW(100, 20, 1.0, 1.0, text, -1, kTextColour, font, kEdgeColour, 1); }},
      {"rotated by 0 about (10, 8)",
       [&] {
         // The centre (10, 8) placed at (110, 28) puts the start of the text back at (100, 20).
         return Font_DrawRotatedText(110, 28, 1.0, 1.0, 10.0, 8.0, 0.0, kTextColour, font, kEdgeColour, 1,
                                     "AB\nCD");
       }},
  };
  DrawState_SetBlendMode(2, 255);
  for (const Form& form : forms) {
    SCOPED_TRACE(form.name);
    Clear(0);
    ASSERT_EQ(0, form.draw());
    EXPECT_EQ(Differences(Pixels(), plain), 0);
  }
  // Doubled about the pen's start: every pixel of the plain draw becomes a 2 x 2 block.
  Clear(0);
  ASSERT_EQ(0, Font_DrawScaledTextW(100, 20, 2.0, 2.0, text, -1, kTextColour, font, kEdgeColour, 1));
  const std::vector<uint32_t> doubled = Pixels();
  // Halves the distance from the origin rounding down, also to the left of it. For x = 97 the
  // result is 100 + 997 / 2 - 500 = 98, whereas plain integer division of -3 by 2 would give 99.
  // It holds for distances down to -1000.
  const auto halfway = [](int v, int origin) { return origin + (v - origin + 1000) / 2 - 500; };
  // The columns compared begin where the leftmost plain pixel lands when doubled: 100 + 2 *
  // (plainLeft - 100) is 2 * plainLeft - 100, or 0 if that lies off the screen.
  int differing = 0;
  for (int y = 20; y < kScreenHeight; ++y)
    for (int x = std::max(0, 2 * plainLeft - 100); x < kScreenWidth; ++x)
      differing += doubled[y * kScreenWidth + x] != plain[halfway(y, 20) * kScreenWidth + halfway(x, 100)];
  EXPECT_EQ(differing, 0);
  DrawState_SetBlendMode(0, 255);
  Handle_Delete(font);
}

TEST_F(SoftScreenText, BadCallsDrawNothing) {
  // An unknown font handle is an error, while the empty, null and zero-length texts that follow
  // count as drawn successfully with nothing to show.
  EXPECT_EQ(-1, Font_DrawTextW(0, 0, L"a", -1, kTextColour, 12345, 0, 0));
  EXPECT_EQ(0, Font_DrawTextW(0, 0, L"", -1, kTextColour, -2, 0, 0));
  EXPECT_EQ(0, Font_DrawTextW(0, 0, nullptr, -1, kTextColour, -2, 0, 0));
  // The length 0 wins over the text, which is not empty. The value -1 used elsewhere draws the
  // text up to its terminator.
  EXPECT_EQ(0, Font_DrawTextW(0, 0, L"abc", 0, kTextColour, -2, 0, 0));
  EXPECT_EQ(Ink(Pixels()), 0);
  // A formatted string far longer than the buffer is cut, not overrun.
  const std::string longArgument(10000, 'x');
  // Formatted in full this would be 10001 characters. The call still succeeds and shows the part
  // that fits.
  EXPECT_EQ(0, Font_DrawFormattedText(0, 0, kTextColour, "%s%d", longArgument.c_str(), 7));
  EXPECT_GT(Ink(Pixels()), 0);
}

}  // namespace

namespace {

TEST_F(SoftScreenText, ImageGlyphsAreDrawnWholeInsteadOfTheirCharacter) {
  const int font = CreateFontToHandle("IPAGothic", 16, -1, DX_FONTTYPE_NORMAL, 1, -1, 0, -1);
  ASSERT_GE(font, 0);
  const int graph = DrawTest::MakeMemoryGraph(8, 16, 3);
  ASSERT_GE(graph, 0);
  // Measured before any image glyph is added; x keeps its font glyph throughout.
  const int advanceOfX = Font_GetTextWidthW(L"x", 0, -1, font, 0);
  // The last three numbers are the x offset, the y offset and the advance. The second call gives
  // the same code other values, and the checks after it expect those with the count still at 1.
  ASSERT_EQ(0, Font_AddImageGlyphW(font, L"A", graph, 5, 6, 20));
  ASSERT_EQ(0, Font_AddImageGlyphW(font, L"A", graph, 1, 2, 8)) << "the same character replaces its entry";
  EXPECT_EQ(Font_GetHandleData(font)->imageGlyphCount, 1);
  EXPECT_EQ(Font_GetTextWidthW(L"A", 0, -1, font, 0), 8);

  ASSERT_EQ(0, Font_DrawTextW(30, 20, L"xA", -1, kTextColour, font, 0, 0));
  const MEMIMG& image = DrawTest::GraphImage(graph);
  // The image starts after the x at the pen's new place, plus its own x offset of 1. Its y offset
  // of 2 is added below, less the usual lift by half of sizeAdjustExtra.
  const int left = 30 + advanceOfX + 1;
  const int top = 20 + 2 - Font_GetHandleData(font)->sizeAdjustExtra / 2;
  int differing = 0;
  for (int v = 0; v < 16; ++v) {
    for (int u = 0; u < 8; ++u) {
      const uint32_t source = DrawTest::Pixel(image, u, v) & 0xFFFFFF;
      const uint32_t expected = source == 0 ? 0 : source;  // the transparent colour leaves the screen alone
      differing += (DrawTest::Pixel(Screen(), left + u, top + v) & 0xFFFFFF) != expected;
    }
  }
  EXPECT_EQ(differing, 0);

  // The table holds 256 characters.
  int added = 1;
  // A already fills one entry, so the loop adds 255 more, U+0100 to U+01FE, and the table is full.
  for (wchar_t ch = 0x100; added < 256; ++ch, ++added)
    ASSERT_EQ(0, Font_AddImageGlyphW(font, std::wstring(1, ch).c_str(), graph, 0, 0, 8));
  // A new code no longer fits, but a known one still does, because replacing needs no free entry.
  EXPECT_EQ(-1, Font_AddImageGlyphW(font, L"\x4E00", graph, 0, 0, 8));
  EXPECT_EQ(0, Font_AddImageGlyph(font, "A", graph, 0, 0, 9)) << "an existing character is still replaced";
  EXPECT_EQ(-1, Font_AddImageGlyphW(12345, L"A", graph, 0, 0, 8));
  Handle_Delete(graph);
  Handle_Delete(font);
}

// An empty text is the character of its terminator, code 0, in both char codes: its entry is
// added (and replaced), and a null text is refused.
TEST_F(SoftScreenText, AnEmptyTextAddsTheImageGlyphOfCode0) {
  const int font = CreateFontToHandle("IPAGothic", 16, -1, DX_FONTTYPE_NORMAL, 1, -1, 0, -1);
  ASSERT_GE(font, 0);
  const int graph = DrawTest::MakeMemoryGraph(8, 16, 3);
  ASSERT_GE(graph, 0);
  // The one pointer is read after each addition to see the table change.
  const FontHandleData* data = Font_GetHandleData(font);
  EXPECT_EQ(0, Font_AddImageGlyphW(font, L"", graph, 1, 2, 7));
  ASSERT_EQ(data->imageGlyphCount, 1);
  // The entry is stored under code 0, and the narrow call further down must find it there instead
  // of adding a second one.
  EXPECT_EQ(data->imageGlyphs[0].code, 0u);
  EXPECT_EQ(data->imageGlyphs[0].advance, 7);
  EXPECT_EQ(0, Font_AddImageGlyph(font, "", graph, 0, 0, 9)) << "the narrow empty text names the same entry";
  ASSERT_EQ(data->imageGlyphCount, 1);
  EXPECT_EQ(data->imageGlyphs[0].advance, 9);
  EXPECT_EQ(-1, Font_AddImageGlyphW(font, nullptr, graph, 0, 0, 8));
  EXPECT_EQ(-1, Font_AddImageGlyph(font, nullptr, graph, 0, 0, 8));
  // Neither refused call may have added an entry.
  EXPECT_EQ(data->imageGlyphCount, 1);
  Handle_Delete(graph);
  Handle_Delete(font);
}

TEST_F(SoftScreenText, ImageGlyphsOfSpacesAdvanceWithoutDrawing) {
  const int font = CreateFontToHandle("IPAGothic", 16, -1, DX_FONTTYPE_NORMAL, 1, -1, 0, -1);
  ASSERT_GE(font, 0);
  // The spaces and the letter share this one graph, so a difference in what is drawn can come only
  // from the character code.
  const int graph = DrawTest::MakeMemoryGraph(8, 16, 3);
  ASSERT_GE(graph, 0);
  for (const wchar_t* character : {L" ", L"\x3000", L"A"})
    ASSERT_EQ(0, Font_AddImageGlyphW(font, character, graph, 0, 0, 12));
  struct Case {
    const char* name;
    const wchar_t* text;
    bool drawn;
  };
  const Case cases[] = {
      {"a space", L" ", false},
      {"an ideographic space", L"\x3000", false},
      {"both spaces", L" \x3000 ", false},
      {"a letter mapped to the same graph", L"A", true},
  };
  for (const Case& c : cases) {
    Clear(0);
    ASSERT_EQ(0, Font_DrawTextW(30, 20, c.text, -1, kTextColour, font, 0, 0)) << c.name;
    EXPECT_EQ(Ink(Pixels()) > 0, c.drawn) << c.name;
    // Each mapped character advances by 12 whether it is drawn or not; the text of three spaces
    // measures 36.
    EXPECT_EQ(Font_GetTextWidthW(c.text, 0, -1, font, 0), 12 * static_cast<int>(std::wcslen(c.text))) << c.name;
  }
  // What follows a mapped space starts one advance further on.
  Clear(0);
  // The literal is split in two because A is a hex digit: written together, the escape would
  // swallow it and read \x3000A.
  ASSERT_EQ(0, Font_DrawTextW(30, 20, L"\x3000" L"A", -1, kTextColour, font, 0, 0));
  const std::vector<uint32_t> afterSpace = Pixels();
  Clear(0);
  // Starts at 30 + 12 = 42, where the space before it would have moved the pen.
  ASSERT_EQ(0, Font_DrawTextW(42, 20, L"A", -1, kTextColour, font, 0, 0));
  EXPECT_EQ(Differences(Pixels(), afterSpace), 0);
  Handle_Delete(graph);
  Handle_Delete(font);
}

}  // namespace

namespace {

// The whole picture on the software renderer: "Hello, 世界" and a vertical, a scaled and a rotated
// line in every font type with edge sizes 0, 1, 3 and 5, saved as PNG for a look by eye.
TEST(SoftScreenScene, EveryFontTypeAndEdgeSizeIsDrawnAndSaved) {
  // The screen mode is set before the library starts. This test uses no fixture, so it starts and
  // ends the library itself.
  ASSERT_EQ(0, GraphicsConfig_SetScreenMode(640, 480, 32, 60));
  ASSERT_EQ(0, TestSupport::StartSoftwareLibraryWithTitle("font_draw_scene"));
  ASSERT_EQ(0, DrawScreen_SetTarget(kDrawTargetBackScreen));
  ASSERT_EQ(0, DrawScreen_ClearAll());
  const int types[] = {DX_FONTTYPE_NORMAL,
                       DX_FONTTYPE_EDGE,
                       DX_FONTTYPE_ANTIALIASING,
                       DX_FONTTYPE_ANTIALIASING_EDGE,
                       DX_FONTTYPE_ANTIALIASING_4X4,
                       DX_FONTTYPE_ANTIALIASING_EDGE_8X8,
                       DX_FONTTYPE_ANTIALIASING_16X16};
  // Counts the fonts drawn, not the types, as a type with an edge takes four rows.
  int row = 0;
  for (int type : types) {
    for (int edge : {0, 1, 3, 5}) {
      // Edge sizes mean nothing for a type without an edge, so such a type is drawn once.
      if (!FontType_HasEdge(type) && edge > 0) continue;
      const int font = CreateFontToHandle("IPAGothic", 14, -1, type, 1, edge, 0, -1);
      ASSERT_GE(font, 0);
      // Rows are 24 pixels apart; row 3 lies at y = 76.
      const int y = 4 + row * 24;
      EXPECT_EQ(0, Font_DrawTextW(4, y, kSample.c_str(), -1, kTextColour, font, kEdgeColour, 0));
      EXPECT_EQ(
          0, Font_DrawScaledTextW(150, y, 1.5, 1.0, kSample.c_str(), -1, kTextColour, font, kEdgeColour, 0));
      EXPECT_EQ(0, Font_DrawRotatedText(420, y + 8, 1.0, 1.0, 30.0, 8.0, 0.2, kTextColour, font, kEdgeColour,
                                        0, "Hello"));
      EXPECT_EQ(0, Font_DrawTextW(560 + (row % 4) * 20, 4 + (row / 4) * 120, L"縦書き", -1, kTextColour, font,
                                  kEdgeColour, 1));
      Handle_Delete(font);
      ++row;
    }
  }
  const std::string path = TestSupport::SourceFolder() + "\\build\\test\\font_scene_soft.png";
  // Saved after the last draw and while the library still runs. The test checks that the calls
  // succeed; how the picture looks is left to the eye.
  EXPECT_EQ(0, DrawScreen_SaveToFile(0, 0, 640, 480, path.c_str(), 2, 0, 0, -1));
  Library_End();
}

}  // namespace

namespace {

// On the library's own screen, as the mask screen needs it.
TEST(SoftScreenMask, TheMaskScreenKeepsTextWhereItIsSet) {
  ASSERT_EQ(0, TestSupport::StartSoftwareLibraryWithTitle("font_draw_mask"));
  ASSERT_EQ(0, DrawScreen_SetTarget(kDrawTargetBackScreen));
  ASSERT_EQ(0, DrawScreen_ClearAll());
  // Reads the upper left 300 x 60 pixels, looking the screen image up anew at each call.
  auto pixels = [] {
    std::vector<uint32_t> out;
    const MEMIMG& screen = g_GraphicsSystem.screenImages[SoftScreen_Main];
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 300; ++x) out.push_back(DrawTest::Pixel(screen, x, y) & 0xFFFFFF);
    return out;
  };
  const int font = CreateFontToHandle("IPAGothic", 16, -1, DX_FONTTYPE_ANTIALIASING_EDGE, 1, 2, 0, -1);
  ASSERT_GE(font, 0);
  ASSERT_EQ(0, Font_DrawTextW(8, 8, kSample.c_str(), -1, kTextColour, font, kEdgeColour, 0));
  const std::vector<uint32_t> unmasked = pixels();
  // The background is taken from pixel (0, 0), which the text at (8, 8) is expected to leave
  // alone, so no particular clear colour is assumed.
  const std::vector<uint32_t> blank(unmasked.size(), unmasked[0]);
  // Makes sure that the unmasked text is there, or both comparisons below could pass on an empty
  // screen.
  ASSERT_GT(SoftScreenText::Differences(unmasked, blank), 100);
  // Created after the unmasked picture was taken, so that picture owes nothing to the mask.
  ASSERT_EQ(0, MaskScreen_Create());
  ASSERT_EQ(0, DrawScreen_ClearAll());
  ASSERT_EQ(0, MaskScreen_Fill(0));
  ASSERT_EQ(0, Font_DrawTextW(8, 8, kSample.c_str(), -1, kTextColour, font, kEdgeColour, 0));
  EXPECT_EQ(SoftScreenText::Differences(pixels(), unmasked), 0) << "a clear mask lets everything through";
  ASSERT_EQ(0, MaskScreen_Fill(1));
  // Covers two routes to the screen: a vertical draw at normal size and a horizontal one scaled by
  // 2. Both must be held back by the mask.
  for (bool scaled : {false, true}) {
    ASSERT_EQ(0, DrawScreen_ClearAll());
    if (scaled) {
      ASSERT_EQ(0,
                Font_DrawScaledTextW(8, 8, 2.0, 2.0, kSample.c_str(), -1, kTextColour, font, kEdgeColour, 0));
    } else {
      ASSERT_EQ(0, Font_DrawTextW(8, 8, kSample.c_str(), -1, kTextColour, font, kEdgeColour, 1));
    }
    EXPECT_EQ(SoftScreenText::Differences(pixels(), blank), 0) << "a set mask keeps the screen";
  }
  // The mask goes before the library ends, so no later test draws through it.
  ASSERT_EQ(0, MaskScreen_Delete());
  Handle_Delete(font);
  Library_End();
}

}  // namespace
