/*
 * Checks the matrix functions by properties and hand-computed values: refusal of degenerate input,
 * output that aliases an input, default aspect, depth range and conversion between layouts. The
 * expected numbers follow the row-vector convention, with the translation in row 3 and the left
 * factor of a product applied first. Functions that can fail are given an output filled with a
 * marker, which must still be there after a -1. The screen size and the matrix precision are
 * global state, so the tests that change them set them again at the end.
 */
#include "media/model/matrix_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "media/graphics/graphics_system.h"
#include "media/model/vector_math.h"

namespace {

using namespace DiVod;

Mat4D Filled(double value) {
  Mat4D m;
  for (auto& row : m.m) {
    for (double& e : row) e = value;
  }
  return m;
}

// Compares representations, not values: 0.0 and -0.0 differ here, although EXPECT_EQ takes them as
// equal.
bool SameBytes(const void* a, const void* b, size_t size) { return std::memcmp(a, b, size) == 0; }

TEST(MatrixInverse, IdentityGivesIdentity) {
  Mat4F out;
  ASSERT_EQ(Mat4F_Invert(&out, &kMat4FIdentity), 0);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) EXPECT_EQ(out.m[r][c], kMat4FIdentity.m[r][c]) << r << c;  // -0 == 0
  }
}

TEST(MatrixInverse, NearSingularIsRefusedAndOutputKept) {
  struct Case {
    const char* what;
    float scale;  // diagonal (1, 1, 1, scale): the determinant is the scale
    int expected;
  };
  // The cases put the limit for the determinant's magnitude between 5e-8 and 2e-7. The negative
  // case shows that the sign does not matter, so a mirrored matrix is not refused for being
  // negative.
  const Case cases[] = {
      {"determinant 5e-8 fails", 5e-8f, -1},
      {"determinant -5e-8 fails", -5e-8f, -1},
      {"determinant 0 fails", 0.0f, -1},
      {"determinant 2e-7 inverts", 2e-7f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Mat4F in = kMat4FIdentity;
    in.m[3][3] = c.scale;
    Mat4F out;
    std::memset(&out, 0x5A, sizeof(out));
    const Mat4F before = out;
    EXPECT_EQ(Mat4F_Invert(&out, &in), c.expected);
    if (c.expected == -1) {
      EXPECT_TRUE(SameBytes(&out, &before, sizeof(out)));
    } else {
      // The inverse of a diagonal matrix holds the reciprocals, here 1 / 2e-7, about 5e6.
      EXPECT_FLOAT_EQ(out.m[3][3], 1.0f / c.scale);
    }

    // The double version has to refuse the same determinants, although its precision would allow
    // far smaller ones.
    Mat4D inD = kMat4DIdentity, outD = Filled(7.0);
    inD.m[3][3] = c.scale;
    EXPECT_EQ(Mat4D_Invert(&outD, &inD), c.expected);
    if (c.expected == -1) {
      EXPECT_EQ(outD.m[3][3], 7.0);
    }
  }
}

TEST(MatrixInverse, OutputMayBeTheInput) {
  Mat4D m = kMat4DIdentity;
  m.m[0][0] = 2.0;
  m.m[1][2] = 3.0;
  m.m[3][0] = 5.0;  // translation
  // Kept because the inversion overwrites m, and the product below needs both.
  const Mat4D original = m;
  ASSERT_EQ(Mat4D_Invert(&m, &m), 0);
  Mat4D product;
  Mat4D_Multiply(&product, &original, &m);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(product.m[r][c], r == c ? 1.0 : 0.0, 1e-15) << r << c;
  }
  // The translation of 5 is undone after the scale of 2 is divided out: -5 / 2 = -2.5.
  EXPECT_DOUBLE_EQ(m.m[3][0], -2.5);
}

