#pragma once

#include "media/image/color_data.h"

// The standard pixel formats of the software renderer's colour types, built once on first request
// and kept for the life of the process.
namespace DiVod {

// Colour types of software images: 16-bit R5G6B5, 32-bit XRGB8, 8-bit one channel, 16-bit one channel.
enum SoftColorType {
  kSoftColor16 = 0,
  kSoftColor32 = 1,
  kSoftColorGray8 = 2,
  kSoftColorGray16 = 3,
};

// The standard format of (colour type, alpha flag, palette flag); null for another colour type.
// Types 2 and 3 ignore both flags.
const ColorData* MemImg_StandardColorData(int colorType, int alphaFlag, int paletteFlag);

}  // namespace DiVod
