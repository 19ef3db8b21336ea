#include "media/font/glyph_rasterizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tests/media/font/font_test_support.h"

using namespace DiVod;

namespace {

constexpr int kCell = 40;

// The edge masks of sizes 2-4 as drawn in the font design.
const char* const kMasks[3] = {
    ".###."
    "#####"
    "#####"
    "#####"
    ".###.",
    "...#..."
    ".#####."
    ".#####."
    "#######"
    ".#####."
    ".#####."
    "...#...",
    "..#####.."
    ".#######."
    "#########"
    "#########"
    "#########"
    "#########"
    "#########"
    ".#######."
    "..#####..",
};

struct Source {
  int kind, width, height, pitch, originX, topOffset, advance;
  std::vector<uint8_t> bits;
};

int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

int SourceBit(const Source& s, int x, int y) { return (s.bits[y * s.pitch + x / 8] >> (7 - x % 8)) & 1; }

// Random glyph bits; padding beyond the black box stays 0 as GDI leaves it.
Source RandomSource(std::mt19937& random, int kind, int room) {
  Source s{};
  s.kind = kind;
  const int w = GlyphSource_Scale(kind);
  s.width = 1 + static_cast<int>(random() % static_cast<unsigned>((room + 3) * w));
  s.height = 1 + static_cast<int>(random() % static_cast<unsigned>((room + 3) * w));
  const int bitsPerPixel = kind <= GlyphSource_Bits1x16 ? 1 : (kind == GlyphSource_Nibbles ? 4 : 8);
  s.pitch = ((s.width * bitsPerPixel + 7) / 8 + 3) / 4 * 4;
  s.originX = static_cast<int>(random() % 7) - 2;
  s.topOffset = static_cast<int>(random() % static_cast<unsigned>(3 * w + 4)) - w - 1;
  s.advance = static_cast<int>(random() % static_cast<unsigned>(30 * w));
  s.bits.assign(static_cast<size_t>(s.pitch) * s.height, 0);
  const int density = static_cast<int>(random() % 4);
  for (int y = 0; y < s.height; ++y) {
    for (int x = 0; x < s.width; ++x) {
      const bool ink = density == 3 || static_cast<int>(random() % 3) < density;
      switch (bitsPerPixel) {
        case 1:
          if (ink) s.bits[y * s.pitch + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
          break;
        case 4:
          s.bits[y * s.pitch + x / 2] |= static_cast<uint8_t>((random() % 16) << ((x & 1) ? 0 : 4));
          break;
        default: {
          const int top = kind == GlyphSource_Levels16 ? 17 : (kind == GlyphSource_Levels64 ? 65 : 256);
          s.bits[y * s.pitch + x] = ink ? static_cast<uint8_t>(random() % static_cast<unsigned>(top)) : 0;
        }
      }
    }
  }
  return s;
}

// ---- The naive reference: every source bit or byte visited on its own ----

enum Scale { Ink, L16, L64, L255 };

struct Grid {
  int width = 0, height = 0, drawY = 0;
  Scale scale = Ink;
  std::vector<int> levels;
  int At(int x, int y) const { return levels[y * width + x]; }
};

Grid ReferenceGrid(const Source& s, bool texture, int room) {
  Grid g;
  const int w = GlyphSource_Scale(s.kind);
  g.drawY = FloorDiv(s.topOffset, w);
  const int shift = s.topOffset - g.drawY * w;
  g.width = std::min((s.width + w - 1) / w, room);
  g.height = std::min((s.height + shift + w - 1) / w, room);
  g.levels.assign(static_cast<size_t>(g.width) * g.height, 0);
  for (int y = 0; y < g.height; ++y) {
    for (int x = 0; x < g.width; ++x) {
      int value = 0;
      if (w > 1) {
        int sum = 0;
        for (int sy = 0; sy < s.height; ++sy) {
          if ((sy + shift) / w != y) continue;
          for (int sx = x * w; sx < (x + 1) * w && sx < s.pitch * 8; ++sx) sum += SourceBit(s, sx, sy);
        }
        if (s.kind == GlyphSource_Bits1x4) value = texture ? 4 * sum : sum;
        if (s.kind == GlyphSource_Bits1x8) value = texture ? sum : sum / 4;
        if (s.kind == GlyphSource_Bits1x16) value = texture ? std::min(sum, 255) : sum / 16;
      } else if (y < s.height && x < s.width) {
        const int byteIndex = s.kind == GlyphSource_Nibbles ? x / 2 : (s.kind == GlyphSource_Bits1 ? x / 8 : x);
        const uint8_t byte = s.bits[y * s.pitch + byteIndex];
        switch (s.kind) {
          case GlyphSource_Bits1:
            value = SourceBit(s, x, y);
            break;
          case GlyphSource_InkBytes:
            value = byte != 0;
            break;
          case GlyphSource_Nibbles: {
            const int n = (x & 1) ? (byte & 15) : (byte >> 4);
            value = texture ? n * 64 / 15 : (n == 0 ? 0 : n + 1);
            break;
          }
          case GlyphSource_Levels16:
            value = std::min<int>(byte, 16) * (texture ? 4 : 1);
            break;
          case GlyphSource_Levels64:
            value = texture ? std::min<int>(byte, 64) : std::min<int>(byte, 64) / 4;
            break;
          default:
            value = texture ? byte : byte * 16 / 255;
        }
      }
      g.levels[y * g.width + x] = value;
    }
  }
  if (s.kind == GlyphSource_Bits1 || s.kind == GlyphSource_InkBytes) {
    g.scale = Ink;
  } else if (!texture) {
    g.scale = L16;
  } else {
    g.scale = s.kind == GlyphSource_Bits1x16 || s.kind == GlyphSource_Levels255 ? L255 : L64;
  }
  return g;
}

std::vector<std::pair<int, int>> Coverage(const FontHandleData& font, bool texture) {
  std::vector<std::pair<int, int>> offsets;
  const int e = font.edgeSize;
  const int side = 2 * e + 1;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      bool covered;
      if (e == 1) {
        covered = texture || (x == 1) != (y == 1);
      } else if (e <= 4) {
        covered = kMasks[e - 2][y * side + x] == '#';
      } else {
        covered = font.edgeCircle.pixels[y * font.edgeCircle.pitch + x] != 0;
      }
      if (covered) offsets.push_back({x - e, y - e});
    }
  }
  return offsets;
}

