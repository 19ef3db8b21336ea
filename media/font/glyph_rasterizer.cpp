/*
 * Converts one glyph bitmap, whatever its source format, into the pixels of a cache cell and fills
 * in the slot's metrics. Font_RasterizeGlyph checks the source against the font type, releases the
 * slot's old glyph and works out the size and position. BuildLevelGrid then reduces the source to
 * one level per output pixel in the font's work buffer, and WriteMemoryCell or WriteTextureCell
 * turns that grid into body and edge values. The slot is entered in the cache last, once its
 * pixels are complete. The lookup tables and edge masks are shared and built on first use.
 */
#include "media/font/glyph_rasterizer.h"

#include <algorithm>
#include <cstring>

#include "media/font/glyph_cache.h"

namespace DiVod {

namespace {

// The scale of the grid the rasteriser writes from: ink (0/1) or grey levels.
enum LevelScale { Levels_Ink, Levels_16, Levels_64, Levels_255 };

// Filled once by Font_BuildRasterizerTables; reading an entry before that gives zeros.
struct RasterizerTables {
  bool built = false;
  uint8_t popcount[256];
  // Skips level 1, so that 1 becomes 2 and 15 becomes 16; the memory form stores the level less
  // one, which gives the nibble back.
  uint8_t nibbleTo16[16];  // 0, else v + 1
  uint8_t nibbleTo64[16];  // v x 64 / 15
  uint8_t byteTo16[256];   // v x 16 / 255
  uint8_t level64ToAlpha[65];
};
RasterizerTables tables;

// Edge masks of sizes 2-4, row-major squares of 2e + 1.
constexpr char kEdgeMask2[] =
    ".###."
    "#####"
    "#####"
    "#####"
    ".###.";
constexpr char kEdgeMask3[] =
    "...#..."
    ".#####."
    ".#####."
    "#######"
    ".#####."
    ".#####."
    "...#...";
constexpr char kEdgeMask4[] =
    "..#####.."
    ".#######."
    "#########"
    "#########"
    "#########"
    "#########"
    "#########"
    ".#######."
    "..#####..";
// Each mask is packed with its own side as the row length (5, 7 or 9), not with a stride of 9; 81
// is the room the largest one needs.
uint8_t edgeMasks[3][81];

// Such sources have no grey levels and belong to the font types without antialiasing.
bool SourceIsInk(int kind) { return kind == GlyphSource_Bits1 || kind == GlyphSource_InkBytes; }

// Calls visit(dx, dy) for every offset an ink pixel covers with its edge. The mask is walked in
// place: a disc of a large edge size covers thousands of pixels, and a glyph allocates nothing.
template <typename Visit>
void ForEachEdgeOffset(const FontHandleData* font, bool textureForm, Visit visit) {
  const int e = font->edgeSize;
  if (e <= 0) return;
  if (e == 1) {
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        // The texture form takes all nine offsets, centre included; the memory form takes the four
        // direct neighbours.
        if (textureForm ? true : (dx == 0) != (dy == 0)) visit(dx, dy);
      }
    }
    return;
  }
  const int side = 2 * e + 1;
  if (e <= 4) {
    const uint8_t* mask = Font_EdgeMask(e);
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; ++x) {
        if (mask[y * side + x]) visit(x - e, y - e);
      }
    }
    return;
  }
  // Sizes above 4 use the font's own circle image, read as one byte per pixel. Without it the
  // glyph gets no edge.
  const BASEIMAGE& circle = font->edgeCircle;
  if (circle.pixels == nullptr) return;
  for (int y = 0; y < side && y < circle.height; ++y) {
    for (int x = 0; x < side && x < circle.width; ++x) {
      if (circle.pixels[y * circle.pitch + x] != 0) visit(x - e, y - e);
    }
  }
}

