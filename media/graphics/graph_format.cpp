/*
 * Turns the global graph-creation settings into a compact description of how one image is stored,
 * and that description into a numeric format code with its pixel layout. Setters change one shared
 * settings block, and a request takes a snapshot of it through GraphCreateParams_FromSettings or
 * GraphLoadParams_Init, or swaps in the fixed presets of the Init functions. GraphFormatDesc_Setup
 * then combines the parameters with the image's size, alpha, palette and kind, and
 * GraphFormat_CodeFromDesc picks the code. ColorData_ForFormatCode looks that code up in a table
 * built on first use, so the code numbers chosen and the table entries must stay in step.
 */
#include "media/graphics/graph_format.h"

#include <cstring>
#include <initializer_list>

#include "media/base/log.h"
#include "media/base/memory.h"
#include "media/graphics/graphics_system.h"
#include "media/image/color_data.h"

namespace DiVod {

namespace {

// The global graph-creation settings; all 0 at load, the draw-settings reset sets alpha test.
struct GraphCreateSettings {
  // The switches with "no" or "Not" in their names, and keptByDeleteAll, are stored inverted, so
  // the all-zero start state means that the feature is on.
  uint32_t transColor;
  int transColorNotUsed;
  int noAlphaImageFile;
  int noPaletteTexture;
  int keptByDeleteAll;
  int colorBitDepth;
  int alphaTest;
  int blendImage;
  // Borrowed from the caller; a request copies the elements when it takes its snapshot.
  const int* handleArray;
  int handleArrayCount;
};
GraphCreateSettings settings = {};

// Falls back to 16 bits while the graphics system has no colour depth set.
int ScreenColorBits() { return g_GraphicsSystem.colorBits != 0 ? g_GraphicsSystem.colorBits : 16; }

// The mip chain length of a width x height image: levels until both sides reach 1.
int FullMipChain(int width, int height) {
  // Halving rounds down and stops at 1 for each side separately: 5x3 goes to 2x1 and then 1x1,
  // which gives 3 levels.
  int levels = 1;
  while (width > 1 || height > 1) {
    levels += 1;
    width = width > 1 ? width / 2 : 1;
    height = height > 1 ? height / 2 : 1;
  }
  return levels;
}

// The first or second code of a pair, by the channel bits or, without them, the colour bits.
int PairCode(int first, int channelBits, int colorBits, int secondFromChannel, int secondFromColor) {
  // Known channel bits decide alone, and the colour bits count only when they are 0. With first 41
  // and a channel threshold of 16, 8 channel bits give 41 and 16 give 42.
  if (channelBits != 0) return channelBits >= secondFromChannel ? first + 1 : first;
  return colorBits >= secondFromColor ? first + 1 : first;
}

// Chooses among codes 27-34 for textures and 41-48 for drawables. The caller passes only channel
// counts 1 and 2, so whatever is not 1 is taken as two channels.
int ChannelImageCode(const GraphFormatDesc* desc) {
  const int bits = desc->channelBitDepth;
  const int colorBits = desc->colorBitDepth;
  const bool drawable = desc->drawableFlag != 0;
  const bool isFloat = desc->floatFlag != 0;
  if (desc->channelCount == 1) {
    if (isFloat) return PairCode(drawable ? 43 : 29, bits, colorBits, 32, 32);
    return PairCode(drawable ? 41 : 27, bits, colorBits, 16, 16);
  }
  // With two channels the colour-bit thresholds are twice those for one channel, because the
  // colour bits cover both: a float image of 64 colour bits has 32 per channel and gets the second
  // code.
  if (isFloat) return PairCode(drawable ? 47 : 33, bits, colorBits, 32, 64);
  return PairCode(drawable ? 45 : 31, bits, colorBits, 16, 32);
}

// Indexed directly by format code. The palette codes 0-5 and the unused code 23 get no layout and
// stay zero-filled.
struct FormatCodeTable {
  ColorData entries[GraphFormat_TextureMax + 1];
};

// Describes a layout by its bit masks; the zero channel arguments leave the masks to define it.
void SetMasks(ColorData* out, int bits, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) {
  ColorData_FromMasks(out, bits, red, green, blue, alpha, 0, 0, 0);
}

// Describes a layout by channel count and width instead of masks; four channels of 32 bits make
// 128 bits per pixel.
void SetChannels(ColorData* out, int channels, int channelBits, int isFloat) {
  ColorData_FromMasks(out, channels * channelBits, 0, 0, 0, 0, channels, channelBits, isFloat);
}

// Built once and kept for the life of the process, like the standard formats.
const FormatCodeTable* BuildFormatCodeTable() {
  auto* table = new FormatCodeTable;
  std::memset(table, 0, sizeof(*table));
  ColorData* e = table->entries;
  for (int code : {6, 35}) SetMasks(&e[code], 16, 0xf800, 0x07e0, 0x001f, 0);
  for (int code : {7, 36}) SetMasks(&e[code], 32, 0xff0000, 0xff00, 0xff, 0);
  SetMasks(&e[8], 16, 0x0f00, 0x00f0, 0x000f, 0xf000);
  for (int code : {9, 11, 37}) SetMasks(&e[code], 32, 0xff0000, 0xff00, 0xff, 0xff000000);
  SetMasks(&e[10], 16, 0x7c00, 0x03e0, 0x001f, 0x8000);
  // Kinds 1-11 land on codes 12-22. The kind and the depth are written after the masks so that
  // they replace what the 32-bit mask setup left there: 4 bits per pixel for kind 1, 8 for the
  // others.
  for (int kind = 1; kind <= 11; ++kind) {
    ColorData* entry = &e[GraphFormat_ImageKindBase + kind];
    SetMasks(entry, 32, 0xff0000, 0xff00, 0xff, 0xff000000);
    entry->formatKind = static_cast<uint8_t>(kind);
    entry->colorBitDepth = static_cast<uint8_t>(kind == 1 ? 4 : 8);
  }
  struct Channels {
    int code, channels, bits, isFloat;
  };
  // These rows must agree with the codes that ChannelImageCode and GraphFormat_CodeFromDesc
  // return. The drawable codes 38-48 repeat the layouts of 24-34, each 14 higher.
  static const Channels kChannelCodes[] = {
      {24, 4, 16, 0}, {25, 4, 16, 1}, {26, 4, 32, 1}, {27, 1, 8, 0},  {28, 1, 16, 0}, {29, 1, 16, 1},
      {30, 1, 32, 1}, {31, 2, 8, 0},  {32, 2, 16, 0}, {33, 2, 16, 1}, {34, 2, 32, 1}, {38, 4, 16, 0},
      {39, 4, 16, 1}, {40, 4, 32, 1}, {41, 1, 8, 0},  {42, 1, 16, 0}, {43, 1, 16, 1}, {44, 1, 32, 1},
      {45, 2, 8, 0},  {46, 2, 16, 0}, {47, 2, 16, 1}, {48, 2, 32, 1},
  };
  for (const Channels& c : kChannelCodes) SetChannels(&e[c.code], c.channels, c.bits, c.isFloat);
  return table;
}

// Fixed layouts reached by index, separate from the format codes.
struct StandardFormats {
  ColorData entries[5];
};

// Index 0 is 5-6-5; 1 has five bits per channel with the lowest bit unused; 2 has five bits per
// channel with the top bit unused; 3 and 4 are 32-bit with red or blue in the lowest byte.
const StandardFormats* BuildStandardFormats() {
  auto* table = new StandardFormats;
  std::memset(table, 0, sizeof(*table));
  SetMasks(&table->entries[0], 16, 0xf800, 0x07e0, 0x001f, 0);
  SetMasks(&table->entries[1], 16, 0xf800, 0x07c0, 0x003e, 0);
  SetMasks(&table->entries[2], 16, 0x7c00, 0x03e0, 0x001f, 0);
  SetMasks(&table->entries[3], 32, 0x000000ff, 0x0000ff00, 0x00ff0000, 0);
  SetMasks(&table->entries[4], 32, 0x00ff0000, 0x0000ff00, 0x000000ff, 0);
  return table;
}

}  // namespace

// On an 8-bit screen the call changes nothing yet still returns 0. Each component keeps only its
// low byte, so 256 becomes 0, and 255, 0, 255 is stored as 0xff00ff.
int GraphCreateSetting_SetTransColor(int red, int green, int blue) {
  if (ScreenColorBits() == 8) return 0;
  settings.transColor = (static_cast<uint32_t>(red & 0xff) << 16) |
                        (static_cast<uint32_t>(green & 0xff) << 8) | static_cast<uint32_t>(blue & 0xff);
  // The image loader holds its own copy, which must match the one used for graphs.
  ImageLoad_Settings().transColor = settings.transColor;
  return 0;
}

// On an 8-bit screen it returns -1 and leaves the outputs untouched; a null output is skipped.
int GraphCreateSetting_GetTransColor(int* red, int* green, int* blue) {
  if (ScreenColorBits() == 8) return -1;
  if (red != nullptr) *red = static_cast<int>((settings.transColor >> 16) & 0xff);
  if (green != nullptr) *green = static_cast<int>((settings.transColor >> 8) & 0xff);
  if (blue != nullptr) *blue = static_cast<int>(settings.transColor & 0xff);
  return 0;
}

int GraphCreateSetting_SetUseTransColor(int flag) {
  settings.transColorNotUsed = flag == 0 ? 1 : 0;
  return 0;
}

int GraphCreateSetting_SetUseAlphaImageFile(int flag) {
  settings.noAlphaImageFile = flag == 0 ? 1 : 0;
  return 0;
}

int GraphCreateSetting_SetUsePaletteTexture(int flag) {
  settings.noPaletteTexture = flag == 0 ? 1 : 0;
  return 0;
}

int GraphCreateSetting_SetIncludeInDeleteAll(int flag) {
  settings.keptByDeleteAll = flag == 0 ? 1 : 0;
  return 0;
}

int GraphCreateSetting_GetIncludeInDeleteAll() { return settings.keptByDeleteAll == 0 ? 1 : 0; }

// Only the pointer is kept, so the array must stay alive while requests may still copy it. A null
// array or a count of 0 or less ends as null with count 0, which turns the feature off.
int GraphCreateSetting_SetHandleArray(const int* handles, int count) {
  settings.handleArray = count > 0 ? handles : nullptr;
  settings.handleArrayCount = handles != nullptr && count > 0 ? count : 0;
  return 0;
}

int GraphCreateSetting_SetBlendImage(int flag) {
  settings.blendImage = flag != 0 ? 1 : 0;
  return 0;
}

// Resets these two fields only; the transparent colour, the handle array and the other switches
// keep their values.
int GraphCreateSetting_ResetDefaults() {
  settings.colorBitDepth = 0;
  settings.alphaTest = 1;
  return 0;
}

uint32_t GraphCreateSetting_GetTransColorValue() { return settings.transColor; }
int GraphCreateSetting_GetTransColorNotUsed() { return settings.transColorNotUsed; }

// Overwrites the struct without freeing a handle array it may already own, so release that first.
// The caller then owns the new copy and ends it with GraphCreateParams_FreeHandleArray.
int GraphCreateParams_FromSettings(GraphCreateParams* params) {
  std::memset(params, 0, sizeof(*params));
  params->transparentColor = settings.transColor;
  params->colorBitDepth = settings.colorBitDepth;
  params->alphaTestFlag = settings.alphaTest;
  params->blendImageFlag = settings.blendImage;
  params->managedTextureFlag = 1;
  params->depthBufferFlag = 1;
  params->noAlphaImageFile = settings.noAlphaImageFile;
  params->noPaletteTexture = settings.noPaletteTexture;
  params->keptByDeleteAll = settings.keptByDeleteAll;
  if (settings.handleArray != nullptr && settings.handleArrayCount > 0) {
    const int bytes = settings.handleArrayCount * 4;
    auto copy = static_cast<int*>(DV_ALLOC(static_cast<size_t>(bytes)));
    // A failed allocation is only logged: the request goes on without a handle array, and the
    // result is still 0.
    if (copy == nullptr) {
      Log_AddFormatUtf16(u"分割画像グラフィックハンドル値指定用配列のメモリ %dbyte の確保に失敗しました",
                         bytes);
    } else {
      std::memcpy(copy, settings.handleArray, static_cast<size_t>(bytes));
      params->handleArray = copy;
      params->handleArrayCount = settings.handleArrayCount;
    }
  }
  return 0;
}

void GraphCreateParams_FreeHandleArray(GraphCreateParams* params) {
  DV_FREE(params->handleArray);
  // Clearing pointer and count keeps the parameters from referring to the freed block.
  params->handleArray = nullptr;
  params->handleArrayCount = 0;
}

// The create part may now own a handle array copy, so these parameters need
// GraphCreateParams_FreeHandleArray after use.
int GraphLoadParams_Init(GraphLoadParams* params) {
  ImageLoad_InitParams(&params->image, 0);
  Movie_InitOpenParam(&params->movie);
  GraphCreateParams_FromSettings(&params->create);
  params->transColorNotUsed = settings.transColorNotUsed;
  for (int& option : params->reservedOptions) option = 0;
  return 0;
}

namespace {

// The fields every plain texture and render target share; the handle array stays as it is.
void ClearKeepingHandleArray(GraphCreateParams* params) {
  // Saved across the memset because the parameters own this block and would otherwise leak it. The
  // struct must therefore be initialised already, or a garbage pointer would be carried over.
  int* handleArray = params->handleArray;
  const int handleArrayCount = params->handleArrayCount;
  std::memset(params, 0, sizeof(*params));
  params->handleArray = handleArray;
  params->handleArrayCount = handleArrayCount;
  params->transparentColor = 0xff00ff;
  params->mipCount = 1;
  params->noAlphaImageFile = 1;
}

}  // namespace

// Discards the settings snapshot except for the handle array, so the user's transparent colour and
// delete-all choice do not reach this texture.
int GraphCreateParams_InitTexture(GraphCreateParams* params, int colorBitDepth, int alphaChannel,
                                  int alphaTest) {
  ClearKeepingHandleArray(params);
  params->colorBitDepth = colorBitDepth;
  params->alphaChannelFlag = alphaChannel;
  params->alphaTestFlag = alphaTest;
  params->managedTextureFlag = 1;
  return 0;
}

int GraphCreateParams_InitRenderTarget(GraphCreateParams* params, int colorBitDepth, int alphaChannel) {
  ClearKeepingHandleArray(params);
  params->colorBitDepth = colorBitDepth;
  params->alphaChannelFlag = alphaChannel;
  // GraphFormatDesc_Setup reads this flag, not alphaChannelFlag, for a drawable graph, so both are
  // set.
  params->drawableAlphaFlag = alphaChannel;
  params->drawableFlag = 1;
  return 0;
}

// Fills the fields common to all images first, then those that depend on drawable or plain, and
// last those for a hardware texture or a memory graph. Later steps overwrite earlier ones on
// purpose, so their order matters.
int GraphFormatDesc_Setup(GraphFormatDesc* desc, const GraphCreateParams* params, int width, int height,
                          int alphaChannel, int palette, int paletteBitCount, int imageKind,
                          int mipOverride) {
  std::memset(desc, 0, sizeof(*desc));
  const bool hardware = GraphicsCaps_HardwareActive() != 0;
  desc->hardwareFlag = hardware ? 1 : 0;
  desc->managedFlag = static_cast<uint8_t>(params->managedTextureFlag);
  desc->cubeMapFlag = static_cast<uint8_t>(params->cubeMapFlag);
  desc->reservedOption = static_cast<uint8_t>(params->reservedOption);
  desc->platformFormat = static_cast<uint8_t>(params->platformTextureFormat);
  desc->imageKind = static_cast<uint8_t>(imageKind);
  int mips;
  // An override other than -1 wins over the parameters. Without one, a mipCount of -1 on a 256x64
  // image gives 9 levels, and 0 gives 1.
  if (mipOverride != -1) {
    mips = mipOverride;
  } else if (params->mipCount == -1) {
    mips = FullMipChain(width, height);
  } else {
    mips = params->mipCount == 0 ? 1 : params->mipCount;
  }
  desc->mipLevelCount = static_cast<uint8_t>(mips);
  if (params->drawableFlag) {
    desc->drawableFlag = 1;
    desc->alphaChannelFlag = static_cast<uint8_t>(params->drawableAlphaFlag);
    desc->mipLevelCount = 1;
    desc->alphaTestFlag = 0;
    desc->blendImageFlag = 0;
    desc->managedFlag = 0;
  } else {
    desc->drawableFlag = 0;
    desc->alphaChannelFlag = static_cast<uint8_t>(alphaChannel);
    desc->alphaTestFlag = static_cast<uint8_t>(params->alphaTestFlag);
    desc->blendImageFlag = static_cast<uint8_t>(params->blendImageFlag);
  }
  if (hardware) {
    int bits = params->colorBitDepth;
    // Automatic depth takes 32 bits for an image with an alpha channel, since a 16-bit screen
    // depth would cut its alpha, and the screen's depth otherwise.
    if (bits == 0) bits = alphaChannel == 1 ? 32 : ScreenColorBits();
    desc->colorBitDepth = static_cast<uint8_t>(bits);
    desc->channelCount = static_cast<uint8_t>(params->channelCount);
    desc->channelBitDepth = static_cast<uint8_t>(params->channelCount > 0 ? params->channelBitDepth : 0);
    desc->floatFlag = static_cast<uint8_t>(params->floatFlag);
    desc->memoryFlag = 0;
    // A full alpha channel makes the alpha test redundant, so only one of the two flags survives.
    if (desc->alphaChannelFlag) desc->alphaTestFlag = 0;
    // A blend image is forced to 32 bits with alpha, and returning here keeps the palette step
    // from lowering that depth.
    if (desc->blendImageFlag) {
      desc->colorBitDepth = 32;
      desc->alphaTestFlag = 0;
      desc->alphaChannelFlag = 1;
      desc->drawableFlag = 0;
      return 0;
    }
    if (desc->drawableFlag) {
      // Drawables have their own mip, channel and float parameters, which replace the plain
      // texture values stored above.
      desc->mipLevelCount = static_cast<uint8_t>(params->drawableMipCount > 0 ? params->drawableMipCount : 1);
      desc->channelCount = static_cast<uint8_t>(params->drawableChannelCount);
      desc->channelBitDepth = static_cast<uint8_t>(params->channelBitDepth);
      desc->floatFlag = static_cast<uint8_t>(params->drawableFloatFlag);
      desc->multisampleCount = static_cast<uint8_t>(params->multisampleCount);
      desc->multisampleQuality = static_cast<uint8_t>(params->multisampleQuality);
      return 0;
    }
    // For a hardware texture the depth itself marks a palette image; paletteFlag is used only by
    // memory graphs.
    if (palette) desc->colorBitDepth = static_cast<uint8_t>(paletteBitCount == 4 ? 4 : 8);
    return 0;
  }
  // Without hardware the image becomes a memory graph: texture-only properties are cleared, and it
  // is drawable unless it is a blend image.
  desc->imageKind = 0;
  desc->colorBitDepth =
      static_cast<uint8_t>(params->colorBitDepth != 0 ? params->colorBitDepth : ScreenColorBits());
  desc->paletteFlag = static_cast<uint8_t>(palette);
  desc->drawableFlag = desc->blendImageFlag ? 0 : 1;
  desc->cubeMapFlag = 0;
  desc->mipLevelCount = 0;
  desc->alphaTestFlag = 0;
  desc->floatFlag = 0;
  desc->channelCount = 0;
  desc->channelBitDepth = 0;
  desc->multisampleCount = 0;
  desc->multisampleQuality = 0;
  desc->memoryFlag = 1;
  desc->managedFlag = 0;
  return 0;
}

// The tests run from most to least specific: image kind, one or two channels, palette depth, then
// drawable or plain. Kind 3 returns 14 whatever the other fields say.
int GraphFormat_CodeFromDesc(const GraphFormatDesc* desc) {
  const int kind = desc->imageKind;
  if (kind >= 1 && kind <= 11) return GraphFormat_ImageKindBase + kind;
  if (desc->channelCount == 1 || desc->channelCount == 2) return ChannelImageCode(desc);
  const int bits = desc->colorBitDepth;
  const bool alpha = desc->alphaChannelFlag != 0;
  const bool alphaTest = desc->alphaTestFlag != 0;
  if (bits == 4) return alpha ? 2 : alphaTest ? 4 : 0;
  if (bits == 8) return alpha ? 3 : alphaTest ? 5 : 1;
  const int channelBits = desc->channelBitDepth;
  if (desc->drawableFlag) {
    if (desc->floatFlag) {
      // Without channel bits the total depth decides: 128 >> 7 is 1 and gives 40, while 64 gives
      // 39.
      if (channelBits == 0) return 39 + (bits >> 7);
      return channelBits < 32 ? 39 : 40;
    }
    if (channelBits > 8) return 38;
    if (alpha || alphaTest) return 37;
    return bits == 16 ? 35 : 36;
  }
  if (!desc->floatFlag) {
    if (channelBits > 8) return 24;
    // The base is the 16-bit code and the next one its 32-bit partner, so alpha gives 8 or 9. A
    // depth other than 16 counts as 32 here.
    const int base = alpha ? 8 : alphaTest ? 10 : 6;
    return bits == 16 ? base : base + 1;
  }
  if (channelBits == 0) return 25 + (bits >> 7);
  return channelBits < 32 ? 25 : 26;
}

// Codes outside 0-48, the memory graph codes among them, return null. Palette codes return a valid
// pointer to a zero-filled entry. The table is shared, so callers must not free the result.
const ColorData* ColorData_ForFormatCode(int code) {
  static const FormatCodeTable* table = BuildFormatCodeTable();
  if (code < 0 || code > GraphFormat_TextureMax) return nullptr;
  return &table->entries[code];
}

// Goes through a temporary description, so this shortcut follows the same rules as a real graph; a
// drawable with alpha or alpha test gets code 37 even when 16 bits are asked for.
const ColorData* ColorData_ForTextureFormat(int alphaChannel, int alphaTest, int is32Bit, int drawable) {
  GraphFormatDesc desc;
  std::memset(&desc, 0, sizeof(desc));
  desc.alphaChannelFlag = static_cast<uint8_t>(alphaChannel);
  desc.alphaTestFlag = static_cast<uint8_t>(alphaTest);
  desc.colorBitDepth = static_cast<uint8_t>(is32Bit ? 32 : 16);
  desc.drawableFlag = static_cast<uint8_t>(drawable);
  return ColorData_ForFormatCode(GraphFormat_CodeFromDesc(&desc));
}

const ColorData* ColorData_GetStandardFormat(int index) {
  static const StandardFormats* table = BuildStandardFormats();
  if (index < 0 || index >= 5) return nullptr;
  return &table->entries[index];
}

}  // namespace DiVod