TEST(MatrixMultiply, OutputMayBeAnArgumentAndNullWritesNothing) {
  Mat4F a = kMat4FIdentity, b = kMat4FIdentity;
  a.m[0][1] = 2.0f;  // x' gets y = 2x
  b.m[0][0] = 3.0f;
  b.m[1][0] = 1.0f;  // x'' = 3x' + y'
  Mat4F expected;
  Mat4F_Multiply(&expected, &a, &b);
  // Row 0 of a is (1, 2, 0, 0) and column 0 of b is (3, 1, 0, 0), giving 1 * 3 + 2 * 1 = 5. The
  // opposite order would give 3, so this value fixes the order of the factors.
  EXPECT_FLOAT_EQ(expected.m[0][0], 5.0f);  // a applied first: (1, 2) -> 3 + 2

  // Aliasing is tried on each side in turn, since writing results too early would spoil a
  // different factor in each case. The outcome must match the separate output byte for byte.
  Mat4F alias = a;
  EXPECT_EQ(Mat4F_Multiply(&alias, &alias, &b), 0);
  EXPECT_TRUE(SameBytes(&alias, &expected, sizeof(alias)));
  alias = b;
  EXPECT_EQ(Mat4F_Multiply(&alias, &a, &alias), 0);
  EXPECT_TRUE(SameBytes(&alias, &expected, sizeof(alias)));

  // A null output is accepted and still reports success.
  EXPECT_EQ(Mat4F_Multiply(nullptr, &a, &b), 0);
  Mat4D aD, bD;
  Mat4F_ToD(&aD, &a);
  Mat4F_ToD(&bD, &b);
  EXPECT_EQ(Mat4D_Multiply(nullptr, &aD, &bD), 0);
}

TEST(MatrixTranspose, InPlace) {
  Mat4F m;
  // Numbers the elements 0 to 15 so that each is unique: the 1 at row 0, column 1 has to end up at
  // row 1, column 0. An in-place version that overwrote before reading would lose one of a pair.
  for (int i = 0; i < 16; ++i) m.m[i / 4][i % 4] = float(i);
  ASSERT_EQ(Mat4F_Transpose(&m, &m), 0);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(m.m[i % 4][i / 4], float(i));
}

