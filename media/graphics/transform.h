#pragma once

// World, view, projection and viewport matrices of the graphics front end, their combined forms
// and the view volume, the switch between 2D and 3D drawing on the hardware back ends, and the
// table sine and cosine of the fast drawing calls. Points are row vectors: p' = p x M.

#include "media/model/math_types.h"

namespace DiVod {

int Transform_SetWorldMatrix(const Mat4D* matrix);
int Transform_SetWorldMatrixF(const Mat4F* matrix);
int Transform_SetViewMatrix(const Mat4D* matrix);
int Transform_SetViewMatrixF(const Mat4F* matrix);
int Transform_SetViewportMatrix(const Mat4D* matrix);
int Transform_SetProjectionMatrix(const Mat4D* matrix);
// Projection mode 2 with this matrix.
int Transform_SetUserProjectionMatrix(const Mat4D* matrix);
// Rebuilds the projection from its mode, view volume and the target's aspect.
int Transform_UpdateProjection();
// world x view, view x projection x viewport, the full matrix, billboard and view volume; nothing
// while they are up to date.
int Transform_UpdateCombined();
int Transform_Begin2D();
int Transform_Begin3D(int skipWorld);
int Transform_SendWorldMatrix(const Mat4F* matrix);
// The projection the hardware back ends send: the 2-D projection in 2-D mode, else projection x
// viewport; then the inverse draw-area mapping, so that clip space of the whole target lands on
// the draw area's viewport.
Mat4F Transform_DeviceProjection();
Vec3D Transform_WorldToScreenD(Vec3D position);
// (-1, -1, -1) when the full matrix cannot be inverted.
Vec3D Transform_ScreenToWorldD(Vec3D position);

// Sets every matrix to the identity and the projection to its start values.
void Transform_ResetDefaults();

// Sine and cosine from the 65536-entry table within +-10 radians, else computed exactly.
void Math_SinCosLookup(float angle, float* sine, float* cosine);
// The table index an angle within +-10 radians reads its sine from.
int Math_SinCosLookupIndex(float angle);

}  // namespace DiVod
