#pragma once

// Font handles: each Font handle owns one FontHandleData with the font's settings and metrics,
// its GDI font, its kerning pairs and its glyph cache. The module keeps the creation defaults and
// the library's default font, which handle value -2 names wherever a font handle is taken; the
// default font is brought up to date on every use of -2.

#include <cstddef>
#include <cstdint>

#include "media/base/handle.h"
#include "media/image/base_image.h"

namespace DiVod {

// Font types: bit 0 = edge, bit 1 = antialiased, bits 4-5 the supersampling factor.
enum FontType : int {
  DX_FONTTYPE_NORMAL = 0,
  DX_FONTTYPE_EDGE = 1,
  DX_FONTTYPE_ANTIALIASING = 2,
  DX_FONTTYPE_ANTIALIASING_EDGE = 3,
  DX_FONTTYPE_ANTIALIASING_4X4 = 18,
  DX_FONTTYPE_ANTIALIASING_EDGE_4X4 = 19,
  DX_FONTTYPE_ANTIALIASING_8X8 = 34,
  DX_FONTTYPE_ANTIALIASING_EDGE_8X8 = 35,
  DX_FONTTYPE_ANTIALIASING_16X16 = 50,
  DX_FONTTYPE_ANTIALIASING_EDGE_16X16 = 51,
};

inline bool FontType_HasEdge(int type) { return (type & 1) != 0; }
inline bool FontType_IsAntialiased(int type) { return (type & 2) != 0; }
// The supersampling scale of a type: 1, 4, 8 or 16.
int FontType_Scale(int type);
// The dump name of a type, "Null" for an unknown value.
const char* FontType_Name(int type);

// CharSet 0-7: the code page of narrow strings and the GDI character set asked for.
constexpr int kFontCharSetCount = 8;
// 0xFFFF for CharSet 0 (the current narrow char code) and for values outside 0-7.
int CharSet_CodePage(int charSet);
int CharSet_GdiCharSet(int charSet);

constexpr int kFontHandleMaximum = 256;
constexpr int kFontSlotCount = 2024;
constexpr int kFontDirectIndexSize = 65536;
constexpr int kFontExtraListSize = 1024;
constexpr int kFontImageGlyphCount = 256;
constexpr uint32_t kFontSelectorFirst = 0xE0100;
constexpr uint32_t kFontSelectorLast = 0xE01EF;

struct KerningPair {
  uint32_t first;
  uint32_t second;
  int32_t amount;
};

struct FontDirectIndexEntry;

// One glyph cache cell (the same layout holds image glyphs).
struct FontGlyphSlot {
  uint32_t code;
  uint32_t selector;  // 0 = none
  uint8_t inUse;
  uint8_t isImage;
  int16_t drawX;
  int16_t drawY;
  int16_t advance;
  uint16_t width;
  uint16_t height;
  int32_t slotIndex;
  int32_t column;
  int32_t row;
  const KerningPair* kerning;  // first pair of this code, null when none
  uint32_t kerningCount;
  FontDirectIndexEntry* indexEntry;  // null while the glyph is in the extra list
};

struct FontDirectIndexEntry {
  int32_t present;
  FontGlyphSlot* slot;
};

// Five words captured from the creation defaults when a font is made.
struct FontCreateParams {
  int32_t memoryImageOnly;
  int32_t reserved1;
  int32_t cacheCharCount;  // 0 = automatic
  int32_t reserved2;
  int32_t reserved3;
};
static_assert(sizeof(FontCreateParams) == 20, "five 32-bit words");

// The GDI side of a font (platform objects kept as opaque pointers here).
struct GdiFontState {
  int32_t bitmapOnly;
  void* dib;  // HBITMAP of the cache DIB
  uint8_t* dibBits;
  int32_t dibStride;
  void* font;  // HFONT
  uint8_t* glyphBuffer;
  int32_t glyphBufferSize;
};

struct FontHandleData {
  HandleHeader header;
  GdiFontState* gdi;
  int* deleteNotify;
  int32_t fromFontData;
  // Font-data image fields (filled only for fonts made from a font data image).
  void* imageCopy;
  int64_t imageSize;
  void* imageHeader;
  void* imageRecords;
  void* imageBitmaps;
  int32_t imageGlyphFormat;
  void* imageRecordIndex;
  void* imageExtraRecords;
  void* imageDecodeBuffer;

  FontGlyphSlot slots[kFontSlotCount];
  FontDirectIndexEntry directIndex[kFontDirectIndexSize];
  int32_t extraCount;
  FontGlyphSlot* extraSlots[kFontExtraListSize];
  int32_t nextSlot;
  int32_t slotCapacity;

