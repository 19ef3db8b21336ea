// The software graph blends. Every type is a pixel rule; one loop template walks the rows for
// each (rule, premultiplied) pair, so each type gets its own tight loop. The ratio becomes the
// integer b = trunc(r x 256) once per call; only soft light uses floating point per pixel.
#include "media/image/graph_blend.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "media/image/graph_filter.h"
#include "media/image/graph_filter_pixels.h"

namespace DiVod {

namespace {

// ----- the blend results F(S, Bl) of the colour types -----

struct NormalRule {
  static int F(int, int blend) { return blend; }
};
struct MultipleRule {
  static int F(int source, int blend) { return (source * blend) >> 8; }
};
// No absolute value: a blend brighter than the source gives 0.
struct DifferenceRule {
  static int F(int source, int blend) { return source > blend ? source - blend : 0; }
};
struct AddRule {
  static int F(int source, int blend) { return source + blend < 255 ? source + blend : 255; }
};
struct ScreenRule {
  static int F(int source, int blend) {
    const int value = 255 - (((255 - blend) * (255 - source)) >> 8);
    return value < 255 ? value : 255;
  }
};
// The upper half of overlay and hard light.
inline int OverlayUpper(int source, int blend) {
  const int value = (((source * (256 - blend) + blend * 256) * 2) >> 8) - 255;
  return value < 255 ? value : 255;
}
struct OverlayRule {
  static int F(int source, int blend) { return source < 128 ? (blend * source * 2) >> 8 : OverlayUpper(source, blend); }
};
struct DodgeRule {
  static int F(int source, int blend) {
    if (blend == 255) return 255;
    const int value = (source << 8) / (255 - blend);
    return value < 255 ? value : 255;
  }
};
// (S - 255) is never positive: it is multiplied by 256 rather than shifted.
struct BurnRule {
  static int F(int source, int blend) {
    const int value = 255 + ((source - 255) * 256) / (blend + 1);
    return value > 0 ? value : 0;
  }
};
struct DarkenRule {
  static int F(int source, int blend) { return source < blend ? source : blend; }
};
struct LightenRule {
  static int F(int source, int blend) { return source > blend ? source : blend; }
};
struct SoftLightRule {
  static int F(int source, int blend) {
    const float exponent =
        static_cast<float>(blend < 128 ? (1.0 - blend / 255.0) * 2.0 : 0.5 / (blend / 255.0));
    return FilterClampByte(static_cast<int>(std::pow(source / 255.0, static_cast<double>(exponent)) * 255.0));
  }
};
struct HardLightRule {
  static int F(int source, int blend) { return blend < 128 ? (source * blend * 2) >> 8 : OverlayUpper(source, blend); }
};
struct ExclusionRule {
  static int F(int source, int blend) {
    const int value = (((128 - blend) * source + (blend << 7)) * 2) >> 8;
    return value < 255 ? value : 255;
  }
};

// ----- pixel rules: a source, a blend and an output pixel (blue, green, red, alpha bytes) -----

// The colour bytes of a pixel, un-premultiplied by its alpha for the premultiplied variants.
template <bool Pma>
inline int Straight(int value, int alpha) {
  return Pma ? FilterDiv(value, alpha) : value;
}
template <bool Pma>
inline uint8_t Stored(int value, int alpha) {
  return static_cast<uint8_t>(Pma ? FilterMul(value & 0xFF, alpha) : value);
}

// Types 0 and 2-13: each colour moves from S towards F by the weight b x Ab; alpha stays As.
template <typename Rule>
struct ColourBlend {
  template <bool Pma>
  static void Pixel(const uint8_t* source, const uint8_t* blend, uint8_t* out, int ratio) {
    const int sourceAlpha = source[3], blendAlpha = blend[3];
    const int weight = ratio * blendAlpha;
    for (int c = 0; c < 3; ++c) {
      const int s = Straight<Pma>(source[c], sourceAlpha);
      const int result = s + (((Rule::F(s, Straight<Pma>(blend[c], blendAlpha)) - s) * weight) >> 16);
      out[c] = Stored<Pma>(result, sourceAlpha);
    }
    out[3] = static_cast<uint8_t>(sourceAlpha);
  }
};

// The blend alpha scaled by the ratio.
inline int ScaledBlendAlpha(int blendAlpha, int ratio) { return (blendAlpha * ratio) >> 8; }

// Where the composed alpha is 0 the pixel is transparent black.
inline void StoreTransparent(uint8_t* out) { out[0] = out[1] = out[2] = out[3] = 0; }

// Type 14: the blend laid over the source, alpha composed.
struct NormalAlphaBlend {
  template <bool Pma>
  static void Pixel(const uint8_t* source, const uint8_t* blend, uint8_t* out, int ratio) {
    const uint32_t sourceAlpha = source[3], blendAlpha = ScaledBlendAlpha(blend[3], ratio);
    const uint32_t alpha16 = sourceAlpha * (256 - blendAlpha) + (blendAlpha << 8);
    if (alpha16 == 0) return StoreTransparent(out);
    const int alpha = static_cast<int>(alpha16 >> 8);
    for (int c = 0; c < 3; ++c) {
      const uint32_t s = Straight<Pma>(source[c], source[3]), bl = Straight<Pma>(blend[c], blend[3]);
      const uint32_t result = (s * sourceAlpha * (256 - blendAlpha) + bl * blendAlpha * 256) / alpha16;
      out[c] = Stored<Pma>(static_cast<int>(result), alpha);
    }
    out[3] = static_cast<uint8_t>(alpha);
  }
};

// Type 15: the blend added to the source, alpha composed.
struct AddAlphaBlend {
  template <bool Pma>
  static void Pixel(const uint8_t* source, const uint8_t* blend, uint8_t* out, int ratio) {
    const int sourceAlpha = source[3], blendAlpha = ScaledBlendAlpha(blend[3], ratio);
    const int alpha = (sourceAlpha * (256 - blendAlpha) + (blendAlpha << 8)) >> 8;
    if (alpha == 0) return StoreTransparent(out);
    for (int c = 0; c < 3; ++c) {
      const int s = Straight<Pma>(source[c], sourceAlpha), bl = Straight<Pma>(blend[c], blend[3]);
      const int result = (bl * blendAlpha + s * sourceAlpha) / alpha;
      out[c] = Stored<Pma>(result < 255 ? result : 255, alpha);
    }
    out[3] = static_cast<uint8_t>(alpha);
  }
};

// Type 16: the source's colour kept, its alpha multiplied by the blend's; the weight is b x 255.
struct MultipleAlphaOnlyBlend {
  template <bool Pma>
  static void Pixel(const uint8_t* source, const uint8_t* blend, uint8_t* out, int ratio) {
    const int sourceAlpha = source[3];
    const int alpha = sourceAlpha + (((((blend[3] * sourceAlpha) >> 8) - sourceAlpha) * ratio * 255) >> 16);
    for (int c = 0; c < 3; ++c) out[c] = Stored<Pma>(Straight<Pma>(source[c], sourceAlpha), alpha);
    out[3] = static_cast<uint8_t>(alpha);
  }
};

// The one loop: the job's work images walked row by row with the pixel rule.
template <typename Blend, bool Pma>
void BlendRows(FilterJob* job, int ratio) {
  for (int y = 0; y < job->height; ++y) {
    const uint8_t* source = FilterPixelAt(job->sourceImage, 0, y);
    const uint8_t* blend = FilterPixelAt(job->blendImage, 0, y);
    uint8_t* out = FilterPixelAt(job->destImage, 0, y);
    for (int x = 0; x < job->width; ++x, source += 4, blend += 4, out += 4) {
      Blend::template Pixel<Pma>(source, blend, out, ratio);
    }
  }
}

using BlendRowsFunction = void (*)(FilterJob*, int);

template <typename Blend>
constexpr BlendRowsFunction kBothLoops[2] = {&BlendRows<Blend, false>, &BlendRows<Blend, true>};

// The loops of base types 0-16, straight and premultiplied; the RGBA mix (1) has none here.
const BlendRowsFunction* const kBlendLoops[BlendType_PremultipliedFirst] = {
    kBothLoops<ColourBlend<NormalRule>>,     nullptr,
    kBothLoops<ColourBlend<MultipleRule>>,   kBothLoops<ColourBlend<DifferenceRule>>,
    kBothLoops<ColourBlend<AddRule>>,        kBothLoops<ColourBlend<ScreenRule>>,
    kBothLoops<ColourBlend<OverlayRule>>,    kBothLoops<ColourBlend<DodgeRule>>,
    kBothLoops<ColourBlend<BurnRule>>,       kBothLoops<ColourBlend<DarkenRule>>,
    kBothLoops<ColourBlend<LightenRule>>,    kBothLoops<ColourBlend<SoftLightRule>>,
    kBothLoops<ColourBlend<HardLightRule>>,  kBothLoops<ColourBlend<ExclusionRule>>,
    kBothLoops<NormalAlphaBlend>,            kBothLoops<AddAlphaBlend>,
    kBothLoops<MultipleAlphaOnlyBlend>,
};

// A fresh destination every pixel of which the loop writes, the source itself when the result
// goes back in place (each output pixel reads only its own source pixel, before writing it); the
// blend graph read at the source rectangle's place.
int AcquireBlendImages(FilterJob* job) {
  return FilterJob_AcquireImages(job, kFilterDestFilled | kFilterSamePixel, -1, -1, nullptr);
}

// Work-pixel byte of each selector: red, green, blue, alpha of the source, then of the blend.
constexpr int kSelectorByte[kRgbaMixSelectorCount] = {2, 1, 0, 3, 2, 1, 0, 3};

}  // namespace

int Filter_BlendResult(int type, int source, int blend) {
  switch (type) {
    case BlendType_Normal: return NormalRule::F(source, blend);
    case BlendType_Multiple: return MultipleRule::F(source, blend);
    case BlendType_Difference: return DifferenceRule::F(source, blend);
    case BlendType_Add: return AddRule::F(source, blend);
    case BlendType_Screen: return ScreenRule::F(source, blend);
    case BlendType_Overlay: return OverlayRule::F(source, blend);
    case BlendType_Dodge: return DodgeRule::F(source, blend);
    case BlendType_Burn: return BurnRule::F(source, blend);
    case BlendType_Darken: return DarkenRule::F(source, blend);
    case BlendType_Lighten: return LightenRule::F(source, blend);
    case BlendType_SoftLight: return SoftLightRule::F(source, blend);
    case BlendType_HardLight: return HardLightRule::F(source, blend);
    case BlendType_Exclusion: return ExclusionRule::F(source, blend);
    default: return -1;
  }
}

int Filter_BasicBlend(FilterJob* job, int premultiplied) {
  if (Filter_UsesHardware(job)) return Filter_BasicBlend_PF(job, premultiplied), 0;
  const int base = job->type >= BlendType_PremultipliedFirst ? job->type - BlendType_PremultipliedFirst : job->type;
  const int pma = premultiplied || job->type >= BlendType_PremultipliedFirst ? 1 : 0;
  if (base < 0 || base >= BlendType_PremultipliedFirst || kBlendLoops[base] == nullptr) return -1;
  const int ratio = static_cast<int>(job->blendRatio * 256.0);
  if (AcquireBlendImages(job) < 0) return -1;
  kBlendLoops[base][pma](job, ratio);
  FilterJob_StoreResult(job);
  return 0;
}

int Filter_RgbaMixBlend(FilterJob* job, int selR, int selG, int selB, int selA, int premultiplied) {
  if (Filter_UsesHardware(job)) return Filter_RgbaMixBlend_PF(job, selR, selG, selB, selA, premultiplied), 0;
  const int selectors[4] = {selR, selG, selB, selA};
  for (int selector : selectors) {
    if (selector < 0 || selector >= kRgbaMixSelectorCount) return -1;
  }
  if (AcquireBlendImages(job) < 0) return -1;
  // Output bytes blue, green, red, alpha from the selected input (0 source, 1 blend) and byte.
  int fromBlend[4], fromByte[4];
  const int outputOrder[4] = {selB, selG, selR, selA};
  for (int i = 0; i < 4; ++i) {
    fromBlend[i] = outputOrder[i] >= 4 ? 1 : 0;
    fromByte[i] = kSelectorByte[outputOrder[i]];
  }
  for (int y = 0; y < job->height; ++y) {
    const uint8_t* source = FilterPixelAt(job->sourceImage, 0, y);
    const uint8_t* blend = FilterPixelAt(job->blendImage, 0, y);
    uint8_t* out = FilterPixelAt(job->destImage, 0, y);
    for (int x = 0; x < job->width; ++x, source += 4, blend += 4, out += 4) {
      uint8_t inputs[2][4];
      std::memcpy(inputs[0], source, 4);
      std::memcpy(inputs[1], blend, 4);
      for (int i = 0; i < 4; ++i) out[i] = inputs[fromBlend[i]][fromByte[i]];
    }
  }
  FilterJob_StoreResult(job);
  return 0;
}

}  // namespace DiVod
