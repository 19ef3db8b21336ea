// The brightness scale and HSB filters: both take each pixel through the lightness model (largest
// and smallest channel, lightness, saturation and the pure colour of its hue) and build it again.
// Eight pixels at a time in 16-bit SSE2 lanes; the integer arithmetic is the model's own, each
// product that would leave 16 bits taken as the high half of a suitably shifted product.
#include <emmintrin.h>

#include <cstring>

#include "media/image/graph_filter.h"
#include "media/image/graph_filter_pixels.h"

namespace DiVod {

namespace {

constexpr int kRun = 8;

// The models are inlined into the row loop, so that their constants stay in registers.
#define LIGHTNESS_INLINE __attribute__((always_inline))

// Channels of eight pixels, one per 16-bit lane.
struct Channels {
  __m128i blue, green, red;
};

inline __m128i Splat(int value) { return _mm_set1_epi16(static_cast<short>(value)); }

inline __m128i Select(__m128i mask, __m128i ifSet, __m128i ifClear) {
  return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, ifClear));
}

// (a x b) >> 8 for 0 <= a < 256 and 0 <= b <= 256: the high half of (a << 8) x b.
inline __m128i MulShift8(__m128i a, __m128i b) { return _mm_mulhi_epu16(_mm_slli_epi16(a, 8), b); }

// 256 / d for eight lanes (low four, high four).
struct Reciprocal {
  __m128 low, high;
};

// 256 / a and 256 / b, each raised by a factor 1 + 2^-19, from one division: 256 / (a x b), the
// product exact in single precision for a, b < 512. Lanes with 0 take it as 1 (no floating-point
// exception; the caller masks them).
inline void ScaledReciprocals(__m128i a, __m128i b, Reciprocal* perA, Reciprocal* perB) {
  const __m128i zero = _mm_setzero_si128(), one = Splat(1);
  const __m128i a1 = _mm_max_epi16(a, one), b1 = _mm_max_epi16(b, one);
  const auto half = [](__m128i a32, __m128i b32, __m128* toA, __m128* toB) {
    const __m128 af = _mm_cvtepi32_ps(a32), bf = _mm_cvtepi32_ps(b32);
    const __m128 r = _mm_div_ps(_mm_set1_ps(256.0f + 1.0f / 2048.0f), _mm_mul_ps(af, bf));
    *toA = _mm_mul_ps(bf, r);
    *toB = _mm_mul_ps(af, r);
  };
  half(_mm_unpacklo_epi16(a1, zero), _mm_unpacklo_epi16(b1, zero), &perA->low, &perB->low);
  half(_mm_unpackhi_epi16(a1, zero), _mm_unpackhi_epi16(b1, zero), &perA->high, &perB->high);
}

// (n x 256) / d from n and the raised 256 / d above, for 0 <= n <= d < 512. The three roundings
// stay within 2^-22 relative, below the raise, so an exact quotient comes out just above itself;
// the raise adds at most 2^-11 to a quotient of at most 256, while a fraction with a divisor below
// 512 stays more than 2^-9 short of the next whole number. So the truncation is the integer
// quotient (checked for every n, d and partner divisor).
inline __m128i QuotientBy(__m128i n, const Reciprocal& r) {
  const __m128i zero = _mm_setzero_si128();
  const __m128 low = _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(n, zero)), r.low);
  const __m128 high = _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(n, zero)), r.high);
  return _mm_packs_epi32(_mm_cvttps_epi32(low), _mm_cvttps_epi32(high));
}

struct Lightness {
  __m128i max, lightness, delta, saturation;
  Reciprocal perDelta;
};

