// Graphs as draw targets on the software renderer: what may be drawn into, the software target
// and draw area a graph gets, the clear of a graph target, and a deleted target.
#include "media/graphics/draw_target.h"

#include <gtest/gtest.h>

#include <cstring>

#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/screen_flip.h"
#include "media/image/color_value.h"
#include "tests/media/graphics/graph_test_support.h"

namespace {

using namespace DiVod;

// Builds on the shared graphics session and makes small memory graphs to try as targets. The tests
// check the target number, the software target pointer and the draw area together, because a
// target change has to move all three or none.
class DrawTargetGraphs : public TestSupport::GraphicsSession {
 protected:
  // A memory graph is drawable unless it is a blend image.
  static int MakeGraph(int width, int height, int drawable, int alpha) {
    GraphCreateParams params;
    GraphCreateParams_FromSettings(&params);
    // The sense is inverted: drawable 1 clears the blend image flag. The other parameters stay as
    // the current settings give them.
    params.blendImageFlag = drawable ? 0 : 1;
    return TestSupport::MakeMemoryGraph(width, height, &params, alpha);
  }
};

TEST_F(DrawTargetGraphs, AGraphWithAnAlphaPlaneIsRefusedBeforeTheTargetChanges) {
  const int graph = MakeGraph(16, 8, 1, 1);
  ASSERT_GE(graph, 0);
  const GraphHandleData* record = GraphHandle_GetRecord(graph, 0);
  ASSERT_NE(nullptr, record);
  // Without this check the refusal below could pass for another reason.
  ASSERT_NE(0, record->orig->memImage.base->alphaFlag) << "the graph keeps an alpha plane";
  ASSERT_EQ(0, DrawScreen_SetTarget(-2));
  // An area unlike the whole screen, so a refused call that reset it would be seen.
  DrawState_SetDrawArea(3, 4, 50, 60);
  EXPECT_EQ(-1, DrawScreen_SetTarget(graph));
  EXPECT_EQ(-2, DrawScreen_GetTarget()) << "the target number is kept";
  EXPECT_EQ(&g_GraphicsSystem.screenImages[SoftScreen_Main], g_GraphicsSystem.softTarget);
  EXPECT_EQ(3, g_GraphicsSystem.drawTarget.area.left) << "and so is the draw area";
}

// Both graphs have the same size and no alpha plane, so only the blend image flag can explain the
// refusal of the first.
TEST_F(DrawTargetGraphs, OnlyDrawableGraphsBecomeTargets) {
  const int fixed = MakeGraph(16, 8, 0, 0);
  ASSERT_GE(fixed, 0);
  EXPECT_EQ(-1, DrawScreen_SetTarget(fixed));
  const int drawable = MakeGraph(16, 8, 1, 0);
  ASSERT_GE(drawable, 0);
  ASSERT_EQ(0, DrawScreen_SetTarget(drawable));
  EXPECT_EQ(drawable, DrawScreen_GetTarget());
  // The target points at the image inside the graph's record, not at a copy, so it is valid only
  // as long as the graph lives.
  EXPECT_EQ(&GraphHandle_GetRecord(drawable, 0)->memImage, g_GraphicsSystem.softTarget);
  const IntRect whole = {0, 0, 16, 8};
  EXPECT_EQ(0, std::memcmp(&whole, &g_GraphicsSystem.drawTarget.area, sizeof(IntRect)));
  DrawState_SetDrawArea(-5, -5, 100, 100);
  EXPECT_EQ(0, std::memcmp(&whole, &g_GraphicsSystem.drawTarget.area, sizeof(IntRect)))
      << "clamped to the graph";
}

TEST_F(DrawTargetGraphs, ClearFillsTheTargetGraphAndDeletingItReturnsToTheFrontScreen) {
  const int graph = MakeGraph(16, 8, 1, 0);
  ASSERT_EQ(0, DrawScreen_SetTarget(graph));
  g_GraphicsSystem.backgroundRed = 0x40;
  g_GraphicsSystem.backgroundGreen = 0x80;
  g_GraphicsSystem.backgroundBlue = 0xC0;
  ASSERT_EQ(0, DrawScreen_ClearAll());
  const MEMIMG& image = GraphHandle_GetRecord(graph, 0)->memImage;
  const MEMIMG& screen = g_GraphicsSystem.screenImages[SoftScreen_Main];
  const int bytes = image.base->bytesPerPixel;
  // Zeroed first, because a format with fewer than four bytes per pixel fills only part of the
  // value.
  uint32_t corner = 0, screenCorner = 0;
  // Pixel (15, 7), the last one of the 16 x 8 graph, shows that the clear reached the far corner.
  std::memcpy(&corner, image.pixels + 7 * image.base->pitch + 15 * bytes, bytes);
  std::memcpy(&screenCorner, screen.pixels, screen.base->bytesPerPixel);
  // Packed with the image's own colour layout, so the check holds for whatever format the graph
  // got.
  EXPECT_EQ(ColorData_PackColor(image.base->colorData, 0x40, 0x80, 0xC0, 0), corner);
  EXPECT_NE(corner, screenCorner) << "the screen is not the target";

  // Deleted while still the target, which must fall back to the front screen and its 640-wide
  // area. The reference image must not be used after this.
  ASSERT_EQ(0, GraphHandle_Delete(graph));
  EXPECT_EQ(kDrawTargetFrontScreen, DrawScreen_GetTarget());
  EXPECT_EQ(&g_GraphicsSystem.screenImages[SoftScreen_Main], g_GraphicsSystem.softTarget);
  EXPECT_EQ(640, g_GraphicsSystem.drawTarget.area.right);
}

}  // namespace
