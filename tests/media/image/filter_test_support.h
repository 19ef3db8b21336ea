#pragma once

// What the graph filter and blend tests share: pixels as 0xAARRGGBB words, graphs made from them
// and read back exactly, the committed fixture images, a readable account of differences, the
// blends' exact edge values, which every renderer must give, and the Direct3D 11 device session.

#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "media/base/log.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_transfer.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/screen_mode.h"
#include "media/image/base_image.h"
#include "media/image/graph_blend.h"
#include "media/image/graph_filter.h"
#include "media/image/image_loader.h"
#include "media/image/png_image.h"
#include "tests/support/graphics_caps_forcing.h"
#include "tests/support/image_test_files.h"
#include "tests/support/library_session.h"
#include "tests/support/source_folder.h"

namespace FilterTestSupport {

// Pixels as 0xAARRGGBB, row by row.
struct Pixels {
  int width = 0, height = 0;
  std::vector<uint32_t> argb;
  uint32_t At(int x, int y) const { return argb[static_cast<size_t>(y) * width + x]; }
};

inline Pixels FromImage(const DiVod::BASEIMAGE& image) {
  Pixels p;
  p.width = image.width;
  p.height = image.height;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) p.argb.push_back(TestSupport::ImageArgbAt(image, x, y));
  return p;
}

inline Pixels ReadGraph(int graph) {
  DiVod::BASEIMAGE image{};
  if (DiVod::GraphImage_ReadRectToBaseImage(graph, &image, nullptr) != 0) return {};
  Pixels p = FromImage(image);
  DiVod::BaseImage_Free(&image);
  return p;
}

// A 32-bit graph with alpha holding the pixels exactly.
inline int MakeGraph(const Pixels& pixels) {
  DiVod::BASEIMAGE image{};
  if (DiVod::BaseImage_AllocARGB8(pixels.width, pixels.height, &image) != 0) return -1;
  for (int y = 0; y < pixels.height; ++y)
    std::memcpy(image.pixels + y * image.pitch, &pixels.argb[static_cast<size_t>(y) * pixels.width],
                4 * static_cast<size_t>(pixels.width));
  const int graph = DiVod::GraphHandle_CreateFromBaseImage(&image, nullptr, 1, 0);
  DiVod::BaseImage_Free(&image);
  return graph;
}

// A drawable graph (a render target) holding the pixels.
inline int MakeDrawableGraph(const Pixels& pixels) {
  const int graph = DiVod::GraphHandle_CreateRenderTarget(pixels.width, pixels.height, 1);
  DiVod::BASEIMAGE image{};
  if (graph < 0 || DiVod::BaseImage_AllocARGB8(pixels.width, pixels.height, &image) != 0) return -1;
  for (int y = 0; y < pixels.height; ++y)
    std::memcpy(image.pixels + y * image.pitch, &pixels.argb[static_cast<size_t>(y) * pixels.width],
                4 * static_cast<size_t>(pixels.width));
  const int result = DiVod::GraphImage_BlitToGraph(nullptr, nullptr, nullptr, 0, &image, nullptr, 0, 0, graph);
  DiVod::BaseImage_Free(&image);
  return result == 0 ? graph : -1;
}

inline Pixels Solid(int width, int height, uint32_t argb) {
  Pixels p;
  p.width = width;
  p.height = height;
  p.argb.assign(static_cast<size_t>(width) * height, argb);
  return p;
}

// An image of tests/fixtures/image/<folder>.
inline Pixels LoadFixtureImage(const std::string& folder, const std::string& name) {
  const std::wstring path = TestSupport::SourceFolderW() + L"\\tests\\fixtures\\image\\" +
                            std::wstring(folder.begin(), folder.end()) + L"\\" +
                            std::wstring(name.begin(), name.end());
  DiVod::BASEIMAGE loaded{};
  if (DiVod::ImageLoad_RunDefault(path.c_str(), nullptr, 0, 0, 0, 0, 0, &loaded, nullptr, nullptr) != 0)
    return {};
  Pixels p = FromImage(loaded);
  DiVod::BaseImage_Free(&loaded);
  return p;
}

