// The triangle rasteriser: every span variant against the slow reference on random triangles, the
// covered pixels of the walk's edge cases, the flat-colour formulas, and the refused triangles.

#include "media/soft/soft_triangle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "media/soft/mem_image.h"
#include "media/soft/mem_image_draw_state.h"
#include "media/soft/soft_free_quad.h"
#include "tests/media/soft/soft_reference.h"
#include "tests/media/soft/soft_test_images.h"
#include "tests/media/soft/soft_triangle_reference.h"

namespace {

using namespace DiVod;
using SoftReference::Canvas;
using SoftReference::DrawSettings;
using SoftReference::TriangleCorner;
using SoftTest::RandomImages;

constexpr int kTriangleModes[] = {0, 1, 2, 3, 4, 10, 11};

void ApplySettings(const DrawSettings& ds) {
  MemImg_SetBlendMode(ds.mode, ds.param);
  MemImg_SetDrawBright(ds.bright);
  IntRect area = {ds.area[0], ds.area[1], ds.area[2], ds.area[3]};
  MemImg_SetDrawArea(&area);
}

DrawSettings PlainSettings(int mode, int param, int width, int height) {
  DrawSettings ds = {mode, param, 0xFFFFFF, {0, 0, width, height}};
  ApplySettings(ds);
  return ds;
}

void Draw(MEMIMG* target, const MEMIMG* source, const std::array<TriangleCorner, 3>& c, int transparent,
          const MEMIMG* graph, uint32_t colour) {
  MemImgVertex v[3];
  for (int i = 0; i < 3; ++i) v[i] = {c[i].x, c[i].y, c[i].u, c[i].v};
  MemImg_DrawTexturedPolygon(target, source, v, transparent, graph, colour);
}

int TriangleMismatches(const MEMIMG& target, const Canvas& reference) {
  int count = 0;
  for (size_t i = 0; i < reference.bytes.size(); ++i) count += target.base->pixels[i] != reference.bytes[i];
  return count;
}

// A zeroed 32-bit target; flat mode 2 with colour blue 1 counts how often the walk wrote a pixel.
struct CountingTarget {
  MEMIMG image = {};
  CountingTarget(int width, int height) {
    MemImg_Setup(&image, width, height, 0, MemImgColor_32, 0, 0, 0);
    std::memset(image.base->pixels, 0, static_cast<size_t>(image.base->pitch) * image.base->height);
    PlainSettings(MemImgBlend_Add, 255, width, height);
  }
  ~CountingTarget() { MemImg_Release(&image); }
  void Add(const std::array<TriangleCorner, 3>& c) { Draw(&image, nullptr, c, 0, nullptr, 1); }
  int At(int x, int y) const { return image.pixels[static_cast<intptr_t>(y) * image.base->pitch + x * 4]; }
  // The columns written in row y, as text like "0-10" or "0-1" ("" when none).
  std::string Row(int y) const {
    std::string text;
    for (int x = 0; x < image.width; ++x) {
      if (At(x, y) == 0) continue;
      int end = x;
      while (end + 1 < image.width && At(end + 1, y) != 0) ++end;
      text += (text.empty() ? "" : ",") + std::to_string(x) + "-" + std::to_string(end);
      x = end;
    }
    return text;
  }
};

class SoftTriangle : public testing::Test {
 protected:
  void SetUp() override { MemImg_InitTables(); }
};

// Corners lie on the pixels' top-left corners and a pixel is covered when its centre lies inside:
// the hypotenuse passes through the centres (x + 0.5, 9 - x + 0.5), which belong to the triangle on
// its other side.
TEST_F(SoftTriangle, RightTriangleCoversThePixelsWhoseCentresLieInside) {
  CountingTarget t(16, 16);
  t.Add({{{0, 0, 0, 0}, {10, 0, 0, 0}, {0, 10, 0, 0}}});
  for (int y = 0; y < 9; ++y) EXPECT_EQ(t.Row(y), "0-" + std::to_string(8 - y)) << y;
  EXPECT_EQ(t.Row(9), "");
  EXPECT_EQ(t.Row(10), "");
}

TEST_F(SoftTriangle, EveryVertexOrderCoversTheSamePixels) {
  const std::array<TriangleCorner, 3> triangles[] = {
      {{{3, 2, 0, 0}, {20, 7, 0, 0}, {8, 18, 0, 0}}},    // middle corner right
      {{{12, 1, 0, 0}, {2, 9, 0, 0}, {17, 19, 0, 0}}},   // middle corner left
      {{{2, 3, 0, 0}, {19, 3, 0, 0}, {9, 17, 0, 0}}},    // flat top
      {{{10, 2, 0, 0}, {1, 15, 0, 0}, {21, 15, 0, 0}}},  // flat bottom
      {{{-3, -4, 0, 0}, {25, 6, 0, 0}, {4, 30, 0, 0}}},  // clipped on every side
  };
  for (const auto& tri : triangles) {
    std::vector<std::string> first;
    std::array<int, 3> order = {0, 1, 2};
    do {
      CountingTarget t(22, 20);
      t.Add({tri[order[0]], tri[order[1]], tri[order[2]]});
      std::vector<std::string> rows;
      for (int y = 0; y < 20; ++y) rows.push_back(t.Row(y));
      if (first.empty()) first = rows;
      EXPECT_EQ(rows, first) << tri[0].x << "," << tri[0].y << " order " << order[0] << order[1] << order[2];
    } while (std::next_permutation(order.begin(), order.end()));
  }
}

// Whether the centre of pixel (x, y) lies inside the convex polygon whose corners (in order round it)
// lie on pixel corners; a centre on a side counts when the point just right of it is inside.
bool CentreInside(const std::vector<std::array<int, 2>>& corners, int x, int y) {
  const size_t n = corners.size();
  int64_t area = 0;
  for (size_t i = 0; i < n; ++i) {
    const auto& a = corners[i];
    const auto& b = corners[(i + 1) % n];
    area += int64_t{a[0]} * b[1] - int64_t{b[0]} * a[1];
  }
  for (size_t i = 0; i < n; ++i) {
    const auto& a = corners[i];
    const auto& b = corners[(i + 1) % n];
    const int64_t ex = b[0] - a[0], ey = b[1] - a[1];
    const int64_t side = ex * (2 * int64_t{y} + 1 - 2 * a[1]) - ey * (2 * int64_t{x} + 1 - 2 * a[0]);
    const int64_t toward = side != 0 ? side : -ey;  // on the side: the point just right of it
    if (toward == 0 || (toward > 0) != (area > 0)) return false;
  }
  return true;
}

// A quadrangle drawn as the free quadrangle splits it, (p0, p1, p2) and (p1, p2, p3): every pixel
// whose centre lies inside is written exactly once, by one triangle or the other, and no other.
// Sides running down to the left and to the right, steep and shallow, odd and even sizes, and
// corners left of and above the target.
TEST_F(SoftTriangle, QuadranglesCoverEachPixelWhoseCentreLiesInsideOnce) {
  struct Case {
    const char* what;
    std::array<int, 2> p[4];  // top-left, top-right, bottom-left, bottom-right of the picture
  };
  const Case cases[] = {
      {"turned by 4/5, left side running down left past the left edge",
       {{6, 2}, {22, 14}, {-3, 14}, {13, 26}}},
      {"sheared, left side running down right", {{2, -2}, {9, 1}, {8, 11}, {15, 14}}},
      {"shallow top, steep sides", {{0, 5}, {17, 0}, {5, 18}, {22, 13}}},
      {"steep, one column wide per row", {{3, 0}, {5, 1}, {1, 20}, {3, 21}}},
      {"mirrored: the right corners first", {{9, 1}, {2, -2}, {15, 14}, {8, 11}}},
      {"upright, even, above and left of the target", {{-4, -3}, {10, -3}, {-4, 9}, {10, 9}}},
      {"upright, odd", {{1, 2}, {14, 2}, {1, 9}, {14, 9}}},
      {"turned 30 degrees about a whole pixel", {{-2, 3}, {10, -4}, {5, 15}, {17, 8}}},
  };
  constexpr int kSize = 32;
  for (const Case& c : cases) {
    CountingTarget t(kSize, kSize);
    auto corner = [&](int i) { return TriangleCorner{c.p[i][0], c.p[i][1], 0, 0}; };
    t.Add({corner(0), corner(1), corner(2)});
    t.Add({corner(1), corner(2), corner(3)});
    const std::vector<std::array<int, 2>> round = {c.p[0], c.p[1], c.p[3], c.p[2]};
    int wrong = 0, inside = 0;
    std::string first;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        const int want = CentreInside(round, x, y) ? 1 : 0;
        inside += want;
        if (t.At(x, y) != want && wrong++ == 0)
          first = std::to_string(x) + "," + std::to_string(y) + " written " + std::to_string(t.At(x, y));
      }
    EXPECT_GT(inside, 20) << c.what;
    EXPECT_EQ(wrong, 0) << c.what << ": first at " << first;
  }
}

