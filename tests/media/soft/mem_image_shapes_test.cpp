// Boxes, lines, circles and ovals: their pixels, their multiplicity and their clipping.

#include "media/soft/mem_image_shapes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <windows.h>

#include "media/base/memory.h"
#include "media/soft/mem_image_draw_state.h"
#include "tests/media/base/log_capture.h"

namespace {

using namespace DiVod;

// A black 32-bit canvas. Drawing in mode 2 with colour 1 adds 1 to a pixel per draw, so each
// pixel counts how often a shape drew it.
class ShapeCanvas {
 public:
  // Besides the image, this sets the draw area, blend mode and brightness, which are global. The
  // canvas built last therefore decides the state for all canvases, and a test that wants another
  // mode or area must set it after its last construction. Colour type 1 gives 32-bit pixels and 0
  // gives 16-bit ones.
  ShapeCanvas(int width, int height, int colorType = 1) {
    MemImg_InitTables();
    MemImg_Setup(&image_, width, height, 0, colorType, 0, 0, 0);
    MemImg_FillArea(&image_, nullptr, 0);
    SetArea(0, 0, width, height);
    MemImg_SetBlendMode(2, 255);
    MemImg_SetDrawBright(0xFFFFFF);
  }
  ~ShapeCanvas() { MemImg_Release(&image_); }

  void SetArea(int left, int top, int right, int bottom) {
    IntRect area = {left, top, right, bottom};
    MemImg_SetDrawArea(&area);
  }
  MEMIMG* image() { return &image_; }
  // Copies only the bytes of one pixel into a zeroed value, so a 16-bit pixel comes back with its
  // upper half clear. The coordinates are not checked and must lie inside the image.
  uint32_t At(int x, int y) const {
    uint32_t value = 0;
    std::memcpy(&value, image_.pixels + y * image_.base->pitch + x * image_.base->bytesPerPixel,
                image_.base->bytesPerPixel);
    return value;
  }
  // Drawn pixels, relative to (cx, cy), with their counts.
  std::map<std::pair<int, int>, int> Drawn(int cx, int cy) const {
    std::map<std::pair<int, int>, int> drawn;
    for (int y = 0; y < image_.height; ++y) {
      for (int x = 0; x < image_.width; ++x) {
        // The pixel value serves as the count, which holds only for colour 1 in the constructor's
        // mode 2: blue adds exactly, so two draws read as 2. After another mode or colour only the
        // positions mean anything. Undrawn pixels have no entry.
        if (At(x, y)) drawn[{x - cx, y - cy}] = static_cast<int>(At(x, y));
      }
    }
    return drawn;
  }
  // Per drawn row from the top: its width (filled shapes are one span per row).
  std::vector<int> RowWidths() const {
    std::vector<int> widths;
    for (int y = 0; y < image_.height; ++y) {
      int count = 0;
      // Counts drawn pixels rather than the distance between the outer ones, so a gap in a span
      // would show as a smaller width. Blank rows are left out, so the list does not tell where
      // the shape starts.
      for (int x = 0; x < image_.width; ++x) count += At(x, y) != 0;
      if (count) widths.push_back(count);
    }
    return widths;
  }
  std::vector<uint8_t> Bytes() const {
    // Takes whole rows by their pitch, not just the visible width, so comparisons also cover the
    // fourth byte of each pixel and whatever the pitch spans beyond the width.
    return std::vector<uint8_t>(image_.base->pixels,
                                image_.base->pixels + image_.base->pitch * image_.height);
  }

