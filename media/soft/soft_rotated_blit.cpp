#include "media/soft/soft_rotated_blit.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "media/base/base_functions.h"
#include "media/soft/blend_kernels.h"
#include "media/soft/mem_image_draw_state.h"
#include "media/soft/soft_blend_weights.h"
#include "media/soft/soft_texel_blend.h"

namespace DiVod {

namespace {

using SoftBlit::BlitValues;

constexpr int64_t FixedOne = 262144;
// Beyond this a fixed-point value no longer converts safely; such draws are refused.
constexpr float FloatLimit = 4.0e18f;

// Truncates a float toward zero; false when it is out of range or not a number.
bool TruncateFloat(float value, int64_t* out) {
  if (!(value > -FloatLimit && value < FloatLimit)) return false;
  *out = static_cast<int64_t>(value);
  return true;
}

// The walk computed in 64 bits: identical to 32-bit arithmetic wherever that does not overflow.
struct RotatedWalk {
  uint8_t* target;
  intptr_t targetPitch;
  int cols, rows;
  int64_t u, v;                // at the first pixel
  int64_t rowStepU, rowStepV;  // per row
  int64_t colStepU, colStepV;  // per pixel
  uint64_t widthFixed, heightFixed;
  const uint8_t* const* sourceRows;
  const uint8_t* const* graphRows;
};

template <int ColorType, int Kind, int Mode, bool Graph, bool White, bool Transparent>
struct RotatedVariant {
  static constexpr int targetBytes = sizeof(typename SoftBlit::PixelFormat<ColorType>::Pixel);
  static constexpr int texelBytes = SoftBlit::TexelBytes<ColorType, Kind>();