// Corners above or left of the target: the rows whose centres the triangle spans run from the top
// corner's row to the row above the bottom corner's as they do inside (the last one holding a
// covered centre), and what shows is what the triangle covers moved inside by whole pixels.
TEST_F(SoftTriangle, CornersAboveOrLeftOfTheTarget) {
  struct Case {
    const char* what;
    std::array<TriangleCorner, 3> corners;
    int lastRow;
  };
  const Case cases[] = {
      {"flat bottom from y -1", {{{5, -1, 0, 0}, {0, 6, 0, 0}, {12, 6, 0, 0}}}, 5},
      {"middle corner right from y -1", {{{2, -1, 0, 0}, {14, 3, 0, 0}, {4, 8, 0, 0}}}, 7},
      {"y -3 with the middle corner left at y 2", {{{10, -3, 0, 0}, {0, 2, 0, 0}, {12, 8, 0, 0}}}, 7},
      {"flat top at y -2", {{{-1, -2, 0, 0}, {13, -2, 0, 0}, {6, 9, 0, 0}}}, 7},
      {"left corner at x -5", {{{-5, 3, 0, 0}, {9, 0, 0, 0}, {4, 10, 0, 0}}}, 9},
      {"middle corner left at x -7, y -4", {{{3, -9, 0, 0}, {-7, -4, 0, 0}, {11, 6, 0, 0}}}, 5},
  };
  constexpr int kMoveX = 9, kMoveY = 11;
  for (const Case& c : cases) {
    CountingTarget t(16, 12), moved(16 + kMoveX, 12 + kMoveY);
    t.Add(c.corners);
    std::array<TriangleCorner, 3> inside = c.corners;
    for (TriangleCorner& corner : inside) corner.x += kMoveX, corner.y += kMoveY;
    moved.Add(inside);
    int last = -1, twice = 0, different = 0;
    for (int y = 0; y < 12; ++y) {
      if (!t.Row(y).empty()) last = y;
      for (int x = 0; x < 16; ++x) {
        twice += t.At(x, y) > 1;
        different += t.At(x, y) != moved.At(x + kMoveX, y + kMoveY);
      }
    }
    EXPECT_EQ(last, c.lastRow) << c.what;
    EXPECT_EQ(twice, 0) << c.what;
    EXPECT_EQ(different, 0) << c.what;
    EXPECT_FALSE(t.Row(0).empty()) << c.what;
  }
}

