/*
 * Checks the conversion of six YUV frame layouts to 32-bit colour and to separate luminance and
 * chroma planes. Synthetic pictures are encoded into each layout, converted, and compared with one
 * another, with hand-computed colours or with a scalar fixed-point formula. Output buffers are
 * filled with 0xEE beforehand, so bytes a converter should leave alone can be recognised
 * afterwards. The packed colour tests run once with the wide vector path allowed and once with it
 * switched off, through a shared function pointer that is restored at the end.
 */
#include "media/image/yuv_convert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "media/image/pixel_convert_internal.h"

namespace {

using namespace DiVod;

// A picture whose chroma is constant over each 4 x 2 block, so that every layout can carry it
// exactly; luminance differs per pixel.
struct Picture {
  int width, height;
  std::vector<uint8_t> luma;
  // For the 8 x 4 picture the tests use, the four blocks get U 40, 90, 130 and 180 and V 230, 170,
  // 160 and 100. The values differ, so a block taken from the wrong place or U exchanged with V
  // shows up.
  uint8_t U(int x, int y) const { return static_cast<uint8_t>(40 + 50 * (x / 4) + 90 * (y / 2)); }
  uint8_t V(int x, int y) const { return static_cast<uint8_t>(230 - 60 * (x / 4) - 70 * (y / 2)); }
  uint8_t Y(int x, int y) const { return luma[static_cast<size_t>(y) * width + x]; }
};

Picture MakePicture(int width, int height) {
  Picture p{width, height, {}};
  // The step of 37 is odd, so the values wrap at 256 without repeating within any 256 successive
  // pixels: 5, 42, 79 and so on.
  for (int i = 0; i < width * height; ++i) p.luma.push_back(static_cast<uint8_t>(i * 37 + 5));
  return p;
}

enum class Layout { kNV11, kNV12, kYV12, kUYVY, kYUY2, kYVYU };

// Lays the picture out as a tightly packed frame. The width must be a multiple of the layout's
// chroma step, and for the packed layouts even, because they read the pixel at x + 1.
std::vector<uint8_t> Encode(const Picture& p, Layout layout) {
  const int w = p.width, h = p.height;
  std::vector<uint8_t> f;
  auto planar = [&] { f.insert(f.end(), p.luma.begin(), p.luma.end()); };
  switch (layout) {
    case Layout::kNV11:
      planar();
      for (int y = 0; y < h; ++y) {
        // One U, V pair serves four pixels of a single row, so an 8-pixel row adds 4 chroma bytes
        // and no rows are skipped.
        for (int x = 0; x < w; x += 4) f.insert(f.end(), {p.U(x, y), p.V(x, y)});
      }
      break;
    case Layout::kNV12:
      planar();
      // Chroma is halved in both directions: one pair is taken from the top left pixel of each 2 x
      // 2 block.
      for (int y = 0; y < h; y += 2) {
        for (int x = 0; x < w; x += 2) f.insert(f.end(), {p.U(x, y), p.V(x, y)});
      }
      break;
    case Layout::kYV12:
      planar();
      for (int y = 0; y < h; y += 2) {
        // The whole V plane goes before the U plane; exchanging these two loops would exchange the
        // two chroma channels.
        for (int x = 0; x < w; x += 2) f.push_back(p.V(x, y));
      }
      for (int y = 0; y < h; y += 2) {
        for (int x = 0; x < w; x += 2) f.push_back(p.U(x, y));
      }
      break;
    case Layout::kUYVY:
    case Layout::kYUY2:
    case Layout::kYVYU:
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; x += 2) {
          // Two neighbouring pixels share one U and one V, and the three packed layouts differ
          // only in the order of these four bytes.
          const uint8_t u = p.U(x, y), v = p.V(x, y), y0 = p.Y(x, y), y1 = p.Y(x + 1, y);
          if (layout == Layout::kUYVY) f.insert(f.end(), {u, y0, v, y1});
          if (layout == Layout::kYUY2) f.insert(f.end(), {y0, u, y1, v});
          if (layout == Layout::kYVYU) f.insert(f.end(), {y0, v, y1, u});
        }
      }
      break;
  }
  return f;
}

