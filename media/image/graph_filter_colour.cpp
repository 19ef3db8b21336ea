// The colour filters: each pixel of the rectangle changed by itself. Integer arithmetic per
// pixel; floats become fixed-point constants before the loop (12-bit for luminance). The
// brightness scale and HSB are in graph_filter_lightness.cpp.
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <xmmintrin.h>

#include "media/base/handle.h"
#include "media/base/log.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_transfer.h"
#include "media/image/graph_filter.h"
#include "media/image/graph_filter_pixels.h"

namespace DiVod {

namespace {

// The colour bytes of a pixel, un-premultiplied by its alpha for the premultiplied variants.
template <bool Pma>
inline void LoadColour(const uint8_t* in, int* blue, int* green, int* red) {
  if (Pma) {
    *blue = FilterDiv(in[0], in[3]);
    *green = FilterDiv(in[1], in[3]);
    *red = FilterDiv(in[2], in[3]);
  } else {
    *blue = in[0];
    *green = in[1];
    *red = in[2];
  }
}

// Colour bytes stored (premultiplied again for the variants) with the source alpha kept.
template <bool Pma>
inline void StoreColour(uint8_t* out, int blue, int green, int red, int alpha) {
  // The mask wraps a value outside 0-255 to its low byte before it is scaled, the same truncation
  // the casts give in the straight branch. A colour function that can leave that range therefore
  // has to clamp for itself.
  if (Pma) {
    out[0] = static_cast<uint8_t>(FilterMul(blue & 0xFF, alpha));
    out[1] = static_cast<uint8_t>(FilterMul(green & 0xFF, alpha));
    out[2] = static_cast<uint8_t>(FilterMul(red & 0xFF, alpha));
  } else {
    out[0] = static_cast<uint8_t>(blue);
    out[1] = static_cast<uint8_t>(green);
    out[2] = static_cast<uint8_t>(red);
  }
  out[3] = static_cast<uint8_t>(alpha);
}

// Runs the colour function (b, g, r in and out) as the straight or the premultiplied variant.
template <typename ColourFunction>
int RunColourLoop(FilterJob* job, int premultiplied, ColourFunction colour) {
  // The tag argument turns the runtime flag into a compile-time constant, so the loop is built
  // twice and neither copy tests the flag per pixel.
  auto run = [&](auto pma) {
    constexpr bool Pma = decltype(pma)::value;
    // The bodies here that write every pixel pass 1 as the second argument; Filter_BrightClip,
    // which leaves some pixels unwritten, passes 0.
    return Filter_RunPixelLoop(job, 1, [&](const uint8_t* in, uint8_t* out) {
      int blue, green, red;
      LoadColour<Pma>(in, &blue, &green, &red);
      colour(&blue, &green, &red);
      StoreColour<Pma>(out, blue, green, red, in[3]);
    });
  };
  return premultiplied ? run(std::true_type{}) : run(std::false_type{});
}

// The level filter's gamma curve, rebuilt when the gamma moves by more than 0.0001.
struct FilterLevelGammaTable {
  int entries[256];
  // Far from the smallest gamma Filter_Level uses (0.001), so the first comparison always fails
  // and the entries are filled before they are read.
  float gamma = -1.0e7f;
};
// Keeps one curve between calls, so that repeated level filters at the same gamma skip the 256 pow
// calls. Only the software path of Filter_Level uses it.
FilterLevelGammaTable g_levelGamma;

// Entry i of the curve: 255 x (i / 255)^(1 / gamma), truncated. With gamma 2, i = 64 gives 255 x
// 0.501 = 127.7, stored as 127; 0 and 255 map to themselves. Gamma must be above 0, which the
// 0.001 floor in Filter_Level ensures for both callers.
int GammaEntry(int i, float gamma) {
  const double v = std::pow(i / 255.0, 1.0 / gamma) * 255.0;
  return v > 255.0 ? 255 : static_cast<int>(v);
}

// The hardware level filter's gamma curve: a 256 x 1 graph (grey, entry i in column i) kept in
// its FilterShaderCache slot, refilled when the gamma moves by more than 0.0001. 0, or -1.
int PrepareLevelGammaGraph(float gamma) {
  // Both are references into the cache, so the assignments below update the slots themselves.
  int32_t& graph = FilterShaderCache[kFilterLevelGammaGraphSlot];
  int32_t& madeFor = FilterShaderCache[kFilterLevelGammaValueSlot];
  float made = 0.0f;
  // The slot is an integer that carries the bits of a float, so they are copied rather than
  // converted.
  std::memcpy(&made, &madeFor, sizeof(made));
  // A handle number in the slot is not enough: the graph must still have a record, or a new one is
  // made below.
  const bool exists = graph >= 0 && GraphHandle_GetRecord(graph, 0) != nullptr;
  if (exists && madeFor != -1 && std::fabs(made - gamma) <= 0.0001f) return 0;
  BASEIMAGE curve;
  std::memset(&curve, 0, sizeof(curve));
  if (BaseImage_AllocARGB8(256, 1, &curve) < 0) return -1;
  uint32_t* pixels = reinterpret_cast<uint32_t*>(curve.pixels);
  for (int i = 0; i < 256; ++i) {
    const uint32_t entry = static_cast<uint32_t>(GammaEntry(i, gamma));
    // Opaque grey: an entry of 127 becomes 0xFF7F7F7F.
    pixels[i] = 0xFF000000u | entry << 16 | entry << 8 | entry;
  }
  int result = 0;
  // An existing graph is refilled in place and keeps its handle; only a missing one is created.
  if (exists) {
    result = GraphImage_BlitToGraph(nullptr, nullptr, nullptr, 0, &curve, nullptr, 0, 0, graph);
  } else {
    graph = GraphHandle_CreateFromBaseImage(&curve, nullptr, 1, 0);
    if (graph < 0) {
      result = -1;
    } else {
      // Registers the slot itself as the notification address, so it has to outlive the graph. It
      // does, as graph refers to a global array element and not to a local.
      Handle_SetDeleteNotify(graph, &graph);
    }
  }
  // Reached after success and failure alike, so the temporary image is released on every path past
  // its allocation.
  BaseImage_Free(&curve);
  if (result < 0) {
    Log_AddUtf16(L"レベル補正フィルターのガンマテーブルの作成に失敗しました\n");
    return -1;
  }
  // Recorded only once the graph holds the new curve, so a failed attempt is not taken for a
  // finished one by the next call.
  std::memcpy(&madeFor, &gamma, sizeof(gamma));
  return 0;
}

// (c x A) >> 8 for blue, green and red, alpha kept: two pixels per 16-bit lane group, the alpha
// lane multiplied by 256 so that it comes back unchanged.
inline uint32_t PremultiplyPixel(uint32_t pixel) {
  // The scalar twin of the loop in PremultiplyRow, and it must round the same way, or the last
  // pixels of a row would differ from the rest. Colour 200 at alpha 128 gives 25600 >> 8 = 100;
  // colour 255 at alpha 255 gives 65025 >> 8 = 254.
  const uint32_t alpha = pixel >> 24;
  return (pixel & 0xFF000000u) | ((((pixel >> 16) & 0xFF) * alpha) >> 8) << 16 |
         ((((pixel >> 8) & 0xFF) * alpha) >> 8) << 8 | (((pixel & 0xFF) * alpha) >> 8);
}

// Four pixels per step, widened to 16-bit lanes, with the remainder done by PremultiplyPixel. Each
// group is loaded in full before it is stored, so in and out may be the same row.
void PremultiplyRow(const uint32_t* in, uint32_t* out, int width) {
  int x = 0;
  const __m128i zero = _mm_setzero_si128();
  // The set intrinsic lists the highest lane first, so 256 falls on lanes 3 and 7, the alpha lanes
  // of the two pixels.
  const __m128i alphaLane = _mm_set_epi16(256, 0, 0, 0, 256, 0, 0, 0);
  const __m128i colourLanes = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
  for (; x + 4 <= width; x += 4) {
    const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
    __m128i halves[2] = {_mm_unpacklo_epi8(pixels, zero), _mm_unpackhi_epi8(pixels, zero)};
    for (__m128i& half : halves) {
      // Copies each pixel's alpha over all four of its lanes, low pixel first and then high.
      __m128i alpha = _mm_shufflelo_epi16(half, _MM_SHUFFLE(3, 3, 3, 3));
      alpha = _mm_shufflehi_epi16(alpha, _MM_SHUFFLE(3, 3, 3, 3));
      const __m128i factor = _mm_or_si128(_mm_and_si128(alpha, colourLanes), alphaLane);
      // The largest products, 255 x 255 and 255 x 256 = 65280, fit in 16 unsigned bits, so the low
      // half is the whole product. The shift has to be the logical one, since the top bit is data
      // and not a sign.
      half = _mm_srli_epi16(_mm_mullo_epi16(half, factor), 8);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(halves[0], halves[1]));
  }
  for (; x < width; ++x) out[x] = PremultiplyPixel(in[x]);
}

// One grey value plus a fixed offset per channel, all in 12-bit fixed point, so the sums are
// shifted once at the end. A sum can be negative or above 255, hence the clamp. MonoRow uses this
// for the last pixels of a row and must agree with it.
inline uint32_t MonoPixel(uint32_t pixel, int kBlue, int kGreen, int kRed) {
  const int y12 = Filter_Luma12((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
  return (pixel & 0xFF000000u) | static_cast<uint32_t>(FilterClampByte((y12 + kRed) >> 12)) << 16 |
         static_cast<uint32_t>(FilterClampByte((y12 + kGreen) >> 12)) << 8 |
         static_cast<uint32_t>(FilterClampByte((y12 + kBlue) >> 12));
}

// Eight pixels at a time: Y12 from two pairwise multiply-adds, of the (blue, red) and (green,
// alpha) halves of each pixel, the three offsets added and shifted, and the saturating packs doing
// the clamping to 0-255.
void MonoRow(const uint32_t* in, uint32_t* out, int width, int kBlue, int kGreen, int kRed) {
  const __m128i evenBytes = _mm_set1_epi32(0x00FF00FF);
  // Each 32-bit lane holds red's weight in its upper half and blue's in its lower, matching the
  // masked bytes. Green's weight leaves the upper half 0, so the alpha that sits beside green adds
  // nothing to the sum.
  const __m128i blueRedWeights = _mm_set1_epi32(1224 << 16 | 466), greenWeight = _mm_set1_epi32(2404);
  const __m128i offsetBlue = _mm_set1_epi32(kBlue), offsetGreen = _mm_set1_epi32(kGreen);
  const __m128i offsetRed = _mm_set1_epi32(kRed);
  const auto luma = [&](__m128i pixels) {
    return _mm_add_epi32(_mm_madd_epi16(_mm_and_si128(pixels, evenBytes), blueRedWeights),
                         _mm_madd_epi16(_mm_srli_epi16(pixels, 8), greenWeight));
  };
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x + 4));
    const __m128i lumaFirst = luma(first), lumaSecond = luma(second);
    const auto channel = [&](__m128i offset) {
      // After the shift the luminance is at most 254 and the offsets from Filter_Mono lie within
      // about 226 either way, so the signed pack loses nothing; the clamping is left to the
      // unsigned pack that follows.
      return _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(lumaFirst, offset), 12),
                             _mm_srai_epi32(_mm_add_epi32(lumaSecond, offset), 12));
    };
    const __m128i alpha = _mm_packs_epi32(_mm_srli_epi32(first, 24), _mm_srli_epi32(second, 24));
    const __m128i blueRed = _mm_packus_epi16(channel(offsetBlue), channel(offsetRed));
    const __m128i greenAlpha = _mm_packus_epi16(channel(offsetGreen), alpha);
    // Interleaving bytes gives blue-green and red-alpha pairs, and interleaving those pairs as
    // words restores the blue, green, red, alpha order of the pixels.
    const __m128i blueGreen = _mm_unpacklo_epi8(blueRed, greenAlpha);
    const __m128i redAlpha = _mm_unpackhi_epi8(blueRed, greenAlpha);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_unpacklo_epi16(blueGreen, redAlpha));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 4), _mm_unpackhi_epi16(blueGreen, redAlpha));
  }
  for (; x < width; ++x) out[x] = MonoPixel(in[x], kBlue, kGreen, kRed);
}

}  // namespace