// Fills the grid (width x height bytes) from the source; returns the scale of its values.
LevelScale BuildLevelGrid(const FontHandleData* font, int kind, const uint8_t* bits, int blackBoxWidth,
                          int blackBoxHeight, int pitch, int rowShift, int width, int height, uint8_t* grid) {
  const bool texture = font->useTexture != 0;
  const int w = GlyphSource_Scale(kind);
  // Output pixels that the source does not reach keep level 0.
  std::memset(grid, 0, static_cast<size_t>(width) * height);
  if (w > 1) {
    for (int y = 0; y < height; ++y) {
      // rowShift moves the source down within the output rows. With w 4 and a shift of 1, output
      // row 0 sums source rows 0 to 2 and row 1 sums rows 3 to 6.
      const int firstRow = std::max(0, y * w - rowShift);
      const int endRow = std::min(blackBoxHeight, (y + 1) * w - rowShift);
      for (int x = 0; x < width; ++x) {
        int sum = 0;
        for (int row = firstRow; row < endRow; ++row) {
          const uint8_t* line = bits + static_cast<ptrdiff_t>(row) * pitch;
          if (kind == GlyphSource_Bits1x4) {
            const int byteIndex = x / 2;
            // Each output pixel takes four bits, the high half of the byte for even x and the low
            // half for odd x.
            if (byteIndex < pitch) sum += tables.popcount[line[byteIndex] & ((x & 1) ? 0x0F : 0xF0)];
          } else if (kind == GlyphSource_Bits1x8) {
            if (x < pitch) sum += tables.popcount[line[x]];
          } else {
            if (2 * x < pitch) sum += tables.popcount[line[2 * x]];
            if (2 * x + 1 < pitch) sum += tables.popcount[line[2 * x + 1]];
          }
        }
        uint8_t value;
        if (kind == GlyphSource_Bits1x4) {
          // 4 x 4 bits sum to at most 16, which is 64 on the texture scale and stays 16 in memory.
          value = static_cast<uint8_t>(texture ? sum * 4 : sum);
        } else if (kind == GlyphSource_Bits1x8) {
          // 8 x 8 bits sum to at most 64, which a quarter brings to 16 for memory.
          value = static_cast<uint8_t>(texture ? sum : sum / 4);
        } else {
          // 16 x 16 bits can sum to 256, one more than a byte holds, so the texture form caps it;
          // the memory form gets at most 16.
          value = static_cast<uint8_t>(texture ? std::min(sum, 255) : sum / 16);
        }
        grid[y * width + x] = value;
      }
    }
    if (!texture) return Levels_16;
    return kind == GlyphSource_Bits1x16 ? Levels_255 : Levels_64;
  }
  for (int y = 0; y < height && y < blackBoxHeight; ++y) {
    const uint8_t* line = bits + static_cast<ptrdiff_t>(y) * pitch;
    uint8_t* out = grid + y * width;
    for (int x = 0; x < width && x < blackBoxWidth; ++x) {
      switch (kind) {
        case GlyphSource_Bits1:
          // The leftmost pixel is the highest bit: x 10 reads byte 1 shifted right by 5.
          out[x] = static_cast<uint8_t>((line[x >> 3] >> (7 - (x & 7))) & 1);
          break;
        case GlyphSource_InkBytes:
          out[x] = line[x] != 0 ? 1 : 0;
          break;
        case GlyphSource_Nibbles: {
          // The left pixel of a pair is in the high nibble.
          const int nibble = (x & 1) ? (line[x >> 1] & 0x0F) : (line[x >> 1] >> 4);
          out[x] = texture ? tables.nibbleTo64[nibble] : tables.nibbleTo16[nibble];
          break;
        }
        case GlyphSource_Levels16:
          out[x] = static_cast<uint8_t>(std::min<int>(line[x], 16) * (texture ? 4 : 1));
          break;
        case GlyphSource_Levels64:
          out[x] = texture ? static_cast<uint8_t>(std::min<int>(line[x], 64))
                           : static_cast<uint8_t>(std::min<int>(line[x], 64) / 4);
          break;
        default:  // GlyphSource_Levels255
          // The division rounds down, so for memory 128 becomes 8, and values below 16 become 0
          // and leave no ink.
          out[x] = texture ? line[x] : tables.byteTo16[line[x]];
          break;
      }
    }
  }
  if (SourceIsInk(kind)) return Levels_Ink;
  if (!texture) return Levels_16;
  return kind == GlyphSource_Levels255 ? Levels_255 : Levels_64;
}

