/*
 * Computes the pixel lookup tables in one pass, so that clamping, colour conversion and alpha
 * arithmetic cost an index each. Until ImageTables_Build has run, the tables hold only zeros.
 */
#include "media/image/image_tables.h"

#include <algorithm>

namespace DiVod {

uint8_t ByteClampTable[1280];
YuvToRgbTableSet YuvToRgbTables;
uint8_t AlphaMulTable[256][256];
uint8_t AlphaDivTable[256][256];

void ImageTables_Build() {
  for (int i = -kByteClampTableOffset; i < 1280 - kByteClampTableOffset; ++i) {
    ByteClampTable[i + kByteClampTableOffset] = static_cast<uint8_t>(std::clamp(i, 0, 255));
  }
  for (int k = 0; k < 256; ++k) {
    YuvToRgbTables.vToRed[k] = 26148 * (k - 128);
    YuvToRgbTables.uToGreen[k] = 6406 * (128 - k);
    YuvToRgbTables.vToGreen[k] = 13320 * (128 - k);
    YuvToRgbTables.uToBlue[k] = 33062 * (k - 128);
    YuvToRgbTables.luma[k] = 19070 * (k - 16);
  }
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      AlphaMulTable[a][b] = static_cast<uint8_t>(a * b / 255);
      // Alpha 0 has no quotient and gives 0; a colour above its alpha is capped, as 200 over 100
      // would give 510.
      AlphaDivTable[a][b] = static_cast<uint8_t>(b == 0 ? 0 : std::min(255, a * 255 / b));
    }
  }
}

}  // namespace DiVod
