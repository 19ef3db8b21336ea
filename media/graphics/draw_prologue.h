#pragma once

// The prologue every graph and shape draw runs, and the bracket of mask and subtractive-blend
// emulation around the draw. Only the drawing calls include this.

#include <cmath>
#include <cstdint>

#include "media/base/saturate.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/mask_screen.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/rect_clip.h"

namespace DiVod {

struct DrawContext {
  GraphHandleData* graph = nullptr;
  GraphHandleData* blendGraph = nullptr;  // null: none set or not a live graph
  bool texture = false;                   // a hardware texture graph, else a memory graph
  bool emulate = false;                   // subtract by emulation around the draw
  bool masked = false;                    // the mask screen is in use
};

enum DrawPrologueResult : int {
  DrawPrologue_Draw = 0,
  DrawPrologue_Invalid = -1,  // the call returns -1
  DrawPrologue_Nothing = 1,   // the call returns 0 without drawing
};

// The sum as an int, saturated: coordinates near the int limits never wrap.
inline int Draw_Add(int64_t a, int64_t b, int64_t c = 0, int64_t d = 0) {
  return SaturateToInt32(a + b + c + d);
}

// A caller's float coordinate as an int: truncated toward zero and held to +-2^30, far beyond any
// draw target, so that the sums the draws make with it stay ints (NaN gives the low end).
inline int Draw_ToInt(double value) {
  constexpr double kLimit = 1073741824.0;
  if (!(value > -kLimit)) return -(1 << 30);
  if (value > kLimit) return 1 << 30;
  return static_cast<int>(value);
}

// Whether every value is a finite number: a graph draw with a NaN or infinite coordinate, scale or
// angle refuses with -1 before it touches anything.
template <class... Real>
inline bool Draw_AllFinite(Real... values) {
  return (std::isfinite(static_cast<double>(values)) && ...);
}

inline bool Draw_HardwareActive() { return g_GraphicsSystem.hardwareInUse != 0; }
// How far free-quad corners at whole pixels move back before a device draws them: half a pixel
// on a back end with pixel centres on whole coordinates, which draws free quads at the corners
// given, so each texel is sampled once as the upright draws sample it. None under a blend graph:
// that draw takes whole corners and makes the move itself.
inline float Draw_FreeQuadHalfPixel() {
  return g_GraphicsSystem.skipsHalfPixelOffset == 0 && g_GraphicsSystem.drawSettings.blendGraph <= 0 ? 0.5f
                                                                                                     : 0.0f;
}
// The same move for a textured quad list built at whole pixels: the devices draw those lists at the
// corners given, under a blend graph too.
inline float Draw_TexturedQuadHalfPixel() { return g_GraphicsSystem.skipsHalfPixelOffset == 0 ? 0.5f : 0.0f; }
IntRect Draw_CurrentArea();
// The not-draw flag: the draw area is empty.
bool Draw_AreaIsEmpty();
// Each edge of `rect` clamped into the draw area, when it is not wholly inside it.
IntRect Draw_ClampToArea(IntRect rect);

// The graph draw prologue after the library check: the empty-area check (when asked), the wait
// for an inactive window, the graph and blend graph (with the software size test when asked),
// the movie frame, 2D mode, and whether emulation and mask are in force.
int Draw_BeginGraph(int graph, bool emptyAreaCheck, bool blendSizeCheck, DrawContext* context);
// The last steps of both prologues: 2D mode with hardware, whether the emulation is needed (mode 3
// without native subtraction on a texture draw) and whether the mask is in use.
void Draw_FinishPrologue(DrawContext* context);
// The shape prologue's counterpart of the last steps: 2D mode, emulation, mask.
void Draw_BeginShape(DrawContext* context);

// Runs `draw` directly, or inside the mask bracket and the emulation over the rectangle that
// `rectangleOf` gives, when either is in force; returns the draw's result.
template <class RectangleOf, class Draw>
int Draw_Bracketed(const DrawContext& context, RectangleOf rectangleOf, Draw draw) {
  if (!context.emulate && !context.masked) return draw();
  const IntRect r = rectangleOf();
  if (context.masked) MaskScreen_BeginMaskedDraw(r.left, r.top, r.right, r.bottom);
  int result;
  if (context.emulate) {
    DrawState_SubBlendEmulationBefore(r.left, r.top, r.right, r.bottom);
    result = draw();
    DrawState_SubBlendEmulationAfter(r.left, r.top, r.right, r.bottom);
  } else {
    result = draw();
  }
  if (context.masked) MaskScreen_EndMaskedDraw(r.left, r.top, r.right, r.bottom);
  return result;
}

}  // namespace DiVod
