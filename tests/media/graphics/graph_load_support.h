#pragma once

// What the graph loading tests share: the library started on the software renderer, the fixture
// files of tools/graphics/make_graph_fixtures.py and a graph's pixels read back as 0xAARRGGBB.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_transfer.h"
#include "media/graphics/graphics_calls.h"
#include "media/image/base_image.h"
#include "media/system/system_core.h"
#include "tests/support/image_test_files.h"
#include "tests/support/library_session.h"
#include "tests/support/scratch_files.h"
#include "tests/support/shared_library_start.h"
#include "tests/support/source_folder.h"

namespace GraphLoadSupport {

inline std::wstring FixturePath(const std::wstring& name) {
  return TestSupport::SourceFolderW() + L"\\tests\\fixtures\\graphics\\" + name;
}

inline std::vector<unsigned char> FixtureBytes(const std::wstring& name) {
  return TestSupport::ReadFileBytes(FixturePath(name));
}

// grid.png: every pixel differs.
inline uint32_t GridRgb(int x, int y) {
  return static_cast<uint32_t>(x * 6) << 16 | static_cast<uint32_t>(y * 8) << 8 |
         static_cast<uint32_t>(200 - x - y);
}

struct GraphPixels {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> argb;
  uint32_t At(int x, int y) const { return argb[static_cast<size_t>(y) * width + x]; }
};

inline GraphPixels ReadGraph(int graph) {
  GraphPixels pixels;
  DiVod::BASEIMAGE image{};
  if (DiVod::GraphImage_ReadRectToBaseImage(graph, &image, nullptr) != 0) return pixels;
  pixels.width = image.width;
  pixels.height = image.height;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) pixels.argb.push_back(TestSupport::ImageArgbAt(image, x, y));
  }
  DiVod::BaseImage_Free(&image);
  return pixels;
}

// Every pixel's colour (alpha ignored) equals expected(x, y); the first differences are reported.
inline void ExpectColours(int graph, int width, int height, const std::function<uint32_t(int, int)>& expected,
                          const std::string& what) {
  const GraphPixels pixels = ReadGraph(graph);
  ASSERT_EQ(pixels.width, width) << what;
  ASSERT_EQ(pixels.height, height) << what;
  int reported = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t got = pixels.At(x, y) & 0xFFFFFF;
      const uint32_t want = expected(x, y) & 0xFFFFFF;
      if (got != want && reported++ < 3) {
        ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") is " << std::hex << got << ", wanted "
                      << want;
      }
    }
  }
}

// The library on the software renderer with a 32-bit screen (pixels compare exactly), one
// process per test.
class GraphicsSession : public testing::Test {
 protected:
  void SetUp() override {
    DiVod::GraphicsConfig_SetScreenMode(640, 480, 32, 60);
    ASSERT_EQ(TestSupport::StartSoftwareLibraryWithTitle("GraphLoadTest"), 0);
  }
  void TearDown() override { DiVod::Library_End(); }
};

// The same start shared by the cases of a suite (tests/support/shared_library_start.h): a case
// taking it over finds the back screen cleared as draw target and blend mode 0 at 255; each case
// gives back its graphs here and, in its own TearDown before this one, whatever else it changed.
class SharedGraphicsSession : public testing::Test {
 protected:
  static void TearDownTestSuite() { TestSupport::EndSharedLibrary(); }
  void SetUp() override {
    ASSERT_TRUE(TestSupport::UseSharedLibraryOn(TestSupport::kSoftware, 640, 480, "GraphLoadTest"));
  }
  void TearDown() override {
    if (DiVod::System_State().started == 1) DiVod::GraphHandle_DeleteAll();
    TestSupport::LeaveSharedLibrary();
  }
};

}  // namespace GraphLoadSupport
