#pragma once

// The draw screen's pixels read through the graphics front end's screen read lock, whichever
// hardware API draws or a 32- or 16-bit software screen: the top-left width x height pixels as
// 0x00RRGGBB, rows first (16-bit channels widened as a display shows them); empty when they cannot
// be read.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "media/graphics/graph_transfer.h"
#include "media/image/base_image.h"

namespace TestSupport {

// A channel of `bits` bits widened to eight, its bits repeated below it (all ones stays all ones).
inline uint32_t WidenChannel(uint32_t pixel, int shift, int bits) {
  if (bits <= 0) return 0;
  const uint32_t value = (pixel >> shift) & ((1u << bits) - 1);
  uint32_t wide = 0;
  for (int place = 8; place > 0; place -= bits)
    wide |= place >= bits ? value << (place - bits) : value >> (bits - place);
  return wide & 0xFF;
}

inline std::vector<uint32_t> ReadLockedScreen(int width, int height) {
  using namespace DiVod;
  std::vector<uint32_t> out;
  const IntRect rect = {0, 0, width, height};
  BASEIMAGE image = {};
  if (DrawScreen_LockRead(&rect, &image, -1, -1, -1, 1, 0) < 0) return out;
  if (image.format.bytesPerPixel == 4) {
    // Each API hands its own channel order.
    const ColorData& f = image.format;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        uint32_t pixel;
        std::memcpy(&pixel, image.pixels + static_cast<size_t>(y) * image.pitch + x * 4, 4);
        out.push_back(((pixel >> f.redShift) & 0xFF) << 16 | ((pixel >> f.greenShift) & 0xFF) << 8 |
                      ((pixel >> f.blueShift) & 0xFF));
      }
    }
  } else if (image.format.bytesPerPixel == 2) {
    const ColorData& f = image.format;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        uint16_t pixel;
        std::memcpy(&pixel, image.pixels + static_cast<size_t>(y) * image.pitch + x * 2, 2);
        out.push_back(WidenChannel(pixel, f.redShift, f.redWidth) << 16 |
                      WidenChannel(pixel, f.greenShift, f.greenWidth) << 8 |
                      WidenChannel(pixel, f.blueShift, f.blueWidth));
      }
    }
  }
  DrawScreen_UnlockRead();
  return out;
}

// How many of the top-left width x height screen pixels differ from one box of `colour`
// (0x00RRGGBB) over `box` on black; -1 when the screen cannot be read.
inline int PixelsOffABoxOnBlack(int width, int height, const DiVod::IntRect& box, uint32_t colour) {
  const std::vector<uint32_t> screen = ReadLockedScreen(width, height);
  if (screen.size() != static_cast<size_t>(width) * height) return -1;
  int wrong = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool inside = x >= box.left && x < box.right && y >= box.top && y < box.bottom;
      wrong += screen[static_cast<size_t>(y) * width + x] != (inside ? colour : 0u) ? 1 : 0;
    }
  }
  return wrong;
}

// The largest difference of the red, green and blue channels of two such pixels.
inline int ChannelDifference(uint32_t a, uint32_t b) {
  int most = 0;
  for (int shift = 0; shift < 24; shift += 8)
    most = std::max(most, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
  return most;
}

}  // namespace TestSupport
