#include "media/soft/soft_triangle.h"

#include <algorithm>
#include <cstdint>

#include "media/soft/blend_kernels.h"
#include "media/soft/mem_image_draw_state.h"
#include "media/soft/soft_blend_weights.h"
#include "media/soft/soft_texel_blend.h"
#include "media/soft/soft_triangle_variants.h"
#include "media/system/system_time.h"

namespace DiVod {

namespace {

using SoftBlit::BlendPixel;
using SoftBlit::BlitValues;
using SoftTriangle::Edge;
using SoftTriangle::FixedHalf;
using SoftTriangle::FixedOne;
using SoftTriangle::TexelValues;
using SoftTriangle::TexturedLoop;
using SoftTriangle::TriangleSetup;
using SoftTriangle::WalkTarget;
using SoftTriangle::WalkTriangle;

// Whole pixels of a fixed-point value, truncated toward zero: for differences and line counts.
inline int32_t Whole(int32_t fixed) { return fixed / FixedOne; }

// The pixel a fixed-point position lies in, the floor: a triangle above or left of the target then
// covers and samples the same pixels as it does moved inside, where truncation would shift it by one.
inline int32_t PixelOf(int32_t fixed) { return fixed >> 18; }

inline int32_t ToFixed(int32_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value) << 18); }

bool InCoordRange(int64_t value) {
  return value >= MemImgTriangleCoordMin && value <= MemImgTriangleCoordMax;
}

// Coordinates and their pairwise differences must fit the fixed point: from the first coordinate
// to the last one asked for (x, y, u, v in that order).
bool FitsFixedPoint(const MemImgVertex* v, int first, int last) {
  for (int i = 0; i < 3; ++i) {
    const int64_t values[4] = {v[i].x, v[i].y, v[i].u, v[i].v};
    for (int k = first; k <= last; ++k) {
      if (!InCoordRange(values[k])) return false;
      const int64_t others[4] = {v[(i + 1) % 3].x, v[(i + 1) % 3].y, v[(i + 1) % 3].u, v[(i + 1) % 3].v};
      if (!InCoordRange(values[k] - others[k])) return false;
    }
  }
  return true;
}

// The exchange sort of the walk: equal keys end where the exchanges leave them.
void ExchangeSort(const int32_t* key, int order[3]) {
  for (int i = 0; i < 3; ++i) {
    for (int j = i + 1; j < 3; ++j) {
      if (key[order[i]] > key[order[j]]) std::swap(order[i], order[j]);
    }
  }
}

int32_t Gradient(int32_t numerator, int32_t det) {
  return TruncateDoubleToInt(static_cast<double>(numerator) * 262144.0 / static_cast<double>(det));
}

void SetUpEdges(const MemImgVertex* vertices, int32_t top, int32_t bottom, TriangleSetup* s);

// False for a triangle that draws nothing (collinear corners).
bool SetUpTriangle(const MemImgVertex* vertices, TriangleSetup* s) {
  int32_t X[3], Y[3], U[3], V[3];
  for (int i = 0; i < 3; ++i) {
    X[i] = ToFixed(vertices[i].x) + FixedHalf;
    Y[i] = ToFixed(vertices[i].y) + FixedHalf;
    U[i] = ToFixed(vertices[i].u);
    V[i] = ToFixed(vertices[i].v);
  }
  int byX[3] = {0, 1, 2}, byY[3] = {0, 1, 2};
  ExchangeSort(X, byX);
  ExchangeSort(Y, byY);

  const int l0 = byX[0], l1 = byX[1], l2 = byX[2];
  const int32_t dX1 = Whole(X[l1] - X[l0]), dX2 = Whole(X[l2] - X[l0]);
  const int32_t dY1 = Whole(Y[l1] - Y[l0]), dY2 = Whole(Y[l2] - Y[l0]);
  const int32_t dU1 = Whole(U[l1] - U[l0]), dU2 = Whole(U[l2] - U[l0]);
  const int32_t dV1 = Whole(V[l1] - V[l0]), dV2 = Whole(V[l2] - V[l0]);
  const int32_t det = dX2 * dY1 - dX1 * dY2;
  if (det == 0) return false;
  s->dudx = Gradient(dU2 * dY1 - dU1 * dY2, det);
  s->dudy = Gradient(dU1 * dX2 - dU2 * dX1, det);
  s->dvdx = Gradient(dV2 * dY1 - dV1 * dY2, det);
  s->dvdy = Gradient(dV1 * dX2 - dV2 * dX1, det);
  s->refX = PixelOf(X[l0]);
  s->refY = PixelOf(Y[l0]);
  // The texel of a pixel is the one under its centre, half a pixel in x and y from the corner the
  // vertex names: a stretched picture then shows every texel equally often, as on the hardware.
  s->refU = static_cast<int32_t>(static_cast<uint32_t>(U[l0]) +
                                 static_cast<uint32_t>((int64_t{s->dudx} + s->dudy) / 2));
  s->refV = static_cast<int32_t>(static_cast<uint32_t>(V[l0]) +
                                 static_cast<uint32_t>((int64_t{s->dvdx} + s->dvdy) / 2));

  SetUpEdges(vertices, vertices[byY[0]].y, vertices[byY[2]].y, s);
  return true;
}

