#pragma once

// SoftImage handles: XRGB8 images in plain memory that the program fills from the draw screen and
// turns into graphs. Handle type 2, at most 8192.

#include "media/base/handle.h"
#include "media/image/base_image.h"

namespace DiVod {

struct SoftImageHandleData {
  HandleHeader header;
  BASEIMAGE image;
};

constexpr int SoftImageMaximum = 8192;

int SoftImage_RegisterType();
int SoftImage_UnregisterType();
HandleId SoftImage_NewXRGB8(int width, int height);
int SoftImage_CaptureScreen(int x1, int y1, int x2, int y2, HandleId handle);
int SoftImage_Free(HandleId handle);
int SoftImage_DeleteAll();
int SoftImage_OnDelete(HandleHeader* record);
// The image of a valid handle, or null.
BASEIMAGE* SoftImage_GetImage(HandleId handle);

}  // namespace DiVod
