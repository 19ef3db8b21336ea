/*
 * Writes glyph cells and glyph images into a software image, clipped to a target rectangle.
 * FontSoft_SetupTarget has to run first: it intersects the clip with the image, converts the two
 * colours and points the target at a cell table in keptColours, which later set-ups share.
 * FontSoft_DrawGlyph then reads a font's cell byte by byte and fills that table as new values turn
 * up, while 1-bit cells bypass it and use the packed text colour. FontSoft_DrawImage converts each
 * pixel on its own and needs neither colours nor table.
 */
#include "media/font/font_soft_draw.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "media/font/glyph_rasterizer.h"
#include "media/image/color_data.h"
#include "media/image/color_value.h"

namespace DiVod {

namespace {

// States of a value in the cell table.
constexpr uint8_t kCellUnknown = 0, kCellDraws = 1, kCellBlank = 2;

// Does no bounds check: the callers test x and y against the target's clip, which lies inside the
// image, before coming here.
void WritePixel(MEMIMG* image, int x, int y, uint32_t value) {
  const int bytes = image->base->bytesPerPixel;
  uint8_t* pixel =
      image->pixels + static_cast<ptrdiff_t>(y) * image->base->pitch + static_cast<ptrdiff_t>(x) * bytes;
  switch (bytes) {
    case 1:
      *pixel = static_cast<uint8_t>(value);
      break;
    case 2:
      *reinterpret_cast<uint16_t*>(pixel) = static_cast<uint16_t>(value);
      break;
    default:
      *reinterpret_cast<uint32_t*>(pixel) = value;
      break;
  }
}

// Channels are scaled with truncation: 200 at brightness 128 gives 200 * 128 / 255 = 100. The
// unpacked alpha is dropped, and the top byte of the brightness is ignored.
void UnpackScaled(const ColorData* format, uint32_t value, uint32_t brightness, int* rgb) {
  int alpha = 0;
  ColorData_UnpackColor(format, value, &rgb[0], &rgb[1], &rgb[2], &alpha);
  if ((brightness & 0xFFFFFF) == 0xFFFFFF) return;
  const int bright[3] = {static_cast<int>((brightness >> 16) & 0xFF),
                         static_cast<int>((brightness >> 8) & 0xFF), static_cast<int>(brightness & 0xFF)};
  for (int i = 0; i < 3; ++i) rgb[i] = rgb[i] * bright[i] / 255;
}

// The table of what each 8-bit cell value writes for the font's type is filled value by value as
// the cells meet them: a string of a few glyphs never works out all 256.
void PrepareCells(FontSoftTarget* target, int type) {
  // Zero is kCellUnknown, so clearing `draws` is enough. Old entries of cellPixel may stay,
  // because they are read only after `draws` has been set again for that value.
  std::memset(target->cells->draws, 0, sizeof(target->cells->draws));
  target->cells->preparedType = type;
}

// One set-up's colours in one image format, with the cell table its glyphs have filled so far.
struct KeptColours {
  bool used;
  ColorData format;
  int alphaTarget;
  uint32_t color, edgeColor, brightness;
  int text[3], edge[3];
  uint32_t textValue, edgeValue;
  FontSoftCellTable cells;
};

struct KeptColoursState {
  KeptColours entries[kFontSoftKeptColours];
  int nextEntry;
};
KeptColoursState keptColours;

// The palette counts only in formats of one byte a pixel, the only ones that look colours up in it.
bool SameFormat(const ColorData& kept, const ColorData& format) {
  // Compares the bytes in front of the palette, so this relies on every field that affects
  // conversion lying before it. A needless mismatch only costs another conversion.
  if (std::memcmp(&kept, &format, offsetof(ColorData, palette)) != 0) return false;
  return format.bytesPerPixel != 1 || std::memcmp(kept.palette, format.palette, sizeof(format.palette)) == 0;
}

KeptColours* FindKeptColours(const MEMIMG* image, uint32_t color, uint32_t edgeColor, uint32_t brightness) {
  const MemImgBase* base = image->base;
  for (KeptColours& kept : keptColours.entries) {
    // alphaFlag belongs to the key because FillCell chooses its pixels by it, while the table
    // itself remembers only the font type.
    if (kept.used && kept.color == color && kept.edgeColor == edgeColor && kept.brightness == brightness &&
        kept.alphaTarget == base->alphaFlag && SameFormat(kept.format, *base->colorData))
      return &kept;
  }
  return nullptr;
}

// Works out one value of the table; true when it writes a pixel.
bool FillCell(FontSoftTarget& target, uint8_t value) {
  const int type = target.cells->preparedType;
  const bool alphaTarget = target.image->base->alphaFlag != 0;
  uint32_t pixel = 0;
  bool draws = value != 0;
  if (draws && !FontType_IsAntialiased(type)) {
    // Cells of a font type without antialiasing hold plain marks here: 1 is body, any other
    // non-zero value is edge.
    pixel = value == 1 ? target.textValue : target.edgeValue;
  } else if (draws && !alphaTarget) {
    // Without an alpha plane nothing can be mixed, so any body level wins over the edge: 0x31
    // writes the text colour, 0x30 the edge colour.
    pixel = (value & 0x0F) != 0 ? target.textValue : target.edgeValue;
  } else if (draws) {
    const uint32_t argb = FontSoft_AlphaPixel(FontType_HasEdge(type), value, target.text, target.edge);
    // A wholly zero result marks the value as blank, so the target's pixel stays as it was.
    draws = argb != 0;
    pixel = ColorData_PackColor(target.image->base->colorData, (argb >> 16) & 0xFF, (argb >> 8) & 0xFF,
                                argb & 0xFF, argb >> 24);
  }
  target.cells->cellPixel[value] = pixel;
  target.cells->draws[value] = draws ? kCellDraws : kCellBlank;
  return draws;
}

// May write to the shared table: the first query for a value fills both its `draws` and its
// cellPixel entry, so cellPixel should be read only after this has returned true.
inline bool CellDraws(FontSoftTarget& target, uint8_t value) {
  const uint8_t known = target.cells->draws[value];
  return known == kCellUnknown ? FillCell(target, value) : known == kCellDraws;
}

template <typename Pixel>
void DrawCellRows(FontSoftTarget& target, const FontHandleData* font, const uint8_t* cell, int width,
                  int height, int left, int top) {
  const IntRect& clip = target.clip;
  // The loop bounds carry the whole clipping, so the inner loop needs no test. With left = -3 and
  // clip.left = 0, firstU is 3; a glyph wholly outside gives first >= last and draws nothing.
  const int firstU = std::max(0, clip.left - left), lastU = std::min(width, clip.right - left);
  const int firstV = std::max(0, clip.top - top), lastV = std::min(height, clip.bottom - top);
  const int rowBytes = font->memoryRowBytes;
  const bool oneBit = font->memoryBitsPerPixel == 1;
  const Pixel text = static_cast<Pixel>(target.textValue);
  for (int v = firstV; v < lastV; ++v) {
    const uint8_t* source = cell + v * rowBytes;
    Pixel* out = reinterpret_cast<Pixel*>(target.image->pixels +
                                          static_cast<ptrdiff_t>(top + v) * target.image->base->pitch) +
                 left;
    for (int u = firstU; u < lastU; ++u) {
      if (oneBit) {
        // The leftmost pixel is the highest bit: u = 10 reads byte 1 with mask 0x80 >> 2 = 0x20.
        if (source[u >> 3] & (0x80 >> (u & 7))) out[u] = text;
      } else if (CellDraws(target, source[u])) {
        out[u] = static_cast<Pixel>(target.cells->cellPixel[source[u]]);
      }
    }
  }
}

}  // namespace

void FontSoft_SetupTarget(FontSoftTarget* target, MEMIMG* image, const int* clip, uint32_t color,
                          uint32_t edgeColor, uint32_t brightness) {
  target->image = image;
  IntRect whole = {0, 0, image->width, image->height};
  if (clip != nullptr) {
    // Intersecting with the image is what lets the drawing code test against the clip alone. A
    // clip outside the image yields an empty rectangle, and nothing is drawn.
    whole.left = std::max(0, clip[0]);
    whole.top = std::max(0, clip[1]);
    whole.right = std::min(image->width, clip[2]);
    whole.bottom = std::min(image->height, clip[3]);
  }
  target->clip = whole;
  KeptColours* kept = FindKeptColours(image, color, edgeColor, brightness);
  if (kept == nullptr) {
    // The entries are replaced in turn, whether or not they were used lately. A target still
    // pointing at the replaced entry would see its cell table change under it.
    kept = &keptColours.entries[keptColours.nextEntry];
    keptColours.nextEntry = (keptColours.nextEntry + 1) % kFontSoftKeptColours;
    const ColorData* format = image->base->colorData;
    *kept = {true, *format, image->base->alphaFlag, color, edgeColor, brightness, {}, {}, 0, 0, {}};
    UnpackScaled(format, color, brightness, kept->text);
    UnpackScaled(format, edgeColor, brightness, kept->edge);
    kept->textValue = ColorData_PackColor(format, kept->text[0], kept->text[1], kept->text[2], 255);
    kept->edgeValue = ColorData_PackColor(format, kept->edge[0], kept->edge[1], kept->edge[2], 255);
    kept->cells.preparedType = -1;
  }
  // The colours are copied into the target, but the cell table stays shared, so glyphs drawn
  // through a later target with the same key find it filled.
  std::memcpy(target->text, kept->text, sizeof(target->text));
  std::memcpy(target->edge, kept->edge, sizeof(target->edge));
  target->textValue = kept->textValue;
  target->edgeValue = kept->edgeValue;
  target->cells = &kept->cells;
}

// With an edge, a full body (15) is opaque text; lower bodies mix. For body 8 and edge 15, alpha
// is 128 + 7 * 15 = 233 and q is 32768 / 233 = 140, so a channel of text 255 over edge 0 becomes
// 139. With edge 0, q is 256 and the text colour stays pure.
uint32_t FontSoft_AlphaPixel(int hasEdge, int cellValue, const int* text, const int* edge) {
  auto pack = [](int alpha, int r, int g, int b) {
    return static_cast<uint32_t>(alpha) << 24 | static_cast<uint32_t>(r) << 16 |
           static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
  };
  const int body = cellValue & 0x0F;
  if (!hasEdge) return cellValue == 0 ? 0 : pack(16 * body, text[0], text[1], text[2]);
  const int edgeLevel = (cellValue >> 4) & 0x0F;
  if (body == 15) return pack(255, text[0], text[1], text[2]);
  if (body > 0) {
    // Body is 1 to 14 here, so alpha runs from 16 to 239: the division below cannot meet zero and
    // the remainder changes nothing.
    const int alpha = (16 * body + (15 - body) * edgeLevel) % 256;
    const int q = 4096 * body / alpha;
    int mixed[3];
    for (int i = 0; i < 3; ++i) mixed[i] = edge[i] + (text[i] - edge[i]) * q / 256;
    return pack(alpha, mixed[0], mixed[1], mixed[2]);
  }
  return edgeLevel > 0 ? pack(16 * edgeLevel, edge[0], edge[1], edge[2]) : 0;
}

void FontSoft_DrawImage(const FontSoftTarget& target, const MEMIMG* image, int left, int top, int vertical) {
  if (!MemImg_IsValid(image)) return;
  const MemImgBase* base = image->base;
  // Images with a palette are left undrawn.
  if (base->paletteFlag) return;
  const IntRect& clip = target.clip;
  for (int v = 0; v < image->height; ++v) {
    for (int u = 0; u < image->width; ++u) {
      const int x = vertical ? left - v : left + u;
      const int y = vertical ? top + u : top + v;
      if (x < clip.left || x >= clip.right || y < clip.top || y >= clip.bottom) continue;
      uint32_t value = 0;
      // Copies just the pixel's own bytes into a zeroed value, which also avoids reading past the
      // end of the last row.
      std::memcpy(&value, image->pixels + static_cast<ptrdiff_t>(v) * base->pitch + u * base->bytesPerPixel,
                  static_cast<size_t>(base->bytesPerPixel));
      int r = 0, g = 0, b = 0, a = 255;
      ColorData_UnpackColor(base->colorData, value, &r, &g, &b, &a);
      // The colour key is compared with the raw value, before any conversion to the target's
      // format, because transparentColor is held in the source image's format.
      if (target.transparent &&
          (base->alphaFlag ? a == 0 : (base->useTransparentColor && value == base->transparentColor)))
        continue;
      WritePixel(target.image, x, y, ColorData_PackColor(target.image->base->colorData, r, g, b, 255));
    }
  }
}

void FontSoft_DrawGlyph(FontSoftTarget& target, FontHandleData* font, const FontGlyphSlot* slot, int left,
                        int top, int vertical) {
  const uint8_t* cell = Font_MemoryCell(font, slot);
  const int type = static_cast<int>(font->fontType);
  // Glyphs that alternate between two font types in the same colours clear the shared table at
  // each change, so they refill it each time. 1-bit cells leave it alone.
  if (font->memoryBitsPerPixel != 1 && target.cells->preparedType != type) PrepareCells(&target, type);
  if (!vertical) {
    switch (target.image->base->bytesPerPixel) {
      case 1:
        DrawCellRows<uint8_t>(target, font, cell, slot->width, slot->height, left, top);
        break;
      case 2:
        DrawCellRows<uint16_t>(target, font, cell, slot->width, slot->height, left, top);
        break;
      default:
        DrawCellRows<uint32_t>(target, font, cell, slot->width, slot->height, left, top);
        break;
    }
    return;
  }
  // Turned glyphs go pixel by pixel.
  const IntRect& clip = target.clip;
  for (int v = 0; v < slot->height; ++v) {
    for (int u = 0; u < slot->width; ++u) {
      // Row 0 of the cell becomes the column at `left` and later rows go leftwards: pixel (2, 5)
      // lands on (left - 5, top + 2).
      const int x = left - v, y = top + u;
      if (x < clip.left || x >= clip.right || y < clip.top || y >= clip.bottom) continue;
      if (font->memoryBitsPerPixel == 1) {
        if (cell[v * font->memoryRowBytes + (u >> 3)] & (0x80 >> (u & 7)))
          WritePixel(target.image, x, y, target.textValue);
      } else {
        const uint8_t value = cell[v * font->memoryRowBytes + u];
        if (CellDraws(target, value)) WritePixel(target.image, x, y, target.cells->cellPixel[value]);
      }
    }
  }
}

}  // namespace DiVod
