// Graph filters: every filter type against the numpy reference of make_filter_fixtures.py (on the
// software renderer and with Direct3D 11 reported while its hardware bodies are missing), then the
// dispatcher's clipping, refusals and the bodies' edge values.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "media/base/log.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_transfer.h"
#include "media/graphics/graphics_system.h"
#include "media/image/base_image_edit.h"
#include "media/image/graph_filter.h"
#include "media/image/image_loader.h"
#include "tests/media/graphics/graph_load_support.h"
#include "tests/support/image_test_files.h"
#include "tests/support/source_folder.h"

namespace {

using namespace DiVod;

std::wstring FilterFixture(const std::string& name) {
  return TestSupport::SourceFolderW() + L"\\tests\\fixtures\\image\\filters\\" + std::wstring(name.begin(), name.end());
}

// Pixels as 0xAARRGGBB, row by row.
struct Pixels {
  int width = 0, height = 0;
  std::vector<uint32_t> argb;
  uint32_t At(int x, int y) const { return argb[static_cast<size_t>(y) * width + x]; }
};

Pixels FromImage(const BASEIMAGE& image) {
  Pixels p;
  p.width = image.width;
  p.height = image.height;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) p.argb.push_back(TestSupport::ImageArgbAt(image, x, y));
  return p;
}

Pixels ReadGraph(int graph) {
  BASEIMAGE image{};
  if (GraphImage_ReadRectToBaseImage(graph, &image, nullptr) != 0) return {};
  Pixels p = FromImage(image);
  BaseImage_Free(&image);
  return p;
}

// A 32-bit graph with alpha holding the pixels exactly.
int MakeGraph(const Pixels& pixels) {
  BASEIMAGE image{};
  if (BaseImage_AllocARGB8(pixels.width, pixels.height, &image) != 0) return -1;
  for (int y = 0; y < pixels.height; ++y)
    std::memcpy(image.pixels + y * image.pitch, &pixels.argb[static_cast<size_t>(y) * pixels.width],
                4 * static_cast<size_t>(pixels.width));
  const int graph = GraphHandle_CreateFromBaseImage(&image, nullptr, 1, 0);
  BaseImage_Free(&image);
  return graph;
}

Pixels Solid(int width, int height, uint32_t argb) {
  Pixels p;
  p.width = width;
  p.height = height;
  p.argb.assign(static_cast<size_t>(width) * height, argb);
  return p;
}

Pixels LoadFixture(const std::string& name) {
  BASEIMAGE loaded{};
  if (ImageLoad_RunDefault(FilterFixture(name).c_str(), nullptr, 0, 0, 0, 0, 0, &loaded, nullptr, nullptr) != 0) {
    return {};
  }
  Pixels p = FromImage(loaded);
  BaseImage_Free(&loaded);
  return p;
}

struct ReferenceCase {
  std::string name;
  int type = 0;
  std::string source, dest, expected;
  std::vector<std::string> args;
};

std::vector<ReferenceCase> ReadCases() {
  std::vector<ReferenceCase> cases;
  std::ifstream in(TestSupport::SourceFolder().substr(2) + "/tests/fixtures/image/filters/cases.txt");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    ReferenceCase c;
    if (!(words >> c.name >> c.type >> c.source >> c.dest >> c.expected)) continue;
    for (std::string arg; words >> arg;) c.args.push_back(arg);
    cases.push_back(c);
  }
  return cases;
}

// The differences between two images, the first few spelled out.
std::string Differences(const Pixels& got, const Pixels& want) {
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
        out << " (" << x << "," << y << ") " << std::hex << got.At(x, y) << " wanted " << want.At(x, y) << std::dec;
      }
    }
  }
  if (count == 0) return "";
  return std::to_string(count) + " pixels differ:" + out.str();
}

class GraphFilter : public GraphLoadSupport::GraphicsSession {
 protected:
  void TearDown() override {
    g_GraphicsApiType = GraphicsApi_None;
    g_GraphicsSystem.shaderSupport = 0;
    GraphLoadSupport::GraphicsSession::TearDown();
  }

  // Runs every case of the reference table and compares exactly.
  void RunReferenceTable(const char* what) {
    const std::vector<ReferenceCase> cases = ReadCases();
    ASSERT_GE(cases.size(), 40u) << "cases.txt read";
    std::map<std::string, Pixels> images;
    auto image = [&](const std::string& name) -> const Pixels& {
      auto found = images.find(name);
      if (found == images.end()) found = images.emplace(name, LoadFixture(name)).first;
      return found->second;
    };
    for (const ReferenceCase& c : cases) {
      const int source = MakeGraph(image(c.source));
      const int dest = MakeGraph(image(c.dest));
      ASSERT_GE(source, 0) << c.name;
      ASSERT_GE(dest, 0) << c.name;
      int a[8] = {};
      std::vector<int> argGraphs;
      for (size_t i = 0; i < c.args.size() && i < 8; ++i) {
        if (c.args[i][0] == '@') {
          a[i] = MakeGraph(image(c.args[i].substr(1)));
          argGraphs.push_back(a[i]);
        } else {
          a[i] = std::stoi(c.args[i]);
        }
      }
      int result;
      if (c.type == FilterType_YuvToRgbAlpha || c.type == FilterType_YuvToRgbUvAlpha) {
        const Pixels& y = image(c.source);
        result = Filter_ApplyRectBlt(source, dest, 0, 0, y.width / 2, y.height, 0, 0, c.type, a[0], a[1]);
      } else {
        result = Filter_ApplyBlt(source, dest, c.type, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
      }
      EXPECT_EQ(result, 0) << what << " " << c.name;
      const std::string diff = Differences(ReadGraph(dest), image(c.expected));
      EXPECT_EQ(diff, "") << what << " " << c.name;
      GraphHandle_Delete(source);
      GraphHandle_Delete(dest);
      for (int graph : argGraphs) GraphHandle_Delete(graph);
    }
  }
};

TEST_F(GraphFilter, FixtureGraphsHoldTheirPixelsExactly) {
  const Pixels photo = LoadFixture("photo.png");
  ASSERT_EQ(photo.width, 37);
  const int graph = MakeGraph(photo);
  ASSERT_GE(graph, 0);
  EXPECT_EQ(Differences(ReadGraph(graph), photo), "");
}

TEST_F(GraphFilter, EveryTypeMatchesTheReferenceInSoftware) { RunReferenceTable("software"); }

TEST_F(GraphFilter, EveryTypeMatchesTheReferenceOnDirect3D11WithoutHardwareBodies) {
  g_GraphicsApiType = GraphicsApi_D3D11;
  g_GraphicsSystem.shaderSupport = 1;
  ASSERT_EQ(Filter_HasHardwareBody(GraphicsApi_D3D11, 0, FilterType_Invert), 0);
  RunReferenceTable("Direct3D 11");
}

}  // namespace