// The whole memory cache as the reference expects it: the glyph in slot 1, every other cell 0.
std::vector<uint8_t> ReferenceMemory(const FontHandleData& font, const Grid& g) {
  const int rowBytes = font.memoryRowBytes;
  std::vector<uint8_t> cache(static_cast<size_t>(rowBytes) * font.cacheHeight, 0);
  uint8_t* cell = cache.data() + static_cast<size_t>(kCell) * rowBytes;
  const int e = font.edgeSize;
  const bool edge = FontType_HasEdge(static_cast<int>(font.fontType));
  for (int y = 0; y < g.height; ++y) {
    for (int x = 0; x < g.width; ++x) {
      const int level = g.At(x, y);
      if (level == 0) continue;
      if (font.memoryBitsPerPixel == 1) {
        cell[y * rowBytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      } else {
        cell[(y + e) * rowBytes + x + e] = static_cast<uint8_t>(g.scale == Ink ? 1 : level - 1);
      }
    }
  }
  if (!edge) return cache;
  for (auto [dx, dy] : Coverage(font, false)) {
    for (int y = 0; y < g.height; ++y) {
      for (int x = 0; x < g.width; ++x) {
        const int level = g.At(x, y);
        if (level == 0) continue;
        uint8_t& target = cell[(y + e + dy) * rowBytes + x + e + dx];
        if (g.scale == Ink) {
          if (target == 0) target = 2;
        } else {
          target = static_cast<uint8_t>((target & 0x0F) | std::max(target & 0xF0, (level - 1) << 4));
        }
      }
    }
  }
  return cache;
}

int EdgeTable(int n) { return n == 0 ? 0 : (n == 64 ? 255 : 4 * n - 1); }

int AlphaOf(const BASEIMAGE& image, int x, int y) {
  uint32_t value = 0;
  std::memcpy(&value, image.pixels + y * image.pitch + x * image.format.bytesPerPixel, image.format.bytesPerPixel);
  return static_cast<int>((value & image.format.alphaMask) >> image.format.alphaShift);
}

int Quantised(const BASEIMAGE& image, int alpha) {
  const int maximum = (1 << image.format.alphaWidth) - 1;
  return (alpha * maximum + 127) / 255;
}

// The alpha of every pixel of the texture cache image, with the glyph in slot 1.
std::vector<int> ReferenceTexture(const FontHandleData& font, const Grid& g) {
  const BASEIMAGE& image = font.cacheImage;
  std::vector<int> alpha(static_cast<size_t>(image.width) * image.height, 0);
  const int e = font.edgeSize;
  const bool edge = FontType_HasEdge(static_cast<int>(font.fontType));
  const int ox = 1 + e, oy = kCell + 1 + e;  // slot 1: column 0, row 1
  auto body = [&](int level) {
    if (g.scale == Ink) return level ? 255 : 0;
    if (g.scale == L255) return level;
    if (edge) return EdgeTable(level);
    return level == 0 ? 0 : (level >= 64 ? 255 : 4 * (level - 1));
  };
  auto put = [&](int x, int y, int a) { alpha[y * image.width + x] = Quantised(image, a); };
  if (!edge) {
    for (int y = 0; y < g.height; ++y) {
      for (int x = 0; x < g.width; ++x) put(ox + x, oy + y, body(g.At(x, y)));
    }
    return alpha;
  }
  const int areaWidth = g.width + 2 * e, areaHeight = g.height + 2 * e;
  std::vector<int> levels(static_cast<size_t>(areaWidth) * areaHeight, 0);
  const auto offsets = Coverage(font, true);
  for (int y = 0; y < g.height; ++y) {
    for (int x = 0; x < g.width; ++x) {
      const int c = g.At(x, y);
      if (c == 0) continue;
      for (auto [dx, dy] : offsets) {
        int& level = levels[(y + e + dy) * areaWidth + x + e + dx];
        if (g.scale == Ink) level = 1;
        if (g.scale == L255) level = level + (255 - level) * c / 256;
        if (g.scale == L64) level = level + (64 - level) * c / 64;
      }
    }
  }
  const int full = g.scale == L255 ? 255 : (g.scale == L64 ? 64 : 1);
  for (int ay = 0; ay < areaHeight; ++ay) {
    for (int ax = 0; ax < areaWidth; ++ax) {
      const int gx = ax - e, gy = ay - e;
      const int b = gx >= 0 && gy >= 0 && gx < g.width && gy < g.height ? g.At(gx, gy) : 0;
      put(ox + gx, oy + gy, body(b));
      const int level = levels[ay * areaWidth + ax];
      int edgeAlpha = 0;
      if (b < full && level > 0) edgeAlpha = g.scale == Ink ? (b ? 0 : 255) : (g.scale == L255 ? level : EdgeTable(level));
      put(font.cacheWidth + ox + gx, oy + gy, edgeAlpha);
    }
  }
  return alpha;
}

std::vector<int> ImageAlpha(const BASEIMAGE& image) {
  std::vector<int> alpha(static_cast<size_t>(image.width) * image.height);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) alpha[y * image.width + x] = AlphaOf(image, x, y);
  }
  return alpha;
}

