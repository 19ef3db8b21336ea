#pragma once

// The fallback font: when GDI cannot make the default font, a font made from the built-in font
// data image (metrics only) takes its place, with the built-in 8 x 16 pictures of codes 0-127 as
// its image glyphs (advance 8), so text can always be drawn. The unpacked picture and the 128
// glyph graphs are made once and kept until the module ends.

namespace DiVod {

// The new font's handle, or -1 when even the built-in image cannot make one. A font whose image
// glyphs could not be made is still returned (it measures, but draws nothing).
int Font_CreateFallbackFont();
// Fills the glyph graphs again from the picture, their handles kept, after a device rebuild made
// their textures anew; nothing when they do not exist. 0, or -1.
int Font_RestoreFallbackGlyphs();
// Whether the 128 glyph graphs have been made and are all still alive.
int Font_FallbackGlyphsExist();
// Frees the picture and deletes the glyph graphs (module end).
void Font_ReleaseFallback();

}  // namespace DiVod
