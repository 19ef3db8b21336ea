#pragma once

// The glyph rasteriser: turns one glyph bitmap, as GDI or a font data image delivers it, into the
// font's cache cell. Supersampled bitmaps are scaled down to grey levels through a popcount table,
// edge types get their outline, and the levels become 16- or 32-bit texture pixels in the cache
// image or 1- or 8-bit memory cells. It is the one place where the look of every font type is
// decided. A glyph larger than the cell is clipped to it.

#include <cstdint>

#include "media/font/font_handle.h"

namespace DiVod {

// The source kinds the callers deliver; rows are padded to the given pitch.
enum GlyphSourceKind : int {
  GlyphSource_Bits1 = 0,      // 1 bit per pixel, most significant bit first
  GlyphSource_Bits1x4 = 1,    // 1 bit at 4 times the size
  GlyphSource_Bits1x8 = 2,    // at 8 times
  GlyphSource_Bits1x16 = 3,   // at 16 times
  GlyphSource_Nibbles = 4,    // 4 bits, high nibble first, 0-15
  GlyphSource_InkBytes = 5,   // 1 byte, nonzero = ink
  GlyphSource_Levels16 = 6,   // 1 byte, 0-16
  GlyphSource_Levels64 = 7,   // 1 byte, 0-64
  GlyphSource_Levels255 = 8,  // 1 byte, 0-255
};

// The scale of a source kind: 4, 8 or 16 for the supersampled kinds, else 1.
int GlyphSource_Scale(int kind);

// Builds the lookup tables (once; the module start calls it).
void Font_BuildRasterizerTables();

// The 0-64 level to 8-bit alpha of edge types (and of full coverage): 0, 4n - 1, 255 for 64.
uint8_t Font_Level64ToAlpha(int level);
// The edge mask of edge size 2-4 (a (2e + 1)-square, row-major, 1 = covered), null otherwise.
const uint8_t* Font_EdgeMask(int edgeSize);

// Sizes and offsets in source pixels. 0, or -1 for a kind the font's cache form cannot take.
int Font_RasterizeGlyph(FontHandleData* font, FontGlyphSlot* slot, uint32_t code, uint32_t selector,
                        int noBitmap, int kind, const uint8_t* bits, int blackBoxWidth, int blackBoxHeight,
                        int pitch, int originX, int topOffset, int advance, int batch);

// The cell of a slot in the memory-image cache.
uint8_t* Font_MemoryCell(FontHandleData* font, const FontGlyphSlot* slot);

}  // namespace DiVod
