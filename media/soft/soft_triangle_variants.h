#pragma once

// The textured row walk of the software triangle rasteriser (soft_triangle.cpp), shared with the
// sources that instantiate its variants: one source a blend mode, so that the many variants of
// the rasteriser compile side by side instead of in one long compile.

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "media/soft/blend_kernels.h"
#include "media/soft/mem_image_draw_state.h"
#include "media/soft/soft_texel_blend.h"

namespace DiVod::SoftTriangle {

using SoftBlit::BlitValues;

constexpr int32_t FixedOne = 0x40000;
constexpr int32_t FixedHalf = 0x20000;

// A side of the triangle from its upper corner (x0, y0) to its lower one, dy > 0, in whole pixels.
struct Edge {
  int64_t x0, y0, dx, dy;
  bool left;  // the triangle lies right of it
};

struct TriangleSetup {
  int32_t dudx, dudy, dvdx, dvdy;
  int32_t refX, refY, refU, refV;
  Edge edges[3];
  int edgeCount;
  int32_t top, bottom;  // the rows whose centres the triangle spans: top to bottom - 1
};

// The smallest whole number not below a / b, for b > 0.
inline int64_t CeilDiv(int64_t a, int64_t b) { return a / b + (a % b > 0 ? 1 : 0); }

// The first column of row y whose centre lies right of a left edge (or on it), or one past the last
// column whose centre lies left of a right edge. The centre's x + 1/2 against the edge's x at y + 1/2,
// in halves: a pixel on a shared edge then belongs to exactly one of the two triangles.
inline int64_t EdgeColumn(const Edge& e, int64_t y) {
  constexpr int64_t kNarrow = int64_t{1} << 29;
  if (e.x0 > -kNarrow && e.x0 < kNarrow && e.dx > -kNarrow && e.dx < kNarrow && e.dy < kNarrow &&
      y - e.y0 < kNarrow) {
    const int64_t twiceX = 2 * e.x0 * e.dy + e.dx * (2 * (y - e.y0) + 1);  // the edge's 2x, times dy
    return CeilDiv(twiceX - e.dy, 2 * e.dy);
  }
  // A side past the fixed point's range (its corners anywhere in the int range): the same in 128
  // bits, the column held at the 64-bit ends, far past any clip.
  const __int128 twiceX =
      2 * static_cast<__int128>(e.x0) * e.dy + static_cast<__int128>(e.dx) * (2 * (y - e.y0) + 1);
  const __int128 a = twiceX - e.dy, b = 2 * static_cast<__int128>(e.dy);
  const __int128 column = a / b + (a % b > 0 ? 1 : 0);
  return static_cast<int64_t>(std::clamp<__int128>(column, INT64_MIN / 2, INT64_MAX / 2));
}

// Where the walk draws: the clipped target rows.
struct WalkTarget {
  uint8_t* pixels;
  intptr_t pitch;
  IntRect clip;
};

// The row walk shared by every variant. Span(at, count, u, v) draws `count` pixels from `at`,
// starting at the texel (u, v); only the rows and columns inside the clip are visited.
template <int BytesPerPixel, bool Textured, typename Span>
void WalkTriangle(const TriangleSetup& s, const WalkTarget& target, const Span& span) {
  const IntRect& clip = target.clip;
  const int32_t lastRow = std::min(s.bottom, clip.bottom);
  for (int32_t y = std::max(s.top, clip.top); y < lastRow; ++y) {
    int64_t first = clip.left, end = clip.right;
    for (int i = 0; i < s.edgeCount; ++i) {
      const Edge& e = s.edges[i];
      if (y < e.y0 || y >= e.y0 + e.dy) continue;
      const int64_t column = EdgeColumn(e, y);
      if (e.left) {
        first = std::max(first, column);
      } else {
        end = std::min(end, column);
      }
    }
    if (first >= end) continue;
    const int32_t left = static_cast<int32_t>(first);
    uint32_t u = 0, v = 0;
    if constexpr (Textured) {
      // Modulo 2^32: a reference point far from the row (a triangle past the fixed point's range)
      // still gives the texel, which lies within 32 bits.
      const uint32_t dx = static_cast<uint32_t>(left) - static_cast<uint32_t>(s.refX);
      const uint32_t dy = static_cast<uint32_t>(y) - static_cast<uint32_t>(s.refY);
      u = dx * static_cast<uint32_t>(s.dudx) + dy * static_cast<uint32_t>(s.dudy) +
          static_cast<uint32_t>(s.refU);
      v = dx * static_cast<uint32_t>(s.dvdx) + dy * static_cast<uint32_t>(s.dvdy) +
          static_cast<uint32_t>(s.refV);
    }
    uint8_t* at = target.pixels + static_cast<intptr_t>(y) * target.pitch;
    span(at + static_cast<intptr_t>(left) * BytesPerPixel, static_cast<int>(end - first), u, v);
  }
}

// What a textured span reads besides the target.
struct TexelValues {
  BlitValues blit;
  const uint8_t* source;
  intptr_t sourcePitch;
  const uint8_t* graph;
  intptr_t graphPitch;
  uint64_t widthFixed;  // source width and height in fixed point; wider than 32 bits for huge sources
  uint64_t heightFixed;
  uint32_t dudx;
  uint32_t dvdx;
};

// One textured variant: bounds test, texel fetch, blend-graph weight, transparent or alpha test,
// then the mode's pixel operation.
template <int ColorType, int Kind, int Mode, bool Graph, bool White, bool Transparent>
struct TexturedVariant {
  static constexpr int targetBytes = sizeof(typename SoftBlit::PixelFormat<ColorType>::Pixel);
  static constexpr int texelBytes = SoftBlit::TexelBytes<ColorType, Kind>();
  // Alpha 0 under the transparent flag skips in these modes; the others weight it.
  static constexpr bool alphaZeroSkips =
      Mode == 0 || Mode == 1 || Mode == 2 || Mode == 3 || (Mode == 10 && ColorType == 0);

