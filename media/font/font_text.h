#pragma once

// Text drawing and measuring with a Font handle (-2 = the default font). Every call ends in the
// layout core, which walks the string's code points, fetches each glyph from the font's cache and
// places it by the font's metrics, spacing, line spacing and kerning; measuring only adds up the
// extent. Narrow strings are in the font's char code, wide ones in the current wide char code.

#include <cstdint>

#include "media/font/font_handle.h"

namespace DiVod {

// The record of a font (-2 = the default font); an invalid handle is logged and gives null.
FontHandleData* Font_ResolveHandle(int font);

// A narrow string of the font's char code (at most maxUnits code units when >= 0) in the current
// wide char code: in a local buffer, or on the heap when long (failed() when that cannot be had).
class FontWideText {
 public:
  FontWideText(const FontHandleData* font, const char* text, int maxUnits = -1);
  ~FontWideText();
  FontWideText(const FontWideText&) = delete;
  FontWideText& operator=(const FontWideText&) = delete;

  wchar_t* data() { return heap_ != nullptr ? heap_ : local_; }
  int length() const { return length_; }
  bool failed() const { return failed_; }

 private:
  // Widens text of ASCII units that fits the local buffer; false, having set nothing that counts,
  // for any other.
  bool WidenAscii(const char* text, int maxUnits);

  wchar_t local_[505];
  wchar_t* heap_ = nullptr;
  int length_ = 0;
  bool failed_ = false;
};

// Width in pixels, or -1 for an invalid font. length: code units, -1 = up to the terminator.
int Font_GetTextWidth(const char* text, int length, int font, int vertical);
int Font_GetTextWidthDefault(const char* text, int length, int vertical);
// length 0 measures up to the terminator; a maximum length >= 0 caps it.
int Font_GetTextWidthW(const wchar_t* text, int length, int maxLength, int font, int vertical);
int Font_GetScaledTextWidthW(double scaleX, const wchar_t* text, int length, int maxLength, int font,
                             int vertical);

// The layout core. Measuring (draw flag 0) gives the main-axis extent and, when asked, the size
// (width, height). Drawing writes the glyphs of a memory-image font into the target software
// image (null = the software screen) inside clip (left, top, right, bottom; null = all of it),
// at integer positions without scale or rotation. A texture font with no target draws from its
// cache graph onto the current draw target, scaled and rotated as asked. -1 on failure.
int Font_DrawTextCore(int draw, int x, int y, float floatX, float floatY, int integerPosition, int scale,
                      double rateX, double rateY, int rotate, float centreX, float centreY, double angle,
                      const wchar_t* text, int length, uint32_t color, void* target, const int* clip,
                      int transparent, FontHandleData* font, uint32_t edgeColor, int vertical, int* outSize);

// Drawing: 0, or -1 for an invalid font or nothing to draw on. Texture fonts draw each glyph from
// their cache graph through the device. Memory-image fonts draw on the software screen: without
// blending and without antialiasing straight into it; the rest are laid out in the renderer's
// work image and drawn from there (scaled and rotated text always are).
int Font_DrawText(int x, int y, const char* text, uint32_t color, int font, uint32_t edgeColor, int vertical);
int Font_DrawTextDefault(int x, int y, const char* text, uint32_t color, uint32_t edgeColor);
// Formats into a bounded buffer (a longer result is cut) and draws it with the default font.
int Font_DrawFormattedText(int x, int y, uint32_t color, const char* format, ...);
int Font_DrawScaledTextF(float x, float y, double rateX, double rateY, const char* text, uint32_t color,
                         int font, uint32_t edgeColor, int vertical);
// The text turned by angle (radians) about (centreX, centreY) of the unscaled text, which lands on (x, y).
int Font_DrawRotatedText(int x, int y, double rateX, double rateY, double centreX, double centreY,
                         double angle, uint32_t color, int font, uint32_t edgeColor, int vertical,
                         const char* text);
int Font_DrawTextW(int x, int y, const wchar_t* text, int length, uint32_t color, int font,
                   uint32_t edgeColor, int vertical);
int Font_DrawScaledTextW(int x, int y, double scaleX, double scaleY, const wchar_t* text, int length,
                         uint32_t color, int font, uint32_t edgeColor, int vertical);

}  // namespace DiVod
