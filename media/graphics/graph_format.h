#pragma once

// How a graph's image is to be stored. A request copies the global graph-creation settings into
// a GraphCreateParams (and, for a load, a GraphLoadParams) at the moment it is made, so a setting
// changed later never reaches a graph already requested, queued asynchronous loads included.
// GraphFormatDesc is what those parameters come to for one image, and the format code names it.

#include <cstdint>

#include "media/image/image_loader.h"
#include "media/sound/movie.h"

namespace DiVod {

struct ColorData;

struct GraphCreateParams {
  uint32_t transparentColor;  // 0x00RRGGBB
  int colorBitDepth;          // 0 automatic, 16 or 32
  int floatFlag;
  int channelCount;  // 0 colour image, 1 or 2 channels
  int channelBitDepth;
  int alphaTestFlag;
  int alphaChannelFlag;
  int cubeMapFlag;
  int blendImageFlag;
  int managedTextureFlag;
  int reservedOption;
  int platformTextureFormat;  // 0 = automatic
  int drawableFlag;
  int drawableAlphaFlag;
  int drawableFloatFlag;
  int depthBufferFlag;
  int drawableMipCount;
  int drawableChannelCount;
  int depthBufferBitDepth;
  int multisampleCount;
  int multisampleQuality;
  int mipCount;        // -1 full chain, 0 one level
  int maxTextureSize;  // 0 = the device's
  int noAlphaImageFile;
  int noPaletteTexture;
  int moduleOwned;
  int keptByDeleteAll;
  int wantedHandle;  // 0 or less = any
  int* handleArray;  // copy of the divided-graph handle array, owned by the request
  int handleArrayCount;
  int unsplitFlag;
};

struct GraphLoadParams {
  ImageLoadParams image;
  MovieOpenParams movie;
  GraphCreateParams create;
  int transColorNotUsed;
  int reservedOptions[3];  // the third, when nonzero, suppresses the reload source
};

// One byte per field.
struct GraphFormatDesc {
  uint8_t hardwareFlag;
  uint8_t cubeMapFlag;
  uint8_t alphaChannelFlag;
  uint8_t drawableFlag;
  uint8_t memoryFlag;
  uint8_t managedFlag;
  uint8_t reservedOption;
  uint8_t platformFormat;
  uint8_t imageKind;  // ColorData format kind: 0 plain, 1-7 block-compressed, 8-11 further kinds
  uint8_t mipLevelCount;
  uint8_t alphaTestFlag;
  uint8_t floatFlag;
  uint8_t colorBitDepth;  // 4 and 8 = palette
  uint8_t channelCount;
  uint8_t channelBitDepth;
  uint8_t blendImageFlag;
  uint8_t paletteFlag;
  uint8_t multisampleCount;
  uint8_t multisampleQuality;
};
static_assert(sizeof(GraphFormatDesc) == 19, "one byte per field");

// Graph image format codes: 0-48 textures, 51-54 memory graphs.
enum GraphFormatCode : int {
  GraphFormat_Palette4 = 0,
  GraphFormat_Palette8 = 1,
  GraphFormat_Palette4Alpha = 2,
  GraphFormat_Palette8Alpha = 3,
  GraphFormat_Palette4AlphaTest = 4,
  GraphFormat_Palette8AlphaTest = 5,
  GraphFormat_RGB565 = 6,
  GraphFormat_XRGB8888 = 7,
  GraphFormat_ARGB4444 = 8,
  GraphFormat_ARGB8888 = 9,
  GraphFormat_ARGB1555 = 10,
  GraphFormat_ARGB8888AlphaTest = 11,
  GraphFormat_ImageKindBase = 11,  // + image kind 1-11
  GraphFormat_Int16x4 = 24,
  GraphFormat_Float16x4 = 25,
  GraphFormat_Float32x4 = 26,
  GraphFormat_DrawableRGB565 = 35,
  GraphFormat_DrawableXRGB8888 = 36,
  GraphFormat_DrawableARGB8888 = 37,
  GraphFormat_TextureMax = 48,
  GraphFormat_Memory16 = 51,
  GraphFormat_Memory16Alpha = 52,
  GraphFormat_Memory32 = 53,
  GraphFormat_Memory32Alpha = 54,
};

// Settings (0 unless said).
int GraphCreateSetting_SetTransColor(int red, int green, int blue);
int GraphCreateSetting_GetTransColor(int* red, int* green, int* blue);
int GraphCreateSetting_SetUseTransColor(int flag);
int GraphCreateSetting_SetUseAlphaImageFile(int flag);
int GraphCreateSetting_SetUsePaletteTexture(int flag);
int GraphCreateSetting_SetIncludeInDeleteAll(int flag);
int GraphCreateSetting_GetIncludeInDeleteAll();
// The divided-graph handle array that the next requests copy (count 0 or a null array: none).
int GraphCreateSetting_SetHandleArray(const int* handles, int count);
// 1 only while a blend graph is loaded: requests made meanwhile ask for a blend image.
int GraphCreateSetting_SetBlendImage(int flag);
// The draw-settings reset: colour bit depth 0 and alpha test 1.
int GraphCreateSetting_ResetDefaults();
// The transparent-colour setting as 0x00RRGGBB (memory graphs key with it).
uint32_t GraphCreateSetting_GetTransColorValue();
// 1 when images are transferred without applying the transparent colour.
int GraphCreateSetting_GetTransColorNotUsed();

// Fillers.
int GraphCreateParams_FromSettings(GraphCreateParams* params);
int GraphLoadParams_Init(GraphLoadParams* params);
int GraphCreateParams_InitTexture(GraphCreateParams* params, int colorBitDepth, int alphaChannel,
                                  int alphaTest);
int GraphCreateParams_InitRenderTarget(GraphCreateParams* params, int colorBitDepth, int alphaChannel);
// Frees the handle array a request copied (the divided loaders call it after use).
void GraphCreateParams_FreeHandleArray(GraphCreateParams* params);

int GraphFormatDesc_Setup(GraphFormatDesc* desc, const GraphCreateParams* params, int width, int height,
                          int alphaChannel, int palette, int paletteBitCount, int imageKind, int mipOverride);
int GraphFormat_CodeFromDesc(const GraphFormatDesc* desc);
const ColorData* ColorData_ForFormatCode(int code);
const ColorData* ColorData_ForTextureFormat(int alphaChannel, int alphaTest, int is32Bit, int drawable);
const ColorData* ColorData_GetStandardFormat(int index);

}  // namespace DiVod
