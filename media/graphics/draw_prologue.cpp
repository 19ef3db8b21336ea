/*
 * Settles before a draw whether there is anything to do and with which records, and leaves the
 * findings in a DrawContext. Graph draws enter by Draw_BeginGraph and shapes by Draw_BeginShape;
 * both end in Draw_FinishPrologue, which sets the 2-D transform and notes the subtractive
 * emulation and the mask screen. The context's texture flag must be set before that last step,
 * because the emulation depends on it.
 */
#include "media/graphics/draw_prologue.h"

#include <algorithm>

#include "media/graphics/draw_graph.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graphics_calls.h"
#include "media/graphics/mask_screen.h"
#include "media/graphics/transform.h"
#include "media/sound/movie.h"
#include "media/system/window.h"

namespace DiVod {

IntRect Draw_CurrentArea() {
  IntRect area = {};
  DrawState_GetDrawArea(&area.left);
  return area;
}

bool Draw_AreaIsEmpty() {
  const IntRect area = Draw_CurrentArea();
  return area.left >= area.right || area.top >= area.bottom;
}

IntRect Draw_ClampToArea(IntRect rect) {
  const IntRect area = Draw_CurrentArea();
  if (rect.left >= area.left && rect.top >= area.top && rect.right <= area.right &&
      rect.bottom <= area.bottom)
    return rect;
  // A rectangle wholly outside shrinks to nothing at the nearest edge: 700 to 800 in an area of 0
  // to 640 becomes 640 to 640. std::clamp needs an area whose left and top do not exceed its right
  // and bottom.
  rect.left = std::clamp(rect.left, area.left, area.right);
  rect.right = std::clamp(rect.right, area.left, area.right);
  rect.top = std::clamp(rect.top, area.top, area.bottom);
  rect.bottom = std::clamp(rect.bottom, area.top, area.bottom);
  return rect;
}

void Draw_FinishPrologue(DrawContext* context) {
  if (Draw_HardwareActive()) Transform_Begin2D();
  if (context->texture) {
    int mode = 0;
    DrawState_GetBlendMode(&mode, nullptr);
    context->emulate = mode == 3 && GraphicsCaps_HasNativeSubtractBlend() == 0;
  }
  context->masked = MaskScreen_IsInUse() != 0;
}

int Draw_BeginGraph(int graph, bool emptyAreaCheck, bool blendSizeCheck, DrawContext* context) {
  // Tested before the handle, so an invalid graph on an empty area gives Nothing and not Invalid.
  if (emptyAreaCheck && Draw_AreaIsEmpty()) return DrawPrologue_Nothing;
  Window_WaitIfInactive();
  context->graph = GraphHandle_GetRecord(graph, 0);
  if (context->graph == nullptr || context->graph->orig == nullptr) return DrawPrologue_Invalid;
  int blendGraph = -1;
  DrawState_GetBlendGraph(&blendGraph, nullptr, nullptr);
  if (blendGraph >= 1) {
    context->blendGraph = GraphHandle_GetRecord(blendGraph, 0);
    if (blendSizeCheck && DrawState_CheckBlendGraphSize(context->graph) != 0) return DrawPrologue_Invalid;
  }
  if (context->graph->orig->movieHandle >= 0) {
    Movie_UpdateFrame(context->graph->orig->movieHandle, 0);
    // Bringing the frame up to date may move the record.
    context->graph = GraphHandle_GetRecord(graph, 0);
    if (context->graph == nullptr) return DrawPrologue_Invalid;
  }
  context->texture = GraphOrig_IsTexture(context->graph->orig);
  Draw_FinishPrologue(context);
  return DrawPrologue_Draw;
}

void Draw_BeginShape(DrawContext* context) {
  // Shapes emulate subtraction whenever the hardware draws them.
  context->texture = Draw_HardwareActive();
  Draw_FinishPrologue(context);
}

}  // namespace DiVod
