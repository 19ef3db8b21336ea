#pragma once

// What the graph filter and blend tests share: pixels as 0xAARRGGBB words, graphs made from them
// and read back exactly, the committed fixture images, a readable account of differences, the
// blends' exact edge values, which every renderer must give, and the Direct3D 11 device session.

#include <gtest/gtest.h>
#include <windows.h>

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
