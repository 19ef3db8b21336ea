#pragma once

// The software half of text drawing: glyph cells of a memory-image font written into a software
// image. A target without an alpha plane takes the text colour for body pixels and the edge colour
// for edge pixels; a target with an alpha plane (the renderer's 32-bit work image) takes the
// antialiased cells as alpha pixels, mixing text and edge by the levels of each cell.

#include <cstdint>

#include "media/font/font_handle.h"
#include "media/graphics/rect_clip.h"
#include "media/soft/mem_image.h"

namespace DiVod {

// What each cell byte of an 8-bit cell writes for one font type and one pair of colours, worked
// out the first time a cell holds it: in `draws` 0 = not yet, 1 = writes cellPixel, 2 = writes
// nothing.
struct FontSoftCellTable {
  int preparedType;  // the font type the table was made for, -1 = none yet
  uint32_t cellPixel[256];
  uint8_t draws[256];
};

struct FontSoftTarget {
  MEMIMG* image;
  IntRect clip;  // inside the image
  int text[3];   // red, green, blue 0-255
  int edge[3];
  uint32_t textValue, edgeValue;  // packed in the image's format, opaque
  // Kept by the module for the last few colours and formats set up, so that one glyph drawn after
  // another in the same colours finds its work done; good until kFontSoftKeptColours set-ups with
  // other colours or formats.
  FontSoftCellTable* cells;
  // Image glyphs leave out their transparent colour (or alpha 0) only while this is set.
  int transparent = 1;
};

constexpr int kFontSoftKeptColours = 4;

// Sets up a target: the colours are values of the image's own format (alpha bits ignored),
// multiplied by the brightness unless it is white. clip null = the whole image. Colours met in
// one of the last set-ups are taken from it rather than converted again.
void FontSoft_SetupTarget(FontSoftTarget* target, MEMIMG* image, const int* clip, uint32_t color,
                          uint32_t edgeColor, uint32_t brightness);

// One glyph: horizontal, cell pixel (u, v) lands on (left + u, top + v); vertical glyphs are
// turned 90 degrees clockwise, (u, v) landing on (left - v, top + u).
void FontSoft_DrawGlyph(FontSoftTarget& target, FontHandleData* font, const FontGlyphSlot* slot, int left,
                        int top, int vertical);

// An image glyph: the whole image placed like a cell (vertical: turned clockwise), its
// transparent colour (or alpha 0) left out when the target is transparent, every other pixel
// written opaque.
void FontSoft_DrawImage(const FontSoftTarget& target, const MEMIMG* image, int left, int top, int vertical);

// The alpha pixel (0xAARRGGBB) of an antialiased cell value: body level in the low nibble, edge
// level in the high one; 0 leaves the target untouched.
uint32_t FontSoft_AlphaPixel(int hasEdge, int cellValue, const int* text, const int* edge);

}  // namespace DiVod
