#pragma once

#include "media/image/base_image.h"

// DDS images and block-compressed pixel data.
namespace DiVod {

// Turns a DXT image into ARGB8 in place. 0 for a plain image (untouched) and after decoding;
// -1 for formats that are not decoded and on allocation failure (image untouched). freeOld 1
// frees the compressed data afterwards.
int BaseImage_DecodeDxt(BASEIMAGE* img, int freeOld);

}  // namespace DiVod
