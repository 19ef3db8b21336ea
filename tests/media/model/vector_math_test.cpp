/*
 * Checks the vector, transform and plane functions on small inputs whose results can be worked out
 * by hand. The float functions and the plane answer -1 in every component for a direction that is
 * too short, while the double normalisation answers zero. Several cases pass the same object as
 * input and output, which works only if the inputs are read before the result is written.
 */
#include "media/model/vector_math.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace DiVod;

TEST(VectorF, NormalizeAndLengthOfSmallVectors) {
  struct Case {
    const char* what;
    Vec3F in, normalized;
    float length;
  };
  const Case cases[] = {
      {"(0, 3, 4) is a 3-4-5 triangle", {0, 3, 4}, {0, 0.6f, 0.8f}, 5.0f},
      {"(0.0001, 0, 0) is too short", {0.0001f, 0, 0}, {-1, -1, -1}, 0.0f},
      {"(1e-4, 1e-4, 1e-4) is too short", {1e-4f, 1e-4f, 1e-4f}, {-1, -1, -1}, 0.0f},
      {"the zero vector", {0, 0, 0}, {-1, -1, -1}, 0.0f},
      {"(0.001, 0, 0) is long enough", {0.001f, 0, 0}, {1, 0, 0}, 0.001f},
      {"negative components", {-2, 0, 0}, {-1, 0, 0}, 2.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Vec3F out = Vec3F_Normalize(c.in);
    EXPECT_FLOAT_EQ(out.x, c.normalized.x);
    EXPECT_FLOAT_EQ(out.y, c.normalized.y);
    EXPECT_FLOAT_EQ(out.z, c.normalized.z);
    EXPECT_FLOAT_EQ(Vec3F_Length(c.in), c.length);
  }
}

TEST(VectorF, DotAccumulatesInDouble) {
  // In float, 1e8 + 1 - 1e8 loses the 1.
  const Vec3F a{1e8f, 1.0f, -1e8f}, b{1.0f, 1.0f, 1.0f};
  // The exact comparison is meant: a double holds 100000001, so the 1 survives until 1e8 is taken
  // away again.
  EXPECT_EQ(Vec3F_Dot(a, b), 1.0f);
}

TEST(VectorF, TransformsMayWriteOverTheirInput) {
  Mat4F m{};
  m.m[0][1] = 1;  // x -> y
  m.m[1][0] = 1;  // y -> x
  m.m[2][2] = 2;
  m.m[3][0] = 10;
  m.m[3][1] = 20;
  m.m[3][2] = 30;
  m.m[3][3] = 1;
  Vec3F v{1, 2, 3};
  // Vectors are rows: x = 2 * 1 + 10 = 12, y = 1 * 1 + 20 = 21 and z = 3 * 2 + 30 = 36. The second
  // transform leaves out the fourth row and gives 2, 1, 6.
  Vec3F_Transform(&v, &v, &m);
  EXPECT_EQ(v.x, 12);
  EXPECT_EQ(v.y, 21);
  EXPECT_EQ(v.z, 36);
  v = Vec3F{1, 2, 3};
  Vec3F_TransformRotScale(&v, &v, &m);
  EXPECT_EQ(v.x, 2);
  EXPECT_EQ(v.y, 1);
  EXPECT_EQ(v.z, 6);
}

TEST(VectorD, CrossReadsItsInputsFirst) {
  Vec3D a{1, 0, 0}, b{0, 1, 0};
  Vec3D_Cross(&a, &a, &b);
  EXPECT_EQ(a.x, 0);
  EXPECT_EQ(a.y, 0);
  EXPECT_EQ(a.z, 1);
  a = Vec3D{1, 0, 0};
  Vec3D_Cross(&b, &a, &b);
  EXPECT_EQ(b.z, 1);
}

TEST(VectorD, NormalizeOfZeroStaysZero) {
  const Vec3D zero{0, 0, 0};
  Vec3D out{5, 5, 5};
  EXPECT_EQ(Vec3D_Normalize(&out, &zero), 0);
  EXPECT_EQ(out.x, 0);
  EXPECT_EQ(out.y, 0);
  EXPECT_EQ(out.z, 0);
  // The square of 1e-200 underflows to 0 in double, so dividing by a length taken from it would
  // give infinity.
  const Vec3D tiny{1e-200, 0, 0};
  Vec3D_Normalize(&out, &tiny);
  EXPECT_TRUE(std::isfinite(out.x));
}

TEST(Plane, NormalisedThroughItsPoint) {
  struct Case {
    const char* what;
    Vec3D point, normal;
    PlaneD expected;
  };
  const Case cases[] = {
      {"normal (0, 0, 2) through (0, 0, 5)", {0, 0, 5}, {0, 0, 2}, {0, 0, 1, -5}},
      {"zero normal", {1, 2, 3}, {0, 0, 0}, {-1, -1, -1, -1}},
      {"normal below the bound", {1, 2, 3}, {3e-5, 0, 0}, {-1, -1, -1, -1}},
      {"normal (-3, 4, 0) through (1, 1, 1)", {1, 1, 1}, {-3, 4, 0}, {-0.6, 0.8, 0, -0.2}},
  };
  // The fourth value is minus the dot product of unit normal and point: for (-0.6, 0.8, 0) and (1,
  // 1, 1) it is -0.2, with a tolerance for rounding.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlaneD out;
    Plane_NormalizeD(&out, &c.point, &c.normal);
    EXPECT_DOUBLE_EQ(out.a, c.expected.a);
    EXPECT_DOUBLE_EQ(out.b, c.expected.b);
    EXPECT_DOUBLE_EQ(out.c, c.expected.c);
    EXPECT_NEAR(out.d, c.expected.d, 1e-15);
  }
}

}  // namespace