TEST_F(SoftTriangle, TexelsOutsideTheSourceAreSkipped) {
  MEMIMG target = {}, source = {};
  MemImg_Setup(&target, 12, 12, 0, MemImgColor_32, 0, 0, 0);
  MemImg_Setup(&source, 4, 4, 0, MemImgColor_32, 0, 0, 0);
  std::memset(target.base->pixels, 0, static_cast<size_t>(target.base->pitch) * 12);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      uint32_t texel = 0x01000000u | (0x10 * (x + 1));
      std::memcpy(source.pixels + y * source.base->pitch + x * 4, &texel, 4);
    }
  PlainSettings(0, 0, 12, 12);
  // u runs from -1 at x 0, so x 0 (u -1) and x 5 on (u 4 = width) stay as they were.
  Draw(&target, &source, {{{0, 0, -1, 0}, {10, 0, 9, 0}, {0, 10, -1, 10}}}, 0, nullptr, 0);
  auto at = [&](int x) {
    uint32_t value;
    std::memcpy(&value, target.pixels + x * 4, 4);
    return value;
  };
  EXPECT_EQ(at(0), 0u);
  for (int x = 1; x <= 4; ++x) EXPECT_EQ(at(x), 0x01000000u | (0x10 * x)) << x;
  for (int x = 5; x <= 10; ++x) EXPECT_EQ(at(x), 0u) << x;
  MemImg_Release(&target);
  MemImg_Release(&source);
}