  // Memory-image cache (without texture).
  uint8_t* memoryCache;
  int32_t memoryRowBytes;
  int32_t memoryBitsPerPixel;

  KerningPair* kerningPairs;
  int32_t imageGlyphCount;
  FontGlyphSlot imageGlyphs[kFontImageGlyphCount];

  char faceNameNarrow[256];
  wchar_t faceName[256];

  // Metrics block.
  uint16_t thickness;
  uint16_t size;
  uint16_t height;
  uint16_t sizeAdjustExtra;
  uint8_t italic;
  uint16_t maxWidth;
  uint16_t charSet;
  uint16_t charSetCodePage;  // 0xFFFF = none
  int16_t ascent;
  uint32_t kerningPairCount;

  int32_t charCodeOverride;  // -1 = none
  int32_t spacing;
  int32_t lineSpacingSet;
  int32_t lineSpacing;
  uint32_t fontType;
  int32_t edgeSize;
  BASEIMAGE edgeCircle;  // present when edgeSize > 4

  // Cache geometry.
  int32_t cacheWidth;
  int32_t cacheHeight;
  int32_t cacheRows;
  uint8_t* workBuffer;
  int32_t workBufferSize;
  int32_t cacheGraph;
  int32_t cacheEdgeGraph;
  int32_t cacheLost;
  BASEIMAGE cacheImage;
  int32_t textureBits;
  int32_t reserved;
  float textureWidth, textureHeight;
  float textureWidthReciprocal, textureHeightReciprocal;
  int32_t dirty;
  int32_t dirtyRect[4];
  int32_t useTexture;

  GdiFontState gdiState;
};

// The module's default settings (kept before the start too).
struct DefaultFontSettings {
  wchar_t faceName[256];
  int size;
  int thickness;
  int type;
  int charSet;
  int edgeSize;
  int italic;
  int spacing;
  int lineSpacing;
  int lineSpacingSet;
  int faceSetBeforeStart, sizeSetBeforeStart, thicknessSetBeforeStart, typeSetBeforeStart;
  int charSetSetBeforeStart, edgeSizeSetBeforeStart, italicSetBeforeStart, spacingSetBeforeStart;
  int charSetChanged;
  int defaultHandle;  // -1 = none
  int defaultIsFallback;
  FontCreateParams createParams;
};

struct FontModuleState {
  int up;
  DefaultFontSettings defaults;
  uint32_t ideographicSpace;  // U+3000 in the wide char code
};

FontModuleState& Font_State();

// ---- Public calls ----
int CreateFontToHandle(const char* faceName, int size, int thickness, int fontType, int charSet, int edgeSize,
                       int italic, int wantedHandle);
int Font_DeleteAll();
int Font_IsValidHandle(int font);
int Font_IsTextureCached(int font);
int Font_GetHandleSize(int font);
int Font_GetHandleSpacing(int font);
int Font_GetHandleInfo(wchar_t* faceName, int* size, int* thickness, int font, int* fontType, int* charSet,
                       int* edgeSize, int* italic);
int Font_IsFaceInstalled(const char* faceName, int charSet);
int Font_SetDefaultFace(const char* faceName, int charSet);
int Font_SetDefaultFaceW(const wchar_t* faceName, int charSet);
int Font_SetDefaultType(int fontType);
int Font_SetDefaultSize(int size);
int Font_SetDefaultThickness(int thickness);
int Font_SetDefaultSpacing(int spacing);
int Font_SetDefaultStateW(const wchar_t* faceName, int size, int thickness, int fontType, int charSet,
                          int edgeSize, int italic);
int Font_SetCacheCharCount(int count);
int Font_SetCacheUseTexture(int useTexture);
int Font_GetDefaultHandle();

// ---- Library-internal calls ----
int Font_CreateHandleW(const FontCreateParams* params, const wchar_t* faceName, int size, int thickness,
                       int fontType, int charSet, int edgeSize, int italic, int wantedHandle, int async);
int Font_SetupHandle(const FontCreateParams* params, int handle, const wchar_t* faceName, int size,
                     int thickness, int fontType, int charSet, int edgeSize, int italic, int loaderThread);
int Font_SetDeleteNotify(int font, int* target);
int Font_SetSpacing(int spacing, int font);
int Font_SetLineSpacing(int lineSpacing, int font);
int Font_SetCharCode(int charCode, int font);
int Font_GetCharCode(const FontHandleData* font);
void Font_InitCreateParams(FontCreateParams* params);
int Font_Initialize();
int Font_Terminate();
int Font_Reinitialize(int keepNone);
int Font_RecreateAll();
int Font_SetupDefault();
// The record of a font (-2 = the default font), waiting for a pending load first; null when invalid.
FontHandleData* Font_GetHandleData(int font);

}  // namespace DiVod