// Tints the luminance: cb and cr are clamped so that -100 to 100 spans the full chroma range of
// -0.5 to 0.5, and their effect becomes three constants for the rectangle. With cr = 100, kRed is
// 0.5 x 1.402 x 255 x 4096 = 732180, which adds about 178 to red.
int Filter_Mono(FilterJob* job, float cb, float cr) {
  const float c = FilterClampF(static_cast<float>(cb / 200.0), -0.5f, 0.5f);
  const float d = FilterClampF(static_cast<float>(cr / 200.0), -0.5f, 0.5f);
  if (Filter_UsesHardware(job)) return Filter_Mono_PF(job, c, d), 0;
  const int kRed = static_cast<int>(d * 1.402 * 255.0 * 4096.0);
  const int kGreen = static_cast<int>((-c * 0.34414 - d * 0.71414) * 255.0 * 4096.0);
  const int kBlue = static_cast<int>(c * 1.772 * 255.0 * 4096.0);
  // Both promises hold because MonoRow writes each pixel of the row from the same source pixel. A
  // change that reads neighbouring pixels must drop kFilterSamePixel.
  if (FilterJob_AcquireImages(job, kFilterDestFilled | kFilterSamePixel, -1, -1, nullptr) < 0) return -1;
  for (int y = 0; y < job->height; ++y) {
    MonoRow(reinterpret_cast<const uint32_t*>(FilterPixelAt(job->sourceImage, 0, y)),
            reinterpret_cast<uint32_t*>(FilterPixelAt(job->destImage, 0, y)), job->width, kBlue, kGreen, kRed);
  }
  FilterJob_StoreResult(job);
  return 0;
}

