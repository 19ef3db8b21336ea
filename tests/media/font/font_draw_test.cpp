/*
 * Draws text with fake glyphs into small memory images and compares the pixels with a simple model
 * computed in the test. A typical test makes a font and a screen, draws through Font_DrawTextCore,
 * then reads the slots and cells back from the same font to work out what the pixels should hold.
 * The cells are therefore taken as given; what is checked is placement, clipping, turning, colour
 * choice and alpha. Blend mode, brightness and draw area belong to the drawing module and not to
 * the image, so the fixture sets them before each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "media/base/char_code.h"
#include "media/font/font_soft_draw.h"
#include "media/font/font_text.h"
#include "media/image/color_value.h"
#include "media/soft/mem_image.h"
#include "media/soft/mem_image_blit.h"
#include "media/soft/mem_image_draw_state.h"
#include "media/soft/standard_color_data.h"
#include "tests/media/font/font_test_support.h"

using namespace DiVod;
using FontTest::FakeGlyphSource;

namespace {

constexpr int kWidth = 96, kHeight = 64;
constexpr uint32_t kBackground = 0x00123456;

struct Rgb {
  int r, g, b;
};
constexpr Rgb kText = {250, 200, 10};
constexpr Rgb kEdge = {20, 40, 240};

// Steps by the image's own pitch and pixel size. A 16-bit pixel comes back with its upper half
// zero, and other formats are read as four bytes. Coordinates are not checked, so callers stay
// inside the image.
uint32_t ReadPixel(const MEMIMG& image, int x, int y) {
  const uint8_t* p = image.pixels + y * image.base->pitch + x * image.base->bytesPerPixel;
  return image.base->bytesPerPixel == 2 ? *reinterpret_cast<const uint16_t*>(p)
                                        : *reinterpret_cast<const uint32_t*>(p);
}

uint32_t Pack(const MEMIMG& image, Rgb c, int alpha = 255) {
  return ColorData_PackColor(image.base->colorData, c.r, c.g, c.b, alpha);
}

// The value a memory cell holds at (u, v), read as the rasteriser wrote it.
int CellAt(FontHandleData* font, const FontGlyphSlot* slot, int u, int v) {
  const uint8_t* cell = Font_MemoryCell(font, slot);
  // One-bit cells store the leftmost pixel in the top bit: u = 10 is byte 1, shifted right by 5.
  // Any other depth is read as one byte per pixel.
  if (font->memoryBitsPerPixel == 1) return (cell[v * font->memoryRowBytes + (u >> 3)] >> (7 - (u & 7))) & 1;
  return cell[v * font->memoryRowBytes + u];
}

class SoftTextDrawing : public testing::Test {
 protected:
  // This state outlives a test, so each one starts from no blending, full brightness and an area
  // covering the whole screen; otherwise the settings of an earlier test would change the pixels.
  void SetUp() override {
    CharCode_SetDefaults();
    MemImg_InitTables();
    MemImg_SetBlendMode(MemImgBlend_None, 255);
    MemImg_SetDrawBright(0xFFFFFF);
    const IntRect area = {0, 0, kWidth, kHeight};
    MemImg_SetDrawArea(&area);
  }
  void TearDown() override {
    if (MemImg_IsValid(&screen)) MemImg_Release(&screen);
  }
  void MakeScreen(int colorType, int alphaFlag = 0) {
    if (MemImg_IsValid(&screen)) MemImg_Release(&screen);
    MemImg_Setup(&screen, kWidth, kHeight, 0, colorType, 0, alphaFlag, 0);
    // An alpha image starts at 0, the value FontSoft_AlphaPixel gives for an empty cell, so
    // untouched pixels and empty cells compare equal. Other images start in a visible colour that
    // is neither text nor edge.
    background = alphaFlag ? 0 : ColorData_PackColor(screen.base->colorData, 0x12, 0x34, 0x56, 255);
    MemImg_FillArea(&screen, nullptr, background);
  }
  int Draw(FontHandleData* font, const std::wstring& text, int x, int y, int vertical,
           const int* clip = nullptr) {
    // A draw at natural size, unrotated, with transparency on and no size output. The return value
    // is negative on failure and otherwise the extent of the text along its line, which the
    // turning test relies on.
    return Font_DrawTextCore(1, x, y, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, text.c_str(), -1, Pack(screen, kText),
                             &screen, clip, 1, font, Pack(screen, kEdge), vertical, nullptr);
  }
  FakeGlyphSource source;
  MEMIMG screen{};
  uint32_t background = 0;
};

// The expected screen, built from the cells by the plain rules: a body value writes the text
// colour, an edge value the edge colour, nothing else changes.
std::vector<uint32_t> PlainReference(const MEMIMG& screen, FontHandleData* font, const std::wstring& text,
                                     int x, int y, uint32_t background, const int* clip) {
  // Glyphs are painted in text order, so where two overlap the later one wins. The clip must
  // already lie inside the screen, since it is the only guard on the index into this vector.
  std::vector<uint32_t> expected(kWidth * kHeight, background);
  int pen = 0;
  for (wchar_t ch : text) {
    const FontGlyphSlot* slot = Font_FindGlyph(font, ch, 0, 1);
    if (slot == nullptr) continue;
    for (int v = 0; v < slot->height; ++v) {
      for (int u = 0; u < slot->width; ++u) {
        const int px = x + pen + slot->drawX + u, py = y + slot->drawY + v;
        // Left and top are inside the clip, right and bottom are outside it: a clip from 13 to 30
        // keeps columns 13 to 29.
        if (px < clip[0] || py < clip[1] || px >= clip[2] || py >= clip[3]) continue;
        const int value = CellAt(font, slot, u, v);
        if (value == 0 || ch == L' ') continue;
        // In a one-bit cell any set pixel is body. In a byte cell 1 is body and 2 is edge;
        // antialiased cells carry the body level in the low four bits, so 0x30 is edge only and
        // 0x34 counts as body.
        const bool body = font->memoryBitsPerPixel == 1 || value == 1 ||
                          (FontType_IsAntialiased(static_cast<int>(font->fontType)) && (value & 15) != 0);
        expected[py * kWidth + px] = Pack(screen, body ? kText : kEdge);
      }
    }
    pen += slot->advance + font->spacing;
  }
  return expected;
}

TEST_F(SoftTextDrawing, PlainDrawWritesTextAndEdgeColoursCellByCell) {
  struct Case {
    const char* name;
    int type, edge, colorType;
    std::wstring text;
    int clip[4];
  };
  const Case cases[] = {
      {"1-bit cells on 32 bits", DX_FONTTYPE_NORMAL, 0, MemImgColor_32, L"Abc de", {0, 0, kWidth, kHeight}},
      {"1-bit cells on 16 bits", DX_FONTTYPE_NORMAL, 0, MemImgColor_16, L"Abc de", {0, 0, kWidth, kHeight}},
      {"edge 1 on 32 bits", DX_FONTTYPE_EDGE, 1, MemImgColor_32, L"xyz", {0, 0, kWidth, kHeight}},
      {"edge 3 on 16 bits", DX_FONTTYPE_EDGE, 3, MemImgColor_16, L"xyz", {0, 0, kWidth, kHeight}},
      {"edge 5 (circle) on 32 bits", DX_FONTTYPE_EDGE, 5, MemImgColor_32, L"Hi", {0, 0, kWidth, kHeight}},
      {"the clip cuts glyphs", DX_FONTTYPE_EDGE, 1, MemImgColor_32, L"abcdef", {13, 7, 30, 12}},
      {"a clip past the image stays inside it",
       DX_FONTTYPE_NORMAL,
       0,
       MemImgColor_32,
       L"abcdefghijklmn",
       {-20, -20, kWidth + 40, kHeight + 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FontTest::FontPtr font = FontTest::MakeMemoryFont(c.type, c.edge, 24, 64);
    font->spacing = 1;
    MakeScreen(c.colorType);
    ASSERT_GE(Draw(font.get(), c.text, 5, 4, 0, c.clip), 0);
    // The draw gets the raw clip, the reference a clamped one: {-20, -20, 136, 104} becomes {0, 0,
    // 96, 64}. The two agree only if the draw itself stays inside the image.
    const int inside[4] = {std::max(0, c.clip[0]), std::max(0, c.clip[1]), std::min(kWidth, c.clip[2]),
                           std::min(kHeight, c.clip[3])};
    const std::vector<uint32_t> expected =
        PlainReference(screen, font.get(), c.text, 5, 4, background, inside);
    int mismatches = 0, ink = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const uint32_t got = ReadPixel(screen, x, y) & (c.colorType == MemImgColor_16 ? 0xFFFF : 0xFFFFFFFF);
        if (got != (expected[y * kWidth + x] & (c.colorType == MemImgColor_16 ? 0xFFFF : 0xFFFFFFFF)))
          ++mismatches;
        // Counts the pixels the reference expects to be painted; without it a case with blank
        // glyphs would pass by comparing background with background.
        if (expected[y * kWidth + x] != background) ++ink;
      }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(ink, 0);
  }
}

// The bounding box of the pixels that differ from the background.
struct InkBox {
  // Starts inside out so the first inked pixel sets all four sides. Right and bottom are
  // exclusive, and a right of -1 means that no pixel differed.
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};
InkBox InkOf(const MEMIMG& screen, uint32_t background) {
  InkBox box;
  for (int y = 0; y < screen.height; ++y) {
    for (int x = 0; x < screen.width; ++x) {
      if (ReadPixel(screen, x, y) == background) continue;
      box.left = std::min(box.left, x);
      box.top = std::min(box.top, y);
      box.right = std::max(box.right, x + 1);
      box.bottom = std::max(box.bottom, y + 1);
    }
  }
  return box;
}

TEST_F(SoftTextDrawing, VerticalGlyphsAreTheHorizontalOnesTurnedClockwise) {
  FontTest::FontPtr font = FontTest::MakeMemoryFont(DX_FONTTYPE_EDGE, 1, 16, 64);
  const std::wstring text = L"bdf";
  MakeScreen(MemImgColor_32);
  const int extent = Draw(font.get(), text, 0, 0, 0);
  std::vector<uint32_t> horizontal(kWidth * kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) horizontal[y * kWidth + x] = ReadPixel(screen, x, y);
  MakeScreen(MemImgColor_32);
  const int height = font->height;
  ASSERT_EQ(Draw(font.get(), text, 0, 0, 1), extent);
  // Turning (hx, hy) clockwise about the line's box puts it at (height - 1 - hy, hx).
  int mismatches = 0;
  for (int hy = 0; hy < height; ++hy) {
    // The line runs down the screen once turned, so only its first 64 columns can be compared.
    // With a height of 16, the pixel at (3, 2) is expected at (13, 3).
    for (int hx = 0; hx < extent && hx < kHeight; ++hx) {
      if (ReadPixel(screen, height - 1 - hy, hx) != horizontal[hy * kWidth + hx]) ++mismatches;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST_F(SoftTextDrawing, TheInkBoxMatchesTheMeasuredExtent) {
  FontTest::FontPtr font = FontTest::MakeMemoryFont(DX_FONTTYPE_NORMAL, 0, 16, 64);
  MakeScreen(MemImgColor_32);
  const std::wstring text = L"mmmmm";
  int size[2] = {0, 0};
  Font_DrawTextCore(0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, text.c_str(), -1, 0, nullptr, nullptr, 0,
                    font.get(), 0, 0, size);
  ASSERT_GE(Draw(font.get(), text, 10, 10, 0), 0);
  const InkBox box = InkOf(screen, background);
  EXPECT_EQ(box.left, 10);
  // The fake glyphs leave their last advance partly empty: the ink stops short by that gap only.
  const FontGlyphSlot* m = Font_FindGlyph(font.get(), L'm', 0, 1);
  EXPECT_NEAR(box.right, 10 + size[0] - (m->advance - m->width), 2);
  EXPECT_LE(box.bottom, 10 + size[1]);
}

TEST_F(SoftTextDrawing, DrawingRefusesWhatTheSoftwarePathCannotDo) {
  FontTest::FontPtr font = FontTest::MakeMemoryFont(DX_FONTTYPE_NORMAL, 0, 16, 64);
  MakeScreen(MemImgColor_32);
  const wchar_t* text = L"abc";
  // The flag before the two factors of 2 asks for scaling. Failing with -1 is expected before any
  // pixel is touched, which the ink check at the end confirms for all three calls.
  EXPECT_EQ(Font_DrawTextCore(1, 0, 0, 0, 0, 1, 1, 2, 2, 0, 0, 0, 0, text, -1, 0, &screen, nullptr, 1,
                              font.get(), 0, 0, nullptr),
            -1)
      << "scaling into a software target";
  EXPECT_EQ(Font_DrawTextCore(1, 0, 0, 0, 0, 1, 0, 1, 1, 1, 0, 0, 0.5, text, -1, 0, &screen, nullptr, 1,
                              font.get(), 0, 0, nullptr),
            -1)
      << "rotating into a software target";
  EXPECT_EQ(Font_DrawTextCore(1, 0, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, L"", -1, 0, &screen, nullptr, 1,
                              font.get(), 0, 0, nullptr),
            0);
  EXPECT_EQ(InkOf(screen, background).right, -1) << "nothing was drawn";
}

TEST_F(SoftTextDrawing, ALongStringDrawsLikeAShortOne) {
  FontTest::FontPtr font = FontTest::MakeMemoryFont(DX_FONTTYPE_NORMAL, 0, 16, 64);
  MakeScreen(MemImgColor_32);
  std::wstring text = L"abcdefghij";
  Draw(font.get(), text, 0, 0, 0);
  std::vector<uint32_t> shortDraw;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) shortDraw.push_back(ReadPixel(screen, x, y));
  MakeScreen(MemImgColor_32);
  text.append(1500, L'a');
  Draw(font.get(), text, 0, 0, 0);
  // The long string runs on past the right edge: its first ten glyphs must match.
  int firstSpan = 0;
  for (wchar_t ch : std::wstring(L"abcdefghij")) firstSpan += Font_FindGlyph(font.get(), ch, 0, 1)->advance;
  int differing = 0;
  // Past the first ten glyphs the long string has ink where the short one has background, and past
  // kWidth there is no pixel to read, so the smaller of the two ends the comparison.
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < std::min(firstSpan, kWidth); ++x)
      differing += ReadPixel(screen, x, y) != shortDraw[y * kWidth + x];
  EXPECT_EQ(differing, 0);
}

// The alpha rules of antialiased cells, one row each (b = body level, e = edge level).
TEST(SoftTextAlpha, AntialiasedCellsFollowTheAlphaRules) {
  const int text[3] = {250, 200, 10}, edge[3] = {20, 40, 240};
  struct Case {
    const char* name;
    int hasEdge, b, e;
    uint32_t expected;
  };
  // Body level 9 gives 9 * 16 = 144 = 0x90. In the mixed row the differences scale to 84, 58 and
  // -84, since division truncates toward zero, giving (104, 98, 156). With e = 0 and b = 6 the
  // same formula has alpha 96 and q = 256, which is the whole text colour.
  const Case cases[] = {
      {"no edge: alpha 16 b in the text colour", 0, 9, 0, 0x90FAC80Au},
      {"no edge: full body stays at 240", 0, 15, 0, 0xF0FAC80Au},
      {"no edge: an empty cell leaves the target", 0, 0, 0, 0},
      {"edge: b = 15 is the opaque text colour", 1, 15, 7, 0xFFFAC80Au},
      // alpha = 16*4 + 11*10 = 174; q = 4096*4/174 = 94; edge + (text - edge) * 94 / 256
      {"edge: a partial body mixes by q", 1, 4, 10,
       (174u << 24) | uint32_t(20 + (230 * 94) / 256) << 16 | uint32_t(40 + (160 * 94) / 256) << 8 |
           uint32_t(240 + (-230 * 94) / 256)},
      {"edge: a partial body without edge is the text colour", 1, 6, 0, (96u << 24) | 0xFAC80Au},
      {"edge: b = 0 is alpha 16 e in the edge colour", 1, 0, 12, (192u << 24) | 0x1428F0u},
      {"edge: nothing at all leaves the target", 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cell byte holds the edge level in the high four bits and the body level in the low four:
    // e = 10 and b = 4 make 0xA4.
    EXPECT_EQ(FontSoft_AlphaPixel(c.hasEdge, c.e << 4 | c.b, text, edge), c.expected);
  }
}

TEST_F(SoftTextDrawing, AntialiasedCellsLandInAnAlphaImageAndBlendLikeTheirAlphaPixels) {
  for (int type : {DX_FONTTYPE_ANTIALIASING, DX_FONTTYPE_ANTIALIASING_EDGE}) {
    SCOPED_TRACE(FontType_Name(type));
    FontTest::FontPtr font = FontTest::MakeMemoryFont(type, 2, 16, 64);
    // With alpha and a zero background the draw must store each computed ARGB value unchanged,
    // empty cells included, so the comparison below is exact and needs no blending in the model.
    MakeScreen(MemImgColor_32, 1);
    const std::wstring text = L"abc";
    ASSERT_GE(Draw(font.get(), text, 2, 3, 0), 0);
    int pen = 0, mismatches = 0, ink = 0;
    const int textRgb[3] = {kText.r, kText.g, kText.b}, edgeRgb[3] = {kEdge.r, kEdge.g, kEdge.b};
    for (wchar_t ch : text) {
      const FontGlyphSlot* slot = Font_FindGlyph(font.get(), ch, 0, 1);
      for (int v = 0; v < slot->height; ++v) {
        for (int u = 0; u < slot->width; ++u) {
          const uint32_t argb =
              FontSoft_AlphaPixel(FontType_HasEdge(type), CellAt(font.get(), slot, u, v), textRgb, edgeRgb);
          const uint32_t got = ReadPixel(screen, 2 + pen + slot->drawX + u, 3 + slot->drawY + v);
          mismatches += got != argb ? 1 : 0;
          ink += argb != 0 ? 1 : 0;
        }
      }
      pen += slot->advance;
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(ink, 0);
  }
}

// Draws in turn in other colours, brightnesses and formats, more of them than the module keeps
// worked out, and back to the first: every draw lands in its own colours.
TEST_F(SoftTextDrawing, EachDrawTakesItsOwnColoursWhateverCameBefore) {
  const int type = DX_FONTTYPE_ANTIALIASING_EDGE;
  FontTest::FontPtr font = FontTest::MakeMemoryFont(type, 2, 16, 64);
  struct Case {
    const char* name;
    Rgb text, edge;
    int colorType, alphaFlag;
    uint32_t bright;
  };
  constexpr Rgb kGreen = {10, 220, 90}, kRed = {200, 10, 10};
  // The dimmed row has factors 128, 255 and 64, so the text (250, 200, 10) becomes (125, 200, 2)
  // and the edge (20, 40, 240) becomes (10, 40, 60). Repeating the first colours after other rows
  // catches a worked-out table that is reused for the wrong settings.
  const Case cases[] = {
      {"first colours, alpha image", kText, kEdge, MemImgColor_32, 1, 0xFFFFFF},
      {"another text colour", kGreen, kEdge, MemImgColor_32, 1, 0xFFFFFF},
      {"another edge colour", kText, kRed, MemImgColor_32, 1, 0xFFFFFF},
      {"the first colours again", kText, kEdge, MemImgColor_32, 1, 0xFFFFFF},
      {"the first colours dimmed", kText, kEdge, MemImgColor_32, 1, 0x80FF40},
      {"the first colours on a plain image", kText, kEdge, MemImgColor_32, 0, 0xFFFFFF},
      {"the first colours at 16 bits", kText, kEdge, MemImgColor_16, 0, 0xFFFFFF},
      {"another text colour at 16 bits", kGreen, kEdge, MemImgColor_16, 0, 0xFFFFFF},
      {"the first colours after all the others", kText, kEdge, MemImgColor_32, 1, 0xFFFFFF},
  };
  const std::wstring text = L"abc";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeScreen(c.colorType, c.alphaFlag);
    MemImg_SetDrawBright(c.bright);
    ASSERT_GE(Font_DrawTextCore(1, 2, 3, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, text.c_str(), -1, Pack(screen, c.text),
                                &screen, nullptr, 1, font.get(), Pack(screen, c.edge), 0, nullptr),
              0);
    MemImg_SetDrawBright(0xFFFFFF);
    const int bright[3] = {static_cast<int>(c.bright >> 16 & 0xFF), static_cast<int>(c.bright >> 8 & 0xFF),
                           static_cast<int>(c.bright & 0xFF)};
    const int textRgb[3] = {c.text.r * bright[0] / 255, c.text.g * bright[1] / 255, c.text.b * bright[2] / 255};
    const int edgeRgb[3] = {c.edge.r * bright[0] / 255, c.edge.g * bright[1] / 255, c.edge.b * bright[2] / 255};
    const uint32_t plainText = Pack(screen, {textRgb[0], textRgb[1], textRgb[2]});
    const uint32_t plainEdge = Pack(screen, {edgeRgb[0], edgeRgb[1], edgeRgb[2]});
    int pen = 0, mismatches = 0;
    for (wchar_t ch : text) {
      const FontGlyphSlot* slot = Font_FindGlyph(font.get(), ch, 0, 1);
      for (int v = 0; v < slot->height; ++v) {
        for (int u = 0; u < slot->width; ++u) {
          const int cell = CellAt(font.get(), slot, u, v);
          uint32_t expected = background;
          // Only the alpha image keeps the levels. Elsewhere a cell is drawn hard: 0xA4 has a body
          // level and takes the full text colour, 0xA0 takes the edge colour, and 0 leaves the
          // background.
          if (c.alphaFlag)
            expected = FontSoft_AlphaPixel(1, cell, textRgb, edgeRgb);
          else if (cell != 0)
            expected = (cell & 0x0F) != 0 ? plainText : plainEdge;
          mismatches += ReadPixel(screen, 2 + pen + slot->drawX + u, 3 + slot->drawY + v) != expected ? 1 : 0;
        }
      }
      pen += slot->advance;
    }
    EXPECT_EQ(mismatches, 0);
  }
}

}  // namespace
