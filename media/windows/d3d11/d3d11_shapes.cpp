// Boxes, box outlines, lines, triangles and quadrangles into the vertex batch (see d3d11_shapes.h).
#include "media/windows/d3d11/d3d11_shapes.h"

#include <cstring>
#include <utility>

#include "media/graphics/graphics_system.h"
#include "media/image/color_value.h"
#include "media/windows/d3d11/d3d11_api.h"
#include "media/windows/d3d11/d3d11_draw_params.h"
#include "media/windows/d3d11/d3d11_vertex_batch.h"

namespace DiVod {

namespace {

constexpr uint32_t kShapeFlags = 0x20;

bool HasDevice() { return g_GraphicsApi.device != nullptr; }

// Writes n vertices of the points (x, y pairs) with the shape colour into the batch.
void Queue(D3D11_PRIMITIVE_TOPOLOGY topology, const float* points, int n, uint32_t colour) {
  // A null result ends the call with nothing written or committed. The shape functions get no sign
  // of it and still return 0.
  uint8_t* write = Graphics_D3D11_VertexBatch_Reserve(topology, n);
  if (write == nullptr) return;
  const float z = g_GraphicsSystem.drawSettings.drawDepth2D;
  for (int i = 0; i < n; ++i) {
    // `points` must hold 2 * n floats: vertex 2 takes points[4] and points[5] and lands 40 bytes
    // into the reservation. An rhw of 1 marks the position as already in pixels.
    const D3D11ShapeVertex vertex = {points[2 * i], points[2 * i + 1], z, 1.0f, colour};
    std::memcpy(write + i * sizeof(vertex), &vertex, sizeof(vertex));
  }
  // Committed once all n vertices are in place, with the same count that was reserved.
  Graphics_D3D11_VertexBatch_Commit(n);
}

}  // namespace

// Runs before any vertex is reserved, so the shape is queued under untextured settings. The same
// flags go to the check and to the preparation, so both speak of the same kind of draw.
void Graphics_D3D11_BeginShape() {
  if (g_D3D11DrawParams.texture != nullptr) Graphics_D3D11_DrawParams_SetTexture(nullptr, nullptr);
  if (Graphics_D3D11_DrawNeedsPreparation(kShapeFlags)) Graphics_D3D11_PrepareDraw(kShapeFlags);
}

// The result takes its byte order from vertexColourBgra, and so does the reading of the diffuse
// colour. With bgra off, diffuse 0x80FFFF80 and a pure red of 200, red becomes 128 * 200 / 255 =
// 100 and the result is 0x80000064. With bgra on, the same diffuse value has a red of 255 and
// gives 0x80C80000.
uint32_t Graphics_D3D11_ShapeColour(uint32_t colour) {
  int red = 0, green = 0, blue = 0;
  Color_UnpackScreen(colour, &red, &green, &blue);
  const uint32_t d = g_D3D11VertexBatch.diffuseColour;
  const bool bgra = g_GraphicsSystem.vertexColourBgra != 0;
  const uint32_t brightRed = bgra ? d >> 16 & 255 : d & 255, brightGreen = d >> 8 & 255,
                 brightBlue = bgra ? d & 255 : d >> 16 & 255;
  const uint32_t r = brightRed * static_cast<uint32_t>(red) / 255,
                 g = brightGreen * static_cast<uint32_t>(green) / 255,
                 b = brightBlue * static_cast<uint32_t>(blue) / 255;
  return (d & 0xFF000000u) | (bgra ? r << 16 | g << 8 | b : b << 16 | g << 8 | r);
}

// The sign of the cross product c tells the turn: with y pointing down, a positive c is clockwise
// on screen. Mode 1 keeps c positive and mode 2 keeps it negative. For (0,0), (0,10), (10,0) c is
// -100, so mode 1 swaps the last two corners and c becomes 100. Any other mode leaves the corners
// alone.
void Graphics_D3D11_OrderTriangle(int cullMode, int corners[6]) {
  // Differences of ints need 33 bits and their products 66: corners anywhere in the int range
  // keep their turn.
  const int64_t x1 = corners[0], y1 = corners[1];
  const __int128 c = static_cast<__int128>(corners[2] - x1) * (corners[5] - y1) -
                     static_cast<__int128>(corners[4] - x1) * (corners[3] - y1);
  const bool swap = (cullMode == 1 && c <= 0) || (cullMode == 2 && c >= 0);
  if (swap) {
    std::swap(corners[2], corners[4]);
    std::swap(corners[3], corners[5]);
  }
}

// Corners may come in any order; right and bottom are exclusive. With an area 640 wide, x values
// 700 and 600 become 600 to 640, while a box from 700 to 800 collapses to 640 and 640 and is
// dropped.
int Graphics_Hardware_D3D11_FillBox_PF(int x1, int y1, int x2, int y2, uint32_t colour) {
  if (!HasDevice()) return -1;
  IntRect box = {x1 < x2 ? x1 : x2, y1 < y2 ? y1 : y2, x1 < x2 ? x2 : x1, y1 < y2 ? y2 : y1};
  const IntRect& area = g_GraphicsSystem.drawTarget.area;
  const auto clamp = [](int v, int low, int high) { return v < low ? low : (v > high ? high : v); };
  box.left = clamp(box.left, area.left, area.right);
  box.right = clamp(box.right, area.left, area.right);
  box.top = clamp(box.top, area.top, area.bottom);
  box.bottom = clamp(box.bottom, area.top, area.bottom);
  // An empty or fully clipped box is a success and returns before BeginShape, so it changes no
  // draw state.
  if (box.left == box.right || box.top == box.bottom) return 0;
  Graphics_D3D11_BeginShape();
  const uint32_t c = Graphics_D3D11_ShapeColour(colour);
  const float l = static_cast<float>(box.left), t = static_cast<float>(box.top);
  const float r = static_cast<float>(box.right), b = static_cast<float>(box.bottom);
  const float points[12] = {l, t, r, t, l, b, r, b, l, b, r, t};
  Queue(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, points, 6, c);
  return 0;
}

// Unlike the filled box, the outline is not clamped to the draw area: clamping would pull an edge
// that lies off screen onto the border and make it visible.
int Graphics_Hardware_D3D11_FrameBox_PF(int x1, int y1, int x2, int y2, uint32_t colour) {
  if (!HasDevice()) return -1;
  Graphics_D3D11_BeginShape();
  const uint32_t c = Graphics_D3D11_ShapeColour(colour);
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  // Top, right, left, bottom edge: every outline pixel once. In 64 bits, so that corners at the ends
  // of the int range keep their edges off screen.
  const int64_t left = x1, top = y1, right = x2, bottom = y2;
  // For corners (0,0) and (4,3) this gives row 0 with 4 pixels, columns 3 and 0 with 2 pixels
  // each, and row 2 with the 2 pixels between them: 10 in all. Shared pixels would blend twice
  // when the colour is translucent.
  const int64_t edges[4][4] = {{left, top, right, top + 1},
                               {right - 1, top + 1, right, bottom},
                               {left, top + 1, left + 1, bottom},
                               {left + 1, bottom - 1, right - 1, bottom}};
  float points[48];
  float* p = points;
  for (const auto& e : edges) {
    const float l = static_cast<float>(e[0]), t = static_cast<float>(e[1]);
    const float r = static_cast<float>(e[2]), b = static_cast<float>(e[3]);
    const float quad[12] = {l, t, r, t, l, b, r, b, l, b, r, t};
    std::memcpy(p, quad, sizeof(quad));
    p += 12;
  }
  Queue(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, points, 24, c);
  return 0;
}

int Graphics_Hardware_D3D11_DrawLineSegment_PF(int x1, int y1, int x2, int y2, uint32_t colour) {
  if (!HasDevice()) return -1;
  if (x1 == x2 && y1 == y2) return 0;
  Graphics_D3D11_BeginShape();
  const uint32_t c = Graphics_D3D11_ShapeColour(colour);
  // Half a pixel moves the ends onto pixel centres. A vertical line from y 2 to y 6 first becomes
  // 2.5 to 6.5 and then, after the shift below, 2.4 to 6.4. Sloping lines get no shift.
  float ax = static_cast<float>(x1) + 0.5f, ay = static_cast<float>(y1) + 0.5f;
  float bx = static_cast<float>(x2) + 0.5f, by = static_cast<float>(y2) + 0.5f;
  // Axis-aligned lines move back a tenth so the device's rules leave out the end pixel exactly.
  if (x1 == x2) {
    const float shift = y1 < y2 ? -0.1f : 0.1f;
    ay += shift;
    by += shift;
  } else if (y1 == y2) {
    const float shift = x1 < x2 ? -0.1f : 0.1f;
    ax += shift;
    bx += shift;
  }
  const float points[4] = {ax, ay, bx, by};
  Queue(D3D11_PRIMITIVE_TOPOLOGY_LINELIST, points, 2, c);
  return 0;
}

int Graphics_Hardware_D3D11_DrawTriangleShape_PF(int x1, int y1, int x2, int y2, int x3, int y3,
                                                 uint32_t colour, int fill) {
  if (!HasDevice()) return -1;
  Graphics_D3D11_BeginShape();
  const uint32_t c = Graphics_D3D11_ShapeColour(colour);
  const float fx1 = static_cast<float>(x1), fy1 = static_cast<float>(y1), fx2 = static_cast<float>(x2),
              fy2 = static_cast<float>(y2), fx3 = static_cast<float>(x3), fy3 = static_cast<float>(y3);
  if (fill == 0) {
    // Three separate edges, each with both its ends, because a line list shares no vertices.
    const float points[12] = {fx1, fy1, fx2, fy2, fx2, fy2, fx3, fy3, fx3, fy3, fx1, fy1};
    Queue(D3D11_PRIMITIVE_TOPOLOGY_LINELIST, points, 6, c);
    return 0;
  }
  // Queued so that the front end's cull mode keeps the triangle.
  int corners[6] = {x1, y1, x2, y2, x3, y3};
  // Needed for filled triangles only: culling does not apply to lines, so the outline above keeps
  // the caller's corner order.
  Graphics_D3D11_OrderTriangle(g_GraphicsSystem.drawSettings.cullMode, corners);
  float points[6];
  for (int i = 0; i < 6; ++i) points[i] = static_cast<float>(corners[i]);
  Queue(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, points, 3, c);
  return 0;
}

int Graphics_Hardware_D3D11_DrawQuadShapeF_PF(float x1, float y1, float x2, float y2, float x3, float y3,
                                              float x4, float y4, uint32_t colour, int fill) {
  if (!HasDevice()) return -1;
  Graphics_D3D11_BeginShape();
  const uint32_t c = Graphics_D3D11_ShapeColour(colour);
  if (fill == 0) {
    const float edges[4][4] = {{x1, y1, x2, y2}, {x2, y2, x3, y3}, {x3, y3, x4, y4}, {x4, y4, x1, y1}};
    for (const auto& edge : edges) Queue(D3D11_PRIMITIVE_TOPOLOGY_LINELIST, edge, 2, c);
    return 0;
  }
  // The corners run around the outline, so the diagonal from corner 2 to corner 4 splits the
  // shape. Both triangles turn the same way for a convex quadrangle.
  const float points[12] = {x1, y1, x2, y2, x4, y4, x3, y3, x4, y4, x2, y2};
  Queue(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, points, 6, c);
  return 0;
}

}  // namespace DiVod