struct Converter {
  const char* name;
  Layout layout;
  // A pointer type carries no default arguments, so this selects a four-argument form of each
  // converter, the one that uses the default range.
  int (*toColour)(const uint8_t*, int, int, BASEIMAGE*);
  int (*toPlanes)(const uint8_t*, int, int, uint8_t*, uint8_t*);
};

const Converter kConverters[] = {
    {"NV11", Layout::kNV11, Yuv_NV11ToXRGB32, Yuv_NV11ToPlanes},
    {"NV12", Layout::kNV12, Yuv_NV12ToXRGB32, Yuv_NV12ToPlanes},
    {"YV12", Layout::kYV12, Yuv_YV12ToXRGB32, Yuv_YV12ToPlanes},
    {"UYVY", Layout::kUYVY, Yuv_UYVYToXRGB32, Yuv_UYVYToPlanes},
    {"YUY2", Layout::kYUY2, Yuv_YUY2ToXRGB32, Yuv_YUY2ToPlanes},
    {"YVYU", Layout::kYVYU, Yuv_YVYUToXRGB32, Yuv_YVYUToPlanes},
};

// Joins a BASEIMAGE to the memory behind it. img.pixels points into the bytes vector, so a copy of
// this structure would still point at the original's pixels; the tests construct each one in
// place.
struct Image {
  BASEIMAGE img;
  std::vector<uint8_t> bytes;
  // The 0xEE fill differs from the 255 that converters write as the fourth byte, which is how
  // untouched pixels are told apart.
  Image(int width, int height, int pitch) : bytes(static_cast<size_t>(pitch) * height, 0xEE) {
    std::memset(&img, 0, sizeof(img));
    ColorData_SetXRGB8(&img.format);
    img.width = width;
    img.height = height;
    img.pitch = pitch;
    img.pixels = bytes.data();
  }
  const uint8_t* Pixel(int x, int y) const {
    // An x at or past the width is valid as long as it stays within the pitch; the padding checks
    // rely on that.
    return bytes.data() + static_cast<size_t>(y) * img.pitch + 4 * x;
  }
};

TEST(YuvConvert, FullRangeMatrixWithoutOffset) {
  struct Case {
    const char* name;
    uint8_t y, u, v;
    uint8_t blue, green, red;
  };
  // Red with V 255 is 128 + 1.402 * 127, about 306, and saturates, while green is 128 - 0.714 *
  // 127, about 37.3, and truncates to 37. In the row with Y 76 and U 85, blue is 76 - 1.772 * 43,
  // just below zero, and clamps.
  const Case cases[] = {
      {"white", 255, 128, 128, 255, 255, 255},
      {"black: no 16-235 offset", 0, 128, 128, 0, 0, 0},
      {"red saturates, green 37", 128, 128, 255, 128, 37, 255},
      {"blue below 0 clamps", 76, 85, 255, 0, 0, 254},
      {"grey", 100, 128, 128, 100, 100, 100},
  };
  for (const Case& c : cases) {
    const uint8_t frame[4] = {c.y, c.u, c.y, c.v};  // YUY2: two equal pixels
    Image out(2, 1, 8);
    ASSERT_EQ(Yuv_YUY2ToXRGB32(frame, 2, 1, &out.img), 0);
    for (int x = 0; x < 2; ++x) {
      EXPECT_EQ(out.Pixel(x, 0)[0], c.blue) << c.name;
      EXPECT_EQ(out.Pixel(x, 0)[1], c.green) << c.name;
      EXPECT_EQ(out.Pixel(x, 0)[2], c.red) << c.name;
      EXPECT_EQ(out.Pixel(x, 0)[3], 255) << c.name;
    }
  }
}

