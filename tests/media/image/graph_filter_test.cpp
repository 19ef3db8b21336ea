// Graph filters: every filter type against the numpy reference of make_filter_fixtures.py (on the
// software renderer and with Direct3D 9 reported while its hardware bodies are missing), then the
// dispatcher's clipping, refusals and the bodies' edge values.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "media/base/log.h"
#include "media/graphics/draw_graph.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_transfer.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/screen_flip.h"
#include "media/image/base_image_edit.h"
#include "media/image/graph_filter.h"
#include "media/image/image_loader.h"
#include "media/image/png_image.h"
#include "media/sound/movie_platform.h"
#include "tests/support/scratch_files.h"
#include "tests/media/graphics/graph_load_support.h"
#include "tests/support/image_test_files.h"
#include "tests/support/movie_frame_source.h"
#include "tests/support/source_folder.h"
#include "tests/media/image/filter_test_support.h"

namespace {

using namespace DiVod;
using namespace FilterTestSupport;

// Binds the folder, so callers pass a bare file name such as photo.png, the same form the case
// table uses for its images.
Pixels LoadFixture(const std::string& name) { return LoadFixtureImage("filters", name); }

// One line of the reference table. dest is the image the destination holds before the filter runs
// and expected the one it must hold afterwards. The arguments stay text, because a word starting
// with '@' names an image and not a number.
struct FilterCase {
  std::string name;
  int type = 0;
  std::string source, dest, expected;
  std::vector<std::string> args;
};

// Splits each line at white space: five fixed fields, then any number of arguments. A file that
// can't be opened gives an empty list and no error, so the caller has to check the count.
std::vector<FilterCase> ReadFilterCases() {
  std::vector<FilterCase> cases;
  // The first two characters of the source folder are dropped before the path is joined; substr
  // would throw if the folder were shorter than that.
  std::ifstream in(TestSupport::SourceFolder().substr(2) + "/tests/fixtures/image/filters/cases.txt");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    FilterCase c;
    // A line without all five fields, or whose second word is not a number, is skipped, so blank
    // lines do no harm. A mistyped line is dropped just as quietly.
    if (!(words >> c.name >> c.type >> c.source >> c.dest >> c.expected)) continue;
    for (std::string arg; words >> arg;) c.args.push_back(arg);
    cases.push_back(c);
  }
  return cases;
}

// The cases share one start on the software renderer; each gives back its graphs and the API
// and shader support it made the library report.
class GraphFilter : public GraphLoadSupport::SharedGraphicsSession {
 protected:
  // googletest calls this even after an ASSERT has ended the test early, so a reported Direct3D 9
  // can't leak into the next test. The values go back before the base class tears down, so that it
  // too sees the software renderer.
  void TearDown() override {
    g_GraphicsApiType = GraphicsApi_None;
    g_GraphicsSystem.shaderSupport = 0;
    GraphLoadSupport::SharedGraphicsSession::TearDown();
  }