 private:
  MEMIMG image_ = {};
};

// Expects odd widths, a centre column with equal arms: 5 becomes 2. An even width would lose its
// extra pixel, as 4 gives 1 just like 3.
std::vector<int> HalfWidths(const std::vector<int>& widths) {
  std::vector<int> halves;
  for (int w : widths) halves.push_back((w - 1) / 2);
  return halves;
}

TEST(SoftCircle, FilledRowsHaveTheMidpointWidths) {
  struct Case {
    const char* name;
    int radius, evenWidth, evenHeight;
    std::vector<int> widths;
  };
  // The even flags shrink the shape by one column or one row. For radius 2 the widths 3, 5, 5, 5,
  // 3 become 2, 4, 4, 4, 2 with an even width, while an even height drops one of the three middle
  // rows.
  const Case cases[] = {
      {"r 0", 0, 0, 0, {1}},
      {"r 1", 1, 0, 0, {1, 3, 1}},
      {"r 2", 2, 0, 0, {3, 5, 5, 5, 3}},
      {"r 3", 3, 0, 0, {3, 5, 7, 7, 7, 5, 3}},
      {"r 4", 4, 0, 0, {3, 7, 7, 9, 9, 9, 7, 7, 3}},
      {"r 5", 5, 0, 0, {5, 7, 9, 11, 11, 11, 11, 11, 9, 7, 5}},
      {"r 2 even width", 2, 1, 0, {2, 4, 4, 4, 2}},
      {"r 2 even height", 2, 0, 1, {3, 5, 5, 3}},
  };
  for (const Case& c : cases) {
    ShapeCanvas canvas(20, 20);
    MemImg_DrawCircle(canvas.image(), 10, 10, c.radius, 1, 1, c.evenWidth, c.evenHeight);
    EXPECT_EQ(canvas.RowWidths(), c.widths) << c.name;
    for (const auto& [at, count] : canvas.Drawn(10, 10)) EXPECT_EQ(count, 1) << c.name;
  }
  ShapeCanvas evenWidth(20, 20);
  MemImg_DrawCircle(evenWidth.image(), 10, 10, 2, 1, 1, 7, 0);  // any non-zero flag counts as 1
  // The column lost to an even width is on the right: the middle row of radius 2 is four wide and
  // ends at 1 instead of 2.
  EXPECT_EQ(evenWidth.Drawn(10, 10).count({1, 0}), 1u);
  EXPECT_EQ(evenWidth.Drawn(10, 10).count({2, 0}), 0u);
}

TEST(SoftCircle, OutlineDrawsItsDiagonalPixelsTwice) {
  struct Case {
    const char* name;
    int radius;
    size_t pixels;
    int draws;
    std::vector<std::pair<int, int>> twice;
  };
  // A pixel or draw count of 0 means that the total is not checked, as for radius 4, where only
  // the doubled diagonals are. For radius 3, twelve pixels drawn once and four drawn twice make 20
  // draws on 16 pixels.
  const Case cases[] = {
      {"r 0: the centre four times", 0, 1, 4, {}},
      {"r 1: four arms", 1, 4, 4, {}},
      {"r 2: twelve once", 2, 12, 12, {}},
      {"r 3: 20 draws on 16 pixels", 3, 16, 20, {{2, 2}, {-2, 2}, {2, -2}, {-2, -2}}},
      {"r 4", 4, 0, 0, {{3, 3}, {-3, 3}, {3, -3}, {-3, -3}}},
      {"r 5: 28 once", 5, 28, 28, {}},
  };
  for (const Case& c : cases) {
    ShapeCanvas canvas(20, 20);
    MemImg_DrawCircle(canvas.image(), 10, 10, c.radius, 1, 0, 0, 0);
    auto drawn = canvas.Drawn(10, 10);
    int draws = 0;
    for (const auto& [at, count] : drawn) draws += count;
    if (c.pixels) {
      EXPECT_EQ(drawn.size(), c.pixels) << c.name;
    }
    if (c.draws) {
      EXPECT_EQ(draws, c.draws) << c.name;
    }
    // Indexing the map adds an entry for a pixel that was never drawn, which then fails as 0
    // against 2. This has to come after the size check above, which such entries would upset.
    for (const auto& at : c.twice)
      EXPECT_EQ(drawn[at], 2) << c.name << " at " << at.first << "," << at.second;
    EXPECT_EQ(drawn.count({0, 0}), c.radius == 0 ? 1u : 0u) << c.name;
  }
}

TEST(SoftCircle, RepeatedDrawsBlendAgain) {
  ShapeCanvas canvas(5, 5);
  MemImg_SetBlendMode(1, 128);
  // A radius of 0 as an outline draws the centre four times, and in a blending mode each draw
  // counts. The steps are 127, 64, 32 and 16, each half of the gap left to 255, rounded down; a
  // single draw would stop at 127.
  MemImg_DrawCircle(canvas.image(), 2, 2, 0, 0xFF, 0, 0, 0);
  EXPECT_EQ(canvas.At(2, 2) & 0xFF, 239u);  // 127, 191, 223, 239
}

TEST(SoftCircle, ClipsSpansToTheDrawArea) {
  ShapeCanvas bottom(40, 40);
  // The centre lies on the last row, so only rows 36 to 39 remain: the first four of the widths 3,
  // 5, 7, 7, 7, 5, 3. The widest row runs from x 17 to 23.
  MemImg_DrawCircle(bottom.image(), 20, 39, 3, 1, 1, 0, 0);
  EXPECT_EQ(bottom.RowWidths(), (std::vector<int>{3, 5, 7, 7}));
  EXPECT_EQ(bottom.At(17, 39), 1u);
  EXPECT_EQ(bottom.At(23, 39), 1u);
  ShapeCanvas right(40, 40);
  // The centre lies two columns past the last one, 41 being the first of them, so only the
  // leftmost column of the circle, x = 39, falls on the canvas. Three rows reach that far, the
  // ones with the full half width of 3.
  MemImg_DrawCircle(right.image(), 42, 20, 3, 1, 1, 0, 0);
  auto drawn = right.Drawn(0, 0);
  EXPECT_EQ(drawn.size(), 3u);
  for (int y = 19; y <= 21; ++y) EXPECT_EQ(drawn.count({39, y}), 1u);
}

TEST(SoftOval, FilledRowsHaveTheirHalfWidths) {
  struct Case {
    const char* name;
    int rx, ry;
    std::vector<int> halves;
  };
  // Each list holds 2 * ry + 1 half widths from top to bottom, with rx in the middle. The negative
  // radius has no list because it is compared with its positive twin instead.
  const Case cases[] = {
      {"10 x 5", 10, 5, {2, 6, 8, 9, 10, 10, 10, 9, 8, 6, 2}},
      {"5 x 10", 5, 10, {1, 2, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 5, 4, 4, 4, 4, 3, 3, 2, 1}},
      {"12 x 3", 12, 3, {1, 9, 11, 12, 11, 9, 1}},
      {"2 x 1", 2, 1, {0, 2, 0}},
      {"1 x 2", 1, 2, {0, 0, 1, 0, 0}},
      {"1 x 1", 1, 1, {0, 1, 0}},
      {"-5 x 3 as 5 x 3", -5, 3, {}},
  };
  for (const Case& c : cases) {
    ShapeCanvas canvas(40, 40);
    MemImg_DrawOval(canvas.image(), 20, 20, c.rx, c.ry, 1, 1, 0, 0);
    if (c.rx < 0) {
      // Building this canvas sets the global draw state again, but to the same values, and the
      // first oval is already drawn by then.
      ShapeCanvas positive(40, 40);
      MemImg_DrawOval(positive.image(), 20, 20, -c.rx, c.ry, 1, 1, 0, 0);
      EXPECT_EQ(canvas.Bytes(), positive.Bytes()) << c.name;
      continue;
    }
    EXPECT_EQ(HalfWidths(canvas.RowWidths()), c.halves) << c.name;
    auto drawn = canvas.Drawn(20, 20);
    // Half widths alone do not say where the shape lies, so its top and its left end are checked
    // against the centre.
    EXPECT_EQ(drawn.count({0, -c.ry}), 1u) << c.name;
    EXPECT_EQ(drawn.count({-c.rx, 0}), 1u) << c.name;
    for (const auto& [at, count] : drawn) EXPECT_EQ(count, 1) << c.name;
  }
}

TEST(SoftOval, OutlinePixelsAndTheirMultiplicity) {
  struct Case {
    const char* name;
    int rx, ry;
    size_t pixels;
    std::vector<std::pair<std::pair<int, int>, int>> counts;
  };
  // An oval of height radius 1 is so flat that its outline fills row 0 apart from the centre. For
  // 6 x 1 that is twelve pixels there plus one above and one below, 14 in all. The tips at 6 and
  // -6 are drawn once, while the listed pixels between them are drawn twice.
  const Case cases[] = {
      {"1 x 1: four arms", 1, 1, 4, {{{0, 0}, 0}, {{1, 0}, 1}, {{0, -1}, 1}}},
      {"2 x 1", 2, 1, 6, {{{2, 0}, 1}, {{-2, 0}, 1}, {{1, 0}, 2}, {{-1, 0}, 2}, {{0, 1}, 1}, {{0, 0}, 0}}},
      {"6 x 1",
       6,
       1,
       14,
       {{{6, 0}, 1}, {{-6, 0}, 1}, {{3, 0}, 2}, {{-5, 0}, 2}, {{1, 0}, 2}, {{0, -1}, 1}, {{0, 0}, 0}}},
      {"10 x 5: 52 once", 10, 5, 52, {}},
      {"12 x 3: 54 pixels", 12, 3, 54, {{{11, 0}, 2}, {{-11, 0}, 2}}},
  };
  for (const Case& c : cases) {
    ShapeCanvas canvas(40, 40);
    MemImg_DrawOval(canvas.image(), 20, 20, c.rx, c.ry, 1, 0, 0, 0);
    auto drawn = canvas.Drawn(20, 20);
    EXPECT_EQ(drawn.size(), c.pixels) << c.name;
    for (const auto& [at, count] : c.counts) {
      // Looks before indexing, so that a pixel without an entry reads as 0 and the map stays
      // unchanged. An expected count of 0 thus asserts that the pixel was left alone.
      EXPECT_EQ(drawn.count(at) ? drawn[at] : 0, count) << c.name << " at " << at.first << "," << at.second;
    }
    // Only the 10 x 5 case meets this condition. Another case with an empty count list would have
    // just its number of pixels checked.
    if (c.counts.empty() && c.pixels == 52) {
      for (const auto& [at, count] : drawn) EXPECT_EQ(count, 1) << c.name;
    }
  }
}

TEST(SoftOval, EqualRadiiCoverTheCircleUpToRadius64) {
  for (int fill = 0; fill < 2; ++fill) {
    for (int r = 1; r <= 64; ++r) {
      // With the centre at 70 and a radius of at most 64 the shapes span 6 to 134, so they stay
      // clear of the edges and clipping plays no part.
      ShapeCanvas circle(140, 140), oval(140, 140);
      MemImg_DrawCircle(circle.image(), 70, 70, r, 1, fill, 0, 0);
      MemImg_DrawOval(oval.image(), 70, 70, r, r, 1, fill, 0, 0);
      std::set<std::pair<int, int>> circlePixels, ovalPixels;
      // Only positions are kept for the circle, because its outline may draw a pixel twice, as
      // radius 3 does on its diagonals, while the oval must draw each pixel once.
      for (const auto& [at, count] : circle.Drawn(70, 70)) circlePixels.insert(at);
      for (const auto& [at, count] : oval.Drawn(70, 70)) {
        ovalPixels.insert(at);
        ASSERT_EQ(count, 1) << "oval draws each pixel once, r " << r;
      }
      ASSERT_EQ(ovalPixels, circlePixels) << (fill ? "filled" : "outline") << " r " << r;
    }
  }
}

TEST(SoftOval, ClipsLikeTheCircle) {
  ShapeCanvas circle(40, 40), oval(40, 40);
  MemImg_DrawCircle(circle.image(), 20, 39, 3, 1, 1, 0, 0);
  MemImg_DrawOval(oval.image(), 20, 39, 3, 3, 1, 1, 0, 0);
  EXPECT_EQ(oval.Bytes(), circle.Bytes());
}

// A circle computes no square: it is drawn up to the radius whose 4r, the widest value of its
// walk, still fits in 32 bits, past the radius of 46,340 that bounds the ovals' squares. A filled
// one around the canvas covers every pixel once; an outline whose top passes through row 5 draws
// that row's ten pixels, once each, and nothing else (its top is flat over far more than ten
// columns).
TEST(SoftCircle, RadiiPastTheOvalsSquareBoundAreDrawn) {
  struct Case {
    const char* name;
    int radius;
    bool filled;
  };
  // 46,341 is the first radius whose square, 2,147,488,281, exceeds the largest 32-bit int,
  // 2,147,483,647. The last case has a radius of 536,870,911, whose fourfold value of
  // 2,147,483,644 still fits.
  const Case cases[] = {
      {"filled, 46,341", 46341, true},
      {"outline, 46,341", 46341, false},
      {"filled, 50,000", 50000, true},
      {"outline, 1,000,000", 1000000, false},
      {"filled, the last radius whose 4r fits in 32 bits", INT32_MAX / 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShapeCanvas canvas(10, 10);
    // An outline is centred one radius below row 5, so that its top touches that row. Five columns
    // from the centre the arc of the smallest radius here has dropped by 25 / (2 * 46341), less
    // than 0.0003 of a pixel, so the row stays unbroken.
    const int centreY = c.filled ? 5 : 5 + c.radius;
    MemImg_DrawCircle(canvas.image(), 5, centreY, c.radius, 1, c.filled ? 1 : 0, 0, 0);
    std::map<std::pair<int, int>, int> expected;
    for (int y = 0; y < 10; ++y) {
      for (int x = 0; x < 10; ++x) {
        if (c.filled || y == 5) expected[{x, y}] = 1;
      }
    }
    // Comparing whole maps checks positions and counts together, so a stray pixel or a second draw
    // fails as well.
    EXPECT_EQ(canvas.Drawn(0, 0), expected);
  }
}

// The memory dump taken at the first pixel a filled circle writes: the target's pixels lie on a
// guard page, whose fault stops the drawer while its drawn-row flags are held.
std::vector<std::string> g_dumpAtFirstPixel;
LONG WINAPI DumpAtTheGuardPage(EXCEPTION_POINTERS* exception) {
  // Faults of other kinds are passed on to the next handler. Windows clears the guard bit on the
  // first access, so the retried write succeeds and the report is collected once per guarded page.
  if (exception->ExceptionRecord->ExceptionCode != STATUS_GUARD_PAGE_VIOLATION) return EXCEPTION_CONTINUE_SEARCH;
  // The handler runs on the faulting thread in the middle of the drawer's write, so the blocks the
  // drawer holds at that moment are still allocated and appear in the dump.
  TestSupport::LogCapture log;
  Mem_DumpAll();
  std::istringstream report(log.Text());
  for (std::string line; std::getline(report, line);) g_dumpAtFirstPixel.push_back(line);
  return EXCEPTION_CONTINUE_EXECUTION;  // the guard is gone: the write goes on
}

// A filled circle's drawn-row flags (one byte per row down to the clip's bottom, 16 here) are
// listed under the drawing functions' tag, ReRerUdaDrawFunction3, while it draws, not under the
// source file's name.
TEST(SoftCircle, TheDrawnRowFlagsCarryTheDrawingFunctionsTag) {
  ShapeCanvas canvas(16, 16);
  MEMIMG* target = canvas.image();
  SYSTEM_INFO system = {};
  GetSystemInfo(&system);
  const size_t bytes = static_cast<size_t>(target->base->pitch) * 16;
  // The 16 rows must fit into the single page allocated below, since the drawer will write to that
  // page in place of the image's own memory.
  ASSERT_LE(bytes, system.dwPageSize);
  uint8_t* guarded =
      static_cast<uint8_t*>(VirtualAlloc(nullptr, system.dwPageSize, MEM_COMMIT, PAGE_READWRITE | PAGE_GUARD));
  ASSERT_NE(guarded, nullptr);
  // The image's own pointer is kept so that it can be put back before the canvas releases the
  // image. The drawer addresses its rows through this field, which is what leads its first write
  // to the guard page.
  uint8_t* own = target->pixels;
  target->pixels = guarded;
  g_dumpAtFirstPixel.clear();
  // The argument 1 puts the handler at the front of the chain. It is installed just around the
  // draw, so that no other access in the test reaches it.
  void* handler = AddVectoredExceptionHandler(1, DumpAtTheGuardPage);
  MemImg_DrawCircle(target, 8, 8, 3, 1, 1, 0, 0);
  RemoveVectoredExceptionHandler(handler);
  target->pixels = own;
  VirtualFree(guarded, 0, MEM_RELEASE);
  // An ASSERT leaves the test at once, so this one comes after the handler is removed, the pointer
  // restored and the page freed.
  ASSERT_FALSE(g_dumpAtFirstPixel.empty()) << "the drawer wrote no pixel";
  int tagged = 0;
  // The tag has 21 characters and the dump keeps the last 17, which drops the leading ReRe. The
  // prefix and the trailing blank in the search text make it match the whole shown tag, not a part
  // of a longer one.
  for (const std::string& line : g_dumpAtFirstPixel) {
    // The dump shows the last 17 characters of a block's tag.
    if (line.find("file:rUdaDrawFunction3 ") != std::string::npos) {
      ++tagged;
      EXPECT_NE(line.find("user size:        16("), std::string::npos) << line;
    }
  }
  std::string dump;
  for (const std::string& line : g_dumpAtFirstPixel) dump += line + "\n";
  EXPECT_EQ(tagged, 1) << dump;
}

// Shapes that cannot be drawn, or must be refused, leave every byte as it was.
TEST(SoftShapes, RefusalsLeaveTheTargetByteIdentical) {
  struct Case {
    const char* name;
    int mode, param;
    void (*draw)(MEMIMG*);
  };
  // Mode 0 draws even with parameter 0, as the box colour cases further down show, so the rows
  // with 0, 0 are refused for their geometry. The smallest radius refused for its 4r is
  // 536,870,912, whose fourfold value is 2^31; 70000 squared is 4,900,000,000.
  const Case cases[] = {
      {"box in mode 5", 5, 128, [](MEMIMG* t) { MemImg_FillBox(t, nullptr, 0xFFFFFF); }},
      {"box in mode 1 at 0", 1, 0, [](MEMIMG* t) { MemImg_FillBox(t, nullptr, 0xFFFFFF); }},
      {"line in mode 7", 7, 128, [](MEMIMG* t) { MemImg_DrawLine(t, 0, 0, 9, 9, 0xFFFFFF); }},
      {"line with equal end points", 0, 0, [](MEMIMG* t) { MemImg_DrawLine(t, 4, 4, 4, 4, 0xFFFFFF); }},
      {"circle in mode 2 at 0", 2, 0, [](MEMIMG* t) { MemImg_DrawCircle(t, 5, 5, 3, 1, 1, 0, 0); }},
      {"circle outside the clip", 0, 0, [](MEMIMG* t) { MemImg_DrawCircle(t, 50, 5, 3, 1, 1, 0, 0); }},
      {"circle whose 4r leaves 32 bits", 0, 0,
       [](MEMIMG* t) { MemImg_DrawCircle(t, 5, 5, INT32_MAX / 4 + 1, 1, 1, 0, 0); }},
      {"circle with 3 - 2r beyond 32 bits", 0, 0,
       [](MEMIMG* t) { MemImg_DrawCircle(t, 5, 5, 0x7FFFFFFF, 1, 0, 0, 0); }},
      {"oval with a zero radius", 0, 0, [](MEMIMG* t) { MemImg_DrawOval(t, 5, 5, 0, 3, 1, 1, 0, 0); }},
      {"oval whose square leaves 32 bits", 0, 0,
       [](MEMIMG* t) { MemImg_DrawOval(t, 5, 5, 3, 70000, 1, 1, 0, 0); }},
      {"oval 1000 x 1 beside the clip", 0, 0,
       [](MEMIMG* t) { MemImg_DrawOval(t, 5, 5000, 1000, 1, 1, 0, 0, 0); }},
      {"mode 3 at 0", 3, 0, [](MEMIMG* t) { MemImg_FillBox(t, nullptr, 1); }},
  };
  for (const Case& c : cases) {
    ShapeCanvas canvas(10, 10);
    MemImg_FillArea(canvas.image(), nullptr, 0x00123456);
    // Has to follow the construction of the canvas, which sets mode 2 at 255. The fill with a
    // colour other than black lets both brightening and darkening show up.
    MemImg_SetBlendMode(c.mode, c.param);
    auto before = canvas.Bytes();
    c.draw(canvas.image());
    EXPECT_EQ(canvas.Bytes(), before) << c.name;
  }
  // The first pass sets up a target with alpha and no palette, the second one with a palette and
  // no alpha; a box must leave both alone. The draw area set by the last canvas is 10 x 10 and
  // covers the 8 x 8 target, so clipping is not what keeps the box away.
  for (int palette = 0; palette < 2; ++palette) {
    MEMIMG target = {};
    MemImg_Setup(&target, 8, 8, 0, 1, palette, !palette, 0);
    MemImg_FillArea(&target, nullptr, 0x11);
    std::vector<uint8_t> before(target.base->pixels, target.base->pixels + target.base->pitch * 8);
    MemImg_SetBlendMode(0, 0);
    MemImg_FillBox(&target, nullptr, 0xFFFFFF);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), target.base->pixels)) << "palette " << palette;
    MemImg_Release(&target);
  }
}