TEST(YuvConvert, LimitedRangeGivesTheMovieLevelsOfEveryLayout) {
  // Every Y, U, V on a coarse grid: the limited form agrees within 1 with the BT.601
  // limited-range formula the Theora decoder uses, on the packed and the planar layouts alike.
  for (int y = 0; y < 256; y += 5) {
    for (int u = 0; u < 256; u += 15) {
      for (int v = 0; v < 256; v += 15) {
        const uint8_t yuy2[4] = {static_cast<uint8_t>(y), static_cast<uint8_t>(u), static_cast<uint8_t>(y),
                                 static_cast<uint8_t>(v)};
        const uint8_t nv12[6] = {static_cast<uint8_t>(y), static_cast<uint8_t>(y), static_cast<uint8_t>(y),
                                 static_cast<uint8_t>(y), static_cast<uint8_t>(u), static_cast<uint8_t>(v)};
        Image packed(2, 1, 8), planar(2, 2, 8);
        ASSERT_EQ(Yuv_YUY2ToXRGB32(yuy2, 2, 1, &packed.img, YuvRange_Limited), 0);
        ASSERT_EQ(Yuv_NV12ToXRGB32(nv12, 2, 2, &planar.img, YuvRange_Limited), 0);
        // Limited range puts black at 16 and stretches luminance by 1.164, which brings 235 to
        // about 254.9.
        const float luma = (y - 16) * 1.164f;
        const float want[3] = {luma + 2.018f * (u - 128), luma - 0.391f * (u - 128) - 0.813f * (v - 128),
                               luma + 1.596f * (v - 128)};
        for (int channel = 0; channel < 3; ++channel) {
          const int expected = std::clamp(static_cast<int>(want[channel]), 0, 255);
          // The second pixel of the pair here, and the last pixel of the 2 x 2 block below, also
          // show that shared chroma reaches the pixels after the first. The tolerance of 1 covers
          // float against fixed-point rounding.
          ASSERT_LE(std::abs(packed.Pixel(1, 0)[channel] - expected), 1) << y << " " << u << " " << v;
          ASSERT_LE(std::abs(planar.Pixel(1, 1)[channel] - expected), 1) << y << " " << u << " " << v;
        }
      }
    }
  }
  const uint8_t black[4] = {16, 128, 16, 128}, white[4] = {235, 128, 235, 128};
  Image out(2, 1, 8);
  Yuv_YUY2ToXRGB32(black, 2, 1, &out.img, YuvRange_Limited);
  EXPECT_EQ(out.Pixel(0, 0)[1], 0) << "16 is black";
  Yuv_YUY2ToXRGB32(white, 2, 1, &out.img, YuvRange_Limited);
  EXPECT_GE(out.Pixel(0, 0)[1], 254) << "235 is white (254.9, truncated like the decoder's own paths)";
  // The same bytes without a range argument keep 235, so the earlier limited calls leave no
  // setting behind.
  Yuv_YUY2ToXRGB32(white, 2, 1, &out.img);
  EXPECT_EQ(out.Pixel(0, 0)[1], 235) << "full range by default";
}

TEST(YuvConvert, PackedPairsShareTheirChroma) {
  const uint8_t frame[4] = {0x10, 0x80, 0x20, 0xC0};
  Image out(2, 1, 8);
  Yuv_YUY2ToXRGB32(frame, 2, 1, &out.img);
  Image first(2, 1, 8), second(2, 1, 8);
  // Each of these frames repeats one of the two luminances with the same chroma, so its first
  // pixel shows what the corresponding pixel of the mixed pair must be.
  const uint8_t firstFrame[4] = {0x10, 0x80, 0x10, 0xC0};
  const uint8_t secondFrame[4] = {0x20, 0x80, 0x20, 0xC0};
  Yuv_YUY2ToXRGB32(firstFrame, 2, 1, &first.img);
  Yuv_YUY2ToXRGB32(secondFrame, 2, 1, &second.img);
  EXPECT_EQ(0, std::memcmp(out.Pixel(0, 0), first.Pixel(0, 0), 4));
  EXPECT_EQ(0, std::memcmp(out.Pixel(1, 0), second.Pixel(0, 0), 4));
  // V 0xC0 raises red above the luminance and U 0x80 leaves blue at it.
  EXPECT_EQ(out.Pixel(0, 0)[0], 0x10);
  // V lies 64 above the neutral 128 and adds 1.402 * 64, about 89.7, which takes red from 16 to
  // 105.
  EXPECT_GT(out.Pixel(0, 0)[2], 0x10);
}

