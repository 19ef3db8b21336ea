/*
 * Draws untextured 2D shapes with pre-transformed vertices. After the prologue has prepared an
 * untextured draw, boxes, frames, lines and triangles reserve batch space, fill it and commit,
 * while the other shapes flush the batch first and draw at once, so that the order of drawing
 * holds. Circles, ellipses and rings collect vertices in work buffer 0 and keep row flags or ring
 * spans in work buffer 1; both buffers are reserved again and refilled for each shape. The entry
 * points answer -1 without a device.
 */
#include "media/windows/d3d9/d3d9_shapes.h"

#include <d3d9.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "media/base/log.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/rect_clip.h"
#include "media/graphics/ring_spans.h"
#include "media/graphics/soft_draw.h"
#include "media/image/color_value.h"
#include "media/model/model_draw.h"
#include "media/windows/d3d9/d3d9_api.h"
#include "media/windows/d3d9/d3d9_device.h"
#include "media/windows/d3d9/d3d9_draw_params.h"
#include "media/windows/d3d9/d3d9_stage_blend.h"
#include "media/windows/d3d9/d3d9_startup.h"
#include "media/windows/d3d9/d3d9_state_cache.h"
#include "media/windows/d3d9/d3d9_vertex_batch.h"

namespace DiVod {

namespace {

// Four floats, then the colour at byte 16. Put writes to these offsets by hand and its callers
// step by 20 bytes, so the layout cannot change alone.
struct ShapeVertex {
  float x, y, z, rhw;
  DWORD diffuse;
};
static_assert(sizeof(ShapeVertex) == 20, "the transformed untextured vertex");

// An even number, so a full buffer holds 1000 whole lines and the draw in Add cannot part the two
// ends of a span.
constexpr int kWorkVertices = 2000;

// The common prologue from the scene on: the shape is untextured and prepared as a shape.
void Prologue() {
  // A deferred model mesh was asked for before this shape, so it is drawn first.
  MV1_FlushDeferredDraw();
  Graphics_D3D9_Scene_Begin();
  if (g_D3D9DrawParams.texture != nullptr) Graphics_D3D9_DrawParams_SetTexture(nullptr);
  if (Graphics_D3D9_PrepareNeeded(D3D9Prepare_VertexColour)) Graphics_D3D9_PrepareDraw(D3D9Prepare_VertexColour);
}

// Tints the colour by the batch's diffuse colour, channel by channel, and takes the alpha from the
// diffuse colour alone. With diffuse 0x80FF8040 and red 255, green 128, blue 255 the result is red
// 255, green 128 * 128 / 255 = 64, blue 64, alpha 128.
DWORD ShapeColour(uint32_t colour) {
  int red = 0, green = 0, blue = 0;
  Color_UnpackScreen(colour, &red, &green, &blue);
  const DWORD d = g_D3D9VertexBatch.diffuseColor;
  const DWORD r = ((d >> 16) & 0xFF) * red / 255, g = ((d >> 8) & 0xFF) * green / 255, b = (d & 0xFF) * blue / 255;
  return (d & 0xFF000000) | r << 16 | g << 8 | b;
}

float Depth() { return g_GraphicsSystem.drawSettings.drawDepth2D; }

// Where a box's integer corners go. On pixel centres they cover the box's pixels on a plain target,
// but in a multisampled one they cut its first row and column in half and take half of the row and
// column past it; on the pixel borders the box covers its pixels whole there too.
float BoxCornerOffset() { return g_D3D9StateCache.target0Multisampled ? -0.5f : 0.0f; }

const IntRect& Area() { return g_GraphicsSystem.drawTarget.area; }

// Writes x, y, z and (when given) the colour of a batch vertex; rhw stays pre-filled.
void Put(uint8_t* vertex, float x, float y, float z, const DWORD* colour) {
  // A null colour leaves bytes 16 to 19 as they are. Under flat shading Direct3D reads a
  // triangle's colour from its first vertex, so callers may leave it out for the other two.
  std::memcpy(vertex, &x, 4);
  std::memcpy(vertex + 4, &y, 4);
  std::memcpy(vertex + 8, &z, 4);
  if (colour != nullptr) std::memcpy(vertex + 16, colour, 4);
}

void DrawUp(D3DPRIMITIVETYPE type, UINT count, const void* vertices) {
  D3D9Dev_DrawPrimitiveUP(type, count, vertices, sizeof(ShapeVertex));
  ++g_GraphicsSystem.drawCallCount;
}

// Sends the queued batch before a shape draws at once; otherwise shapes queued earlier would land
// on top of it.
void FlushAll() { D3D9StateCache_FlushPending(); }

// The points or spans a circle, ellipse or ring collects before they go out.
class WorkVertices {
 public:
  // Takes work buffer 0 as it stands now, so WorkStart has to have reserved it, and it must not be
  // reserved again while this object lives.
  WorkVertices(D3DPRIMITIVETYPE type, DWORD colour)
      : type_(type), colour_(colour), z_(Depth()),
        vertices_(static_cast<ShapeVertex*>(g_GraphicsSystem.drawWork.buffers[0])) {
    Graphics_D3D9_SetVertexFormatByIndex(1);
  }
  ~WorkVertices() { Draw(); }
  void Add(float x, float y) {
    vertices_[count_++] = {x, y, z_, 1.0f, colour_};
    if (count_ >= kWorkVertices) Draw();
  }
  void Point(int x, int y) {
    const IntRect& a = Area();
    if (x >= a.left && x < a.right && y >= a.top && y < a.bottom) Add(static_cast<float>(x), static_cast<float>(y));
  }
  void Draw() {
    if (count_ == 0) return;
    DrawUp(type_, type_ == D3DPT_LINELIST ? count_ / 2 : count_, vertices_);
    count_ = 0;
  }

