// The blits' kernels on single pixels, their pairing of pixels, the scaled walk and its clipping.

#include "media/soft/mem_image_blit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "media/base/memory.h"
#include "media/soft/mem_image_draw_state.h"
#include "media/soft/soft_free_quad.h"
#include "media/soft/soft_rotated_blit.h"
#include "tests/media/soft/soft_test_images.h"

namespace {

using namespace DiVod;

// Chooses the flags of the source image in DrawPixel: Palette sets the palette flag, Alpha the
// alpha flag and Direct neither.
enum Kind { Palette, Direct, Alpha };

// The case tables fill this by position, so a new field belongs at the end; one put in between
// would shift the values of the existing rows. A row may stop early and take the defaults: full
// brightness, no transparency, no blend graph and the unscaled blit.
struct PixelDraw {
  int colorType;
  Kind kind;
  // Both are raw pixel values in the target's format, 4 bytes for colour type 1 and 2 bytes for 0.
  // For a palette source, source is the colour of entry 0 and not the pixel itself.
  uint32_t target, source;
  int mode, param;
  uint32_t bright = 0xFFFFFF;
  int transparent = 0;
  int graphWeight = -1;  // -1: no blend graph
  uint32_t transparentColor = 0x7FFFFFFF;
  bool stretched = false;  // drawn 2 x 2 through the scaled blit
};

// Copies the low bytesPerPixel bytes of the value, which relies on little-endian order: for a
// 2-byte pixel 0x0000F81F stores F81F. There is no clipping, so x and y must lie inside the image.
void Store(MEMIMG& image, int x, int y, uint32_t value) {
  std::memcpy(image.pixels + y * image.base->pitch + x * image.base->bytesPerPixel, &value,
              image.base->bytesPerPixel);
}

// Starts from 0 because a pixel may fill only part of the value; the upper bytes of a 16-bit pixel
// then compare as 0.
uint32_t Load(const MEMIMG& image, int x, int y) {
  uint32_t value = 0;
  std::memcpy(&value, image.pixels + y * image.base->pitch + x * image.base->bytesPerPixel,
              image.base->bytesPerPixel);
  return value;
}

// Draws one source pixel on one target pixel and returns the target pixel.
uint32_t DrawPixel(const PixelDraw& d) {
  MemImg_InitTables();
  MEMIMG target = {}, source = {}, graph = {};
  MemImg_Setup(&target, 2, 2, 0, d.colorType, 0, 0, 0);
  MemImg_Setup(&source, 1, 1, d.transparentColor, d.colorType, d.kind == Palette, d.kind == Alpha, 0);
  for (int i = 0; i < 4; ++i) Store(target, i % 2, i / 2, d.target);
  // The single pixel holds index 0 and the wanted colour goes into palette entry 0, with the width
  // of an entry following the colour type. Transparency can thus be tested against the index apart
  // from the colour.
  if (d.kind == Palette) {
    std::memcpy(source.base->palette, &d.source, d.colorType == 1 ? 4 : 2);
    Store(source, 0, 0, 0);
  } else {
    Store(source, 0, 0, d.source);
  }
  MemImg_Setup(&graph, 1, 1, 0, 2, 0, 0, 0);
  // The graph's only pixel has the value 200, so its weight is read from entry 200 of the
  // threshold table. Overwriting that entry after the table is built gives a case any weight it
  // names.
  graph.pixels[0] = 200;
  // With border 0 every weight is 255; otherwise the table puts the weight at value 200.
  if (d.graphWeight == 255)
    MemImg_BuildBlendGraphTable(0, 0);
  else if (d.graphWeight >= 0)
    MemImg_BuildBlendGraphTable(0, 0), BlendGraphThresholdTable[200] = d.graphWeight;
  // Blend mode, brightness and draw area are global state and stay set after the draw. All three
  // are set for each pixel, so the order of the cases does not matter.
  MemImg_SetBlendMode(d.mode, d.param);
  MemImg_SetDrawBright(d.bright);
  IntRect area = {0, 0, 2, 2};
  MemImg_SetDrawArea(&area);
  const MEMIMG* graphImage = d.graphWeight >= 0 ? &graph : nullptr;
  // The stretched form blows the single source pixel up to 2 x 2, because a draw at the source's
  // own size would be handed to the unscaled blit. The other form covers target pixel (0, 0) only,
  // and that is the pixel read back in both.
  if (d.stretched) {
    IntRect rect = {0, 0, 2, 2};
    MemImg_DrawStretched(&target, &source, &rect, d.transparent, graphImage);
  } else {
    MemImg_DrawAt(&target, &source, 0, 0, d.transparent, graphImage);
  }
  uint32_t result = Load(target, 0, 0);
  MemImg_Release(&target);
  MemImg_Release(&source);
  MemImg_Release(&graph);
  return result;
}

// The parts are not masked, so each must be 0 to 255; a larger one would spill into its neighbour.
uint32_t Rgb(int r, int g, int b) { return (r << 16) | (g << 8) | b; }

// Pins results to the bit, including the fourth byte of the target. Mode 1 at 255 copies it from
// the source, brightness 0 keeps the target's, and an add clears it or receives the carry of red
// there.
TEST(SoftBlitKernels, ThirtyTwoBitPixelsFollowTheKernelTable) {
  struct Case {
    const char* name;
    PixelDraw draw;
    uint32_t expected;
  };
  // The weights fit a product shifted right by 8: 255 * 254 gives 253 (FD), 255 * 255 gives 254
  // (FE), and 100 toward 200 at 128 gives 100 + 50. Brightness rounds differently: 128 on 255
  // gives 128, where that shift would give 127. A transparent colour is compared with all 32 bits
  // of a direct pixel, but with the index of a palette pixel.
  const Case cases[] = {
      {"mode 1 at 255 copies the whole pixel", {1, Direct, 0, 0xAB00FFFF, 1, 255}, 0xAB00FFFF},
      {"mode 1 at 254", {1, Direct, 0, 0x00FFFFFF, 1, 254}, 0x00FDFDFD},
      {"mode 1 at 128, 100 toward 200",
       {1, Direct, Rgb(100, 100, 100), Rgb(200, 200, 200), 1, 128},
       Rgb(150, 150, 150)},
      {"graph weight 255 gives 254", {1, Direct, 0, 0x00FFFFFF, 0, 0, 0xFFFFFF, 0, 255}, 0x00FEFEFE},
      {"alpha 255 under the flag: plain form", {1, Alpha, 0, 0xFFFFFFFF, 1, 200, 0xFFFFFF, 1}, 0x00C7C7C7},
      {"alpha 255 without the flag: alpha form", {1, Alpha, 0, 0xFFFFFFFF, 1, 200, 0xFFFFFF, 0}, 0x00C6C6C6},
      {"brightness 0 keeps the fourth byte", {1, Direct, 0x77123456, 0x00FFFFFF, 0, 0, 0}, 0x77000000},
      {"brightness 0x808080 on 255", {1, Direct, 0, 0x00FFFFFF, 0, 0, 0x808080}, 0x00808080},
      {"brightness 0xFFFFFE is not white", {1, Direct, 0, 0xFF0000FF, 0, 0, 0xFFFFFE}, 0x000000FE},
      {"add (100,1,1) on (200,1,1)", {1, Direct, Rgb(1, 1, 200), Rgb(1, 1, 100), 2, 255}, Rgb(1, 1, 255)},
      {"add saturates red into the fourth byte",
       {1, Direct, Rgb(100, 100, 100), Rgb(200, 200, 200), 2, 255},
       0x01FFFFFF},
      {"add of black clears the fourth byte", {1, Direct, 0xFF102030, 0, 2, 255}, 0x00102030},
      {"add with graph weight 0", {1, Direct, 0xFF102030, 0x00FFFFFF, 2, 255, 0xFFFFFF, 0, 0}, 0x00102030},
      {"subtract (5,6,7) from (10,20,30)",
       {1, Direct, Rgb(30, 20, 10), Rgb(7, 6, 5), 3, 255},
       Rgb(25, 15, 5)},
      {"subtract clamps", {1, Direct, Rgb(30, 20, 10), Rgb(40, 30, 20), 3, 255}, 0},
      {"palette subtract at 0 still rewrites",
       {1, Palette, Rgb(30, 20, 10), 0x00FFFFFF, 3, 0},
       Rgb(31, 21, 10)},
      {"direct subtract at 0 draws nothing", {1, Direct, Rgb(30, 20, 10), 0x00FFFFFF, 3, 0}, Rgb(30, 20, 10)},
      {"graph blend-mode-2 product 253", {1, Direct, 0, 0x000000FF, 2, 255, 0xFFFFFF, 0, 255}, 0x000000FD},
      {"multiply 200 by 128", {1, Direct, Rgb(200, 200, 200), Rgb(128, 128, 128), 4, 0}, Rgb(100, 100, 100)},
      {"multiply with graph weight 0",
       {1, Direct, 0x55C8C8C8, Rgb(128, 128, 128), 4, 0, 0xFFFFFF, 0, 0},
       0x55000000},
      {"multiply: alpha 0 untouched under the flag",
       {1, Alpha, 0x00C8C8C8, 0x00808080, 4, 0, 0xFFFFFF, 1},
       0x00C8C8C8},
      {"multiply: alpha 0 blackens without it", {1, Alpha, 0x00C8C8C8, 0x00808080, 4, 0, 0xFFFFFF, 0}, 0},
      {"inverted source reaches 254", {1, Direct, 0, 0, 10, 255}, 0x00FEFEFE},
      {"mode 11: 200 toward 200 x 128",
       {1, Direct, Rgb(200, 200, 200), Rgb(128, 128, 128), 11, 255},
       Rgb(100, 100, 100)},
      {"transparent 0xFF00FF skips 0x00FF00FF",
       {1, Direct, 1, 0x00FF00FF, 0, 0, 0xFFFFFF, 1, -1, 0xFF00FF},
       1},
      {"transparent 0xFF00FF draws 0xFFFF00FF",
       {1, Direct, 1, 0xFFFF00FF, 0, 0, 0xFFFFFF, 1, -1, 0xFF00FF},
       0xFFFF00FF},
      {"palette index never matches 300",
       {1, Palette, 1, 0x00ABCDEF, 0, 0, 0xFFFFFF, 1, -1, 300},
       0x00ABCDEF},
      {"palette index 0 matches 0", {1, Palette, 1, 0x00ABCDEF, 0, 0, 0xFFFFFF, 1, -1, 0}, 1},
      {"alpha source copied whole in mode 0", {1, Alpha, 1, 0x00ABCDEF, 0, 0, 0xFFFFFF, 0}, 0x00ABCDEF},
      {"alpha 0 skipped under the flag", {1, Alpha, 1, 0x00ABCDEF, 0, 0, 0xFFFFFF, 1}, 1},
      {"scaled: alpha 0 blends to nothing", {1, Alpha, 1, 0x00ABCDEF, 0, 0, 0xFFFFFF, 0, -1, 0, true}, 1},
      {"scaled mode 1 at 255: alpha 128 blends",
       {1, Alpha, 0, 0x80FF0000, 1, 255, 0xFFFFFF, 0, -1, 0, true},
       0x007F0000},
      {"mode 7 draws nothing", {1, Direct, 1, 2, 7, 128}, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(DrawPixel(c.draw), c.expected) << c.name;
}

// Red takes the top 5 bits, green the middle 6 and blue the low 5, so the ranges are 0 to 31, 0 to
// 63 and 0 to 31. As in Rgb, nothing is masked.
uint32_t Rgb16(int r, int g, int b) { return (r << 11) | (g << 5) | b; }

// The same kernels on 5, 6 and 5 bits, where rounding takes a larger share: 31 at weight 254
// becomes 30, and 31 times 16 out of 32 becomes 15. Results are compared as whole 16-bit values,
// so a carry into the next channel counts as well.
TEST(SoftBlitKernels, SixteenBitPixelsFollowTheKernelTable) {
  struct Case {
    const char* name;
    PixelDraw draw;
    uint32_t expected;
  };
  // In the add, blue 1 + 31 stops at 31 and its carry stays as 0x20 in green, together 0x003F.
  // Green 2 + 62 stops at 62 and carries 0x0800 into red, together 0x0FC0. A palette subtract at 0
  // still runs the arithmetic and turns 0x1234 into 0x1A14, while a direct one leaves the target
  // as it was.
  const Case cases[] = {
      {"mode 1 at 254: red 0 toward 31", {0, Direct, 0, Rgb16(31, 0, 0), 1, 254}, Rgb16(30, 0, 0)},
      {"mode 1 at 128: 10 toward 20", {0, Direct, Rgb16(10, 0, 0), Rgb16(20, 0, 0), 1, 128}, Rgb16(15, 0, 0)},
      {"mode 1 at 128: 20 toward 10", {0, Direct, Rgb16(20, 0, 0), Rgb16(10, 0, 0), 1, 128}, Rgb16(15, 0, 0)},
      {"graph weight 255: 31 gives 30, 63 gives 62",
       {0, Direct, 0, 0xFFFF, 0, 0, 0xFFFFFF, 0, 255},
       Rgb16(30, 62, 30)},
      {"inverted source at 255", {0, Direct, 0, 0, 10, 255}, 0xFFFF},
      {"mode 11: 31 toward 31 x 16", {0, Direct, Rgb16(31, 0, 0), Rgb16(16, 0, 0), 11, 255}, Rgb16(15, 0, 0)},
      {"multiply", {0, Direct, Rgb16(31, 63, 0), Rgb16(16, 32, 0), 4, 0}, Rgb16(15, 31, 0)},
      {"add: blue carry", {0, Direct, 0x0001, 0x001F, 2, 255}, 0x003F},
      {"add: green overflow", {0, Direct, 0x0040, 0x07C0, 2, 255}, 0x0FC0},
      {"subtract 0xFFFF from 0xFFFF", {0, Direct, 0xFFFF, 0xFFFF, 3, 255}, 0x0800},
      {"palette subtract at 0", {0, Palette, 0x1234, 0xFFFF, 3, 0}, 0x1A14},
      {"direct subtract at 0", {0, Direct, 0x1234, 0xFFFF, 3, 0}, 0x1234},
      {"alpha form add at 255, alpha 255 without flag", {0, Alpha, 0, 0x00FF001F, 2, 255, 0xFFFFFF, 0}, 30},
      {"alpha add at 255 under the flag", {0, Alpha, 0, 0x00FF001F, 2, 255, 0xFFFFFF, 1}, 31},
      {"brightness 0x808080: red 31 becomes 15", {0, Direct, 0, 0xF800, 0, 0, 0x808080}, 0x7800},
      {"transparent 0xF81F skips", {0, Direct, 1, 0xF81F, 0, 0, 0xFFFFFF, 1, -1, 0xF81F}, 1},
      {"transparent 0x1F81F skips nothing", {0, Direct, 1, 0xF81F, 0, 0, 0xFFFFFF, 1, -1, 0x1F81F}, 0xF81F},
      {"alpha source copies its colour", {0, Alpha, 1, 0x0000F81F, 0, 0, 0xFFFFFF, 0}, 0xF81F},
      {"scaled alpha source blends by alpha 0", {0, Alpha, 1, 0x0000F81F, 0, 0, 0xFFFFFF, 0, -1, 0, true}, 1},
  };
  // EXPECT with the name of the case goes on after a mismatch, so one run shows every kernel that
  // differs.
  for (const Case& c : cases) EXPECT_EQ(DrawPixel(c.draw), c.expected) << c.name;
}

// Shares the global drawing state with the kernel tests, which leave their last blend mode and
// brightness behind. SetUp puts both back to a plain copy; the draw area is not reset, so each
// test sets its own through Area before it draws.
class SoftBlitGeometry : public testing::Test {
 protected:
  void SetUp() override {
    MemImg_InitTables();
    MemImg_SetBlendMode(0, 0);
    MemImg_SetDrawBright(0xFFFFFF);
  }
  // The right and bottom edges are exclusive: Area(0, 0, 10, 1) lets through columns 0 to 9 of row
  // 0.
  static void Area(int l, int t, int r, int b) {
    IntRect area = {l, t, r, b};
    MemImg_SetDrawArea(&area);
  }
  // A 32-bit source whose pixels name their own column and row.
  static MEMIMG NamedSource(int width, int height) {
    // The caller releases the returned image. The bit 0x00800000 makes even pixel (0, 0) differ
    // from a cleared target. The column sits above bit 8 and the row in the low byte, so a column
    // above 255 reads back modulo 256 when a single byte is taken.
    MEMIMG source = {};
    MemImg_Setup(&source, width, height, 0, 1, 0, 0, 0);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) Store(source, x, y, 0x00800000u | (x << 8) | y);
    // Switches the colour key off, so that every source pixel counts as visible.
    source.base->useTransparentColor = 0;
    return source;
  }
};

// Drawn at x = -10, source column 10 lands on target column 0 and column 99 on 89; column 90 stays
// empty. Ten rows fit below row 470, so the last one drawn is source row 9 on target row 479.
TEST_F(SoftBlitGeometry, PartlyOutsideSourceIsPairedFromItsClippedCorner) {
  MEMIMG target = {}, graph = {};
  MemImg_Setup(&target, 640, 480, 0, 1, 0, 0, 0);
  MemImg_FillArea(&target, nullptr, 0);
  MEMIMG source = NamedSource(100, 50);
  MemImg_Setup(&graph, 100, 50, 0, 2, 0, 0, 0);
  std::memset(graph.base->pixels, 0, graph.base->pitch * 50);
  // The index is also the byte offset, as the graph has one byte for each pixel and this is row 0.
  graph.pixels[10] = 255;  // only source pixel (10, 0) passes
  MemImg_BuildBlendGraphTable(0, 0);
  // The table built with border 0 gives full weight everywhere; with entry 0 set to 0, the zeroed
  // graph bytes draw nothing and only the byte 255 still passes.
  BlendGraphThresholdTable[0] = 0;
  Area(0, 0, 640, 480);
  MemImg_DrawAt(&target, &source, -10, 470, 0, nullptr);
  EXPECT_EQ(Load(target, 0, 470), 0x00800000u | (10 << 8));
  EXPECT_EQ(Load(target, 89, 479), 0x00800000u | (99 << 8) | 9);
  EXPECT_EQ(Load(target, 90, 470), 0u);
  MemImg_FillArea(&target, nullptr, 0);
  MemImg_DrawAt(&target, &source, -10, 470, 0, &graph);
  // If the graph were read from its own corner instead of the clipped one, this pixel would take
  // the byte of (0, 0), which is 0, and stay empty.
  EXPECT_NE(Load(target, 0, 470), 0u) << "the graph byte of source (10, 0) gates target (0, 470)";
  EXPECT_EQ(Load(target, 1, 470), 0u);
  MemImg_Release(&target);
  MemImg_Release(&source);
  MemImg_Release(&graph);
}

// With step = drawn * 65536 / source, target column j shows source column floor(j * 65536 / step).
// For 3 drawn 7 wide the step is 152917, so j = 2 gives 0, j = 3 gives 1 and j = 5 gives 2. For 5
// drawn 2 wide it is 26214, and j = 1 gives 2.
TEST_F(SoftBlitGeometry, ScaledWalkShowsTheClosedFormColumns) {
  struct Case {
    const char* name;
    int sourceWidth, drawnWidth;
    std::vector<int> columns;
  };
  const Case cases[] = {
      {"3 drawn 7 wide", 3, 7, {0, 0, 0, 1, 1, 2, 2}},
      {"2 drawn 3 wide", 2, 3, {0, 0, 1}},
      {"4 drawn 2 wide", 4, 2, {0, 2}},
      {"5 drawn 2 wide", 5, 2, {0, 2}},
      {"3 drawn 3 wide mirrored", 3, -3, {2, 1, 0}},
  };
  for (const Case& c : cases) {
    MEMIMG target = {};
    MemImg_Setup(&target, 10, 1, 0, 1, 0, 0, 0);
    MEMIMG source = NamedSource(c.sourceWidth, 1);
    Area(0, 0, 10, 1);
    // A negative width stands for a mirrored draw, written as a rectangle whose left edge is right
    // of its right edge: -3 becomes left 3, right 0. It covers the same target columns 0 to 2.
    IntRect rect = c.drawnWidth > 0 ? IntRect{0, 0, c.drawnWidth, 1} : IntRect{-c.drawnWidth, 0, 0, 1};
    MemImg_DrawStretched(&target, &source, &rect, 0, nullptr);
    EXPECT_EQ(rect.left, c.drawnWidth > 0 ? 0 : -c.drawnWidth) << "the caller's rectangle is kept";
    std::vector<int> columns;
    // Takes the column number out of bits 8 to 15, where NamedSource put it.
    for (size_t x = 0; x < c.columns.size(); ++x)
      columns.push_back((Load(target, static_cast<int>(x), 0) >> 8) & 0xFF);
    EXPECT_EQ(columns, c.columns) << c.name;
    MemImg_Release(&target);
    MemImg_Release(&source);
  }
}

// A stretch to 32,768 pixels or more, as both hardware renderers draw it, is drawn: a source of 4
// columns (or rows) stretched 10,000 times around the target shows its texel boundary between
// columns 1 and 2 at the box's centre, x = 5 (or, mirrored, rows 2 and 1 at y = 5). The int
// range's full width over a source of 2 columns shows column 1 right of 0. Before, these boxes
// drew nothing.
TEST_F(SoftBlitGeometry, StretchesOf32768PixelsOrMoreAreDrawn) {
  struct Case {
    const char* name;
    int sourceWidth, sourceHeight;
    IntRect rect;
    bool vertical;            // the pixels read go down column 0, else along row 0
    std::vector<int> texels;  // the source column (or row) of the target's 10 pixels
  };
  // In the box 40,000 wide each source column covers 10,000 pixels and the left edge is at -19995.
  // Target column 4 is 19,999 pixels in and still shows column 1; target column 5 is 20,000 in and
  // shows column 2.
  const std::vector<int> boundaryAt5 = {1, 1, 1, 1, 1, 2, 2, 2, 2, 2};
  const Case cases[] = {
      {"40,000 wide", 4, 1, {5 - 20000, 0, 5 + 20000, 1}, false, boundaryAt5},
      {"40,000 high, mirrored", 1, 4, {0, 5 + 20000, 1, 5 - 20000}, true, {2, 2, 2, 2, 2, 1, 1, 1, 1, 1}},
      {"32,768 wide", 4, 1, {5 - 16384, 0, 5 + 16384, 1}, false, boundaryAt5},
      {"the int range's full width", 2, 1, {INT32_MIN, 0, INT32_MAX, 1}, false, std::vector<int>(10, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MEMIMG target = {};
    MemImg_Setup(&target, 10, 10, 0, 1, 0, 0, 0);
    // Clearing to 0 lets the loop tell an undrawn pixel from a drawn one, as the pixels of the
    // source are all non-zero.
    MemImg_FillArea(&target, nullptr, 0);
    MEMIMG source = NamedSource(c.sourceWidth, c.sourceHeight);
    Area(0, 0, 10, 10);
    MemImg_DrawStretched(&target, &source, &c.rect, 0, nullptr);
    std::vector<int> texels;
    for (int i = 0; i < 10; ++i) {
      const uint32_t pixel = c.vertical ? Load(target, 0, i) : Load(target, i, 0);
      EXPECT_NE(pixel, 0u) << "pixel " << i << " drawn";
      texels.push_back(static_cast<int>(c.vertical ? pixel & 0xFF : (pixel >> 8) & 0xFF));
    }
    EXPECT_EQ(texels, c.texels);
    MemImg_Release(&target);
    MemImg_Release(&source);
  }
}

// The software present stretches the screen every frame: a screen-wide stretch asks the heap for
// nothing, and one wider than any screen still draws.
TEST_F(SoftBlitGeometry, ScaledDrawsAskTheHeapForNothing) {
  // For 5000 only the picture is checked and not the heap requests, so a row that wide may still
  // ask for memory.
  for (const int width : {640, 1920, 5000}) {
    MEMIMG target = {};
    MemImg_Setup(&target, width, 2, 0, 1, 0, 0, 0);
    MEMIMG source = NamedSource(width / 2, 1);
    Area(0, 0, width, 2);
    IntRect rect = {0, 0, width, 2};
    // Counted after both images are set up, so only requests made by the five draws can change it.
    const int64_t before = Mem_GetRequestCount();
    for (int frame = 0; frame < 5; ++frame)
      EXPECT_EQ(MemImg_DrawStretched(&target, &source, &rect, 0, nullptr), 0);
    if (width <= 1920) {
      EXPECT_EQ(Mem_GetRequestCount(), before) << width;
    }
    // At twice the size the last target column shows the last source column, compared modulo 256:
    // for width 1920 that is 959, stored as 191. Row 1 is read to show that the single source row
    // fills both target rows.
    EXPECT_EQ((Load(target, width - 1, 1) >> 8) & 0xFF, static_cast<uint32_t>((width / 2 - 1) & 0xFF))
        << width;
    MemImg_Release(&target);
    MemImg_Release(&source);
  }
}

// 100,000 random one-axis walks, clipped anywhere, against floor(j * 65536 / step).
TEST_F(SoftBlitGeometry, ScaledWalkMatchesTheClosedFormUnderClipping) {
  // The fixed seed repeats the same walks in each run, so a round number from a failure message
  // can be looked up again.
  std::mt19937 rng(2024);
  auto between = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); };
  MEMIMG horizontalTarget = {}, verticalTarget = {};
  MemImg_Setup(&horizontalTarget, 160, 1, 0, 1, 0, 0, 0);
  MemImg_Setup(&verticalTarget, 1, 160, 0, 1, 0, 0, 0);
  for (int round = 0; round < 100000; ++round) {
    const bool vertical = round % 2 == 1;
    MEMIMG& target = vertical ? verticalTarget : horizontalTarget;
    // At most 70 columns or rows, so the index fits the byte that NamedSource gives it without
    // touching its neighbour.
    const int sourceLength = between(1, 70);
    MEMIMG source = vertical ? NamedSource(1, sourceLength) : NamedSource(sourceLength, 1);
    int start = between(-40, 150), length = between(1, 150);
    const bool mirrored = between(0, 3) == 0;
    if (length == sourceLength && !mirrored) length += 1;  // the walk, not the hand-over
    // The end is drawn from the start upwards, so the clip may be empty but is not reversed; an
    // empty one must leave the whole line at the background.
    int clipStart = between(0, 160), clipEnd = between(clipStart, 160);
    IntRect rect = vertical ? IntRect{0, start, 1, start + length} : IntRect{start, 0, start + length, 1};
    // Swapping the two ends mirrors the draw and leaves the covered pixels the same, so the test
    // for a drawn pixel below needs no mirrored form.
    if (mirrored) vertical ? std::swap(rect.top, rect.bottom) : std::swap(rect.left, rect.right);
    vertical ? Area(0, clipStart, 1, clipEnd) : Area(clipStart, 0, clipEnd, 1);
    // The background has all bits set, which no source pixel has, so a pixel written outside the
    // clip or missed inside it is noticed.
    MemImg_FillArea(&target, nullptr, 0xFFFFFFFF);
    MemImg_DrawStretched(&target, &source, &rect, 0, nullptr);
    const uint32_t step = static_cast<uint32_t>(length) * 65536u / static_cast<uint32_t>(sourceLength);
    for (int p = 0; p < 160; ++p) {
      const uint32_t value = vertical ? Load(target, 0, p) : Load(target, p, 0);
      const bool drawn = p >= clipStart && p < clipEnd && p >= start && p < start + length;
      uint32_t expected = 0xFFFFFFFF;
      if (drawn) {
        // The position counts from the unclipped start of the box, so clipping must not shift the
        // walk. A mirrored walk takes the same index from the other end: with 4 columns drawn 2
        // wide, the second pixel has index 2 and shows column 4 - 1 - 2 = 1.
        int index = static_cast<int>(static_cast<uint64_t>(p - start) * 65536 / step);
        if (mirrored) index = sourceLength - 1 - index;
        expected = 0x00800000u | (vertical ? index : index << 8);
      }
      ASSERT_EQ(value, expected) << "round " << round << " at " << p << " source " << sourceLength
                                 << " drawn " << start << "+" << length << (mirrored ? " mirrored" : "")
                                 << " clip " << clipStart << ".." << clipEnd;
    }
    MemImg_Release(&source);
  }
  MemImg_Release(&horizontalTarget);
  MemImg_Release(&verticalTarget);
}

// The scaled blit at the source's size unmirrored equals the unscaled blit; any blit with a
// narrowed draw area equals the full draw inside it and leaves the rest alone.
TEST_F(SoftBlitGeometry, CrossChecksBetweenTheBlits) {
  // Even rounds compare the unscaled blit on one target with the scaled blit at the source's size
  // on the other. Odd rounds compare a scaled draw over the full area with the same draw under a
  // narrowed one. Neither needs a table of expected pixels.
  SoftTest::RandomImages r(31);
  const int modes[] = {0, 1, 2, 3, 4, 10, 11};
  for (int round = 0; round < 400; ++round) {
    const int ct = r.Between(0, 1), kind = r.Between(0, 2);
    MEMIMG a = {}, b = {};
    MemImg_Setup(&a, 30, 30, 0, ct, 0, 0, 0);
    MemImg_Setup(&b, 30, 30, 0, ct, 0, 0, 0);
    for (int i = 0; i < a.base->pitch * 30; ++i) a.base->pixels[i] = static_cast<uint8_t>(r.Word());
    // Both targets must start from the same bytes, since blending reads the target and any
    // difference here would show up as a difference of the blits.
    std::memcpy(b.base->pixels, a.base->pixels, a.base->pitch * 30);
    MEMIMG source = r.MakeSource(ct, kind == 0, kind == 2, r.Between(1, 20), r.Between(1, 20));
    MEMIMG graph = r.Make(2, 0, 0, source.width, source.height);
    MemImg_BuildBlendGraphTable(r.Between(0, 255), r.Between(0, 255));
    MemImg_SetBlendMode(modes[r.Between(0, 6)], r.Between(0, 255));
    MemImg_SetDrawBright(r.Chance(50) ? 0xFFFFFF : r.Word());
    const MEMIMG* g = r.Chance(50) ? &graph : nullptr;
    const int transparent = r.Between(0, 1);
    const int x = r.Between(-10, 25), y = r.Between(-10, 25);
    const bool sameSize = round % 2 == 0;
    // In odd rounds the ends may lie up to 25 pixels to either side of the start, so mirrored and
    // empty rectangles occur too.
    IntRect rect = sameSize ? IntRect{x, y, x + source.width, y + source.height}
                            : IntRect{x, y, x + r.Between(-25, 25), y + r.Between(-25, 25)};
    // The left and top edges go up to 15 and the others start from 15, so the area may be empty
    // but is not reversed.
    IntRect narrow = {r.Between(0, 15), r.Between(0, 15), r.Between(15, 30), r.Between(15, 30)};
    Area(0, 0, 30, 30);
    if (sameSize) {
      MemImg_DrawAt(&a, &source, x, y, transparent, g);
    } else {
      MemImg_DrawStretched(&a, &source, &rect, transparent, g);
      Area(narrow.left, narrow.top, narrow.right, narrow.bottom);
    }
    // Taken before the second target is drawn on: outside the narrowed area its pixels must still
    // equal these bytes.
    std::vector<uint8_t> before(b.base->pixels, b.base->pixels + b.base->pitch * 30);
    MemImg_DrawStretched(&b, &source, &rect, transparent, g);
    for (int py = 0; py < 30; ++py) {
      for (int px = 0; px < 30; ++px) {
        // Inside the area the expected pixel comes from the first target, outside it from the
        // saved bytes. With equal sizes the area was not narrowed, so the whole target counts as
        // inside.
        bool inside =
            sameSize || (px >= narrow.left && px < narrow.right && py >= narrow.top && py < narrow.bottom);
        size_t at = py * b.base->pitch + px * (ct ? 4 : 2);
        uint32_t expected = 0, got = 0;
        std::memcpy(&expected, inside ? a.base->pixels + at : before.data() + at, ct ? 4 : 2);
        std::memcpy(&got, b.base->pixels + at, ct ? 4 : 2);
        ASSERT_EQ(got, expected) << "round " << round << " at " << px << "," << py;
      }
    }
    MemImg_Release(&a);
    MemImg_Release(&b);
    MemImg_Release(&source);
    MemImg_Release(&graph);
  }
}

// A blend graph of any colour type weighs each source pixel by its alpha byte (255 without alpha;
// one channel: its value, the high byte of 16), read at the pixel's own place in the graph however
// wide its pixels and its rows: each draw equals the same draw with those weights as a blend file.
// The graphs are views inside larger images, so their rows are longer than their pixels.
TEST(SoftBlitBlendGraph, EveryColourTypeWeighsByItsAlpha) {
  // weightByte is the offset of the weight inside one pixel: 3 for the alpha of a 32-bit pixel, 2
  // for the alpha that follows a 16-bit colour, and 1 for the high byte of a 16-bit channel. -1
  // stands for types that weigh every pixel with 255.
  struct GraphType {
    const char* what;
    int colorType, palette, alpha;
    int weightByte;  // -1: none, weight 255
  };
  const GraphType types[] = {
      {"32-bit with alpha", 1, 0, 1, 3},  {"32-bit without alpha", 1, 0, 0, -1},
      {"16-bit with alpha", 0, 0, 1, 2},  {"16-bit without alpha", 0, 0, 0, -1},
      {"palette", 1, 1, 0, -1},           {"8-bit one channel", 2, 0, 0, 0},
      {"16-bit one channel", 3, 0, 0, 1},
  };
  constexpr int kW = 7, kH = 3;
  MemImg_InitTables();
  std::mt19937 random(118);
  MEMIMG source = {};
  ASSERT_EQ(MemImg_Setup(&source, kW, kH, 0, 1, 0, 0, 0), 0);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) Store(source, x, y, random() & 0xFFFFFF);
  for (const GraphType& t : types) {
    SCOPED_TRACE(t.what);
    MEMIMG whole = {}, graph = {}, weights = {};
    // Three columns and two rows larger than the graph, so that the view starting at (1, 1) has
    // foreign random pixels around it. Reading with the wrong row length or corner picks up those
    // bytes and changes the result.
    ASSERT_EQ(MemImg_Setup(&whole, kW + 3, kH + 2, 0, t.colorType, t.palette, t.alpha, 0), 0);
    ASSERT_EQ(MemImg_Setup(&weights, kW, kH, 0, 2, 0, 0, 0), 0);
    for (int y = 0; y < whole.height; ++y)
      for (int i = 0; i < whole.base->pitch; ++i) whole.pixels[y * whole.base->pitch + i] = random() & 0xFF;
    MemImg_MakeSub(&graph, &whole, 1, 1, kW, kH);
    // Guards the point of the test: if the rows were as long as the pixels of the view, a blit
    // that ignores the pitch would go unnoticed.
    ASSERT_GT(graph.base->pitch, kW * graph.base->bytesPerPixel);
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        const uint8_t* pixel = graph.pixels + y * graph.base->pitch + x * graph.base->bytesPerPixel;
        // Writes down the weight that the blit should find in the graph. The second pass then uses
        // these bytes as a plain one-channel blend graph, and both passes go through the same
        // threshold table.
        weights.pixels[y * weights.base->pitch + x] = t.weightByte < 0 ? 255 : pixel[t.weightByte];
      }
    }
    MemImg_BuildBlendGraphTable(100, 80);
    MemImg_SetBlendMode(1, 200);
    MemImg_SetDrawBright(0xFFFFFF);
    const IntRect doubled = {8, 0, 8 + 2 * kW, 2 * kH};
    const MemImgPoint corners[4] = {{1, 8}, {15, 9}, {0, 20}, {17, 22}};
    MEMIMG drawn[2] = {};
    // Pass 0 draws with the graph under test and pass 1 with the extracted weights; all else is
    // the same. Four draws go onto each target, so the unscaled, scaled, rotated and free-quad
    // paths are all compared.
    for (int pass = 0; pass < 2; ++pass) {
      const MEMIMG* blend = pass == 0 ? &graph : &weights;
      MEMIMG& target = drawn[pass];
      ASSERT_EQ(MemImg_Setup(&target, 24, 24, 0, 1, 0, 0, 0), 0);
      // A repeating byte pattern in place of a flat colour, the same for both passes, because mode
      // 1 at 200 mixes the old target into the result.
      for (int i = 0; i < target.base->pitch * target.height; ++i) target.pixels[i] = static_cast<uint8_t>(i * 7);
      IntRect area = {0, 0, 24, 24};
      MemImg_SetDrawArea(&area);
      MemImg_DrawAt(&target, &source, 0, 0, 0, blend);
      MemImg_DrawStretched(&target, &source, &doubled, 0, blend);
      MemImg_DrawRotated(&target, &source, 12, 16, 0.3f, 1.5f, 1.5f, 0, 0, 0, blend);
      MemImg_DrawFreeQuad(&target, &source, corners, 0, blend);
    }
    // Counts over the whole buffer instead of stopping at the first byte, so a failure shows how
    // far the two results are apart.
    int differing = 0;
    for (int i = 0; i < drawn[0].base->pitch * drawn[0].height; ++i)
      differing += drawn[0].pixels[i] != drawn[1].pixels[i];
    EXPECT_EQ(differing, 0) << "bytes unlike the draws weighed by the alphas";
    // The view graph is released before whole, the image it lies in. Both targets go too, since
    // the next type sets up new ones; source is shared by the types and released after the loop.
    for (MEMIMG* image : {&drawn[0], &drawn[1], &graph, &whole, &weights}) MemImg_Release(image);
  }
  MemImg_Release(&source);
}

}  // namespace
