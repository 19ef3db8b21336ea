// The software graph blends. Every type is a pixel rule; one loop template walks the rows for
// each (rule, premultiplied) pair, so each type gets its own tight loop. The ratio becomes the
// integer b = trunc(r x 256) once per call; only soft light uses floating point per pixel.
#include "media/image/graph_blend.h"

#include <emmintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "media/image/graph_filter.h"
#include "media/image/graph_filter_pixels.h"

namespace DiVod {

namespace {

// ----- the blend results F(S, Bl) of the colour types -----

// Rules with a Vector form also run eight 16-bit lanes (two pixels) at a time; values 0-255 in,
// the same F out in each lane.
struct NormalRule {
  static int F(int, int blend) { return blend; }
  static __m128i Vector(__m128i, __m128i blend) { return blend; }
};
struct MultipleRule {
  static int F(int source, int blend) { return (source * blend) >> 8; }
  static __m128i Vector(__m128i source, __m128i blend) {
    return _mm_srli_epi16(_mm_mullo_epi16(source, blend), 8);
  }
};
// No absolute value: a blend brighter than the source gives 0.
struct DifferenceRule {
  static int F(int source, int blend) { return source > blend ? source - blend : 0; }
  static __m128i Vector(__m128i source, __m128i blend) { return _mm_subs_epu16(source, blend); }
};
struct AddRule {
  static int F(int source, int blend) { return source + blend < 255 ? source + blend : 255; }
  static __m128i Vector(__m128i source, __m128i blend) {
    return _mm_min_epi16(_mm_add_epi16(source, blend), _mm_set1_epi16(255));
  }
};
struct ScreenRule {
  static int F(int source, int blend) {
    const int value = 255 - (((255 - blend) * (255 - source)) >> 8);
    return value < 255 ? value : 255;
  }
  // The product is at most 255 x 255, so the shifted one is at most 254: no capping needed.
  static __m128i Vector(__m128i source, __m128i blend) {
    const __m128i white = _mm_set1_epi16(255);
    return _mm_sub_epi16(
        white, _mm_srli_epi16(_mm_mullo_epi16(_mm_sub_epi16(white, blend), _mm_sub_epi16(white, source)), 8));
  }
};
// The upper half of overlay and hard light.
inline int OverlayUpper(int source, int blend) {
  const int value = (((source * (256 - blend) + blend * 256) * 2) >> 8) - 255;
  return value < 255 ? value : 255;
}
struct OverlayRule {
  static int F(int source, int blend) {
    return source < 128 ? (blend * source * 2) >> 8 : OverlayUpper(source, blend);
  }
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
  static __m128i Vector(__m128i source, __m128i blend) { return _mm_min_epi16(source, blend); }
};
struct LightenRule {
  static int F(int source, int blend) { return source > blend ? source : blend; }
  static __m128i Vector(__m128i source, __m128i blend) { return _mm_max_epi16(source, blend); }
};
int SoftLightResult(int source, int blend) {
  const float exponent =
      static_cast<float>(blend < 128 ? (1.0 - blend / 255.0) * 2.0 : 0.5 / (blend / 255.0));
  return FilterClampByte(static_cast<int>(std::pow(source / 255.0, static_cast<double>(exponent)) * 255.0));
}
// The one power per channel, worked out once for every (S, Bl) pair on first use.
struct SoftLightTable {
  uint8_t results[256][256];
  SoftLightTable() {
    for (int blend = 0; blend < 256; ++blend)
      for (int source = 0; source < 256; ++source)
        results[blend][source] = static_cast<uint8_t>(SoftLightResult(source, blend));
  }
};
struct SoftLightRule {
  static int F(int source, int blend) {
    static const SoftLightTable table;
    return table.results[blend][source];
  }
};
struct HardLightRule {
  static int F(int source, int blend) {
    return blend < 128 ? (source * blend * 2) >> 8 : OverlayUpper(source, blend);
  }
};
struct ExclusionRule {
  static int F(int source, int blend) {
    const int value = (((128 - blend) * source + (blend << 7)) * 2) >> 8;
    return value < 255 ? value : 255;
  }
  // (128 - Bl) x S + Bl x 128 lies in 0-32640, so the doubled sum shifted is at most 255.
  static __m128i Vector(__m128i source, __m128i blend) {
    const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(_mm_set1_epi16(128), blend), source),
                                      _mm_slli_epi16(blend, 7));
    return _mm_srli_epi16(_mm_slli_epi16(sum, 1), 8);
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

template <typename Rule>
concept HasVectorForm = requires(__m128i lanes) {
  Rule::Vector(lanes, lanes);
};

// S + (((F - S) x k) >> 16) in 16-bit lanes. k = b x Ab is below 65536 but may not fit a signed
// lane: taken as signed it is k - 65536 when k >= 32768, and then the high half of the product
// falls short by exactly F - S, which is added back. The ratio lanes of alpha hold 0, so that the
// weight there is 0 and the source alpha stays.
template <typename Rule>
inline __m128i MoveTowardsLanes(__m128i source, __m128i blend, __m128i ratio) {
  __m128i blendAlpha = _mm_shufflelo_epi16(blend, _MM_SHUFFLE(3, 3, 3, 3));
  blendAlpha = _mm_shufflehi_epi16(blendAlpha, _MM_SHUFFLE(3, 3, 3, 3));
  const __m128i weight = _mm_mullo_epi16(blendAlpha, ratio);
  const __m128i step = _mm_sub_epi16(Rule::Vector(source, blend), source);
  const __m128i high =
      _mm_add_epi16(_mm_mulhi_epi16(step, weight), _mm_and_si128(step, _mm_srai_epi16(weight, 15)));
  return _mm_add_epi16(source, high);
}

template <typename Rule>
void ColourRowsVector(FilterJob* job, int ratio) {
  const __m128i zero = _mm_setzero_si128();
  const int16_t r = static_cast<int16_t>(ratio);
  const __m128i ratioLanes = _mm_set_epi16(0, r, r, r, 0, r, r, r);
  const int width = job->width;
  for (int y = 0; y < job->height; ++y) {
    const uint8_t* source = FilterPixelAt(job->sourceImage, 0, y);
    const uint8_t* blend = FilterPixelAt(job->blendImage, 0, y);
    uint8_t* out = FilterPixelAt(job->destImage, 0, y);
    int x = 0;
    for (; x + 4 <= width; x += 4) {
      const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 4 * x));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blend + 4 * x));
      const __m128i low =
          MoveTowardsLanes<Rule>(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(b, zero), ratioLanes);
      const __m128i high =
          MoveTowardsLanes<Rule>(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(b, zero), ratioLanes);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x), _mm_packus_epi16(low, high));
    }
    for (; x < width; ++x)
      ColourBlend<Rule>::template Pixel<false>(source + 4 * x, blend + 4 * x, out + 4 * x, ratio);
  }
}

