/*
 * Checks that clipping one rectangle to another clamps its edges in place and turns a rectangle
 * outside, or a reversed one, into an empty one.
 */
#include "media/graphics/rect_clip.h"

#include <gtest/gtest.h>

namespace {

using DiVod::IntRect;

TEST(RectClip, ClampsEdgesInOrderAndEmptiesRectanglesOutside) {
  struct Case {
    const char* name;
    IntRect a, b, expected;
  };
  const IntRect screen = {0, 0, 640, 480};
  // An empty result keeps a position. For "left of b", left -50 and right -10 both become 0,
  // giving zero width; for "reversed", right 10 is raised to left 30.
  const Case cases[] = {
      {"inside stays", {10, 20, 30, 40}, screen, {10, 20, 30, 40}},
      {"source at (-10, 470)", {-10, 470, 90, 520}, screen, {0, 470, 90, 480}},
      {"larger on every side", {-5, -5, 700, 500}, screen, {0, 0, 640, 480}},
      {"left of b", {-50, 10, -10, 20}, screen, {0, 10, 0, 20}},
      {"right of b", {650, 10, 700, 20}, screen, {640, 10, 640, 20}},
      {"below b", {10, 490, 20, 500}, screen, {10, 480, 20, 480}},
      {"above b", {10, -30, 20, -20}, screen, {10, 0, 20, 0}},
      {"reversed becomes empty", {30, 40, 10, 20}, screen, {30, 40, 30, 40}},
      {"touching the right edge", {640, 0, 650, 10}, screen, {640, 0, 640, 10}},
      {"b narrower than a", {0, 0, 100, 100}, {20, 30, 40, 50}, {20, 30, 40, 50}},
  };
  for (const Case& c : cases) {
    // Works on a copy, because the call overwrites its first argument.
    IntRect a = c.a;
    EXPECT_EQ(DiVod::Rect_ClipToRect(&a, &c.b), 0) << c.name;
    EXPECT_EQ(a.left, c.expected.left) << c.name;
    EXPECT_EQ(a.top, c.expected.top) << c.name;
    EXPECT_EQ(a.right, c.expected.right) << c.name;
    EXPECT_EQ(a.bottom, c.expected.bottom) << c.name;
  }
}

}  // namespace
