#pragma once

// PLACEHOLDER made with the graphics state record so that it compiles: the draw-settings block
// and the draw target / draw area block of GraphicsSystemState. Their owner fills them in.
namespace DiVod {

struct DrawSettingsBlock {
  int placeholder;
};

struct DrawTargetBlock {
  int placeholder;
};

}  // namespace DiVod
