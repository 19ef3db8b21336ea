#pragma once

// Fonts built by hand for the cache and rasteriser tests (no GDI): a record with its cache in the
// memory form or the texture form, and a glyph source that fakes glyphs while counting its calls.

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "media/base/memory.h"
#include "media/font/font_gdi.h"
#include "media/font/font_handle.h"
#include "media/font/glyph_cache.h"
#include "media/font/glyph_rasterizer.h"
#include "media/graphics/graph_format.h"
#include "media/image/base_image.h"
#include "media/image/base_image_edit.h"

namespace FontTest {

struct FontDeleter {
  void operator()(DiVod::FontHandleData* font) const {
    DiVod::Font_ReleaseCache(font);
    if (font->edgeSize > 4) DiVod::BaseImage_Free(&font->edgeCircle);
    delete font;
  }
};
using FontPtr = std::unique_ptr<DiVod::FontHandleData, FontDeleter>;

inline void MakeEdgeCircle(DiVod::FontHandleData* font) {
  if (font->edgeSize <= 4) return;
  const int side = 2 * font->edgeSize + 1;
  DiVod::BaseImage_AllocPal8(side, side, &font->edgeCircle, 0);
  std::memset(font->edgeCircle.pixels, 0, static_cast<size_t>(font->edgeCircle.pitch) * side);
  DiVod::BaseImage_DrawCircle(&font->edgeCircle, font->edgeSize, font->edgeSize, font->edgeSize, 255, 255,
                              255, 255, 1);
}

// A memory-form font whose cell is `cell` (a multiple of 8) and whose cache holds `capacity` glyphs.
inline FontPtr MakeMemoryFont(int type, int edgeSize, int cell, int capacity) {
  FontPtr font(new DiVod::FontHandleData{});
  font->gdi = &font->gdiState;
  font->charCodeOverride = -1;
  font->fontType = static_cast<uint32_t>(type);
  font->edgeSize = DiVod::FontType_HasEdge(type) ? edgeSize : 0;
  MakeEdgeCircle(font.get());
  font->maxWidth = static_cast<uint16_t>(cell - 2 * font->edgeSize);
  font->height = static_cast<uint16_t>(cell - 2 * font->edgeSize);
  DiVod::FontCreateParams params{};
  params.memoryImageOnly = 1;
  params.cacheCharCount = capacity;
  DiVod::Font_SetupCache(&params, font.get(), 0);
  return font;
}

// A texture-form font: the cache image of `columns` x `rows` cells (doubled for edge types).
inline FontPtr MakeTextureFont(int type, int edgeSize, int cell, int columns, int rows) {
  FontPtr font(new DiVod::FontHandleData{});
  font->gdi = &font->gdiState;
  font->charCodeOverride = -1;
  font->fontType = static_cast<uint32_t>(type);
  font->edgeSize = DiVod::FontType_HasEdge(type) ? edgeSize : 0;
  MakeEdgeCircle(font.get());
  font->maxWidth = static_cast<uint16_t>(cell);
  font->height = static_cast<uint16_t>(cell);
  font->useTexture = 1;
  const bool antialiased = DiVod::FontType_IsAntialiased(type);
  font->textureBits = antialiased ? 32 : 16;
  font->cacheWidth = columns * cell;
  font->cacheHeight = rows * cell;
  font->cacheRows = rows;
  font->slotCapacity = columns * rows;
  const DiVod::ColorData* format =
      DiVod::ColorData_ForTextureFormat(antialiased, !antialiased, antialiased, 0);
  const int imageWidth = DiVod::FontType_HasEdge(type) ? 2 * font->cacheWidth : font->cacheWidth;
  DiVod::BaseImage_AllocFormat(imageWidth, font->cacheHeight, format, &font->cacheImage);
  std::memset(font->cacheImage.pixels, 0, static_cast<size_t>(font->cacheImage.pitch) * font->cacheHeight);
  font->workBufferSize = 2 * (cell + 4) * (cell + 4);
  font->workBuffer = static_cast<uint8_t*>(DV_ALLOC(static_cast<size_t>(font->workBufferSize)));
  DiVod::Font_ResetGlyphCache(font.get());
  return font;
}

// Every glyph is a filled box of the code's low bits (a space has none); codes listed in
// `failing` cannot be rendered. Counts the passes and the renders.
struct FakeGlyphSource {
  static inline int passes = 0;
  static inline int renders = 0;
  static inline std::vector<uint32_t> failing;

  static int Begin(DiVod::FontHandleData*) {
    ++passes;
    return 0;
  }
  static int Render(DiVod::FontHandleData* font, DiVod::FontGlyphSlot* slot, uint32_t code, uint32_t selector,
                    int batch) {
    for (uint32_t bad : failing) {
      if (bad == code) return -1;
    }
    ++renders;
    if (code == 32) {
      return DiVod::Font_RasterizeGlyph(font, slot, code, selector, 1, DiVod::GlyphSource_Bits1, nullptr, 0,
                                        0, 0, 0, 0, 5, batch);
    }
    static uint8_t bits[8 * 4];
    std::memset(bits, 0xFF, sizeof(bits));
    const int size = 2 + static_cast<int>(code % 5);
    const bool ink = !DiVod::FontType_IsAntialiased(static_cast<int>(font->fontType));
    return DiVod::Font_RasterizeGlyph(font, slot, code, selector, 0,
                                      ink ? DiVod::GlyphSource_Bits1 : DiVod::GlyphSource_Levels16, bits,
                                      size, size, 4, 0, 1, 7 + static_cast<int>(code % 3), batch);
  }
  static int End(DiVod::FontHandleData*) { return 0; }

  DiVod::FontPlatformCalls previous;
  FakeGlyphSource() {
    passes = renders = 0;
    failing.clear();
    previous = DiVod::g_FontPlatform;
    DiVod::g_FontPlatform.beginGlyphs = Begin;
    DiVod::g_FontPlatform.renderGlyph = Render;
    DiVod::g_FontPlatform.endGlyphs = End;
  }
  ~FakeGlyphSource() { DiVod::g_FontPlatform = previous; }
};

}  // namespace FontTest
