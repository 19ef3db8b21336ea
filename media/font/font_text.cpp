#include "media/font/font_text.h"

#include <algorithm>

#include "media/base/char_code.h"
#include "media/base/code_conversion.h"
#include "media/base/log.h"
#include "media/base/memory.h"
#include "media/font/glyph_cache.h"
#include "media/system/window.h"

namespace DiVod {

namespace {

constexpr int kStaticCharacters = 1024;
uint32_t staticCodes[kStaticCharacters];
uint32_t staticSelectors[kStaticCharacters];

FontHandleData* ResolveFont(int handle) {
  FontHandleData* font = Font_GetHandleData(handle);
  if (font == nullptr) Log_AddUtf16(u"フォントハンドル値が異常です\n");
  return font;
}

// The pair (first, second) of the glyph's run, or of the font's table for a character without
// glyph; 0 when none.
int KerningAmount(const FontHandleData* font, const FontGlyphSlot* slot, uint32_t first, uint32_t second) {
  const KerningPair* run = nullptr;
  uint32_t count = 0;
  if (slot != nullptr) {
    run = slot->kerning;
    count = slot->kerningCount;
  } else {
    for (uint32_t i = 0; i < font->kerningPairCount; ++i) {
      if (font->kerningPairs[i].first != first) continue;
      run = &font->kerningPairs[i];
      while (i + count < font->kerningPairCount && font->kerningPairs[i + count].first == first) ++count;
      break;
    }
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (run[i].second == second) return run[i].amount;
  }
  return 0;
}

int UnitsToTerminator(const wchar_t* text) {
  int units = 0;
  while (text[units] != 0) ++units;
  return units;
}

int MeasureWide(double mainRate, const wchar_t* text, int length, int maxLength, int handle, int vertical) {
  Window_WaitIfInactive();
  FontHandleData* font = ResolveFont(handle);
  if (font == nullptr) return -1;
  if (text == nullptr) return 0;
  int units = length == 0 ? UnitsToTerminator(text) : length;
  if (maxLength >= 0) units = std::min(units, maxLength);
  const double rateX = vertical ? 1.0 : mainRate;
  const double rateY = vertical ? mainRate : 1.0;
  return Font_DrawTextCore(0, 0, 0, 0.0f, 0.0f, 1, mainRate != 1.0, rateX, rateY, 0, 0.0f, 0.0f, 0.0, text,
                           units, 0, nullptr, nullptr, 0, font, 0, vertical, nullptr);
}

}  // namespace

int Font_DrawTextCore(int draw, int, int, float, float, int, int scale, double rateX, double rateY, int,
                      float, float, double, const wchar_t* text, int length, uint32_t, void*, const int*, int,
                      FontHandleData* font, uint32_t, int vertical, int* outSize) {
  if (outSize != nullptr) outSize[0] = outSize[1] = 0;
  if (draw) return -1;  // drawing comes with the cache texture
  const double mainRate = scale ? (vertical ? rateY : rateX) : 1.0;
  const double crossRate = scale ? (vertical ? rateX : rateY) : 1.0;
  const int lineUnits = font->lineSpacingSet ? font->lineSpacing : font->height - font->sizeAdjustExtra;
  const double lineHeight = lineUnits * crossRate;
  if (text == nullptr || length == 0 || text[0] == 0) return 0;
  if (length < 0) length = UnitsToTerminator(text);

  uint32_t* codes = staticCodes;
  uint32_t* selectors = staticSelectors;
  uint32_t* heap = nullptr;
  if (length > kStaticCharacters) {
    heap = static_cast<uint32_t*>(DV_ALLOC(static_cast<size_t>(length) * 8));
    if (heap == nullptr) return -1;
    codes = heap;
    selectors = heap + length;
  }
  int count = 0;
  Font_PrepareString(font, text, length, codes, selectors, &count);
  double pen = 0.0, lineOffset = 0.0, extent = 0.0;
  for (int i = 0; i < count; ++i) {
    const uint32_t code = codes[i];
    if (code == 10) {
      lineOffset += lineHeight;
      pen = 0.0;
      continue;
    }
    const FontGlyphSlot* slot = Font_FindGlyph(font, code, selectors[i], 1);
    pen += ((slot != nullptr ? slot->advance : 0) + font->spacing) * mainRate;
    if (font->kerningPairCount > 0 && i + 1 < count)
      pen += KerningAmount(font, slot, code, codes[i + 1]) * mainRate;
    extent = std::max(extent, pen);
  }
  Mem_Free(heap);
  const double total = (font->height - font->sizeAdjustExtra) * crossRate + lineOffset;
  if (outSize != nullptr) {
    outSize[0] = static_cast<int>(vertical ? total : extent);
    outSize[1] = static_cast<int>(vertical ? extent : total);
  }
  return static_cast<int>(extent);
}

int Font_GetTextWidthW(const wchar_t* text, int length, int maxLength, int font, int vertical) {
  return MeasureWide(1.0, text, length, maxLength, font, vertical);
}

int Font_GetScaledTextWidthW(double scaleX, const wchar_t* text, int length, int maxLength, int font,
                             int vertical) {
  return MeasureWide(scaleX, text, length, maxLength, font, vertical);
}

int Font_GetTextWidth(const char* text, int length, int handle, int vertical) {
  FontHandleData* font = ResolveFont(handle);
  if (font == nullptr) return -1;
  if (text == nullptr) return 0;
  const CharCode narrow = Font_GetCharCode(font);
  int units = CharCode_StrLength(narrow, text);
  if (length >= 0) units = std::min(units, length);
  if (units == 0) return 0;
  const CharCode wide = Base_GetWideCharCode();
  wchar_t local[505];
  wchar_t* converted = local;
  int bytes = CharCode_MeasureConvertedString(text, units, narrow, wide);
  if (bytes > static_cast<int>(sizeof(local))) {
    converted = static_cast<wchar_t*>(DV_ALLOC(static_cast<size_t>(bytes)));
    if (converted == nullptr) return -1;
  } else {
    bytes = sizeof(local);
  }
  const int written = CharCode_ConvertString(text, units, narrow, converted, bytes, wide);
  const int wideUnits = std::max(0, written / 2 - 1);
  const int width = wideUnits > 0 ? Font_GetTextWidthW(converted, wideUnits, wideUnits, handle, vertical) : 0;
  if (converted != local) Mem_Free(converted);
  return width;
}

int Font_GetTextWidthDefault(const char* text, int length, int vertical) {
  return Font_GetTextWidth(text, length, -2, vertical);
}

}  // namespace DiVod
