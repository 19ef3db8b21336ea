#pragma once

// The draw screen's pixels read through the renderer's own read lock, whatever its format.
#include <cstdint>
#include <cstring>
#include <vector>

#include "media/graphics/graph_transfer.h"
#include "media/image/base_image.h"

namespace TestSupport {

// The top-left width x height pixels as 0x00RRGGBB, rows first; empty when the lock fails.
inline std::vector<uint32_t> ReadLockedScreen(int width, int height) {
  using namespace DiVod;
  std::vector<uint32_t> pixels;
  const IntRect rect = {0, 0, width, height};
  BASEIMAGE copy = {};
  if (DrawScreen_LockRead(&rect, &copy, -1, -1, -1, 1, 0) < 0) return pixels;
  const ColorData& f = copy.format;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint32_t value = 0;
      std::memcpy(&value, copy.pixels + static_cast<size_t>(y) * copy.pitch + x * f.bytesPerPixel, f.bytesPerPixel);
      pixels.push_back((value >> f.redShift & 255) << 16 | (value >> f.greenShift & 255) << 8 |
                       (value >> f.blueShift & 255));
    }
  }
  DrawScreen_UnlockRead();
  return pixels;
}

}  // namespace TestSupport