TEST_F(SoftTriangle, FlatColourFormulas) {
  struct Case {
    const char* what;
    int colorType, mode, param;
    uint32_t bright, colour, before, after;
  };
  const Case cases[] = {
      {"32-bit brightness red 128 scales red only, byte 3 from the colour", 1, 0, 0, 0x80FFFF, 0x5AFF00FF,
       0x11223344, 0x5A8000FF},
      {"32-bit white times white gives 254", 1, 4, 0, 0xFFFFFF, 0xFFFFFF, 0x00FFFFFF, 0x00FEFEFE},
      {"16-bit white times white gives 0xF7DE", 0, 4, 0, 0xFFFFFF, 0xFFFF, 0xFFFF, 0xF7DE},
      {"32-bit add: blue 1 to blue 255 carries into green", 1, 2, 255, 0xFFFFFF, 0x000001, 0x0000FF,
       0x000001FF},
      {"32-bit add: 1 + 1 in every channel", 1, 2, 255, 0xFFFFFF, 0x010101, 0x010101, 0x00010102},
      {"32-bit black minus black gives green 1 and red 1", 1, 3, 255, 0xFFFFFF, 0, 0, 0x00010100},
      {"16-bit black minus black gives red 1", 0, 3, 255, 0xFFFFFF, 0, 0, 0x0800},
      {"16-bit 0x1234 minus zero", 0, 3, 255, 0xFFFFFF, 0, 0x1234, 0x1A14},
      {"16-bit white plus white stays white", 0, 2, 255, 0xFFFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
      {"16-bit green 62 + 2 sets red 1", 0, 2, 255, 0xFFFFFF, 2 << 5, 62 << 5, 0x0800 | (62 << 5)},
      {"16-bit alpha 128: red 31 over 0 gives 15", 0, 1, 128, 0xFFFFFF, 31 << 11, 0, 15 << 11},
      {"alpha 0 leaves the target", 1, 1, 0, 0xFFFFFF, 0xFFFFFF, 0x123456, 0x123456},
      {"add 0 leaves the target", 1, 2, 0, 0xFFFFFF, 0xFFFFFF, 0x123456, 0x123456},
      {"subtract 0 leaves the target", 0, 3, 0, 0xFFFFFF, 0xFFFF, 0x1234, 0x1234},
      {"mode 5 draws nothing", 1, 5, 128, 0xFFFFFF, 0xFFFFFF, 0x123456, 0x123456},
      {"alpha 255 is a copy", 1, 1, 255, 0xFFFFFF, 0xAB010203, 0x123456, 0xAB010203},
  };
  for (const Case& c : cases) {
    MEMIMG target = {};
    MemImg_Setup(&target, 4, 4, 0, c.colorType, 0, 0, 0);
    const int bytes = c.colorType == 1 ? 4 : 2;
    for (int i = 0; i < 16; ++i)
      std::memcpy(target.pixels + (i / 4) * target.base->pitch + (i % 4) * bytes, &c.before, bytes);
    DrawSettings ds = {c.mode, c.param, c.bright, {0, 0, 4, 4}};
    ApplySettings(ds);
    Draw(&target, nullptr, {{{0, 0, 0, 0}, {3, 0, 0, 0}, {0, 3, 0, 0}}}, 1, nullptr, c.colour);
    uint32_t after = 0;
    std::memcpy(&after, target.pixels, bytes);
    EXPECT_EQ(after, c.after) << c.what;
    MemImg_Release(&target);
  }
}

// One texel drawn through the textured spans: the weights, the alpha forms and the shortcuts.
TEST_F(SoftTriangle, TexturedSpanFormulas) {
  enum Kind { Palette, Direct, Alpha };
  struct Case {
    const char* what;
    int colorType, kind, mode, param, transparent;
    uint32_t texel, before, after;  // texel: raw (palette: entry of index 0)
  };
  const Case cases[] = {
      {"16-bit multiply, alpha 255, flag set: white on white 0xF7DE", 0, Alpha, 4, 0, 1, 0xFFFFFF, 0xFFFF,
       0xF7DE},
      {"16-bit multiply, alpha 255, flag clear: 0xEFBD", 0, Alpha, 4, 0, 0, 0xFFFFFF, 0xFFFF, 0xEFBD},
      {"32-bit multiply, alpha 255, flag clear: 253", 1, Alpha, 4, 0, 0, 0xFFFFFFFF, 0xAAFFFFFF, 0xAAFDFDFD},
      {"32-bit multiply, alpha 0, flag set: black, byte 3 kept", 1, Alpha, 4, 0, 1, 0x00FFFFFF, 0xAA808080,
       0xAA000000},
      {"32-bit add, alpha 255, flag set: contribution 255", 1, Alpha, 2, 255, 1, 0xFF0000FF, 0, 0x000000FF},
      {"32-bit add, alpha 255, flag clear: contribution 253", 1, Alpha, 2, 255, 0, 0xFF0000FF, 0, 0x000000FD},
      {"16-bit add, alpha 255, flag set: red 31", 0, Alpha, 2, 255, 1, 0xFFF800, 0, 0xF800},
      {"16-bit add, alpha 255, flag clear: red 30", 0, Alpha, 2, 255, 0, 0xFFF800, 0, 0xF000},
      {"32-bit palette subtract at parameter 0 still runs", 1, Palette, 3, 0, 0, 0x00FFFFFF, 0x77123456,
       0x00133556},
      {"16-bit palette subtract at parameter 0: 0x1234 becomes 0x1A14", 0, Palette, 3, 0, 0, 0xFFFF, 0x1234,
       0x1A14},
      {"direct subtract at parameter 0 draws nothing", 1, Direct, 3, 0, 0, 0xFFFFFF, 0x77123456, 0x77123456},
      {"32-bit alpha blend 254: 255 over 0 gives 253", 1, Direct, 1, 254, 0, 0x0000FF, 0x55000000,
       0x550000FD},
      {"32-bit alpha blend 254, alpha 255, flag clear: 252", 1, Alpha, 1, 254, 0, 0xFF0000FF, 0, 0x000000FC},
      {"16-bit alpha blend 254: red 31 over 0 gives 30", 0, Direct, 1, 254, 0, 0xF800, 0, 0xF000},
      {"32-bit inverted at 255: black over 0 gives 254", 1, Direct, 10, 255, 0, 0, 0, 0x00FEFEFE},
      {"alpha blend 0 draws nothing", 1, Direct, 1, 0, 0, 0xFFFFFF, 0x123456, 0x123456},
      {"flag clear, alpha 0: copy leaves the target", 1, Alpha, 0, 0, 0, 0x00FFFFFF, 0x123456, 0x123456},
      {"flag set, alpha 255: copy with the alpha byte", 1, Alpha, 0, 0, 1, 0xFF102030, 0x123456, 0xFF102030},
  };
  for (const Case& c : cases) {
    MEMIMG target = {}, source = {};
    MemImg_Setup(&target, 4, 4, 0, c.colorType, 0, 0, 0);
    MemImg_Setup(&source, 1, 1, 0, c.colorType, c.kind == Palette, c.kind == Alpha, 0);
    const int targetBytes = c.colorType == 1 ? 4 : 2;
    for (int i = 0; i < 16; ++i)
      std::memcpy(target.pixels + (i / 4) * target.base->pitch + (i % 4) * targetBytes, &c.before,
                  targetBytes);
    if (c.kind == Palette) {
      source.pixels[0] = 0;
      std::memcpy(source.base->palette, &c.texel, targetBytes);
    } else {
      std::memcpy(source.pixels, &c.texel, c.kind == Alpha ? 4 : targetBytes);
    }
    source.base->useTransparentColor = 1;
    source.base->transparentColor = 0x12345;  // never matches
    DrawSettings ds = {c.mode, c.param, 0xFFFFFF, {0, 0, 4, 4}};
    ApplySettings(ds);
    Draw(&target, &source, {{{0, 0, 0, 0}, {3, 0, 1, 0}, {0, 3, 0, 1}}}, c.transparent, nullptr, 0);
    uint32_t after = 0;
    std::memcpy(&after, target.pixels, targetBytes);
    EXPECT_EQ(after, c.after) << c.what;
    MemImg_Release(&target);
    MemImg_Release(&source);
  }
}

// Flat triangles past the fixed point's range are refused here (their callers fill them by spans);
// textured ones past it are drawn (SoftTriangle.FreeQuadranglesPastTheFixedPointsRangeAreDrawn).
TEST_F(SoftTriangle, RefusedTriangles) {
  struct Case {
    const char* what;
    std::array<TriangleCorner, 3> corners;
    int graphWidth;  // 0: no graph
    bool textured;   // the textured draw is refused too
  };
  const Case cases[] = {
      {"collinear corners", {{{0, 0, 0, 0}, {5, 5, 0, 0}, {10, 10, 0, 0}}}, 0, true},
      {"all on one row", {{{0, 3, 0, 0}, {5, 3, 0, 0}, {10, 3, 0, 0}}}, 0, true},
      {"a corner beyond 8191", {{{0, 0, 0, 0}, {8192, 0, 0, 0}, {0, 8, 0, 0}}}, 0, false},
      {"a difference beyond 8191", {{{-8000, 0, 0, 0}, {8000, 0, 0, 0}, {0, 8, 0, 0}}}, 0, false},
      {"a texel coordinate beyond 8191", {{{0, 0, 0, 0}, {8, 0, 9000, 0}, {0, 8, 0, 0}}}, 0, true},
      {"a blend graph narrower than the source", {{{0, 0, 0, 0}, {8, 0, 4, 0}, {0, 8, 0, 4}}}, 3, true},
  };
  for (const Case& c : cases) {
    MEMIMG target = {}, source = {}, graph = {};
    MemImg_Setup(&target, 10, 10, 0, MemImgColor_32, 0, 0, 0);
    MemImg_Setup(&source, 4, 4, 0, MemImgColor_32, 0, 0, 0);
    std::memset(target.base->pixels, 0, static_cast<size_t>(target.base->pitch) * 10);
    std::memset(source.base->pixels, 0x77, static_cast<size_t>(source.base->pitch) * 4);
    if (c.graphWidth) MemImg_Setup(&graph, c.graphWidth, 4, 0, MemImgColor_8OneChannel, 0, 0, 0);
    PlainSettings(0, 0, 10, 10);
    if (c.textured) Draw(&target, &source, c.corners, 0, c.graphWidth ? &graph : nullptr, 0);
    if (!c.graphWidth && c.corners[1].u < 8192) Draw(&target, nullptr, c.corners, 0, nullptr, 0xFFFFFF);
    bool untouched =
        std::all_of(target.base->pixels, target.base->pixels + static_cast<size_t>(target.base->pitch) * 10,
                    [](uint8_t b) { return b == 0; });
    EXPECT_TRUE(untouched) << c.what;
    MemImg_Release(&target);
    MemImg_Release(&source);
    MemImg_Release(&graph);
  }
}

// A free-transformed picture whose corners lie past the fixed point's +-8191 (zoomed far beyond the
// screen), as both hardware renderers draw it, is drawn, clipped to the target: a 4 x 4 source
// whose texels are k x k pixels, laid around a 10 x 10 target so that its texel boundaries 1 | 2
// fall at x = 5 and y = 5, shows texel (1 or 2, 1 or 2) in each quarter of the target, every pixel
// once; a half turn of it (its corners given from the bottom right) the texels (2 or 1, 2 or 1).
// Before, such a quadrangle drew nothing.
TEST_F(SoftTriangle, FreeQuadranglesPastTheFixedPointsRangeAreDrawn) {
  struct Case {
    const char* what;
    int k;
    bool halfTurn;
  };
  const Case cases[] = {
      {"texels of 2,100 pixels: corners at -+8395", 2100, false},
      {"texels of 5,000 pixels: corners at -+9995", 5000, false},
      {"texels of 5,000 pixels, a half turn", 5000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MEMIMG target = {}, source = {};
    MemImg_Setup(&target, 10, 10, 0, MemImgColor_32, 0, 0, 0);
    MemImg_Setup(&source, 4, 4, 0, MemImgColor_32, 0, 0, 0);
    std::memset(target.base->pixels, 0, static_cast<size_t>(target.base->pitch) * 10);
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 4; ++x) {
        const uint32_t texel = 0x00800000u | (x << 8) | y;
        std::memcpy(source.pixels + y * source.base->pitch + x * 4, &texel, 4);
      }
    }
    PlainSettings(0, 0, 10, 10);
    const int low = 5 - 2 * c.k, high = 5 + 2 * c.k;
    const MemImgPoint upright[4] = {{low, low}, {high, low}, {low, high}, {high, high}};
    const MemImgPoint turned[4] = {upright[3], upright[2], upright[1], upright[0]};
    MemImg_DrawFreeQuad(&target, &source, c.halfTurn ? turned : upright, 0, nullptr);
    for (int y = 0; y < 10; ++y) {
      for (int x = 0; x < 10; ++x) {
        uint32_t pixel = 0;
        std::memcpy(&pixel, target.pixels + y * target.base->pitch + x * 4, 4);
        const uint32_t column = c.halfTurn ? (x < 5 ? 2 : 1) : (x < 5 ? 1 : 2);
        const uint32_t row = c.halfTurn ? (y < 5 ? 2 : 1) : (y < 5 ? 1 : 2);
        EXPECT_EQ(pixel, 0x00800000u | (column << 8) | row) << "at " << x << ", " << y;
      }
    }
    MemImg_Release(&target);
    MemImg_Release(&source);
  }
}