TEST(SoftLine, DrawsFromTheStartAndNeverTheEndPoint) {
  struct Case {
    const char* name;
    int x1, y1, x2, y2;
    std::vector<std::pair<int, int>> pixels;
  };
  // Lists the pixels of one row with both ends included, whichever is larger. Callers therefore
  // leave out the line's end point themselves: 10 to 0 is row(1, 10, 0).
  auto row = [](int from, int to, int y) {
    std::vector<std::pair<int, int>> pixels;
    for (int x = std::min(from, to); x <= std::max(from, to); ++x) pixels.push_back({x, y});
    return pixels;
  };
  // In the steep case x grows by a quarter per row, 3, 3.25, 3.5 and 3.75, and a half goes up,
  // which gives the columns 3, 3, 4, 4.
  const Case cases[] = {
      {"left to right", 0, 0, 10, 0, row(0, 9, 0)},
      {"right to left", 10, 0, 0, 0, row(1, 10, 0)},
      {"diagonal", 0, 0, 5, 5, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}},
      {"clipped on the left", -50, 10, 50, 10, row(0, 49, 10)},
      {"steep", 3, 0, 4, 4, {{3, 0}, {3, 1}, {4, 2}, {4, 3}}},
      // The slope of ends 2^32 - 1 apart is about 2.3e-10: the line stays on row 0 across the area.
      {"ends at the far ends of the int range", INT32_MIN, 0, INT32_MAX, 1, row(0, 99, 0)},
  };
  for (const Case& c : cases) {
    ShapeCanvas canvas(120, 120);
    // The draw area is smaller than the canvas, so a pixel drawn past the area lands in visible
    // memory and is caught.
    canvas.SetArea(0, 0, 100, 100);
    MemImg_DrawLine(canvas.image(), c.x1, c.y1, c.x2, c.y2, 1);
    std::vector<std::pair<int, int>> drawn;
    for (const auto& [at, count] : canvas.Drawn(0, 0)) {
      drawn.push_back(at);
      EXPECT_EQ(count, 1) << c.name;
    }
    std::vector<std::pair<int, int>> expected = c.pixels;
    // The map yields its keys ordered by x, then y, so the expected pixels need the same order
    // before the two lists can be compared.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(drawn, expected) << c.name;
  }
  ShapeCanvas canvas(120, 120);
  canvas.SetArea(0, 0, 100, 100);
  // The line rises by 0.1 per column and leaves the area through its bottom. At x = 44 it is at
  // 99.4 and still on row 99; at x = 45 it is at 99.5, which goes to row 100 and is clipped.
  MemImg_DrawLine(canvas.image(), 0, 95, 100, 105, 1);
  auto drawn = canvas.Drawn(0, 0);
  EXPECT_FALSE(drawn.empty());
  for (const auto& [at, count] : drawn)
    EXPECT_TRUE(at.first < 100 && at.second < 100) << at.first << "," << at.second;
  EXPECT_EQ(drawn.count({44, 99}), 1u);
  EXPECT_EQ(drawn.count({45, 99}), 0u);

  // The first line covers three pixels and the second two, as each leaves out its end point, which
  // makes the five counted below.
  MemImgLine lines[2] = {{0, 0, 3, 0, 1, 99}, {0, 1, 0, 3, 1, 99}};
  ShapeCanvas listed(10, 10);
  MemImg_DrawLineList(listed.image(), lines, 2);
  MemImg_DrawLineList(listed.image(), lines, 0);
  EXPECT_EQ(listed.Drawn(0, 0).size(), 5u);
}

