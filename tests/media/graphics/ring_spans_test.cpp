// Ring span tables of circles and ellipses: the outer and inner edges per scan line, the rows the
// draw area allows, and the thicknesses that cannot make a ring.

#include "media/graphics/ring_spans.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace DiVod;

// Expected edges on one scan line. Without an inner pair the row is solid, as happens above and
// below the hole.
struct Span {
  int outerLeft, outerRight;
  std::optional<std::pair<int, int>> inner;  // inner left, inner right
};

// Scan lines that share one span. A ring is symmetric about its centre, so rows come in pairs: 94
// and 106 lie equally far from 100.
struct Expected {
  std::vector<int> rows;
  Span span;
};

// Owns a table with one record of 16-bit values per scan line, indexed by the absolute y. It
// starts zeroed, so flags of 0 mean that nothing was written to that row. The accessors step by 5
// values, which has to agree with the RingSpan_ElementCount used for the size.
class SpanTable {
 public:
  explicit SpanTable(int rows) : values_(rows * RingSpan_ElementCount, 0) {}
  int16_t* data() { return values_.data(); }
  int Flags(int y) const { return values_[y * 5 + RingSpan_Flags]; }
  int At(int y, int element) const { return values_[y * 5 + element]; }
  bool operator==(const SpanTable& other) const { return values_ == other.values_; }

  // Flags of 3 mean that only the outer edges are set, 15 that the inner ones are too. A failing
  // ASSERT leaves just this function, so the caller goes on to its other rows.
  void ExpectRow(int y, const Span& span, const std::string& what) const {
    SCOPED_TRACE(what + ", scan line " + std::to_string(y));
    ASSERT_EQ(Flags(y) & 3, 3);
    EXPECT_EQ(At(y, RingSpan_OuterLeft), span.outerLeft);
    EXPECT_EQ(At(y, RingSpan_OuterRight), span.outerRight);
    if (span.inner) {
      ASSERT_EQ(Flags(y), 15);
      EXPECT_EQ(At(y, RingSpan_InnerLeft), span.inner->first);
      EXPECT_EQ(At(y, RingSpan_InnerRight), span.inner->second);
    } else {
      EXPECT_EQ(Flags(y), 3);
    }
  }

 private:
  std::vector<int16_t> values_;
};

// Checks the listed rows, then requires flags of 0 on the rest, so a ring that spills onto extra
// scan lines fails as well.
void ExpectTable(const SpanTable& table, const std::vector<Expected>& expected, int rowCount,
                 const std::string& what) {
  std::vector<bool> covered(rowCount, false);
  for (const Expected& e : expected)
    for (int y : e.rows) {
      table.ExpectRow(y, e.span, what);
      covered[y] = true;
    }
  for (int y = 0; y < rowCount; ++y)
    if (!covered[y]) {
      EXPECT_EQ(table.Flags(y), 0) << what << ": stray span on scan line " << y;
    }
}

TEST(RingSpans, CircleOfRadiusFiveThicknessThree) {
  SpanTable table(200);
  ASSERT_EQ(Shape_CircleRingSpansInRows(100, 100, 5, 3, table.data(), 0, 200), 0);
  // Thickness 3 reaches one pixel to either side of radius 5: on the centre row the outer edge is
  // 100 - 6 = 94 and the inner edge 100 - 4 = 96.
  ExpectTable(table,
              {
                  {{94, 106}, {98, 102, std::nullopt}},
                  {{95, 105}, {97, 103, std::nullopt}},
                  {{96, 104}, {96, 104, std::make_pair(100, 100)}},
                  {{97, 103}, {95, 105, std::make_pair(98, 102)}},
                  {{98, 102}, {94, 106, std::make_pair(97, 103)}},
                  {{99, 100, 101}, {94, 106, std::make_pair(96, 104)}},
              },
              200, "circle (100, 100, 5, 3)");
}

TEST(RingSpans, EvenThicknessPutsTheRingOutsideTheRadius) {
  SpanTable table(100);
  ASSERT_EQ(Shape_CircleRingSpansInRows(50, 50, 10, 2, table.data(), 0, 100), 0);
  // With radius 10 and thickness 2 the inner edge stays on the radius, 50 - 10 = 40, and the outer
  // one moves out to 50 - 11 = 39.
  table.ExpectRow(50, {39, 61, std::make_pair(40, 60)}, "circle (50, 50, 10, 2)");
  EXPECT_NE(table.Flags(39), 0);  // outer radius 11
  EXPECT_EQ(table.Flags(38), 0);
}