// The same picture in all six layouts converts to the same colour image.
TEST(YuvConvert, EveryLayoutGivesThePicture) {
  const Picture picture = MakePicture(8, 4);
  // A row takes 32 bytes for its 8 pixels, and the pitch of 40 leaves 8 bytes of padding, so
  // reading pixel 8 below stays inside the buffer.
  Image reference(8, 4, 40);
  ASSERT_EQ(Yuv_YUY2ToXRGB32(Encode(picture, Layout::kYUY2).data(), 8, 4, &reference.img), 0);
  for (const Converter& c : kConverters) {
    Image out(8, 4, 40);
    // The encoded vector is a temporary that lives until the end of this full expression, so its
    // data pointer is valid for the whole conversion.
    ASSERT_EQ(c.toColour(Encode(picture, c.layout).data(), 8, 4, &out.img), 0);
    for (int y = 0; y < 4; ++y) {
      EXPECT_EQ(0, std::memcmp(out.Pixel(0, y), reference.Pixel(0, y), 32)) << c.name << " row " << y;
      EXPECT_EQ(out.Pixel(8, y)[0], 0xEE) << c.name << ": the pitch padding is left alone";
    }
  }
}

TEST(YuvConvert, OddSizesLeaveTheLastColumnAndRow) {
  struct Case {
    const char* name;
    Layout layout;
    int (*convert)(const uint8_t*, int, int, BASEIMAGE*);
    int width, height;
    int convertedWidth, convertedHeight;
  };
  // Only complete chroma groups are converted. At 5 x 3 the 4:2:0 layouts drop the last column and
  // the last row, NV11 at width 7 keeps one group of four, and YUY2 has chroma on every row and so
  // loses only the column.
  const Case cases[] = {
      {"NV12 5 x 3", Layout::kNV12, Yuv_NV12ToXRGB32, 5, 3, 4, 2},
      {"YV12 5 x 3", Layout::kYV12, Yuv_YV12ToXRGB32, 5, 3, 4, 2},
      {"NV11 7 x 2", Layout::kNV11, Yuv_NV11ToXRGB32, 7, 2, 4, 2},
      {"YUY2 5 x 3", Layout::kYUY2, Yuv_YUY2ToXRGB32, 5, 3, 4, 3},
  };
  for (const Case& c : cases) {
    // More bytes than any of these sizes reads.
    std::vector<uint8_t> frame(256);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7);
    Image out(c.width, c.height, 4 * c.width);
    ASSERT_EQ(c.convert(frame.data(), c.width, c.height, &out.img), 0);
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        const bool converted = x < c.convertedWidth && y < c.convertedHeight;
        // The fourth byte alone tells the two cases apart: 255 is written with every converted
        // pixel, and 0xEE means that nothing was stored.
        EXPECT_EQ(out.Pixel(x, y)[3], converted ? 255 : 0xEE) << c.name << " at " << x << "," << y;
      }
    }
  }
}

