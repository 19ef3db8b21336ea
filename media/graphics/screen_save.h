#pragma once

// Saving a rectangle of the draw target or of a drawable graph to an image file, and reading a
// single pixel of the draw target. File type: 0 BMP, 1 JPEG, 2 PNG, 3 DDS; any other type writes
// nothing. Every save returns -1 when the rectangle is bad, the image cannot be read or the
// writer fails.

#include <cstdint>

namespace DiVod {

enum ScreenSaveType : int {
  ScreenSave_Bmp = 0,
  ScreenSave_Jpeg = 1,
  ScreenSave_Png = 2,
  ScreenSave_Dds = 3,
};

int DrawScreen_SaveJpeg(int x1, int y1, int x2, int y2, const char* fileName, int quality, int jpegOption);
int DrawScreen_SaveToFile(int x1, int y1, int x2, int y2, const char* fileName, int type, int jpegQuality,
                          int jpegOption, int pngLevel);
int DrawScreen_SaveToFileW(int x1, int y1, int x2, int y2, const wchar_t* fileName, int type, int jpegQuality,
                           int jpegOption, int pngLevel);
int DrawScreen_SaveGraphPng(int graph, int x1, int y1, int x2, int y2, const char* fileName,
                            int compressionLevel);
int GraphHandle_SaveToFile(int graph, int x1, int y1, int x2, int y2, const char* fileName, int type,
                           int jpegQuality, int jpegOption, int pngLevel);
int GraphHandle_SaveToFileW(int graph, int x1, int y1, int x2, int y2, const wchar_t* fileName, int type,
                            int jpegQuality, int jpegOption, int pngLevel);

// The raw pixel value of the draw target at (x, y) through *color: 0, or -1 outside the target
// or for a screen that is neither 16 nor 32 bits. A white pixel is never taken for failure.
int DrawScreen_GetPixel(int x, int y, uint32_t* color);
int Graphics_Hardware_ReadDrawScreenPixel_PF(int x, int y, uint32_t* color);

}  // namespace DiVod