  // Runs every case of the reference table and compares exactly; each result is also written as
  // filter_results\<folder>\<case>.png beside the test program, for a person to look at.
  void RunReferenceTable(const char* what, const wchar_t* folder) {
    const std::wstring results = std::wstring(L"filter_results\\") + folder;
    const std::vector<FilterCase> cases = ReadFilterCases();
    // Without this floor a table that was not found would run the loop zero times and the test
    // would pass.
    ASSERT_GE(cases.size(), 40u) << "cases.txt read";
    // Images are loaded once and shared between cases. The references handed out stay valid while
    // more images are added, because a std::map does not move its elements.
    std::map<std::string, Pixels> images;
    auto image = [&](const std::string& name) -> const Pixels& {
      auto found = images.find(name);
      if (found == images.end()) found = images.emplace(name, LoadFixture(name)).first;
      return found->second;
    };
    for (const FilterCase& c : cases) {
      // Both graphs are made anew for each case: the filter writes into the destination, while the
      // cached pixels must stay as loaded for later cases.
      const int source = MakeGraph(image(c.source));
      const int dest = MakeGraph(image(c.dest));
      ASSERT_GE(source, 0) << c.name;
      ASSERT_GE(dest, 0) << c.name;
      // Arguments the table leaves out are passed as 0, and words after the eighth are ignored.
      int a[8] = {};
      std::vector<int> argGraphs;
      for (size_t i = 0; i < c.args.size() && i < 8; ++i) {
        // An argument '@name' is loaded as an image, put into a graph of its own, and the handle
        // of that graph is passed in its place. These graphs are remembered so that they can be
        // deleted after the case.
        if (c.args[i][0] == '@') {
          a[i] = MakeGraph(image(c.args[i].substr(1)));
          argGraphs.push_back(a[i]);
        } else {
          a[i] = std::stoi(c.args[i]);
        }
      }
      int result;
      // These two types find their alpha in the right half of the source, so the rectangle covers
      // just the left half: a source 64 wide is filtered from 0 to 32. The plain call is used for
      // the other types.
      if (c.type == FilterType_YuvToRgbAlpha || c.type == FilterType_YuvToRgbUvAlpha) {
        const Pixels& y = image(c.source);
        result = Filter_ApplyRectBlt(source, dest, 0, 0, y.width / 2, y.height, 0, 0, c.type, a[0], a[1]);
      } else {
        result = Filter_ApplyBlt(source, dest, c.type, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
      }
      EXPECT_EQ(result, 0) << what << " " << c.name;
      // The checks from here on don't end the test, so a case that differs still gets its picture
      // written and its graphs deleted, and the table goes on.
      const std::string diff = Differences(ReadGraph(dest), image(c.expected));
      EXPECT_EQ(SaveGraphPng(dest, results, c.name), 0) << c.name;
      EXPECT_EQ(diff, "") << what << " " << c.name;
      GraphHandle_Delete(source);
      GraphHandle_Delete(dest);
      for (int graph : argGraphs) GraphHandle_Delete(graph);
    }
  }
};

// The other tests compare pixels that went into a graph and came back. This one shows that the
// round trip alone changes nothing, so a difference elsewhere comes from the filter.
TEST_F(GraphFilter, FixtureGraphsHoldTheirPixelsExactly) {
  const Pixels photo = LoadFixture("photo.png");
  // Shows that the photo was really read before it is compared with its own copy.
  ASSERT_EQ(photo.width, 37);
  const int graph = MakeGraph(photo);
  ASSERT_GE(graph, 0);
  EXPECT_EQ(Differences(ReadGraph(graph), photo), "");
}

TEST_F(GraphFilter, EveryTypeMatchesTheReferenceInSoftware) { RunReferenceTable("software", L"software"); }

// Direct3D 9 without shader support plans its one pass into the destination and filters in
// software (here without a device, which the plan must not need).
TEST_F(GraphFilter, EveryTypeMatchesTheReferenceOnDirect3D9WithoutShaderSupport) {
  // Only the reported values change; the session was already started on the software renderer.
  // TearDown sets them back.
  g_GraphicsApiType = GraphicsApi_D3D9;
  g_GraphicsSystem.shaderSupport = 0;
  RunReferenceTable("Direct3D 9", L"d3d9");
}


// One pixel through a filter: a 1 x 1 source into a 1 x 1 destination holding 0x11223344.
uint32_t FilterPixel(uint32_t argb, int type, std::vector<int> args = {}) {
  // Pads a short list with zeros, so that args[0] to args[7] can be read below whatever the case
  // gave.
  args.resize(8, 0);
  const int source = MakeGraph(Solid(1, 1, argb));
  const int dest = MakeGraph(Solid(1, 1, 0x11223344));
  // The result is not looked at: a filter that does nothing shows itself by the destination still
  // holding 0x11223344.
  Filter_ApplyBlt(source, dest, type, args[0], args[1], args[2], args[3], args[4], args[5], args[6], args[7]);
  const Pixels out = ReadGraph(dest);
  GraphHandle_Delete(source);
  GraphHandle_Delete(dest);
  // Stands for a failed read and equals none of the values the tests expect.
  return out.argb.empty() ? 0xDEADBEEF : out.argb[0];
}

// A pattern whose every pixel differs, opaque.
Pixels FilterPattern(int width, int height) {
  // 7 and 5 have no factor in common with 256, so red repeats only after 256 columns and green
  // after 256 rows. The pixels therefore differ up to a size of 256 x 256; column 40, for example,
  // has red 280 % 256 = 24.
  Pixels p = Solid(width, height, 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      p.argb[static_cast<size_t>(y) * width + x] =
          0xFF000000u | static_cast<uint32_t>(x * 7 % 256) << 16 | static_cast<uint32_t>(y * 5 % 256) << 8 | 0x40;
  return p;
}

// The expected result of the invert filter, worked out apart from it: colour is complemented and
// alpha kept, so 0x281E140A becomes 0x28E1EBF5.
uint32_t InvertedPixel(uint32_t argb) { return (argb & 0xFF000000u) | (~argb & 0x00FFFFFFu); }

TEST_F(GraphFilter, PixelValuesAtTheEdges) {
  struct Case {
    const char* what;
    uint32_t input;
    int type;
    std::vector<int> args;
    uint32_t expected;
  };
  // Some values by hand: 255 * 255 >> 8 is 254, which is why white loses one step. 100 * 255 / 200
  // is 127.5, cut to 127. Gamma 0.001 means the power 1000: (254 / 255)^1000 * 255 is about 5.01,
  // cut to 5, and 5 * 255 >> 8 gives 4. The replacement arguments are red, green, blue and alpha
  // to find, then the four to write, so 30, 20, 10, 40 is the pixel 0x281E140A.
  const Case cases[] = {
      {"mono white gives 254", 0x80FFFFFF, FilterType_Mono, {0, 0}, 0x80FEFEFE},
      {"invert keeps alpha", 0x281E140A, FilterType_Invert, {}, 0x28E1EBF5},
      {"premultiplied white shifts to 254", 0xFFFFFFFF, FilterType_PremultipliedAlpha, {}, 0xFFFEFEFE},
      {"interpolated alpha 0 gives 0", 0x00000000, FilterType_InterpolatedAlpha, {}, 0x00000000},
      {"interpolated 100 at alpha 200 gives 127", 0xC8646464, FilterType_InterpolatedAlpha, {}, 0xC87F7F7F},
      {"replacement needs the alpha too", 0x281E140A, FilterType_Replacement, {30, 20, 10, 41, 1, 2, 3, 4},
       0x281E140A},
      {"replacement on an exact match", 0x281E140A, FilterType_Replacement, {30, 20, 10, 40, 1, 2, 3, 4},
       0x04010203},
      {"two colour: Y12 equal to T is above", 0xFF000000, FilterType_TwoColor, {0, 0x102030, 255, 0x405060, 255},
       0xFF405060},
      {"level gamma 0 acts as 0.001: 200 falls to 0", 0xFFC8C8C8, FilterType_Level, {0, 255, 0, 0, 255},
       0xFF000000},
      {"level gamma 0.001: 254 keeps a little", 0xFFFEFEFE, FilterType_Level, {0, 255, 0, 0, 255}, 0xFF040404},
      {"level output shifts by 8: 255 gives 254", 0xFFFFFFFF, FilterType_Level, {0, 255, 0, 0, 255}, 0xFFFEFEFE},
      {"level with an empty range: below the step", 0xFF7F7F7F, FilterType_Level, {128, 128, 100, 0, 255},
       0xFF000000},
      {"level with an empty range: at the step", 0xFF808080, FilterType_Level, {128, 128, 100, 0, 255},
       0xFFFEFEFE},
      {"HSB brightness beyond full stays at the top", 0xFF0A141E, FilterType_Hsb, {0, 0, 0, 600}, 0xFFFEFEFE},
      {"HSB darkness beyond full stays black", 0xFFF0E0D0, FilterType_Hsb, {0, 0, 0, -600}, 0xFF000000},
      {"bright clip with compare 3 changes nothing", 0xFFFFFFFF, FilterType_BrightClip, {3, 10, 0, 0, 0},
       0x11223344},
      {"SSAO does nothing in software", 0xFFFFFFFF, FilterType_Ssao, {}, 0x11223344},
      {"bicubic does nothing in software", 0xFFFFFFFF, FilterType_Bicubic, {4, 4}, 0x11223344},
      {"Lanczos-3 does nothing in software", 0xFFFFFFFF, FilterType_Lanczos3, {4, 4}, 0x11223344},
      {"YUV without a UV graph does nothing in software", 0xFFFFFFFF, FilterType_YuvToRgb, {}, 0x11223344},
      {"YUV with alpha and no UV graph does nothing", 0xFFFFFFFF, FilterType_YuvToRgbAlpha, {}, 0x11223344},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FilterPixel(c.input, c.type, c.args), c.expected) << c.what << std::hex << " got";
  }
}

TEST_F(GraphFilter, FloatArgumentsAreReadAsDoubles) {
  // Float colour scale reads eight doubles and does nothing in software.
  const int source = MakeGraph(Solid(2, 2, 0xFF102030));
  const int dest = MakeGraph(Solid(2, 2, 0x11223344));
  // The numbers are written 1.0 and not 1 because the filter takes doubles here. In the next call
  // the graph and the colour 0xFFFFFF stay integers between doubles, so the order of the kinds
  // matters.
  EXPECT_EQ(Filter_ApplyBlt(source, dest, FilterType_FloatColorScale, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0), 0);
  EXPECT_EQ(Filter_ApplyBlt(source, dest, FilterType_Ssao, source, 0.5, 0.25, 1.0, 2.0, 0xFFFFFF, 3.0), 0);
  EXPECT_EQ(ReadGraph(dest).At(1, 1), 0x11223344u);
}

TEST_F(GraphFilter, BrightnessScaleBoundsMeetTheirNeighbours) {
  const Pixels photo = LoadFixture("photo.png");
  const int source = MakeGraph(photo);
  // Each run gets a fresh transparent black destination, so two results differ only through the
  // bounds. The checks compare run with run and need no reference image.
  auto run = [&](int minimum, int maximum) {
    const int dest = MakeGraph(Solid(photo.width, photo.height, 0));
    Filter_ApplyBlt(source, dest, FilterType_BrightnessScale, minimum, maximum);
    const Pixels out = ReadGraph(dest);
    GraphHandle_Delete(dest);
    return out.argb;
  };
  EXPECT_EQ(run(100, 100), run(100, 101)) << "an empty range widens to one step";
  // 300 becomes 254 as the minimum but 255 as the maximum. The different limits keep the range one
  // step wide even at the top.
  EXPECT_EQ(run(300, 300), run(254, 255)) << "arguments clamp to 254 and 255";
  EXPECT_EQ(run(-40, 400), run(0, 255));
}

TEST_F(GraphFilter, GaussBlursOncePerCall) {
  const int graph = MakeGraph(Solid(20, 12, 0xFFFFFFFF));
  ASSERT_EQ(Filter_Apply(graph, FilterType_Gauss, 8, 100), 0);
  const Pixels out = ReadGraph(graph);
  // A flat image stays flat under a blur, so the loss in rounding is all that shows, and it makes
  // the blur countable. Alpha drops along with the colours. The first wrong pixel ends the test
  // instead of reporting up to 240 of them.
  for (uint32_t pixel : out.argb) ASSERT_EQ(pixel, 0xFDFDFDFDu) << "255 becomes 253 after one blur";
  // A destination elsewhere gets one blur of the source too.
  const int dest = MakeGraph(Solid(30, 20, 0));
  const int source = MakeGraph(Solid(20, 12, 0xFFFFFFFF));
  // 20 x 12 pixels placed at (5, 6) end at (24, 17). The checks below take the first and last
  // pixel of the block and one neighbour outside each.
  ASSERT_EQ(Filter_ApplyRectBlt(source, dest, 0, 0, 20, 12, 5, 6, FilterType_Gauss, 8, 100), 0);
  const Pixels placed = ReadGraph(dest);
  EXPECT_EQ(placed.At(5, 6), 0xFDFDFDFDu);
  EXPECT_EQ(placed.At(24, 17), 0xFDFDFDFDu);
  EXPECT_EQ(placed.At(4, 6), 0u);
  EXPECT_EQ(placed.At(25, 17), 0u);
}

// Software graphs are filtered in their own memory where they can be, so a graph that is both
// source and destination (or a derived graph lying in its source) must give what a separate
// destination holding the same pixels gives: in place, shifted onto itself, and for filters that
// read neighbours or the destination.
TEST_F(GraphFilter, FilteringWithinOneGraphMatchesASeparateDestination) {
  struct Case {
    const char* what;
    int type;
    // Missing arguments are 0, because the initialiser fills the rest of the array.
    int args[5];
    // The right and bottom edges are exclusive: 0, 0, 40, 30 is the whole 40 x 30 graph.
    int x1, y1, x2, y2, destX, destY;
    bool intoDerived;
  };
  // Shifts in both directions are needed. Moving right or down, a loop running forward would
  // overwrite pixels it has still to read; moving left or up, a loop running backward would.
  // Bright clip is here because its result depends on what the destination already holds.
  const Case cases[] = {
      {"invert in place", FilterType_Invert, {}, 0, 0, 40, 30, 0, 0, false},
      {"invert of a part in place", FilterType_Invert, {}, 5, 3, 33, 21, 5, 3, false},
      {"invert shifted right onto itself", FilterType_Invert, {}, 0, 0, 30, 20, 3, 2, false},
      {"invert shifted left onto itself", FilterType_Invert, {}, 6, 4, 40, 30, 0, 0, false},
      {"mono shifted onto itself", FilterType_Mono, {20, -30}, 0, 0, 37, 25, 1, 3, false},
      {"HSB in place", FilterType_Hsb, {0, 90, 40, 30}, 2, 2, 31, 27, 2, 2, false},
      {"premultiply shifted onto itself", FilterType_PremultipliedAlpha, {}, 0, 0, 30, 30, 7, 0, false},
      {"bright clip reading itself shifted", FilterType_BrightClip, {2, 128, 0, 0, 0}, 0, 0, 35, 28, 4, 1, false},
      {"Gauss in place", FilterType_Gauss, {8, 100}, 0, 0, 40, 30, 0, 0, false},
      {"invert into a derived graph of the source", FilterType_Invert, {}, 0, 0, 20, 16, 0, 0, true},
      {"Gauss into a derived graph of the source", FilterType_Gauss, {8, 100}, 4, 2, 24, 18, 1, 1, true},
  };
  Pixels pattern = Solid(40, 30, 0);
  // Each channel, alpha included, follows its own formula, so a pixel taken from the wrong place
  // or a mixed-up channel shows. Pixel (1, 1) has alpha 48, red 7, green 9 and blue 1.
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x)
      pattern.argb[static_cast<size_t>(y) * 40 + x] = static_cast<uint32_t>((x * 37 + y * 11) % 256) << 24 |
                                                      static_cast<uint32_t>(x * 7 % 256) << 16 |
                                                      static_cast<uint32_t>(y * 9 % 256) << 8 |
                                                      static_cast<uint32_t>((x * y) % 256);
  for (const Case& c : cases) {
    const int* a = c.args;
    // The derived destination shows the part of its graph from (6, 5).
    const auto run = [&](int source, int graph) {
      // Positions in the derived graph count from its own corner: the Gauss case writes at (1, 1)
      // there, which is (7, 6) in the whole graph and so overlaps its source rectangle.
      const int dest = c.intoDerived ? GraphHandle_DeriveRect(6, 5, 30, 22, graph) : graph;
      EXPECT_EQ(Filter_ApplyRectBlt(source, dest, c.x1, c.y1, c.x2, c.y2, c.destX, c.destY, c.type, a[0], a[1],
                                    a[2], a[3], a[4]),
                0)
          << c.what;
      // Only the derived handle is released here; the graph itself is still to be read and is
      // deleted at the end of the case.
      if (dest != graph) GraphHandle_Delete(dest);
    };
    // The reference run: the same pixels in two unrelated graphs, so nothing written can be read
    // again as source.
    const int separateSource = MakeGraph(pattern), separate = MakeGraph(pattern);
    run(separateSource, separate);
    const int shared = MakeGraph(pattern);
    run(shared, shared);
    EXPECT_EQ(Differences(ReadGraph(shared), ReadGraph(separate)), "") << c.what;
    // A filter that did nothing would leave both runs equal and pass the check above.
    EXPECT_NE(Differences(ReadGraph(shared), pattern), "") << c.what << " changes something";
    for (int graph : {separateSource, separate, shared}) GraphHandle_Delete(graph);
  }
}