// ---- Memory form ----

void WriteMemoryCell(FontHandleData* font, uint8_t* cell, const uint8_t* grid, int width, int height,
                     LevelScale scale) {
  const int e = font->edgeSize;
  const int rowBytes = font->memoryRowBytes;
  const int cellSize = font->maxWidth;
  if (font->memoryBitsPerPixel == 1) {
    for (int y = 0; y < height; ++y) {
      uint8_t* row = cell + (y + e) * rowBytes;
      for (int x = 0; x < width; ++x) {
        // Bits are only added, so the cell must be zeroed beforehand. Column 10 sets bit 0x20 of
        // byte 1.
        if (grid[y * width + x]) row[(x + e) >> 3] |= static_cast<uint8_t>(0x80 >> ((x + e) & 7));
      }
    }
    return;
  }
  const bool edge = FontType_HasEdge(static_cast<int>(font->fontType)) && e > 0;
  // Edge offsets may point outside the cell, where a write would land in a neighbouring glyph or
  // outside the cache.
  auto inCell = [&](int cx, int cy) { return cx >= 0 && cy >= 0 && cx < cellSize && cy < cellSize; };
  if (scale == Levels_Ink) {
    // The body (1) is written in full before the edge (2), which fills only pixels still at 0 and
    // so never covers ink.
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        if (grid[y * width + x]) cell[(y + e) * rowBytes + x + e] = 1;
      }
    }
    if (!edge) return;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        if (!grid[y * width + x]) continue;
        ForEachEdgeOffset(font, false, [&](int dx, int dy) {
          const int cx = x + e + dx, cy = y + e + dy;
          if (inCell(cx, cy) && cell[cy * rowBytes + cx] == 0) cell[cy * rowBytes + cx] = 2;
        });
      }
    }
    return;
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int level = grid[y * width + x];
      // Levels 1 to 16 are stored as 0 to 15 in the low nibble, so level 1 looks the same as
      // empty. This sets the whole byte and therefore has to precede the edge pass.
      if (level > 0) cell[(y + e) * rowBytes + x + e] = static_cast<uint8_t>(level - 1);
    }
  }
  if (!edge) return;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int level = grid[y * width + x];
      if (level == 0) continue;
      const uint8_t high = static_cast<uint8_t>((level - 1) << 4);
      ForEachEdgeOffset(font, false, [&](int dx, int dy) {
        const int cx = x + e + dx, cy = y + e + dy;
        if (!inCell(cx, cy)) return;
        uint8_t& target = cell[cy * rowBytes + cx];
        // The high nibble keeps the strongest edge that reaches the pixel, and the low nibble
        // keeps the body: a body of 5 beside a full pixel ends as 0xF5.
        if ((target & 0xF0) < high) target = static_cast<uint8_t>((target & 0x0F) | high);
      });
    }
  }
}

// ---- Texture form ----

uint32_t PackWhite(const ColorData& format, int alpha) {
  uint32_t value = format.redMask | format.greenMask | format.blueMask;
  if (format.alphaWidth > 0) {
    // Scales alpha to the width of the format with rounding: 128 in four bits is (128 * 15 + 127)
    // / 255 = 8.
    const uint32_t maximum = (1u << format.alphaWidth) - 1;
    value |= ((static_cast<uint32_t>(alpha) * maximum + 127) / 255) << format.alphaShift;
  }
  return value;
}