// The triangle covers the pixels whose centres lie inside it, its corners at the pixels' top-left
// corners, as the devices fill: the texel of each pixel then comes from the same point as its cover.
void SetUpEdges(const MemImgVertex* vertices, int32_t top, int32_t bottom, TriangleSetup* s) {
  s->edgeCount = 0;
  s->top = top;
  s->bottom = bottom;
  for (int i = 0; i < 3; ++i) {
    const MemImgVertex* a = &vertices[i];
    const MemImgVertex* b = &vertices[(i + 1) % 3];
    const MemImgVertex& other = vertices[(i + 2) % 3];
    if (a->y == b->y) continue;  // a level side passes through no pixel centre
    if (a->y > b->y) std::swap(a, b);
    Edge& e = s->edges[s->edgeCount++];
    e.x0 = a->x;
    e.y0 = a->y;
    e.dx = int64_t{b->x} - a->x;
    e.dy = int64_t{b->y} - a->y;
    e.left = e.dx * (int64_t{other.y} - a->y) - e.dy * (int64_t{other.x} - a->x) < 0;
  }
}

// The gradient numerator over the determinant in 18 fractional bits, toward zero, held at the
// int's ends (a sliver's gradient may pass them; its few pixels then sample the source's edge).
int32_t WideGradient(__int128 numerator, __int128 det) {
  const __int128 quotient = numerator * FixedOne / det;
  return static_cast<int32_t>(std::clamp<__int128>(quotient, INT32_MIN, INT32_MAX));
}

// The texel coordinate in fixed point under the centre of pixel (px, py): the corner's own plus
// the gradients' share of the distance from the corner, each exact in 128 bits (the differences
// take 33 bits, their products 66, the doubled distances and the fixed point 53 more).
uint32_t WideTexel(int64_t base, int64_t numeratorX, int64_t numeratorY, __int128 det, int64_t dx,
                   int64_t dy) {
  const __int128 twice =
      (2 * static_cast<__int128>(dx) + 1) * numeratorX + (2 * static_cast<__int128>(dy) + 1) * numeratorY;
  const __int128 share = twice * FixedOne / (2 * det);
  return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<__int128>(base) * FixedOne + share));
}

// SetUpTriangle for corners past the fixed point's range: the gradients from the exact differences,
// and the walk's reference at the clip's top-left pixel, whose texel is computed exactly, so that
// the steps' truncation adds up only across the clip, as it does for a triangle in range.
bool SetUpWideTriangle(const MemImgVertex* vertices, const IntRect& clip, TriangleSetup* s) {
  const MemImgVertex& a = vertices[0];
  const int64_t dX1 = int64_t{vertices[1].x} - a.x, dX2 = int64_t{vertices[2].x} - a.x;
  const int64_t dY1 = int64_t{vertices[1].y} - a.y, dY2 = int64_t{vertices[2].y} - a.y;
  const int64_t dU1 = int64_t{vertices[1].u} - a.u, dU2 = int64_t{vertices[2].u} - a.u;
  const int64_t dV1 = int64_t{vertices[1].v} - a.v, dV2 = int64_t{vertices[2].v} - a.v;
  const __int128 det = static_cast<__int128>(dX2) * dY1 - static_cast<__int128>(dX1) * dY2;
  if (det == 0) return false;
  // Texture differences fit 15 bits and the corner differences 33: these products fit 64.
  const int64_t uAlongX = dU2 * dY1 - dU1 * dY2, uAlongY = dU1 * dX2 - dU2 * dX1;
  const int64_t vAlongX = dV2 * dY1 - dV1 * dY2, vAlongY = dV1 * dX2 - dV2 * dX1;
  s->dudx = WideGradient(uAlongX, det);
  s->dudy = WideGradient(uAlongY, det);
  s->dvdx = WideGradient(vAlongX, det);
  s->dvdy = WideGradient(vAlongY, det);
  s->refX = clip.left;
  s->refY = clip.top;
  const int64_t dx = int64_t{clip.left} - a.x, dy = int64_t{clip.top} - a.y;
  s->refU = static_cast<int32_t>(WideTexel(a.u, uAlongX, uAlongY, det, dx, dy));
  s->refV = static_cast<int32_t>(WideTexel(a.v, vAlongX, vAlongY, det, dx, dy));
  const int32_t top = std::min({vertices[0].y, vertices[1].y, vertices[2].y});
  const int32_t bottom = std::max({vertices[0].y, vertices[1].y, vertices[2].y});
  SetUpEdges(vertices, top, bottom, s);
  return true;
}

