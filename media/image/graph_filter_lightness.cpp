// The brightness scale and HSB filters: both take each pixel through the lightness model (largest
// and smallest channel, lightness, saturation and the pure colour of its hue) and build it again.
// Four pixels at a time in 32-bit SSE2 lanes; the integer arithmetic is the model's own.
#include <emmintrin.h>

#include <cstring>

#include "media/image/graph_filter.h"
#include "media/image/graph_filter_pixels.h"

namespace DiVod {

namespace {

// Channels of four pixels, one per 32-bit lane.
struct Channels {
  __m128i blue, green, red;
};

inline __m128i Splat(int value) { return _mm_set1_epi32(value); }

// Lane-wise a x b for a within the 16-bit range and b within 0..32767: the pair multiply-add, the
// upper halves of b being clear.
inline __m128i MulByNonNegative(__m128i a, __m128i b) { return _mm_madd_epi16(a, b); }

// Lane-wise low 32 bits of a x b for any lanes.
inline __m128i Mul32(__m128i a, __m128i b) {
  const __m128i even = _mm_mul_epu32(a, b);
  const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
  return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                            _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

// Sign-extended lanes within the 16-bit range compare as their 16-bit halves do.
inline __m128i Max16(__m128i a, __m128i b) { return _mm_max_epi16(a, b); }
inline __m128i Min16(__m128i a, __m128i b) { return _mm_min_epi16(a, b); }

inline __m128i Select(__m128i mask, __m128i ifSet, __m128i ifClear) {
  return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, ifClear));
}

// n / d for 0 <= n < 2^16 and quotients up to 256: the float quotient is within 2^-15 of the true
// one, closer than any fraction with a divisor below 512 comes to the next whole number, so its
// truncation is the integer quotient. Lanes with d = 0 divide by 1 instead (no floating-point
// exception) and give a value the caller masks.
inline __m128i Quotient(__m128i n, __m128i d) {
  return _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(n), _mm_cvtepi32_ps(Max16(d, Splat(1)))));
}

struct Lightness {
  __m128i max, lightness, delta, saturation;
  __m128i tBlue, tGreen, tRed;
};

// Saturation and the t values are 0 where the channels are all equal.
inline Lightness Analyse(const Channels& c) {
  Lightness m;
  m.max = Max16(Max16(c.red, c.green), c.blue);
  const __m128i min = Min16(Min16(c.red, c.green), c.blue);
  const __m128i sum = _mm_add_epi32(m.max, min);
  m.lightness = _mm_srai_epi32(sum, 1);
  m.delta = _mm_sub_epi32(m.max, min);
  const __m128i grey = _mm_cmpeq_epi32(m.delta, _mm_setzero_si128());
  const __m128i divisor = Select(_mm_cmpgt_epi32(m.lightness, Splat(128)), _mm_sub_epi32(Splat(512), sum), sum);
  m.saturation = _mm_andnot_si128(grey, Quotient(_mm_slli_epi32(m.delta, 8), divisor));
  m.tBlue = _mm_andnot_si128(grey, Quotient(_mm_slli_epi32(_mm_sub_epi32(m.max, c.blue), 8), m.delta));
  m.tGreen = _mm_andnot_si128(grey, Quotient(_mm_slli_epi32(_mm_sub_epi32(m.max, c.green), 8), m.delta));
  m.tRed = _mm_andnot_si128(grey, Quotient(_mm_slli_epi32(_mm_sub_epi32(m.max, c.red), 8), m.delta));
  return m;
}

// A pure-colour component desaturated by s and lit to lightness l.
inline __m128i Synthesise(__m128i pure, __m128i saturation, __m128i lightness) {
  const __m128i p = _mm_add_epi32(
      pure,
      _mm_srai_epi32(MulByNonNegative(_mm_sub_epi32(Splat(128), pure), _mm_sub_epi32(Splat(256), saturation)), 8));
  const __m128i dark = _mm_srai_epi32(MulByNonNegative(_mm_add_epi32(lightness, lightness), p), 8);
  const __m128i lit =
      _mm_slli_epi32(MulByNonNegative(_mm_sub_epi32(lightness, Splat(128)), _mm_sub_epi32(Splat(255), p)), 1);
  const __m128i light = _mm_and_si128(_mm_add_epi32(p, _mm_srai_epi32(lit, 8)), Splat(0xFF));
  return Select(_mm_cmpgt_epi32(lightness, Splat(128)), light, dark);
}

