#pragma once

#include <cstdint>

// Process-wide lookup tables built once by BaseImage_InitSystem and read-only afterwards; they
// keep their contents after the module ends.
namespace DiVod {

// Indexed from -512 to 767 through ByteClamp: 0 below 0, the value itself up to 255, 255 above.
constexpr int kByteClampTableOffset = 512;
extern uint8_t ByteClampTable[1280];
inline uint8_t ByteClamp(int value) { return ByteClampTable[value + kByteClampTableOffset]; }

// YUV to RGB terms in units of 1/16384, indexed by the sample value.
struct YuvToRgbTableSet {
  int32_t vToRed[256];    // 26148 x (k - 128)
  int32_t uToGreen[256];  // 6406 x (128 - k)
  int32_t vToGreen[256];  // 13320 x (128 - k)
  int32_t uToBlue[256];   // 33062 x (k - 128)
  int32_t luma[256];      // 19070 x (k - 16)
};
extern YuvToRgbTableSet YuvToRgbTables;

// [a][b] = a x b / 255, truncating.
extern uint8_t AlphaMulTable[256][256];
// [a][b] = min(255, a x 255 / b) for b > 0, 0 for b = 0, truncating.
extern uint8_t AlphaDivTable[256][256];

// Fills the four tables (idempotent).
void ImageTables_Build();

}  // namespace DiVod
