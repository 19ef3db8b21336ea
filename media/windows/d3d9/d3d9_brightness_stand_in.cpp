/*
 * Scales a colour until its largest channel is 255, which keeps the hue, and gives white when all
 * channels are equal.
 */
#include "media/windows/d3d9/d3d9_brightness_stand_in.h"

#include <algorithm>

namespace DiVod {

void Graphics_MaximizeRgbBrightness(int red, int green, int blue, uint8_t* outRed, uint8_t* outGreen,
                                    uint8_t* outBlue) {
  if (red + green + blue == 0) {
    *outRed = *outGreen = *outBlue = 255;
    return;
  }
  red = std::min(red, 255);
  green = std::min(green, 255);
  blue = std::min(blue, 255);
  const int high = std::max({red, green, blue}), low = std::min({red, green, blue});
  if (high == low) {
    *outRed = *outGreen = *outBlue = 255;
    return;
  }
  // For 200, 100, 50 the spread is 191: red becomes 255, blue 255 - 191 = 64, and green gets t =
  // -85, so 255 - 170 * 191 / 255 = 128.
  const int spread = (high - low) * 255 / high;
  const auto channel = [&](int value) -> uint8_t {
    if (value == high) return 255;
    if (value == low) return static_cast<uint8_t>(255 - spread);
    const int t = (low - value) * 255 / (high - low);
    return static_cast<uint8_t>(255 - (t + 255) * spread / 255);
  };
  *outRed = channel(red);
  *outGreen = channel(green);
  *outBlue = channel(blue);
}

}  // namespace DiVod
