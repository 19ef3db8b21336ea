#pragma once

// One sampled texel drawn onto a target pixel, for the drawers that map target pixels back into
// the source (triangles, rotated blit): the transparent or alpha test, then the blend kernel.
// They differ only in which modes skip a texel of alpha 0 under the transparent flag.

#include <cstdint>

#include "media/soft/blend_kernels.h"
#include "media/soft/mem_image.h"
#include "media/soft/mem_image_draw_state.h"

namespace DiVod::SoftBlit {

template <int ColorType, int Kind>
constexpr int TexelBytes() {
  return Kind == Source_Palette
             ? 1
             : (Kind == Source_Direct ? static_cast<int>(sizeof(typename PixelFormat<ColorType>::Pixel)) : 4);
}

// The rows and values of the current draw state; palette and transparent colour from the source
// when one is given.
inline BlitValues DrawStateValues(const MemImgBase* source) {
  const MemImgDrawState& state = MemImgDrawStateGlobal;
  BlitValues values = {};
  values.param = state.blendParam;
  values.paramRow = BlendMulTable[state.blendParam & 0xFF];
  values.paramSigned = BlendSignedMulRow(state.blendParam & 0xFF);
  for (int k = 0; k < 3; ++k) values.brightRow[k] = BlendMulTable[(state.drawBright >> (8 * k)) & 0xFF];
  if (source != nullptr) {
    values.palette = static_cast<const uint8_t*>(source->palette);
    values.transparentColor = source->transparentColor;
  }
  SetWordWeights(values);
  return values;
}

// `texel` is the sampled source pixel; g the blend-graph weight (0 without a graph).
template <int ColorType, int Kind, int Mode, bool Graph, bool White, bool Transparent, bool AlphaZeroSkips>
inline void DrawTexel(uint8_t* at, const uint8_t* texel, uint32_t g, const BlitValues& v) {
  using Pixel = typename PixelFormat<ColorType>::Pixel;
  if constexpr (Kind == Source_Palette) {
    const uint32_t index = *texel;
    if (Transparent && index == v.transparentColor) return;
    const uint32_t colour = LoadPixel<Pixel>(v.palette + index * sizeof(Pixel));
    BlendPixel<ColorType, Mode, Graph, White, false>(at, colour, 0, g, v);
  } else if constexpr (Kind == Source_Direct) {
    const uint32_t colour = LoadPixel<Pixel>(texel);
    if (Transparent && colour == v.transparentColor) return;
    BlendPixel<ColorType, Mode, Graph, White, false>(at, colour, 0, g, v);
  } else {
    const uint32_t word = LoadPixel<uint32_t>(texel);
    const uint32_t colour = ColorType == 0 ? (word & 0xFFFF) : word;
    const uint32_t a = ColorType == 0 ? ((word >> 16) & 0xFF) : (word >> 24);
    if constexpr (Transparent) {
      if (AlphaZeroSkips && a == 0) return;
      if (a == 255) {
        BlendPixel<ColorType, Mode, Graph, White, false>(at, colour, 0, g, v);
        return;
      }
    }
    BlendPixel<ColorType, Mode, Graph, White, true>(at, colour, a, g, v);
  }
}

}  // namespace DiVod::SoftBlit
