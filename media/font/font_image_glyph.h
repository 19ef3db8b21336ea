#pragma once

// Image glyphs: single characters of a font mapped to whole graphs, which the layout finds before
// the glyph cache and draws instead of a cached glyph. A font holds up to 256; adding a character
// again replaces its entry.

namespace DiVod {

// 0, or -1 for an invalid font, a null text or a full table. text: one character in the font's
// char code (narrow) or the wide char code; an empty text is the character of code 0.
int Font_AddImageGlyph(int font, const char* text, int graph, int drawX, int drawY, int advance);
int Font_AddImageGlyphW(int font, const wchar_t* text, int graph, int drawX, int drawY, int advance);

}  // namespace DiVod
