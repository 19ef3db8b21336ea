// Rotated graphs into the vertex batch (see d3d9_rotated_draw.h).
#include "media/windows/d3d9/d3d9_rotated_draw.h"

#include <cmath>

#include "media/base/base_functions.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/transform.h"
#include "media/windows/d3d9/d3d9_api.h"
#include "media/windows/d3d9/d3d9_draw_params.h"
#include "media/windows/d3d9/d3d9_graph_draw.h"
#include "media/windows/d3d9/d3d9_startup.h"
#include "media/windows/d3d9/d3d9_vertex_batch.h"

namespace DiVod {

namespace {

// One draw's placement: centre and half size, sine and cosine of the angle, and the scale per
// axis, negative on a mirrored axis.
struct Rotation {
  D3D9RotationCentre centre;
  float sine, cosine, sx, sy;
  bool angleZero;
  // The exact draw under nearest sampling: the pixel snap may apply.
  bool snaps;

  // Takes the point's offset from the half size, scales it, turns it and adds the centre. With
  // half size 32, scale 2 and centre 100, corner (0, 0) has offset (-64, -64) and lands on (36,
  // 36); with sine 1 and cosine 0 it lands on (164, 36).
  void Transform(float px, float py, bool rotate, float* X, float* Y) const {
    const float dx = (px - centre.hw) * sx, dy = (py - centre.hh) * sy;
    if (!rotate) {
      *X = dx + centre.cx;
      *Y = dy + centre.cy;
      return;
    }
    *X = dx * cosine - dy * sine + centre.cx;
    *Y = dy * cosine + dx * sine + centre.cy;
  }
};

bool Near(float a, float b) { return std::fabs(a - b) <= 0.01f; }

// Both ends of the fraction count, so 2.9995 and 3.0005 are whole alike; trunc with fabs makes
// this hold for negative values too.
bool NearWhole(float value) {
  const float fraction = std::fabs(value - std::trunc(value));
  return fraction < 0.001f || fraction > 0.999f;
}

// A quad a quarter turn left axis-aligned on whole coordinates moves by half a pixel, so nearest
// sampling meets texel centres.
void Snap(float xs[4], float ys[4]) {
  // Corner 0 shares its x with corner 2 when upright and with corner 1 after a quarter turn, hence
  // the two tests. The axes are decided separately, and corner 0 alone is tested for a whole
  // coordinate.
  const bool moveX = (Near(xs[0], xs[2]) || Near(xs[0], xs[1])) && NearWhole(xs[0]);
  const bool moveY = (Near(ys[0], ys[2]) || Near(ys[0], ys[1])) && NearWhole(ys[0]);
  for (int k = 0; k < 4; ++k) {
    if (moveX) xs[k] -= 0.5f;
    if (moveY) ys[k] -= 0.5f;
  }
}

// Texture and blend coordinates from the piece's unrotated corners: the blend graph turns with
// the graph.
void Coordinates(const GraphDrawPiece& piece, const GraphDrawPiece* blendPiece, D3D9GraphCorner corners[4]) {
  for (int k = 0; k < 4; ++k) {
    const GraphVertex& v = piece.vertices[k];
    corners[k].u = v.u;
    corners[k].v = v.v;
    if (blendPiece != nullptr) Graphics_D3D9_BlendCoordinates(*blendPiece, v.x, v.y, &corners[k]);
  }
}

// Writes one quad per draw piece. Returns -1 when the graph, its pieces, the preparation or a
// needed blend graph is missing, but 0 when the prepared count is neither 1 nor 2 and nothing is
// drawn.
int DrawRotated(const Rotation& rotation, GraphHandleData* graph, GraphHandleData* blendGraph, int transparent) {
  if (graph == nullptr || graph->orig == nullptr || graph->drawPieceCount < 1) return -1;
  const int count = Graphics_D3D9_BeginGraphDraw(graph, blendGraph,
                                                 Graphics_D3D9_GraphPrepareFlags(graph, transparent, false));
  if (count < 0) return -1;
  if (count != 1 && count != 2) return 0;
  if (count == 2 && (blendGraph == nullptr || blendGraph->drawPieceCount < 1)) return -1;
  // With a count of 2 the turn is computed even for angle zero; sine 0 and cosine 1 then leave the
  // offsets as they are.
  const bool rotate = count == 2 || !rotation.angleZero;
  const D3D9RotationCentre& c = rotation.centre;
  // The reflection holds for a quad symmetric about the centre. Pieces of a divided graph lie off
  // centre, so they need all four corners.
  const bool shortcut = graph->drawPieceCount == 1 && c.centred;
  D3D9GraphCorner corners[4] = {};
  for (int index = 0; index < graph->drawPieceCount; ++index) {
    const GraphDrawPiece& piece = graph->drawPieces[index];
    const GraphDrawPiece* blendPiece =
        count == 2 ? Graphics_D3D9_BlendPieceFor(graph, blendGraph, index) : nullptr;
    Graphics_D3D9_BeginPieceQuad(count, piece, blendPiece);
    float xs[4], ys[4];
    if (shortcut) {
      // The bottom corners are the top ones reflected through the centre.
      rotation.Transform(piece.vertices[0].x, piece.vertices[0].y, rotate, &xs[0], &ys[0]);
      rotation.Transform(piece.vertices[1].x, piece.vertices[1].y, rotate, &xs[1], &ys[1]);
      // With the centre at 100, a corner at 36 has its opposite at 164. Corners 0 and 3 are
      // opposite, as are 1 and 2.
      xs[3] = 2.0f * c.cx - xs[0], ys[3] = 2.0f * c.cy - ys[0];
      xs[2] = 2.0f * c.cx - xs[1], ys[2] = 2.0f * c.cy - ys[1];
    } else {
      for (int k = 0; k < 4; ++k) rotation.Transform(piece.vertices[k].x, piece.vertices[k].y, rotate, &xs[k], &ys[k]);
      // The shortcut branch needs no snap, because a fractional centre is never marked centred.
      if (count == 1 && rotation.snaps && c.fractional && !rotation.angleZero) Snap(xs, ys);
    }
    for (int k = 0; k < 4; ++k) corners[k].x = xs[k], corners[k].y = ys[k];
    Coordinates(piece, blendPiece, corners);
    // A failed write ends the draw but still reports 0; earlier pieces have already been written.
    if (Graphics_D3D9_WriteGraphQuad(count, corners) < 0) return 0;
  }
  return 0;
}

}  // namespace

// Smooth sampling uses the float position and float size. Nearest sampling uses the whole
// position, with the offset chosen by scale and by odd or even size so that edges fall between
// pixel centres, which Direct3D 9 puts on whole coordinates.
D3D9RotationCentre Graphics_D3D9_RotationCentre(int x, int y, float xF, float yF, const GraphHandleData* graph,
                                                int sampleMode, double scale) {
  const float w = static_cast<float>(graph->width), h = static_cast<float>(graph->height);
  if (sampleMode != 0) return {xF - 0.5f, yF - 0.5f, graph->widthF * 0.5f, graph->heightF * 0.5f, true, false};
  const float ix = static_cast<float>(x), iy = static_cast<float>(y);
  // A fractional position is placed at its truncation.
  if (std::fabs(xF - ix) >= 0.00001f || std::fabs(yF - iy) >= 0.00001f)
    return {ix, iy, w * 0.5f, h * 0.5f, false, true};
  if (scale != 1.0) return {ix - 0.5f, iy - 0.5f, w * 0.5f, h * 0.5f, true, false};
  const bool oddWidth = graph->width % 2 != 0, oddHeight = graph->height % 2 != 0;
  // Even width 64 at x 100: centre 99.5 less 32 puts the left edge at 67.5, between two pixels.
  if (!oddWidth && !oddHeight) return {ix - 0.5f, iy - 0.5f, w * 0.5f, h * 0.5f, false, false};
  // Odd width 33 at x 100: 100 less 16.5 gives 83.5, so no half-pixel shift is needed.
  if (oddWidth && oddHeight) return {ix, iy, w * 0.5f, h * 0.5f, true, false};
  // With mixed parity the even side gets the half pixel through its half size: height 64 spans y -
  // 31.5 to y + 32.5. That is not symmetric about the centre, so the corner reflection is ruled
  // out.
  return {ix, iy, oddWidth ? w * 0.5f : w * 0.5f - 0.5f, oddHeight ? h * 0.5f : h * 0.5f - 0.5f, false, false};
}

int Graphics_Hardware_D3D9_DrawGraphRotated_PF(int x, int y, float xF, float yF, double scale, double angle,
                                               GraphHandleData* graph, GraphHandleData* blendGraph, int transparent,
                                               int mirrorX, int mirrorY, int) {
  if (!D3D9Dev_IsCreated() || scale == 0.0 || graph == nullptr) return -1;
  Rotation rotation = {};
  rotation.angleZero = angle == 0.0;
  rotation.sine = 0.0f;
  rotation.cosine = 1.0f;
  // Angle zero keeps the exact 0 and 1 set above instead of computed values.
  if (!rotation.angleZero) Base_SinCosF(static_cast<float>(angle), &rotation.sine, &rotation.cosine);
  const int sampleMode = g_GraphicsSystem.drawSettings.sampleMode;
  rotation.centre = Graphics_D3D9_RotationCentre(x, y, xF, yF, graph, sampleMode, scale);
  rotation.snaps = sampleMode == 0;
  const float s = static_cast<float>(scale);
  // A negative scale reflects the corners about the centre while their texture coordinates stay,
  // which mirrors the picture.
  rotation.sx = mirrorX == 1 ? -s : s;
  rotation.sy = mirrorY == 1 ? -s : s;
  return DrawRotated(rotation, graph, blendGraph, transparent);
}

// Ignores the whole position and the sampling mode: the centre is the float position less half a
// pixel, and snaps stays false from the zeroed Rotation. Sine and cosine come from
// Math_SinCosLookup.
int Graphics_Hardware_D3D9_DrawGraphRotatedFast_PF(int, int, float xF, float yF, float scale, float angle,
                                                   GraphHandleData* graph, GraphHandleData* blendGraph,
                                                   int transparent, int mirrorX, int mirrorY, int) {
  if (!D3D9Dev_IsCreated() || scale == 0.0f || graph == nullptr) return -1;
  Rotation rotation = {};
  rotation.angleZero = angle == 0.0f;
  rotation.sine = 0.0f;
  rotation.cosine = 1.0f;
  if (!rotation.angleZero) Math_SinCosLookup(angle, &rotation.sine, &rotation.cosine);
  rotation.centre = {xF - 0.5f, yF - 0.5f, graph->widthF * 0.5f, graph->heightF * 0.5f, true, false};
  rotation.sx = mirrorX == 1 ? -scale : scale;
  rotation.sy = mirrorY == 1 ? -scale : scale;
  return DrawRotated(rotation, graph, blendGraph, transparent);
}

}  // namespace DiVod
