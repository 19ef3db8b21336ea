/*
 * Asks the Direct3D 11 device which texture and depth formats it supports and records, for each
 * numeric format code, the DXGI format to use, with substitutes where a preferred one is missing.
 * The results go into g_D3D11FormatSet, while the size and render-target limits of the feature
 * level go into g_GraphicsSystem. Graphics_D3D11_ChooseFormats is the full start: it rebuilds the
 * device and the window's target, then hands over to Graphics_D3D11_ChooseFormatSet, which needs a
 * live device. Within the choice, order matters, since later codes copy the entries of earlier
 * ones. Two lookups by DXGI format, for the name and for the pixel layout, serve the log and the
 * image code.
 */
#include "media/windows/d3d11/d3d11_formats.h"

#include <initializer_list>
#include <string>

#include "media/base/log.h"
#include "media/graphics/graphics_calls.h"
#include "media/graphics/graphics_system.h"
#include "media/image/color_data.h"
#include "media/system/window.h"
#include "media/windows/d3d11/d3d11_api.h"
#include "media/windows/d3d11/d3d11_state_cache.h"
#include "media/windows/d3d11/d3d11_target_window.h"

namespace DiVod {

// Zero-filled at start, and DXGI_FORMAT_UNKNOWN is 0, so every code reads as unknown until the
// choice has run.
D3D11FormatSet g_D3D11FormatSet = {};

namespace {

constexpr UINT kTexture = D3D11_FORMAT_SUPPORT_TEXTURE2D;
// A drawable graph is both rendered into and sampled later, so its format has to offer both uses.
constexpr UINT kDrawable = D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_RENDER_TARGET;
constexpr UINT kDepth = D3D11_FORMAT_SUPPORT_DEPTH_STENCIL;

// All requested bits must be present: a format that can be sampled but not rendered to fails
// kDrawable. A failed query counts as no support, which is how Direct3D reports formats it does
// not know.
bool Passes(DXGI_FORMAT format, UINT bits) {
  UINT support = 0;
  return D3D11Dev_CheckFormatSupport(format, &support) >= 0 && (support & bits) == bits;
}

// The first candidate that passes, or DXGI_FORMAT_UNKNOWN.
DXGI_FORMAT FirstPassing(std::initializer_list<DXGI_FORMAT> candidates, UINT bits) {
  // The order of a list is the order of preference. With R8, R8G8, R8G8B8A8 the wider formats,
  // which cost more memory, are reached only when the narrower ones fail.
  for (DXGI_FORMAT candidate : candidates) {
    if (Passes(candidate, bits)) return candidate;
  }
  return DXGI_FORMAT_UNKNOWN;
}

// The formatted log ends the line itself.
void LogFormat(const wchar_t* format, DXGI_FORMAT chosen) {
  Log_AddFormatWide(format, D3D11_FormatName(chosen));
}

// A compressed format: the candidate or the fall-back code's format, logged as usable or not.
void ChooseCompressed(int code, DXGI_FORMAT candidate, int fallbackCode, const wchar_t* heading) {
  // The fall-back entry is read from the table at once, so its code must have been chosen before
  // this call. An UNKNOWN candidate skips the device query and always takes the fall-back.
  DXGI_FORMAT* formats = g_D3D11FormatSet.TextureFormat;
  const bool usable = candidate != DXGI_FORMAT_UNKNOWN && Passes(candidate, kTexture);
  formats[code] = usable ? candidate : formats[fallbackCode];
  // The heading and its outcome are one line, written by one append.
  if (usable) {
    Log_AddFormatWide(L"%s %s です", heading, D3D11_FormatName(candidate));
  } else {
    // The log calls the compressed format unusable, yet the code itself still maps to the
    // fall-back format chosen above.
    Log_AddFormatWide(L"%s使えません", heading);
  }
}

// An initializer_list does not own its elements. They last here because the table is initialised
// in place at namespace scope; a ListedCode filled later by assignment from a braced list would
// point at an array that has already ended.
struct ListedCode {
  std::initializer_list<DXGI_FORMAT> candidates;
  const wchar_t* kind;
  // The plain "none" line puts a space between "使用できる" and the kind.
  bool spacedNone;
};

// Codes 24-34 (plain) and their drawable twins 38-48 share their candidates and kinds.
const ListedCode kListedCodes[11] = {
    {{DXGI_FORMAT_R16G16B16A16_UNORM}, L"ABGR 整数 16 ビット型", true},
    {{DXGI_FORMAT_R16G16B16A16_FLOAT}, L"ABGR 浮動小数点 16 ビット型", false},
    {{DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT}, L"ABGR 浮動小数点 32 ビット型", false},
    {{DXGI_FORMAT_R8_UNORM, DXGI_FORMAT_R8G8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM}, L"１チャンネル整数 8 ビット型", false},
    {{DXGI_FORMAT_R16_UNORM, DXGI_FORMAT_R16G16_UNORM, DXGI_FORMAT_R16G16B16A16_UNORM}, L"１チャンネル整数 16 ビット型",
     false},
    {{DXGI_FORMAT_R16_FLOAT, DXGI_FORMAT_R16G16_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT},
     L"１チャンネル浮動小数点 16 ビット型", false},
    {{DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_R32G32_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT},
     L"１チャンネル浮動小数点 32 ビット型", false},
    {{DXGI_FORMAT_R8G8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM}, L"２チャンネル整数 8 ビット型", false},
    {{DXGI_FORMAT_R16G16_UNORM, DXGI_FORMAT_R16G16B16A16_UNORM}, L"２チャンネル整数 16 ビット型", false},
    {{DXGI_FORMAT_R16G16_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT},
     L"２チャンネル浮動小数点 16 ビット型", false},
    {{DXGI_FORMAT_R32G32_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT},
     L"２チャンネル浮動小数点 32 ビット型", false},
};

// Index i of the table serves code 24 + i as a plain texture and 38 + i as a drawable one, so only
// the required support bits and the log text differ.
void ChooseListed(int code, const ListedCode& listed, bool drawable) {
  const DXGI_FORMAT chosen = FirstPassing(listed.candidates, drawable ? kDrawable : kTexture);
  // There is no substitute here: when no candidate passes, the entry stays DXGI_FORMAT_UNKNOWN,
  // and code that reads it has to expect that.
  g_D3D11FormatSet.TextureFormat[code] = chosen;
  // "描画用" goes before the kind, with a space before the Latin ones.
  const std::wstring kind = std::wstring(drawable ? (listed.kind[0] == L'A' ? L"描画用 " : L"描画用") : L"") +
                            listed.kind;
  if (chosen != DXGI_FORMAT_UNKNOWN) {
    Log_AddFormatWide(L"%sカラーフォーマットは %s です", kind.c_str(), D3D11_FormatName(chosen));
  } else {
    const wchar_t* lead = !drawable && listed.spacedNone ? L"使用できる " : L"使用できる";
    Log_AddFormatWide(L"%s%sカラーフォーマットがありませんでした", lead, kind.c_str());
  }
}

// Fills index 0, 1 and 2 for 16, 24 and 32 bits, each with a texture, a shader view and a depth
// view format that belong together. The depths are settled in ascending order because each one
// falls back to the one before.
void ChooseDepth() {
  D3D11FormatSet& set = g_D3D11FormatSet;
  set.DepthTextureFormat[0] = DXGI_FORMAT_D16_UNORM;
  set.DepthShaderViewFormat[0] = DXGI_FORMAT_R16_UNORM;
  set.DepthStencilViewFormat[0] = DXGI_FORMAT_D16_UNORM;
  LogFormat(L"16bit Zバッファフォーマットは %s です", DXGI_FORMAT_D16_UNORM);
  // Support is asked for the depth view's format, not for the typeless one the texture is created
  // with.
  if (Passes(DXGI_FORMAT_D24_UNORM_S8_UINT, kDepth)) {
    // The typeless texture lets one resource be seen in two ways: as D24_UNORM_S8_UINT while depth
    // is written and as R24_UNORM_X8_TYPELESS when a shader reads it.
    set.DepthTextureFormat[1] = DXGI_FORMAT_R24G8_TYPELESS;
    set.DepthShaderViewFormat[1] = DXGI_FORMAT_R24_UNORM_X8_TYPELESS;
    set.DepthStencilViewFormat[1] = DXGI_FORMAT_D24_UNORM_S8_UINT;
  } else {
    // All three formats are copied together, since a view of one depth family cannot be made on a
    // texture of another.
    set.DepthTextureFormat[1] = set.DepthTextureFormat[0];
    set.DepthShaderViewFormat[1] = set.DepthShaderViewFormat[0];
    set.DepthStencilViewFormat[1] = set.DepthStencilViewFormat[0];
  }
  LogFormat(L"24bit Zバッファフォーマットは %s です", set.DepthStencilViewFormat[1]);
  if (Passes(DXGI_FORMAT_D32_FLOAT, kDepth)) {
    set.DepthTextureFormat[2] = DXGI_FORMAT_R32_TYPELESS;
    set.DepthShaderViewFormat[2] = DXGI_FORMAT_R32_FLOAT;
    set.DepthStencilViewFormat[2] = DXGI_FORMAT_D32_FLOAT;
  } else {
    // The fall-back chains: without D32_FLOAT this index gets the 24-bit set, and where that
    // failed too, the 16-bit set already copied into index 1.
    set.DepthTextureFormat[2] = set.DepthTextureFormat[1];
    set.DepthShaderViewFormat[2] = set.DepthShaderViewFormat[1];
    set.DepthStencilViewFormat[2] = set.DepthStencilViewFormat[1];
  }
  LogFormat(L"32bit Zバッファフォーマットは %s です", set.DepthStencilViewFormat[2]);
}

// Fills every colour code from 0 to 50. Codes 6, 9 and 10 must be set before the codes that fall
// back to them, and 35 and 36 before code 49 picks one of them.
void ChooseColours() {
  DXGI_FORMAT* formats = g_D3D11FormatSet.TextureFormat;
  for (int code = 0; code <= 5; ++code) formats[code] = DXGI_FORMAT_R8G8B8A8_UNORM;
  // Turns a failed search into R8G8B8A8, so that codes 6, 8 and 10 never hold UNKNOWN and can
  // serve as fall-backs.
  auto orRgba = [](DXGI_FORMAT format) { return format != DXGI_FORMAT_UNKNOWN ? format : DXGI_FORMAT_R8G8B8A8_UNORM; };
  formats[6] = orRgba(FirstPassing({DXGI_FORMAT_B5G6R5_UNORM, DXGI_FORMAT_B5G5R5A1_UNORM}, kTexture));
  LogFormat(L"16bit カラーフォーマットは %s です", formats[6]);
  // Code 7 falls back to whatever code 6 received, so the two lines cannot change places.
  formats[7] = Passes(DXGI_FORMAT_B8G8R8X8_UNORM, kTexture) ? DXGI_FORMAT_B8G8R8X8_UNORM : formats[6];
  LogFormat(L"32bit カラーフォーマットは %s です", formats[7]);
  formats[8] = orRgba(FirstPassing({DXGI_FORMAT_B4G4R4A4_UNORM}, kTexture));
  LogFormat(L"アルファ付き 16bit カラーフォーマットは %s です", formats[8]);
  formats[9] = DXGI_FORMAT_R8G8B8A8_UNORM;
  LogFormat(L"アルファ付き 32bit カラーフォーマットは %s です", formats[9]);
  formats[10] = orRgba(FirstPassing({DXGI_FORMAT_B5G5R5A1_UNORM}, kTexture));
  LogFormat(L"アルファテスト用 16bit カラーフォーマットは %s です", formats[10]);
  formats[11] = DXGI_FORMAT_R8G8B8A8_UNORM;
  LogFormat(L"アルファテスト用 32bit カラーフォーマットは %s です", formats[11]);
  // BC1 carries at most one bit of alpha, so it falls back to the alpha-test code 10; the other
  // compressed codes fall back to code 9 with its full alpha channel.
  ChooseCompressed(12, DXGI_FORMAT_BC1_UNORM, 10, L"VUＴ１テクスチャフォーマットは");
  // Codes 13 and 15 have no candidate, so they always take the format of code 9 and are logged as
  // unusable.
  ChooseCompressed(13, DXGI_FORMAT_UNKNOWN, 9, L"VUＴ２テクスチャフォーマットは");
  ChooseCompressed(14, DXGI_FORMAT_BC2_UNORM, 9, L"VUＴ３テクスチャフォーマットは");
  ChooseCompressed(15, DXGI_FORMAT_UNKNOWN, 9, L"VUＴ４テクスチャフォーマットは");
  ChooseCompressed(16, DXGI_FORMAT_BC3_UNORM, 9, L"VUＴ５テクスチャフォーマットは");
  ChooseCompressed(17, DXGI_FORMAT_BC7_UNORM, 9, L"BC7_UNORM テクスチャフォーマットは");
  ChooseCompressed(18, DXGI_FORMAT_BC7_UNORM_SRGB, 9, L"BC7_UNORM_SRGB テクスチャフォーマットは");
  // Written explicitly so that a repeated choice leaves no gap in the table to chance.
  for (int code = 19; code <= 23; ++code) formats[code] = DXGI_FORMAT_UNKNOWN;
  for (int index = 0; index < 11; ++index) ChooseListed(24 + index, kListedCodes[index], false);

  // `found` is a format string that takes the format's name. `none` goes through the unformatted
  // log call, which is why its text carries its own line break.
  struct Drawable {
    std::initializer_list<DXGI_FORMAT> candidates;
    const wchar_t* found;
    const wchar_t* none;
  };
  const Drawable drawables[3] = {
      {{DXGI_FORMAT_B5G6R5_UNORM, DXGI_FORMAT_B8G8R8X8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM},
       L"描画用 16bit カラーフォーマットは %s です",
       L"使用できる 16bit 描画可能カラーフォーマットが見つかりませんでした\n"},
      {{DXGI_FORMAT_B8G8R8X8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM},
       L"描画用 32bit カラーフォーマットは %s です",
       L"使用できる 32bit 描画可能カラーフォーマットが見つかりませんでした\n"},
      {{DXGI_FORMAT_R8G8B8A8_UNORM},
       L"描画用アルファ付き 32bit カラーフォーマットは %s です",
       L"使用できるアルファ付き 32bit 描画可能カラーフォーマットが見つかりませんでした\n"},
  };
  // Entries 0 to 2 become codes 35 to 37. A code whose candidates all fail keeps UNKNOWN rather
  // than a format that cannot be rendered to.
  for (int index = 0; index < 3; ++index) {
    const DXGI_FORMAT chosen = FirstPassing(drawables[index].candidates, kDrawable);
    formats[35 + index] = chosen;
    if (chosen != DXGI_FORMAT_UNKNOWN) {
      Log_AddFormatWide(drawables[index].found, D3D11_FormatName(chosen));
    } else {
      Log_AddUtf16(drawables[index].none);
    }
  }
  for (int index = 0; index < 11; ++index) ChooseListed(38 + index, kListedCodes[index], true);
  // Code 49 follows the screen's colour depth: 32 bits copies code 36, any other value code 35.
  // colorBits must therefore be set before the choice runs.
  formats[49] = g_GraphicsSystem.colorBits == 32 ? formats[36] : formats[35];
  formats[50] = DXGI_FORMAT_R8_UNORM;
}

// A level not listed gives an empty string, so the log line simply ends after its heading.
const wchar_t* FeatureLevelName(D3D_FEATURE_LEVEL level) {
  switch (level) {
    case D3D_FEATURE_LEVEL_9_1: return L"D3D_FEATURE_LEVEL_9_1";
    case D3D_FEATURE_LEVEL_9_2: return L"D3D_FEATURE_LEVEL_9_2";
    case D3D_FEATURE_LEVEL_9_3: return L"D3D_FEATURE_LEVEL_9_3";
    case D3D_FEATURE_LEVEL_10_0: return L"D3D_FEATURE_LEVEL_10_0";
    case D3D_FEATURE_LEVEL_10_1: return L"D3D_FEATURE_LEVEL_10_1";
    case D3D_FEATURE_LEVEL_11_0: return L"D3D_FEATURE_LEVEL_11_0";
    case D3D_FEATURE_LEVEL_11_1: return L"D3D_FEATURE_LEVEL_11_1";
    default: return L"";
  }
}

// Only a level in the table sets the size, target count and vertex colour order; for any other
// level they keep their earlier values and the lines after the loop still work on those. Level
// 11_0, for example, gives 16384 texels, 8 targets and BGRA vertex colours.
void WriteDeviceValues(D3D_FEATURE_LEVEL level) {
  GraphicsSystemState& gs = g_GraphicsSystem;
  struct Row {
    D3D_FEATURE_LEVEL level;
    int size, targets, bgra, powerOfTwo;  // powerOfTwo -1: left as it was
  };
  static const Row rows[] = {
      {D3D_FEATURE_LEVEL_9_1, 2048, 1, 0, -1},  {D3D_FEATURE_LEVEL_9_2, 2048, 1, 0, -1},
      {D3D_FEATURE_LEVEL_9_3, 4096, 4, 0, -1},  {D3D_FEATURE_LEVEL_10_0, 8192, 8, 1, 0},
      {D3D_FEATURE_LEVEL_10_1, 8192, 8, 1, 0},  {D3D_FEATURE_LEVEL_11_0, 16384, 8, 1, 0},
      {D3D_FEATURE_LEVEL_11_1, 16384, 8, 1, 0},
  };
  for (const Row& row : rows) {
    // The levels in the table are distinct, so at most one row is applied although the loop runs
    // to its end.
    if (row.level != level) continue;
    gs.maxTextureWidth = gs.maxTextureHeight = row.size;
    gs.renderTargetSlotCount = row.targets;
    gs.vertexColourBgra = row.bgra;
    // The 9_x rows hold -1 and leave the flag alone; from 10_0 on it is cleared, as those levels
    // take textures of any size.
    if (row.powerOfTwo >= 0) gs.deviceCaps.powerOfTwoRequired = row.powerOfTwo;
    gs.deviceCaps.nonPowerOfTwoConditional = 1;
  }
  gs.nativeSubtractBlend = 1;
  gs.deviceCaps.squareRequired = 0;
  gs.skipsHalfPixelOffset = 1;
  // One limit has to hold for both sides, so the smaller is taken. In every row the two are equal.
  gs.deviceCaps.maxTextureSize = gs.maxTextureWidth < gs.maxTextureHeight ? gs.maxTextureWidth : gs.maxTextureHeight;
  // Direct3D 11 binds at most eight render targets at once. No row exceeds that, so the cap
  // matters only for a count left from before.
  if (gs.renderTargetSlotCount > 8) gs.renderTargetSlotCount = 8;
  g_D3D11StateCache.StatesChanged = 1;
}

}  // namespace

// Names are string literals, so callers never free them. A format without a line here is reported
// as DXGI_FORMAT_UNKNOWN even when it is a real one, so a new candidate in the choice needs its
// line too.
const wchar_t* D3D11_FormatName(DXGI_FORMAT format) {
  switch (format) {
// The macro builds the case label and the text from one token, so they cannot disagree: R8_UNORM
// yields the case DXGI_FORMAT_R8_UNORM and the same words as a string.
#define D3D11_FORMAT_NAME(name) \
  case DXGI_FORMAT_##name:      \
    return L"DXGI_FORMAT_" #name;
    D3D11_FORMAT_NAME(R8G8B8A8_UNORM)
    D3D11_FORMAT_NAME(B5G6R5_UNORM)
    D3D11_FORMAT_NAME(B5G5R5A1_UNORM)
    D3D11_FORMAT_NAME(B8G8R8X8_UNORM)
    D3D11_FORMAT_NAME(B4G4R4A4_UNORM)
    D3D11_FORMAT_NAME(BC1_UNORM)
    D3D11_FORMAT_NAME(BC2_UNORM)
    D3D11_FORMAT_NAME(BC3_UNORM)
    D3D11_FORMAT_NAME(BC7_UNORM)
    D3D11_FORMAT_NAME(BC7_UNORM_SRGB)
    D3D11_FORMAT_NAME(R16G16B16A16_UNORM)
    D3D11_FORMAT_NAME(R16G16B16A16_FLOAT)
    D3D11_FORMAT_NAME(R32G32B32A32_FLOAT)
    D3D11_FORMAT_NAME(R8_UNORM)
    D3D11_FORMAT_NAME(R8G8_UNORM)
    D3D11_FORMAT_NAME(R16_UNORM)
    D3D11_FORMAT_NAME(R16G16_UNORM)
    D3D11_FORMAT_NAME(R16_FLOAT)
    D3D11_FORMAT_NAME(R16G16_FLOAT)
    D3D11_FORMAT_NAME(R32_FLOAT)
    D3D11_FORMAT_NAME(R32G32_FLOAT)
    D3D11_FORMAT_NAME(D16_UNORM)
    D3D11_FORMAT_NAME(D24_UNORM_S8_UINT)
    D3D11_FORMAT_NAME(D32_FLOAT)
#undef D3D11_FORMAT_NAME
    default:
      return L"DXGI_FORMAT_UNKNOWN";
  }
}

const ColorData* Graphics_D3D11_GetColorDataOfFormat(DXGI_FORMAT format) {
  // Rows come in two kinds. Packed formats give the total bits and the red, green, blue and alpha
  // masks, as B5G6R5 with 16 bits and red in 0xF800; the others leave those at 0 and give channel
  // count, bits per channel and a float flag, as R16G16_FLOAT with 2, 16, 1. The table's size is
  // computed from the rows, so adding one needs no other change.
  static const ColorDataRow kRows[] = {
      {DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, 0, 0, 0, 4, 32, 1},
      {DXGI_FORMAT_R16G16B16A16_FLOAT, 0, 0, 0, 0, 0, 4, 16, 1},
      {DXGI_FORMAT_R16G16B16A16_UNORM, 0, 0, 0, 0, 0, 4, 16, 0},
      {DXGI_FORMAT_R32G32_FLOAT, 0, 0, 0, 0, 0, 2, 32, 1},
      {DXGI_FORMAT_R8G8B8A8_UNORM, 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000, 0, 0, 0},
      {DXGI_FORMAT_R16G16_FLOAT, 0, 0, 0, 0, 0, 2, 16, 1},
      {DXGI_FORMAT_R16G16_UNORM, 0, 0, 0, 0, 0, 2, 16, 0},
      {DXGI_FORMAT_R32_FLOAT, 0, 0, 0, 0, 0, 1, 32, 1},
      {DXGI_FORMAT_R8G8_UNORM, 0, 0, 0, 0, 0, 2, 8, 0},
      {DXGI_FORMAT_R16_FLOAT, 0, 0, 0, 0, 0, 1, 16, 1},
      {DXGI_FORMAT_R16_UNORM, 0, 0, 0, 0, 0, 1, 16, 0},
      {DXGI_FORMAT_R8_UNORM, 0, 0, 0, 0, 0, 1, 8, 0},
      {DXGI_FORMAT_B5G6R5_UNORM, 16, 0xF800, 0x07E0, 0x001F, 0, 0, 0, 0},
      {DXGI_FORMAT_B5G5R5A1_UNORM, 16, 0x7C00, 0x03E0, 0x001F, 0x8000, 0, 0, 0},
      {DXGI_FORMAT_B8G8R8A8_UNORM, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000, 0, 0, 0},
      {DXGI_FORMAT_B8G8R8X8_UNORM, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0, 0, 0, 0},
      {DXGI_FORMAT_B4G4R4A4_UNORM, 16, 0x0F00, 0x00F0, 0x000F, 0xF000, 0, 0, 0},
  };
  // Built on first use (the device start's format choice, on the main thread) and kept.
  static const ColorDataTable<sizeof(kRows) / sizeof(kRows[0])> table(kRows);
  return table.Find(format);
}

// Can run again on an existing device, since it creates nothing on it and only rewrites the tables
// and limits. The feature level comes first because the limits derive from it.
int Graphics_D3D11_ChooseFormatSet() {
  D3D11FormatSet& set = g_D3D11FormatSet;
  set.FeatureLevel = D3D11Dev_GetFeatureLevel();
  WriteDeviceValues(set.FeatureLevel);
  const D3D11AdapterList& list = g_D3D11AdapterList;
  // The chosen index is tested against the list first; with no valid choice the device name is
  // left out of the log and the rest goes on.
  if (list.chosenAdapter >= 0 && list.chosenAdapter < list.adapterCount) {
    Log_AddFormatWide(L"Graphics Device:%s", list.adapters[list.chosenAdapter].desc.Description);
  }
  set.ScreenFormat = DXGI_FORMAT_R8G8B8A8_UNORM;
  LogFormat(L"画面のフォーマットは %s です", set.ScreenFormat);
  ChooseDepth();
  ChooseColours();
  // Read after WriteDeviceValues, so the log shows the limits actually in force, the cap on the
  // targets included.
  const GraphicsSystemState& gs = g_GraphicsSystem;
  Log_AddFormatWide(L"使用する機能レベル:%s", FeatureLevelName(set.FeatureLevel));
  Log_AddFormatWide(L"同時にレンダリングできるバッファの数:%d", gs.renderTargetSlotCount);
  Log_AddFormatWide(L"最大テクスチャサイズ　幅:%d 高さ:%d", gs.maxTextureWidth, gs.maxTextureHeight);
  // The format descriptions are built here, on the main thread, before any loader thread reads them.
  Graphics_D3D11_GetColorDataOfFormat(DXGI_FORMAT_R8G8B8A8_UNORM);
  // Missing formats are no failure: they were replaced or left UNKNOWN above, so the result is
  // always 0.
  return 0;
}

// Everything from an earlier device is released first, so the function also serves as a restart.
// The steps then build on one another: factory, adapter list, device, window target, formats. A
// failing step returns -1 at once, and the format set keeps its previous contents.
int Graphics_D3D11_ChooseFormats() {
  D3D11Dev_ReleaseAll();
  if (DXGI_CreateFactory(1) < 0) return -1;
  if (Graphics_D3D11_LogAdapters() < 0) return -1;
  if (D3D11Dev_Create() < 0) return -1;
  if (Graphics_D3D11_TargetWindow_GetOrCreate(static_cast<HWND>(Window_GetRenderTargetHandle()), 1) < 0) return -1;
  // Set only once the window's target exists, so a failure above leaves the index untouched.
  g_D3D11MainTargetIndex = 0;
  // The display rectangle matters only in full screen with a non-zero resolution policy; otherwise
  // it is left alone.
  if (Window_IsWindowedMode() == 0 && ScreenMode_GetFullScreenResolutionPolicy() != 0) {
    if (g_GraphicsSystem.displayList == nullptr) DisplayInfo_Setup_PF();
    // Without information on the display in use, displayRect keeps its earlier value and the start
    // continues.
    if (const DisplayInfo* display = DisplayInfo_Get(DisplayInfo_GetInUseIndex())) {
      g_GraphicsSystem.displayRect = IntRect{display->monitorLeft, display->monitorTop, display->monitorRight,
                                      display->monitorBottom};
    }
  }
  return Graphics_D3D11_ChooseFormatSet();
}

}  // namespace DiVod