int Filter_Invert(FilterJob* job, int premultiplied) {
  if (Filter_UsesHardware(job)) return Filter_Invert_PF(job, premultiplied), 0;
  // For a byte, 255 - c equals c with its bits flipped, so a whole straight pixel is inverted at
  // once with alpha untouched. Premultiplied colours must be divided by alpha first and take the
  // loop below.
  if (!premultiplied) return Filter_RunWordLoop(job, [](uint32_t pixel) { return pixel ^ 0x00FFFFFFu; });
  return RunColourLoop(job, premultiplied, [](int* blue, int* green, int* red) {
    *blue = 255 - *blue;
    *green = 255 - *green;
    *red = 255 - *red;
  });
}

int Filter_PremultipliedAlpha(FilterJob* job) {
  if (Filter_UsesHardware(job)) return Filter_PremultipliedAlpha_PF(job), 0;
  if (FilterJob_AcquireImages(job, kFilterDestFilled | kFilterSamePixel, -1, -1, nullptr) < 0) return -1;
  // Row by row, since the source and destination images need not share a row pitch.
  for (int y = 0; y < job->height; ++y) {
    PremultiplyRow(reinterpret_cast<const uint32_t*>(FilterPixelAt(job->sourceImage, 0, y)),
                   reinterpret_cast<uint32_t*>(FilterPixelAt(job->destImage, 0, y)), job->width);
  }
  FilterJob_StoreResult(job);
  return 0;
}

