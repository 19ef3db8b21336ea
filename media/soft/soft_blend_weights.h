#pragma once

// The blend graph as the software drawers read it: one weight byte per source pixel. A blend image
// (8-bit, one channel) is read as it is; any other image weighs by its alpha, as the hardware
// devices do (255 where it has none), so an ordinary graph used as a blend graph draws alike on all
// renderers and its wider pixels are never walked byte by byte.

#include "media/soft/mem_image.h"

namespace DiVod {

class SoftBlendWeights {
 public:
  // Covers the top-left width x height pixels of `graph`, which the caller has checked it holds.
  SoftBlendWeights(const MEMIMG* graph, int width, int height);
  ~SoftBlendWeights();
  SoftBlendWeights(const SoftBlendWeights&) = delete;
  SoftBlendWeights& operator=(const SoftBlendWeights&) = delete;

  // The 8-bit image to read, or null when there is no graph.
  const MEMIMG* Image() const { return image_; }
  // The weights could not be made (no memory): the draw must draw nothing.
  bool Failed() const { return failed_; }

 private:
  MEMIMG plane_ = {};
  const MEMIMG* image_ = nullptr;
  bool failed_ = false;
};

}  // namespace DiVod