// Drops pixels outside the image, so callers need not clip.
void PutPixel(BASEIMAGE& image, int x, int y, uint32_t value) {
  if (x < 0 || y < 0 || x >= image.width || y >= image.height) return;
  uint8_t* at = image.pixels + static_cast<ptrdiff_t>(y) * image.pitch + x * image.format.bytesPerPixel;
  if (image.format.bytesPerPixel == 2) {
    const uint16_t v = static_cast<uint16_t>(value);
    std::memcpy(at, &v, 2);
  } else {
    std::memcpy(at, &value, 4);
  }
}

// Removes the slot's previous glyph, in both halves for edge fonts; without this, the old pixels
// would show around a smaller new glyph.
void ClearTextureCell(FontHandleData* font, const FontGlyphSlot* slot) {
  BASEIMAGE& image = font->cacheImage;
  const int cell = font->maxWidth;
  const bool edge = FontType_HasEdge(static_cast<int>(font->fontType));
  const uint32_t clear = edge ? 0 : PackWhite(image.format, 0);
  for (int half = 0; half < (edge ? 2 : 1); ++half) {
    for (int y = 0; y < cell; ++y) {
      for (int x = 0; x < cell; ++x) {
        PutPixel(image, half * font->cacheWidth + slot->column * cell + x, slot->row * cell + y, clear);
      }
    }
  }
}

void WriteTextureCell(FontHandleData* font, const FontGlyphSlot* slot, const uint8_t* grid, int width,
                      int height, LevelScale scale) {
  BASEIMAGE& image = font->cacheImage;
  const int e = font->edgeSize;
  const int cell = font->maxWidth;
  const bool edge = FontType_HasEdge(static_cast<int>(font->fontType)) && e > 0;
  // Leaves one clear pixel plus the edge before the glyph body. With a cell of 26 and edge 2,
  // column 3 starts its body at 78 + 3 = 81.
  const int originX = slot->column * cell + 1 + e;
  const int originY = slot->row * cell + 1 + e;
  const ColorData& format = image.format;
  auto bodyAlpha = [&](int level) -> int {
    if (scale == Levels_Ink) return level ? 255 : 0;
    if (scale == Levels_255) return level;
    // Level 32 gives 127 here and 4 * 31 = 124 without an edge.
    if (edge) return tables.level64ToAlpha[level];
    // Full coverage is fully opaque; the other levels lose one step.
    return level == 0 ? 0 : (level >= 64 ? 255 : 4 * (level - 1));
  };
  // The cell was just cleared to white at alpha 0, so pixels of level 0 need no write.
  if (!edge) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const int level = grid[y * width + x];
        if (level > 0) PutPixel(image, originX + x, originY + y, PackWhite(format, bodyAlpha(level)));
      }
    }
    return;
  }
  // Edge levels accumulate over the glyph area grown by the edge on every side.
  const int areaWidth = width + 2 * e, areaHeight = height + 2 * e;
  // The edge levels follow directly behind the grid in the same work buffer, so the grid stays
  // readable while they build up.
  uint8_t* edgeLevels = font->workBuffer + static_cast<size_t>(width) * height;
  std::memset(edgeLevels, 0, static_cast<size_t>(areaWidth) * areaHeight);
  const int full = scale == Levels_255 ? 255 : (scale == Levels_64 ? 64 : 1);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int c = grid[y * width + x];
      if (c == 0) continue;
      ForEachEdgeOffset(font, true, [&](int dx, int dy) {
        const int ax = x + e + dx, ay = y + e + dy;
        if (ax < 0 || ay < 0 || ax >= areaWidth || ay >= areaHeight) return;
        uint8_t& level = edgeLevels[ay * areaWidth + ax];
        if (scale == Levels_Ink) {
          level = 1;
        } else if (scale == Levels_255) {
          // Each contribution fills part of what is still open, so the level cannot overflow: two
          // neighbours of 128 give 127 and then 127 + 128 * 128 / 256 = 191.
          level = static_cast<uint8_t>(level + (255 - level) * c / 256);
        } else {
          // The same on a scale of 64: two neighbours of 32 give 32 and then 48.
          level = static_cast<uint8_t>(level + (64 - level) * c / 64);
        }
      });
    }
  }
  for (int ay = 0; ay < areaHeight; ++ay) {
    for (int ax = 0; ax < areaWidth; ++ax) {
      const int gx = ax - e, gy = ay - e;
      const int body = gx >= 0 && gy >= 0 && gx < width && gy < height ? grid[gy * width + gx] : 0;
      const int px = originX + gx, py = originY + gy;
      // Written at level 0 too, because the cell of an edge font was cleared to 0 and the
      // surroundings of the body have to be white at alpha 0.
      PutPixel(image, px, py, PackWhite(format, bodyAlpha(body)));
      int edgeAlpha = 0;
      const int level = edgeLevels[ay * areaWidth + ax];
      // A fully covered body pixel hides the edge, so its edge alpha stays 0; a partly covered one
      // keeps the edge beneath it.
      if (body < full && level > 0) {
        edgeAlpha = scale == Levels_Ink ? (body ? 0 : 255)
                                        : (scale == Levels_255 ? level : tables.level64ToAlpha[level]);
      }
      // Same place in the right half, which the edge graph shows.
      PutPixel(image, font->cacheWidth + px, py, PackWhite(format, edgeAlpha));
    }
  }
}

}  // namespace

