/*
 * Computes lengths, dot and cross products, unit vectors, planes and row-vector-by-matrix products
 * on float and double vectors. The functions share no state and can be called in any order. The
 * cross product and the transforms finish reading their inputs before they write, so a result may
 * overwrite its own operand. Those returning int give 0 even for degenerate input, which shows
 * only in the values written.
 */
#include "media/model/vector_math.h"

#include "media/base/base_functions.h"

namespace DiVod {

namespace {

// Both bounds are compared with squared lengths, so 1e-7 cuts off lengths below about 0.00032 and
// 1e-9 those below about 0.000032.
constexpr float kVec3FZeroBound = 1e-7f;
constexpr double kPlaneZeroBound = 1e-9;

float SquaredLength(const Vec3F& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }

}  // namespace

Vec3F Vec3F_Normalize(Vec3F vector) {
  const float squared = SquaredLength(vector);
  // This value is about 1.73 long, so a caller that needs a unit direction has to test for it.
  if (squared < kVec3FZeroBound) return Vec3F{-1.0f, -1.0f, -1.0f};
  const float length = Base_SqrtF(squared);
  return Vec3F{vector.x / length, vector.y / length, vector.z / length};
}

float Vec3F_Length(Vec3F vector) {
  const float squared = SquaredLength(vector);
  return squared < kVec3FZeroBound ? 0.0f : Base_SqrtF(squared);
}

float Vec3F_Dot(const Vec3F& a, const Vec3F& b) {
  const double sum =
      static_cast<double>(a.x) * b.x + static_cast<double>(a.y) * b.y + static_cast<double>(a.z) * b.z;
  return static_cast<float>(sum);
}

int Vec3D_Normalize(Vec3D* out, const Vec3D* in) {
  // Unlike the float form, only a length of exactly zero is special here; a short vector is still
  // scaled to unit length.
  const double length = Base_Sqrt(in->x * in->x + in->y * in->y + in->z * in->z);
  // A zero vector has no direction; NaNs would spread into every matrix built from it.
  if (length == 0.0) {
    *out = Vec3D{0.0, 0.0, 0.0};
    return 0;
  }
  *out = Vec3D{in->x / length, in->y / length, in->z / length};
  return 0;
}

int Vec3D_Cross(Vec3D* out, const Vec3D* a, const Vec3D* b) {
  const Vec3D result{a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x};
  *out = result;
  return 0;
}

int Vec3D_Sub(Vec3D* out, const Vec3D* a, const Vec3D* b) {
  *out = Vec3D{a->x - b->x, a->y - b->y, a->z - b->z};
  return 0;
}

int Vec4D_Transform(Vec3D* out, double* outW, const Vec3D* in, double inW, const Mat4D* matrix) {
  // With inW 1 the fourth matrix row is added as a translation; with inW 0 it drops out.
  const double row[4] = {in->x, in->y, in->z, inW};
  double result[4];
  for (int c = 0; c < 4; ++c) {
    result[c] = row[0] * matrix->m[0][c] + row[1] * matrix->m[1][c] + row[2] * matrix->m[2][c] +
                row[3] * matrix->m[3][c];
  }
  *out = Vec3D{result[0], result[1], result[2]};
  *outW = result[3];
  return 0;
}

int Vec3F_Transform(Vec3F* out, const Vec3F* in, const Mat4F* matrix) {
  const Vec3F v = *in;
  const auto& m = matrix->m;
  *out = Vec3F{v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0] + m[3][0],
               v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1] + m[3][1],
               v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2] + m[3][2]};
  return 0;
}

int Vec3F_TransformRotScale(Vec3F* out, const Vec3F* in, const Mat4F* matrix) {
  const Vec3F v = *in;
  const auto& m = matrix->m;
  *out = Vec3F{v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0], v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1],
               v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2]};
  return 0;
}

void Plane_NormalizeD(PlaneD* out, const Vec3D* point, const Vec3D* normal) {
  const double squared = normal->x * normal->x + normal->y * normal->y + normal->z * normal->z;
  if (squared < kPlaneZeroBound) {
    *out = PlaneD{-1.0, -1.0, -1.0, -1.0};
    return;
  }
  const double length = Base_Sqrt(squared);
  // The fourth value makes a*x + b*y + c*z + d zero at the point: normal (0, 2, 0) through (0, 5,
  // 0) gives (0, 1, 0, -5).
  const double a = normal->x / length, b = normal->y / length, c = normal->z / length;
  *out = PlaneD{a, b, c, -(a * point->x + b * point->y + c * point->z)};
}

}  // namespace DiVod