// Quadrangles drawn upright at one texel per pixel take runs of consecutive texels; texel columns
// starting left of the source (u below 0 wraps in the unsigned walk) or running past its right
// edge must still be skipped pixel for pixel, with any clip.
TEST_F(SoftTriangle, UprightOneToOneQuadranglesMatchTheReference) {
  RandomImages r(16384);
  for (int ct = 0; ct < 2; ++ct) {
    for (int kind = 0; kind < 3; ++kind) {
      for (int mode : kTriangleModes) {
        for (int round = 0; round < 24; ++round) {
          const bool graph = r.Chance(40);
          MEMIMG target = r.Make(ct, 0, 0, 37, 23);
          const int sw = r.Between(1, 30), sh = r.Between(1, 20);
          MEMIMG source = r.MakeSource(ct, kind == 0, kind == 2, sw, sh), graphImage = {};
          if (graph) {
            graphImage = r.Make(2, 0, 0, sw, sh);
            const int border = r.Between(0, 255), range = r.Between(0, 255);
            MemImg_BuildBlendGraphTable(border, range);
            SoftReference::BuildThreshold(border, range);
          }
          const int params[] = {0, 128, 255, r.Between(0, 255)};
          DrawSettings ds = {mode, params[r.Between(0, 3)], 0xFFFFFF, {0, 0, 37, 23}};
          if (r.Chance(50)) ds.bright = (r.Word() & 0xFFFFFF) ^ 1;
          if (r.Chance(30)) ds.area[0] = r.Between(0, 20), ds.area[2] = r.Between(ds.area[0], 37);
          ApplySettings(ds);
          const int w = r.Between(1, 36), h = r.Between(1, 20);
          const int x = r.Between(-w, 36), y = r.Between(-h, 22);
          const int u = r.Chance(70) ? r.Between(-w - 2, sw) : r.Between(-8192 + w, 8191 - w);
          const int v = r.Between(-2, sh);
          const std::array<TriangleCorner, 3> halves[2] = {
              {{{x, y, u, v}, {x + w, y, u + w, v}, {x, y + h, u, v + h}}},
              {{{x + w, y, u + w, v}, {x, y + h, u, v + h}, {x + w, y + h, u + w, v + h}}}};
          const int transparent = r.Chance(50) ? 1 : 0;
          Canvas reference = Canvas::Of(target);
          const MEMIMG* graphPtr = graph ? &graphImage : nullptr;
          for (const auto& c : halves) {
            SoftReference::Triangle(reference, ds, target, &source, c.data(), transparent, graphPtr, 0);
            Draw(&target, &source, c, transparent, graphPtr, 0);
          }
          ASSERT_EQ(TriangleMismatches(target, reference), 0)
              << (ct ? "32-bit" : "16-bit") << " kind " << kind << " mode " << mode << " round " << round
              << " at " << x << "," << y << " size " << w << "x" << h << " texel " << u << "," << v;
          MemImg_Release(&target);
          MemImg_Release(&source);
          MemImg_Release(&graphImage);
        }
      }
    }
  }
}