TEST_F(GraphFilter, TheDispatcherClipsAndFits) {
  struct Case {
    const char* what;
    // Source and destination are squares of these sides.
    int sourceSize, destSize;
    int x1, y1, x2, y2, destX, destY;
    // -1 is for a rectangle that is empty or reversed as given. One that becomes empty only
    // through clipping returns 0 and draws nothing.
    int result;
    // The source rectangle that is filtered and where it lands; empty when nothing changes.
    int fromX, fromY, toX, toY, width, height;
  };
  // A cut on one side moves the other side by the same amount, so pixels keep their partners. Left
  // -10 with destination 0 becomes left 0 with destination 10, 50 wide. In the third row the top
  // goes from -4 to 0, which lifts destination y from -3 to 1, so nothing more is cut. Fitting
  // cuts and does not scale: 100 x 100 into 60 leaves 60 x 60.
  const Case cases[] = {
      {"a negative left moves the destination", 80, 80, -10, 0, 50, 20, 0, 0, 0, 0, 0, 10, 0, 50, 20},
      {"a negative destination moves the source", 80, 80, 0, 0, 50, 20, -5, 0, 0, 5, 0, 0, 0, 45, 20},
      {"a negative top and destination y", 80, 80, 3, -4, 20, 10, 2, -3, 0, 3, 0, 2, 1, 17, 10},
      {"a negative destination y moves the source", 80, 80, 0, 0, 20, 10, 0, -3, 0, 0, 3, 0, 0, 20, 7},
      {"an empty rectangle is refused", 80, 80, 10, 10, 10, 20, 0, 0, -1, 0, 0, 0, 0, 0, 0},
      {"a reversed rectangle is refused", 80, 80, 10, 20, 30, 10, 0, 0, -1, 0, 0, 0, 0, 0, 0},
      {"wholly right of the source", 80, 80, 90, 0, 120, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {"the destination position past the destination", 80, 60, 0, 0, 20, 20, 60, 0, 0, 0, 0, 0, 0, 0, 0},
      {"clipped to the source's size", 40, 80, 30, 30, 90, 90, 0, 0, 0, 30, 30, 0, 0, 10, 10},
      {"fitted into a smaller destination", 100, 60, 0, 0, 100, 100, 0, 0, 0, 0, 0, 0, 0, 60, 60},
      {"clipping to nothing after the negative moves", 80, 80, -30, 0, -10, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const Pixels pattern = FilterPattern(c.sourceSize, c.sourceSize);
    const int source = MakeGraph(pattern);
    const Pixels before = Solid(c.destSize, c.destSize, 0x55667788);
    const int dest = MakeGraph(before);
    EXPECT_EQ(Filter_ApplyRectBlt(source, dest, c.x1, c.y1, c.x2, c.y2, c.destX, c.destY, FilterType_Invert),
              c.result)
        << c.what;
    Pixels want = before;
    // For the rows where nothing may change, width and height are 0, so the loops leave the
    // expected image equal to the one before. The whole destination is compared, which also
    // catches pixels written outside the block.
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x)
        want.argb[static_cast<size_t>(c.toY + y) * want.width + c.toX + x] =
            InvertedPixel(pattern.At(c.fromX + x, c.fromY + y));
    EXPECT_EQ(Differences(ReadGraph(dest), want), "") << c.what;
    GraphHandle_Delete(source);
    GraphHandle_Delete(dest);
  }
}

TEST_F(GraphFilter, RefusesUnknownTypesAndHandles) {
  const int graph = MakeGraph(Solid(8, 8, 0xFF000000));
  const int other = MakeGraph(Solid(8, 8, 0xFF000000));
  EXPECT_EQ(Filter_Apply(graph, 29), -1);
  EXPECT_EQ(Filter_Apply(graph, -1), -1);
  EXPECT_EQ(Filter_Dispatch(1, graph, other, graph, 255, 34, 0, 0, 8, 8, 0, 0, 0, 0, 0, 0, 0, 0), -1);
  // This and the later checks with + 1 need that number to name no graph, so graphs created one
  // after the other must not get neighbouring handles.
  EXPECT_EQ(Filter_Dispatch(1, graph, graph + 1, graph, 255, 0, 0, 0, 8, 8, 0, 0, 0, 0, 0, 0, 0, 0), -1)
      << "an invalid blend graph";
  // The graph is both source and destination here, so this call's result is what the last check of
  // the test reads.
  EXPECT_EQ(Filter_Dispatch(1, graph, other, graph, 255, 33, 0, 0, 8, 8, 0, 0, 0, 0, 0, 0, 0, 0), 0)
      << "the last blend type runs its pass";
  EXPECT_EQ(Filter_ApplyBlt(graph + 1, other, FilterType_Invert), -1) << "an invalid source";
  EXPECT_EQ(Filter_ApplyBlt(graph, other + 1, FilterType_Invert), -1) << "an invalid destination";
  EXPECT_EQ(Filter_ApplyBlt(graph, -3, FilterType_Invert), -1) << "only -2 stands for the screen";
  // Only the blend ran: multiple alpha only of opaque black with itself at 1.0 gives alpha 254.
  EXPECT_EQ(ReadGraph(graph).At(0, 0), 0xFE000000u);
}

TEST_F(GraphFilter, DownScaleStepsAndTheInPlaceClear) {
  struct Case {
    int divisor, step;
  };
  // The divisor is rounded up to 2, 4 or 8: anything below 2 gives 2, 3 gives 4, and 5 or more
  // gives 8.
  const Case cases[] = {{0, 2}, {1, 2}, {2, 2}, {3, 4}, {4, 4}, {5, 8}, {100, 8}};
  for (const Case& c : cases) {
    const int source = MakeGraph(Solid(16, 16, 0xFF808080));
    const int dest = MakeGraph(Solid(16, 16, 0x11111111));
    ASSERT_EQ(Filter_ApplyBlt(source, dest, FilterType_DownScale, c.divisor), 0);
    const Pixels out = ReadGraph(dest);
    // With divisor 3 the step is 4 and 16 pixels shrink to 4: (3, 3) is the last one written and
    // (4, 0) the first left alone. A separate destination keeps its old pixels outside the result.
    const int reduced = 16 / c.step;
    EXPECT_EQ(out.At(reduced - 1, reduced - 1), 0xFF808080u) << "divisor " << c.divisor;
    EXPECT_EQ(out.At(reduced, 0), 0x11111111u) << "divisor " << c.divisor;
    GraphHandle_Delete(source);
    GraphHandle_Delete(dest);
  }
  // In place: the result at the top-left, transparent black over the rest of the rectangle.
  const int graph = MakeGraph(Solid(100, 100, 0xFF204060));
  // 100 / 2 leaves 50 x 50 pixels, so (49, 49) is the last of the result. The rest of the
  // rectangle still held source pixels and has to be cleared, unlike in a separate destination.
  ASSERT_EQ(Filter_ApplyRectBlt(graph, graph, 0, 0, 100, 100, 0, 0, FilterType_DownScale, 2), 0);
  const Pixels out = ReadGraph(graph);
  EXPECT_EQ(out.At(0, 0), 0xFF204060u);
  EXPECT_EQ(out.At(49, 49), 0xFF204060u);
  EXPECT_EQ(out.At(50, 49), 0u);
  EXPECT_EQ(out.At(99, 99), 0u);
  // A rectangle smaller than the step does nothing.
  const int small = MakeGraph(Solid(10, 10, 0xFF204060));
  // 7 / 8 gives no whole pixel. The in-place clear must not run either, or the source would be
  // wiped with nothing to show for it.
  EXPECT_EQ(Filter_ApplyRectBlt(small, small, 0, 0, 7, 7, 0, 0, FilterType_DownScale, 8), 0);
  EXPECT_EQ(ReadGraph(small).At(0, 0), 0xFF204060u);
  // A 10 x 10 rectangle with step 4 uses only its first 8 columns and rows.
  Pixels edges = Solid(10, 10, 0xFF000000);
  // Makes column 8 and row 8 white. Pixel (1, 1) of the result is the mean of columns and rows 4
  // to 7, all black, so reaching one pixel too far would brighten it.
  for (int i = 0; i < 10; ++i) edges.argb[static_cast<size_t>(i) * 10 + 8] = edges.argb[80 + i] = 0xFFFFFFFF;
  const int edged = MakeGraph(edges);
  const int edgedDest = MakeGraph(Solid(10, 10, 0));
  ASSERT_EQ(Filter_ApplyBlt(edged, edgedDest, FilterType_DownScale, 4), 0);
  EXPECT_EQ(ReadGraph(edgedDest).At(1, 1), 0xFF000000u);
  // A 13 x 13 ramp by 4: 3 x 3 pixels, each the mean of its block, the 13th column and row unread.
  const Pixels ramps = Ramps(13, 13);
  const int rampDest = MakeGraph(Solid(13, 13, 0x80402010u));
  ASSERT_EQ(Filter_ApplyBlt(MakeGraph(ramps), rampDest, FilterType_DownScale, 4), 0);
  const Pixels reduced = ReadGraph(rampDest);
  const Pixels want = DownScaleBlocks(ramps, 4);
  // Pixels outside the 3 x 3 result must still hold the fill, because this destination is a
  // separate graph.
  for (int y = 0; y < 13; ++y)
    for (int x = 0; x < 13; ++x)
      EXPECT_EQ(reduced.At(x, y), x < 3 && y < 3 ? want.At(x, y) : 0x80402010u) << x << "," << y;
}

TEST_F(GraphFilter, YuvLayoutsAndValues) {
  struct Case {
    const char* what;
    // The luminance goes into the lowest byte of the first graph; U is the lowest byte of the
    // second graph and V the one above it.
    int luma, u, v;
    uint32_t expected;
  };
  // 128 is the zero point of U and V, so there the luminance comes out as grey. For U 255 blue is
  // 1.772 * (255 - 128) = 225.04, cut to 225 or 0xE1, while green would be negative and stops at
  // 0.
  const Case cases[] = {
      {"mid grey", 128, 128, 128, 0xFF808080},
      {"white", 255, 128, 128, 0xFFFFFFFF},
      {"blue 225", 0, 255, 128, 0xFF0000E1},
  };
  for (const Case& c : cases) {
    const int y = MakeGraph(Solid(4, 4, static_cast<uint32_t>(c.luma)));
    // Half the luminance's width and height, so one UV pixel serves a block of 2 x 2.
    const int uv = MakeGraph(Solid(2, 2, static_cast<uint32_t>(c.v) << 8 | static_cast<uint32_t>(c.u)));
    const int dest = MakeGraph(Solid(4, 4, 0));
    ASSERT_EQ(Filter_ApplyBlt(y, dest, FilterType_YuvToRgbUv, uv), 0) << c.what;
    EXPECT_EQ(ReadGraph(dest).At(3, 3), c.expected) << c.what;
  }
  struct SizeCase {
    int uvWidth, uvHeight, result;
  };
  // Width and height are judged separately: full, half and quarter size pass in these rows, also
  // mixed. 213 is refused because 3 * 213 is 639 and not 640, and 479 does not divide 480.
  const SizeCase sizes[] = {{640, 480, 0}, {320, 240, 0}, {160, 480, 0}, {640, 120, 0}, {213, 480, -1},
                            {640, 479, -1}};
  const int y = MakeGraph(Solid(640, 480, 0x80));
  for (const SizeCase& s : sizes) {
    const int uv = MakeGraph(Solid(s.uvWidth, s.uvHeight, 0x8080));
    // The graph converts into itself and is changed by the first accepted size. That does not
    // matter, since only the return value is checked.
    EXPECT_EQ(Filter_ApplyBlt(y, y, FilterType_YuvToRgbUv, uv), s.result) << s.uvWidth << "x" << s.uvHeight;
    GraphHandle_Delete(uv);
  }
  // Alpha from the right half: only the left half's rectangle converts.
  Pixels frame = Solid(1280, 480, 0xFF000080);
  // The frame is twice as wide as the picture: the left 640 columns hold luminance 0x80 and the
  // right 640 hold 0xFF, which is to become the alpha.
  for (int row = 0; row < 480; ++row)
    for (int x = 640; x < 1280; ++x) frame.argb[static_cast<size_t>(row) * 1280 + x] = 0xFF0000FF;
  const int yAlpha = MakeGraph(frame);
  const int uvAlpha = MakeGraph(Solid(640, 240, 0xFF008080));
  const int dest = MakeGraph(Solid(640, 480, 0x12345678));
  EXPECT_EQ(Filter_ApplyRectBlt(yAlpha, dest, 0, 0, 640, 480, 0, 0, FilterType_YuvToRgbUvAlpha, uvAlpha), 0);
  EXPECT_EQ(ReadGraph(dest).At(639, 479), 0xFF808080u) << "the right half's 255 luminance is the alpha";
  const int dest2 = MakeGraph(Solid(640, 480, 0x12345678));
  // 600 is not half of 1280. The call still returns 0, so only the untouched destination tells
  // that nothing was converted.
  EXPECT_EQ(Filter_ApplyRectBlt(yAlpha, dest2, 0, 0, 600, 480, 0, 0, FilterType_YuvToRgbUvAlpha, uvAlpha), 0);
  EXPECT_EQ(ReadGraph(dest2).At(0, 0), 0x12345678u) << "another rectangle converts nothing";
}

TEST_F(GraphFilter, TheDrawScreenReceivesTheResultWithTheCallersBlendModeKept) {
  const int source = MakeGraph(Solid(10, 10, 0xFF102030));
  ASSERT_EQ(DrawScreen_SetTarget(-2), 0);
  // Values unlike the defaults, so that a mode the filter changed and did not put back would show.
  DrawState_SetBlendMode(1, 77);
  ASSERT_EQ(Filter_ApplyRectBlt(source, -2, 0, 0, 10, 10, 5, 5, FilterType_Invert), 0);
  int mode = 0, param = 0;
  DrawState_GetBlendMode(&mode, &param);
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(param, 77);
  BASEIMAGE screen{};
  const IntRect area = {0, 0, 20, 20};
  ASSERT_EQ(GraphImage_ReadRectToBaseImage(-2, &screen, &area), 0);
  // The inverse of 0x102030. Alpha is masked off, as only the colour on the screen is of interest.
  // The block covers 5 to 14 in both directions, which the next two checks use.
  EXPECT_EQ(TestSupport::ImageArgbAt(screen, 5, 5) & 0xFFFFFF, 0xEFDFCFu);
  EXPECT_EQ(TestSupport::ImageArgbAt(screen, 14, 14) & 0xFFFFFF, 0xEFDFCFu);
  EXPECT_EQ(TestSupport::ImageArgbAt(screen, 4, 4) & 0xFFFFFF, 0u);
  BaseImage_Free(&screen);
}

TEST_F(GraphFilter, TheDrawScreenResultLandsOnTheDrawTargetInsideTheDrawArea) {
  // An inverted 10 x 10 block put at (5, 5) on the draw screen: it reaches the current draw target
  // and only the part of it inside the draw area.
  struct Case {
    const char* name;
    // True draws into a graph chosen as the draw target, false into the back screen.
    bool graphTarget;
    int area[4];
    int firstX, firstY, lastX, lastY;  // the written block, inclusive
  };
  // The draw area's right and bottom are exclusive, the expected block's are inclusive. The block
  // lies at 5 to 14, so the area 0, 0, 8, 9 leaves columns 5 to 7 and rows 5 to 8.
  const Case cases[] = {
      {"a graph target, an area inside the block", true, {7, 8, 12, 11}, 7, 8, 11, 10},
      {"a graph target, the whole graph", true, {0, 0, 20, 20}, 5, 5, 14, 14},
      {"the back screen, an area cutting the block's corner", false, {0, 0, 8, 9}, 5, 5, 7, 8},
  };
  const int source = MakeGraph(Solid(10, 10, 0xFF102030));
  for (const Case& c : cases) {
    // The software renderer's drawable graphs have no alpha channel.
    const int target = GraphHandle_CreateRenderTarget(20, 20, 0);
    ASSERT_GE(target, 0) << c.name;
    BASEIMAGE black{};
    ASSERT_EQ(BaseImage_AllocARGB8(20, 20, &black), 0);
    // Clears by pitch and not by width, so padding at the end of a row is covered too. The image
    // then gives the new target known black pixels, which the check for untouched pixels relies
    // on.
    std::memset(black.pixels, 0, static_cast<size_t>(black.pitch) * black.height);
    ASSERT_EQ(GraphImage_BlitToGraph(nullptr, nullptr, nullptr, 0, &black, nullptr, 0, 0, target), 0);
    BaseImage_Free(&black);
    // The back screen is selected before the clear, so that it is what gets cleared, whichever
    // target is chosen next.
    ASSERT_EQ(DrawScreen_SetTarget(-2), 0);
    ASSERT_EQ(DrawScreen_ClearAll(), 0);
    if (c.graphTarget) {
      ASSERT_EQ(DrawScreen_SetTarget(target), 0) << c.name;
    }
    // Set after the target is chosen, so the area in force during the filter is this one.
    ASSERT_EQ(DrawState_SetDrawArea(c.area[0], c.area[1], c.area[2], c.area[3]), 0) << c.name;
    // -2 as a filter destination means the current draw target, which is the graph in the first
    // two cases. For the read below, -2 is the back screen itself.
    ASSERT_EQ(Filter_ApplyRectBlt(source, -2, 0, 0, 10, 10, 5, 5, FilterType_Invert), 0) << c.name;

    BASEIMAGE screen{};
    const IntRect whole = {0, 0, 20, 20};
    ASSERT_EQ(GraphImage_ReadRectToBaseImage(-2, &screen, &whole), 0);
    // Which of the two must hold the block depends on the case; the other has to stay black
    // throughout, so a result sent to both is caught.
    const Pixels written = c.graphTarget ? ReadGraph(target) : FromImage(screen);
    const Pixels untouched = c.graphTarget ? FromImage(screen) : ReadGraph(target);
    BaseImage_Free(&screen);
    for (int y = 0; y < 20; ++y) {
      for (int x = 0; x < 20; ++x) {
        const bool inside = x >= c.firstX && x <= c.lastX && y >= c.firstY && y <= c.lastY;
        EXPECT_EQ(written.At(x, y) & 0xFFFFFF, inside ? 0xEFDFCFu : 0u) << c.name << " at " << x << ", " << y;
        EXPECT_EQ(untouched.At(x, y) & 0xFFFFFF, 0u) << c.name << ": the other screen at " << x << ", " << y;
      }
    }
    // Leaves the target before it is deleted, so drawing never points at a graph that is gone.
    ASSERT_EQ(DrawScreen_SetTarget(-2), 0);
    GraphHandle_Delete(target);
  }
  GraphHandle_Delete(source);
}

TEST_F(GraphFilter, BodyFailuresAreLogged) {
  TestSupport::ScratchFolder folder(L"graph_filter_test");
  // Sends the log into the scratch folder so that the message can be read back. The call with
  // nullptr at the end undoes this while the folder object still exists.
  Log_SetFolder(folder.path().c_str());
  const int source = MakeGraph(Solid(4, 4, 0xFFFFFFFF));
  const int dest = MakeGraph(Solid(4, 4, 0x11223344));
  EXPECT_EQ(Filter_ApplyBlt(source, dest, FilterType_BrightClip, 3, 10, 0, 0, 0), 0)
      << "a body's failure is not the dispatcher's";
  // The search compares bytes, so this literal and the log must have the same encoding.
  EXPECT_NE(TestSupport::ReadFileText(folder.File(L"Log.txt")).find("グラフィックフィルターの処理に失敗しました Type:3"),
            std::string::npos);
  EXPECT_EQ(ReadGraph(dest).At(0, 0), 0x11223344u);
  Log_SetFolder(nullptr);
}

// Movie frame i is grey 10 x i.
void PaintGrey(BASEIMAGE* frame, int index, void*) {
  // Rows are stepped by the pitch, which may be larger than the width. All four bytes of a pixel
  // get the same value, alpha too. memset keeps one byte, so the greys are exact up to index 25.
  for (int y = 0; y < frame->height; ++y)
    std::memset(frame->pixels + y * frame->pitch, 10 * index, 4 * static_cast<size_t>(frame->width));
}

TEST_F(GraphFilter, AMovieSourceIsBroughtUpToDateFirst) {
  TestSupport::ScratchFolder folder(L"graph_filter_movie");
  const std::wstring path = folder.File(L"clip.ogv");
  // The contents are only filler, not a real movie; the frames come from the source registered
  // below, which must be in place before the file is loaded.
  TestSupport::WriteFileBytes(path, std::vector<unsigned char>(256, 0x4F));
  const TestSupport::MovieFrameSource source = {8, 6, 0, 9, 33333, PaintGrey, nullptr};
  // Registers the address of a local variable. The movie graph is deleted and the pointer cleared
  // at the end of the test, before that variable goes out of scope.
  TestSupport::SetMovieFrameSource(&source);
  const int movieGraph = GraphHandle_LoadFileWide(path.c_str(), 1, 0, 0);
  ASSERT_GE(movieGraph, 0);
  const int dest = MakeGraph(Solid(8, 6, 0));
  // The filter call itself moves the movie on by one frame before reading it, so two equal calls
  // give different pictures: 255 - 10 is 0xF5 and 255 - 20 is 0xEB.
  ASSERT_EQ(Filter_ApplyBlt(movieGraph, dest, FilterType_Invert), 0);
  EXPECT_EQ(ReadGraph(dest).At(7, 5) & 0xFFFFFF, 0xF5F5F5u) << "frame 1 (grey 10), inverted";
  ASSERT_EQ(Filter_ApplyBlt(movieGraph, dest, FilterType_Invert), 0);
  EXPECT_EQ(ReadGraph(dest).At(7, 5) & 0xFFFFFF, 0xEBEBEBu) << "frame 2 (grey 20), inverted";
  GraphHandle_Delete(movieGraph);
  TestSupport::SetMovieFrameSource(nullptr);
}

TEST_F(GraphFilter, ThePlanAndTheChoiceOfHardware) {
  // Zeroed, so the source and destination handles are equal and the plans below are for a filter
  // within one graph.
  FilterJob job{};
  FilterArgs args{};
  // Gauss takes two passes and needs a work target to hold the result of the first.
  job.type = FilterType_Gauss;
  Filter_BeginPasses_PF(&job, &args);
  EXPECT_EQ(job.passCount, 2);
  EXPECT_EQ(job.useWorkTarget, 1);
  job.type = FilterType_Invert;
  // The same position on both sides: each pixel is replaced where it was read, so one pass can
  // write straight into the graph.
  job.srcX1 = job.destX = 3;
  Filter_BeginPasses_PF(&job, &args);
  EXPECT_EQ(job.passCount, 1);
  EXPECT_EQ(job.useWorkTarget, 0);
  // One column apart, the pass would read pixels it had already written, so the plan asks for the
  // work target. The job is reused, so planning has to set its results anew each time.
  job.destX = 4;
  Filter_BeginPasses_PF(&job, &args);
  EXPECT_EQ(job.useWorkTarget, 1);
  int current = 7, target = -1;
  job.destHandle = 1234;
  // With a single pass the target is the destination itself, even though this plan uses the work
  // target, and the current graph stays as it was.
  EXPECT_EQ(Filter_PreparePassTarget_PF(&job, &current, &target), 0);
  EXPECT_EQ(target, 1234);
  EXPECT_EQ(current, 7);
  // Both Direct3D back ends run every filter and every blend as shaders once their device runs
  // the library's shaders; the software renderer and a device without them filter in software.
  const int api = g_GraphicsApiType, support = g_GraphicsSystem.shaderSupport;
  for (int apiType = 0; apiType <= 2; ++apiType) {
    for (int shaders = 0; shaders < 2; ++shaders) {
      g_GraphicsApiType = apiType;
      g_GraphicsSystem.shaderSupport = shaders;
      // API 0 is the software renderer, which must answer no even when shader support is reported.
      const int want = apiType != 0 && shaders == 1 ? 1 : 0;
      for (int isBlend = 0; isBlend < 2; ++isBlend) {
        for (int type = 0; type < (isBlend ? kBlendTypeCount : kFilterTypeCount); ++type) {
          FilterJob typed{};
          typed.isBlend = isBlend;
          typed.type = type;
          EXPECT_EQ(Filter_UsesHardware(&typed), want) << apiType << " " << shaders << " " << isBlend << " " << type;
        }
      }
    }
  }
  g_GraphicsApiType = api;
  g_GraphicsSystem.shaderSupport = support;
  // -1 marks an empty entry, since 0 could be a handle. This check needs that nothing before it in
  // the process has filled the entry.
  EXPECT_EQ(FilterShaderCache[0], -1) << "no shader at load";
  FilterShaderCache[5] = 12;
  // The last entry shows that the reset reaches the end of the cache, and the value 0 that it does
  // not take 0 for empty.
  FilterShaderCache[kFilterShaderCacheWords - 1] = 0;
  EXPECT_EQ(Filter_ResetShaderHandles(), 0);
  EXPECT_EQ(FilterShaderCache[5], -1);
  EXPECT_EQ(FilterShaderCache[kFilterShaderCacheWords - 1], -1);
}

}  // namespace
