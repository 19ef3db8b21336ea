#pragma once

// The glyph cache of a font: square cells in a memory image (or, on hardware, a texture with a
// pixel copy), filled on demand, a whole string's missing glyphs in one batch, into the next slot
// in strict round-robin order. A direct index finds any cached glyph of U+0000-U+FFFF in one step;
// a short extra list holds code points above U+FFFF and variation sequences.

#include <cstdint>

#include "media/font/font_handle.h"

namespace DiVod {

int Font_SetupCache(const FontCreateParams* params, FontHandleData* font, int loaderThread);
// Frees the cache memory of a font (its deletion).
void Font_ReleaseCache(FontHandleData* font);
// Builds the cache texture when cacheLost is 1 (its first build, or the texture was lost); every
// glyph is rendered again on demand. 0 or -1.
int Font_CreateCacheTexture(FontHandleData* font, int loaderThread);
// The texture size of a cache of cells (edge fonts: half the width limit, both halves side by
// side): grown from 8 x 8 until it holds `wanted` cells, or with wanted 0 until it covers 85% of the
// screen and at least 10 cells, within the device's maximum size. Returns the cell count.
int Font_TextureCacheSize(int cell, int edge, int maxTextureSize, int screenWidth, int screenHeight,
                          int wanted, int* width, int* height);
void Font_ResetGlyphCache(FontHandleData* font);
// Splits the string into code points and selectors (arrays of at least the length, or of the
// string's length when length < 0) and caches every missing glyph in one batch. 0 or -1.
int Font_PrepareString(FontHandleData* font, const wchar_t* text, int length, uint32_t* codes,
                       uint32_t* selectors, int* count);
FontGlyphSlot* Font_FindGlyph(FontHandleData* font, uint32_t code, uint32_t selector, int searchImageGlyphs);
FontGlyphSlot* Font_CacheGlyphs(int count, const uint32_t* codes, const uint32_t* selectors,
                                FontHandleData* font, int batch);
// Uploads the union of the cells written since the last upload.
void Font_FlushCacheTexture(FontHandleData* font);

// One code point of UTF-16 text in char code 1200 or 1201, reading at most unitsLeft units: a
// high surrogate without its low half inside them is taken alone. bytes receives 2 or 4.
uint32_t Font_ReadUtf16Char(const wchar_t* text, int charCode, int unitsLeft, int* bytes);

// Slot bookkeeping used by the rasteriser.
void Font_ForgetSlot(FontHandleData* font, FontGlyphSlot* slot);
void Font_EnterSlot(FontHandleData* font, FontGlyphSlot* slot, int batch);
void Font_LinkKerning(const FontHandleData* font, FontGlyphSlot* slot);

}  // namespace DiVod
