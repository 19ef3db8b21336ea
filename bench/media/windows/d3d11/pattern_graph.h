#pragma once
// A graph of hashed pixels for the filter and blend benchmarks: every pixel differs, so no
// filter can take a shortcut over flat areas.
#include <cstdint>
#include <cstring>
#include <vector>

#include "media/graphics/graph_create.h"
#include "media/image/base_image.h"

namespace BenchSupport {

inline int MakePatternGraph(int width, int height, uint32_t seed = 0) {
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint32_t>(i * 2654435761u + seed);
  DiVod::BASEIMAGE image{};
  DiVod::BaseImage_AllocARGB8(width, height, &image);
  for (int y = 0; y < height; ++y)
    std::memcpy(image.pixels + y * image.pitch, &pixels[static_cast<size_t>(y) * width], 4 * size_t(width));
  const int graph = DiVod::GraphHandle_CreateFromBaseImage(&image, nullptr, 1, 0);
  DiVod::BaseImage_Free(&image);
  return graph;
}

}  // namespace BenchSupport
