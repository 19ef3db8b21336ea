#pragma once

// The drawing work buffers block of the graphics system state: the primitive vertex buffer of
// caller-built primitives and three draw-work buffers (the software ring drawer's span table is
// number 1; the hardware back ends' circle and oval drawing use them too). They only grow, and live
// until graphics end (DrawWork_ReleaseBuffers).

#include <cstddef>

namespace DiVod {

constexpr int kDrawWorkBufferCount = 3;

struct DrawWorkBuffers {
  // Grown by freeing and allocating exactly the size needed; its content is not kept.
  void* primitiveBuffer;
  size_t primitiveBufferSize;
  // Grown by reallocation, content kept (DrawWork_ReserveBuffer).
  void* buffers[kDrawWorkBufferCount];
  size_t bufferSizes[kDrawWorkBufferCount];
};

}  // namespace DiVod