TEST(YuvConvert, PlanesCopyLumaAndInterleaveChroma) {
  const Picture picture = MakePicture(8, 4);
  struct Expected {
    Layout layout;
    // Chroma rows keep the layout's own density. NV11 has 8 / 4 = 2 pairs and thus 4 bytes on each
    // of 4 rows, while NV12 has 4 pairs on each of 2 rows.
    int chromaRows, chromaRowBytes, pixelsPerPair, rowsPerPair;
  };
  // These entries are matched to kConverters by index, so both tables must keep the same order.
  const Expected expected[] = {{Layout::kNV11, 4, 4, 4, 1}, {Layout::kNV12, 2, 8, 2, 2},
                               {Layout::kYV12, 2, 8, 2, 2}, {Layout::kUYVY, 4, 8, 2, 1},
                               {Layout::kYUY2, 4, 8, 2, 1}, {Layout::kYVYU, 4, 8, 2, 1}};
  for (size_t i = 0; i < std::size(kConverters); ++i) {
    const Converter& c = kConverters[i];
    const Expected& e = expected[i];
    // The chroma buffer is larger than the biggest result, 4 rows of 8 bytes, so the byte just
    // after the result can be checked for every layout.
    std::vector<uint8_t> yPlane(32, 0xEE), uvPlane(64, 0xEE);
    ASSERT_EQ(c.toPlanes(Encode(picture, c.layout).data(), 8, 4, yPlane.data(), uvPlane.data()), 0);
    EXPECT_TRUE(std::equal(yPlane.begin(), yPlane.end(), picture.luma.begin())) << c.name;
    for (int row = 0; row < e.chromaRows; ++row) {
      for (int pair = 0; pair < e.chromaRowBytes / 2; ++pair) {
        // Maps a chroma pair back to the first pixel it covers; for NV12, row 1 pair 3 stands for
        // pixel 6, 2.
        const int x = pair * e.pixelsPerPair, y = row * e.rowsPerPair;
        const size_t at = static_cast<size_t>(row) * e.chromaRowBytes + 2 * pair;
        EXPECT_EQ(uvPlane[at], picture.U(x, y)) << c.name << " U of row " << row << " pair " << pair;
        EXPECT_EQ(uvPlane[at + 1], picture.V(x, y)) << c.name << " V of row " << row << " pair " << pair;
      }
    }
    EXPECT_EQ(uvPlane[static_cast<size_t>(e.chromaRows) * e.chromaRowBytes], 0xEE) << c.name;
  }
}

// The colour of one pixel as the fixed-point formula gives it: BT.601 in units of 1/32768, the
// sum shifted down and clamped to 0..255.
void ReferencePixel(int luma, int u, int v, YuvRange range, uint8_t* out) {
  const bool limited = range == YuvRange_Limited;
  // 32768 stands for 1.0 and 38142 for about 1.164. Limited white gives 219 * 38142 = 8353098,
  // which shifted down by 15 is 254.
  const int32_t y = (luma - (limited ? 16 : 0)) * (limited ? 38142 : 32768);
  const int32_t du = u - 128, dv = v - 128;
  // The sums are in memory order: blue depends on U alone, green on both chroma values and red on
  // V alone.
  const int32_t sums[3] = {y + (limited ? 66126 : 58064) * du,
                           y + (limited ? -12812 : -11272) * du + (limited ? -26640 : -23396) * dv,
                           y + (limited ? 52298 : 45940) * dv};
  // The shift comes before the clamp and rounds negative sums down, so anything below zero ends at
  // 0, and fractions are dropped instead of rounded.
  for (int channel = 0; channel < 3; ++channel) out[channel] = static_cast<uint8_t>(std::clamp(sums[channel] >> 15, 0, 255));
  out[3] = 255;
}

