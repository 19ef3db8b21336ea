#pragma once

// What the picture tests on the software renderer share: the main screen's pixels read, cleared
// and saved as PPM for the Python compositors, and the own graphs of filtered pictures made
// without alpha, as the software renderer makes no drawable graphs with alpha.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "media/graphics/graph_create.h"
#include "media/graphics/graphics_system.h"
#include "media/soft/mem_image.h"

namespace PictureScreen {

inline uint32_t ScreenPixel(int x, int y) {
  const DiVod::MEMIMG& screen = DiVod::g_GraphicsSystem.screenImages[DiVod::SoftScreen_Main];
  uint32_t value = 0;
  std::memcpy(&value, screen.pixels + y * screen.base->pitch + x * 4, 4);
  return value & 0xFFFFFF;
}

inline void ClearScreen() {
  DiVod::MEMIMG& screen = DiVod::g_GraphicsSystem.screenImages[DiVod::SoftScreen_Main];
  for (int y = 0; y < screen.height; ++y)
    std::memset(screen.pixels + y * screen.base->pitch, 0, screen.width * 4);
}

inline void SaveScreen(const std::string& path) {
  const DiVod::MEMIMG& screen = DiVod::g_GraphicsSystem.screenImages[DiVod::SoftScreen_Main];
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  std::fprintf(file, "P6\n%d %d\n255\n", screen.width, screen.height);
  for (int y = 0; y < screen.height; ++y) {
    for (int x = 0; x < screen.width; ++x) {
      const uint32_t value = ScreenPixel(x, y);
      const unsigned char rgb[3] = {static_cast<unsigned char>(value >> 16),
                                    static_cast<unsigned char>(value >> 8),
                                    static_cast<unsigned char>(value)};
      std::fwrite(rgb, 1, 3, file);
    }
  }
  std::fclose(file);
}

// For PictureFilterCalls::createTarget.
inline int32_t TargetWithoutAlpha(int32_t width, int32_t height, int32_t) {
  return DiVod::GraphHandle_CreateRenderTarget(width, height, 0);
}

}  // namespace PictureScreen
