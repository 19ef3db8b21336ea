#pragma once

#include <cstdint>

#include "media/image/base_image.h"

// BMP files and Windows device-independent bitmaps: the BMP reader is in image_loader.h; here
// the DIB description both ways and the BMP writer.
namespace DiVod {

// The 40-byte BITMAPINFOHEADER, byte for byte.
struct DibInfoHeader {
  uint32_t size;
  int32_t width;
  int32_t height;  // positive: rows bottom-up; negative: top-down
  uint16_t planes;
  uint16_t bitCount;
  uint32_t compression;
  uint32_t sizeImage;
  int32_t xPelsPerMeter;
  int32_t yPelsPerMeter;
  uint32_t clrUsed;
  uint32_t clrImportant;
};
static_assert(sizeof(DibInfoHeader) == 40);

// A header with room for a full palette (or three masks) and 4 more bytes: the layout of
// BITMAPINFO that the platform calls take.
struct DibInfo {
  DibInfoHeader header;
  uint32_t colors[256 + 1];
};

enum DibCompression : uint32_t { kDibRgb = 0, kDibRle8 = 1, kDibRle4 = 2, kDibBitFields = 3 };

// 1 when out owns newly allocated pixels, copy (0) when its pixels are the caller's bits, -1.
int BaseImage_FromBitmapInfo(const DibInfo* info, const uint8_t* bits, BASEIMAGE* out, int copy);
// Describes the image as a top-down 8- or 24-bit DIB. 1 when *bits is a new buffer, copy (0)
// when it is the image's pixels, -1 on failure.
int BaseImage_ToDibInfo(BASEIMAGE* img, DibInfo* out, uint8_t** bits, int copy, int force24);
// 0, or -1 when the file cannot be written (a partial file is deleted).
int BaseImage_WriteBmp(const wchar_t* path, BASEIMAGE* img);
// The saves as JPEG and PNG, through their writers with no narrow path; 0 or -1 as there.
int BaseImage_WriteJpeg(const wchar_t* path, BASEIMAGE* img, int quality, int option);
int BaseImage_WritePng(const wchar_t* path, BASEIMAGE* img, int level);

// Platform: the DIB drawn into a top-down 24-bit section and copied out as RGB8 (pixels owned by
// out). headerOnly fills the format and size with pitch 0. 0 or -1 (logged).
int Dib_ConvertToRGB8_PF(const DibInfo* info, const uint8_t* bits, int headerOnly, BASEIMAGE* out);

}  // namespace DiVod
