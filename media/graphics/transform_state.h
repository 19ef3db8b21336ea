#pragma once

// PLACEHOLDER made with the graphics state record so that it compiles: the transform, camera and
// light block of GraphicsSystemState. Its owner fills it in.
namespace DiVod {

struct TransformBlock {
  int placeholder;
};

}  // namespace DiVod
