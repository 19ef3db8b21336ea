#pragma once

// Software images: the pixel stores the software renderer draws into and reads from. A MEMIMG is
// a view (the whole image or a rectangle of it); every view of one image shares one
// reference-counted MemImgBase that owns the pixels, the palette and the optional run table.
// Rows are padded to 16 bytes.

#include <cstdint>

#include "media/graphics/rect_clip.h"

namespace DiVod {

struct ColorData;
struct BASEIMAGE;

constexpr uint32_t MemImgSetupTag = 0x12345678;

enum MemImgColorType : int {
  MemImgColor_16 = 0,  // R5G6B5
  MemImgColor_32 = 1,  // XRGB8
  MemImgColor_8OneChannel = 2,
  MemImgColor_16OneChannel = 3,
};

struct MemImgBase {
  int32_t referenceCount;
  int32_t width;
  int32_t height;
  int32_t pitch;
  const ColorData* colorData;  // the standard format of the combination; never freed
  int32_t useTransparentColor;
  uint32_t transparentColor;
  int32_t colorType;
  int32_t paletteFlag;
  int32_t paletteUsed;
  int32_t alphaFlag;
  int32_t runTableValid;
  void* palette;  // 256 entries: uint16_t R5G6B5 (type 0) or uint32_t 0x00RRGGBB (type 1)
  uint8_t* pixels;
  uint8_t* runTable;      // (width + 5) x height bytes, or null
  int32_t bytesPerPixel;  // as the colour data says: 1, 2 or 4
};

struct MEMIMG {
  uint32_t setupTag;
  int32_t width;
  int32_t height;
  uint8_t* pixels;  // first pixel of this view
  MemImgBase* base;
};

int MemImg_Setup(MEMIMG* image, int width, int height, uint32_t transparentColor, int colorType,
                 int paletteFlag, int alphaFlag, int runTableFlag);
int MemImg_SetupOfType(MEMIMG* image, int width, int height, int colorType);
int MemImg_SetDefaultColorType(int colorType);
int MemImg_GetDefaultColorType();
int MemImg_IsValid(const MEMIMG* image);
void MemImg_MakeSub(MEMIMG* sub, const MEMIMG* image, int x, int y, int width, int height);
void MemImg_Release(MEMIMG* image);
void MemImg_FillArea(MEMIMG* image, const IntRect* rect, uint32_t value);
// After a width x height rectangle of the image's pixels was written: the run table is rebuilt
// when the whole image changed, else marked stale.
void MemImg_NotePixelsWritten(MEMIMG* image, int width, int height);
int MemImg_CopyFromBaseImage(const BASEIMAGE* source, const BASEIMAGE* alpha, MEMIMG* image, int sourceX,
                             int sourceY, int width, int height, int targetX, int targetY,
                             int transparentFlag);
int MemImg_CopyRect(MEMIMG* target, const MEMIMG* source, const IntRect* sourceRect, int targetX,
                    int targetY);
// Bytes per pixel of a combination: 2, 4, 1, 2 by colour type; 1 with a palette; 4 for 16-bit with alpha.
int MemImg_BytesPerPixel(int colorType, int paletteFlag, int alphaFlag);

// Rebuilds the run table of the whole image from its pixels (run codes: (length - 1) | class,
// classes 0x00 transparent / alpha 0, 0x40 opaque / alpha 255, 0x80 other alpha; 0xC0 ends a row).
void MemImg_BuildRunTable(MemImgBase* base);

}  // namespace DiVod
