// The GDI font back end: font creation with its size adjustment and metrics, kerning pairs, glyph
// passes through GetGlyphOutline (or TextOut into the cache DIB for fonts without outlines), and
// face enumeration. Every Windows function is reached through the library's function table.
#include <algorithm>
#include <cstring>
#include <cwchar>
#include <initializer_list>

#include "media/base/char_code.h"
#include "media/base/code_conversion.h"
#include "media/base/log.h"
#include "media/base/memory.h"
#include "media/base/win_api.h"
#include "media/font/font_gdi.h"
#include "media/font/glyph_cache.h"
#include "media/font/glyph_rasterizer.h"
#include "media/system/system_core.h"

namespace DiVod {

namespace {

constexpr wchar_t kDefaultFace[] = L"\xFF2D\xFF33 \x30B4\x30B7\x30C3\x30AF";  // ＭＳ ゴシック

// One glyph pass at a time (main thread).
struct GlyphPass {
  // Null outside a pass, which is how FontWin_EndGlyphs_PF knows there is nothing to close.
  HDC dc = nullptr;
  // What the new context held before; it is selected back before the context is deleted, so that
  // the font is no longer in use.
  HGDIOBJ oldFont = nullptr;
  // Stays null when the pass selected no DIB.
  HGDIOBJ oldBitmap = nullptr;
  // The ascent in here turns GDI's baseline-relative glyph origin into a distance from the top of
  // the line.
  TEXTMETRICW metrics{};
};
GlyphPass pass;

// Each entry is a fixed-point pair of fraction and whole part, so {0, 1} is 1.0.
const MAT2 kIdentity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};

HFONT AsFont(void* font) { return static_cast<HFONT>(font); }

// A positive height asks GDI for a cell height, internal leading included, which is why font
// creation measures the result and corrects it. Thickness counts in hundreds of GDI weight: 4
// gives 400, the normal weight. GDI's own smoothing is off because grey levels come from the
// outline formats or from supersampling.
HFONT CreateWithCharSet(const FontHandleData* font, int height, const wchar_t* face, int italic,
                        int gdiCharSet) {
  return WinApi_CreateFont(height, 0, 0, 0, font->thickness * 100, italic, FALSE, FALSE, gdiCharSet,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, FIXED_PITCH,
                           face);
}

HFONT CreateGdiFont(FontHandleData* font, int height) {
  const int gdiCharSet = CharSet_GdiCharSet(font->charSet);
  if (font->faceName[0] != 0) {
    // A named face is tried in the wanted character set and then in two wider choices, and it is
    // never replaced by the default face: if all three fail, so does the font.
    for (int charSet : {gdiCharSet, static_cast<int>(DEFAULT_CHARSET), static_cast<int>(SHIFTJIS_CHARSET)}) {
      if (HFONT made = CreateWithCharSet(font, height, font->faceName, font->italic, charSet)) return made;
    }
    Log_AddUtf16(u"指定のフォントの作成に失敗しました\n");
    return nullptr;
  }
  // With no face named, each failure leads to a less demanding request; the first retry gives up
  // the italic and the wanted character set.
  HFONT made = CreateWithCharSet(font, height, kDefaultFace, font->italic, gdiCharSet);
  if (made == nullptr) made = CreateWithCharSet(font, height, kDefaultFace, 0, DEFAULT_CHARSET);
  if (made == nullptr) made = CreateWithCharSet(font, height, L"", 0, DEFAULT_CHARSET);
  if (made == nullptr) Log_AddUtf16(u"フォントの作成に失敗しました\n");
  return made;
}

// Records the name the font object was made with, so a font requested without a face ends up with
// one. If the query fails, the name stays as it was.
void ReadFaceName(FontHandleData* font, HFONT made) {
  LOGFONTW logFont{};
  if (WinApi.GetObjectW != nullptr && WinApi.GetObjectW(made, sizeof(logFont), &logFont) != 0) {
    std::memcpy(font->faceName, logFont.lfFaceName, sizeof(logFont.lfFaceName));
    font->faceName[LF_FACESIZE - 1] = 0;
  }
}

// Inserts the pairs into the font's table sorted by (first, second), each one before the first
// entry whose key is not smaller.
int ReadKerningPairs(FontHandleData* font, HDC dc, int scale) {
  // With no buffer the call just returns the number of pairs. Having none is a success, with the
  // table left unset.
  const DWORD count = WinApi.GetKerningPairsW != nullptr ? WinApi.GetKerningPairsW(dc, 0, nullptr) : 0;
  if (count == 0) return 0;
  KERNINGPAIR* raw = static_cast<KERNINGPAIR*>(DV_ALLOC(sizeof(KERNINGPAIR) * count));
  if (raw == nullptr) {
    Log_AddUtf16(u"カーニングペア情報を一時的に格納するメモリの確保に失敗しました in CFont");
    return -1;
  }
  font->kerningPairs = static_cast<KerningPair*>(DV_ALLOC_ZERO(sizeof(KerningPair) * count));
  if (font->kerningPairs == nullptr) {
    Mem_Free(raw);
    Log_AddUtf16(u"カーニングペア情報を格納するメモリの確保に失敗しました in CFont");
    return -1;
  }
  // The second call may return a different number, so the loop is bounded by both it and the room
  // allocated.
  const DWORD fetched = WinApi.GetKerningPairsW(dc, count, raw);
  uint32_t filled = 0;
  for (DWORD i = 0; i < fetched && i < count; ++i) {
    // First character in the high half, second in the low half: 0x41 followed by 0x56 gives
    // 0x00410056, so plain integer order is the order by first, then second.
    const uint32_t key = (static_cast<uint32_t>(raw[i].wFirst) << 16) | raw[i].wSecond;
    uint32_t at = 0;
    while (at < filled && ((font->kerningPairs[at].first << 16) | font->kerningPairs[at].second) < key) ++at;
    // Opens a gap at the insertion point. The table has room for count entries and fewer than that
    // are filled here, so the shift stays inside it.
    std::memmove(&font->kerningPairs[at + 1], &font->kerningPairs[at], sizeof(KerningPair) * (filled - at));
    // Brings the amount from the supersampled size down to the real one. At scale 4 an amount of 7
    // gives (7 + 1) / 4 = 2, while 6 gives 1; at scale 1 nothing changes. The division cuts toward
    // zero, so -6 gives -5 / 4 = -1.
    font->kerningPairs[at] = {raw[i].wFirst, raw[i].wSecond, (raw[i].iKernAmount + scale / 4) / scale};
    ++filled;
  }
  font->kerningPairCount = filled;
  Mem_Free(raw);
  return 0;
}

// The plain smoothed types take grey levels from GDI, the finer ones when the cache is a 32-bit
// texture. The 4x4, 8x8 and 16x16 types fetch an on/off bitmap instead, since their smoothing
// comes from the enlarged glyph.
int GlyphFormat(const FontHandleData* font) {
  const int type = static_cast<int>(font->fontType);
  if (type == DX_FONTTYPE_ANTIALIASING || type == DX_FONTTYPE_ANTIALIASING_EDGE) {
    return font->useTexture && font->textureBits == 32 ? GGO_GRAY8_BITMAP : GGO_GRAY4_BITMAP;
  }
  return GGO_BITMAP;
}

// Names the pixel layout for the rasterizer; it must be derived from the same format the glyph was
// fetched with. For on/off bitmaps the scale says how many source pixels make up one cache pixel
// per side.
int SourceKind(const FontHandleData* font, int format) {
  if (format == GGO_GRAY8_BITMAP) return GlyphSource_Levels64;
  if (format == GGO_GRAY4_BITMAP) return GlyphSource_Levels16;
  switch (FontType_Scale(static_cast<int>(font->fontType))) {
    case 4:
      return GlyphSource_Bits1x4;
    case 8:
      return GlyphSource_Bits1x8;
    case 16:
      return GlyphSource_Bits1x16;
    default:
      return GlyphSource_Bits1;
  }
}

// Writes the code and, when it is not 0, the selector, each as one unit or a surrogate pair.
// U+20BB7 less 0x10000 is 0x10BB7, whose upper bits give 0xD842 and lower ten bits 0xDFB7. The
// buffer needs five units: two pairs and the terminator, which the returned length leaves out.
int WriteUtf16(uint32_t code, uint32_t selector, wchar_t* out) {
  int units = 0;
  for (uint32_t value : {code, selector}) {
    if (value == 0) continue;
    if (value >= 0x10000) {
      value -= 0x10000;
      out[units++] = static_cast<wchar_t>(0xD800 | (value >> 10));
      out[units++] = static_cast<wchar_t>(0xDC00 | (value & 0x3FF));
    } else {
      out[units++] = static_cast<wchar_t>(value);
    }
  }
  out[units] = 0;
  return units;
}

// The first glyph Uniscribe shapes the text to; -1 on failure.
int ShapedGlyphIndex(const wchar_t* text, int units) {
  if (WinApi.ScriptItemize == nullptr || WinApi.ScriptShape == nullptr) {
    Log_AddUtf16(u"Win32API ScriptShape 又は Win32 ScriptItemize が使用できませんでした\n");
    return -1;
  }
  // Room for a selector that is itemised apart from its base character.
  constexpr int kMaxItems = 4;
  // ScriptItemize adds a closing item behind the real ones, hence the extra place.
  SCRIPT_ITEM items[kMaxItems + 1];
  int itemCount = 0;
  SCRIPT_CACHE cache = nullptr;
  // Follows the usual ScriptShape estimate of 1.5 glyphs per unit plus 16, which is 22 for the
  // four units that can occur.
  WORD glyphs[22];
  WORD clusters[16];
  SCRIPT_VISATTR attributes[22];
  int glyphCount = 0;
  HRESULT shaped = WinApi.ScriptItemize(text, units, kMaxItems, nullptr, nullptr, items, &itemCount);
  if (SUCCEEDED(shaped) && itemCount >= 1) {
    // The whole text is shaped with the first item's analysis, so a selector split off into its
    // own item still acts on its base character.
    shaped = WinApi.ScriptShape(pass.dc, &cache, text, units, 22, &items[0].a, glyphs, clusters, attributes,
                                &glyphCount);
  }
  // Uniscribe allocates the cache while shaping, so it is freed before the result is tested, on
  // failure as well.
  if (cache != nullptr && WinApi.ScriptFreeCache != nullptr) WinApi.ScriptFreeCache(&cache);
  if (FAILED(shaped) || itemCount < 1 || glyphCount < 1) {
    Log_AddUtf16(u"Win32API ScriptShape による異体字のグリフインデックスの取得に失敗しました\n");
    return -1;
  }
  return glyphs[0];
}

// The glyph index of a code point above U+FFFF or of a variation sequence; -1 on failure.
int GlyphIndexOf(uint32_t code, uint32_t selector) {
  wchar_t text[16];
  const int units = WriteUtf16(code, selector, text);
  // A variation sequence goes straight to shaping, since the glyph depends on both characters
  // together.
  if (selector != 0) return ShapedGlyphIndex(text, units);
  wchar_t glyphs[2] = {0, 0};
  // Needs an open pass, as the placement is asked of the font selected in pass.dc.
  GCP_RESULTSW results{};
  results.lStructSize = sizeof(results);
  results.lpGlyphs = reinterpret_cast<LPWSTR>(glyphs);
  results.nGlyphs = 2;
  if (WinApi_GetCharacterPlacement(pass.dc, text, units, 0, &results, GCP_GLYPHSHAPE) == 0) {
    Log_AddUtf16(u"Win32API GetCharacterPlacement が失敗しました\n");
    return -1;
  }
  // A system that maps the two halves of the pair one by one answers the missing glyph: the
  // pair is shaped as a whole instead.
  if (glyphs[0] == 0) return ShapedGlyphIndex(text, units);
  return static_cast<uint16_t>(glyphs[0]);
}

int RenderBitmapOnly(FontHandleData* font, FontGlyphSlot* slot, uint32_t code, uint32_t selector, int batch) {
  wchar_t text[16];
  const int units = WriteUtf16(code, selector, text);
  SIZE extent{};
  WinApi_GetTextExtentPoint32(pass.dc, text, units, &extent);
  const uint32_t ideographicSpace = Font_State().ideographicSpace;
  // Spaces have no ink, so no pixels are handed over and just the advance width is recorded.
  if (code == 32 || code == ideographicSpace) {
    return Font_RasterizeGlyph(font, slot, code, selector, 1, GlyphSource_InkBytes, nullptr, 0, 0, 0, 0, 0,
                               extent.cx, batch);
  }
  // The pass draws with an opaque background, so the text's whole extent is repainted and no ink
  // of the previous glyph is left in the area read below.
  WinApi_TextOut(pass.dc, 0, 0, text, units);
  // The DIB holds one cell: a wider extent is cut to it.
  const int cell = font->maxWidth;
  // Width and height are cut to the cell, but the advance stays the full extent, so the spacing of
  // a cut glyph is unchanged.
  return Font_RasterizeGlyph(font, slot, code, selector, 0, GlyphSource_InkBytes, font->gdi->dibBits,
                             std::min<int>(extent.cx, cell), std::min<int>(extent.cy, cell),
                             font->gdi->dibStride, 0, 0, extent.cx, batch);
}

int EnsureGlyphBuffer(GdiFontState* gdi, int size) {
  // The buffer grows and is never shrunk, so it can be larger than asked for, with old contents.
  // Growing does not keep the contents.
  if (gdi->glyphBufferSize >= size) return 0;
  Mem_Free(gdi->glyphBuffer);
  gdi->glyphBuffer = static_cast<uint8_t*>(DV_ALLOC(static_cast<size_t>(size)));
  // A failed allocation records size 0, so the next glyph tries again instead of using a null
  // buffer.
  gdi->glyphBufferSize = gdi->glyphBuffer != nullptr ? size : 0;
  if (gdi->glyphBuffer == nullptr) {
    Log_AddUtf16(u"アンチエイリアス文字取得用バッファの確保に失敗しました");
    return -1;
  }
  return 0;
}

// ---- Enumeration ----

bool SameName(const wchar_t* a, const wchar_t* b) { return std::wcsncmp(a, b, 63) == 0; }

// The result goes back to GDI as the callback's answer: 1 continues the enumeration, 0 ends it. A
// repeated name is skipped and the enumeration goes on.
int AppendName(FontEnumRequest* request, const wchar_t* name) {
  if (request->names != nullptr) {
    for (int i = 0; i < request->count; ++i) {
      if (SameName(request->names[i], name)) return 1;
    }
    std::wcsncpy(request->names[request->count], name, 63);
    // wcsncpy writes no terminator when the name fills all 63 places.
    request->names[request->count][63] = 0;
  }
  ++request->count;
  // A maximum of 0 means no limit; with 3, the third name stored ends the enumeration.
  return request->maximum != 0 && request->count >= request->maximum ? 0 : 1;
}

// Without a names buffer the duplicates are told apart by the enumeration order: GDI reports the
// faces of one family together, so only a name equal to the previous one is a repeat.
struct CountingRequest {
  FontEnumRequest* request;
  wchar_t previous[64];
};

int CALLBACK FontWin_EnumFaceProc(const LOGFONTW* logFont, const TEXTMETRICW*, DWORD fontType,
                                  LPARAM parameter) {
  CountingRequest* counting = reinterpret_cast<CountingRequest*>(parameter);
  FontEnumRequest* request = counting->request;
  // EnumFontFamiliesEx passes the extended structure behind the LOGFONT pointer, and the script
  // name is found there.
  const ENUMLOGFONTEXW* full = reinterpret_cast<const ENUMLOGFONTEXW*>(logFont);
  const wchar_t* name = logFont->lfFaceName;
  // A leading @ marks the variant for vertical writing, which would list the same face a second
  // time.
  if (name[0] == L'@') return 1;
  // Keeps TrueType faces whose script name matches one of two spellings; a face rejected here
  // still answers 1, so the search continues.
  if (request->japaneseOnly) {
    if ((fontType & TRUETYPE_FONTTYPE) == 0) return 1;
    if (std::wcscmp(full->elfScript, L"\x65E5\x672C\x8A9E") != 0 &&
        std::wcscmp(full->elfScript, L"\x65E5\x6587") != 0) {
      return 1;
    }
  }
  if (request->names == nullptr) {
    if (SameName(counting->previous, name)) return 1;
    std::wcsncpy(counting->previous, name, 63);
    counting->previous[63] = 0;
  }
  return AppendName(request, name);
}

// The variant for asking about one face: it applies no TrueType or script filter, and its found
// flag answers whether the face exists in the requested character set.
int CALLBACK FontWin_EnumFaceProcEx(const LOGFONTW* logFont, const TEXTMETRICW*, DWORD, LPARAM parameter) {
  CountingRequest* counting = reinterpret_cast<CountingRequest*>(parameter);
  FontEnumRequest* request = counting->request;
  const wchar_t* name = logFont->lfFaceName;
  if (name[0] == L'@') return 1;
  // Set before the duplicate test, so a repeated name also counts as found.
  request->found = 1;
  if (request->names == nullptr) {
    if (SameName(counting->previous, name)) return 1;
    std::wcsncpy(counting->previous, name, 63);
    counting->previous[63] = 0;
  }
  return AppendName(request, name);
}

}  // namespace