 private:
  D3DPRIMITIVETYPE type_;
  DWORD colour_;
  float z_;
  ShapeVertex* vertices_;
  int count_ = 0;
};

// Spans of a filled circle or ellipse: each row once, clipped, with the span offsets.
class RowSpans {
 public:
  RowSpans(WorkVertices& out, uint8_t* done) : out_(out), done_(done) {}
  // Draws row v from column a to column b, both included. The first span of a row counts and later
  // ones are dropped, so a translucent colour is blended once per pixel; callers therefore offer a
  // row's widest span first.
  void Span(int v, int a, int b) {
    // A reversed span (the last one of a wide filled ellipse) lights nothing of its own.
    if (a > b) return;
    const IntRect& area = Area();
    if (!(area.left <= b && a < area.right && area.top <= v && v < area.bottom) || done_[v]) return;
    if (a < area.left) a = area.left;
    if (b > area.right - 1) b = area.right - 1;
    done_[v] = 1;
    const D3D9RendererGlobals& r = g_D3D9Renderer;
    out_.Add(static_cast<float>(a) + r.spanStart, static_cast<float>(v));
    // One past b, because a Direct3D line leaves out its end pixel: columns 10 to 12 run from 10
    // to 13 before the offsets are added.
    out_.Add(static_cast<float>(b + 1) + r.spanEnd, static_cast<float>(v));
  }

