#pragma once

// The camera that derives the view matrix, its angles, the screen centre with the viewport
// matrix, and the box culling against the view volume.

#include "media/model/math_types.h"

namespace DiVod {

int Camera_SetPositionTargetUp(Vec3F position, Vec3F target, Vec3F up);
int Camera_SetPositionTargetUpD(Vec3D position, Vec3D target, Vec3D up);
int Camera_SetScreenCenter(double x, double y);
// Horizontal angle, vertical angle and twist from the view matrix.
int Camera_UpdateAngles();
// 1 when all eight corners lie outside one and the same plane of the view volume, else 0.
int Camera_IsBoxCulled(const Vec3F corners[8]);

}  // namespace DiVod
