// Transfers between images and graphs: blits record (or do not record) a reload source, drawable
// copies check their rectangles on both sides, and SoftImages become graphs.

#include "media/graphics/graph_transfer.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "media/graphics/graph_create.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_reload_source.h"
#include "media/image/base_image_edit.h"
#include "media/image/color_data.h"
#include "media/soft/soft_image.h"
#include "tests/media/graphics/graph_load_support.h"

namespace {

using namespace DiVod;
using namespace GraphLoadSupport;

// Gives each case an opaque 12 x 10 image in which a pixel's colour follows from its position, so
// a shifted or clipped copy shows in the colours.
class GraphTransfer : public GraphicsSession {
 protected:
  void SetUp() override {
    GraphicsSession::SetUp();
    ASSERT_EQ(BaseImage_AllocARGB8(12, 10, &grid_), 0);
    for (int y = 0; y < 10; ++y) {
      // The pitch counts bytes, so the row is found on the byte pointer before it is cast to
      // 32-bit pixels.
      auto row = reinterpret_cast<uint32_t*>(grid_.pixels + y * grid_.pitch);
      for (int x = 0; x < 12; ++x) row[x] = 0xFF000000u | GridRgb(x, y);
    }
  }
  void TearDown() override {
    // The image is freed while the library is still running, before the base class ends it.
    BaseImage_Free(&grid_);
    GraphicsSession::TearDown();
  }
  BASEIMAGE grid_{};
};

TEST_F(GraphTransfer, BlitRecordsItsImageAndRectBlitDoesNot) {
  const int whole = GraphHandle_CreateBlank(8, 6, 0);
  const int part = GraphHandle_CreateBlank(8, 6, 0);
  ASSERT_GE(whole, 0);
  ASSERT_GE(part, 0);
  // (3, 2) is the place in the image where reading starts, not a place in the graph. The graph's 8
  // x 6 pixels take columns 3 to 10 and rows 2 to 7.
  ASSERT_EQ(GraphImage_BlitToGraph(nullptr, nullptr, nullptr, 0, &grid_, nullptr, 3, 2, whole), 0);
  ExpectColours(
      whole, 8, 6, [](int x, int y) { return GridRgb(3 + x, 2 + y); }, "blit at (3, 2)");
  const GraphReloadSource* source = GraphHandle_GetRecord(whole, 0)->reloadSource;
  ASSERT_NE(source, nullptr);
  ASSERT_NE(source->image, nullptr);
  // A pointer to the caller's pixels would make the restore below return whatever the caller has
  // since written there.
  EXPECT_NE(source->image->pixels, grid_.pixels) << "a private copy";

  // The 4 x 3 rectangle is written from (2, 1) on, so its last pixel (7, 6) lands at (5, 3).
  const IntRect rect = {4, 4, 8, 7};
  ASSERT_EQ(GraphImage_BlitRectToGraph(nullptr, nullptr, nullptr, 0, &grid_, nullptr, &rect, 2, 1, part), 0);
  EXPECT_EQ(GraphHandle_GetRecord(part, 0)->reloadSource, nullptr);
  const GraphPixels pixels = ReadGraph(part);
  EXPECT_EQ(pixels.At(2, 1) & 0xFFFFFF, GridRgb(4, 4));
  EXPECT_EQ(pixels.At(5, 3) & 0xFFFFFF, GridRgb(7, 6));

  // The blit's own copy restores the graph after its pixels were lost and the caller's changed.
  BaseImage_Fill(&grid_, 0, 0, 0, 255);
  // The caller's image is already black, so the grid can only come back from the copy made by the
  // blit.
  GraphHandle_FillColor(whole, 0, 0, 0, 255, 0);
  GraphicsSystem_RestoreAllGraphs();
  ExpectColours(
      whole, 8, 6, [](int x, int y) { return GridRgb(3 + x, 2 + y); }, "restored from the copy");
}

TEST_F(GraphTransfer, BitmapsBlitThroughAViewOfTheirBits) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = 5;
  info.bmiHeader.biHeight = -4;  // top-down rows, as the view reads them
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(bitmap, nullptr);
  for (int y = 0; y < 4; ++y) {
    // With 32 bits per pixel a row has no padding, so 5 pixels per row is the true step.
    for (int x = 0; x < 5; ++x) static_cast<uint32_t*>(bits)[y * 5 + x] = GridRgb(x, y);
  }
  // GDI may hold back calls in a batch; flushing it completes them before the bits are read.
  GdiFlush();
  // Tells the blit how the bitmap's 32-bit pixels are laid out, as no image with a format of its
  // own is passed.
  ColorData xrgb{};
  ColorData_SetXRGB8(&xrgb);
  const int graph = GraphHandle_CreateBlank(5, 4, 0);
  ASSERT_GE(graph, 0);
  ASSERT_EQ(GraphImage_BlitToGraph(&xrgb, bitmap, nullptr, 1, nullptr, nullptr, 0, 0, graph), 0);
  ExpectColours(graph, 5, 4, GridRgb, "bitmap blit");
  const GraphReloadSource* source = GraphHandle_GetRecord(graph, 0)->reloadSource;
  ASSERT_NE(source, nullptr);
  ASSERT_NE(source->image, nullptr) << "the bitmap's pixels are kept as an image";
  EXPECT_EQ(source->image->width, 5);
  DeleteObject(bitmap);
  EXPECT_EQ(GraphImage_BlitToGraph(&xrgb, nullptr, nullptr, 1, nullptr, nullptr, 0, 0, graph), -1)
      << "no bitmap";
}

