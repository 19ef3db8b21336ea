/*
 * Registers a graph as the picture for one character of a font. The narrow call converts its first
 * character to the wide char code and hands it to the wide call, which finds or appends the entry
 * in the font's imageGlyphs array, keyed by code alone.
 */
#include "media/font/font_image_glyph.h"

#include <cstring>

#include "media/base/char_code.h"
#include "media/base/code_conversion.h"
#include "media/font/font_handle.h"
#include "media/font/font_text.h"
#include "media/graphics/graph_handle.h"

namespace DiVod {

int Font_AddImageGlyphW(int handle, const wchar_t* text, int graph, int drawX, int drawY, int advance) {
  FontHandleData* font = Font_ResolveHandle(handle);
  if (font == nullptr || text == nullptr) return -1;
  // An empty text reads as code 0, the code its terminator holds.
  int bytes = 0;
  const uint32_t code = text[0] == 0 ? 0 : CharCode_ReadChar(text, Base_GetWideCharCode(), &bytes);
  FontGlyphSlot* entry = nullptr;
  for (int i = 0; i < font->imageGlyphCount && entry == nullptr; ++i) {
    if (font->imageGlyphs[i].code == code) entry = &font->imageGlyphs[i];
  }
  if (entry == nullptr) {
    // Checked only after the search fails, so a full table still accepts replacements. With 5
    // entries, the new one goes to index 5 and the count becomes 6.
    if (font->imageGlyphCount >= kFontImageGlyphCount) return -1;
    entry = &font->imageGlyphs[font->imageGlyphCount++];
  }
  int width = 0, height = 0;
  GraphHandle_GetSize(graph, &width, &height);
  // Clears what a replaced entry held; selector and kerning stay 0 and null.
  std::memset(entry, 0, sizeof(*entry));
  entry->code = code;
  entry->inUse = 1;
  entry->isImage = 1;
  entry->drawX = static_cast<int16_t>(drawX);
  entry->drawY = static_cast<int16_t>(drawY);
  // Narrowed to 16 bits: 40000 would be stored as -25536.
  entry->advance = static_cast<int16_t>(advance);
  entry->width = static_cast<uint16_t>(width);
  entry->height = static_cast<uint16_t>(height);
  // For image glyphs this field holds the graph handle.
  entry->slotIndex = graph;
  return 0;
}

int Font_AddImageGlyph(int handle, const char* text, int graph, int drawX, int drawY, int advance) {
  FontHandleData* font = Font_ResolveHandle(handle);
  if (font == nullptr || text == nullptr) return -1;
  if (text[0] == 0) return Font_AddImageGlyphW(handle, L"", graph, drawX, drawY, advance);
  const CharCode narrow = Font_GetCharCode(font);
  int bytes = 0;
  CharCode_ReadChar(text, narrow, &bytes);
  wchar_t wide[8] = {};
  // Bytes become code units, limiting the conversion to the first character.
  if (CharCode_ConvertString(text, bytes / CharCode_GetUnitSize(narrow), narrow, wide, sizeof(wide),
                             Base_GetWideCharCode()) <= 0)
    return -1;
  return Font_AddImageGlyphW(handle, wide, graph, drawX, drawY, advance);
}

}  // namespace DiVod