// Source pixels per output pixel on each axis. A result above 1 selects the summing path in
// BuildLevelGrid and divides the metrics in Font_RasterizeGlyph.
int GlyphSource_Scale(int kind) {
  switch (kind) {
    case GlyphSource_Bits1x4:
      return 4;
    case GlyphSource_Bits1x8:
      return 8;
    case GlyphSource_Bits1x16:
      return 16;
    default:
      return 1;
  }
}

void Font_BuildRasterizerTables() {
  if (tables.built) return;
  for (int v = 0; v < 256; ++v) {
    int bits = 0;
    for (int b = v; b != 0; b >>= 1) bits += b & 1;
    tables.popcount[v] = static_cast<uint8_t>(bits);
    tables.byteTo16[v] = static_cast<uint8_t>(v * 16 / 255);
  }
  for (int v = 0; v < 16; ++v) {
    tables.nibbleTo16[v] = static_cast<uint8_t>(v == 0 ? 0 : v + 1);
    tables.nibbleTo64[v] = static_cast<uint8_t>(v * 64 / 15);
  }
  for (int n = 0; n <= 64; ++n) {
    // Level 1 gives 3, level 63 gives 251, and level 64 is set to 255 directly.
    tables.level64ToAlpha[n] = static_cast<uint8_t>(n == 0 ? 0 : (n == 64 ? 255 : 4 * n - 1));
  }
  const char* sources[3] = {kEdgeMask2, kEdgeMask3, kEdgeMask4};
  for (int i = 0; i < 3; ++i) {
    const int side = 2 * (i + 2) + 1;
    for (int j = 0; j < side * side; ++j) edgeMasks[i][j] = sources[i][j] == '#' ? 1 : 0;
  }
  tables.built = true;
}

// Levels outside 0 to 64 are clamped to the nearest end.
uint8_t Font_Level64ToAlpha(int level) {
  Font_BuildRasterizerTables();
  return tables.level64ToAlpha[std::clamp(level, 0, 64)];
}

// Null for other sizes: size 1 is worked out directly and sizes above 4 come from the font's
// circle image.
const uint8_t* Font_EdgeMask(int edgeSize) {
  Font_BuildRasterizerTables();
  return edgeSize >= 2 && edgeSize <= 4 ? edgeMasks[edgeSize - 2] : nullptr;
}

// The column is not needed, as the memory cache has one. A cell of 24 at one bit takes 24 * 3 = 72
// bytes, so row 3 starts at byte 216.
uint8_t* Font_MemoryCell(FontHandleData* font, const FontGlyphSlot* slot) {
  return font->memoryCache + static_cast<size_t>(slot->row) * font->maxWidth * font->memoryRowBytes;
}