int FontWin_CreateFont_PF(const FontCreateParams*, FontHandleData* font, int checkFaceInCharSet) {
  if (System_IsEnding()) return -1;
  if (font->fromFontData) return 0;
  WinApi_EnsureLoaded();
  const int scale = FontType_Scale(static_cast<int>(font->fontType));
  // Supersampled types are made larger by their scale: size 16 at scale 4 asks for a height of 64,
  // and the metrics below are divided back down.
  const int baseHeight = scale * font->size;
  GdiFontState* gdi = font->gdi;

  if (checkFaceInCharSet && font->faceName[0] != 0) {
    FontEnumRequest request{};
    // The @ is taken off because the callback skips names that carry it, and the face would then
    // never be found.
    request.faceName = font->faceName[0] == L'@' ? font->faceName + 1 : font->faceName;
    FontWin_EnumFaces_PF(&request, 1, font->charSet);
    // The face lacks this character set, so the font goes on with setting 0 instead of failing.
    if (!request.found) font->charSet = 0;
  }
  // Remembered because ReadFaceName fills the name in: without clearing it again, the second
  // attempt would take it for a named face and skip the default-face fallbacks.
  const bool emptyFace = font->faceName[0] == 0;
  int adjustment = 0;
  int firstHeight = 0;
  HDC dc = nullptr;
  HFONT made = nullptr;
  HGDIOBJ oldFont = nullptr;
  TEXTMETRICW metrics{};
  // Makes the font at the plain height and measures it. If it has leading, the font is made a
  // second time with an adjusted height, and that result is kept whatever it measures.
  for (int attempt = 0; attempt < 2; ++attempt) {
    made = CreateGdiFont(font, baseHeight + adjustment);
    if (made == nullptr) return -1;
    if (emptyFace) font->faceName[0] = 0;
    ReadFaceName(font, made);
    dc = WinApi.CreateCompatibleDC(nullptr);
    if (dc == nullptr) {
      Log_AddUtf16(u"デバイスコンテキストの取得に失敗しました\n");
      WinApi.DeleteObject(made);
      return -1;
    }
    oldFont = WinApi.SelectObject(dc, made);
    WinApi_GetTextMetrics(dc, &metrics);
    const int leading = metrics.tmInternalLeading + metrics.tmExternalLeading;
    // Leaves the loop with the context, the font and the old font still live, as the code below
    // goes on using all three; the path that repeats has to undo them itself.
    if (attempt > 0 || leading <= 0) break;
    firstHeight = metrics.tmHeight;
    adjustment = Font_SizeAdjustment(baseHeight, firstHeight, leading);
    // The font has to be out of the context before it can be deleted.
    WinApi.SelectObject(dc, oldFont);
    WinApi.DeleteDC(dc);
    WinApi.DeleteObject(made);
    if (emptyFace) font->faceName[0] = 0;
  }
  gdi->font = made;
  // The growth from the second attempt, in unscaled pixels: heights 64 and then 76 at scale 4 give
  // 3. It is 0 when one attempt was enough.
  font->sizeAdjustExtra =
      static_cast<uint16_t>(firstHeight > 0 ? (metrics.tmHeight - firstHeight) / scale : 0);
  // The widest character plus 4 pixels of margin, with 35 percent more for the slant of italics. A
  // width of 64 at scale 4 gives 16 + 4 = 20 upright, and (2160 + 540) / 100 = 27 in italics.
  font->maxWidth = static_cast<uint16_t>(font->italic ? (metrics.tmMaxCharWidth * 135 / scale + 540) / 100
                                                      : metrics.tmMaxCharWidth / scale + 4);
  font->height = static_cast<uint16_t>(metrics.tmHeight / scale + 1);
  // Rounded at half the scale in integer arithmetic: without supersampling (half of 1 is 0) that
  // is GDI's ascent plus one, as the stored font data images carry it.
  font->ascent = static_cast<int16_t>(metrics.tmAscent / scale + (metrics.tmAscent % scale >= scale / 2 ? 1 : 0));

  GLYPHMETRICS glyph{};
  // Fonts without outlines fail even for a space. They are marked here for the TextOut path, and
  // this has to happen before FontWin_SetupCacheDib_PF, which makes its DIB for marked fonts
  // alone.
  if (WinApi_GetGlyphOutline(dc, L' ', GGO_BITMAP, &glyph, 0, nullptr, &kIdentity) == GDI_ERROR) {
    gdi->bitmapOnly = 1;
    font->textureBits = 16;
  }
  // Pairs are read for the font selected in the context, so this comes before the old font is put
  // back.
  const int kerning = ReadKerningPairs(font, dc, scale);
  WinApi.SelectObject(dc, oldFont);
  WinApi.DeleteDC(dc);
  // A kerning failure undoes the whole creation, the partly built table and the font included.
  if (kerning < 0) {
    Mem_Free(font->kerningPairs);
    font->kerningPairs = nullptr;
    font->kerningPairCount = 0;
    WinApi.DeleteObject(made);
    gdi->font = nullptr;
    return -1;
  }
  return 0;
}