const int kTypes[] = {0, 1, 2, 3, 18, 19, 34, 35, 50, 51};
const int kInkKinds[] = {GlyphSource_Bits1, GlyphSource_InkBytes};
const int kGreyKinds[] = {GlyphSource_Bits1x4, GlyphSource_Bits1x8, GlyphSource_Bits1x16, GlyphSource_Nibbles,
                          GlyphSource_Levels16, GlyphSource_Levels64, GlyphSource_Levels255};

TEST(GlyphRasterizer, EveryKindFormAndEdgeSizeMatchesTheNaiveReference) {
  Font_BuildRasterizerTables();
  std::mt19937 random(20241);
  int checked = 0;
  for (int type : kTypes) {
    const bool hasEdge = FontType_HasEdge(type);
    const std::vector<int> kinds = FontType_IsAntialiased(type) ? std::vector<int>(std::begin(kGreyKinds), std::end(kGreyKinds))
                                                                : std::vector<int>(std::begin(kInkKinds), std::end(kInkKinds));
    for (int texture = 0; texture < 2; ++texture) {
      for (int edgeSize = hasEdge ? 1 : 0; edgeSize <= (hasEdge ? 7 : 0); ++edgeSize) {
        FontTest::FontPtr font = texture ? FontTest::MakeTextureFont(type, edgeSize, kCell, 1, 3)
                                         : FontTest::MakeMemoryFont(type, edgeSize, kCell, 3);
        const int room = kCell - 2 * font->edgeSize - 2 * texture;
        for (int kind : kinds) {
          for (int round = 0; round < 3; ++round) {
            const Source s = RandomSource(random, kind, room);
            const std::string where = "type " + std::to_string(type) + (texture ? " texture" : " memory") +
                                      " edge " + std::to_string(edgeSize) + " kind " + std::to_string(kind) +
                                      " round " + std::to_string(round);
            if (texture) {
              std::memset(font->cacheImage.pixels, 0,
                          static_cast<size_t>(font->cacheImage.pitch) * font->cacheImage.height);
            } else {
              std::memset(font->memoryCache, 0, static_cast<size_t>(font->memoryRowBytes) * font->cacheHeight);
            }
            FontGlyphSlot* slot = &font->slots[1];
            ASSERT_EQ(0, Font_RasterizeGlyph(font.get(), slot, 'g', 0, 0, kind, s.bits.data(), s.width, s.height,
                                             s.pitch, s.originX, s.topOffset, s.advance, 0))
                << where;
            const Grid g = ReferenceGrid(s, texture != 0, room);
            const int w = GlyphSource_Scale(kind);
            const int e = font->edgeSize;
            EXPECT_EQ((s.originX + w / 4) / w, slot->drawX) << where;
            EXPECT_EQ(g.drawY, slot->drawY) << where;
            EXPECT_EQ(g.width + 2 * e, slot->width) << where;
            EXPECT_EQ(g.height + 2 * e, slot->height) << where;
            EXPECT_EQ((s.advance + w / 4) / w + 2 * e, slot->advance) << where;
            if (texture) {
              ASSERT_EQ(ReferenceTexture(*font, g), ImageAlpha(font->cacheImage)) << where;
            } else {
              const std::vector<uint8_t> actual(
                  font->memoryCache, font->memoryCache + static_cast<size_t>(font->memoryRowBytes) * font->cacheHeight);
              ASSERT_EQ(ReferenceMemory(*font, g), actual) << where;
            }
            ++checked;
          }
        }
      }
    }
  }
  EXPECT_GT(checked, 0);
}