// The flat-colour variant of a mode: the colour is already modulated by the brightness.
template <int ColorType, int Mode>
struct FlatVariant {
  using Pixel = typename SoftBlit::PixelFormat<ColorType>::Pixel;
  static constexpr int targetBytes = sizeof(Pixel);

  static void Fill(uint8_t* at, int count, uint32_t colour, const BlitValues& values) {
    for (; count > 0; --count, at += targetBytes) {
      BlendPixel<ColorType, Mode, false, true, false>(at, colour, 0, 0, values);
    }
  }

  static void Run(const TriangleSetup& s, const WalkTarget& target, uint32_t colour,
                  const BlitValues& values) {
    WalkTriangle<targetBytes, false>(
        s, target,
        [colour, &values](uint8_t* at, int count, uint32_t, uint32_t) { Fill(at, count, colour, values); });
  }
};

using FlatLoop = void (*)(const TriangleSetup&, const WalkTarget&, uint32_t, const BlitValues&);
using FlatFill = void (*)(uint8_t*, int, uint32_t, const BlitValues&);

FlatLoop SelectFlatLoop(int colorType, int mode) {
  return SoftBlit::SelectMember<FlatLoop>(colorType, SoftBlit::Source_Direct, mode, false, true, false,
                                          [](auto ct, auto, auto m, auto, auto, auto) -> FlatLoop {
                                            return &FlatVariant<ct.value, m.value>::Run;
                                          });
}

FlatFill SelectFlatFill(int colorType, int mode) {
  return SoftBlit::SelectMember<FlatFill>(colorType, SoftBlit::Source_Direct, mode, false, true, false,
                                          [](auto ct, auto, auto m, auto, auto, auto) -> FlatFill {
                                            return &FlatVariant<ct.value, m.value>::Fill;
                                          });
}

// The mode picks the source its variants are compiled in; that source picks the variant.
TexturedLoop SelectTexturedLoop(int colorType, int kind, int mode, bool graph, bool white, bool transparent) {
  return SoftBlit::WithMode<TexturedLoop>(mode, [&](auto m) -> TexturedLoop {
    return SoftTriangle::TexturedLoopOfMode<m.value>(colorType, kind, graph, white, transparent);
  });
}

// The flat colour after the brightness: each channel through its brightness row.
uint32_t FlatColour(int colorType, uint32_t colour, const BlitValues& values) {
  if (colorType == MemImgColor_16) colour &= 0xFFFF;  // red is colour >> 11: keep it a 5-bit field
  const int* shift = colorType == MemImgColor_32 ? SoftPixelFormat<1>::shift : SoftPixelFormat<0>::shift;
  const int32_t* max = colorType == MemImgColor_32 ? SoftPixelFormat<1>::max : SoftPixelFormat<0>::max;
  uint32_t result = colour;
  for (int k = 0; k < 3; ++k) {
    const uint32_t channel = (colour >> shift[k]) & static_cast<uint32_t>(max[k]);
    result &= ~(static_cast<uint32_t>(max[k]) << shift[k]);
    result |= (static_cast<uint32_t>(values.brightRow[k][channel]) & 0xFF) << shift[k];
  }
  return result;
}

}  // namespace