int FontWin_SetupCacheDib_PF(const FontCreateParams*, FontHandleData* font, int) {
  GdiFontState* gdi = font->gdi;
  // Fonts with outlines are fetched straight into memory and need no DIB.
  if (font->fromFontData || !gdi->bitmapOnly) return 0;
  HDC dc = WinApi.CreateCompatibleDC(nullptr);
  if (dc == nullptr) {
    Log_AddUtf16(u"デバイスコンテキストの取得に失敗しました\n");
    return -1;
  }
  HGDIOBJ oldFont = WinApi.SelectObject(dc, AsFont(gdi->font));
  // TextOut gives ink or no ink for each pixel, without grey levels, so smoothed types become
  // their plain counterparts; those with an edge keep the edge.
  switch (font->fontType) {
    case DX_FONTTYPE_ANTIALIASING:
    case DX_FONTTYPE_ANTIALIASING_4X4:
    case DX_FONTTYPE_ANTIALIASING_8X8:
    case DX_FONTTYPE_ANTIALIASING_16X16:
      font->fontType = DX_FONTTYPE_NORMAL;
      break;
    case DX_FONTTYPE_ANTIALIASING_EDGE:
    case DX_FONTTYPE_ANTIALIASING_EDGE_4X4:
    case DX_FONTTYPE_ANTIALIASING_EDGE_8X8:
    case DX_FONTTYPE_ANTIALIASING_EDGE_16X16:
      font->fontType = DX_FONTTYPE_EDGE;
      break;
    default:
      break;
  }
  const int cell = font->maxWidth;
  // BITMAPINFO declares a single colour entry, while an 8-bit DIB needs all 256 behind the header.
  const size_t infoSize = sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD);
  BITMAPINFO* info = static_cast<BITMAPINFO*>(DV_ALLOC_ZERO(infoSize));
  int result = 0;
  if (info == nullptr) {
    Log_AddUtf16(u"メモリの確保に失敗しました in CFont");
    result = -1;
  } else {
    info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info->bmiHeader.biWidth = cell;
    // A negative height stores the rows from the top down, so dibBits starts at the glyph's top
    // row.
    info->bmiHeader.biHeight = -cell;
    info->bmiHeader.biPlanes = 1;
    info->bmiHeader.biBitCount = 8;
    info->bmiHeader.biCompression = BI_RGB;
    info->bmiHeader.biSizeImage = static_cast<DWORD>(cell * cell);
    // Entry i holds red and blue i, so black background lands on index 0 and white text on 255,
    // its nearest entry: a pixel's byte is directly its amount of ink.
    for (int i = 0; i < 256; ++i) {
      info->bmiColors[i].rgbBlue = static_cast<BYTE>(i);
      info->bmiColors[i].rgbGreen = 0;
      info->bmiColors[i].rgbRed = static_cast<BYTE>(i);
    }
    void* bits = nullptr;
    HBITMAP dib = WinApi.CreateDIBSection(dc, info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (dib == nullptr) {
      Log_AddUtf16(u"フォントキャッシュ用の DIB の作成に失敗しました in CFont");
      result = -1;
    } else {
      BITMAP object{};
      WinApi.GetObjectW(dib, sizeof(BITMAP), &object);  // the structure's own size on this target
      gdi->dib = dib;
      gdi->dibBits = static_cast<uint8_t*>(bits);
      // Rows of a DIB are padded to four bytes: a cell 21 pixels wide has a stride of 24.
      gdi->dibStride = object.bmWidthBytes;
    }
    Mem_Free(info);
  }
  WinApi.SelectObject(dc, oldFont);
  WinApi.DeleteDC(dc);
  return result;
}

