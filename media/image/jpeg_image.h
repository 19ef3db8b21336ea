#pragma once

#include "media/image/image_loader.h"

// JPEG images through libjpeg: the reader of any stream (grey, colour, and CMYK/YCCK folded to
// RGB) and the baseline RGB writer. libjpeg's errors jump back to the call that started the work,
// which destroys the library object, frees what it allocated and returns -1.
namespace DiVod {

struct BASEIMAGE;

int Jpeg_ReadImage(StreamSource* src, BASEIMAGE* out, int headerOnly);

// Writes the image as a baseline JPEG of the given quality to the wide path, or, when that is
// null, to `narrowPath` in the current narrow char code; `option` has no effect. Alpha is
// dropped. 0, or -1 with no file left behind.
int Jpeg_WriteImage(const wchar_t* path, const char* narrowPath, BASEIMAGE* image, int quality, int option);

}  // namespace DiVod
