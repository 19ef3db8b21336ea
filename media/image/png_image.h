#pragma once

#include <cstdint>

#include "media/image/image_loader.h"

// PNG images through libpng: the reader of any stream (interlaced images and whatever the
// memory decoder declines) and the 8-bit RGB / RGBA writer. libpng's errors jump back to the
// call that started the work, which frees everything it allocated and returns -1.
namespace DiVod {

struct BASEIMAGE;

// The context of libpng's read function: the stream and its length from the set-up position.
struct PngReadIo {
  StreamSource* source;
  uint32_t length;
};

// Measures the stream and installs PngIo_Read as libpng's read function. Always 0.
// (`pngStruct` is a png_structp; kept opaque here so callers need not include png.h.)
int PngIo_SetupRead(void* pngStruct, PngReadIo* io, StreamSource* source);

// Writes the image as an 8-bit RGB PNG (RGBA when its format has alpha) to the wide path, or,
// when that is null, to `narrowPath` in the current narrow char code; `level` is the zlib level.
// 0, or -1 with no file left behind.
int Png_WriteImage(const wchar_t* path, const char* narrowPath, BASEIMAGE* image, int level);

// A grey sample of 1, 2, 4 or 8 bits stretched to 0-255 (1 bit: 0x00, 0xFF; 2 bits: 0x00, 0x55,
// 0xAA, 0xFF; 4 bits: 0x00, 0x11, ..., 0xFF).
constexpr uint8_t Png_StretchGray(int depth, uint8_t sample) {
  return depth >= 8 ? sample : static_cast<uint8_t>(sample * 255 / ((1 << depth) - 1));
}

}  // namespace DiVod