// The way back from premultiplied to straight colour: 100 at alpha 128 becomes 25500 / 128 = 199.
// Alpha 0 yields black instead of a division by zero, and a colour larger than its alpha is held
// at 255.
int Filter_InterpolatedAlpha(FilterJob* job) {
  if (Filter_UsesHardware(job)) return Filter_InterpolatedAlpha_PF(job), 0;
  return Filter_RunPixelLoop(job, 1, [](const uint8_t* in, uint8_t* out) {
    const int alpha = in[3];
    for (int i = 0; i < 3; ++i) {
      const int value = alpha == 0 ? 0 : in[i] * 255 / alpha;
      out[i] = static_cast<uint8_t>(value > 255 ? 255 : value);
    }
    out[3] = in[3];
  });
}

int Filter_Replacement(FilterJob* job, uint32_t target, uint32_t replacement, int premultiplied) {
  if (Filter_UsesHardware(job)) return Filter_Replacement_PF(job, target, replacement, premultiplied), 0;
  uint8_t find[4], with[4];
  std::memcpy(find, &target, 4);
  std::memcpy(with, &replacement, 4);
  if (!premultiplied) {
    // The whole word is compared, so alpha has to match as well as the colour.
    return Filter_RunWordLoop(job, [=](uint32_t pixel) { return pixel == target ? replacement : pixel; });
  }
  // The target is compared as straight colour, but the replacement is written as stored, so it is
  // premultiplied once here and not per pixel.
  const uint8_t stored[4] = {static_cast<uint8_t>(FilterMul(with[0], with[3])),
                             static_cast<uint8_t>(FilterMul(with[1], with[3])),
                             static_cast<uint8_t>(FilterMul(with[2], with[3])), with[3]};
  return Filter_RunPixelLoop(job, 1, [&](const uint8_t* in, uint8_t* out) {
    const int alpha = in[3];
    const bool match = alpha == find[3] && FilterDiv(in[0], alpha) == find[0] && FilterDiv(in[1], alpha) == find[1] &&
                       FilterDiv(in[2], alpha) == find[2];
    // A pixel that does not match is copied byte for byte and so escapes the rounding of a
    // division and multiplication by alpha.
    std::memcpy(out, match ? stored : in, 4);
  });
}