TEST(Projection, DefaultAspectComesFromTheScreen) {
  struct Case {
    const char* what;
    int width, height;
    double aspect, expected;
  };
  // The aspect is height over width, so 600 / 800 = 0.75. A negative argument asks for the
  // screen's value, with 0.75 standing in when the size has a zero; 0 itself is taken as given.
  const Case cases[] = {
      {"800 x 600 gives 0.75", 800, 600, -1.0, 0.75},   {"1280 x 720 gives 0.5625", 1280, 720, -1.0, 0.5625},
      {"0 x 0 gives 0.75", 0, 0, -1.0, 0.75},           {"a zero height gives 0.75", 640, 0, -0.5, 0.75},
      {"an explicit aspect wins", 1280, 720, 2.0, 2.0}, {"aspect 0 is explicit too", 1280, 720, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Math_SetScreenSize(c.width, c.height);
    Mat4D ortho, perspective;
    ASSERT_EQ(Mat4D_Ortho(&ortho, 2.0, 0.0, 1.0, c.aspect), 0);
    // With size 2 the visible width is 2 / aspect, so the x scale is 2 / (2 / 0.75) = 0.75. For
    // aspect 0 the inner division gives infinity and the scale becomes 0, which counts as success.
    EXPECT_DOUBLE_EQ(ortho.m[0][0], 2.0 / (2.0 / c.expected));
    ASSERT_EQ(Mat4D_PerspectiveFov(&perspective, 1.5707963267948966, 1.0, 2.0, c.aspect), 0);
    EXPECT_NEAR(perspective.m[0][0], c.expected, 1e-15);  // cot(pi / 4) = 1
  }
  Math_SetScreenSize(0, 0);
}

TEST(Projection, DegenerateRangesFailAndKeepTheOutput) {
  struct Case {
    const char* what;
    bool perspective;
    double fov, nearZ, farZ;
    int expected;
  };
  // The ortho depth range must differ from zero by about 1e-4 or more in either direction: 5e-5
  // fails, 2e-4 passes. For perspective, half of 2 pi is pi, whose sine is practically zero, just
  // as for an angle of 0.
  const Case cases[] = {
      {"ortho near 1 far 1.00005", false, 0, 1.0, 1.00005, -1},
      {"ortho far below near by less than 1e-4", false, 0, 1.0, 0.99995, -1},
      {"ortho far 1.0002", false, 0, 1.0, 1.0002, 0},
      {"perspective fov 0", true, 0.0, 1.0, 10.0, -1},
      {"perspective fov 2 pi", true, 6.283185307179586, 1.0, 10.0, -1},
      {"perspective near equals far", true, 1.0, 5.0, 5.0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Mat4D out = Filled(9.0);
    const int result = c.perspective ? Mat4D_PerspectiveFov(&out, c.fov, c.nearZ, c.farZ, 1.0)
                                     : Mat4D_Ortho(&out, 2.0, c.nearZ, c.farZ, 1.0);
    EXPECT_EQ(result, c.expected);
    if (c.expected == -1) {
      EXPECT_EQ(out.m[2][2], 9.0);
    }
  }
}

TEST(Projection, DepthMapsNearToZeroAndFarToOne) {
  Mat4D perspective;
  ASSERT_EQ(Mat4D_PerspectiveFov(&perspective, 1.0, 0.0, 1.0, 1.0), 0);
  EXPECT_EQ(perspective.m[2][2], 1.0);
  EXPECT_EQ(perspective.m[3][2], 0.0);  // negative zero is fine

  struct Case {
    double z, expected;
  };
  // With near 10 and far 1000, depth is (1000 * z - 10000) / 990 before the division by w = z. At
  // z = 10 that is 0, and at z = 1000 it is 1000, which w brings to 1. The ortho matrix reaches
  // the same ends with w staying 1.
  ASSERT_EQ(Mat4D_PerspectiveFov(&perspective, 1.0, 10.0, 1000.0, 1.0), 0);
  Mat4D ortho;
  ASSERT_EQ(Mat4D_Ortho(&ortho, 10.0, 10.0, 1000.0, 1.0), 0);
  for (const Case& c : {Case{10.0, 0.0}, Case{1000.0, 1.0}}) {
    const Vec3D point{0.0, 0.0, c.z};
    Vec3D projected;
    double w;
    Vec4D_Transform(&projected, &w, &point, 1.0, &perspective);
    EXPECT_DOUBLE_EQ(w, c.z);
    EXPECT_NEAR(projected.z / w, c.expected, 1e-15);
    Vec4D_Transform(&projected, &w, &point, 1.0, &ortho);
    EXPECT_NEAR(projected.z, c.expected, 1e-15);
    EXPECT_EQ(w, 1.0);
  }
}

TEST(Viewport, MapsClipCornersToScreenCorners) {
  Mat4D viewport;
  // The first pair is the centre and the second the full size: x = 320 + clip.x * 320 and y = 240
  // - clip.y * 240. Screen y grows downwards, so clip y = 1 lands on row 0, while z passes
  // unchanged.
  ASSERT_EQ(Mat4D_Viewport(&viewport, 320, 240, 640, 480), 0);
  struct Case {
    Vec3D clip, screen;
  };
  const Case cases[] = {
      {{-1, 1, 0}, {0, 0, 0}},
      {{1, -1, 0}, {640, 480, 0}},
      {{0, 0, 0.5}, {320, 240, 0.5}},
  };
  for (const Case& c : cases) {
    Vec3D out;
    double w;
    Vec4D_Transform(&out, &w, &c.clip, 1.0, &viewport);
    EXPECT_EQ(out.x, c.screen.x);
    EXPECT_EQ(out.y, c.screen.y);
    EXPECT_EQ(out.z, c.screen.z);
    EXPECT_EQ(w, 1.0);
  }
}

TEST(LookAt, EyeGoesToTheOriginAndTargetOntoPlusZ) {
  const Vec3D eye{3, 4, -10}, target{1, 2, 5}, up{0, 1, 0};
  Mat4D view;
  ASSERT_EQ(Mat4D_LookAt(&view, &eye, &target, &up), 0);
  Vec3D out;
  double w;
  Vec4D_Transform(&out, &w, &eye, 1.0, &view);
  EXPECT_NEAR(out.x, 0, 1e-12);
  EXPECT_NEAR(out.y, 0, 1e-12);
  EXPECT_NEAR(out.z, 0, 1e-12);
  Vec4D_Transform(&out, &w, &target, 1.0, &view);
  EXPECT_NEAR(out.x, 0, 1e-12);
  EXPECT_NEAR(out.y, 0, 1e-12);
  // The target keeps its distance from the eye: the difference is (-2, -2, 15), so z is the square
  // root of 233, about 15.26.
  EXPECT_NEAR(out.z, std::sqrt(4.0 + 4.0 + 225.0), 1e-12);
  EXPECT_EQ(view.m[0][3], 0.0);
  EXPECT_EQ(view.m[3][3], 1.0);
}

// In each case a direction or a cross product has length zero, so normalizing it by plain division
// would produce NaN. The call must succeed with finite elements; which orientation results is left
// open.
TEST(LookAt, DegenerateCamerasGiveFiniteMatrices) {
  struct Case {
    const char* what;
    Vec3D eye, target, up;
  };
  const Case cases[] = {
      {"eye on the target", {1, 2, 3}, {1, 2, 3}, {0, 1, 0}},
      {"up along the view", {0, 0, 0}, {0, 5, 0}, {0, 1, 0}},
      {"zero up", {0, 0, 0}, {0, 0, 5}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Mat4D view;
    ASSERT_EQ(Mat4D_LookAt(&view, &c.eye, &c.target, &c.up), 0);
    for (const auto& row : view.m) {
      for (double e : row) EXPECT_TRUE(std::isfinite(e));
    }
  }
}

TEST(CompactMatrix, RoundTripKeepsThreeColumnsAndSetsTheFourth) {
  Mat4D source;
  // Multiples of 0.5 in this range are exact in float, so the conversions below can be compared
  // with equality.
  for (int i = 0; i < 16; ++i) source.m[i / 4][i % 4] = 0.5 * i - 3.0;
  Mat3x4D compact;
  ASSERT_EQ(Mat4D_ToMat3x4D(&compact, &source), &compact);
  EXPECT_EQ(compact.m[0][3], source.m[3][0]) << "the translation is each row's fourth element";

  Mat3x4F single;
  ASSERT_EQ(Mat3x4D_ToF(&single, &compact), &single);
  Mat4F viaFloat, viaCurrent;
  Mat3x4F_ToMat4F(&viaFloat, &single);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 3; ++c) EXPECT_EQ(viaFloat.m[r][c], float(source.m[r][c]));
    // The compact form has no room for column 3, so the source's values there, such as -1.5 in row
    // 0, are replaced by 0, 0, 0, 1.
    EXPECT_EQ(viaFloat.m[r][3], r == 3 ? 1.0f : 0.0f);
  }

  // The current precision picks the compact type the pointer is read as.
  const int saved = g_GraphicsSystem.doublePrecisionMatrix;
  // The function cannot tell the type from the pointer, so the flag must match the matrix passed:
  // 1 with the double one, 0 with the float one.
  g_GraphicsSystem.doublePrecisionMatrix = 1;
  Mat3x4_ToMat4F(&viaCurrent, &compact);
  EXPECT_TRUE(SameBytes(&viaCurrent, &viaFloat, sizeof(viaFloat)));
  g_GraphicsSystem.doublePrecisionMatrix = 0;
  Mat3x4_ToMat4F(&viaCurrent, &single);
  EXPECT_TRUE(SameBytes(&viaCurrent, &viaFloat, sizeof(viaFloat)));
  g_GraphicsSystem.doublePrecisionMatrix = saved;
}

TEST(MatrixConversion, IdentitiesAndPrecision) {
  Mat4F f;
  Mat4D d;
  // The fill makes sure that an element left unwritten by the identity functions shows up in the
  // byte comparison.
  std::memset(&f, 0x5A, sizeof(f));
  std::memset(&d, 0x5A, sizeof(d));
  EXPECT_EQ(Mat4F_Identity(&f), 0);
  EXPECT_EQ(Mat4D_Identity(&d), 0);
  EXPECT_TRUE(SameBytes(&f, &kMat4FIdentity, sizeof(f)));
  EXPECT_TRUE(SameBytes(&d, &kMat4DIdentity, sizeof(d)));

  // 0.1 has no exact binary form, so narrowing changes it, and widening the float again does not
  // bring the original double back.
  d.m[1][2] = 0.1;
  ASSERT_EQ(Mat4D_ToF(&f, &d), 0);
  EXPECT_EQ(f.m[1][2], 0.1f) << "rounded to the nearest float";
  ASSERT_EQ(Mat4F_ToD(&d, &f), 0);
  EXPECT_EQ(d.m[1][2], double(0.1f)) << "widened exactly";
}

}  // namespace