 private:
  WorkVertices& out_;
  uint8_t* done_;
};

// The row-done flags in work buffer 1, one byte per row down to the draw area's bottom.
uint8_t* RowFlags() {
  // The extra byte keeps the size above zero when the area has no rows. The buffer holds remains
  // of earlier shapes, hence the clearing.
  const int bottom = Area().bottom > 0 ? Area().bottom : 0;
  if (DrawWork_ReserveBuffer(1, static_cast<size_t>(bottom) + 1) != 0) {
    Log_AddUtf16(L"メモリの確保に失敗しました in G_D3D_DrawCircle");
    return nullptr;
  }
  uint8_t* flags = static_cast<uint8_t*>(g_GraphicsSystem.drawWork.buffers[1]);
  std::memset(flags, 0, static_cast<size_t>(bottom) + 1);
  return flags;
}

// The start of the work-buffer shapes: flush, device, work buffer 0.
bool WorkStart() {
  FlushAll();
  if (!D3D9Dev_IsCreated()) return false;
  return DrawWork_ReserveBuffer(0, kWorkVertices * sizeof(ShapeVertex)) == 0;
}

// Draws a ring from five 16-bit values per absolute row: outer left, outer right, inner left,
// inner right, flags, with inclusive columns. Outer edges 10 and 50 with inner edges 20 and 40
// become the spans 10 to 20 and 40 to 50. A zero flag, left by the clearing in RingTable, means an
// empty row.
int DrawRings(const int16_t* table, DWORD colour) {
  WorkVertices out(D3DPT_LINELIST, colour);
  const IntRect& area = Area();
  const auto span = [&](int row, int a, int b) {
    // A span wholly beside the area would become a reversed line that lights its edge column.
    if (b < area.left || a >= area.right) return;
    if (a < area.left) a = area.left;
    if (b > area.right - 1) b = area.right - 1;
    out.Add(static_cast<float>(a), static_cast<float>(row));
    out.Add(static_cast<float>(b + 1), static_cast<float>(row));
  };
  for (int row = area.top > 0 ? area.top : 0; row < area.bottom; ++row) {
    const int16_t* record = table + row * 5;
    const int flags = record[4];
    if (flags == 0) continue;
    // Inner edges that meet or cross would make the two parts overlap and blend shared pixels
    // twice, so such a row is one span.
    if ((flags & (RingSpanFlag_InnerLeft | RingSpanFlag_InnerRight)) != 0 && record[3] > record[2]) {
      span(row, record[0], record[2]);
      span(row, record[3], record[1]);
    } else {
      span(row, record[0], record[1]);
    }
  }
  return 0;
}

// Ten bytes per row are the five values DrawRings reads, plus one spare row. It shares work buffer
// 1 with RowFlags, so a shape can use only one of the two.
int16_t* RingTable() {
  const int bottom = Area().bottom > 0 ? Area().bottom : 0;
  const size_t bytes = static_cast<size_t>(bottom) * 10 + 10;
  if (DrawWork_ReserveBuffer(1, bytes) != 0) return nullptr;
  void* table = g_GraphicsSystem.drawWork.buffers[1];
  std::memset(table, 0, bytes);
  return static_cast<int16_t*>(table);
}

}  // namespace

int Graphics_Hardware_D3D9_FillBox_PF(int x1, int y1, int x2, int y2, uint32_t colour) {
  if (!D3D9Dev_IsCreated()) return -1;
  Prologue();
  const DWORD c = ShapeColour(colour);
  const float z = Depth();
  IntRect box = {x1 < x2 ? x1 : x2, y1 < y2 ? y1 : y2, x1 < x2 ? x2 : x1, y1 < y2 ? y2 : y1};
  Rect_ClipToRect(&box, &Area());
  // Leaves before the reserve, so that no reserved vertices stay uncommitted; an empty box counts
  // as success.
  if (box.left == box.right || box.top == box.bottom) return 0;
  uint8_t* v = Graphics_D3D9_VertexBatch_Reserve(0, D3DPT_TRIANGLELIST, 6);
  if (v == nullptr) return -1;
  const float offset = BoxCornerOffset();
  const float l = static_cast<float>(box.left) + offset, t = static_cast<float>(box.top) + offset;
  const float r = static_cast<float>(box.right) + offset, b = static_cast<float>(box.bottom) + offset;
  Put(v, l, t, z, &c);
  Put(v + 20, r, t, z, nullptr);
  Put(v + 40, l, b, z, nullptr);
  Put(v + 60, r, b, z, &c);
  Put(v + 80, l, b, z, nullptr);
  Put(v + 100, r, t, z, nullptr);
  Graphics_D3D9_VertexBatch_Commit(6);
  return 0;
}

// Queues the frame as four boxes one pixel thick that share no pixel, so a translucent frame has
// even corners. From 0 to 10 in both directions they take 10 pixels on top, 9 on each side and 8
// at the bottom, together the 36 of the outline.
int Graphics_Hardware_D3D9_FrameBox_PF(int x1, int y1, int x2, int y2, uint32_t colour) {
  if (!D3D9Dev_IsCreated()) return -1;
  Prologue();
  const DWORD c = ShapeColour(colour);
  const float z = Depth();
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  uint8_t* v = Graphics_D3D9_VertexBatch_Reserve(0, D3DPT_TRIANGLELIST, 24);
  if (v == nullptr) return -1;
  // In 64 bits, so that corners at the ends of the int range keep their edges off screen.
  const int64_t left = x1, top = y1, right = x2, bottom = y2;
  const int64_t edges[4][4] = {{left, top, right, top + 1},
                               {right - 1, top + 1, right, bottom},
                               {left, top + 1, left + 1, bottom},
                               {left + 1, bottom - 1, right - 1, bottom}};
  const float offset = BoxCornerOffset();
  for (const auto& e : edges) {
    const float a = static_cast<float>(e[0]) + offset, b = static_cast<float>(e[1]) + offset;
    const float cc = static_cast<float>(e[2]) + offset, d = static_cast<float>(e[3]) + offset;
    const float corners[6][2] = {{a, b}, {cc, b}, {a, d}, {cc, d}, {a, d}, {cc, b}};
    for (const auto& corner : corners) {
      Put(v, corner[0], corner[1], z, &c);
      v += 20;
    }
  }
  Graphics_D3D9_VertexBatch_Commit(24);
  return 0;
}

int Graphics_Hardware_D3D9_DrawLineSegment_PF(int x1, int y1, int x2, int y2, uint32_t colour) {
  if (!D3D9Dev_IsCreated()) return -1;
  Prologue();
  if (x1 == x2 && y1 == y2) return 0;
  const DWORD c = ShapeColour(colour);
  const float z = Depth();
  float endX = static_cast<float>(x2), endY = static_cast<float>(y2);
  // Level and upright lines stop a tenth of a pixel before their end: from 10 to 20 at 19.9, from
  // 20 to 10 at 10.1. Slanted lines keep their exact end.
  if (x1 == x2) endY += y2 > y1 ? -0.1f : 0.1f;
  if (y1 == y2) endX += x2 > x1 ? -0.1f : 0.1f;
  uint8_t* v = Graphics_D3D9_VertexBatch_Reserve(0, D3DPT_LINELIST, 2);
  if (v == nullptr) return -1;
  Put(v, static_cast<float>(x1), static_cast<float>(y1), z, &c);
  Put(v + 20, endX, endY, z, &c);
  Graphics_D3D9_VertexBatch_Commit(2);
  return 0;
}

int Graphics_Hardware_D3D9_DrawTriangleShape_PF(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t colour,
                                                int fill) {
  if (!D3D9Dev_IsCreated()) return -1;
  Prologue();
  const DWORD c = ShapeColour(colour);
  const float z = Depth();
  const float p[3][2] = {{static_cast<float>(x1), static_cast<float>(y1)},
                         {static_cast<float>(x2), static_cast<float>(y2)},
                         {static_cast<float>(x3), static_cast<float>(y3)}};
  if (!fill) {
    uint8_t* v = Graphics_D3D9_VertexBatch_Reserve(0, D3DPT_LINELIST, 6);
    if (v == nullptr) return -1;
    const int order[6] = {0, 1, 1, 2, 2, 0};
    for (int i = 0; i < 6; ++i) Put(v + 20 * i, p[order[i]][0], p[order[i]][1], z, &c);
    Graphics_D3D9_VertexBatch_Commit(6);
    return 0;
  }
  // Queued so that the draw settings' cull mode keeps the triangle: the second and third corners
  // change places when their turn would be culled.
  const int cullMode = g_GraphicsSystem.drawSettings.cullMode;
  // Differences of ints need 33 bits and their products 66: corners anywhere in the int range
  // keep their turn.
  const int64_t fromX = x1, fromY = y1;
  // The cross product of the sides from corner 1, positive for a clockwise turn on screen, as y
  // grows downwards. For (0,0), (10,0), (0,10) it is 100: cull mode 1 keeps that order, mode 2
  // swaps to reach -100, other modes take the corners as given.
  const __int128 turn = static_cast<__int128>(x2 - fromX) * (y3 - fromY) - static_cast<__int128>(x3 - fromX) * (y2 - fromY);
  const bool swap = (cullMode == 1 && turn <= 0) || (cullMode == 2 && turn >= 0);
  const int second = swap ? 2 : 1, third = swap ? 1 : 2;
  uint8_t* v = Graphics_D3D9_VertexBatch_Reserve(0, D3DPT_TRIANGLELIST, 3);
  if (v == nullptr) return -1;
  Put(v, p[0][0], p[0][1], z, &c);
  Put(v + 20, p[second][0], p[second][1], z, nullptr);
  Put(v + 40, p[third][0], p[third][1], z, nullptr);
  Graphics_D3D9_VertexBatch_Commit(3);
  return 0;
}

int Graphics_Hardware_D3D9_DrawQuadShapeF_PF(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                                             float y4, uint32_t colour, int fill) {
  FlushAll();
  if (!D3D9Dev_IsCreated()) return -1;
  Prologue();
  const DWORD c = ShapeColour(colour);
  const float z = Depth();
  Graphics_D3D9_StateCache_SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
  ShapeVertex v[5];
  if (!fill) {
    const float p[5][2] = {{x1, y1}, {x2, y2}, {x3, y3}, {x4, y4}, {x1, y1}};
    for (int i = 0; i < 5; ++i) v[i] = {p[i][0], p[i][1], z, 1.0f, c};
    DrawUp(D3DPT_LINESTRIP, 4, v);
    return 0;
  }
  // The turns at corners 1 and 3; the second decides when the first is zero. Swapping corners 2
  // and 4 gives one winding whichever way round the caller went: the square (0,0), (10,0),
  // (10,10), (0,10) has c1 = 100 and stays, listed backwards it has -100 and is swapped. The strip
  // zigzags, so corner 3 goes last.
  const float c1 = (x2 - x1) * (y4 - y1) - (y2 - y1) * (x4 - x1);
  const float c2 = (x4 - x3) * (y2 - y3) - (y4 - y3) * (x2 - x3);
  const bool swap = c1 < 0 || (c1 == 0 && c2 <= 0);
  const float p[4][2] = {{x1, y1}, {swap ? x4 : x2, swap ? y4 : y2}, {swap ? x2 : x4, swap ? y2 : y4}, {x3, y3}};
  for (int i = 0; i < 4; ++i) v[i] = {p[i][0], p[i][1], z, 1.0f, c};
  DrawUp(D3DPT_TRIANGLESTRIP, 2, v);
  return 0;
}

int Graphics_Hardware_D3D9_DrawCircle_PF(int x, int y, int radius, uint32_t colour, int fill, int, int) {
  if (!WorkStart()) return -1;
  Prologue();
  // Bounded as the ellipse is: the walk's sums stay in the int range and take no longer than a
  // frame; nothing to walk when the circle's box misses the draw area.
  if (radius > kLargestShapeRadius || radius < -kLargestShapeRadius) return 0;
  const IntRect& area = Area();
  if (int64_t{x} + radius < area.left || int64_t{x} - radius >= area.right ||
      int64_t{y} + radius < area.top || int64_t{y} - radius >= area.bottom)
    return 0;
  const DWORD c = ShapeColour(colour);
  int r = radius;
  if (!fill) {
    WorkVertices out(D3DPT_POINTLIST, c);
    // Walks an eighth of the circle and mirrors it; a d of 0 or more means that t has to shrink.
    // Radius 3 starts at d = -3 and visits (3,0), (3,1) and (2,2), and the mirroring adds (1,3)
    // and (0,3).
    int d = 3 - 2 * r;
    out.Point(x - r, y);
    out.Point(x + r, y);
    out.Point(x, y + r);
    out.Point(x, y - r);
    // The first step stands outside the loop because the axes have four points, not eight. Radius
    // 1 shrinks to 0 here and is finished.
    if (d >= 0) {
      r -= 1;
      d -= 4 * r;
    }
    d += 6;
    if (r > 0) {
      int i = 1, t = r;
      do {
        out.Point(x - t, y + i);
        out.Point(x + t, y + i);
        out.Point(x + i, y + t);
        out.Point(x - i, y + t);
        out.Point(x + t, y - i);
        out.Point(x - t, y - i);
        out.Point(x + i, y - t);
        out.Point(x - i, y - t);
        if (d >= 0) {
          t -= 1;
          d -= 4 * t;
        }
        d += 4 * i + 6;
        i += 1;
      } while (i <= t);
    }
    return 0;
  }
  uint8_t* done = RowFlags();
  if (done == nullptr) return -1;
  WorkVertices out(D3DPT_LINELIST, c);
  RowSpans spans(out, done);
  int d = 3 - 2 * r;
  spans.Span(y, x - r, x + r);
  // The outermost rows get their span only when the walk is about to leave them, as it is widest
  // then and RowSpans keeps the first one. In the loop, radius 3 fills the rows 3 away at i = 1,
  // three columns wide.
  if (d >= 0) {
    spans.Span(y + r, x, x);
    spans.Span(y - r, x, x);
    r -= 1;
    d -= 4 * r;
  }
  d += 6;
  if (r > 0) {
    int i = 1, t = r;
    do {
      spans.Span(y + i, x - t, x + t);
      spans.Span(y - i, x - t, x + t);
      if (d >= 0) {
        spans.Span(y + t, x - i, x + i);
        spans.Span(y - t, x - i, x + i);
        t -= 1;
        d -= 4 * t;
      }
      d += 4 * i + 6;
      i += 1;
    } while (i <= t);
  }
  return 0;
}

int Graphics_Hardware_D3D9_DrawEllipse_PF(int x, int y, int radiusX, int radiusY, uint32_t colour, int fill, int,
                                          int) {
  if (!WorkStart()) return -1;
  // The walk itself is 64-bit.
  const int64_t a = std::abs(int64_t{radiusX}), b = std::abs(int64_t{radiusY});
  if (a == 0 || b == 0) return -1;
  Prologue();
  if (a > kLargestShapeRadius || b > kLargestShapeRadius) return 0;
  const IntRect& area = Area();
  if (x + a < area.left || x - a >= area.right || y + b < area.top || y - b >= area.bottom) return 0;
  const DWORD c = ShapeColour(colour);
  // The walk covers a quarter, starting at the end of the longer axis: t is the distance along
  // that axis and shrinks from M, s the distance along the shorter one and grows. Only the
  // plotting maps them to x and y.
  const bool vertical = a < b;
  const int64_t M = vertical ? b : a, m = vertical ? a : b;
  // A step adds m to acc, and s grows by one when acc reaches K, so s gains about m / K of a pixel
  // per step. K equals m only for equal radii, where s grows each time.
  const int64_t K = M * M / m;
  int64_t acc = 0, s = 0, t = 0, d1 = 0, d2 = -4 * M + 3;
  bool moved = false, stepped = false;
  if (-2 * M + 3 < 0) {
    stepped = K <= m;
    acc = stepped ? m - K : m;
    s = stepped ? 1 : 0;
    d1 = -2 * M + 5 + 4 * s;
    d2 = d2 + 4 * s;
    t = M;
    moved = stepped;
  } else {
    t = 0;
    moved = true;
    stepped = K <= m;
    acc = m - K;
    s = 1;
    d1 = -2 * M + 5 + 4 * (s - t);
    d2 = -4 * M + 5 + 4 * (s - t);
  }
  // One step; answers whether the minor offset grew and whether the major offset shrank.
  const auto step = [&](bool* grew, bool* shrank) {
    *grew = *shrank = false;
    // A negative d1 keeps t where it is, and s alone may grow. Radii 4 and 2 give K = 8, and the
    // walk passes through (4,0), (3,1), (2,1), (1,2) and (0,2).
    if (d1 < 0) {
      acc += m;
      if (acc >= K) {
        s += 1;
        acc -= K;
        *grew = true;
      }
      d1 += 2 + 4 * s;
      d2 += 4 * s;
      return;
    }
    t -= 1;
    *shrank = true;
    // t has shrunk; d2 decides whether acc advances in the same step or stands still, as it does
    // near the end of the shorter axis.
    if (d2 < 0) {
      acc += m;
      if (acc >= K) {
        s += 1;
        acc -= K;
        *grew = true;
      }
      d1 += 2 + 4 * (s - t);
      d2 += 2 + 4 * (s - t);
    } else {
      d1 -= 4 * t;
      d2 += 2 - 4 * t;
    }
  };
  bool grew = false, shrank = false;
  if (!fill) {
    WorkVertices out(D3DPT_POINTLIST, c);
    if (vertical) {
      out.Point(x, y - M);
      out.Point(x, y + M);
    } else {
      out.Point(x - M, y);
      out.Point(x + M, y);
    }
    while (t > 0) {
      // A step may change neither distance, and plotting after it would set the same four points
      // again.
      if (moved) {
        if (vertical) {
          out.Point(x + s, y - t);
          out.Point(x + s, y + t);
          out.Point(x - s, y - t);
          out.Point(x - s, y + t);
        } else {
          out.Point(x - t, y + s);
          out.Point(x + t, y + s);
          out.Point(x - t, y - s);
          out.Point(x + t, y - s);
        }
      }
      moved = false;
      step(&grew, &shrank);
      moved = grew || shrank;
    }
    // The loop ends at t = 0, where mirrored points coincide in pairs, so the two ends of the
    // shorter axis are set here.
    if (vertical) {
      out.Point(x - s, y + t);
      out.Point(x + s, y - t);
    } else {
      out.Point(x + t, y - s);
      out.Point(x - t, y + s);
    }
    return 0;
  }
  uint8_t* done = RowFlags();
  if (done == nullptr) return -1;
  WorkVertices out(D3DPT_LINELIST, c);
  RowSpans spans(out, done);
  if (vertical) {
    // Rows follow t here, and several steps can widen one row. As s only grows, the state just
    // before t shrinks is the widest.
    while (t >= 0) {
      // The rows at the major offset get their span before it shrinks.
      if (d1 >= 0) {
        spans.Span(y - t, x - s, x + s);
        spans.Span(y + t, x - s, x + s);
      }
      step(&grew, &shrank);
    }
    return 0;
  }
  spans.Span(y, x - M, x + M);
  // Rows follow s here. A row gets its span on the step that reaches it, because t only shrinks
  // afterwards; radii 4 and 2 give half widths 4, 3 and 1 for the rows 0, 1 and 2 away from the
  // centre.
  while (t >= 0) {
    if (moved) {
      spans.Span(y + s, x - t, x + t);
      spans.Span(y - s, x - t, x + t);
    }
    moved = false;
    step(&grew, &shrank);
    moved = grew;
  }
  spans.Span(y - s, x - t, x + t);
  return 0;
}

// Draws the ring from a table of spans per row. A thickness of 1 or less is refused with -1, after
// the flush but before the prologue.
int Graphics_Hardware_D3D9_DrawThickCircle_PF(int x, int y, int radius, uint32_t colour, int thickness) {
  FlushAll();
  if (thickness <= 1) return -1;
  if (!WorkStart()) return -1;
  Prologue();
  const DWORD c = ShapeColour(colour);
  int16_t* table = RingTable();
  if (table == nullptr) return -1;
  Shape_CircleRingSpans(x, y, radius, thickness, table);
  return DrawRings(table, c);
}

int Graphics_Hardware_D3D9_DrawThickEllipse_PF(int x, int y, int radiusX, int radiusY, uint32_t colour,
                                               int thickness) {
  FlushAll();
  if (thickness <= 1) return -1;
  if (!WorkStart()) return -1;
  Prologue();
  const DWORD c = ShapeColour(colour);
  int16_t* table = RingTable();
  if (table == nullptr) return -1;
  // A failure leaves before DrawRings, so a table that was not completed is not drawn.
  if (Shape_OvalRingSpans(x, y, radiusX, radiusY, thickness, table) < 0) return -1;
  return DrawRings(table, c);
}

}  // namespace DiVod