// The saturation is 0 where the channels are all equal, and so is every t value, the quotient
// ((max - c) x 256) / delta of a channel c.
inline Lightness Analyse(const Channels& c) {
  Lightness m;
  m.max = _mm_max_epi16(_mm_max_epi16(c.red, c.green), c.blue);
  const __m128i min = _mm_min_epi16(_mm_min_epi16(c.red, c.green), c.blue);
  const __m128i sum = _mm_add_epi16(m.max, min);
  m.lightness = _mm_srli_epi16(sum, 1);
  m.delta = _mm_sub_epi16(m.max, min);
  const __m128i divisor = Select(_mm_cmpgt_epi16(m.lightness, Splat(128)), _mm_sub_epi16(Splat(512), sum), sum);
  Reciprocal perDivisor;
  ScaledReciprocals(divisor, m.delta, &perDivisor, &m.perDelta);
  m.saturation = QuotientBy(m.delta, perDivisor);
  return m;
}

inline __m128i TValue(const Lightness& m, __m128i channel) {
  return QuotientBy(_mm_sub_epi16(m.max, channel), m.perDelta);
}

// What the pure-colour components of eight pixels share: their saturation and lightness in the
// shifted forms the products below take.
struct Tone {
  __m128i unsaturated2;  // (256 - s) << 1
  __m128i lightness8;    // l << 8
  __m128i above8;        // (l - 128) << 8
  __m128i isLight;       // l > 128
};

inline Tone MakeTone(__m128i saturation, __m128i lightness) {
  return {_mm_slli_epi16(_mm_sub_epi16(Splat(256), saturation), 1), _mm_slli_epi16(lightness, 8),
          _mm_slli_epi16(_mm_sub_epi16(lightness, Splat(128)), 8), _mm_cmpgt_epi16(lightness, Splat(128))};
}

// A pure-colour component (0..256) desaturated by s and lit to lightness l:
//   p = pure + ((128 - pure) x (256 - s)) >> 8
//   l <= 128: (2l x p) >> 8;  l > 128: (p + ((2 (l - 128) x (255 - p)) >> 8)) & 255
// Each high-half product is (x << 7 or 8) x (y << 1) / 2^16, the same floor as the shift by 8.
inline __m128i Synthesise(__m128i pure, const Tone& tone) {
  const __m128i p =
      _mm_add_epi16(pure, _mm_mulhi_epi16(_mm_slli_epi16(_mm_sub_epi16(Splat(128), pure), 7), tone.unsaturated2));
  const __m128i dark = _mm_mulhi_epu16(tone.lightness8, _mm_slli_epi16(p, 1));
  const __m128i lit = _mm_mulhi_epi16(tone.above8, _mm_slli_epi16(_mm_sub_epi16(Splat(255), p), 1));
  const __m128i light = _mm_and_si128(_mm_add_epi16(p, lit), Splat(0xFF));
  return Select(tone.isLight, light, dark);
}

// Byte K of each 32-bit lane of eight pixels as 16-bit lanes.
template <int K>
inline __m128i ByteOf(__m128i first, __m128i second) {
  const __m128i low = _mm_set1_epi32(0xFF);
  return _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(first, 8 * K), low),
                         _mm_and_si128(_mm_srli_epi32(second, 8 * K), low));
}

// Eight pixels in and out: the colour channels (un-premultiplied for the premultiplied variants)
// and the alpha, which is kept in place.
struct Alpha {
  __m128i first, second;
};

template <bool Pma>
inline Channels LoadPixels(const uint32_t* in, Alpha* alpha) {
  const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4));
  const __m128i alphaMask = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  *alpha = {_mm_and_si128(first, alphaMask), _mm_and_si128(second, alphaMask)};
  if (!Pma) return {ByteOf<0>(first, second), ByteOf<1>(first, second), ByteOf<2>(first, second)};
  int16_t channels[3][kRun];
  for (int k = 0; k < kRun; ++k) {
    const uint32_t pixel = in[k], a = pixel >> 24;
    for (int c = 0; c < 3; ++c) channels[c][k] = static_cast<int16_t>(FilterDiv((pixel >> (8 * c)) & 0xFF, a));
  }
  const auto load = [](const int16_t* values) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(values)); };
  return {load(channels[0]), load(channels[1]), load(channels[2])};
}