// Four pixels in and out: the colour channels (un-premultiplied for the premultiplied variants)
// and the alpha, which is kept.
template <bool Pma>
inline Channels LoadPixels(const uint32_t* in, __m128i* alpha) {
  const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  *alpha = _mm_srli_epi32(pixels, 24);
  if (!Pma) {
    const __m128i low = Splat(0xFF);
    return {_mm_and_si128(pixels, low), _mm_and_si128(_mm_srli_epi32(pixels, 8), low),
            _mm_and_si128(_mm_srli_epi32(pixels, 16), low)};
  }
  int32_t channels[3][4];
  for (int k = 0; k < 4; ++k) {
    const uint32_t pixel = in[k], a = pixel >> 24;
    for (int c = 0; c < 3; ++c) channels[c][k] = FilterDiv((pixel >> (8 * c)) & 0xFF, a);
  }
  const auto load = [](const int32_t* values) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(values)); };
  return {load(channels[0]), load(channels[1]), load(channels[2])};
}

// Each channel stored as its low byte.
template <bool Pma>
inline void StorePixels(const Channels& c, __m128i alpha, uint32_t* out) {
  const __m128i low = Splat(0xFF);
  const __m128i blue = _mm_and_si128(c.blue, low), green = _mm_and_si128(c.green, low);
  const __m128i red = _mm_and_si128(c.red, low);
  if (!Pma) {
    const __m128i pixels = _mm_or_si128(_mm_or_si128(blue, _mm_slli_epi32(green, 8)),
                                        _mm_or_si128(_mm_slli_epi32(red, 16), _mm_slli_epi32(alpha, 24)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), pixels);
    return;
  }
  int32_t channels[4][4];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(channels[0]), blue);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(channels[1]), green);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(channels[2]), red);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(channels[3]), alpha);
  for (int k = 0; k < 4; ++k) {
    const int a = channels[3][k];
    out[k] = static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(FilterMul(channels[2][k], a)) << 16 |
             static_cast<uint32_t>(FilterMul(channels[1][k], a)) << 8 |
             static_cast<uint32_t>(FilterMul(channels[0][k], a));
  }
}

