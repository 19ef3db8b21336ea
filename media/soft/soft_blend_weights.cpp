/*
 * Turns a blend graph into one weight byte per pixel. The constructor borrows a graph that is
 * already 8-bit one-channel and otherwise copies weights into a plane it owns. image_ records
 * which case holds, and the destructor releases by it.
 */
#include "media/soft/soft_blend_weights.h"

namespace DiVod {

namespace {

// Offset of the weight byte in a pixel, or -1 when the image has no alpha and weighs 255.
int WeightByteOf(const MemImgBase* base) {
  switch (base->colorType) {
    case MemImgColor_8OneChannel:
      return 0;
    case MemImgColor_16OneChannel:
      return 1;  // the channel's high byte
    case MemImgColor_16:
      // Alpha follows the two colour bytes; paletted images count as having none.
      return base->alphaFlag == 1 && base->paletteFlag != 1 ? 2 : -1;
    case MemImgColor_32:
      return base->alphaFlag == 1 && base->paletteFlag != 1 ? 3 : -1;
    default:
      return -1;
  }
}

}  // namespace

SoftBlendWeights::SoftBlendWeights(const MEMIMG* graph, int width, int height) {
  if (graph == nullptr || graph->base == nullptr) return;
  const MemImgBase* base = graph->base;
  if (base->colorType == MemImgColor_8OneChannel) {
    // Borrowed, not copied, so the graph must outlive this object.
    image_ = graph;
    return;
  }
  if (width < 0 || height < 0 || width > graph->width || height > graph->height ||
      MemImg_Setup(&plane_, width, height, 0, MemImgColor_8OneChannel, 0, 0, 0) != 0) {
    // image_ stays null here, so the destructor does not release the plane again.
    MemImg_Release(&plane_);
    failed_ = true;
    return;
  }
  const int offset = WeightByteOf(base);
  const int step = base->bytesPerPixel;
  for (int y = 0; y < height; ++y) {
    const uint8_t* from = graph->pixels + static_cast<intptr_t>(y) * base->pitch;
    uint8_t* to = plane_.pixels + static_cast<intptr_t>(y) * plane_.base->pitch;
    // With step 4 and offset 3, x = 2 reads byte 11 of the row.
    for (int x = 0; x < width; ++x) to[x] = offset < 0 ? 255 : from[static_cast<intptr_t>(x) * step + offset];
  }
  image_ = &plane_;
}

SoftBlendWeights::~SoftBlendWeights() {
  if (image_ == &plane_) MemImg_Release(&plane_);
}

}  // namespace DiVod