using BlendRowsFunction = void (*)(FilterJob*, int);

// The straight loop of a colour rule with a vector form runs four pixels at a time.
template <typename Blend>
struct StraightLoop {
  static constexpr BlendRowsFunction value = &BlendRows<Blend, false>;
};
template <typename Rule>
requires HasVectorForm<Rule>
struct StraightLoop<ColourBlend<Rule>> {
  static constexpr BlendRowsFunction value = &ColourRowsVector<Rule>;
};

template <typename Blend>
constexpr BlendRowsFunction kBothLoops[2] = {StraightLoop<Blend>::value, &BlendRows<Blend, true>};

// The loops of base types 0-16, straight and premultiplied; the RGBA mix (1) has none here.
const BlendRowsFunction* const kBlendLoops[BlendType_PremultipliedFirst] = {
    kBothLoops<ColourBlend<NormalRule>>,    nullptr,
    kBothLoops<ColourBlend<MultipleRule>>,  kBothLoops<ColourBlend<DifferenceRule>>,
    kBothLoops<ColourBlend<AddRule>>,       kBothLoops<ColourBlend<ScreenRule>>,
    kBothLoops<ColourBlend<OverlayRule>>,   kBothLoops<ColourBlend<DodgeRule>>,
    kBothLoops<ColourBlend<BurnRule>>,      kBothLoops<ColourBlend<DarkenRule>>,
    kBothLoops<ColourBlend<LightenRule>>,   kBothLoops<ColourBlend<SoftLightRule>>,
    kBothLoops<ColourBlend<HardLightRule>>, kBothLoops<ColourBlend<ExclusionRule>>,
    kBothLoops<NormalAlphaBlend>,           kBothLoops<AddAlphaBlend>,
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
    case BlendType_Normal:
      return NormalRule::F(source, blend);
    case BlendType_Multiple:
      return MultipleRule::F(source, blend);
    case BlendType_Difference:
      return DifferenceRule::F(source, blend);
    case BlendType_Add:
      return AddRule::F(source, blend);
    case BlendType_Screen:
      return ScreenRule::F(source, blend);
    case BlendType_Overlay:
      return OverlayRule::F(source, blend);
    case BlendType_Dodge:
      return DodgeRule::F(source, blend);
    case BlendType_Burn:
      return BurnRule::F(source, blend);
    case BlendType_Darken:
      return DarkenRule::F(source, blend);
    case BlendType_Lighten:
      return LightenRule::F(source, blend);
    case BlendType_SoftLight:
      return SoftLightRule::F(source, blend);
    case BlendType_HardLight:
      return HardLightRule::F(source, blend);
    case BlendType_Exclusion:
      return ExclusionRule::F(source, blend);
    default:
      return -1;
  }
}

int Filter_BasicBlend(FilterJob* job, int premultiplied) {
  if (Filter_UsesHardware(job)) return Filter_BasicBlend_PF(job, premultiplied), 0;
  const int base =
      job->type >= BlendType_PremultipliedFirst ? job->type - BlendType_PremultipliedFirst : job->type;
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