// The differences between two images, the first few spelled out.
// The down-scale of a whole picture by `step` as each renderer defines it. In software each output
// pixel is the truncated mean of its step x step block, and columns and rows past the last whole
// block are not read. On a device the whole picture is drawn into the reduced size: output pixel
// x is centred at (x + 0.5) * width / reduced width in the source, and its taps, one (step 2), a
// 2 x 2 (step 4) or a 4 x 4 (step 8) grid two texels apart around that centre, are each read
// with linear filtering; the pixel is the truncated mean of the taps.
inline Pixels DownScaleBlocks(const Pixels& source, int step) {
  Pixels out = Solid(source.width / step, source.height / step, 0);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      uint32_t pixel = 0;
      for (int shift = 0; shift < 32; shift += 8) {
        unsigned sum = 0;
        for (int row = 0; row < step; ++row)
          for (int column = 0; column < step; ++column)
            sum += source.At(x * step + column, y * step + row) >> shift & 0xFF;
        pixel |= (sum / static_cast<unsigned>(step * step)) << shift;
      }
      out.argb[static_cast<size_t>(y) * out.width + x] = pixel;
    }
  return out;
}

inline Pixels DownScaleTaps(const Pixels& source, int step) {
  Pixels out = Solid(source.width / step, source.height / step, 0);
  // One channel read with linear filtering at (u, v) in texels, the edge texels repeated.
  auto linear = [&](double u, double v, int shift) {
    const double fx = u - 0.5, fy = v - 0.5;
    const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
    const double ax = fx - x0, ay = fy - y0;
    auto texel = [&](int x, int y) {
      x = x < 0 ? 0 : (x >= source.width ? source.width - 1 : x);
      y = y < 0 ? 0 : (y >= source.height ? source.height - 1 : y);
      return static_cast<double>(source.At(x, y) >> shift & 0xFF);
    };
    return (texel(x0, y0) * (1 - ax) + texel(x0 + 1, y0) * ax) * (1 - ay) +
           (texel(x0, y0 + 1) * (1 - ax) + texel(x0 + 1, y0 + 1) * ax) * ay;
  };
  const int side = step == 2 ? 1 : (step == 4 ? 2 : 4);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      const double cx = (x + 0.5) * source.width / out.width, cy = (y + 0.5) * source.height / out.height;
      uint32_t pixel = 0;
      for (int shift = 0; shift < 32; shift += 8) {
        double sum = 0;
        for (int row = 0; row < side; ++row)
          for (int column = 0; column < side; ++column)
            sum += linear(cx + 2 * column - (side - 1), cy + 2 * row - (side - 1), shift);
        pixel |= static_cast<uint32_t>(std::floor(sum / (side * side) + 0.001)) << shift;
      }
      out.argb[static_cast<size_t>(y) * out.width + x] = pixel;
    }
  return out;
}

