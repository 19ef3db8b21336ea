// Filled and outlined boxes drawn through the front end onto the real device under Wine, read
// back from a drawable graph and compared pixel for pixel with the rectangles the test paints
// itself: corner order, clipping to the draw area, brightness, and an outline whose every pixel
// is covered exactly once (seen through additive blending).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "media/base/handle.h"
#include "media/graphics/draw_shapes.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/draw_state_hardware.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_transfer.h"
#include "media/graphics/graphics_hardware.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/screen_save.h"
#include "media/system/system_core.h"
#include "tests/support/library_session.h"

namespace {

using namespace DiVod;

// Draws one box per table row with Draw2D_Box into a 32 x 24 graph, reads the graph back and
// compares every pixel with an image the test paints from that row's rectangles. The graph is
// shared by the rows, so each one selects it, refills it with the background and sets its own draw
// area, blend mode and brightness before drawing. Blend mode and brightness are global draw state
// and go back to neutral at the end of a row.
constexpr int kBoxWidth = 32, kBoxHeight = 24;
constexpr uint32_t kBoxBackground = 0xFF101010u;

struct Painted {
  IntRect rect;
  uint32_t colour;  // 0xFFRRGGBB
};

// The corners go to Draw2D_Box as written, unsorted. The rectangles in expected are already sorted
// and clipped, with right and bottom exclusive; an empty list means the background must survive
// untouched.
struct Case {
  const char* name;
  int blendMode;
  int brightness[3];
  IntRect area;
  int fill;
  int x1, y1, x2, y2;
  uint32_t colour;
  std::vector<Painted> expected;
};

class D3D11Boxes : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(TestSupport::StartLibraryWithTitle("d3d11_boxes_test"), 0);
    ASSERT_EQ(g_GraphicsApiType, GraphicsApi_D3D11) << "the library starts on Direct3D 11";
  }
  void TearDown() override { Library_End(); }

  static int MakeTarget() {
    GraphCreateParams params;
    GraphCreateParams_InitRenderTarget(&params, 32, 1);
    const int graph = Handle_Create(HandleType_Graph, 0, -1);
    if (GraphHandle_SetupImage(&params, graph, kBoxWidth, kBoxHeight, 1, 1, 0, 0, 0, -1, 0) < 0) return -1;
    return graph;
  }

  // The target's pixels as 0xFFRRGGBB.
  static std::vector<uint32_t> ReadTarget() {
    // The box may still be waiting as batched vertices, so it has to be flushed before the target
    // is locked for reading.
    Graphics_Hardware_FlushPendingVertices_PF(0);
    std::vector<uint32_t> read;
    BASEIMAGE copy = {};
    const IntRect all = {0, 0, kBoxWidth, kBoxHeight};
    // A failed lock returns an empty vector, which the caller's size check turns into a test
    // failure.
    if (DrawScreen_LockRead(&all, &copy, -1, -1, -1, 1, 0) < 0) return read;
    for (int y = 0; y < kBoxHeight; ++y) {
      for (int x = 0; x < kBoxWidth; ++x) {
        // Rows are stepped by the pitch, which need not be 32 * 4 bytes. The alpha byte is
        // replaced by 0xFF, so only the colour takes part in the comparison.
        const uint8_t* p = copy.pixels + y * copy.pitch + x * 4;
        read.push_back(0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
      }
    }
    DrawScreen_UnlockRead();
    return read;
  }
};

TEST_F(D3D11Boxes, BoxesCoverTheirPixelsOnceClippedToTheDrawArea) {
  const int target = MakeTarget();
  ASSERT_GE(target, 0);
  const IntRect whole = {0, 0, kBoxWidth, kBoxHeight};
  // Brightness example: 0x80C040 is 128, 192, 64; scaled by 200, 100, 50 over 255 it gives 100.4,
  // 75.3 and 12.5, kept as 0x64, 0x4B, 0x0C. In the outline the top and bottom rows own the
  // corners and the sides run only from y 4 to 7. One additive pass gives 0x10 + 0x40 = 0x50,
  // while a pixel drawn twice would read 0x90.
  const Case cases[] = {
      {"filled: right and bottom are exclusive", 0, {255, 255, 255}, whole, 1, 3, 4, 13, 14, 0x3080C0,
       {{{3, 4, 13, 14}, 0xFF3080C0u}}},
      {"filled: corners in any order", 0, {255, 255, 255}, whole, 1, 13, 4, 3, 14, 0x3080C0,
       {{{3, 4, 13, 14}, 0xFF3080C0u}}},
      {"filled: clipped to the draw area", 0, {255, 255, 255}, {5, 5, 20, 20}, 1, -10, 30, 8, -10, 0xFFFFFF,
       {{{5, 5, 8, 20}, 0xFFFFFFFFu}}},
      {"filled: wholly outside the draw area", 0, {255, 255, 255}, {5, 5, 20, 20}, 1, 20, 0, 30, 10, 0xFFFFFF, {}},
      {"filled: the colour scaled by the brightness, rounded down", 0, {200, 100, 50}, whole, 1, 0, 0, 4, 4,
       0x80C040, {{{0, 0, 4, 4}, 0xFF644B0Cu}}},
      {"outline: each pixel once, added over the background", 2, {255, 255, 255}, whole, 0, 12, 3, 2, 9, 0x404040,
       {{{2, 3, 12, 4}, 0xFF505050u},
        {{2, 8, 12, 9}, 0xFF505050u},
        {{2, 4, 3, 8}, 0xFF505050u},
        {{11, 4, 12, 8}, 0xFF505050u}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(DrawScreen_SetTarget(target), 0);
    ASSERT_EQ(GraphHandle_FillColor(target, 0x10, 0x10, 0x10, 255, 0), 0);
    ASSERT_EQ(DrawState_SetDrawArea(c.area.left, c.area.top, c.area.right, c.area.bottom), 0);
    DrawState_SetBlendMode(c.blendMode, 255);
    DrawState_SetBrightness(c.brightness[0], c.brightness[1], c.brightness[2]);
    EXPECT_EQ(Draw2D_Box(c.x1, c.y1, c.x2, c.y2, c.colour, c.fill), 0);
    const std::vector<uint32_t> read = ReadTarget();
    ASSERT_EQ(read.size(), static_cast<size_t>(kBoxWidth * kBoxHeight));
    std::vector<uint32_t> wanted(kBoxWidth * kBoxHeight, kBoxBackground);
    for (const Painted& painted : c.expected)
      for (int y = painted.rect.top; y < painted.rect.bottom; ++y)
        for (int x = painted.rect.left; x < painted.rect.right; ++x)
          wanted[y * kBoxWidth + x] = painted.colour;
    int mismatches = 0;
    for (size_t i = 0; i < read.size(); ++i) {
      // The count rises for each differing pixel, but only the first five are printed, so a wholly
      // wrong picture does not flood the log.
      if (read[i] != wanted[i] && ++mismatches <= 5) {
        ADD_FAILURE() << "(" << i % kBoxWidth << "," << i / kBoxWidth << ") " << std::hex << read[i] << " "
                      << wanted[i];
      }
    }
    EXPECT_EQ(mismatches, 0);
    DrawState_SetBrightness(255, 255, 255);
    DrawState_SetBlendMode(0, 255);
  }
}

}  // namespace