// Only boxes refuse a target with alpha: a line is drawn on it as on any 32-bit target, its start
// drawn and its end not, alone and from a list.
TEST(SoftLine, IsDrawnOnATargetWithAlpha) {
  // No ShapeCanvas is used here, so the tables, the draw area, the blend mode and the brightness
  // all have to be set by hand before anything is drawn.
  MemImg_InitTables();
  MEMIMG target = {};
  MemImg_Setup(&target, 12, 4, 0, 1, 0, 1, 0);
  ASSERT_EQ(target.base->alphaFlag, 1);
  MemImg_FillArea(&target, nullptr, 0);
  IntRect area = {0, 0, 12, 4};
  MemImg_SetDrawArea(&area);
  MemImg_SetBlendMode(0, 0);
  MemImg_SetDrawBright(0xFFFFFF);
  // Drops the fourth byte, so the line checks speak only about colour and make no demand on alpha.
  const auto rgb = [&](int x, int y) {
    uint32_t value = 0;
    std::memcpy(&value, target.pixels + y * target.base->pitch + x * 4, 4);
    return value & 0xFFFFFF;
  };
  MemImg_DrawLine(&target, 1, 0, 8, 0, 0x123456);
  MemImgLine listed = {8, 2, 2, 2, 0x654321, 0};
  MemImg_DrawLineList(&target, &listed, 1);
  for (int x = 0; x < 12; ++x) {
    EXPECT_EQ(rgb(x, 0), x >= 1 && x < 8 ? 0x123456u : 0u) << "row 0, x " << x;
    EXPECT_EQ(rgb(x, 2), x > 2 && x <= 8 ? 0x654321u : 0u) << "row 2, x " << x;
  }
  MemImg_FillArea(&target, nullptr, 0x11);
  // Unlike the checks of the lines, this comparison covers all bytes, so the refused box may not
  // change alpha either.
  const std::vector<uint8_t> before(target.base->pixels, target.base->pixels + target.base->pitch * 4);
  MemImg_FillBox(&target, nullptr, 0xFFFFFF);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), target.base->pixels)) << "a box is not drawn there";
  MemImg_Release(&target);
}