// Each channel stored as its low byte.
template <bool Pma>
inline void StorePixels(const Channels& c, const Alpha& alpha, uint32_t* out) {
  const __m128i low = Splat(0xFF);
  const __m128i blue = _mm_and_si128(c.blue, low), green = _mm_and_si128(c.green, low);
  const __m128i red = _mm_and_si128(c.red, low);
  if (!Pma) {
    const __m128i blueGreen = _mm_packus_epi16(blue, green);
    const __m128i pairs = _mm_unpacklo_epi8(blueGreen, _mm_srli_si128(blueGreen, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(_mm_unpacklo_epi16(pairs, red), alpha.first));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4),
                     _mm_or_si128(_mm_unpackhi_epi16(pairs, red), alpha.second));
    return;
  }
  int16_t channels[3][kRun];
  uint32_t alphas[kRun];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(channels[0]), blue);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(channels[1]), green);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(channels[2]), red);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(alphas), alpha.first);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(alphas + 4), alpha.second);
  for (int k = 0; k < kRun; ++k) {
    const int a = static_cast<int>(alphas[k] >> 24);
    out[k] = alphas[k] | static_cast<uint32_t>(FilterMul(channels[2][k], a)) << 16 |
             static_cast<uint32_t>(FilterMul(channels[1][k], a)) << 8 |
             static_cast<uint32_t>(FilterMul(channels[0][k], a));
  }
}

// Runs the model over the rectangle eight pixels at a time, the last few of a row through an
// eight-pixel scratch.
template <bool Pma, typename Model>
void RunModelRows(FilterJob* job, const Model& model) {
  for (int y = 0; y < job->height; ++y) {
    const uint32_t* in = reinterpret_cast<const uint32_t*>(FilterPixelAt(job->sourceImage, 0, y));
    uint32_t* out = reinterpret_cast<uint32_t*>(FilterPixelAt(job->destImage, 0, y));
    int x = 0;
    Alpha alpha;
    for (; x + kRun <= job->width; x += kRun) {
      const Channels result = model(LoadPixels<Pma>(in + x, &alpha));
      StorePixels<Pma>(result, alpha, out + x);
    }
    if (x == job->width) continue;
    uint32_t scratch[kRun] = {};
    const size_t rest = static_cast<size_t>(job->width - x) * 4;
    std::memcpy(scratch, in + x, rest);
    const Channels result = model(LoadPixels<Pma>(scratch, &alpha));
    StorePixels<Pma>(result, alpha, scratch);
    std::memcpy(out + x, scratch, rest);
  }
}

template <typename Model>
int RunModel(FilterJob* job, int premultiplied, const Model& model) {
  if (FilterJob_AcquireImages(job, kFilterDestFilled | kFilterSamePixel, -1, -1, nullptr) < 0) return -1;
  if (premultiplied) {
    RunModelRows<true>(job, model);
  } else {
    RunModelRows<false>(job, model);
  }
  FilterJob_StoreResult(job);
  return 0;
}

// The pure colour of a hue on the circle of 1536 steps, by sextants of 256 steps with f the step
// within the sextant: red 255, 255 - f, 0, 0, f, 255; green is red a third of the circle on
// (hue + 1024) and blue two thirds on (hue + 512). With d = |hue - 768| the red component is
// d - 256, one less on the rising half (hue < 768), clamped to 0..255.
inline int PureRed(int hue) {
  const int d = hue < 768 ? 768 - hue : hue - 768;
  return FilterClampByte(d - 256 - (hue < 768 ? 1 : 0));
}

inline __m128i PureComponent(__m128i hue) {
  const __m128i centred = _mm_sub_epi16(hue, Splat(768));
  const __m128i d = _mm_max_epi16(centred, _mm_sub_epi16(_mm_setzero_si128(), centred));
  const __m128i rising = _mm_cmplt_epi16(centred, _mm_setzero_si128());
  const __m128i red = _mm_add_epi16(_mm_sub_epi16(d, Splat(256)), rising);
  return _mm_min_epi16(_mm_max_epi16(red, _mm_setzero_si128()), Splat(255));
}