// Opens the pass that FontWin_RenderGlyph_PF draws with; FontWin_EndGlyphs_PF has to close it
// before another one starts, since there is a single pass object.
int FontWin_BeginGlyphs_PF(FontHandleData* font) {
  WinApi_EnsureLoaded();
  GdiFontState* gdi = font->gdi;
  pass.dc = WinApi.CreateCompatibleDC(nullptr);
  pass.oldFont = pass.dc != nullptr ? WinApi.SelectObject(pass.dc, AsFont(gdi->font)) : nullptr;
  if (pass.dc == nullptr || pass.oldFont == nullptr) {
    if (pass.dc != nullptr) WinApi.DeleteDC(pass.dc);
    // Marks the pass as closed, so ending it after a failed start does nothing.
    pass.dc = nullptr;
    Log_AddUtf16(u"テキストキャッシュサーフェスのデバイスコンテキストの取得に失敗しました");
    return -1;
  }
  WinApi_GetTextMetrics(pass.dc, &pass.metrics);
  pass.oldBitmap = nullptr;
  if (gdi->bitmapOnly && gdi->dib != nullptr) {
    pass.oldBitmap = WinApi.SelectObject(pass.dc, static_cast<HBITMAP>(gdi->dib));
    // White on opaque black: ink becomes high bytes, and each glyph wipes the area it covers.
    WinApi.SetTextColor(pass.dc, 0xFFFFFF);
    WinApi.SetBkColor(pass.dc, 0);
    WinApi.SetBkMode(pass.dc, OPAQUE);
  }
  return 0;
}

