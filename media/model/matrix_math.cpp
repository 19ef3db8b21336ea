/*
 * Builds, converts, inverts and multiplies 4 x 4 and compact 3 x 4 matrices for row vectors. The
 * float and double versions share templates, and the projection builders share one fallback for
 * the aspect ratio, taken from the stored screen size. Functions that can fail return -1 before
 * writing their output. Inversion, transposition and both products work from local copies, so the
 * output may be one of the inputs.
 */
#include "media/model/matrix_math.h"

#include "media/base/base_functions.h"
#include "media/graphics/graphics_system.h"
#include "media/model/vector_math.h"

namespace DiVod {

const Mat4F kMat4FIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
const Mat4D kMat4DIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

namespace {

// Only the projection builders read it, for their default aspect ratio.
struct MathScreenState {
  int width;
  int height;
};
// Zero in either member means no usable size, and ResolveAspect then falls back to kDefaultAspect.
MathScreenState g_MathScreen = {0, 0};

constexpr double kDepthRangeBound = 1e-4;
constexpr double kHalfFovSineBound = 1e-4;
constexpr double kDefaultAspect = 0.75;

// Determinant of the 3 x 3 minor left when row skipRow and column skipCol are struck out.
template <typename T>
T Minor3(const T (&m)[4][4], int skipRow, int skipCol) {
  // Both skip indices must be 0 to 3, so that exactly three entries are kept in each list.
  // Skipping row 1 leaves rows 0, 2 and 3.
  int rows[3], cols[3];
  for (int i = 0, r = 0, c = 0; i < 4; ++i) {
    if (i != skipRow) rows[r++] = i;
    if (i != skipCol) cols[c++] = i;
  }
  auto at = [&](int r, int c) { return m[rows[r]][cols[c]]; };
  return at(0, 0) * (at(1, 1) * at(2, 2) - at(1, 2) * at(2, 1)) -
         at(0, 1) * (at(1, 0) * at(2, 2) - at(1, 2) * at(2, 0)) +
         at(0, 2) * (at(1, 0) * at(2, 1) - at(1, 1) * at(2, 0));
}

// Inverts by cofactors: the determinant is expanded along row 0, then the transposed cofactors are
// divided by it. The bound is absolute, so a scale of 0.001 on three axes, with determinant 1e-9,
// is refused.
template <typename Matrix, typename T>
int InvertMatrix(Matrix* out, const Matrix* in) {
  const Matrix source = *in;
  T cofactor[4][4];
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      const T minor = Minor3<T>(source.m, r, c);
      cofactor[r][c] = ((r + c) & 1) ? -minor : minor;
    }
  }
  T determinant = 0;
  for (int c = 0; c < 4; ++c) determinant += source.m[0][c] * cofactor[0][c];
  const T bound = static_cast<T>(1e-7);
  if (determinant > -bound && determinant < bound) return -1;
  for (int r = 0; r < 4; ++r) {
    // The swapped indices transpose the cofactors, as the inverse requires.
    for (int c = 0; c < 4; ++c) out->m[r][c] = cofactor[c][r] / determinant;
  }
  return 0;
}

template <typename Matrix>
int MultiplyMatrix(Matrix* out, const Matrix* a, const Matrix* b) {
  Matrix product;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      product.m[r][c] = a->m[r][0] * b->m[0][c] + a->m[r][1] * b->m[1][c] + a->m[r][2] * b->m[2][c] +
                        a->m[r][3] * b->m[3][c];
    }
  }
  // A null output is accepted, and the result is then dropped.
  if (out != nullptr) *out = product;
  return 0;
}

// Aspect is height over width, and a negative value asks for the default. A 1920 x 1080 screen
// gives 0.5625.
double ResolveAspect(double aspect) {
  if (aspect >= 0.0) return aspect;
  if (g_MathScreen.width != 0 && g_MathScreen.height != 0) {
    return static_cast<double>(g_MathScreen.height) / static_cast<double>(g_MathScreen.width);
  }
  return kDefaultAspect;
}

