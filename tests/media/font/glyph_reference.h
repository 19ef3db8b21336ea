/*
 * Makes random glyph sources and works out what the cache must hold for them. RandomSource builds
 * the bits, and ReferenceGrid reduces them to one level per cell pixel, on a scale that depends on
 * the source kind and on the memory or texture form. ReferenceMemory or ReferenceTexture then
 * places that grid in an otherwise empty cache and spreads the edge with the offsets from
 * Coverage. ImageAlpha reads a real cache image in the same order, so the two results compare
 * element by element.
 */
#pragma once

// The naive reference of the glyph rasteriser: every source bit or byte is visited on its own and
// the cell is written by the rules of each font type, for comparison with the cache.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "media/font/font_handle.h"
#include "media/font/glyph_rasterizer.h"

namespace FontTest {

using namespace DiVod;

// Width, height, origin, offset and advance are in source pixels, which the scaled kinds divide by
// their scale; pitch is in bytes.
struct Source {
  int kind, width, height, pitch, originX, topOffset, advance;
  std::vector<uint8_t> bits;
};

// Rounds down for negative values too, with b positive: -1 over 4 gives -1, where plain division
// gives 0.
inline int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The highest bit is the leftmost pixel: x = 10 is bit 5 of the second byte.
inline int SourceBit(const Source& s, int x, int y) {
  return (s.bits[y * s.pitch + x / 8] >> (7 - x % 8)) & 1;
}

// The edge masks of sizes 2-4 as drawn in the font design.
inline const char* const kMasks[3] = {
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

// Random glyph bits; padding beyond the black box stays 0 as GDI leaves it.
inline Source RandomSource(std::mt19937& random, int kind, int room) {
  Source s{};
  s.kind = kind;
  const int w = GlyphSource_Scale(kind);
  // Up to three cell pixels more than the room, so some glyphs have to be clipped.
  s.width = 1 + static_cast<int>(random() % static_cast<unsigned>((room + 3) * w));
  s.height = 1 + static_cast<int>(random() % static_cast<unsigned>((room + 3) * w));
  // Depends on the numbering of the kinds: those with one bit per pixel must not lie above
  // GlyphSource_Bits1x16, and the others must.
  const int bitsPerPixel = kind <= GlyphSource_Bits1x16 ? 1 : (kind == GlyphSource_Nibbles ? 4 : 8);
  // Rounded up to whole bytes, then to a multiple of 4: 33 one-bit pixels need 5 bytes and get 8.
  s.pitch = ((s.width * bitsPerPixel + 7) / 8 + 3) / 4 * 4;
  s.originX = static_cast<int>(random() % 7) - 2;
  // Reaches below zero: at scale 4 the range is -5 to 10, which exercises the rounding of negative
  // offsets.
  s.topOffset = static_cast<int>(random() % static_cast<unsigned>(3 * w + 4)) - w - 1;
  s.advance = static_cast<int>(random() % static_cast<unsigned>(30 * w));
  s.bits.assign(static_cast<size_t>(s.pitch) * s.height, 0);
  // 0 leaves the glyph blank, 3 inks it fully, and 1 and 2 ink about one and two thirds of it.
  // Nibbles ignore it and take random values.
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
          // One above the highest level, as the remainder stays below it: 17 gives 0 to 16.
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

// The glyph in cell pixels, clipped to the room and without its edge. A full pixel is 1 for Ink,
// otherwise 16, 64 or 255 as the scale says.
struct Grid {
  int width = 0, height = 0, drawY = 0;
  Scale scale = Ink;
  std::vector<int> levels;
  int At(int x, int y) const { return levels[y * width + x]; }
};

inline Grid ReferenceGrid(const Source& s, bool texture, int room) {
  Grid g;
  const int w = GlyphSource_Scale(s.kind);
  g.drawY = FloorDiv(s.topOffset, w);
  // Source rows the glyph is pushed down within its first cell row, from 0 to w - 1: an offset of
  // -5 at scale 4 gives drawY -2 and shift 3.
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
          // The shift decides which source rows fall into a cell row: with shift 3 at scale 4, the
          // first cell row takes just source row 0.
          if ((sy + shift) / w != y) continue;
          for (int sx = x * w; sx < (x + 1) * w && sx < s.pitch * 8; ++sx) sum += SourceBit(s, sx, sy);
        }
        // A full block must come to 64 in a texture and 16 in memory: 16 bits for 4x4 are
        // multiplied by 4 or kept.
        if (s.kind == GlyphSource_Bits1x4) value = texture ? 4 * sum : sum;
        if (s.kind == GlyphSource_Bits1x8) value = texture ? sum : sum / 4;
        // A full 16x16 block counts 256 bits, one more than the scale holds, hence the cap.
        if (s.kind == GlyphSource_Bits1x16) value = texture ? std::min(sum, 255) : sum / 16;
      } else if (y < s.height && x < s.width) {
        const int byteIndex =
            s.kind == GlyphSource_Nibbles ? x / 2 : (s.kind == GlyphSource_Bits1 ? x / 8 : x);
        const uint8_t byte = s.bits[y * s.pitch + byteIndex];
        switch (s.kind) {
          case GlyphSource_Bits1:
            value = SourceBit(s, x, y);
            break;
          case GlyphSource_InkBytes:
            value = byte != 0;
            break;
          case GlyphSource_Nibbles: {
            // The left pixel of a byte is in its high nibble.
            const int n = (x & 1) ? (byte & 15) : (byte >> 4);
            // Stretches 1 to 15 so that 15 is full: 64 in a texture and 16 in memory. In memory
            // the lowest ink is 2, because level 1 is stored as 0 and would vanish.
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
            // Rounds down, so a byte below 16 leaves no ink in memory, while 255 gives 16.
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

// Lists where the edge of one ink pixel reaches, as offsets from that pixel. The edge size must be
// at least 1; both callers return earlier for types without an edge.
inline std::vector<std::pair<int, int>> Coverage(const FontHandleData& font, bool texture) {
  std::vector<std::pair<int, int>> offsets;
  const int e = font.edgeSize;
  const int side = 2 * e + 1;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      bool covered;
      if (e == 1) {
        // Size 1 differs by form: a texture takes the full 3x3 square, memory just the four direct
        // neighbours.
        covered = texture || (x == 1) != (y == 1);
      } else if (e <= 4) {
        covered = kMasks[e - 2][y * side + x] == '#';
      } else {
        // Larger sizes read the font's own circle image, which therefore has to be drawn before.
        covered = font.edgeCircle.pixels[y * font.edgeCircle.pitch + x] != 0;
      }
      if (covered) offsets.push_back({x - e, y - e});
    }
  }
  return offsets;
}

// The whole memory cache as the reference expects it: the glyph in the slot, every other cell 0.
inline std::vector<uint8_t> ReferenceMemory(const FontHandleData& font, const Grid& g, int slotIndex) {
  const int rowBytes = font.memoryRowBytes;
  std::vector<uint8_t> cache(static_cast<size_t>(rowBytes) * font.cacheHeight, 0);
  // Cells are square and stacked, so maxWidth also counts the rows of a cell: slot 1 of a 40 pixel
  // cell starts at row 40.
  uint8_t* cell = cache.data() + static_cast<size_t>(font.maxWidth) * slotIndex * rowBytes;
  const int e = font.edgeSize;
  const bool edge = FontType_HasEdge(static_cast<int>(font.fontType));
  for (int y = 0; y < g.height; ++y) {
    for (int x = 0; x < g.width; ++x) {
      const int level = g.At(x, y);
      if (level == 0) continue;
      if (font.memoryBitsPerPixel == 1) {
        cell[y * rowBytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      } else {
        // Less one, so that 16 levels fit the low four bits and leave the high four for the edge.
        cell[(y + e) * rowBytes + x + e] = static_cast<uint8_t>(g.scale == Ink ? 1 : level - 1);
      }
    }
  }
  if (!edge) return cache;
  // Runs after the whole body is written, so the test for 0 below keeps an ink edge from covering
  // a body pixel.
  for (auto [dx, dy] : Coverage(font, false)) {
    for (int y = 0; y < g.height; ++y) {
      for (int x = 0; x < g.width; ++x) {
        const int level = g.At(x, y);
        if (level == 0) continue;
        uint8_t& target = cell[(y + e + dy) * rowBytes + x + e + dx];
        if (g.scale == Ink) {
          if (target == 0) target = 2;
        } else {
          // The body in the low bits stays and the strongest edge wins: neighbours of level 5 and
          // 9 offer 0x40 and 0x80, and 0x80 remains.
          target = static_cast<uint8_t>((target & 0x0F) | std::max(target & 0xF0, (level - 1) << 4));
        }
      }
    }
  }
  return cache;
}

// Turns a level of 0 to 64 into alpha: 1 gives 3, 63 gives 251 and 64 gives 255.
inline int EdgeTable(int n) { return n == 0 ? 0 : (n == 64 ? 255 : 4 * n - 1); }

inline int AlphaOf(const BASEIMAGE& image, int x, int y) {
  // Starts at 0 because a 16-bit pixel fills just two of the four bytes.
  uint32_t value = 0;
  std::memcpy(&value, image.pixels + y * image.pitch + x * image.format.bytesPerPixel,
              image.format.bytesPerPixel);
  return static_cast<int>((value & image.format.alphaMask) >> image.format.alphaShift);
}

// Rounds to the nearest step the image can store, on its own scale: with 4 bits of alpha, 128
// becomes 8.
inline int Quantised(const BASEIMAGE& image, int alpha) {
  const int maximum = (1 << image.format.alphaWidth) - 1;
  return (alpha * maximum + 127) / 255;
}

// The alpha of every pixel of the texture cache image, with the glyph in the slot.
inline std::vector<int> ReferenceTexture(const FontHandleData& font, const Grid& g,
                                         const FontGlyphSlot& slot) {
  const BASEIMAGE& image = font.cacheImage;
  std::vector<int> alpha(static_cast<size_t>(image.width) * image.height, 0);
  const int e = font.edgeSize;
  const bool edge = FontType_HasEdge(static_cast<int>(font.fontType));
  // First pixel of the glyph's body: cell origin, one pixel margin, then the edge. Slot 1 in a
  // single column of 40 pixel cells with edge 2 starts at 3, 43.
  const int ox = slot.column * font.maxWidth + 1 + e, oy = slot.row * font.maxWidth + 1 + e;
  auto body = [&](int level) {
    if (g.scale == Ink) return level ? 255 : 0;
    if (g.scale == L255) return level;
    if (edge) return EdgeTable(level);
    // Without an edge, level 1 already gives 0 and 63 gives 248, unlike the table used for edge
    // fonts.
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
        // Overlapping pixels add up towards full without passing it: two of 32 on the 64 scale
        // give 32, then 32 + 32 * 32 / 64 = 48. On the 255 scale the division is by 256, so one
        // full pixel yields 254.
        if (g.scale == L255) level = level + (255 - level) * c / 256;
        if (g.scale == L64) level = level + (64 - level) * c / 64;
      }
    }
  }
  const int full = g.scale == L255 ? 255 : (g.scale == L64 ? 64 : 1);
  for (int ay = 0; ay < areaHeight; ++ay) {
    for (int ax = 0; ax < areaWidth; ++ax) {
      const int gx = ax - e, gy = ay - e;
      // The border around the glyph has no body, so it counts as level 0 there.
      const int b = gx >= 0 && gy >= 0 && gx < g.width && gy < g.height ? g.At(gx, gy) : 0;
      put(ox + gx, oy + gy, body(b));
      const int level = levels[ay * areaWidth + ax];
      int edgeAlpha = 0;
      // No edge is kept under a fully covered body pixel; a partly covered one keeps both.
      if (b < full && level > 0)
        edgeAlpha = g.scale == Ink ? (b ? 0 : 255) : (g.scale == L255 ? level : EdgeTable(level));
      // The edge goes into the right half of the doubled image, at the same place as the body in
      // the left half.
      put(font.cacheWidth + ox + gx, oy + gy, edgeAlpha);
    }
  }
  return alpha;
}

inline std::vector<int> ImageAlpha(const BASEIMAGE& image) {
  std::vector<int> alpha(static_cast<size_t>(image.width) * image.height);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) alpha[y * image.width + x] = AlphaOf(image, x, y);
  }
  return alpha;
}

}  // namespace FontTest