void MemImg_DrawTexturedPolygon(MEMIMG* target, const MEMIMG* source, const MemImgVertex* vertices,
                                int transparent, const MEMIMG* blendGraph, uint32_t colour) {
  if (target == nullptr || target->base == nullptr || vertices == nullptr) return;
  const MemImgBase* targetBase = target->base;
  if (source != nullptr && source->base->useTransparentColor == 0) transparent = 0;
  if (source != nullptr && source->base->colorType != targetBase->colorType) return;
  if (targetBase->paletteFlag == 1 || targetBase->alphaFlag == 1) return;
  const int colorType = targetBase->colorType;
  if (colorType != MemImgColor_16 && colorType != MemImgColor_32) return;
  // A textured triangle whose corners lie past the fixed point's range (a free-transformed picture
  // zoomed far beyond the screen) is set up in wider arithmetic, its texels referred to the
  // target's clip; its texture coordinates must still fit.
  const bool fits = FitsFixedPoint(vertices, 0, source != nullptr ? 3 : 1);
  if (!fits && (source == nullptr || !FitsFixedPoint(vertices, 2, 3))) return;
  // A blend graph smaller than the source would be read past its end.
  if (source != nullptr && blendGraph != nullptr &&
      (blendGraph->width < source->width || blendGraph->height < source->height)) {
    return;
  }
  const SoftBlendWeights weights(source != nullptr ? blendGraph : nullptr, source != nullptr ? source->width : 0,
                                 source != nullptr ? source->height : 0);
  if (weights.Failed()) return;
  blendGraph = weights.Image();

  const MemImgDrawState& state = MemImgDrawStateGlobal;
  const bool paletteSource = source != nullptr && source->base->paletteFlag == 1;
  const int mode = MemImg_EffectiveBlendMode(state.blendMode, state.blendParam, paletteSource);
  if (mode < 0) return;

  const WalkTarget walkTarget = {target->pixels, targetBase->pitch,
                                 MemImg_TargetClip(target->width, target->height)};
  TriangleSetup setup;
  if (!(fits ? SetUpTriangle(vertices, &setup) : SetUpWideTriangle(vertices, walkTarget.clip, &setup)))
    return;
  BlitValues values = SoftBlit::DrawStateValues(nullptr);

  if (source == nullptr) {
    FlatLoop loop = SelectFlatLoop(colorType, mode);
    if (loop != nullptr) loop(setup, walkTarget, FlatColour(colorType, colour, values), values);
    return;
  }

  const MemImgBase* sourceBase = source->base;
  const int kind =
      paletteSource ? SoftBlit::Source_Palette
                    : (sourceBase->alphaFlag == 1 ? SoftBlit::Source_DirectAlpha : SoftBlit::Source_Direct);
  values = SoftBlit::DrawStateValues(sourceBase);
  TexelValues texels = {values,
                        source->pixels,
                        sourceBase->pitch,
                        blendGraph != nullptr ? blendGraph->pixels : nullptr,
                        blendGraph != nullptr ? blendGraph->base->pitch : 0,
                        static_cast<uint64_t>(std::max(source->width, 0)) << 18,
                        static_cast<uint64_t>(std::max(source->height, 0)) << 18,
                        static_cast<uint32_t>(setup.dudx),
                        static_cast<uint32_t>(setup.dvdx)};
  TexturedLoop loop = SelectTexturedLoop(colorType, kind, mode, blendGraph != nullptr,
                                         MemImg_IsWhiteBright(state.drawBright), transparent != 0);
  if (loop != nullptr) loop(setup, walkTarget, texels);
}

void MemImg_FillSpans(MEMIMG* target, const MemImgSpan* spans, int count, uint32_t colour) {
  if (target == nullptr || target->base == nullptr || spans == nullptr) return;
  const MemImgBase* targetBase = target->base;
  if (targetBase->paletteFlag == 1 || targetBase->alphaFlag == 1) return;
  const int colorType = targetBase->colorType;
  if (colorType != MemImgColor_16 && colorType != MemImgColor_32) return;
  const MemImgDrawState& state = MemImgDrawStateGlobal;
  const int mode = MemImg_EffectiveBlendMode(state.blendMode, state.blendParam, false);
  if (mode < 0) return;
  const FlatFill fill = SelectFlatFill(colorType, mode);
  if (fill == nullptr) return;
  const BlitValues values = SoftBlit::DrawStateValues(nullptr);
  const uint32_t drawn = FlatColour(colorType, colour, values);
  const IntRect clip = MemImg_TargetClip(target->width, target->height);
  const int bytesPerPixel = colorType == MemImgColor_32 ? 4 : 2;
  for (int i = 0; i < count; ++i) {
    const MemImgSpan& span = spans[i];
    if (span.y < clip.top || span.y >= clip.bottom) continue;
    const int32_t left = std::max(span.left, clip.left), right = std::min(span.right, clip.right - 1);
    if (left > right) continue;
    fill(target->pixels + static_cast<intptr_t>(span.y) * targetBase->pitch +
             static_cast<intptr_t>(left) * bytesPerPixel,
         right - left + 1, drawn, values);
  }
}

}  // namespace DiVod