// A packed frame of width x height pixels converted and compared row by row with the formula;
// the bytes past the converted pairs stay untouched.
void ExpectPackedMatchesFormula(Layout layout, const std::vector<uint8_t>& frame, int width, int height,
                                YuvRange range, const char* what) {
  static const struct {
    Layout layout;
    int (*convert)(const uint8_t*, int, int, BASEIMAGE*, YuvRange);
    // Byte positions of the two luminances and the shared chroma within a four-byte group.
    int y0, y1, u, v;
  } kPacked[] = {{Layout::kUYVY, Yuv_UYVYToXRGB32, 1, 3, 0, 2},
                 {Layout::kYUY2, Yuv_YUY2ToXRGB32, 0, 2, 1, 3},
                 {Layout::kYVYU, Yuv_YVYUToXRGB32, 0, 2, 3, 1}};
  // The layout must be one of the three packed ones, because the search result is dereferenced
  // directly.
  const auto& packed = *std::find_if(std::begin(kPacked), std::end(kPacked), [&](const auto& p) { return p.layout == layout; });
  Image out(width, height, 4 * width + 8);
  ASSERT_EQ(packed.convert(frame.data(), width, height, &out.img, range), 0);
  // One expected row serves all rows: every row overwrites the same converted pairs, so an odd
  // last column and the 8 padding bytes keep their 0xEE throughout.
  std::vector<uint8_t> expected(static_cast<size_t>(4 * width + 8), 0xEE);
  for (int y = 0; y < height; ++y) {
    for (int pair = 0; pair < width / 2; ++pair) {
      // Rows are 2 * width bytes apart even for odd widths: at width 5 a row takes 10 bytes, of
      // which the two pairs use 8.
      const uint8_t* group = &frame[static_cast<size_t>(y) * 2 * width + 4 * pair];
      ReferencePixel(group[packed.y0], group[packed.u], group[packed.v], range, &expected[8 * pair]);
      ReferencePixel(group[packed.y1], group[packed.u], group[packed.v], range, &expected[8 * pair + 4]);
    }
    // Comparing the full pitch checks the converted pixels and the untouched tail in one step.
    ASSERT_EQ(0, std::memcmp(out.Pixel(0, y), expected.data(), expected.size())) << what << " row " << y;
  }
}

// Has the signature of the processor check, so it can take that function's place in the pointer
// and keep the wide loops from being chosen.
bool NoWideVectors() { return false; }

// Runs the body once on the widest vector loops the processor has and once on SSE2 alone.
template <typename Body>
void OnBothVectorPaths(Body body) {
  for (const bool wide : {true, false}) {
    PixelConvert::g_PixelConvertHasWideVectors = wide ? PixelConvert::ProcessorHasAvx2 : NoWideVectors;
    // A fatal assertion inside the body returns only from the body, so the loop continues and the
    // pointer is still restored below.
    body(wide ? "widest vectors" : "SSE2");
  }
  // The pointer is shared by the whole process; left at the last value, it would keep later tests
  // on SSE2.
  PixelConvert::g_PixelConvertHasWideVectors = PixelConvert::ProcessorHasAvx2;
}

