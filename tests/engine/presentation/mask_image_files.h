#pragma once

// Mask images for the screen mask tests: 24-bit BMP files whose blue channel is the mask byte.

#include <cstdint>
#include <filesystem>
#include <fstream>

#include "tests/support/image_fixtures.h"

namespace MaskImages {

template <typename Value>
void WriteMaskBmp(const std::filesystem::path& path, int width, int height, Value value) {
  TestSupport::Bytes data;
  const int rowBytes = (width * 3 + 3) / 4 * 4;
  for (int y = height - 1; y >= 0; --y) {
    for (int x = 0; x < width; ++x) {
      data.push_back(value(x, y));
      data.push_back(0x11);
      data.push_back(0x22);
    }
    data.resize(data.size() + static_cast<size_t>(rowBytes - width * 3), 0);
  }
  const TestSupport::Bytes file = TestSupport::MakeBmp(width, height, 24, 0, {}, data);
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

}  // namespace MaskImages