int FontWin_EndGlyphs_PF(FontHandleData*) {
  if (pass.dc == nullptr) return 0;
  // The DIB and the font belong to the handle and outlive the pass, so both are taken out of the
  // context before it goes.
  if (pass.oldBitmap != nullptr) WinApi.SelectObject(pass.dc, pass.oldBitmap);
  WinApi.SelectObject(pass.dc, pass.oldFont);
  WinApi.DeleteDC(pass.dc);
  pass = GlyphPass{};
  return 0;
}

// Fetches an outline glyph in two calls, one for the size and one for the pixels, and passes it on
// with its position and advance. Runs between the begin and end of a pass.
int FontWin_RenderGlyph_PF(FontHandleData* font, FontGlyphSlot* slot, uint32_t code, uint32_t selector,
                           int batch) {
  GdiFontState* gdi = font->gdi;
  if (gdi->bitmapOnly) return RenderBitmapOnly(font, slot, code, selector, batch);
  UINT format = static_cast<UINT>(GlyphFormat(font));
  UINT character = code;
  // A single UTF-16 unit can be passed as the character itself; a higher code point or a variation
  // sequence has to be turned into a glyph index first, and the flag tells GDI so.
  if (code > 0xFFFF || selector != 0) {
    const int index = GlyphIndexOf(code, selector);
    if (index < 0) return -1;
    character = static_cast<UINT>(index);
    format |= GGO_GLYPH_INDEX;
  }
  GLYPHMETRICS glyph{};
  const DWORD size = WinApi_GetGlyphOutline(pass.dc, character, format, &glyph, 0, nullptr, &kIdentity);
  if (size == GDI_ERROR) {
    Log_AddUtf16(u"Win32API GetGlyphOutline が失敗しました\n");
    return -1;
  }
  // The index flag is masked off, as the comparison is with the bare formats.
  const int kind = SourceKind(font, static_cast<int>(format & ~GGO_GLYPH_INDEX));
  // A glyph without pixels is no error: its advance width still has to be stored.
  if (size == 0 || code == 32 || code == Font_State().ideographicSpace) {
    return Font_RasterizeGlyph(font, slot, code, selector, 1, kind, nullptr, 0, 0, 0, 0, 0, glyph.gmCellIncX,
                               batch);
  }
  const bool grey = (format & ~GGO_GLYPH_INDEX) != GGO_BITMAP;
  // GDI pads glyph rows to four bytes. A box 13 pixels wide takes 16 bytes in grey; as bits it
  // needs 2 bytes, padded to 4.
  const int pitch = grey ? (static_cast<int>(glyph.gmBlackBoxX) + 3) / 4 * 4
                         : ((static_cast<int>(glyph.gmBlackBoxX) + 7) / 8 + 3) / 4 * 4;
  // Taken from the bytes GDI reported: 320 bytes at a pitch of 16 are 20 rows.
  const int rows = static_cast<int>(size) / pitch;
  // Leaves more room than the glyph needs, so there are blank rows on both sides of it.
  if (EnsureGlyphBuffer(gdi, static_cast<int>(size) + (rows + 2) * pitch) < 0) return -1;
  // The buffer is reused between glyphs, so all of it is cleared, including what a larger glyph
  // left behind.
  std::memset(gdi->glyphBuffer, 0, static_cast<size_t>(gdi->glyphBufferSize));
  // The glyph starts one row in, which keeps a zero row above it.
  uint8_t* bits = gdi->glyphBuffer + pitch;
  if (WinApi_GetGlyphOutline(pass.dc, character, format, &glyph, size, bits, &kIdentity) == GDI_ERROR) {
    Log_AddUtf16(u"Win32API GetGlyphOutline が失敗しました\n");
    return -1;
  }
  // GDI measures the box's top upward from the baseline, the cache downward from the top of the
  // line: an ascent of 52 and an origin of 40 place the glyph 12 rows down, still in supersampled
  // pixels.
  return Font_RasterizeGlyph(font, slot, code, selector, 0, kind, bits, static_cast<int>(glyph.gmBlackBoxX),
                             rows, pitch, glyph.gmptGlyphOrigin.x,
                             pass.metrics.tmAscent - glyph.gmptGlyphOrigin.y, glyph.gmCellIncX, batch);
}