double Dot(const Vec3D& a, const Vec3D& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Transposes while narrowing to float: the compact translation in[0..2][3] lands in out[3][0..2],
// and column 3 is filled with its implied values.
template <typename Compact>
void ExpandCompact(Mat4F* out, const Compact* in) {
  for (int k = 0; k < 4; ++k) {
    for (int r = 0; r < 3; ++r) out->m[k][r] = static_cast<float>(in->m[r][k]);
  }
  out->m[0][3] = out->m[1][3] = out->m[2][3] = 0.0f;
  out->m[3][3] = 1.0f;
}

}  // namespace

int Mat4D_ToF(Mat4F* out, const Mat4D* in) {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) out->m[r][c] = static_cast<float>(in->m[r][c]);
  }
  return 0;
}

int Mat4F_ToD(Mat4D* out, const Mat4F* in) {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) out->m[r][c] = in->m[r][c];
  }
  return 0;
}

int Mat4F_Identity(Mat4F* out) {
  *out = kMat4FIdentity;
  return 0;
}

int Mat4D_Identity(Mat4D* out) {
  *out = kMat4DIdentity;
  return 0;
}

int Mat4F_Invert(Mat4F* out, const Mat4F* in) { return InvertMatrix<Mat4F, float>(out, in); }
int Mat4D_Invert(Mat4D* out, const Mat4D* in) { return InvertMatrix<Mat4D, double>(out, in); }

int Mat4F_Multiply(Mat4F* out, const Mat4F* a, const Mat4F* b) { return MultiplyMatrix(out, a, b); }
int Mat4D_Multiply(Mat4D* out, const Mat4D* a, const Mat4D* b) { return MultiplyMatrix(out, a, b); }

int Mat4F_Transpose(Mat4F* out, const Mat4F* in) {
  const Mat4F source = *in;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) out->m[r][c] = source.m[c][r];
  }
  return 0;
}

// The axes go into the columns, so a row vector times the matrix yields its dot product with each
// axis. Row 3 moves the eye to the origin: with the eye at (0, 0, -5) looking at the origin, the
// target ends up at z = 5.
int Mat4D_LookAt(Mat4D* out, const Vec3D* eye, const Vec3D* target, const Vec3D* up) {
  Vec3D forward, side, upward, axisX, axisY, axisZ;
  Vec3D_Sub(&forward, target, eye);
  Vec3D_Normalize(&axisZ, &forward);
  // The unnormalized forward vector will do here, since only the directions of the cross products
  // survive the normalizing.
  Vec3D_Cross(&side, up, &forward);
  Vec3D_Normalize(&axisX, &side);
  Vec3D_Cross(&upward, &forward, &side);
  Vec3D_Normalize(&axisY, &upward);
  const Vec3D axes[3] = {axisX, axisY, axisZ};
  const double components[3][3] = {
      {axisX.x, axisY.x, axisZ.x}, {axisX.y, axisY.y, axisZ.y}, {axisX.z, axisY.z, axisZ.z}};
  for (int i = 0; i < 3; ++i) {
    for (int c = 0; c < 3; ++c) out->m[i][c] = components[i][c];
    out->m[i][3] = 0.0;
    out->m[3][i] = -Dot(axes[i], *eye);
  }
  out->m[3][3] = 1.0;
  return 0;
}

// Size is the height of the view and size / aspect its width: 480 with 0.75 covers 640 x 480.
// Depth runs from 0 at nearZ to 1 at farZ; with 1 and 101, z is scaled by 0.01 and shifted by
// -0.01.
int Mat4D_Ortho(Mat4D* out, double size, double nearZ, double farZ, double aspect) {
  aspect = ResolveAspect(aspect);
  const double depth = nearZ - farZ;
  if (depth > -kDepthRangeBound && depth < kDepthRangeBound) return -1;
  *out = Mat4D{};
  out->m[0][0] = 2.0 / (size / aspect);
  out->m[1][1] = 2.0 / size;
  out->m[2][2] = 1.0 / (farZ - nearZ);
  out->m[3][2] = nearZ / (nearZ - farZ);
  out->m[3][3] = 1.0;
  return 0;
}

