/*
 * Feeds glyph bits straight to Font_RasterizeGlyph and checks the slot it fills in and the pixels
 * it leaves in the cache. The broad test draws random sources, works out the expected picture with
 * the functions of glyph_reference.h and compares the whole cache, so a stray write beside the
 * glyph fails as well. The smaller tests pin single pixels, clipping, spaces and refused kinds to
 * fixed numbers. Where pixels are drawn, Font_BuildRasterizerTables runs first.
 */
#include "media/font/glyph_rasterizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tests/media/font/font_test_support.h"
#include "tests/media/font/glyph_reference.h"

using namespace DiVod;
using namespace FontTest;

namespace {

// Cell side in pixels; a multiple of 8, as MakeMemoryFont requires.
constexpr int kCell = 40;

// FontType_IsAntialiased and FontType_HasEdge sort these values, which decides the source kinds
// and edge sizes a type is run with.
const int kTypes[] = {0, 1, 2, 3, 18, 19, 34, 35, 50, 51};
// Kinds for fonts that are not antialiased. The two lists must stay apart, because a kind that
// does not suit the font is refused with -1.
const int kInkKinds[] = {GlyphSource_Bits1, GlyphSource_InkBytes};
const int kGreyKinds[] = {GlyphSource_Bits1x4,  GlyphSource_Bits1x8,  GlyphSource_Bits1x16,
                          GlyphSource_Nibbles,  GlyphSource_Levels16, GlyphSource_Levels64,
                          GlyphSource_Levels255};

TEST(GlyphRasterizer, EveryKindFormAndEdgeSizeMatchesTheNaiveReference) {
  Font_BuildRasterizerTables();
  // A fixed seed, so a failure named by its type, edge, kind and round comes back on the next run.
  std::mt19937 random(20241);
  int checked = 0;
  for (int type : kTypes) {
    const bool hasEdge = FontType_HasEdge(type);
    const std::vector<int> kinds = FontType_IsAntialiased(type)
                                       ? std::vector<int>(std::begin(kGreyKinds), std::end(kGreyKinds))
                                       : std::vector<int>(std::begin(kInkKinds), std::end(kInkKinds));
    for (int texture = 0; texture < 2; ++texture) {
      // Edge size 20: a disc of more than a thousand pixels.
      const std::vector<int> edgeSizes = hasEdge ? std::vector<int>{1, 2, 3, 4, 5, 6, 7, 20} : std::vector<int>{0};
      for (int edgeSize : edgeSizes) {
        // Leaves at least 12 pixels for the glyph between the edges before rounding: edge size 20
        // needs 52 and gets a cell of 56, while sizes up to 7 stay at 40.
        const int cell = std::max(kCell, (2 * edgeSize + 12 + 7) / 8 * 8);  // a multiple of 8
        FontTest::FontPtr font = texture ? FontTest::MakeTextureFont(type, edgeSize, cell, 1, 3)
                                         : FontTest::MakeMemoryFont(type, edgeSize, cell, 3);
        // The texture form also keeps one free pixel on each side: with edge 5 in a cell of 40,
        // the glyph has 30 pixels in memory and 28 in a texture.
        const int room = cell - 2 * font->edgeSize - 2 * texture;
        for (int kind : kinds) {
          for (int round = 0; round < 3; ++round) {
            const Source s = RandomSource(random, kind, room);
            const std::string where = "type " + std::to_string(type) + (texture ? " texture" : " memory") +
                                      " edge " + std::to_string(edgeSize) + " kind " + std::to_string(kind) +
                                      " round " + std::to_string(round);
            // The comparison covers the whole cache, so what the round before left must go first.
            if (texture) {
              std::memset(font->cacheImage.pixels, 0,
                          static_cast<size_t>(font->cacheImage.pitch) * font->cacheImage.height);
            } else {
              std::memset(font->memoryCache, 0,
                          static_cast<size_t>(font->memoryRowBytes) * font->cacheHeight);
            }
            // The middle one of three cells, with a neighbour on both sides that has to stay 0.
            FontGlyphSlot* slot = &font->slots[1];
            ASSERT_EQ(0, Font_RasterizeGlyph(font.get(), slot, 'g', 0, 0, kind, s.bits.data(), s.width,
                                             s.height, s.pitch, s.originX, s.topOffset, s.advance, 0))
                << where;
            const Grid g = ReferenceGrid(s, texture != 0, room);
            // Source pixels per cell pixel along one side; 1 for the kinds that are not reduced.
            const int w = GlyphSource_Scale(kind);
            const int e = font->edgeSize;
            // Origin and advance are scaled down after adding a quarter of the scale: at scale 8,
            // an advance of 43 gives (43 + 2) / 8 = 5. At scale 1 nothing is added.
            EXPECT_EQ((s.originX + w / 4) / w, slot->drawX) << where;
            EXPECT_EQ(g.drawY, slot->drawY) << where;
            // The slot's size includes the edge on both sides, while the grid holds the bare
            // glyph.
            EXPECT_EQ(g.width + 2 * e, slot->width) << where;
            EXPECT_EQ(g.height + 2 * e, slot->height) << where;
            EXPECT_EQ((s.advance + w / 4) / w + 2 * e, slot->advance) << where;
            if (texture) {
              ASSERT_EQ(ReferenceTexture(*font, g, *slot), ImageAlpha(font->cacheImage)) << where;
            } else {
              const std::vector<uint8_t> actual(
                  font->memoryCache,
                  font->memoryCache + static_cast<size_t>(font->memoryRowBytes) * font->cacheHeight);
              ASSERT_EQ(ReferenceMemory(*font, g, 1), actual) << where;
            }
            ++checked;
          }
        }
      }
    }
  }
  // Keeps the test from passing when the lists above leave the loops with nothing to do.
  EXPECT_GT(checked, 0);
}

TEST(GlyphRasterizer, EdgeCasesOfTheFontTypes) {
  Font_BuildRasterizerTables();
  // Enough for the largest case: 16 rows of 16 one-bit pixels, at 4 bytes a row.
  uint8_t full[16 * 4];
  std::memset(full, 0xFF, sizeof(full));
  struct Case {
    const char* name;
    int type, edgeSize, texture, kind, width, height, pitch;
    int x, y;      // a pixel of the cell (memory) or image (texture) to look at
    int expected;  // its memory byte, or its alpha
  };
  // Memory stores a level less one, so a full block of level 16 reads 15. Slot 1 of a texture
  // starts 40 rows down and has a one pixel margin, which puts its first pixel at 1, 41. With edge
  // 1 the single ink pixel lies at 1, 1, so 0, 1 is edge and holds 2.
  const Case cases[] = {
      {"a full 4x4 block is level 16 in memory", DX_FONTTYPE_ANTIALIASING_4X4, 0, 0, GlyphSource_Bits1x4, 4,
       4, 4, 0, 0, 15},
      {"and 64, fully opaque, in a texture", DX_FONTTYPE_ANTIALIASING_4X4, 0, 1, GlyphSource_Bits1x4, 4, 4, 4,
       1, 41, 255},
      {"a full 16x16 block gives 255 in a texture", DX_FONTTYPE_ANTIALIASING_16X16, 0, 1,
       GlyphSource_Bits1x16, 16, 16, 4, 1, 41, 255},
      {"an edge font's edge lies left of the ink", DX_FONTTYPE_EDGE, 1, 0, GlyphSource_Bits1, 1, 1, 4, 0, 1,
       2},
      {"not on the diagonal in memory", DX_FONTTYPE_EDGE, 1, 0, GlyphSource_Bits1, 1, 1, 4, 0, 0, 0},
      {"edge size 5 reaches five pixels out", DX_FONTTYPE_EDGE, 5, 0, GlyphSource_Bits1, 1, 1, 4, 0, 5, 2},
  };
  for (const Case& c : cases) {
    FontTest::FontPtr font = c.texture ? FontTest::MakeTextureFont(c.type, c.edgeSize, kCell, 1, 3)
                                       : FontTest::MakeMemoryFont(c.type, c.edgeSize, kCell, 3);
    FontGlyphSlot* slot = &font->slots[c.texture ? 1 : 0];
    ASSERT_EQ(0, Font_RasterizeGlyph(font.get(), slot, 'x', 0, 0, c.kind, full, c.width, c.height, c.pitch, 0,
                                     0, 8, 0))
        << c.name;
    // The memory cases use fonts with one byte per pixel, so x can be added directly to the row
    // offset.
    const int value = c.texture ? AlphaOf(font->cacheImage, c.x, c.y)
                                : Font_MemoryCell(font.get(), slot)[c.y * font->memoryRowBytes + c.x];
    EXPECT_EQ(c.expected, value) << c.name;
    if (c.type == DX_FONTTYPE_EDGE) {
      EXPECT_EQ(8 + 2 * c.edgeSize, slot->advance) << c.name;
    }
  }
}

TEST(GlyphRasterizer, AGlyphLargerThanTheCellStaysInItsCell) {
  Font_BuildRasterizerTables();
  std::vector<uint8_t> huge(static_cast<size_t>(16) * 3 * kCell, 0xFF);  // 3 cells wide and high
  for (int texture = 0; texture < 2; ++texture) {
    for (int type : {DX_FONTTYPE_NORMAL, DX_FONTTYPE_EDGE, DX_FONTTYPE_ANTIALIASING_EDGE}) {
      FontTest::FontPtr font = texture ? FontTest::MakeTextureFont(type, 2, kCell, 1, 3)
                                       : FontTest::MakeMemoryFont(type, 2, kCell, 3);
      const int kind = FontType_IsAntialiased(type) ? GlyphSource_Levels16 : GlyphSource_InkBytes;
      FontGlyphSlot* slot = &font->slots[1];
      ASSERT_EQ(0, Font_RasterizeGlyph(font.get(), slot, 'W', 0, 0, kind, huge.data(), 3 * kCell, 3 * kCell,
                                       16 * 3, 0, 0, 3 * kCell, 0));
      // The glyph is cut to the room and the edge added again: with edge 2 in a texture, 34 + 4 =
      // 38, which is the cell without its margin.
      EXPECT_EQ(kCell - 2 * texture, slot->width) << "type " << type << " texture " << texture;
      EXPECT_EQ(kCell - 2 * texture, slot->height);
      for (int other : {0, 2}) {
        const FontGlyphSlot& neighbour = font->slots[other];
        if (texture) {
          const std::vector<int> alpha = ImageAlpha(font->cacheImage);
          for (int y = 0; y < kCell; ++y) {
            // Runs over the full image width, so for edge types the half that holds the edges is
            // checked too.
            for (int x = 0; x < font->cacheImage.width; ++x) {
              ASSERT_EQ(0, alpha[(neighbour.row * kCell + y) * font->cacheImage.width + x]) << other;
            }
          }
        } else {
          const uint8_t* cell = Font_MemoryCell(font.get(), &neighbour);
          for (int i = 0; i < kCell * font->memoryRowBytes; ++i) ASSERT_EQ(0, cell[i]) << other;
        }
      }
    }
  }
}

// A glyph flagged as empty may come without bits. Its slot is still marked in use, so the advance
// can be served from the cache.
TEST(GlyphRasterizer, ASpaceKeepsItsAdvanceAndWritesNothing) {
  FontTest::FontPtr font = FontTest::MakeMemoryFont(DX_FONTTYPE_EDGE, 2, kCell, 3);
  FontGlyphSlot* slot = &font->slots[0];
  ASSERT_EQ(0, Font_RasterizeGlyph(font.get(), slot, ' ', 0, 1, GlyphSource_Bits1x8, nullptr, 0, 0, 0, 0, 0,
                                   43, 0));
  EXPECT_EQ(0, slot->width);
  EXPECT_EQ(0, slot->height);
  EXPECT_EQ((43 + 2) / 8 + 4, slot->advance) << "scaled down, plus the edge on both sides";
  EXPECT_EQ(1, slot->inUse);
}

TEST(GlyphRasterizer, AKindTheCellCannotTakeIsRefused) {
  uint8_t bits[4] = {0xFF, 0, 0, 0};
  struct Case {
    const char* name;
    int type, kind;
  };
  const Case cases[] = {
      {"grey levels for a 1-bit font", DX_FONTTYPE_NORMAL, GlyphSource_Levels16},
      {"grey levels for an edge font", DX_FONTTYPE_EDGE, GlyphSource_Levels64},
      {"1-bit ink for an antialiased font", DX_FONTTYPE_ANTIALIASING, GlyphSource_Bits1},
      {"an unknown kind", DX_FONTTYPE_ANTIALIASING, 9},
  };
  for (const Case& c : cases) {
    FontTest::FontPtr font = FontTest::MakeMemoryFont(c.type, 1, 16, 3);
    EXPECT_EQ(-1,
              Font_RasterizeGlyph(font.get(), &font->slots[0], 'x', 0, 0, c.kind, bits, 1, 1, 4, 0, 0, 8, 0))
        << c.name;
    // A refused glyph must leave the slot free, or a later lookup would take it for a finished
    // one.
    EXPECT_EQ(0, font->slots[0].inUse) << c.name;
  }
}

}  // namespace