TEST(RingSpans, OvalOfRadiiSevenAndThreeThicknessThree) {
  SpanTable table(200);
  ASSERT_EQ(Shape_OvalRingSpansInRows(100, 100, 7, 3, 3, table.data(), 0, 200), 0);
  // The outer ellipse has radii 7 + 1 and 3 + 1, hence columns 92 to 108 and rows 96 to 104. The
  // hole has a y radius of 3 - 1 = 2 and so opens on rows 98 to 102.
  ExpectTable(table,
              {
                  {{96, 104}, {98, 102, std::nullopt}},
                  {{97, 103}, {95, 105, std::nullopt}},
                  {{98, 102}, {93, 107, std::make_pair(100, 100)}},
                  {{99, 101}, {92, 108, std::make_pair(98, 102)}},
                  {{100}, {92, 108, std::make_pair(95, 105)}},
              },
              200, "oval (100, 100, 7, 3, 3)");
}

TEST(RingSpans, OnlyTheDrawAreasScanLinesAreWritten) {
  SpanTable whole(200), clipped(200);
  Shape_CircleRingSpansInRows(100, 100, 5, 3, whole.data(), 0, 200);
  // The end row is exclusive: 97 to 101 writes rows 97 to 100, at the same places in the table as
  // the unclipped call.
  Shape_CircleRingSpansInRows(100, 100, 5, 3, clipped.data(), 97, 101);
  for (int y = 0; y < 200; ++y) {
    if (y >= 97 && y < 101) {
      for (int e = 0; e < RingSpan_ElementCount; ++e) EXPECT_EQ(clipped.At(y, e), whole.At(y, e)) << y;
    } else {
      EXPECT_EQ(clipped.Flags(y), 0) << y;
    }
  }
  SpanTable oval(200);
  Shape_OvalRingSpansInRows(100, 100, 7, 3, 3, oval.data(), 100, 101);
  for (int y = 0; y < 200; ++y) EXPECT_EQ(oval.Flags(y) != 0, y == 100) << y;
}

TEST(RingSpans, ThicknessBelowOneDrawsAsOne) {
  struct Case {
    const char* what;
    int thickness;
  };
  const Case cases[] = {{"thickness 0", 0}, {"thickness -1", -1}, {"thickness -4", -4}};
  // Reference tables drawn with thickness 1; the rows for 0 and below must match them value for
  // value.
  SpanTable circleOne(100), ovalOne(100);
  Shape_CircleRingSpansInRows(50, 50, 10, 1, circleOne.data(), 0, 100);
  Shape_OvalRingSpansInRows(50, 50, 12, 6, 1, ovalOne.data(), 0, 100);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SpanTable circle(100), oval(100);
    EXPECT_EQ(Shape_CircleRingSpansInRows(50, 50, 10, c.thickness, circle.data(), 0, 100), 0);
    EXPECT_EQ(Shape_OvalRingSpansInRows(50, 50, 12, 6, c.thickness, oval.data(), 0, 100), 0);
    EXPECT_TRUE(circle == circleOne);
    EXPECT_TRUE(oval == ovalOne);
  }
  // A one-pixel ring: every inner edge lies inside its outer edge.
  for (int y = 0; y < 100; ++y)
    if (circleOne.Flags(y) == 15) {
      // Equal columns pass, since in so thin a ring the two edges may fall on the same pixel.
      EXPECT_LE(circleOne.At(y, RingSpan_OuterLeft), circleOne.At(y, RingSpan_InnerLeft)) << y;
      EXPECT_GE(circleOne.At(y, RingSpan_OuterRight), circleOne.At(y, RingSpan_InnerRight)) << y;
    }
}

TEST(RingSpans, OvalRefusesRadiiThatLeaveNoInnerEllipse) {
  struct Case {
    const char* what;
    int radiusX, radiusY, thickness;
    int result;
  };
  // Half the thickness, rounded down, comes off the smaller radius: 3 - 7 / 2 = 0 is refused,
  // while 3 - 5 / 2 = 1 still leaves a hole.
  const Case cases[] = {
      {"thickness more than twice the smaller radius", 10, 3, 7, -1},
      {"even thickness of twice the smaller radius", 10, 3, 8, -1},
      {"odd thickness leaving an inner radius of 1", 10, 3, 5, 0},
      {"x radius 0", 0, 5, 1, -1},
      {"negative y radius", 5, -2, 1, -1},
  };
  for (const Case& c : cases) {
    SpanTable table(100);
    EXPECT_EQ(Shape_OvalRingSpansInRows(50, 50, c.radiusX, c.radiusY, c.thickness, table.data(), 0, 100),
              c.result)
        << c.what;
    // A refused ring must leave the table untouched, so no row may carry flags.
    if (c.result != 0) {
      for (int y = 0; y < 100; ++y) ASSERT_EQ(table.Flags(y), 0) << c.what;
    }
  }
}

}  // namespace
