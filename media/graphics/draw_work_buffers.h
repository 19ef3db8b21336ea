#pragma once

// PLACEHOLDER made with the graphics state record so that it compiles: the primitive vertex
// buffer and the draw-work buffers of the drawing calls. Its owner fills it in.
namespace DiVod {

struct DrawWorkBuffers {
  int placeholder;
};

}  // namespace DiVod