  static void Run(const RotatedWalk& w, const BlitValues& values) {
    uint8_t* row = w.target;
    int64_t rowU = w.u, rowV = w.v;
    for (int r = 0; r < w.rows; ++r, row += w.targetPitch, rowU += w.rowStepU, rowV += w.rowStepV) {
      uint8_t* at = row;
      int64_t u = rowU, v = rowV;
      for (int i = 0; i < w.cols; ++i, at += targetBytes, u += w.colStepU, v += w.colStepV) {
        if (static_cast<uint64_t>(u) >= w.widthFixed || static_cast<uint64_t>(v) >= w.heightFixed) continue;
        const int64_t sx = u >> 18, sy = v >> 18;
        uint32_t g = 0;
        if constexpr (Graph) g = BlendGraphThresholdTable[w.graphRows[sy][sx]];
        // Alpha 0 under the transparent flag is drawn only in mode 4, where it blackens.
        SoftBlit::DrawTexel<ColorType, Kind, Mode, Graph, White, Transparent, Mode != 4>(
            at, w.sourceRows[sy] + sx * texelBytes, g, values);
      }
    }
  }
};

using RotatedLoop = void (*)(const RotatedWalk&, const BlitValues&);

// Row address tables, sized from the images of each call.
std::vector<const uint8_t*>& SourceRowTable() {
  static std::vector<const uint8_t*> rows;
  return rows;
}
std::vector<const uint8_t*>& GraphRowTable() {
  static std::vector<const uint8_t*> rows;
  return rows;
}

void FillRows(std::vector<const uint8_t*>& rows, const MEMIMG& image) {
  rows.resize(static_cast<size_t>(std::max(image.height, 0)));
  for (size_t i = 0; i < rows.size(); ++i)
    rows[i] = image.pixels + static_cast<intptr_t>(i) * image.base->pitch;
}

}  // namespace

void MemImg_DrawRotated(MEMIMG* target, const MEMIMG* source, int x, int y, float angle, float scaleX,
                        float scaleY, int transparentFlag, int mirrorX, int mirrorY,
                        const MEMIMG* blendGraph) {
  if (target == nullptr || source == nullptr || target->base == nullptr || source->base == nullptr) return;
  const MemImgBase* targetBase = target->base;
  const MemImgBase* sourceBase = source->base;
  if (sourceBase->colorType != targetBase->colorType) return;
  if (targetBase->paletteFlag == 1 || targetBase->alphaFlag == 1) return;
  const int transparent = sourceBase->useTransparentColor != 0 ? transparentFlag : 0;
  // Refused rather than divided by: a zero or non-finite scale, a blend graph the samples would overrun.
  if (!(std::isfinite(scaleX) && std::isfinite(scaleY)) || scaleX == 0.0f || scaleY == 0.0f) return;
  if (blendGraph != nullptr && (blendGraph->width < source->width || blendGraph->height < source->height))
    return;
  const SoftBlendWeights weights(blendGraph, source->width, source->height);
  if (weights.Failed()) return;
  blendGraph = weights.Image();

  float sine, cosine;
  Base_SinCosF(angle, &sine, &cosine);
  int64_t s, c;
  if (!TruncateFloat(sine * 262144.0f, &s) || !TruncateFloat(cosine * 262144.0f, &c)) return;
  const float hw = static_cast<float>(source->width) * scaleX * 0.5f;
  const float hh = static_cast<float>(source->height) * scaleY * 0.5f;
  const float cf = static_cast<float>(c), sf = static_cast<float>(s);
  int64_t A, B, D, E;
  if (!TruncateFloat(cf * hw - sf * hh, &A) || !TruncateFloat(cf * hh + sf * hw, &B) ||
      !TruncateFloat(cf * hw + sf * hh, &D) || !TruncateFloat(cf * hh - sf * hw, &E)) {
    return;
  }
  const int64_t X = int64_t{x} * FixedOne, Y = int64_t{y} * FixedOne;
  const int64_t cornerX[4] = {X - A, X + D, X - D, X + A};  // top-left, top-right, bottom-left, bottom-right
  const int64_t cornerY[4] = {Y - B, Y - E, Y + E, Y + B};

  const int64_t minX = *std::min_element(cornerX, cornerX + 4) / FixedOne;
  const int64_t maxX = *std::max_element(cornerX, cornerX + 4) / FixedOne;
  const int64_t minY = *std::min_element(cornerY, cornerY + 4) / FixedOne;
  const int64_t maxY = *std::max_element(cornerY, cornerY + 4) / FixedOne;
  const IntRect clip = MemImg_TargetClip(target->width, target->height);
  auto clamp = [](int64_t value, int32_t low, int32_t high) {
    return static_cast<int32_t>(std::max<int64_t>(low, std::min<int64_t>(value, high)));
  };
  const int32_t left = clamp(minX - 2, clip.left, clip.right), right = clamp(maxX + 4, clip.left, clip.right);
  const int32_t top = clamp(minY - 2, clip.top, clip.bottom), bottom = clamp(maxY + 4, clip.top, clip.bottom);
  if (left >= right || top >= bottom) return;

  if (sourceBase->colorType != MemImgColor_16 && sourceBase->colorType != MemImgColor_32) return;
  const MemImgDrawState& state = MemImgDrawStateGlobal;
  const bool paletteSource = sourceBase->paletteFlag == 1;
  const int mode = MemImg_EffectiveBlendMode(state.blendMode, state.blendParam, paletteSource);
  if (mode < 0) return;
  const int kind =
      paletteSource ? SoftBlit::Source_Palette
                    : (sourceBase->alphaFlag == 1 ? SoftBlit::Source_DirectAlpha : SoftBlit::Source_Direct);
  RotatedLoop loop = SoftBlit::SelectMember<RotatedLoop>(
      sourceBase->colorType, kind, mode, blendGraph != nullptr, MemImg_IsWhiteBright(state.drawBright),
      transparent != 0, [](auto ct, auto k, auto m, auto gr, auto wh, auto tr) -> RotatedLoop {
        return &RotatedVariant<ct.value, k.value, m.value, gr.value, wh.value, tr.value>::Run;
      });
  if (loop == nullptr) return;

  // The source position of a target pixel, exact; the walk evaluates it at two points only. A mirrored
  // picture lands where the devices put it: the pixel's centre is mapped about the turn's centre and the
  // column (or row) counted back from that centre on the other side.
  const bool mirrored = mirrorX != 0 || mirrorY != 0;
  const int64_t halfU = int64_t{source->width / 2} * FixedOne, halfV = int64_t{source->height / 2} * FixedOne;
  const int64_t widthFixed = int64_t{std::max(source->width, 0)} * FixedOne;
  const int64_t heightFixed = int64_t{std::max(source->height, 0)} * FixedOne;
  // The devices turn an unscaled picture with an odd side about the centre of pixel (x, y), an even side
  // beside it then keeping half a texel less before that centre; otherwise about the corner (x, y).
  const bool oddSide = scaleX == 1.0f && scaleY == 1.0f && (source->width % 2 != 0 || source->height % 2 != 0);
  const double shift = oddSide ? 0.0 : 0.5;
  const int64_t anchorU = (widthFixed - (oddSide && source->width % 2 == 0 ? FixedOne : 0)) / 2;
  const int64_t anchorV = (heightFixed - (oddSide && source->height % 2 == 0 ? FixedOne : 0)) / 2;
  auto sourceAt = [&](int64_t px, int64_t py, int64_t* u, int64_t* v) {
    int64_t fu, fv;
    if (!mirrored) {
      const int64_t dx = px - x, dy = py - y;
      if (!TruncateFloat(static_cast<float>(dx * c + dy * s) / scaleX, &fu) ||
          !TruncateFloat(static_cast<float>(dy * c - dx * s) / scaleY, &fv)) {
        return false;
      }
      *u = fu + halfU;
      *v = fv + halfV;
      return true;
    }
    const double dx = static_cast<double>(px - x) + shift, dy = static_cast<double>(py - y) + shift;
    const double mu = std::floor((dx * cf + dy * sf) / scaleX + static_cast<double>(anchorU));
    const double mv = std::floor((dy * cf - dx * sf) / scaleY + static_cast<double>(anchorV));
    if (!(std::fabs(mu) < 4.0e18 && std::fabs(mv) < 4.0e18)) return false;
    fu = static_cast<int64_t>(mu);
    fv = static_cast<int64_t>(mv);
    // Counted back on the other side of the centre: the column of u mirrored about anchorU.
    *u = mirrorX != 0 ? 2 * anchorU - 1 - fu : fu;
    *v = mirrorY != 0 ? 2 * anchorV - 1 - fv : fv;
    return true;
  };
  RotatedWalk walk;
  walk.cols = right - left;
  walk.rows = bottom - top;
  int64_t bottomU, bottomV;
  if (!sourceAt(left, top, &walk.u, &walk.v) || !sourceAt(left, bottom, &bottomU, &bottomV)) return;
  walk.rowStepU = (bottomU - walk.u) / walk.rows;
  walk.rowStepV = (bottomV - walk.v) / walk.rows;
  if (!TruncateFloat(cf / scaleX, &walk.colStepU) ||
      !TruncateFloat(static_cast<float>(-s) / scaleY, &walk.colStepV)) {
    return;
  }
  if (mirrorX != 0) walk.colStepU = -walk.colStepU;
  if (mirrorY != 0) walk.colStepV = -walk.colStepV;
  walk.widthFixed = static_cast<uint64_t>(widthFixed);
  walk.heightFixed = static_cast<uint64_t>(heightFixed);
  walk.target =
      target->pixels + static_cast<intptr_t>(top) * targetBase->pitch +
      static_cast<intptr_t>(left) * static_cast<intptr_t>(targetBase->colorType == MemImgColor_32 ? 4 : 2);
  walk.targetPitch = targetBase->pitch;
  FillRows(SourceRowTable(), *source);
  walk.sourceRows = SourceRowTable().data();
  walk.graphRows = nullptr;
  if (blendGraph != nullptr) {
    FillRows(GraphRowTable(), *blendGraph);
    walk.graphRows = GraphRowTable().data();
  }

  loop(walk, SoftBlit::DrawStateValues(sourceBase));
}

}  // namespace DiVod
