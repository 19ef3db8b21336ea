#pragma once

#include "media/image/base_image.h"

// DDS images and block-compressed pixel data. The DDS reader is in image_loader.h.
namespace DiVod {

// Turns a DXT image into ARGB8 in place (the first level of each face; the mipmap count becomes
// 1). 0 for a plain image (untouched) and after decoding; -1 for formats that are not decoded
// (BC7) and on allocation failure (image untouched). freeOld 1 frees the compressed data.
int BaseImage_DecodeDxt(BASEIMAGE* img, int freeOld);

// Writes plain images as a DDS file: face by face (six with cubeMap), within a face one image
// per level when mipCount >= 2. 0, or -1 (logged; a partial file is deleted).
int BaseImage_WriteDds(const wchar_t* path, BASEIMAGE* images, int cubeMap, int mipCount);

}  // namespace DiVod