// Reduces the image to two colours chosen by luminance. The output alpha comes from the chosen
// colour, not from the source pixel.
int Filter_TwoColor(FilterJob* job, float threshold, const ColorF* below, const ColorF* above, int premultiplied) {
  if (below == nullptr || above == nullptr) return -1;
  if (Filter_UsesHardware(job)) return Filter_TwoColor_PF(job, threshold, below, above, premultiplied), 0;
  uint8_t colours[2][4];
  const ColorF* given[2] = {below, above};
  for (int k = 0; k < 2; ++k) {
    const int alpha = FilterColorByte(given[k]->alpha);
    int blue = FilterColorByte(given[k]->blue), green = FilterColorByte(given[k]->green);
    int red = FilterColorByte(given[k]->red);
    if (premultiplied) {
      blue = FilterMul(blue, alpha);
      green = FilterMul(green, alpha);
      red = FilterMul(red, alpha);
    }
    colours[k][0] = static_cast<uint8_t>(blue);
    colours[k][1] = static_cast<uint8_t>(green);
    colours[k][2] = static_cast<uint8_t>(red);
    colours[k][3] = static_cast<uint8_t>(alpha);
  }
  // The threshold is on the 0-255 scale. As the luminance weights add up to 4094 and not 4096, a
  // grey equal to the threshold counts as below: at 128 the limit is 524288, grey 128 gives 524032
  // and grey 129 gives 528126.
  const int limit = static_cast<int>(threshold * 4096.0);
  return Filter_RunPixelLoop(job, 1, [&](const uint8_t* in, uint8_t* out) {
    int blue, green, red;
    if (premultiplied) {
      LoadColour<true>(in, &blue, &green, &red);
    } else {
      LoadColour<false>(in, &blue, &green, &red);
    }
    std::memcpy(out, colours[Filter_Luma12(red, green, blue) < limit ? 0 : 1], 4);
  });
}

