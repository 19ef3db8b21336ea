#pragma once

// The platform side of fonts: GDI makes the font, its metrics and kerning pairs, renders single
// glyphs into the rasteriser and enumerates the installed faces. Defined in media/windows/font/.

#include <cstdint>

#include "media/font/font_handle.h"

namespace DiVod {

int FontWin_CreateFont_PF(const FontCreateParams* params, FontHandleData* font, int checkFaceInCharSet);
int FontWin_SetupCacheDib_PF(const FontCreateParams* params, FontHandleData* font, int loaderThread);
int FontWin_BeginGlyphs_PF(FontHandleData* font);
int FontWin_RenderGlyph_PF(FontHandleData* font, FontGlyphSlot* slot, uint32_t code, uint32_t selector,
                           int batch);
int FontWin_EndGlyphs_PF(FontHandleData* font);
void FontWin_DeleteFont_PF(FontHandleData* font);
void FontWin_TerminateFont_PF(FontHandleData* font);

// The platform calls of the font module, GDI's (the functions above) from the start; another
// back end may be put in their place as a whole or call by call.
struct FontPlatformCalls {
  int (*createFont)(const FontCreateParams* params, FontHandleData* font, int checkFaceInCharSet);
  int (*beginGlyphs)(FontHandleData* font);
  int (*renderGlyph)(FontHandleData* font, FontGlyphSlot* slot, uint32_t code, uint32_t selector, int batch);
  int (*endGlyphs)(FontHandleData* font);
};
extern FontPlatformCalls g_FontPlatform;

// A face enumeration: names are 64 UTF-16 units each.
struct FontEnumRequest {
  wchar_t (*names)[64];
  int count;
  int maximum;  // 0 = no limit
  int japaneseOnly;
  int found;
  const wchar_t* faceName;
};
int FontWin_EnumFaces_PF(FontEnumRequest* request, int oneFaceMode, int charSet);

// Installed face names (names null: only counted). The count.
int Font_EnumFaceNamesOfCharSet(wchar_t (*names)[64], int maximum, const wchar_t* faceName, int charSet);
int Font_EnumFaceNamesW(wchar_t (*names)[64], int maximum, int japaneseOnly);
// Names as 64-byte strings in the narrow char code.
int Font_EnumFaceNames(char (*names)[64], int maximum, int japaneseOnly);

// The height the second creation adds so that the glyphs without leading match the size: computed
// in single precision (base 16, first height 18, leading 2 gives 2).
int Font_SizeAdjustment(int baseHeight, int firstHeight, int leading);

}  // namespace DiVod