// Fov is the full vertical angle, hence the halving. Aspect multiplies the x scale because it is
// height over width, so a wider screen shows more to the sides.
int Mat4D_PerspectiveFov(Mat4D* out, double fov, double nearZ, double farZ, double aspect) {
  aspect = ResolveAspect(aspect);
  double sine, cosine;
  Base_SinCos(fov * 0.5, &sine, &cosine);
  const double depth = farZ - nearZ;
  if (depth > -kDepthRangeBound && depth < kDepthRangeBound) return -1;
  // The cotangent divides by this sine, so a half angle too close to zero is refused.
  if (sine > -kHalfFovSineBound && sine < kHalfFovSineBound) return -1;
  const double cotangent = cosine / sine;
  const double depthScale = farZ / depth;
  *out = Mat4D{};
  out->m[0][0] = cotangent * aspect;
  out->m[1][1] = cotangent;
  out->m[2][2] = depthScale;
  // Copies view z into w for the perspective divide. With nearZ 1 and farZ 101, z = 101 gives 1.01
  // x 101 - 1.01 = 101, and dividing by w = 101 gives depth 1.
  out->m[2][3] = 1.0;
  out->m[3][2] = -depthScale * nearZ;
  out->m[3][3] = 0.0;
  return 0;
}

int Mat4D_Viewport(Mat4D* out, double centerX, double centerY, double width, double height) {
  *out = Mat4D{};
  out->m[0][0] = width * 0.5;
  // Negative because clip space y points up while screen y grows downward. With centre (320, 240)
  // and size 640 x 480, the point (-1, 1) maps to (0, 0).
  out->m[1][1] = height * -0.5;
  out->m[2][2] = 1.0;
  out->m[3][3] = 1.0;
  out->m[3][0] = centerX;
  out->m[3][1] = centerY;
  out->m[3][2] = 0.0;
  return 0;
}

void Math_SetScreenSize(int width, int height) {
  g_MathScreen.width = width;
  g_MathScreen.height = height;
}

Mat3x4F* Mat3x4D_ToF(Mat3x4F* out, const Mat3x4D* in) {
  for (int r = 0; r < 3; ++r) {
    for (int k = 0; k < 4; ++k) out->m[r][k] = static_cast<float>(in->m[r][k]);
  }
  return out;
}

void Mat3x4F_ToMat4F(Mat4F* out, const Mat3x4F* in) { ExpandCompact(out, in); }

// The pointer carries no type, so the data must match the current precision flag: 96 bytes of
// doubles when it is set, 48 bytes of floats otherwise.
void Mat3x4_ToMat4F(Mat4F* out, const void* in) {
  if (g_GraphicsSystem.doublePrecisionMatrix) {
    ExpandCompact(out, static_cast<const Mat3x4D*>(in));
  } else {
    ExpandCompact(out, static_cast<const Mat3x4F*>(in));
  }
}

// Column 3 of the input is dropped, so only matrices whose column 3 is (0, 0, 0, 1) survive; a
// perspective projection does not.
Mat3x4D* Mat4D_ToMat3x4D(Mat3x4D* out, const Mat4D* in) {
  for (int r = 0; r < 3; ++r) {
    for (int k = 0; k < 4; ++k) out->m[r][k] = in->m[k][r];
  }
  return out;
}

// Applies a first and then b, like a x b in 4 x 4 form; the factors look swapped because the
// compact form is transposed. If a moves x by 1 and b doubles it, the combined shift is 2.
Mat3x4D* Mat3x4D_Multiply(Mat3x4D* out, const Mat3x4D* a, const Mat3x4D* b) {
  Mat3x4D product;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) {
      product.m[r][c] = b->m[r][0] * a->m[0][c] + b->m[r][1] * a->m[1][c] + b->m[r][2] * a->m[2][c];
    }
    // The implied last row of a is (0, 0, 0, 1), so b's own translation adds to the fourth column
    // alone.
    product.m[r][3] += b->m[r][3];
  }
  *out = product;
  return out;
}

}  // namespace DiVod
