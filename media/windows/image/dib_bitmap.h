#pragma once

// Windows bitmaps made from DIB descriptions and from image files.
//
// Platform header: include it only from media/windows/.
#include "media/base/win_api.h"
#include "media/image/bmp_image.h"
#include "media/image/color_data.h"

namespace DiVod {

// A DIB section holding the bits (mirrored left to right with mirror), in the wanted format when
// given (wanted may be rewritten to the format actually made); null on failure (logged).
HBITMAP CreateDIBGraph(const DibInfo* info, const uint8_t* bits, int mirror, ColorData* wanted);
HBITMAP ImageLoad_ToDib(const wchar_t* path, const void* data, int size, int fromMemory, int mirror,
                        ColorData* wanted);
HBITMAP ImageLoad_FileAsDib(const wchar_t* path, int mirror, ColorData* wanted);

}  // namespace DiVod