// Clears the pointer after deleting, so a later call, such as the one from
// FontWin_TerminateFont_PF, does nothing. The glyph buffer and the DIB stay.
void FontWin_DeleteFont_PF(FontHandleData* font) {
  GdiFontState* gdi = font->gdi;
  if (gdi == nullptr || gdi->font == nullptr) return;
  WinApi.DeleteObject(AsFont(gdi->font));
  gdi->font = nullptr;
}

// Releases everything the GDI state holds but not the state itself, and clears the pointers so
// that it can be called again.
void FontWin_TerminateFont_PF(FontHandleData* font) {
  GdiFontState* gdi = font->gdi;
  if (gdi == nullptr) return;
  Mem_Free(gdi->glyphBuffer);
  gdi->glyphBuffer = nullptr;
  gdi->glyphBufferSize = 0;
  FontWin_DeleteFont_PF(font);
  if (gdi->dib != nullptr) WinApi.DeleteObject(static_cast<HBITMAP>(gdi->dib));
  gdi->dib = nullptr;
  gdi->dibBits = nullptr;
}

int FontWin_EnumFaces_PF(FontEnumRequest* request, int oneFaceMode, int charSet) {
  WinApi_EnsureLoaded();
  HDC dc = WinApi.GetDC(nullptr);
  LOGFONTW logFont{};
  // The character set narrows the search in one-face mode alone. With the default set GDI can
  // report a face once for each set it supports, hence the duplicate checks in the callbacks.
  logFont.lfCharSet =
      static_cast<BYTE>(oneFaceMode && charSet >= 0 ? CharSet_GdiCharSet(charSet) : DEFAULT_CHARSET);
  if (request->faceName != nullptr) {
    // The field holds 32 units, so a longer name is cut to 31 and the terminator.
    std::wcsncpy(logFont.lfFaceName, request->faceName, 31);
    logFont.lfFaceName[31] = 0;
  }
  // Can live on the stack, because the enumeration calls back before it returns.
  CountingRequest counting{request, {0}};
  WinApi_EnumFontFamiliesEx(
      dc, &logFont,
      reinterpret_cast<FONTENUMPROCW>(oneFaceMode ? FontWin_EnumFaceProcEx : FontWin_EnumFaceProc),
      reinterpret_cast<LPARAM>(&counting), 0);
  // A context from GetDC is given back with ReleaseDC; DeleteDC is for the ones created here.
  WinApi.ReleaseDC(nullptr, dc);
  return 0;
}

}  // namespace DiVod