int Filter_BrightClip(FilterJob* job, int compare, float threshold, int fill, const ColorF* fillColor,
                      int premultiplied) {
  // 2 clips pixels darker than the threshold and 5 clips brighter ones; other comparisons are
  // refused.
  if (compare != 2 && compare != 5) return -1;
  if (fill == 1 && fillColor == nullptr) return -1;
  // Both paths start from this 0-1 threshold; the software one scales it back to 12-bit luminance
  // below.
  const float t = FilterClampF(static_cast<float>(threshold / 255.0), 0.0f, 1.0f);
  if (Filter_UsesHardware(job)) return Filter_BrightClip_PF(job, compare, t, fill, fillColor, premultiplied), 0;
  const int limit = static_cast<int>(t * 255.0 * 4096.0);
  uint8_t fillBytes[4] = {0, 0, 0, 0};
  // Only a fill of exactly 1 is refused without a colour; another non-zero fill without one runs
  // as if no fill had been asked for.
  const bool withFill = fill != 0 && fillColor != nullptr;
  if (withFill) {
    const int alpha = FilterColorByte(fillColor->alpha);
    int blue = FilterColorByte(fillColor->blue), green = FilterColorByte(fillColor->green);
    int red = FilterColorByte(fillColor->red);
    if (premultiplied) {
      blue = FilterMul(blue, alpha);
      green = FilterMul(green, alpha);
      red = FilterMul(red, alpha);
    }
    fillBytes[0] = static_cast<uint8_t>(blue);
    fillBytes[1] = static_cast<uint8_t>(green);
    fillBytes[2] = static_cast<uint8_t>(red);
    fillBytes[3] = static_cast<uint8_t>(alpha);
  }
  const bool brighter = compare == 5;
  // Pixels that are not written keep what the destination held.
  return Filter_RunPixelLoop(job, 0, [&](const uint8_t* in, uint8_t* out) {
    int blue, green, red;
    if (premultiplied) {
      LoadColour<true>(in, &blue, &green, &red);
    } else {
      LoadColour<false>(in, &blue, &green, &red);
    }
    const int y12 = Filter_Luma12(red, green, blue);
    if (withFill) {
      // Both comparisons are strict, so a luminance equal to the limit is not clipped. The
      // condition in the branch without fill is the exact complement, and there clipped pixels are
      // simply not written.
      const bool clipped = brighter ? y12 > limit : y12 < limit;
      std::memcpy(out, clipped ? fillBytes : in, 4);
    } else if (brighter ? y12 <= limit : y12 >= limit) {
      std::memcpy(out, in, 4);
    }
  });
}

int Filter_Level(FilterJob* job, float minimum, float maximum, float gamma, float outMin, float outMax,
                 int premultiplied) {
  const float a = FilterClampF(static_cast<float>(minimum / 255.0), 0.0f, 1.0f);
  const float b = FilterClampF(static_cast<float>(maximum / 255.0), 0.0f, 1.0f);
  const float o1 = FilterClampF(static_cast<float>(outMin / 255.0), 0.0f, 1.0f);
  const float o2 = FilterClampF(static_cast<float>(outMax / 255.0), 0.0f, 1.0f);
  // Keeps 1 / gamma finite in GammaEntry; zero, negative and NaN values all end up at 0.001.
  const float g = gamma > 0.001f ? gamma : 0.001f;
  // Crossed bounds collapse onto the maximum, so the input range is never negative: 200 to 100
  // becomes 100 to 100, which the loop treats as a step. The output bounds get the same treatment.
  const float inputMin = a < b ? a : b;
  const float outputMin = o1 < o2 ? o1 : o2;
  if (Filter_UsesHardware(job)) {
    // The curve graph must be ready before the pass runs; this is the one failure the hardware
    // path reports.
    if (PrepareLevelGammaGraph(g) < 0) return -1;
    return Filter_Level_PF(job, inputMin, b, g, outputMin, o2, premultiplied), 0;
  }
  if (std::fabs(g_levelGamma.gamma - g) > 0.0001f) {
    for (int i = 0; i < 256; ++i) g_levelGamma.entries[i] = GammaEntry(i, g);
    g_levelGamma.gamma = g;
  }
  // A pointer, so the lambda's capture by value does not copy the 256 entries.
  const int* table = g_levelGamma.entries;
  const int inMin = static_cast<int>(inputMin * 255.0);
  const int inRange = static_cast<int>(b * 255.0) - inMin;
  const int outLow = static_cast<int>(outputMin * 255.0);
  // The loop ends with outLow + value x outRange / 256, rounded down. With outLow 16 and outRange
  // 219, a curve value of 255 gives (55845 + 4096) >> 8 = 234.
  const int outRange = static_cast<int>(o2 * 255.0) - outLow;
  return RunColourLoop(job, premultiplied, [=](int* blue, int* green, int* red) {
    int* channels[3] = {blue, green, red};
    for (int* c : channels) {
      int value;
      if (inRange == 0) {
        // An empty input range is a step at the minimum.
        value = *c < inMin ? table[0] : table[255];
      } else {
        // With inMin 50 and inRange 150, a channel of 125 gives 75 x 256 / 150 = 128, while 200
        // gives 256 and takes the last entry. The range is at most 255, so a channel just under
        // inMin already gives -1 despite the division rounding towards zero.
        const int i = ((*c - inMin) * 256) / inRange;
        value = i < 0 ? table[0] : (i > 255 ? table[255] : table[i]);
      }
      *c = ((value * outRange + (outLow << 8)) >> 8) & 0xFF;
    }
  });
}

