// Rotated graphs into the vertex batch (see d3d11_rotated_draw.h).
#include "media/windows/d3d11/d3d11_rotated_draw.h"

#include <cmath>
#include <cstring>

#include "media/base/base_functions.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/transform.h"
#include "media/windows/d3d11/d3d11_api.h"
#include "media/windows/d3d11/d3d11_graph_quads.h"

namespace DiVod {

namespace {

// Draws a graph scaled, optionally mirrored and turned about a pivot, as one textured quad per
// draw piece. Two entry points fill a Rotation: the exact one picks its pivot from the sampling
// mode, position, size and scale, while the fast one takes the float position and half the float
// size. Both pass it to DrawRotated, which begins the draw, then binds each piece and writes its
// quad.
struct Rotation {
  D3D11RotationCentre centre;
  float sine, cosine, sx, sy;
  bool angleZero;
  // Set only by the exact entry point; the fast one leaves it false, so its corners are never
  // snapped by half a pixel.
  bool exact;

  // Scaling comes before the turn, so a mirror flips the graph along its own axes and not the
  // screen's. With ox = 32, sx = 2 and cx = 100, px = 0 gives lx = -64 and, unrotated, X = 36.
  void Transform(float px, float py, bool rotate, float* X, float* Y) const {
    const float lx = (px - centre.ox) * sx, ly = (py - centre.oy) * sy;
    if (!rotate) {
      *X = lx + centre.cx;
      *Y = ly + centre.cy;
      return;
    }
    *X = lx * cosine - ly * sine + centre.cx;
    *Y = ly * cosine + lx * sine + centre.cy;
  }
};

bool Near(float a, float b) {
  // Catches equal values too large for the tolerance: near 1,000,000 a float steps by 0.0625, so b
  // + 0.01f rounds back to b and the range tests fail.
  if (std::memcmp(&a, &b, sizeof(a)) == 0) return true;
  return (b - 0.01f <= a && a < b + 0.01f) || (a - 0.01f <= b && b < a + 0.01f);
}

bool NearWhole(float value) {
  const float fraction = std::fabs(value - std::trunc(value));
  // The upper test accepts values just below a whole number, such as 97.9995.
  return fraction < 0.001f || fraction > 0.999f;
}

// The texture rectangle of the piece: u from the top corners, v from the left ones.
void TextureCorners(const GraphDrawPiece& piece, D3D11GraphCorner corners[4]) {
  const GraphVertex* v = piece.vertices;
  const float us[4] = {v[0].u, v[1].u, v[0].u, v[1].u}, vs[4] = {v[0].v, v[0].v, v[2].v, v[2].v};
  for (int k = 0; k < 4; ++k) {
    corners[k].u = us[k];
    corners[k].v = vs[k];
  }
}

// Uses the piece's positions before scaling and turning, so the blend pattern turns with the
// graph.
void BlendCorners(const GraphDrawPiece& piece, const GraphDrawPiece* blendPiece,
                  D3D11GraphCorner corners[4]) {
  const GraphVertex* v = piece.vertices;
  const float xs[4] = {v[0].x, v[1].x, v[0].x, v[1].x}, ys[4] = {v[0].y, v[0].y, v[2].y, v[2].y};
  for (int k = 0; k < 4; ++k) Graphics_D3D11_BlendCoordinates(blendPiece, xs[k], ys[k], &corners[k]);
}

// Returns 0 without writing a quad for kinds other than 1 and 2, and -1 when kind 2 has no blend
// graph or one without pieces.
int DrawRotated(const Rotation& rotation, GraphHandleData* graph, GraphHandleData* blendGraph, int flags) {
  const uint32_t word = Graphics_D3D11_GraphFlags(graph, static_cast<uint32_t>(flags));
  const int kind = Graphics_D3D11_BeginGraphDraw(graph, word);
  if (kind != 1 && kind != 2) return 0;
  if (kind == 2 && (blendGraph == nullptr || blendGraph->drawPieceCount < 1)) return -1;
  const D3D11RotationCentre& c = rotation.centre;
  D3D11GraphCorner corners[4] = {};
  // One piece with a central pivot needs only its top corners transformed; with cx = 100, a top
  // right x of 110 puts the bottom left at 90.
  if (graph->drawPieceCount == 1 && c.symmetric) {
    const GraphDrawPiece& piece = graph->drawPieces[0];
    const GraphDrawPiece* blendPiece = Graphics_D3D11_BlendPieceFor(graph, blendGraph, 0);
    Graphics_D3D11_BindDrawPiece(kind, piece, blendPiece);
    // Kind 2 takes the rotating path even at angle zero, where the callers' preset sine 0 and
    // cosine 1 leave the corners unturned.
    const bool rotate = kind == 2 || !rotation.angleZero;
    float tx = 0, ty = 0, rx = 0, ry = 0;
    rotation.Transform(piece.vertices[0].x, piece.vertices[0].y, rotate, &tx, &ty);
    rotation.Transform(piece.vertices[1].x, piece.vertices[1].y, rotate, &rx, &ry);
    // The bottom corners mirror the top ones through the centre.
    const float xs[4] = {tx, rx, c.cx - (rx - c.cx), c.cx - (tx - c.cx)};
    const float ys[4] = {ty, ry, c.cy - (ry - c.cy), c.cy - (ty - c.cy)};
    for (int k = 0; k < 4; ++k) corners[k].x = xs[k], corners[k].y = ys[k];
    TextureCorners(piece, corners);
    if (kind == 2) BlendCorners(piece, blendPiece, corners);
    Graphics_D3D11_WriteGraphQuad(kind, corners, D3D11QuadOrder);
    return 0;
  }
  // Here every corner is transformed, since a piece of a split graph need not be centred on the
  // pivot.
  for (int index = 0; index < graph->drawPieceCount; ++index) {
    const GraphDrawPiece& piece = graph->drawPieces[index];
    const GraphDrawPiece* blendPiece =
        kind == 2 ? Graphics_D3D11_BlendPieceFor(graph, blendGraph, index) : nullptr;
    Graphics_D3D11_BindDrawPiece(kind, piece, blendPiece);
    const bool rotate = kind == 2 || !rotation.angleZero;
    float xs[4], ys[4];
    for (int k = 0; k < 4; ++k)
      rotation.Transform(piece.vertices[k].x, piece.vertices[k].y, rotate, &xs[k], &ys[k]);
    if (kind == 1 && rotation.exact && !rotation.angleZero && c.fractional)
      Graphics_D3D11_SnapRotatedCorners(xs, ys);
    for (int k = 0; k < 4; ++k) corners[k].x = xs[k], corners[k].y = ys[k];
    TextureCorners(piece, corners);
    if (kind == 2) BlendCorners(piece, blendPiece, corners);
    Graphics_D3D11_WriteGraphQuad(kind, corners, D3D11QuadOrder);
  }
  return 0;
}

}  // namespace

D3D11RotationCentre Graphics_D3D11_RotationCentre(int x, int y, float xF, float yF, int width, int height,
                                                  float widthF, float heightF, int sampleMode, double scale) {
  if (sampleMode != 0) return {xF, yF, widthF * 0.5f, heightF * 0.5f, 1, 0};
  const float fx = static_cast<float>(x), fy = static_cast<float>(y);
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  // The float position only serves as a test here: x = 100 with xF = 100.3 gives a centre of
  // 100.5. Only this case allows snapping later.
  if (std::fabs(xF - fx) >= 0.00001f || std::fabs(yF - fy) >= 0.00001f)
    return {fx + 0.5f, fy + 0.5f, w * 0.5f, h * 0.5f, 0, 1};
  if (scale != 1.0) return {fx, fy, w * 0.5f, h * 0.5f, 1, 0};
  const bool oddWidth = width % 2 != 0, oddHeight = height % 2 != 0;
  if (!oddWidth && !oddHeight)
    return {fx, fy, static_cast<float>(width / 2), static_cast<float>(height / 2), 0, 0};
  // Keeps unrotated edges on whole pixels: width 5 at x = 100 spans 99.5 - 2.5 = 97 to 102.
  if (oddWidth && oddHeight) return {fx - 0.5f, fy - 0.5f, w * 0.5f, h * 0.5f, 1, 0};
  // Only the odd side moves its pivot: width 5 gives 2, so x = 100 spans 98 to 103. The pivot is
  // then off the middle, which rules out mirroring corners through it.
  return {fx, fy, w * 0.5f - (oddWidth ? 0.5f : 0.0f), h * 0.5f - (oddHeight ? 0.5f : 0.0f), 0, 0};
}

void Graphics_D3D11_SnapRotatedCorners(float xs[4], float ys[4]) {
  // Corner 0 sharing its x with corner 2 or 1 means the turned quad has upright edges. It decides
  // for all four corners, so the size is kept: edges at 103 and 98 become 102.5 and 97.5.
  const bool moveX = (Near(xs[0], xs[2]) || Near(xs[0], xs[1])) && NearWhole(xs[0]);
  const bool moveY = (Near(ys[0], ys[2]) || Near(ys[0], ys[1])) && NearWhole(ys[0]);
  for (int k = 0; k < 4; ++k) {
    if (moveX) xs[k] -= 0.5f;
    if (moveY) ys[k] -= 0.5f;
  }
}

int Graphics_Hardware_D3D11_DrawGraphRotated_PF(int x, int y, float xF, float yF, double scale, double angle,
                                                GraphHandleData* graph, GraphHandleData* blendGraph,
                                                int flags, int mirrorX, int mirrorY, int) {
  if (g_GraphicsApi.device == nullptr || scale == 0.0 || graph == nullptr) return -1;
  Rotation rotation = {};
  rotation.exact = true;
  rotation.angleZero = angle == 0.0;
  rotation.sine = 0.0f;
  rotation.cosine = 1.0f;
  if (!rotation.angleZero) Base_SinCosF(static_cast<float>(angle), &rotation.sine, &rotation.cosine);
  rotation.centre =
      Graphics_D3D11_RotationCentre(x, y, xF, yF, graph->width, graph->height, graph->widthF, graph->heightF,
                                    g_GraphicsSystem.drawSettings.sampleMode, scale);
  // Mirroring is folded into the sign of the scale, so a negative scale and a mirror cancel out.
  rotation.sx = static_cast<float>(scale * (mirrorX == 1 ? -1.0 : 1.0));
  rotation.sy = static_cast<float>(scale * (mirrorY == 1 ? -1.0 : 1.0));
  return DrawRotated(rotation, graph, blendGraph, flags);
}

// Ignores the integer position and gets sine and cosine from Math_SinCosLookup; the pivot is the
// same for odd and even sizes.
int Graphics_Hardware_D3D11_DrawGraphRotatedFast_PF(int, int, float xF, float yF, float scale, float angle,
                                                    GraphHandleData* graph, GraphHandleData* blendGraph,
                                                    int flags, int mirrorX, int mirrorY, int) {
  if (g_GraphicsApi.device == nullptr || scale == 0.0f || graph == nullptr) return -1;
  Rotation rotation = {};
  rotation.angleZero = angle == 0.0f;
  rotation.sine = 0.0f;
  rotation.cosine = 1.0f;
  if (!rotation.angleZero) Math_SinCosLookup(angle, &rotation.sine, &rotation.cosine);
  rotation.centre = {xF, yF, graph->widthF * 0.5f, graph->heightF * 0.5f, 1, 0};
  rotation.sx = scale * (mirrorX == 1 ? -1.0f : 1.0f);
  rotation.sy = scale * (mirrorY == 1 ? -1.0f : 1.0f);
  return DrawRotated(rotation, graph, blendGraph, flags);
}

}  // namespace DiVod
