#pragma once

#include "media/model/math_types.h"

// 4 x 4 and compact 3 x 4 matrix operations in single and double precision. Every status is 0
// on success and -1 on failure; an output is written only on success. Projections map depth
// near to 0 and far to 1, and the viewport turns y downwards.
namespace DiVod {

extern const Mat4F kMat4FIdentity;
extern const Mat4D kMat4DIdentity;

int Mat4D_ToF(Mat4F* out, const Mat4D* in);
int Mat4F_ToD(Mat4D* out, const Mat4F* in);
int Mat4F_Identity(Mat4F* out);
int Mat4D_Identity(Mat4D* out);

// -1 with out untouched when the determinant lies within 1e-7 of zero; out may be in.
int Mat4F_Invert(Mat4F* out, const Mat4F* in);
int Mat4D_Invert(Mat4D* out, const Mat4D* in);

// out = a x b (a applied first); out may be a or b, or null to write nothing.
int Mat4F_Multiply(Mat4F* out, const Mat4F* a, const Mat4F* b);
int Mat4D_Multiply(Mat4D* out, const Mat4D* a, const Mat4D* b);

int Mat4F_Transpose(Mat4F* out, const Mat4F* in);

// The view matrix of a camera at eye looking at target with the given up direction.
int Mat4D_LookAt(Mat4D* out, const Vec3D* eye, const Vec3D* target, const Vec3D* up);
// aspect is height / width; below 0 it is the screen's, or 0.75 when no screen size is known.
// -1 when near and far lie within 1e-4 of each other.
int Mat4D_Ortho(Mat4D* out, double size, double nearZ, double farZ, double aspect);
// As Mat4D_Ortho, and also -1 when the sine of half the field of view is within 1e-4 of zero.
int Mat4D_PerspectiveFov(Mat4D* out, double fov, double nearZ, double farZ, double aspect);
int Mat4D_Viewport(Mat4D* out, double centerX, double centerY, double width, double height);

// The screen size behind the default aspect ratio; the graphics front end keeps it current.
void Math_SetScreenSize(int width, int height);

Mat3x4F* Mat3x4D_ToF(Mat3x4F* out, const Mat3x4D* in);
void Mat3x4F_ToMat4F(Mat4F* out, const Mat3x4F* in);
// in is a Mat3x4D when the draw settings hold matrices in double precision, else a Mat3x4F.
void Mat3x4_ToMat4F(Mat4F* out, const void* in);
Mat3x4D* Mat4D_ToMat3x4D(Mat3x4D* out, const Mat4D* in);
// The transform a followed by b (the 4 x 4 product a x b), all compact; out may be a or b.
Mat3x4D* Mat3x4D_Multiply(Mat3x4D* out, const Mat3x4D* a, const Mat3x4D* b);

}  // namespace DiVod