TEST(GlyphRasterizer, EdgeCasesOfTheFontTypes) {
  Font_BuildRasterizerTables();
  uint8_t full[16 * 4];
  std::memset(full, 0xFF, sizeof(full));
  struct Case {
    const char* name;
    int type, edgeSize, texture, kind, width, height, pitch;
    int x, y;      // a pixel of the cell (memory) or image (texture) to look at
    int expected;  // its memory byte, or its alpha
  };
  const Case cases[] = {
      {"a full 4x4 block is level 16 in memory", DX_FONTTYPE_ANTIALIASING_4X4, 0, 0, GlyphSource_Bits1x4, 4, 4, 4, 0, 0, 15},
      {"and 64, fully opaque, in a texture", DX_FONTTYPE_ANTIALIASING_4X4, 0, 1, GlyphSource_Bits1x4, 4, 4, 4, 1, 41, 255},
      {"a full 16x16 block gives 255 in a texture", DX_FONTTYPE_ANTIALIASING_16X16, 0, 1, GlyphSource_Bits1x16, 16, 16, 4, 1, 41, 255},
      {"an edge font's edge lies left of the ink", DX_FONTTYPE_EDGE, 1, 0, GlyphSource_Bits1, 1, 1, 4, 0, 1, 2},
      {"not on the diagonal in memory", DX_FONTTYPE_EDGE, 1, 0, GlyphSource_Bits1, 1, 1, 4, 0, 0, 0},
      {"edge size 5 reaches five pixels out", DX_FONTTYPE_EDGE, 5, 0, GlyphSource_Bits1, 1, 1, 4, 0, 5, 2},
  };
  for (const Case& c : cases) {
    FontTest::FontPtr font = c.texture ? FontTest::MakeTextureFont(c.type, c.edgeSize, kCell, 1, 3)
                                       : FontTest::MakeMemoryFont(c.type, c.edgeSize, kCell, 3);
    FontGlyphSlot* slot = &font->slots[c.texture ? 1 : 0];
    ASSERT_EQ(0, Font_RasterizeGlyph(font.get(), slot, 'x', 0, 0, c.kind, full, c.width, c.height, c.pitch, 0, 0, 8, 0))
        << c.name;
    const int value = c.texture ? AlphaOf(font->cacheImage, c.x, c.y)
                                : Font_MemoryCell(font.get(), slot)[c.y * font->memoryRowBytes + c.x];
    EXPECT_EQ(c.expected, value) << c.name;
    if (c.type == DX_FONTTYPE_EDGE) {
      EXPECT_EQ(8 + 2 * c.edgeSize, slot->advance) << c.name;
    }
  }
}

TEST(GlyphRasterizer, ASpaceKeepsItsAdvanceAndWritesNothing) {
  FontTest::FontPtr font = FontTest::MakeMemoryFont(DX_FONTTYPE_EDGE, 2, kCell, 3);
  FontGlyphSlot* slot = &font->slots[0];
  ASSERT_EQ(0, Font_RasterizeGlyph(font.get(), slot, ' ', 0, 1, GlyphSource_Bits1x8, nullptr, 0, 0, 0, 0, 0, 43, 0));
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
    EXPECT_EQ(-1, Font_RasterizeGlyph(font.get(), &font->slots[0], 'x', 0, 0, c.kind, bits, 1, 1, 4, 0, 0, 8, 0))
        << c.name;
    EXPECT_EQ(0, font->slots[0].inUse) << c.name;
  }
}

}  // namespace