// Runs the model over the rectangle four pixels at a time, the last few of a row through a
// four-pixel scratch.
template <bool Pma, typename Model>
void RunModelRows(FilterJob* job, const Model& model) {
  for (int y = 0; y < job->height; ++y) {
    const uint32_t* in = reinterpret_cast<const uint32_t*>(FilterPixelAt(job->sourceImage, 0, y));
    uint32_t* out = reinterpret_cast<uint32_t*>(FilterPixelAt(job->destImage, 0, y));
    int x = 0;
    __m128i alpha;
    for (; x + 4 <= job->width; x += 4) {
      const Channels result = model(LoadPixels<Pma>(in + x, &alpha));
      StorePixels<Pma>(result, alpha, out + x);
    }
    if (x == job->width) continue;
    uint32_t scratch[4] = {0, 0, 0, 0};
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

// Pure-colour components of each hue on the circle of 1536 steps: red, green and blue in the low
// three bytes.
struct HueTable {
  uint32_t components[1536];
  HueTable() {
    for (int hue = 0; hue < 1536; ++hue) {
      const int f8 = hue & 0xFF;
      const int sextants[6][3] = {{255, f8, 0},  {255 - f8, 255, 0}, {0, 255, f8},
                                  {0, 255 - f8, 255}, {f8, 0, 255}, {255, 0, 255 - f8}};
      const int* rgb = sextants[hue >> 8];
      components[hue] = static_cast<uint32_t>(rgb[0] | rgb[1] << 8 | rgb[2] << 16);
    }
  }
};
const HueTable g_hueTable;

}  // namespace

int Filter_BrightnessScale(FilterJob* job, int minimum, int maximum, int premultiplied) {
  const int lo = minimum < 0 ? 0 : (minimum > 254 ? 254 : minimum);
  int hi = maximum < 1 ? 1 : (maximum > 255 ? 255 : maximum);
  if (hi == lo) hi = lo + 1;
  if (Filter_UsesHardware(job)) return Filter_BrightnessScale_PF(job, lo, hi, premultiplied), 0;
  const __m128i low = Splat(lo), scale = Splat(0xFF000 / (hi - lo));
  return RunModel(job, premultiplied, [=](const Channels& c) {
    const Lightness m = Analyse(c);
    const __m128i full = Splat(255);
    const __m128i redMax = _mm_cmpeq_epi32(c.red, m.max);
    const __m128i greenMax = _mm_andnot_si128(redMax, _mm_cmpeq_epi32(c.green, m.max));
    const __m128i blueMax = _mm_andnot_si128(_mm_or_si128(redMax, greenMax), _mm_cmpeq_epi32(full, full));
    const __m128i blueOverGreen = _mm_cmpgt_epi32(m.tBlue, m.tGreen);
    const __m128i redOverBlue = _mm_cmpgt_epi32(m.tRed, m.tBlue);
    const __m128i greenOverRed = _mm_cmpgt_epi32(m.tGreen, m.tRed);
    const __m128i pRed = Select(redMax, full,
                                Select(greenMax, _mm_andnot_si128(redOverBlue, _mm_sub_epi32(m.tBlue, m.tRed)),
                                       _mm_and_si128(greenOverRed, _mm_sub_epi32(m.tGreen, m.tRed))));
    const __m128i pGreen =
        Select(greenMax, full,
               Select(redMax, _mm_and_si128(blueOverGreen, _mm_sub_epi32(m.tBlue, m.tGreen)),
                      _mm_andnot_si128(greenOverRed, _mm_sub_epi32(m.tRed, m.tGreen))));
    const __m128i pBlue = Select(blueMax, full,
                                 Select(redMax, _mm_andnot_si128(blueOverGreen, _mm_sub_epi32(m.tGreen, m.tBlue)),
                                        _mm_and_si128(redOverBlue, _mm_sub_epi32(m.tRed, m.tBlue))));
    __m128i lightness = _mm_srai_epi32(Mul32(_mm_sub_epi32(m.lightness, low), scale), 12);
    lightness = _mm_and_si128(lightness, _mm_cmpgt_epi32(lightness, Splat(-1)));
    lightness = Select(_mm_cmpgt_epi32(lightness, full), full, lightness);
    return Channels{Synthesise(pBlue, m.saturation, lightness), Synthesise(pGreen, m.saturation, lightness),
                    Synthesise(pRed, m.saturation, lightness)};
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
  const __m128i lighten = Splat(l), darken = Splat(l + 256), satScale = Splat(m + 256), hueShift = Splat(h);
  // A fixed hue has one pure colour for every pixel.
  const uint32_t fixedPure = mode == 1 ? g_hueTable.components[h >= 1536 ? h - 1536 : h] : 0;
  return RunModel(job, premultiplied, [=](const Channels& in) {
    const auto light = [&](__m128i c) {
      return l > 0 ? _mm_add_epi32(c, _mm_srai_epi32(MulByNonNegative(_mm_sub_epi32(Splat(255), c), lighten), 8))
                   : _mm_srai_epi32(MulByNonNegative(c, darken), 8);
    };
    const Channels c = {light(in.blue), light(in.green), light(in.red)};
    const Lightness px = Analyse(c);
    const __m128i sat = Min16(_mm_srai_epi32(MulByNonNegative(satScale, px.saturation), 8), Splat(256));
    __m128i pure = _mm_set1_epi32(static_cast<int>(fixedPure));
    if (mode != 1) {
      const __m128i ownRed = _mm_sub_epi32(px.tBlue, px.tGreen);
      const __m128i ownGreen = _mm_add_epi32(_mm_sub_epi32(px.tRed, px.tBlue), Splat(512));
      const __m128i ownBlue = _mm_add_epi32(_mm_sub_epi32(px.tGreen, px.tRed), Splat(1024));
      __m128i own = Select(_mm_cmpeq_epi32(c.red, px.max), ownRed,
                           Select(_mm_cmpeq_epi32(c.green, px.max), ownGreen, ownBlue));
      own = _mm_andnot_si128(_mm_cmpeq_epi32(px.delta, _mm_setzero_si128()), own);
      own = _mm_add_epi32(own, _mm_and_si128(_mm_cmplt_epi32(own, _mm_setzero_si128()), Splat(1536)));
      __m128i hueOut = _mm_add_epi32(own, hueShift);
      hueOut = _mm_add_epi32(hueOut, _mm_and_si128(_mm_cmplt_epi32(hueOut, _mm_setzero_si128()), Splat(1536)));
      hueOut = _mm_sub_epi32(hueOut, _mm_and_si128(_mm_cmpgt_epi32(hueOut, Splat(1535)), Splat(1536)));
      int32_t hues[4];
      _mm_storeu_si128(reinterpret_cast<__m128i*>(hues), hueOut);
      const uint32_t* table = g_hueTable.components;
      pure = _mm_setr_epi32(static_cast<int>(table[hues[0]]), static_cast<int>(table[hues[1]]),
                            static_cast<int>(table[hues[2]]), static_cast<int>(table[hues[3]]));
    }
    const __m128i low = Splat(0xFF);
    return Channels{Synthesise(_mm_srli_epi32(pure, 16), sat, px.lightness),
                    Synthesise(_mm_and_si128(_mm_srli_epi32(pure, 8), low), sat, px.lightness),
                    Synthesise(_mm_and_si128(pure, low), sat, px.lightness)};
  });
}

}  // namespace DiVod
