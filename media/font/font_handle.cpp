/*
 * Creates, looks up, remakes and deletes font handles, and keeps the default font in step with its
 * settings. A creation reserves a handle and then fills its record through Font_SetupHandle,
 * either at once or in a loader job; lookups by callers wait until that job is done. The default
 * settings live in one static module state: setters change them and Font_SetupDefault remakes the
 * font when the live one no longer matches. Font_Initialize must run before fonts can be made,
 * though the default setters may be called earlier and their values survive the start.
 */
#include "media/font/font_handle.h"

#include <cstring>
#include <cwchar>
#include <initializer_list>

#include "media/base/async_load.h"
#include "media/base/char_code.h"
#include "media/base/code_conversion.h"
#include "media/base/log.h"
#include "media/base/memory.h"
#include "media/font/font_data.h"
#include "media/font/font_fallback.h"
#include "media/font/font_gdi.h"
#include "media/font/glyph_cache.h"
#include "media/font/glyph_rasterizer.h"
#include "media/graphics/graphics_calls.h"
#include "media/image/base_image_edit.h"
#include "media/system/system_core.h"
#include "media/system/window.h"

namespace DiVod {

namespace {

// The state is filled during static initialisation so that the default setters can run before
// Font_Initialize. The default handle starts at -1 because lookups reject negative values.
FontModuleState moduleState = [] {
  FontModuleState state{};
  state.defaults.size = 16;
  state.defaults.thickness = 6;
  state.defaults.edgeSize = 1;
  state.defaults.defaultHandle = -1;
  return state;
}();

// The row index is the module's own character set number, stored in the font; the columns give the
// code page and the number GDI uses. Row 1, for example, is code page 932 and GDI character set
// 128. A code page of 0xFFFF means that the set names none, and Font_GetCharCode then falls back
// to the narrow char code.
struct CharSetRow {
  int codePage;
  int gdiCharSet;
};
constexpr CharSetRow kCharSets[kFontCharSetCount] = {
    {0xFFFF, 1}, {932, 128}, {949, 129}, {950, 136}, {936, 134}, {1252, 0}, {32764, 0}, {65001, 1},
};

// Valid only while the handle header is the first member of FontHandleData.
FontHandleData* AsFont(HandleHeader* record) { return reinterpret_cast<FontHandleData*>(record); }

// Returns a record whose setup may still be running, which the setup code itself needs. Negative
// values are refused before the type bits are examined, so -1 and the default font's -2 find
// nothing here.
FontHandleData* LookupNoWait(int handle) {
  if (handle < 0 || ((handle & HandleTypeMask) >> HandleTypeShift) != HandleType_Font) return nullptr;
  return AsFont(Handle_LookupNoLock(handle));
}

// Waits for an asynchronous creation still running on the font.
FontHandleData* LookupLoaded(int handle) {
  FontHandleData* font = LookupNoWait(handle);
  while (font != nullptr && font->header.pendingLoads > 0) {
    const int index = font->header.loadIndex;
    // The main thread finishes the queued job itself; other threads, or a load without an index,
    // wait for it.
    if (index >= 0 && ASyncLoad_IsMainThread()) {
      ASyncLoad_CompleteNow(index);
    } else if (Handle_WaitLoaded(handle) < 0) {
      return nullptr;
    }
    // The record is looked up again because a failed job deletes its handle, which leaves the
    // earlier pointer dangling. More than one load may be pending, hence the loop.
    font = LookupNoWait(handle);
  }
  return font;
}

int SizeOrDefault(int size) { return size < 0 ? 16 : size; }
int ThicknessOrDefault(int thickness) { return thickness < 0 ? 6 : thickness; }
int TypeOrDefault(int type) { return type < 0 ? DX_FONTTYPE_NORMAL : type; }

// The default-handle variable becomes -1 when the default font is deleted (the handle manager's
// notification), unlike a caller's int, which the font's own notification sets to 1.
void BindDefaultHandleVariable(int handle) {
  moduleState.defaults.defaultHandle = handle;
  Handle_SetDeleteNotify(handle, &moduleState.defaults.defaultHandle);
}

// Sets the fields whose resting value is not zero: -1 stands for no char code override and no
// cache graph. The gdi pointer refers into the record itself, so a record must not be copied as a
// whole to another address.
void Font_InitCallback(HandleHeader* record) {
  FontHandleData* font = AsFont(record);
  font->gdi = &font->gdiState;
  font->charCodeOverride = -1;
  font->cacheGraph = -1;
  font->cacheEdgeGraph = -1;
}

// Runs for each font that is deleted, including one whose setup stopped halfway, so it has to cope
// with a partly filled record. The platform font and the kerning pairs are released only for fonts
// that did not come from font data; for the others the kerning pointer is merely cleared.
int Font_TerminateCallback(HandleHeader* record) {
  FontHandleData* font = AsFont(record);
  if (font->fromFontData == 0) FontWin_TerminateFont_PF(font);
  Font_ReleaseCache(font);
  if (font->fromFontData == 0) Mem_Free(font->kerningPairs);
  font->kerningPairs = nullptr;
  Mem_Free(font->imageCopy);
  font->imageCopy = nullptr;
  // The same limit as in Font_SetupEdgeCircle: an edge of 4 or less never had a circle image. A
  // failed allocation sets the edge size to 0 so that this test skips it.
  if (font->edgeSize > 4) BaseImage_Free(&font->edgeCircle);
  if (font->deleteNotify != nullptr) *font->deleteNotify = 1;
  return 0;
}

void Font_DumpCallback(HandleHeader* record) {
  const FontHandleData* font = AsFont(record);
  wchar_t typeName[64];
  const char* name = FontType_Name(static_cast<int>(font->fontType));
  int i = 0;
  // Widening unit by unit is enough because FontType_Name returns plain ASCII. At most 63
  // characters are taken, leaving room for the terminator.
  for (; name[i] != 0 && i < 63; ++i) typeName[i] = static_cast<wchar_t>(name[i]);
  typeName[i] = 0;
  if (font->fromFontData) {
    Log_AddFormatUtf16(
        L"Handle:0x%08x IsFontFile:true  FontName:%s FontType:%s Size:%d Thickness:%d Height:%d",
        font->header.handle, font->faceName, typeName, font->size, font->thickness, font->height);
  } else {
    Log_AddFormatUtf16(
        L"Handle:0x%08x IsFontFile:false FontName:%s FontType:%s Size:%d Thickness:%d Height:%d",
        font->header.handle, font->faceName, typeName, font->size, font->thickness, font->height);
  }
}

// The face name in the wide char code, converted from the narrow one when they differ.
struct WideName {
  wchar_t local[256];
  wchar_t* heap = nullptr;
  const wchar_t* text = nullptr;
  ~WideName() { Mem_Free(heap); }
  // Leaves text null for a null name, which counts as success. When both codes are equal, text
  // points at the caller's own string; otherwise it points into this object, so it must not be
  // used after either is gone. Results larger than the local buffer go to the heap, and -1 means
  // that allocation failed.
  int Convert(const char* name) {
    if (name == nullptr) return 0;
    const CharCode narrow = Base_GetNarrowCharCode();
    const CharCode wide = Base_GetWideCharCode();
    if (narrow == wide) {
      text = reinterpret_cast<const wchar_t*>(name);
      return 0;
    }
    const int bytes = CharCode_MeasureConvertedString(name, -1, narrow, wide);
    wchar_t* target = local;
    if (bytes > static_cast<int>(sizeof(local))) {
      heap = static_cast<wchar_t*>(DV_ALLOC(static_cast<size_t>(bytes)));
      if (heap == nullptr) return -1;
      target = heap;
    }
    CharCode_ConvertString(name, -1, narrow, target, bytes > 0 ? bytes : static_cast<int>(sizeof(local)),
                           wide);
    text = target;
    return 0;
  }
};

// Reads the parameters in exactly the order Font_CreateHandleW packs them: creation block, handle,
// face name, then the six integers size, thickness, type, character set, edge size and italic. A
// change on one side has to be made on the other as well.
int SetupHandleJob(AsyncLoadData* job) {
  const unsigned char* parameters = ASyncLoad_Parameters(job);
  int offset = 0;
  int blockSize = 0;
  const void* block = ASyncLoad_GetBlock(parameters, &offset, &blockSize);
  FontCreateParams params{};
  if (block != nullptr && blockSize == static_cast<int>(sizeof(params)))
    std::memcpy(&params, block, sizeof(params));
  const int handle = ASyncLoad_GetInt(parameters, &offset);
  const wchar_t* face = ASyncLoad_GetString(parameters, &offset);
  int values[6];
  for (int& value : values) value = ASyncLoad_GetInt(parameters, &offset);
  const int result = Font_SetupHandle(&params, handle, face, values[0], values[1], values[2], values[3],
                                      values[4], values[5], 1);
  // The result is stored before the pending load ends, so a thread that was waiting on the font
  // finds it in place. A failed font is deleted only after that, once its load no longer counts as
  // pending.
  if (FontHandleData* font = LookupNoWait(handle)) font->header.resultWord = result;
  Handle_EndPendingLoad(handle);
  if (result < 0) Handle_Delete(handle);
  return result;
}

void RunSetupDefaultWhenUp() {
  if (moduleState.up) Font_SetupDefault();
}

// The target must hold 256 units: at most 255 are copied and a terminator follows. A null source
// gives an empty name, which Font_SetupDefault takes as matching whichever face the live font has.
int CopyFaceName(wchar_t* target, const wchar_t* source) {
  target[0] = 0;
  if (source == nullptr) return 0;
  int i = 0;
  for (; i < 255 && source[i] != 0; ++i) target[i] = source[i];
  target[i] = 0;
  return 0;
}

}  // namespace

FontModuleState& Font_State() { return moduleState; }

// Bits 4 and 5 of the type select the factor. For type 0x22 the shifted value is 2, so the result
// is 8; a type below 16 gives 1.
int FontType_Scale(int type) {
  switch ((type >> 4) & 3) {
    case 1:
      return 4;
    case 2:
      return 8;
    case 3:
      return 16;
    default:
      return 1;
  }
}

const char* FontType_Name(int type) {
  switch (type) {
    case DX_FONTTYPE_NORMAL:
      return "DX_FONTTYPE_NORMAL";
    case DX_FONTTYPE_EDGE:
      return "DX_FONTTYPE_EDGE";
    case DX_FONTTYPE_ANTIALIASING:
      return "DX_FONTTYPE_ANTIALIASING";
    case DX_FONTTYPE_ANTIALIASING_EDGE:
      return "DX_FONTTYPE_ANTIALIASING_EDGE";
    case DX_FONTTYPE_ANTIALIASING_4X4:
      return "DX_FONTTYPE_ANTIALIASING_4X4";
    case DX_FONTTYPE_ANTIALIASING_EDGE_4X4:
      return "DX_FONTTYPE_ANTIALIASING_EDGE_4X4";
    case DX_FONTTYPE_ANTIALIASING_8X8:
      return "DX_FONTTYPE_ANTIALIASING_8X8";
    case DX_FONTTYPE_ANTIALIASING_EDGE_8X8:
      return "DX_FONTTYPE_ANTIALIASING_EDGE_8X8";
    case DX_FONTTYPE_ANTIALIASING_16X16:
      return "DX_FONTTYPE_ANTIALIASING_16X16";
    case DX_FONTTYPE_ANTIALIASING_EDGE_16X16:
      return "DX_FONTTYPE_ANTIALIASING_EDGE_16X16";
    default:
      return "Null";
  }
}

// Solves for the extra height from the share of the first height that is leading. With base 32,
// first height 37 and leading 6, the ratio is 6/37 - 1 = -0.838, the quotient -38.19 is cut to
// -38, and the result is -(-38 + 32) = 6. A first height of zero or less gives no adjustment.
int Font_SizeAdjustment(int baseHeight, int firstHeight, int leading) {
  if (firstHeight <= 0) return 0;
  const float c = static_cast<float>(baseHeight);
  const float ratio = static_cast<float>(leading) / static_cast<float>(firstHeight) - 1.0f;
  const float quotient = c / ratio;
  return -(static_cast<int>(quotient) + baseHeight);
}

// Numbers outside the table give 0xFFFF, the same value as a set without a code page of its own.
int CharSet_CodePage(int charSet) {
  return charSet >= 0 && charSet < kFontCharSetCount ? kCharSets[charSet].codePage : 0xFFFF;
}
int CharSet_GdiCharSet(int charSet) {
  return charSet >= 0 && charSet < kFontCharSetCount ? kCharSets[charSet].gdiCharSet : 1;
}

// The handle -2 stands for the default font, which is brought up to date with its settings on the
// way, so this call can delete and create a font. A record pointer obtained earlier for the
// default font may therefore be invalid afterwards. Null means a bad handle, a failed load, or -2
// while the module is down.
FontHandleData* Font_GetHandleData(int font) {
  if (font == -2) {
    if (!moduleState.up) return nullptr;
    Font_SetupDefault();
    font = moduleState.defaults.defaultHandle;
  }
  return LookupLoaded(font);
}

// The override set on the font wins, then the code page of its character set, then the program's
// narrow char code. A font of character set 1 without an override answers 932.
int Font_GetCharCode(const FontHandleData* font) {
  if (font->charCodeOverride >= 0) return font->charCodeOverride;
  if (font->charSetCodePage != 0xFFFF) return font->charSetCodePage;
  return Base_GetNarrowCharCode();
}

void Font_InitCreateParams(FontCreateParams* params) { *params = moduleState.defaults.createParams; }

// The converted name lives only until this function returns.
int CreateFontToHandle(const char* faceName, int size, int thickness, int fontType, int charSet, int edgeSize,
                       int italic, int wantedHandle) {
  WideName name;
  if (name.Convert(faceName) != 0) return -1;
  FontCreateParams params;
  Font_InitCreateParams(&params);
  return Font_CreateHandleW(&params, name.text, size, thickness, fontType, charSet, edgeSize, italic,
                            wantedHandle, System_IsAsyncLoadOn());
}

// Returns the handle, or -1 with nothing left behind. In asynchronous mode the handle comes back
// before the font is set up, and a failure shows only later, when the job deletes it; the lookups
// used by the queries and setters wait for the job.
int Font_CreateHandleW(const FontCreateParams* params, const wchar_t* faceName, int size, int thickness,
                       int fontType, int charSet, int edgeSize, int italic, int wantedHandle, int async) {
  Window_WaitIfInactive();
  if (!moduleState.up) return -1;
  const int handle = Handle_Create(HandleType_Font, 0, wantedHandle);
  if (handle == -1) return -1;
  if (async) {
    // The order of these writes is the format SetupHandleJob reads back.
    auto pack = [&](unsigned char* buffer, int* offset) {
      if (ASyncLoad_PutBlock(buffer, offset, params, sizeof(*params)) != 0) return -1;
      ASyncLoad_PutInt(buffer, offset, handle);
      if (ASyncLoad_PutString(buffer, offset, faceName) != 0) return -1;
      for (int value : {size, thickness, fontType, charSet, edgeSize, italic})
        ASyncLoad_PutInt(buffer, offset, value);
      return 0;
    };
    if (ASyncLoad_QueuePacked(handle, SetupHandleJob, pack) == 0) return handle;
    Handle_Delete(handle);
    return -1;
  }
  if (Font_SetupHandle(params, handle, faceName, size, thickness, fontType, charSet, edgeSize, italic, 0) <
      0) {
    Handle_Delete(handle);
    return -1;
  }
  return handle;
}

// Only edges wider than 4 use a circle image. Its side leaves one pixel for the centre: an edge of
// 5 gives an 11 x 11 image with the centre at (5, 5) and radius 5, touching both borders at 0 and
// 10.
int Font_SetupEdgeCircle(FontHandleData* font) {
  if (font->edgeSize <= 4) return 0;
  const int side = 2 * font->edgeSize + 1;
  if (BaseImage_AllocPal8(side, side, &font->edgeCircle, 0) < 0) {
    font->edgeSize = 0;  // nothing to free on deletion
    return -1;
  }
  font->edgeCircle.format.palette[1] = 0xFFFFFFFFu;
  std::memset(font->edgeCircle.pixels, 0, static_cast<size_t>(font->edgeCircle.pitch) * side);
  BaseImage_DrawCircle(&font->edgeCircle, font->edgeSize, font->edgeSize, font->edgeSize, 255, 255, 255, 255,
                       1);
  return 0;
}

// Fills the record behind an existing handle and resets spacing, line spacing, char code override
// and delete notify, so callers that remake a font must put those back afterwards. On failure the
// handle is left in place, and the caller deletes it, which also frees an edge circle already
// made.
int Font_SetupHandle(const FontCreateParams* params, int handle, const wchar_t* faceName, int size,
                     int thickness, int fontType, int charSet, int edgeSize, int italic, int loaderThread) {
  // The lookup must not wait: inside a loader job the font's load is still pending, and it ends
  // only after this function returns.
  FontHandleData* font = LookupNoWait(handle);
  if (font == nullptr) return -1;
  fontType = TypeOrDefault(fontType);
  // On an 8-bit screen types 2 and 3 lose bit 1 and become 0 and 1, so an edge is kept while the
  // smoothing goes.
  if (ScreenMode_GetColorBitDepth() == 8 && (fontType == 2 || fontType == 3)) fontType &= ~2;

  int checkFace = 0;
  // A number above 7 means no particular set was asked for: the base setting is used, and the
  // platform is told to check the face against it. A negative number becomes 0 without that check.
  if (charSet > 7) {
    charSet = Base_GetCharSet();
    checkFace = 1;
  }
  if (charSet < 0) charSet = 0;
  font->charSetCodePage = static_cast<uint16_t>(CharSet_CodePage(charSet));
  font->size = static_cast<uint16_t>(SizeOrDefault(size));
  font->thickness = static_cast<uint16_t>(ThicknessOrDefault(thickness));
  font->italic = static_cast<uint8_t>(italic != 0);
  font->charSet = static_cast<uint16_t>(charSet);
  font->fontType = static_cast<uint32_t>(fontType);
  // A type without an edge stores 0 whatever was passed; with an edge, a negative size means 1.
  font->edgeSize = FontType_HasEdge(fontType) ? (edgeSize < 0 ? 1 : edgeSize) : 0;
  font->spacing = 0;
  font->lineSpacingSet = 0;
  font->lineSpacing = 0;
  font->charCodeOverride = -1;
  font->deleteNotify = nullptr;
  font->fromFontData = 0;
  CopyFaceName(font->faceName, faceName);

  if (Font_SetupEdgeCircle(font) < 0) return -1;
  if (g_FontPlatform.createFont(params, font, checkFace) < 0) return -1;
  // Converted after createFont, which receives this same record, so the narrow name matches
  // whatever face name the record holds by then.
  CharCode_ConvertString(font->faceName, -1, Base_GetWideCharCode(), font->faceNameNarrow,
                         sizeof(font->faceNameNarrow), Base_GetNarrowCharCode());
  if (Font_SetupCache(params, font, loaderThread) < 0) {
    FontWin_DeleteFont_PF(font);
    return -1;
  }
  return 0;
}

// ---- Queries ----

int Font_IsValidHandle(int font) { return Font_GetHandleData(font) != nullptr ? 1 : 0; }

// A bad handle gives -1, which is also nonzero; compare the result rather than using it as a plain
// condition.
int Font_IsTextureCached(int font) {
  const FontHandleData* record = Font_GetHandleData(font);
  return record == nullptr ? -1 : record->useTexture;
}

int Font_GetHandleSize(int font) {
  const FontHandleData* record = Font_GetHandleData(font);
  return record == nullptr ? -1 : record->size;
}

int Font_GetHandleSpacing(int font) {
  const FontHandleData* record = Font_GetHandleData(font);
  return record == nullptr ? -1 : record->spacing;
}

int Font_GetHandleInfo(wchar_t* faceName, int* size, int* thickness, int font, int* fontType, int* charSet,
                       int* edgeSize, int* italic) {
  const FontHandleData* record = Font_GetHandleData(font);
  if (record == nullptr) return -1;
  // Copies the whole name array, not just up to the terminator, so the caller's buffer must be as
  // large as the record's.
  if (faceName != nullptr) std::memcpy(faceName, record->faceName, sizeof(record->faceName));
  if (size != nullptr) *size = record->size;
  if (thickness != nullptr) *thickness = record->thickness;
  if (fontType != nullptr) *fontType = static_cast<int>(record->fontType);
  if (charSet != nullptr) *charSet = record->charSet;
  if (edgeSize != nullptr) *edgeSize = record->edgeSize;
  if (italic != nullptr) *italic = record->italic;
  return 0;
}

int Font_GetDefaultHandle() {
  if (moduleState.up) Font_SetupDefault();
  return moduleState.defaults.defaultHandle;
}

// ---- Per-font settings ----

int Font_SetDeleteNotify(int font, int* target) {
  FontHandleData* record = Font_GetHandleData(font);
  if (record == nullptr) return -1;
  // Only one target is kept per font, and a later call replaces it. The address is written when
  // the font is deleted, so it must stay valid until then or be withdrawn by passing null.
  record->deleteNotify = target;
  if (target != nullptr) *target = 0;
  return 0;
}

int Font_SetSpacing(int spacing, int font) {
  FontHandleData* record = Font_GetHandleData(font);
  if (record == nullptr) return -1;
  record->spacing = spacing;
  return 0;
}

int Font_SetLineSpacing(int lineSpacing, int font) {
  FontHandleData* record = Font_GetHandleData(font);
  if (record == nullptr) return -1;
  record->lineSpacing = lineSpacing;
  record->lineSpacingSet = 1;
  return 0;
}

int Font_SetCharCode(int charCode, int font) {
  FontHandleData* record = Font_GetHandleData(font);
  if (record == nullptr) return -1;
  record->charCodeOverride = charCode < 0 ? -1 : charCode;
  return 0;
}

// ---- Default settings ----

int Font_SetDefaultFaceW(const wchar_t* faceName, int charSet) {
  DefaultFontSettings& defaults = moduleState.defaults;
  CopyFaceName(defaults.faceName, faceName);
  // The flag forces a remake even when the live font agrees in everything else. It is only raised
  // here; Font_SetupDefault lowers it after the next attempt.
  if (charSet != defaults.charSet) defaults.charSetChanged = 1;
  defaults.charSet = charSet;
  if (!moduleState.up) {
    defaults.faceSetBeforeStart = 1;
    defaults.charSetSetBeforeStart = 1;
  }
  RunSetupDefaultWhenUp();
  return 0;
}

int Font_SetDefaultFace(const char* faceName, int charSet) {
  WideName name;
  if (name.Convert(faceName) != 0) return -1;
  return Font_SetDefaultFaceW(name.text, charSet);
}

int Font_SetDefaultType(int fontType) {
  moduleState.defaults.type = TypeOrDefault(fontType);
  if (!moduleState.up) moduleState.defaults.typeSetBeforeStart = 1;
  RunSetupDefaultWhenUp();
  return 0;
}

int Font_SetDefaultSize(int size) {
  moduleState.defaults.size = SizeOrDefault(size);
  if (!moduleState.up) moduleState.defaults.sizeSetBeforeStart = 1;
  RunSetupDefaultWhenUp();
  return 0;
}

int Font_SetDefaultThickness(int thickness) {
  moduleState.defaults.thickness = ThicknessOrDefault(thickness);
  if (!moduleState.up) moduleState.defaults.thicknessSetBeforeStart = 1;
  RunSetupDefaultWhenUp();
  return 0;
}

int Font_SetDefaultSpacing(int spacing) {
  // Spacing is not among the properties Font_SetupDefault compares, so changing it does not remake
  // the font. The value is written to the live font directly, after that font has been made if it
  // was absent.
  moduleState.defaults.spacing = spacing;
  if (!moduleState.up) {
    moduleState.defaults.spacingSetBeforeStart = 1;
    return 0;
  }
  Font_SetupDefault();
  if (moduleState.defaults.defaultHandle != -1) Font_SetSpacing(spacing, moduleState.defaults.defaultHandle);
  return 0;
}

int Font_SetDefaultStateW(const wchar_t* faceName, int size, int thickness, int fontType, int charSet,
                          int edgeSize, int italic) {
  DefaultFontSettings& defaults = moduleState.defaults;
  CopyFaceName(defaults.faceName, faceName);
  if (charSet != defaults.charSet) defaults.charSetChanged = 1;
  defaults.charSet = charSet;
  defaults.size = size < 0 ? 16 : size;
  defaults.thickness = thickness < 0 ? 6 : thickness;
  defaults.edgeSize = edgeSize < 0 ? 1 : edgeSize;
  // An edge size above 1 turns the edge bit on by itself: type 2 with an edge size of 3 becomes
  // type 3. An edge size of 1 leaves the type as given.
  defaults.type = (fontType < 0 ? DX_FONTTYPE_NORMAL : fontType) | (edgeSize > 1 ? 1 : 0);
  defaults.italic = italic;
  if (!moduleState.up) {
    defaults.faceSetBeforeStart = defaults.sizeSetBeforeStart = defaults.thicknessSetBeforeStart = 1;
    defaults.typeSetBeforeStart = defaults.charSetSetBeforeStart = defaults.edgeSizeSetBeforeStart = 1;
    defaults.italicSetBeforeStart = 1;
  }
  RunSetupDefaultWhenUp();
  return 0;
}

// Takes effect for fonts made afterwards; neither this nor the texture setting makes
// Font_SetupDefault remake the live default font.
int Font_SetCacheCharCount(int count) {
  moduleState.defaults.createParams.cacheCharCount = count;
  return 0;
}

// Stored the other way round: 0 asks for memory images only.
int Font_SetCacheUseTexture(int useTexture) {
  moduleState.defaults.createParams.memoryImageOnly = useTexture != 0 ? 0 : 1;
  return 0;
}

// ---- The default font ----

int Font_SetupDefault() {
  DefaultFontSettings& defaults = moduleState.defaults;
  // A live default font is kept if it still matches the settings. The comparison applies the same
  // defaults for negative values as the setup does, so a size of -1 matches a font of size 16.
  if (FontHandleData* font = LookupLoaded(defaults.defaultHandle)) {
    const int type = TypeOrDefault(defaults.type);
    const int size = SizeOrDefault(defaults.size);
    const int thickness = ThicknessOrDefault(defaults.thickness);
    // The fallback font is kept while the settings change, as long as its glyph graphs live.
    if (defaults.defaultIsFallback && Font_FallbackGlyphsExist()) return 0;
    const bool sameFace = defaults.faceName[0] == 0 || std::wcscmp(defaults.faceName, font->faceName) == 0;
    // The edge size matters only for a type that has an edge; other fonts store 0, which would
    // otherwise differ from the default setting of 1.
    const bool sameEdge = !FontType_HasEdge(type) || defaults.edgeSize == font->edgeSize;
    if (sameFace && type == static_cast<int>(font->fontType) && size == font->size &&
        thickness == font->thickness && !defaults.charSetChanged && sameEdge &&
        (defaults.italic != 0) == (font->italic != 0)) {
      return 0;
    }
    // The deletion sets the bound default handle variable to -1, so a failure further down leaves
    // no stale handle behind.
    Handle_Delete(defaults.defaultHandle);
  }
  const int handle = Handle_Create(HandleType_Font, 0, -1);
  if (handle == -1) return -1;
  const int type = TypeOrDefault(defaults.type);
  if (Font_SetupHandle(&defaults.createParams, handle, defaults.faceName, defaults.size, defaults.thickness,
                       type, defaults.charSet, FontType_HasEdge(type) ? defaults.edgeSize : -1,
                       defaults.italic, 0) < 0) {
    Handle_Delete(handle);
    // Lowered on this path as well, because a flag left up would force another attempt as soon as
    // a normal default font existed.
    defaults.charSetChanged = 0;
    // GDI cannot make it: the built-in fallback font stands in and is kept from now on.
    const int fallback = Font_CreateFallbackFont();
    if (fallback < 0) return -1;
    defaults.defaultIsFallback = 1;
    BindDefaultHandleVariable(fallback);
    return 0;
  }
  defaults.charSetChanged = 0;
  defaults.defaultIsFallback = 0;
  Font_SetSpacing(defaults.spacing, handle);
  if (defaults.lineSpacingSet) Font_SetLineSpacing(defaults.lineSpacing, handle);
  // Bound last, once the font is complete; from here on its deletion resets the variable.
  BindDefaultHandleVariable(handle);
  return 0;
}

// ---- Module start and end ----

int Font_Initialize() {
  if (moduleState.up) return -1;
  // Raised before anything is made, since Font_CreateHandleW, reached through Font_Reinitialize
  // below, refuses to work while the module is down.
  moduleState.up = 1;
  Handle_RegisterType(HandleType_Font, sizeof(FontHandleData), kFontHandleMaximum, Font_InitCallback,
                      Font_TerminateCallback, Font_DumpCallback, L"Font");
  CharCode_SetDefaults();
  moduleState.ideographicSpace = 0x3000;
  // The full-width space is U+3000 in UTF-16 of either byte order; for another wide char code it
  // is converted once here.
  if (Base_GetWideCharCode() != kCharCodeUtf16Le && Base_GetWideCharCode() != kCharCodeUtf16Be) {
    moduleState.ideographicSpace = CharCode_ConvertChar(0x3000, kCharCodeUtf16Le, Base_GetWideCharCode());
  }
  // Settings chosen before the start are kept and the rest get their standard values. The marks
  // are then cleared, so a later start after Font_Terminate does not take old settings for new
  // ones.
  DefaultFontSettings& defaults = moduleState.defaults;
  if (!defaults.faceSetBeforeStart) defaults.faceName[0] = 0;
  if (!defaults.typeSetBeforeStart) defaults.type = DX_FONTTYPE_NORMAL;
  if (!defaults.sizeSetBeforeStart) defaults.size = 16;
  if (!defaults.thicknessSetBeforeStart) defaults.thickness = 6;
  if (!defaults.charSetSetBeforeStart) {
    defaults.charSet = Base_GetCharSet();
    defaults.charSetChanged = 1;
  }
  if (!defaults.edgeSizeSetBeforeStart) defaults.edgeSize = 1;
  if (!defaults.italicSetBeforeStart) defaults.italic = 0;
  if (!defaults.spacingSetBeforeStart) defaults.spacing = 0;
  defaults.lineSpacingSet = 0;
  defaults.faceSetBeforeStart = defaults.sizeSetBeforeStart = defaults.thicknessSetBeforeStart = 0;
  defaults.typeSetBeforeStart = defaults.charSetSetBeforeStart = defaults.edgeSizeSetBeforeStart = 0;
  defaults.italicSetBeforeStart = defaults.spacingSetBeforeStart = 0;
  Font_BuildRasterizerTables();
  Font_Reinitialize(0);
  return 0;
}

// Deletes every font and, unless keepNone is set, makes a default font again. The return value is
// 0 even if that creation fails; the default handle is then -1, and the next use of the default
// font tries again.
int Font_Reinitialize(int keepNone) {
  Log_AddUtf16(u"フォントの初期化を行います\n");
  Log_Indent();
  DefaultFontSettings& defaults = moduleState.defaults;
  wchar_t face[256] = {0};
  int size = defaults.size, thickness = defaults.thickness, charSet = defaults.charSet;
  int italic = defaults.italic, edgeSize = defaults.edgeSize, type = defaults.type;
  // The properties are copied before the deletion below destroys the record. Those of the live
  // font are preferred over the settings, which may have moved on since it was made.
  if (const FontHandleData* font = LookupLoaded(defaults.defaultHandle)) {
    std::memcpy(face, font->faceName, sizeof(face));
    size = font->size;
    thickness = font->thickness;
    charSet = font->charSet;
    italic = font->italic;
    edgeSize = font->edgeSize;
    type = static_cast<int>(font->fontType);
  } else {
    std::memcpy(face, defaults.faceName, sizeof(face));
  }
  Handle_DeleteAllOfType(HandleType_Font, nullptr);
  defaults.defaultHandle = -1;
  // The fallback font went with the others: the next default font is asked of GDI again.
  defaults.defaultIsFallback = 0;
  if (!keepNone) {
    FontCreateParams params;
    Font_InitCreateParams(&params);
    const int handle = Font_CreateHandleW(&params, face, size, thickness, type, charSet,
                                          FontType_HasEdge(type) ? edgeSize : -1, italic, -1, 0);
    if (handle != -1) {
      // The changed-character-set flag the start sets stays up: the first use of the default font
      // makes it again, as a setter's change would.
      Font_SetSpacing(defaults.spacing, handle);
      BindDefaultHandleVariable(handle);
    }
  }
  Log_Unindent();
  Log_AddUtf16(u"フォントの初期化は正常に終了しました\n");
  return 0;
}

int Font_DeleteAll() { return Font_Reinitialize(0); }

// The order matters: the fonts go first, then the fallback graphs they may refer to, and the
// handle type is unregistered only when no font is left.
int Font_Terminate() {
  if (!moduleState.up) return -1;
  Font_Reinitialize(1);
  Font_ReleaseFallback();
  Handle_UnregisterType(HandleType_Font);
  moduleState.up = 0;
  return 0;
}

namespace {

// Makes a font-data font again from its own image under the same handle value, keeping its
// settings; a font that cannot be made again is deleted (its delete notify fires).
void RecreateFromFontData(int handle, FontHandleData* font) {
  // The image needs a copy of its own because deleting the handle frees imageCopy along with the
  // font. If the copy cannot be allocated, the old font stays untouched.
  const size_t size = static_cast<size_t>(font->imageSize);
  void* image = DV_ALLOC(size);
  if (image == nullptr) {
    Log_AddUtf16(u"フォントファイルイメージを一時的に保存するメモリ領域の確保に失敗しました\n");
    return;
  }
  std::memcpy(image, font->imageCopy, size);
  const int edgeSize = font->edgeSize, spacing = font->spacing;
  const int lineSpacing = font->lineSpacing, lineSpacingSet = font->lineSpacingSet;
  const int charCodeOverride = font->charCodeOverride;
  const int imageGlyphCount = font->imageGlyphCount;
  FontGlyphSlot imageGlyphs[kFontImageGlyphCount];
  std::memcpy(imageGlyphs, font->imageGlyphs, sizeof(imageGlyphs));
  // Must be read before the deletion, which resets the default handle variable to -1.
  const bool wasDefault = handle == moduleState.defaults.defaultHandle;
  int* deleteNotify = font->deleteNotify;
  // Withdrawn so that the deletion does not report the font as gone; it is put back on the new
  // record, or fired by hand if the remake fails.
  font->deleteNotify = nullptr;
  Handle_Delete(handle);
  FontCreateParams params;
  Font_InitCreateParams(&params);
  if (Handle_Create(HandleType_Font, 0, handle) != handle ||
      Font_SetupFromFontData(&params, handle, image, size, edgeSize, 0) < 0) {
    if (LookupNoWait(handle) != nullptr) Handle_Delete(handle);
    if (deleteNotify != nullptr) *deleteNotify = 1;
    Mem_Free(image);
    return;
  }
  // The temporary image can go at once: the remade font does not depend on this block.
  Mem_Free(image);
  FontHandleData* remade = LookupNoWait(handle);
  remade->spacing = spacing;
  remade->lineSpacing = lineSpacing;
  remade->lineSpacingSet = lineSpacingSet;
  remade->charCodeOverride = charCodeOverride;
  // The image glyphs were added after the font was made from its data, so they are carried over
  // from the saved slots.
  remade->imageGlyphCount = imageGlyphCount;
  std::memcpy(remade->imageGlyphs, imageGlyphs, sizeof(imageGlyphs));
  remade->deleteNotify = deleteNotify;
  if (wasDefault) BindDefaultHandleVariable(handle);
}

}  // namespace

int Font_RecreateAll() {
  if (!moduleState.up) return -1;
  const HandleTypeEntry& table = HandleTypeTable[HandleType_Font];
  if (table.count == 0) return 0;
  // The bounds are copied because table refers to the live entry, and the loop deletes and creates
  // handles in it.
  const int lowest = table.lowest;
  const int highest = table.highest;
  for (int slot = lowest; slot <= highest; ++slot) {
    const HandleHeader* record = table.slots[slot];
    if (record == nullptr) continue;
    // The handle value is taken before the waiting lookup, since a load that fails during the wait
    // deletes this record.
    const int handle = record->handle;
    FontHandleData* font = LookupLoaded(handle);
    if (font == nullptr) continue;
    if (font->fromFontData) {
      RecreateFromFontData(handle, font);
      continue;
    }
    const int edgeSize = font->edgeSize, spacing = font->spacing;
    const int lineSpacing = font->lineSpacing, lineSpacingSet = font->lineSpacingSet;
    const int charCodeOverride = font->charCodeOverride;
    wchar_t face[256];
    std::memcpy(face, font->faceName, sizeof(face));
    const int size = font->size, thickness = font->thickness, type = static_cast<int>(font->fontType);
    const int charSet = font->charSet, italic = font->italic;
    const bool wasDefault = handle == moduleState.defaults.defaultHandle;
    int* deleteNotify = font->deleteNotify;
    font->deleteNotify = nullptr;  // the same handle value lives on
    Handle_Delete(handle);
    // Asking for the same handle value keeps the handles held by callers valid, although the
    // record behind them is new.
    if (Handle_Create(HandleType_Font, 0, handle) != handle) continue;
    FontCreateParams params;
    Font_InitCreateParams(&params);
    if (Font_SetupHandle(&params, handle, face, size, thickness, type, charSet, edgeSize, italic, 0) < 0) {
      Handle_Delete(handle);
      if (deleteNotify != nullptr) *deleteNotify = 1;
      continue;
    }
    FontHandleData* remade = LookupNoWait(handle);
    remade->spacing = spacing;
    // Font_SetupHandle has already cleared the line spacing, so only a value that was set
    // explicitly needs restoring.
    if (lineSpacingSet) {
      remade->lineSpacing = lineSpacing;
      remade->lineSpacingSet = 1;
    }
    remade->charCodeOverride = charCodeOverride;
    remade->deleteNotify = deleteNotify;
    if (wasDefault) BindDefaultHandleVariable(handle);
  }
  return 0;
}

}  // namespace DiVod