// A picture whose channels climb steeply across it (red with x, green with y, blue with both),
// so that a down-scale that leaves out or takes in a column or row shows in every pixel.
inline Pixels Ramps(int width, int height) {
  Pixels p = Solid(width, height, 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      p.argb[static_cast<size_t>(y) * width + x] = 0xFF000000u | static_cast<uint32_t>(x * 19 % 256) << 16 |
                                                   static_cast<uint32_t>(y * 19 % 256) << 8 |
                                                   static_cast<uint32_t>((x + y) * 9 % 256);
  return p;
}

// The largest difference of one byte between two pictures of one size (256 when the sizes differ).
inline int LargestByteDifference(const Pixels& got, const Pixels& want) {
  if (got.width != want.width || got.height != want.height) return 256;
  int largest = 0;
  for (size_t i = 0; i < got.argb.size(); ++i)
    for (int shift = 0; shift < 32; shift += 8) {
      const int a = static_cast<int>(got.argb[i] >> shift & 0xFF), b = static_cast<int>(want.argb[i] >> shift & 0xFF);
      const int difference = a > b ? a - b : b - a;
      if (difference > largest) largest = difference;
    }
  return largest;
}

inline std::string Differences(const Pixels& got, const Pixels& want) {
  if (got.width != want.width || got.height != want.height) {
    return "size " + std::to_string(got.width) + "x" + std::to_string(got.height) + ", wanted " +
           std::to_string(want.width) + "x" + std::to_string(want.height);
  }
  std::ostringstream out;
  int count = 0;
  for (int y = 0; y < got.height; ++y) {
    for (int x = 0; x < got.width; ++x) {
      if (got.At(x, y) == want.At(x, y)) continue;
      if (count++ < 4) {
        out << " (" << x << "," << y << ") " << std::hex << got.At(x, y) << " wanted " << want.At(x, y)
            << std::dec;
      }
    }
  }
  if (count == 0) return "";
  return std::to_string(count) + " pixels differ:" + out.str();
}

// The cases of the down-scale on a device, each source down-scaled into its destination picture:
// the photo whose sides are no multiple of any step, a 100 x 100 ramp by 8 and a 13 x 13 ramp by 4.
struct DownScaleCase {
  std::string name;
  Pixels source, dest;
  int factor;
};
inline std::vector<DownScaleCase> DownScaleCases() {
  const Pixels photo = LoadFixtureImage("filters", "photo.png");
  const Pixels dest = LoadFixtureImage("filters", "dest.png");
  return {{"photo by 2", photo, dest, 2},
          {"photo by 4", photo, dest, 4},
          {"photo by 8", photo, dest, 8},
          {"100 x 100 by 8", Ramps(100, 100), Solid(100, 100, 0x80402010u), 8},
          {"13 x 13 by 4", Ramps(13, 13), Solid(13, 13, 0x80402010u), 4}};
}

// Checks one case's results, the destination read back after the software body and after the
// device's: the device draws the whole rectangle into the reduced size, software reads whole
// blocks only; nothing past the reduced size is drawn.
inline void ExpectDownScaleAsDefined(const DownScaleCase& c, const Pixels& software, const Pixels& hardware) {
  const int w = c.source.width / c.factor, h = c.source.height / c.factor;
  ASSERT_GT(w, 0) << c.name;
  for (const Pixels* result : {&software, &hardware}) {
    ASSERT_EQ(result->width, c.dest.width) << c.name;
    EXPECT_EQ(result->At(w, 0), c.dest.At(w, 0)) << c.name;
    EXPECT_EQ(result->At(0, h), c.dest.At(0, h)) << c.name;
  }
  auto drawn = [&](const Pixels& all) {
    Pixels part = Solid(w, h, 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) part.argb[static_cast<size_t>(y) * w + x] = all.At(x, y);
    return part;
  };
  const Pixels taps = DownScaleTaps(c.source, c.factor), blocks = DownScaleBlocks(c.source, c.factor);
  EXPECT_LE(LargestByteDifference(drawn(hardware), taps), 1) << c.name << ": " << Differences(drawn(hardware), taps);
  EXPECT_EQ(Differences(drawn(software), blocks), "") << c.name;
  // The ramps show a cut in every pixel: the blocks alone are not what the device gives.
  if (c.name.rfind("photo", 0) != 0) {
    EXPECT_GT(LargestByteDifference(drawn(hardware), blocks), 4) << c.name;
  }
}

// Writes a graph as <folder>\<name>.png beside the test program (the folder made first), for a
// person to look at. 0, or -1.
inline int SaveGraphPng(int graph, const std::wstring& folder, const std::string& name) {
  CreateDirectoryW(folder.substr(0, folder.find(L'\\')).c_str(), nullptr);
  CreateDirectoryW(folder.c_str(), nullptr);
  DiVod::BASEIMAGE written{};
  if (DiVod::GraphImage_ReadRectToBaseImage(graph, &written, nullptr) != 0) return -1;
  const std::wstring png = folder + L"\\" + std::wstring(name.begin(), name.end()) + L".png";
  const int result = DiVod::Png_WriteImage(png.c_str(), nullptr, &written, 6);
  DiVod::BaseImage_Free(&written);
  return result;
}

// One pixel blended at the edges of the formulas, with the exact result every renderer gives.
struct BlendEdgeCase {
  const char* what;
  uint32_t source, blend;
  int ratio, type;
  std::vector<int> selectors;
  uint32_t expected;
};

inline const std::vector<BlendEdgeCase>& BlendEdgeCases() {
  using namespace DiVod;
  // clang-format off
  static const std::vector<BlendEdgeCase> cases = {
      {"normal at 1.0 stops one short of a brighter blend", 0xFF102030, 0xFF807060, 255, BlendType_Normal, {},
       0xFF7F6F5F},
      {"normal at 1.0 reaches a darker blend", 0xFF807060, 0xFF102030, 255, BlendType_Normal, {}, 0xFF102030},
      {"normal with a transparent blend keeps the source", 0x80102030, 0x00807060, 255, BlendType_Normal, {},
       0x80102030},
      {"normal at ratio 0 keeps the source", 0x80102030, 0xFF807060, 0, BlendType_Normal, {}, 0x80102030},
      {"normal at 0.5", 0xFF000000, 0xFFFEFEFE, 128, BlendType_Normal, {}, 0xFF7E7E7E},
      {"multiple of white and white at 1.0 gives 254", 0xFFFFFFFF, 0xFFFFFFFF, 255, BlendType_Multiple, {},
       0xFFFEFEFE},
      {"difference without absolute value", 0xFF0A0A0A, 0xFFC8C8C8, 255, BlendType_Difference, {}, 0xFF000000},
      {"difference of a brighter source", 0xFFC8C8C8, 0xFF0A0A0A, 255, BlendType_Difference, {}, 0xFFBEBEBE},
      {"burn of black on black", 0xFF000000, 0xFF000000, 255, BlendType_Burn, {}, 0xFF000000},
      {"dodge with a white blend", 0xFF000000, 0xFFFFFFFF, 255, BlendType_Dodge, {}, 0xFFFEFEFE},
      {"colour types keep the source alpha", 0x33FFFFFF, 0xFF000000, 255, BlendType_Darken, {}, 0x33000000},
      {"selectors (2, 1, 0, 3) swap red and blue", 0x80102030, 0xFFFFFFFF, 128, BlendType_RgbaMix, {2, 1, 0, 3},
       0x80302010},
      {"selectors take the blend's channels", 0x80102030, 0x40506070, 0, BlendType_RgbaMix, {7, 4, 3, 1},
       0x20405080},
      {"the premultiplied RGBA mix copies channels alike", 0x80102030, 0x40506070, 0,
       BlendType_RgbaMixPremultiplied, {7, 4, 3, 1}, 0x20405080},
      {"multiple alpha only at ratio 0 keeps the source", 0x80102030, 0x00000000, 0, BlendType_MultipleAlphaOnly, {},
       0x80102030},
      {"multiple alpha only at 1.0 multiplies alpha", 0x80102030, 0x80FFFFFF, 255, BlendType_MultipleAlphaOnly, {},
       0x40102030},
      {"normal with alpha of two transparent pixels is transparent black", 0x00102030, 0x00405060, 255,
       BlendType_NormalAlpha, {}, 0x00000000},
      {"add with alpha of two transparent pixels is transparent black", 0x00102030, 0x00405060, 128,
       BlendType_AddAlpha, {}, 0x00000000},
      {"premultiplied normal with alpha, both transparent", 0x00000000, 0x00000000, 255,
       BlendType_PremultipliedFirst + BlendType_NormalAlpha, {}, 0x00000000},
      {"premultiplied add with alpha, both transparent", 0x00000000, 0x00000000, 255,
       BlendType_PremultipliedFirst + BlendType_AddAlpha, {}, 0x00000000},
      {"normal with alpha over a transparent source takes the blend", 0x00102030, 0xFF405060, 255,
       BlendType_NormalAlpha, {}, 0xFF405060},
      {"normal with alpha at ratio 0 keeps the source", 0x80102030, 0xFF405060, 0, BlendType_NormalAlpha, {},
       0x80102030},
      {"add with alpha adds the weighted colours", 0x80202020, 0x80404040, 255, BlendType_AddAlpha, {},
       0xC0404040},
      {"premultiplied normal at 1.0 over an opaque source", 0xFF808080, 0x80404040, 255,
       BlendType_PremultipliedFirst + BlendType_Normal, {}, 0xFF7F7F7F},
  };
  // clang-format on
  return cases;
}

// The bright clip's pass on the device with any comparison: the front end lets only 2 and 5
// through, so the pass is run here as the front end runs a body (the passes begun, the target
// prepared, the result copied). Source: two dark columns (luma 32) then two bright ones (luma 224),
// two rows; destination blue; threshold one half; fill red.
struct BrightClipPassCase {
  const char* name;
  int compare, fill;
  uint32_t wantDark, wantBright;  // a pixel of the dark and of the bright columns afterwards
};

inline std::vector<BrightClipPassCase> BrightClipPassCases() {
  const uint32_t dark = 0xFF202020u, bright = 0xFFE0E0E0u, blue = 0xFF0000FFu, red = 0xFFFF0000u;
  return {{"2 fills the darker pixels", 2, 1, red, bright},  {"5 fills the brighter pixels", 5, 1, dark, red},
          {"0 takes the less clip", 0, 1, red, bright},       {"1 takes the less clip", 1, 1, red, bright},
          {"3 takes the less clip", 3, 1, red, bright},       {"4 takes the less clip", 4, 1, red, bright},
          {"6 takes the less clip", 6, 1, red, bright},       {"-1 takes the less clip", -1, 1, red, bright},
          {"3 without fill keeps the destination where darker", 3, 0, blue, bright},
          {"5 without fill keeps the destination where brighter", 5, 0, dark, blue}};
}

// The pass's result code and the destination read back (empty when the pass failed).
inline int RunBrightClipPass(const BrightClipPassCase& c, Pixels* result) {
  Pixels source = Solid(4, 2, 0xFF202020u);
  for (size_t i = 0; i < source.argb.size(); ++i)
    if (i % 4 >= 2) source.argb[i] = 0xFFE0E0E0u;
  const int sourceGraph = MakeGraph(source), dest = MakeGraph(Solid(4, 2, 0xFF0000FFu));
  const DiVod::ColorF red{1.0f, 0.0f, 0.0f, 1.0f};
  DiVod::FilterJob job{};
  job.type = DiVod::FilterType_BrightClip;
  job.linearSampling = DiVod::FilterOption_PointSampling == 0 ? 1 : 0;
  job.outputBlendMode = DiVod::FilterOption_OutputBlendMode;
  job.srcX2 = 4;
  job.srcY2 = 2;
  job.scaleStep = 1;
  job.sourceHandle = sourceGraph;
  job.destHandle = dest;
  DiVod::FilterArgs args{};
  DiVod::Filter_BeginPasses_PF(&job, &args);
  int current = sourceGraph, output = -1, code = -1;
  if (DiVod::Filter_PreparePassTarget_PF(&job, &current, &output) == 0) {
    job.sourceHandle = current;
    job.destHandle = output;
    code = DiVod::Filter_BrightClip_PF(&job, c.compare, 0.5f, c.fill, c.fill == 1 ? &red : nullptr, 0);
  }
  DiVod::Filter_EndPasses_PF();
  job.sourceHandle = sourceGraph;
  job.destHandle = dest;
  DiVod::Filter_CopyPassResult_PF(&job, output, code);
  *result = code == 0 ? ReadGraph(dest) : Pixels{};
  return code;
}

// Every comparison of the table on the device of the suite: 5 clips the brighter pixels, any other
// value the darker ones, and none is refused.
inline void ExpectBrightClipComparisons() {
  for (const BrightClipPassCase& c : BrightClipPassCases()) {
    Pixels got;
    EXPECT_EQ(RunBrightClipPass(c, &got), 0) << c.name;
    DiVod::GraphHandle_DeleteAll();
    if (got.width != 4) continue;
    EXPECT_EQ(got.At(0, 1), c.wantDark) << c.name << " (dark) " << std::hex << got.At(0, 1);
    EXPECT_EQ(got.At(3, 0), c.wantBright) << c.name << " (bright) " << std::hex << got.At(3, 0);
  }
}

// The library started in a window on the Direct3D 11 device with shader support, once for the
// suite's cases: a start makes the window, the device and every shader, which costs more than
// most cases. Each case gives back what it changed: its graphs (work targets among them), the
// filter shaders it made, shader support, capabilities, point sampling and the log folder.
class D3D11FilterSession : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    started_ = DiVod::GraphicsConfig_SetScreenMode(640, 480, 32, 60) == 0 &&
               TestSupport::StartLibraryWithTitle(::testing::UnitTest::GetInstance()->current_test_suite()->name()) == 0;
  }
  static void TearDownTestSuite() { DiVod::Library_End(); }
  void SetUp() override {
    ASSERT_TRUE(started_) << "the library did not start";
    ASSERT_EQ(DiVod::g_GraphicsApiType, DiVod::GraphicsApi_D3D11);
    ASSERT_EQ(DiVod::g_GraphicsSystem.shaderSupport, 1);
  }
  void TearDown() override {
    TestSupport::SetGraphicsCapsOverride(nullptr);
    DiVod::g_GraphicsSystem.shaderSupport = 1;
    DiVod::FilterOption_PointSampling = 0;
    DiVod::Log_SetFolder(nullptr);
    DiVod::GraphHandle_DeleteAll();
    DiVod::Filter_ResetShaderHandles();
  }

 private:
  static inline bool started_ = false;
};

}  // namespace FilterTestSupport
