#pragma once

// Text drawing and measuring with a Font handle (-2 = the default font). Every call ends in the
// layout core, which walks the string's code points, fetches each glyph from the font's cache and
// places it by the font's metrics, spacing, line spacing and kerning; measuring only adds up the
// extent. Narrow strings are in the font's char code, wide ones in the current wide char code.

#include <cstdint>

#include "media/font/font_handle.h"

namespace DiVod {

// Width in pixels, or -1 for an invalid font. length: code units, -1 = up to the terminator.
int Font_GetTextWidth(const char* text, int length, int font, int vertical);
int Font_GetTextWidthDefault(const char* text, int length, int vertical);
// length 0 measures up to the terminator; a maximum length >= 0 caps it.
int Font_GetTextWidthW(const wchar_t* text, int length, int maxLength, int font, int vertical);
int Font_GetScaledTextWidthW(double scaleX, const wchar_t* text, int length, int maxLength, int font,
                             int vertical);

// The layout core. Measuring (draw flag 0) gives the main-axis extent and, when asked, the size
// (width, height); the drawing half comes with the cache texture. -1 on failure.
int Font_DrawTextCore(int draw, int x, int y, float floatX, float floatY, int integerPosition, int scale,
                      double rateX, double rateY, int rotate, float centreX, float centreY, double angle,
                      const wchar_t* text, int length, uint32_t color, void* target, const int* clip,
                      int transparent, FontHandleData* font, uint32_t edgeColor, int vertical, int* outSize);

// Drawing: stand-ins until the text drawing lands; they draw nothing and answer -1.
int Font_DrawTextW(int x, int y, const wchar_t* text, int length, uint32_t color, int font,
                   uint32_t edgeColor, int vertical);
int Font_DrawScaledTextW(int x, int y, double scaleX, double scaleY, const wchar_t* text, int length,
                         uint32_t color, int font, uint32_t edgeColor, int vertical);

}  // namespace DiVod