int Font_RasterizeGlyph(FontHandleData* font, FontGlyphSlot* slot, uint32_t code, uint32_t selector,
                        int noBitmap, int kind, const uint8_t* bits, int blackBoxWidth, int blackBoxHeight,
                        int pitch, int originX, int topOffset, int advance, int batch) {
  Font_BuildRasterizerTables();
  const int type = static_cast<int>(font->fontType);
  // Ink sources go with plain types and grey sources with antialiased ones. Both checks come
  // before the slot is touched, so a refusal leaves its old glyph cached.
  if (!noBitmap && SourceIsInk(kind) == FontType_IsAntialiased(type)) return -1;
  if (kind < GlyphSource_Bits1 || kind > GlyphSource_Levels255) return -1;
  // Must come before the code is overwritten, while the slot still belongs to its old lookup
  // entry.
  Font_ForgetSlot(font, slot);
  slot->code = code;
  slot->selector = selector;
  Font_LinkKerning(font, slot);
  const int w = GlyphSource_Scale(kind);
  const int e = FontType_HasEdge(type) ? font->edgeSize : 0;
  // A glyph without ink, such as a space, gets an advance and no size, and its cell is left
  // unwritten. An advance of 40 with w 4 and edge 2 becomes 41 / 4 + 4 = 14.
  if (noBitmap || bits == nullptr || blackBoxWidth <= 0 || blackBoxHeight <= 0) {
    slot->drawX = slot->drawY = 0;
    slot->width = slot->height = 0;
    slot->advance = static_cast<int16_t>((advance + w / 4) / w + 2 * e);
    Font_EnterSlot(font, slot, batch);
    return 0;
  }
  // Rows above the top are taken as whole output rows (the remainder is never negative), so a
  // glyph that rises above the ascent loses no ink.
  int drawY = topOffset / w;
  int rowShift = topOffset % w;
  // C++ division rounds toward zero. A topOffset of -5 with w 4 gives -1 and a remainder of -1,
  // corrected to drawY -2 and rowShift 3, since -2 * 4 + 3 = -5.
  if (rowShift < 0) {
    rowShift += w;
    drawY -= 1;
  }
  const int border = font->useTexture ? 1 : 0;
  // The room left inside the cell once edge and border are taken off on both sides; a larger glyph
  // is cut to it, which also keeps the work buffer large enough.
  const int room = std::max(0, font->maxWidth - 2 * e - 2 * border);
  const int width = std::min((blackBoxWidth + w - 1) / w, room);
  // Rounded up so that a partly filled last row is kept; the shift counts because it pushes ink
  // further down.
  const int height = std::min((blackBoxHeight + rowShift + w - 1) / w, room);
  // Adding w / 4 rounds up only from three quarters on: with w 4, an origin of 7 becomes 2 and one
  // of 6 becomes 1.
  slot->drawX = static_cast<int16_t>((originX + w / 4) / w);
  slot->drawY = static_cast<int16_t>(drawY);
  slot->advance = static_cast<int16_t>((advance + w / 4) / w + 2 * e);
  // The slot's size includes the edge on both sides, while the grid holds the body alone.
  slot->width = static_cast<uint16_t>(width + 2 * e);
  slot->height = static_cast<uint16_t>(height + 2 * e);

  if (font->useTexture) {
    ClearTextureCell(font, slot);
  } else {
    std::memset(Font_MemoryCell(font, slot), 0, static_cast<size_t>(font->maxWidth) * font->memoryRowBytes);
  }
  uint8_t* grid = font->workBuffer;
  const LevelScale scale =
      BuildLevelGrid(font, kind, bits, blackBoxWidth, blackBoxHeight, pitch, rowShift, width, height, grid);
  if (font->useTexture) {
    WriteTextureCell(font, slot, grid, width, height, scale);
  } else {
    WriteMemoryCell(font, Font_MemoryCell(font, slot), grid, width, height, scale);
  }
  // Entered only after the pixels are written, which also marks the finished cell for upload when
  // batch is set.
  Font_EnterSlot(font, slot, batch);
  return 0;
}

}  // namespace DiVod