// A hue within 0..3071 brought into 0..1535.
inline __m128i WrapHue(__m128i hue) {
  return _mm_sub_epi16(hue, _mm_and_si128(_mm_cmpgt_epi16(hue, Splat(1535)), Splat(1536)));
}

}  // namespace

int Filter_BrightnessScale(FilterJob* job, int minimum, int maximum, int premultiplied) {
  const int lo = minimum < 0 ? 0 : (minimum > 254 ? 254 : minimum);
  int hi = maximum < 1 ? 1 : (maximum > 255 ? 255 : maximum);
  if (hi == lo) hi = lo + 1;
  if (Filter_UsesHardware(job)) return Filter_BrightnessScale_PF(job, lo, hi, premultiplied), 0;
  // The new lightness ((l - lo) x scale) >> 12, clamped to 0..255, with the scale (negative when
  // the bounds cross) split as whole x 4096 + part: x x whole + (x x part) >> 12 in 32 bits from
  // one pairwise multiply-add.
  const int scale = 0xFF000 / (hi - lo);
  const __m128i low = Splat(lo), part = Splat(scale & 0xFFF);
  const __m128i wholeAndOne = _mm_set1_epi32(static_cast<int>(0x10000u | (static_cast<uint32_t>(scale >> 12) & 0xFFFF)));
  return RunModel(job, premultiplied, [=](const Channels& c) LIGHTNESS_INLINE {
    const Lightness m = Analyse(c);
    const __m128i tBlue = TValue(m, c.blue), tGreen = TValue(m, c.green), tRed = TValue(m, c.red);
    const __m128i full = Splat(255);
    const __m128i redMax = _mm_cmpeq_epi16(c.red, m.max);
    const __m128i greenMax = _mm_andnot_si128(redMax, _mm_cmpeq_epi16(c.green, m.max));
    const __m128i blueMax = _mm_andnot_si128(_mm_or_si128(redMax, greenMax), _mm_cmpeq_epi16(full, full));
    const __m128i blueOverGreen = _mm_cmpgt_epi16(tBlue, tGreen);
    const __m128i redOverBlue = _mm_cmpgt_epi16(tRed, tBlue);
    const __m128i greenOverRed = _mm_cmpgt_epi16(tGreen, tRed);
    const __m128i pRed = Select(redMax, full,
                                Select(greenMax, _mm_andnot_si128(redOverBlue, _mm_sub_epi16(tBlue, tRed)),
                                       _mm_and_si128(greenOverRed, _mm_sub_epi16(tGreen, tRed))));
    const __m128i pGreen =
        Select(greenMax, full,
               Select(redMax, _mm_and_si128(blueOverGreen, _mm_sub_epi16(tBlue, tGreen)),
                      _mm_andnot_si128(greenOverRed, _mm_sub_epi16(tRed, tGreen))));
    const __m128i pBlue = Select(blueMax, full,
                                 Select(redMax, _mm_andnot_si128(blueOverGreen, _mm_sub_epi16(tGreen, tBlue)),
                                        _mm_and_si128(redOverBlue, _mm_sub_epi16(tRed, tBlue))));
    const __m128i x = _mm_sub_epi16(m.lightness, low);
    const __m128i fraction = _mm_mulhi_epi16(_mm_slli_epi16(x, 4), part);
    const __m128i scaled = _mm_packs_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(x, fraction), wholeAndOne),
                                           _mm_madd_epi16(_mm_unpackhi_epi16(x, fraction), wholeAndOne));
    const __m128i lightness = _mm_min_epi16(_mm_max_epi16(scaled, _mm_setzero_si128()), full);
    const Tone tone = MakeTone(m.saturation, lightness);
    return Channels{Synthesise(pBlue, tone), Synthesise(pGreen, tone), Synthesise(pRed, tone)};
  });
}