// Samples the gradient's top row into 256 colours, then replaces each pixel by the entry for its
// luminance, alpha included.
int Filter_GradientMap(FilterJob* job, int gradientGraph, int reverse, int premultiplied) {
  if (Filter_UsesHardware(job)) return Filter_GradientMap_PF(job, gradientGraph, reverse, premultiplied), 0;
  int width = 0, height = 0;
  if (GraphHandle_GetSize(gradientGraph, &width, &height) < 0) return -1;
  BASEIMAGE gradient;
  std::memset(&gradient, 0, sizeof(gradient));
  if (GraphImage_ReadRectToBaseImage(gradientGraph, &gradient, nullptr) < 0) return -1;
  uint8_t table[256][4];
  for (int i = 0; i < 256; ++i) {
    uint8_t* entry = table[reverse ? 255 - i : i];
    // Spreads 256 samples over the width and stays below it: entry 255 reads column 63 of a
    // 64-pixel gradient and column 510 of a 512-pixel one. Reversing changes only where the sample
    // is stored.
    std::memcpy(entry, FilterPixelAt(gradient, (i * width) >> 8, 0), 4);
    if (premultiplied) {
      for (int k = 0; k < 3; ++k) entry[k] = static_cast<uint8_t>(FilterMul(entry[k], entry[3]));
    }
  }
  // The table now holds all that the loop needs, so the image can go before the pixels are run.
  BaseImage_Free(&gradient);
  return Filter_RunPixelLoop(job, 1, [&](const uint8_t* in, uint8_t* out) {
    int blue, green, red;
    if (premultiplied) {
      LoadColour<true>(in, &blue, &green, &red);
    } else {
      LoadColour<false>(in, &blue, &green, &red);
    }
    // For channels of 0-255 the index ends at 254, since 4094 x 255 >> 12 is 254; white takes that
    // entry.
    std::memcpy(out, table[Filter_Luma12(red, green, blue) >> 12], 4);
  });
}

// Has an effect only on the hardware path. In software the destination is left as it was and the
// call still returns 0.
int Filter_Ssao(FilterJob* job, int graph, float p0, float p1, float p2, float p3, int colour, float p4,
                int graph2) {
  if (Filter_UsesHardware(job)) Filter_Ssao_PF(job, graph, p0, p1, p2, p3, colour, p4, graph2);
  return 0;
}

// Works like Filter_Ssao: without the hardware path it changes nothing and returns 0.
int Filter_FloatColorScale(FilterJob* job, const float* values) {
  if (Filter_UsesHardware(job)) Filter_FloatColorScale_PF(job, values);
  return 0;
}

}  // namespace DiVod
