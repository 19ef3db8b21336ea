/*
 * Draws a whole source image onto four free corners. A bounding box tested against the draw area
 * drops quads that miss it; the rest go as two triangles through a replaceable function pointer.
 */
#include "media/soft/soft_free_quad.h"

#include <algorithm>

#include "media/soft/mem_image_draw_state.h"

namespace DiVod {

MemImgTriangleDrawer g_MemImgFreeQuadTriangleDrawer = MemImg_DrawTexturedPolygon;

void MemImg_DrawFreeQuad(MEMIMG* target, const MEMIMG* source, const MemImgPoint* points, int transparentFlag,
                         const MEMIMG* blendGraph) {
  if (target == nullptr || source == nullptr || points == nullptr) return;
  MemImgPoint p[4];
  std::copy(points, points + 4, p);
  // Held in 64 bits so that widening corners near the int32_t limits cannot overflow.
  int64_t left = p[0].x, right = p[0].x, top = p[0].y, bottom = p[0].y;
  for (const MemImgPoint& point : p) {
    left = std::min<int64_t>(left, point.x);
    right = std::max<int64_t>(right, point.x);
    top = std::min<int64_t>(top, point.y);
    bottom = std::max<int64_t>(bottom, point.y);
  }
  // The box widened past the corners' pixels, clamped into the clip: empty when it misses it.
  const IntRect& clip = MemImgDrawStateGlobal.drawArea;
  auto clamp = [](int64_t value, int32_t low, int32_t high) {
    return std::max<int64_t>(low, std::min<int64_t>(value, high));
  };
  left = clamp(left - 2, clip.left, clip.right);
  right = clamp(right + 4, clip.left, clip.right);
  top = clamp(top - 2, clip.top, clip.bottom);
  bottom = clamp(bottom + 4, clip.top, clip.bottom);
  // A box outside collapses onto one edge: with a clip of 0 to 640, corners from 700 to 800 give
  // 640 twice.
  if (left == right || top == bottom) return;

  const int32_t w = source->width, h = source->height;
  const MemImgVertex v[4] = {
      {p[0].x, p[0].y, 0, 0}, {p[1].x, p[1].y, w, 0}, {p[2].x, p[2].y, 0, h}, {p[3].x, p[3].y, w, h}};
  g_MemImgFreeQuadTriangleDrawer(target, source, &v[0], transparentFlag, blendGraph, 0);
  // Starts one vertex later, so v[1] and v[2] form the edge shared with the first triangle.
  g_MemImgFreeQuadTriangleDrawer(target, source, &v[1], transparentFlag, blendGraph, 0);
}

}  // namespace DiVod