TEST(SoftBox, FillsItsNormalisedRectangleUnderTheRules) {
  ShapeCanvas reversed(20, 20), ordered(20, 20);
  // Swapped corners are put in order, and the right and bottom edges are exclusive: both
  // rectangles fill x and y from 5 to 9, five rows of five, and leave (10, 10) alone.
  IntRect a = {10, 10, 5, 5}, b = {5, 5, 10, 10};
  MemImg_FillBox(reversed.image(), &a, 1);
  MemImg_FillBox(ordered.image(), &b, 1);
  EXPECT_EQ(reversed.Bytes(), ordered.Bytes());
  EXPECT_EQ(ordered.RowWidths(), std::vector<int>(5, 5));
  EXPECT_EQ(ordered.At(5, 5), 1u);
  EXPECT_EQ(ordered.At(10, 10), 0u);

  struct Case {
    const char* name;
    int colorType, mode, param;
    uint32_t bright, colour, expected;
  };
  // Brightness 0x80 takes red 31 to 15, which is 0x7800, and 255 to 127. Mode 1 at 254 gives 253,
  // which fits 255 * 254 / 256; dividing by 255 would give 254. Mode 3 changes black even with
  // colour 0, because the packed subtraction sets bit 0 of green and red.
  const Case cases[] = {
      {"16-bit mode 0", 0, 0, 0, 0xFFFFFF, 0xF800, 0xF800},
      {"16-bit brightness halves red", 0, 0, 0, 0x808080, 0xF800, 0x7800},
      {"32-bit brightness 0x808080", 1, 0, 0, 0x808080, 0x00FFFFFF, 0x007F7F7F},
      {"32-bit mode 0 keeps the fourth byte of the colour", 1, 0, 0, 0xFFFFFF, 0xAB010203, 0xAB010203},
      {"mode 1 at 255 writes the colour", 1, 1, 255, 0xFFFFFF, 0x00FFFFFF, 0x00FFFFFF},
      {"mode 1 at 254 on black", 1, 1, 254, 0xFFFFFF, 0x00FFFFFF, 0x00FDFDFD},
      {"16-bit mode 1 at 128", 0, 1, 128, 0xFFFFFF, 0x001F, 0x000F},
      {"32-bit mode 3 from black", 1, 3, 255, 0xFFFFFF, 0x00000000, 0x00010100},
  };
  for (const Case& c : cases) {
    ShapeCanvas canvas(4, 4, c.colorType);
    MemImg_SetBlendMode(c.mode, c.param);
    MemImg_SetDrawBright(c.bright);
    MemImg_FillBox(canvas.image(), nullptr, c.colour);
    EXPECT_EQ(canvas.At(3, 3), c.expected) << c.name;
  }
  ShapeCanvas white16(2, 1, 0);
  MemImg_FillArea(white16.image(), nullptr, 0x001F);
  MemImg_SetBlendMode(1, 128);
  // Blends from a bright target down to a darker colour, which uses the negative side of the
  // signed table. -31 * 128 / 255 = -15.56 is cut to -15 and leaves 16; a floor would leave 15.
  MemImg_FillBox(white16.image(), nullptr, 0);
  EXPECT_EQ(white16.At(0, 0), 16u) << "31 + Ts[128][-31] = 16";
}