TEST_F(GraphTransfer, DrawableCopiesCheckBothRectangles) {
  const int source = GraphHandle_CreateFromBaseImagePair(&grid_, nullptr, 1, 0);
  const int dest = GraphHandle_CreateBlank(6, 5, 0);
  ASSERT_GE(source, 0);
  ASSERT_GE(dest, 0);
  GraphHandle_FillColor(dest, 1, 1, 1, 255, 0);
  struct Case {
    const char* what;
    int x1, y1, x2, y2, destX, destY, result;
  };
  // The first case copies 4 x 3 pixels to (2, 2) and ends exactly at (6, 5), the size of the
  // destination. One column more ends at 7 and is refused, not clipped.
  const Case cases[] = {
      {"right and bottom reach the destination's edge", 2, 3, 6, 6, 2, 2, 0},
      {"one past the destination's width", 2, 3, 7, 6, 2, 2, -1},
      {"past the source", 8, 0, 13, 4, 0, 0, -1},
      {"empty", 4, 4, 4, 6, 0, 0, -1},
      {"negative", -1, 0, 3, 3, 0, 0, -1},
  };
  // All cases write to one destination, so the comparison after the loop also catches a refused
  // copy that still changed pixels.
  for (const Case& c : cases) {
    EXPECT_EQ(GraphImage_CopyDrawableRect(source, 0, 0, c.x1, c.y1, c.x2, c.y2, c.destX, c.destY, dest),
              c.result)
        << c.what;
  }
  // The source corner (2, 3) goes to (2, 2), so a destination pixel (x, y) shows source pixel (x,
  // y + 1).
  ExpectColours(
      dest, 6, 5, [](int x, int y) { return x >= 2 && y >= 2 ? GridRgb(x, y + 1) : 0x010101u; },
      "only the accepted copy wrote");
}

TEST_F(GraphTransfer, SoftImagesBecomeGraphs) {
  const HandleId soft = SoftImage_NewXRGB8(12, 10);
  ASSERT_GE(soft, 0);
  BaseImage_CopyAt(0, 0, &grid_, SoftImage_GetImage(soft));
  const int graph = GraphHandle_CreateFromSoftImage(soft);
  ASSERT_GE(graph, 0);
  ExpectColours(graph, 12, 10, GridRgb, "from the SoftImage");
  SoftImage_Free(soft);
  // The handle value is still held here but no longer names an image, so the call must fail.
  EXPECT_EQ(GraphHandle_CreateFromSoftImage(soft), -1) << "a freed SoftImage";
}

TEST_F(GraphTransfer, DerivedGraphsFillOnlyTheirRectangle) {
  const int source = GraphHandle_CreateFromBaseImagePair(&grid_, nullptr, 1, 0);
  const int derived = GraphHandle_DeriveRect(2, 3, 4, 2, source);
  ASSERT_GE(derived, 0);
  // 300 is held at 255 and -5 at 0, so the fill colour is 0xFF0009.
  ASSERT_EQ(GraphHandle_FillColor(derived, 300, -5, 9, 0, 0), 0) << "values clamped";
  // Read through the source graph, because the derived graph draws on the same pixels: columns 2
  // to 5 of rows 3 and 4 change and the rest must stay.
  ExpectColours(
      source, 12, 10,
      [](int x, int y) { return x >= 2 && x < 6 && y >= 3 && y < 5 ? 0xFF0009u : GridRgb(x, y); },
      "the derived rectangle filled");
  EXPECT_EQ(GraphHandle_FillColor(-1, 0, 0, 0, 0, 0), -1);
}

}  // namespace