// Random triangles over small targets, every source kind and mode, against the reference.
TEST_F(SoftTriangle, EveryVariantMatchesTheReference) {
  RandomImages r(20261212);
  for (int ct = 0; ct < 2; ++ct) {
    for (int kind = -1; kind < 3; ++kind) {  // -1: flat colour
      for (int mode : kTriangleModes) {
        for (int round = 0; round < 160; ++round) {
          const bool graph = kind >= 0 && r.Chance(40);
          const bool white = r.Chance(50);
          MEMIMG target = r.Make(ct, 0, 0, 37, 23);
          const int sw = r.Between(1, 40), sh = r.Between(1, 40);
          MEMIMG source = {}, graphImage = {};
          if (kind >= 0) source = r.MakeSource(ct, kind == 0, kind == 2, sw, sh);
          if (graph) {
            graphImage = r.Make(2, 0, 0, sw + r.Between(0, 3), sh + r.Between(0, 3));
            const int border = r.Between(0, 255), range = r.Between(0, 255);
            MemImg_BuildBlendGraphTable(border, range);
            SoftReference::BuildThreshold(border, range);
          }
          const int params[] = {0, 1, 128, 254, 255, r.Between(0, 255)};
          DrawSettings ds = {mode, params[r.Between(0, 5)], 0xFFFFFF, {0, 0, 37, 23}};
          if (!white) ds.bright = r.Chance(10) ? 0 : (r.Word() & 0xFFFFFF) ^ (r.Chance(50) ? 0 : 0x010000);
          if (!white && SoftReference::IsWhite(ds.bright)) ds.bright ^= 1;
          if (r.Chance(30)) {
            ds.area[0] = r.Between(0, 20), ds.area[1] = r.Between(0, 12);
            ds.area[2] = r.Between(ds.area[0], 37), ds.area[3] = r.Between(ds.area[1], 23);
          }
          ApplySettings(ds);
          std::array<TriangleCorner, 3> c;
          for (auto& corner : c) {
            corner = {r.Between(-20, 60), r.Between(-20, 60), r.Between(-3, sw + 3), r.Between(-3, sh + 3)};
          }
          switch (r.Between(0, 5)) {
            case 0:
              c[1].y = c[0].y;
              break;  // a flat edge
            case 1:
              c[2].y = c[1].y;
              break;
            case 2:
              c[2].x = c[0].x;
              break;  // two corners sharing the leftmost X
            case 3:
              c[2] = {2 * c[1].x - c[0].x, 2 * c[1].y - c[0].y, c[2].u, c[2].v};
              break;  // collinear
            default:
              break;
          }
          const int transparent = r.Chance(50) ? r.Between(1, 3) : 0;
          const uint32_t colour = ct == 1 ? r.Word() : (r.Word() & 0xFFFF);
          Canvas reference = Canvas::Of(target);
          const MEMIMG* sourcePtr = kind >= 0 ? &source : nullptr;
          const MEMIMG* graphPtr = graph ? &graphImage : nullptr;
          SoftReference::Triangle(reference, ds, target, sourcePtr, c.data(), transparent, graphPtr, colour);
          Draw(&target, sourcePtr, c, transparent, graphPtr, colour);
          ASSERT_EQ(TriangleMismatches(target, reference), 0)
              << (ct ? "32-bit" : "16-bit") << " kind " << kind << " mode " << mode << " param " << ds.param
              << " graph " << graph << " bright " << ds.bright << " transparent " << transparent << " round "
              << round << " corners " << c[0].x << "," << c[0].y << " " << c[1].x << "," << c[1].y << " "
              << c[2].x << "," << c[2].y;
          MemImg_Release(&target);
          MemImg_Release(&source);
          MemImg_Release(&graphImage);
        }
      }
    }
  }
}

}  // namespace