int Filter_Hsb(FilterJob* job, int mode, float hue, float saturation, float brightness, int premultiplied) {
  float f = static_cast<float>(hue / 360.0);
  f = mode == 0 ? FilterClampF(f, -0.5f, 0.5f) : FilterClampF(f, 0.0f, 1.0f);
  const float s = FilterClampF(static_cast<float>(saturation / 100.0), -1.0f, 1.0f);
  const float v = static_cast<float>(brightness / 100.0);
  if (Filter_UsesHardware(job)) {
    return Filter_Hsb_PF(job, mode, static_cast<float>(f * 6.0), s, v, premultiplied), 0;
  }
  const int h = static_cast<int>(f * 6.0 * 256.0);
  const int m = static_cast<int>((s > 0 ? s * 5.0 : s) * 256.0);
  // Beyond full brightness the channels would wrap: l stays within -256..256.
  int l = static_cast<int>(v * 256.0);
  l = l < -256 ? -256 : (l > 256 ? 256 : l);
  // Lightening adds ((255 - c) x l) >> 8, darkening keeps (c x (l + 256)) >> 8; the saturation
  // becomes min(256, ((m + 256) x s) >> 8), the product the high half of (m + 256) << 4 by s << 4.
  const __m128i lighten = Splat(l), darken = Splat(l + 256), satScale16 = Splat((m + 256) << 4);
  const __m128i hueShift = Splat(h);
  // A fixed hue has one pure colour for every pixel.
  const int fixedHue = h >= 1536 ? h - 1536 : h;
  const Channels fixedPure = {Splat(PureRed((fixedHue + 512) % 1536)), Splat(PureRed((fixedHue + 1024) % 1536)),
                              Splat(PureRed(fixedHue))};
  return RunModel(job, premultiplied, [=](const Channels& in) LIGHTNESS_INLINE {
    const auto light = [&](__m128i c) {
      return l > 0 ? _mm_add_epi16(c, MulShift8(_mm_sub_epi16(Splat(255), c), lighten)) : MulShift8(c, darken);
    };
    const Channels c = {light(in.blue), light(in.green), light(in.red)};
    const Lightness px = Analyse(c);
    const __m128i sat =
        _mm_min_epi16(_mm_mulhi_epu16(satScale16, _mm_slli_epi16(px.saturation, 4)), Splat(256));
    Channels pure = fixedPure;
    if (mode != 1) {
      // The hue within the circle from the largest channel's sextant pair: red (tBlue - tGreen),
      // green (tRed - tBlue + 512), blue (tGreen - tRed + 1024); 0 where all are equal.
      const __m128i redMax = _mm_cmpeq_epi16(c.red, px.max);
      const __m128i greenMax = _mm_cmpeq_epi16(c.green, px.max);
      const __m128i plus = Select(redMax, c.blue, Select(greenMax, c.red, c.green));
      const __m128i minus = Select(redMax, c.green, Select(greenMax, c.blue, c.red));
      const __m128i sextant = _mm_andnot_si128(redMax, Select(greenMax, Splat(512), Splat(1024)));
      __m128i own = _mm_add_epi16(_mm_sub_epi16(TValue(px, plus), TValue(px, minus)), sextant);
      own = _mm_andnot_si128(_mm_cmpeq_epi16(px.delta, _mm_setzero_si128()), own);
      own = _mm_add_epi16(own, _mm_and_si128(_mm_cmplt_epi16(own, _mm_setzero_si128()), Splat(1536)));
      __m128i hueOut = _mm_add_epi16(own, hueShift);
      hueOut = _mm_add_epi16(hueOut, _mm_and_si128(_mm_cmplt_epi16(hueOut, _mm_setzero_si128()), Splat(1536)));
      hueOut = WrapHue(hueOut);
      pure = {PureComponent(WrapHue(_mm_add_epi16(hueOut, Splat(512)))),
              PureComponent(WrapHue(_mm_add_epi16(hueOut, Splat(1024)))), PureComponent(hueOut)};
    }
    const Tone tone = MakeTone(sat, px.lightness);
    return Channels{Synthesise(pure.blue, tone), Synthesise(pure.green, tone), Synthesise(pure.red, tone)};
  });
}

}  // namespace DiVod
