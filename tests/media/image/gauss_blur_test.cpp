/*
 * Checks the software Gaussian blur from its parts up to whole images: the kernel size chosen for
 * a pixel width, the float weights and their fixed-point form, then Filter_GaussSoftware from one
 * image into another. The weights hold the centre first and then one side, so a kernel of 8 has
 * four. The blur runs across and then down, and both passes truncate, which is why the expected
 * bytes of flat images lie a little below the input.
 */
#include "media/image/gauss_blur.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "media/base/memory.h"

namespace {

using namespace DiVod;

// Owns its pixels for the length of a scope. It must not be copied, since the destructor of each
// copy would free the same pixels.
struct WorkImage {
  BASEIMAGE img;
  WorkImage(int width, int height, uint8_t fill) {
    std::memset(&img, 0, sizeof(img));
    EXPECT_EQ(BaseImage_AllocARGB8(width, height, &img), 0);
    std::memset(img.pixels, fill, static_cast<size_t>(img.pitch) * height);
  }
  ~WorkImage() { BaseImage_Free(&img); }
  uint8_t* At(int x, int y) { return img.pixels + static_cast<size_t>(y) * img.pitch + 4 * x; }
  // Compares the 4 x width bytes of each row, alpha included, and skips padding that the pitch may
  // add.
  bool AllBytes(uint8_t value) {
    for (int y = 0; y < img.height; ++y) {
      for (int i = 0; i < 4 * img.width; ++i) {
        if (At(0, y)[i] != value) return false;
      }
    }
    return true;
  }
};

TEST(GaussBlur, KernelSizeFromPixelWidth) {
  struct Case {
    int pixelWidth, size;
  };
  // Widths round up to the next of 8, 16 and 32: 9 gives 16 and 17 gives 32. Anything larger stays
  // at 32, and zero or less gives 8.
  for (const Case& c : {Case{0, 8}, {8, 8}, {9, 16}, {16, 16}, {17, 32}, {100, 32}, {-5, 8}}) {
    EXPECT_EQ(Filter_GaussKernelSize(c.pixelWidth), c.size) << c.pixelWidth;
  }
}

TEST(GaussBlur, WeightsOfStrengthOne) {
  const float* w = Filter_GaussWeights(8, 1.0f);
  const float expected[4] = {0.39905f, 0.24204f, 0.05401f, 0.00443f};
  for (int j = 0; j < 4; ++j) EXPECT_NEAR(w[j], expected[j], 0.000005) << j;
  // The array starts uninitialised, so the zero expected at index 4 shows that the conversion also
  // writes past the four weights in use. The conversion truncates: 0.05401 x 65536 is about 3539.6
  // and gives 3539.
  int32_t fixed[kGaussMaxWeights];
  Filter_GaussFixedWeights(w, 8, fixed);
  EXPECT_EQ(fixed[0], 26152);
  EXPECT_EQ(fixed[1], 15862);
  EXPECT_EQ(fixed[2], 3539);
  EXPECT_EQ(fixed[3], 290);
  EXPECT_EQ(fixed[4], 0);
  EXPECT_EQ(fixed[0] + 2 * (fixed[1] + fixed[2] + fixed[3]), 65534) << "the effective sum";

  // Larger kernels keep the normalisation: w[0] + 2 x the rest is 1.
  for (int size : {16, 32}) {
    const float* wide = Filter_GaussWeights(size, 20.0f);
    double total = wide[0];
    for (int j = 1; j < size / 2; ++j) total += 2.0 * wide[j];
    EXPECT_NEAR(total, 1.0, 1e-5) << size;
  }
}

TEST(GaussBlur, CacheKeepsWeightsWithin2e4) {
  // The two calls bound one range, so they must return the same pointer. Copying the values keeps
  // them comparable whatever later calls do to the cached weights.
  std::vector<float> first(Filter_GaussWeights(8, 1.0f), Filter_GaussWeights(8, 1.0f) + 4);
  const float* nearby = Filter_GaussWeights(8, 1.0001f);
  EXPECT_EQ(std::vector<float>(nearby, nearby + 4), first) << "1.0001 uses the weights of 1.0";
  const float* still = Filter_GaussWeights(8, 1.00019f);
  EXPECT_EQ(std::vector<float>(still, still + 4), first) << "compared with the strength they were built for";
  const float* rebuilt = Filter_GaussWeights(8, 1.001f);
  EXPECT_NE(std::vector<float>(rebuilt, rebuilt + 4), first);
  const float* back = Filter_GaussWeights(8, 1.0f);
  EXPECT_EQ(std::vector<float>(back, back + 4), first);
  const float* resized = Filter_GaussWeights(16, 1.0f);
  EXPECT_NEAR(resized[0], 0.39894f, 0.000005) << "same strength, new size: rebuilt with 8 weights";
}

TEST(GaussBlur, UniformImageLosesTwoUnitsOnce) {
  WorkImage source(20, 12, 255), dest(20, 12, 0);
  // With weights adding up to 65534, (255 x 65534) >> 16 is 254 and (254 x 65534) >> 16 is 253.
  // Pass number 0 does both directions.
  ASSERT_EQ(Filter_GaussSoftware(&source.img, &dest.img, 0, 8, 1.0f), 0);
  EXPECT_TRUE(dest.AllBytes(253)) << "254 after the horizontal pass, 253 after the vertical";
  EXPECT_TRUE(source.AllBytes(255)) << "the source is only read";
  ASSERT_EQ(Filter_GaussSoftware(&source.img, &dest.img, 1, 8, 1.0f), 0);
  EXPECT_TRUE(dest.AllBytes(253)) << "the second pass does nothing";
  for (int size : {16, 32}) {
    WorkImage wide(40, 40, 255), out(40, 40, 0);
    ASSERT_EQ(Filter_GaussSoftware(&wide.img, &out.img, 0, size, 30.0f), 0);
    for (int i = 0; i < 4 * 40; ++i) EXPECT_LE(out.At(0, 20)[i], 255) << "values never grow";
    EXPECT_GE(out.At(20, 20)[0], 250);
  }
}

TEST(GaussBlur, ImpulseSpreadsSymmetrically) {
  WorkImage source(15, 15, 0), dest(15, 15, 0x77);
  std::memset(source.At(7, 7), 255, 4);
  ASSERT_EQ(Filter_GaussSoftware(&source.img, &dest.img, 0, 8, 1.0f), 0);
  EXPECT_EQ(dest.At(7, 7)[0], 40) << "(26152 x ((26152 x 255) >> 16)) >> 16";
  // Each pass truncates, so the row and the column differ: 30 across then 11 down, 12 down.
  EXPECT_EQ(dest.At(8, 7)[0], 11);
  // Twelve fits a neighbour taking half of the weight 15862: the centre holds 101 after the
  // horizontal pass, and (7931 x 101) >> 16 is 12.
  EXPECT_EQ(dest.At(7, 8)[0], 12);
  for (int d = 1; d <= 7; ++d) {
    for (int byte = 0; byte < 4; ++byte) {
      EXPECT_EQ(dest.At(7 - d, 7)[byte], dest.At(7 + d, 7)[byte]) << d;
      EXPECT_EQ(dest.At(7, 7 - d)[byte], dest.At(7, 7 + d)[byte]) << d;
      EXPECT_EQ(dest.At(7 - d, 7 - d)[byte], dest.At(7 + d, 7 + d)[byte]) << d;
      EXPECT_EQ(dest.At(7, 7)[byte], 40) << "alpha blurs like colour";
    }
  }
  EXPECT_EQ(dest.At(7, 7 + 6)[0], 0) << "reaches no farther than the kernel";
  EXPECT_EQ(dest.At(0, 0)[0], 0);
}

TEST(GaussBlur, OnePixelWideImageIsOnlyScaled) {
  WorkImage source(1, 9, 200), dest(1, 9, 0);
  ASSERT_EQ(Filter_GaussSoftware(&source.img, &dest.img, 0, 8, 1.0f), 0);
  // Taps beyond the edge must still count. With the centre weight alone the first pass would leave
  // (26152 x 200) >> 16 = 79 instead of 199.
  EXPECT_TRUE(dest.AllBytes(198)) << "200 -> 199 across, 199 -> 198 down";
}

TEST(GaussBlur, TinyStrengthsCopy) {
  for (float strength : {0.0f, 5e-8f, -3.0f}) {
    WorkImage source(6, 4, 0), dest(6, 4, 0xEE);
    // The flat index, like the memcmp below, relies on rows of exactly 24 bytes without padding.
    for (int i = 0; i < 4 * 6 * 4; ++i) source.img.pixels[i] = static_cast<uint8_t>(i * 13);
    ASSERT_EQ(Filter_GaussSoftware(&source.img, &dest.img, 0, 8, strength), 0);
    EXPECT_EQ(0, std::memcmp(source.img.pixels, dest.img.pixels, 4 * 6 * 4)) << strength;
  }
}

TEST(GaussBlur, RefusesMismatchedImages) {
  WorkImage source(6, 4, 0), dest(5, 4, 0xEE);
  EXPECT_EQ(Filter_GaussSoftware(&source.img, &dest.img, 0, 8, 1.0f), -1);
  EXPECT_TRUE(dest.AllBytes(0xEE));
  // Counted before the two images are made, so the 2 added below are their own pixel blocks.
  const int blocks = Mem_GetBlockCount();
  WorkImage a(3, 3, 9), b(3, 3, 0);
  Filter_GaussSoftware(&a.img, &b.img, 0, 32, 4.0f);
  EXPECT_EQ(Mem_GetBlockCount(), blocks + 2) << "the intermediate image is freed";
}

}  // namespace