  static void Pixel1(uint8_t* at, uint32_t u, uint32_t v, const TexelValues& t) {
    const uint32_t iu = u >> 18, iv = v >> 18;
    uint32_t g = 0;
    if constexpr (Graph) g = BlendGraphThresholdTable[t.graph[iu + static_cast<intptr_t>(iv) * t.graphPitch]];
    SoftBlit::DrawTexel<ColorType, Kind, Mode, Graph, White, Transparent, alphaZeroSkips>(
        at, t.source + static_cast<intptr_t>(iu) * texelBytes + static_cast<intptr_t>(iv) * t.sourcePitch, g,
        t.blit);
  }

  // `count` pixels from `at` taking the texels of one source row from column `column` on.
  static void Run1To1(uint8_t* at, int count, uint32_t column, uint32_t v, const TexelValues& t) {
    const intptr_t row = static_cast<intptr_t>(v >> 18);
    const uint8_t* texel = t.source + static_cast<intptr_t>(column) * texelBytes + row * t.sourcePitch;
    const uint8_t* graph = Graph ? t.graph + static_cast<intptr_t>(column) + row * t.graphPitch : nullptr;
    for (; count > 0; --count, at += targetBytes, texel += texelBytes) {
      uint32_t g = 0;
      if constexpr (Graph) g = BlendGraphThresholdTable[*graph++];
      SoftBlit::DrawTexel<ColorType, Kind, Mode, Graph, White, Transparent, alphaZeroSkips>(at, texel, g,
                                                                                            t.blit);
    }
  }

  // A span along one source row at one texel per pixel (a quadrangle drawn upright at its own
  // size): u's whole part counts up by one modulo 2^14, so the pixels that pass the bounds test
  // form runs of consecutive texels.
  static void SpanAlongRow(uint8_t* at, int count, uint32_t u, uint32_t v, const TexelValues& t) {
    if (v >= t.heightFixed) return;
    constexpr uint32_t columns = 1u << 14;
    const uint32_t width =
        t.widthFixed >= (uint64_t{1} << 32) ? columns : static_cast<uint32_t>(t.widthFixed >> 18);
    uint32_t column = u >> 18;
    while (count > 0) {
      const int run = static_cast<int>(std::min<uint32_t>(
          static_cast<uint32_t>(count), column < width ? width - column : columns - column));
      if (column < width) Run1To1(at, run, column, v, t);
      count -= run;
      at += static_cast<intptr_t>(run) * targetBytes;
      column = (column + static_cast<uint32_t>(run)) & (columns - 1);
    }
  }

  static void Run(const TriangleSetup& s, const WalkTarget& target, const TexelValues& t) {
    if (t.dudx == FixedOne && t.dvdx == 0) {
      WalkTriangle<targetBytes, true>(s, target, [&t](uint8_t* at, int count, uint32_t u, uint32_t v) {
        SpanAlongRow(at, count, u, v, t);
      });
      return;
    }
    WalkTriangle<targetBytes, true>(s, target, [&t](uint8_t* at, int count, uint32_t u, uint32_t v) {
      for (; count > 0; --count, at += targetBytes, u += t.dudx, v += t.dvdx) {
        if (u < t.widthFixed && v < t.heightFixed) Pixel1(at, u, v, t);
      }
    });
  }
};

using TexturedLoop = void (*)(const TriangleSetup&, const WalkTarget&, const TexelValues&);

// The textured variant of one blend mode for the other arguments, or null for a combination that
// no draw asks for (SoftBlit::SelectMemberOfMode). Each mode is instantiated in a source of its own
// (soft_triangle_mode_N.cpp).
template <int Mode>
TexturedLoop TexturedLoopOfMode(int colorType, int kind, bool graph, bool white, bool transparent) {
  return SoftBlit::SelectMemberOfMode<TexturedLoop>(
      colorType, kind, std::integral_constant<int, Mode>{}, graph, white, transparent,
      [](auto ct, auto k, auto m, auto gr, auto wh, auto tr) -> TexturedLoop {
        return &TexturedVariant<ct.value, k.value, m.value, gr.value, wh.value, tr.value>::Run;
      });
}

extern template TexturedLoop TexturedLoopOfMode<0>(int, int, bool, bool, bool);
extern template TexturedLoop TexturedLoopOfMode<1>(int, int, bool, bool, bool);
extern template TexturedLoop TexturedLoopOfMode<2>(int, int, bool, bool, bool);
extern template TexturedLoop TexturedLoopOfMode<3>(int, int, bool, bool, bool);
extern template TexturedLoop TexturedLoopOfMode<4>(int, int, bool, bool, bool);
extern template TexturedLoop TexturedLoopOfMode<10>(int, int, bool, bool, bool);
extern template TexturedLoop TexturedLoopOfMode<11>(int, int, bool, bool, bool);

}  // namespace DiVod::SoftTriangle