// A draw with a narrowed draw area equals the full draw inside it and leaves the rest alone.
TEST(SoftShapes, NarrowedDrawAreaEqualsTheFullDrawInsideIt) {
  const IntRect narrow = {7, 5, 23, 19};
  using Draw = void (*)(MEMIMG*);
  // The box and the circles stick out of the narrowed area on all four sides. The filled oval
  // spans x 1 to 27 and y 6 to 18, so only its sides are cut, while the outlined one spans x 9 to
  // 19 and y 1 to 23 and is cut at top and bottom.
  const std::pair<const char*, Draw> draws[] = {
      {"box",
       [](MEMIMG* t) {
         IntRect r = {2, 3, 27, 26};
         MemImg_FillBox(t, &r, 0x123456);
       }},
      {"filled circle", [](MEMIMG* t) { MemImg_DrawCircle(t, 14, 12, 9, 0x123456, 1, 0, 0); }},
      {"circle", [](MEMIMG* t) { MemImg_DrawCircle(t, 14, 12, 9, 0x123456, 0, 0, 0); }},
      {"filled oval", [](MEMIMG* t) { MemImg_DrawOval(t, 14, 12, 13, 6, 0x123456, 1, 0, 0); }},
      {"oval", [](MEMIMG* t) { MemImg_DrawOval(t, 14, 12, 5, 11, 0x123456, 0, 0, 0); }},
  };
  for (const auto& [name, draw] : draws) {
    // Both canvases are built first because each construction resets the global draw area. The
    // full draw must come before SetArea narrows it, or both draws would be clipped alike and the
    // comparison would fail to see the whole shape.
    ShapeCanvas full(30, 30), narrowed(30, 30);
    MemImg_SetBlendMode(11, 200);
    draw(full.image());
    narrowed.SetArea(narrow.left, narrow.top, narrow.right, narrow.bottom);
    MemImg_SetBlendMode(11, 200);
    draw(narrowed.image());
    for (int y = 0; y < 30; ++y) {
      for (int x = 0; x < 30; ++x) {
        // The right and bottom edges are exclusive, so the area covers x 7 to 22 and y 5 to 18.
        // Outside it the narrowed canvas must still be black.
        bool inside = x >= narrow.left && x < narrow.right && y >= narrow.top && y < narrow.bottom;
        ASSERT_EQ(narrowed.At(x, y), inside ? full.At(x, y) : 0u) << name << " at " << x << "," << y;
      }
    }
  }
}

}  // namespace
