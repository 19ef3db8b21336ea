#pragma once

#include <cstdint>

#include "media/image/color_data.h"

// The one routine that copies a rectangle of pixels between two blocks of image memory while
// converting between any two ColorData formats, and the halving blit that builds mip levels.
// Dedicated loops serve the common format pairs; one general per-pixel conversion serves the
// rest. Both read and write caller memory only, allocate nothing and keep no state.
namespace DiVod {

// left, top, right, bottom; right and bottom exclusive.
struct PixelRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

// The dither modes of the general conversion.
enum PixelDither {
  kDitherNone = 0,
  kDitherOrdered = 1,
  kDitherCarry = 2,
};

// Converts srcRect of the source into the destination at (dstX, dstY); the alpha image (optional)
// is read at the source coordinates. No clipping: callers clip first. 0, -1 on refusal, or for a
// plain palette-to-palette copy the largest index copied.
//   mirror:       each destination row is written right to left
//   colorKey:     destination alpha 0 where the source colour equals keyColor (0x00RRGGBB)
//   ditherMode:   PixelDither, for channels the general conversion narrows
//   clearColor:   red, green and blue written as 0
//   alphaFromRed: destination alpha takes the source red
//   skip:         destination pixels whose raw source value equals keyColor are left unchanged
//   paletteRemap: between palette images with different palettes, the nearest destination entry
int Pixels_ConvertBlt(uint8_t* dst, int dstPitch, const ColorData* dstFormat, const uint8_t* src,
                      int srcPitch, const ColorData* srcFormat, const uint8_t* alpha, int alphaPitch,
                      const ColorData* alphaFormat, int dstX, int dstY, const PixelRect* srcRect, int mirror,
                      int colorKey, uint32_t keyColor, int ditherMode, int clearColor, int alphaFromRed,
                      int skip, int paletteRemap);

// The way Pixels_ConvertBlt converts a request (the rung of its ladder that takes it).
enum class PixelConvertPath {
  kRefused,          // an empty rectangle, or a pair no rung accepts
  kChannelRowCopy,   // float or 16-bit channel formats of one layout: rows copied
  kNibblePack,       // 8-bit indices into a 4-bit destination
  kPaletteRemap,     // indices mapped to the nearest entry of another palette
  kPackedToPalette,  // packed colours to the nearest palette entry
  kPaletteCopy,      // indices copied
  kSameLayout,       // rows copied (mirrored or skipping the key)
  kSkipXrgbToArgb,   // X8R8G8B8 to A8R8G8B8 leaving key-coloured pixels
  kColorKeySameLayout,
  kTableA,  // 8-bit per-channel sources
  kTableB,  // dedicated packed pairs
  kTableC,  // dedicated packed pairs with the colour key
  kGeneral,
};

PixelConvertPath Pixels_ConvertBltPath(const ColorData* dstFormat, const ColorData* srcFormat,
                                       bool alphaImage, const ColorData* alphaFormat, int width, int height,
                                       int mirror, int colorKey, int ditherMode, int clearColor,
                                       int alphaFromRed, int skip, int paletteRemap);

// Halves a source of 16- or 32-bit mask format by averaging pairs or 2 x 2 blocks (truncating).
// -1 when the width or height is odd and not 1, or for another depth once a pixel is read.
int Pixels_HalfScaleBlt(const ColorData* format, uint8_t* dst, int dstPitch, const uint8_t* src, int srcPitch,
                        int dstX, int dstY, int srcX, int srcY, int srcWidth, int srcHeight);

}  // namespace DiVod
