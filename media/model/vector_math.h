#pragma once

#include "media/model/math_types.h"

// Vector operations and row-vector transforms. Single-precision forms compute in float with a
// float square root, double-precision forms in double. Normalisations of (near-)zero vectors
// give sentinel values instead of failing.
namespace DiVod {

// (-1, -1, -1) when the squared length is below 1e-7.
Vec3F Vec3F_Normalize(Vec3F vector);
// 0 when the squared length is below 1e-7.
float Vec3F_Length(Vec3F vector);
// The three products summed in double precision.
float Vec3F_Dot(const Vec3F& a, const Vec3F& b);

// A zero vector stays zero rather than becoming NaNs. 0.
int Vec3D_Normalize(Vec3D* out, const Vec3D* in);
// out = a x b; the inputs are read first, so out may be either. 0.
int Vec3D_Cross(Vec3D* out, const Vec3D* a, const Vec3D* b);
// out = a - b. 0.
int Vec3D_Sub(Vec3D* out, const Vec3D* a, const Vec3D* b);

// (x, y, z, w) x M with no division by w. 0.
int Vec4D_Transform(Vec3D* out, double* outW, const Vec3D* in, double inW, const Mat4D* matrix);
// (x, y, z, 1) x M, w dropped; out may be in. 0.
int Vec3F_Transform(Vec3F* out, const Vec3F* in, const Mat4F* matrix);
// (x, y, z, 0) x M: the upper 3 x 3 only; out may be in. 0.
int Vec3F_TransformRotScale(Vec3F* out, const Vec3F* in, const Mat4F* matrix);

// The plane through point with the given normal; all four values -1 for a (near-)zero normal.
void Plane_NormalizeD(PlaneD* out, const Vec3D* point, const Vec3D* normal);

}  // namespace DiVod