// Every Y with every U and V in both ranges: one frame per U value, a row per V value, each row
// carrying every luminance once on each side of a pair.
void ExpectEveryTripleFollowsTheFormula() {
  for (const YuvRange range : {YuvRange_Full, YuvRange_Limited}) {
    // 256 rows of 512 pixels at two bytes each, reused for every U value because the loops rewrite
    // all of it.
    std::vector<uint8_t> frame(512 * 2 * 256);
    for (int u = 0; u < 256; ++u) {
      for (int v = 0; v < 256; ++v) {
        for (int pair = 0; pair < 256; ++pair) {
          uint8_t* group = &frame[static_cast<size_t>(v) * 1024 + 4 * pair];
          // The first pixel counts luminance up while the second counts it down, so 256 pairs
          // cover all values on both sides, and the two pixels of a pair always differ.
          group[0] = static_cast<uint8_t>(pair);
          group[1] = static_cast<uint8_t>(u);
          group[2] = static_cast<uint8_t>(255 - pair);
          group[3] = static_cast<uint8_t>(v);
        }
      }
      ExpectPackedMatchesFormula(Layout::kYUY2, frame, 512, 256, range, range == YuvRange_Full ? "full" : "limited");
      // A fatal failure in the helper leaves only the helper. Without this check a broken
      // converter would repeat its failure for each of the remaining frames.
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

// The formula for every triple on both vector paths.
TEST(YuvConvert, PackedColourOfEveryYuvTripleFollowsTheFormula) {
  OnBothVectorPaths([&](const char* path) {
    SCOPED_TRACE(path);
    ExpectEveryTripleFollowsTheFormula();
  });
}

// Random frames of every width up to past two of the widest steps (every count of pairs left
// after the steps of sixteen and of eight pixels, odd widths too), in all three packed layouts
// and on both vector paths: the vector steps and the plain tail agree with the formula.
TEST(YuvConvert, PackedRandomFramesOfEveryTailFollowTheFormula) {
  // A fixed seed gives the same bytes in every run, so a failing width can be reproduced.
  uint32_t seed = 12345;
  const auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    // The low bits of a generator modulo a power of two repeat after short periods, so the byte is
    // taken from bits 16 to 23.
    return static_cast<uint8_t>(seed >> 16);
  };
  OnBothVectorPaths([&](const char* path) {
    for (const Layout layout : {Layout::kUYVY, Layout::kYUY2, Layout::kYVYU}) {
      // Width 1 holds no complete pair, so there the whole row has to stay untouched.
      for (int width = 1; width <= 70; ++width) {
        for (const YuvRange range : {YuvRange_Full, YuvRange_Limited}) {
          std::vector<uint8_t> frame(static_cast<size_t>(width) * 2 * 5 + 16);
          for (uint8_t& byte : frame) byte = next();
          ExpectPackedMatchesFormula(layout, frame, width, 5, range, path);
        }
      }
    }
  });
}

}  // namespace

// Random packed frames of widths that leave every count of pairs after the wide steps: the
// planes equal the bytes picked one by one, and nothing past a row's pairs is written.
TEST(YuvConvert, PackedRandomFramesOfEveryTailSplitIntoPlanes) {
  uint32_t seed = 777;
  const auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<uint8_t>(seed >> 16);
  };
  static const struct {
    const char* name;
    int (*toPlanes)(const uint8_t*, int, int, uint8_t*, uint8_t*);
    int y0, y1, u, v;
  } kPacked[] = {{"UYVY", Yuv_UYVYToPlanes, 1, 3, 0, 2},
                 {"YUY2", Yuv_YUY2ToPlanes, 0, 2, 1, 3},
                 {"YVYU", Yuv_YVYUToPlanes, 0, 2, 3, 1}};
  constexpr int kRows = 3;
  for (const auto& packed : kPacked) {
    // The even widths lie at and around multiples of 16, where vector steps end; 31 and 47 add a
    // last column without a partner.
    for (const int width : {2, 4, 14, 16, 18, 30, 31, 32, 34, 47, 64, 66}) {
      std::vector<uint8_t> frame(static_cast<size_t>(width) * 2 * kRows);
      for (uint8_t& byte : frame) byte = next();
      // Each pair gives two luminance and two chroma bytes, so both planes need width bytes per
      // row.
      std::vector<uint8_t> yPlane(static_cast<size_t>(width) * kRows, 0xEE), uvPlane(yPlane.size(), 0xEE);
      // The expected planes begin as copies of the filled ones, so positions no pair covers are
      // expected to stay 0xEE.
      std::vector<uint8_t> yWant(yPlane), uvWant(uvPlane);
      for (int row = 0; row < kRows; ++row) {
        for (int pair = 0; pair < width / 2; ++pair) {
          const uint8_t* group = &frame[static_cast<size_t>(row) * 2 * width + 4 * pair];
          // Plane rows are width bytes apart for odd widths too: at width 47 row 1 begins at 47,
          // and byte 46 of row 0 belongs to no pair.
          const size_t at = static_cast<size_t>(row) * width + 2 * pair;
          yWant[at] = group[packed.y0];
          yWant[at + 1] = group[packed.y1];
          uvWant[at] = group[packed.u];
          uvWant[at + 1] = group[packed.v];
        }
      }
      ASSERT_EQ(packed.toPlanes(frame.data(), width, kRows, yPlane.data(), uvPlane.data()), 0);
      // Whole planes are compared, which catches a vector store that runs past a row's last pair
      // as well as a wrong byte.
      EXPECT_EQ(yPlane, yWant) << packed.name << " width " << width;
      EXPECT_EQ(uvPlane, uvWant) << packed.name << " width " << width;
    }
  }
}
