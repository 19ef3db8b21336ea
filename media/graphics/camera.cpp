/*
 * Turns a camera position, target and up vector into the view matrix and derives the camera's
 * angles from that matrix. The state lives in the graphics system's transform block, so the order
 * matters: the view matrix is handed to the transform before Camera_UpdateAngles reads it back
 * from there. The screen centre feeds the viewport matrix, and the box test uses the view volume's
 * planes.
 */
#include "media/graphics/camera.h"

#include <cmath>

#include "media/graphics/graphics_system.h"
#include "media/graphics/transform.h"
#include "media/model/matrix_math.h"
#include "media/model/vector_math.h"

namespace DiVod {

namespace {

constexpr double kHalfPi = 1.57079632679489661923;

CameraState& Cam() { return g_GraphicsSystem.transform.camera; }

}  // namespace

int Camera_SetPositionTargetUp(Vec3F position, Vec3F target, Vec3F up) {
  return Camera_SetPositionTargetUpD(Vec3D{position.x, position.y, position.z},
                                     Vec3D{target.x, target.y, target.z}, Vec3D{up.x, up.y, up.z});
}

int Camera_SetPositionTargetUpD(Vec3D position, Vec3D target, Vec3D up) {
  CameraState& camera = Cam();
  camera.set = 1;
  camera.position = position;
  camera.target = target;
  // The up vector is made perpendicular to the direction of view.
  Vec3D direction, side, upward;
  // The double cross product keeps the part of up at right angles to the view. With direction (0,
  // -1, 1) and up (0, 1, 0), side is (-1, 0, 0) and upward (0, 1, 1). Position and target must
  // differ, and up must not be parallel to the line between them.
  Vec3D_Sub(&direction, &target, &position);
  Vec3D_Cross(&side, &direction, &up);
  Vec3D_Cross(&upward, &side, &direction);
  Vec3D_Normalize(&camera.up, &upward);
  Mat4D view;
  Mat4D_LookAt(&view, &position, &target, &camera.up);
  Transform_SetViewMatrix(&view);
  camera.view = view;
  return Camera_UpdateAngles();
}

int Camera_SetScreenCenter(double x, double y) {
  CameraState& camera = Cam();
  camera.screenCenterX = x;
  camera.screenCenterY = y;
  const DrawTargetBlock& target = g_GraphicsSystem.drawTarget;
  Mat4D viewport;
  Mat4D_Viewport(&viewport, x, y, target.width * camera.viewportScale, target.height * camera.viewportScale);
  return Transform_SetViewportMatrix(&viewport);
}

int Camera_UpdateAngles() {
  CameraState& camera = Cam();
  const double(*v)[4] = g_GraphicsSystem.transform.matrices.view.m;
  // With both terms near zero the view is vertical and atan2 would have no horizontal angle to
  // find, so that angle is fixed at 0 and twist takes up the whole turn.
  if (std::fabs(v[0][2]) < 1e-8 && std::fabs(v[2][2]) < 1e-8) {
    camera.horizontalAngle = 0.0;
    if (v[1][2] < 0.0) {
      camera.verticalAngle = kHalfPi;
      camera.twist = std::atan2(-v[0][1], v[2][1]);
    } else {
      camera.verticalAngle = -kHalfPi;
      camera.twist = std::atan2(-v[0][1], -v[2][1]);
    }
    return 0;
  }
  const bool upsideDown = v[1][1] < 0.0;
  const double h = upsideDown ? std::atan2(-v[0][2], -v[2][2]) : std::atan2(v[0][2], v[2][2]);
  // Undoes the horizontal turn first, leaving k as the horizontal length of the view direction,
  // negative when upside down. The vertical angle then comes from k, and twist from what remains.
  const double s = std::sin(-h), c = std::cos(-h);
  const double a = c * v[2][0] - s * v[0][0];
  const double b = s * v[2][0] + c * v[0][0];
  const double k = c * v[2][2] - s * v[0][2];
  double vertical;
  if (upsideDown) {
    // Upside down, -k is positive, so the result lies beyond a quarter turn: v[1][2] = 0 gives pi.
    vertical = v[1][2] > 0.0 ? -std::atan2(-k, v[1][2]) - kHalfPi : std::atan2(-k, -v[1][2]) + kHalfPi;
  } else {
    vertical = std::atan2(-v[1][2], k);
  }
  const double s2 = std::sin(-vertical), c2 = std::cos(-vertical);
  camera.horizontalAngle = h;
  camera.verticalAngle = vertical;
  camera.twist = std::atan2(c2 * v[1][0] - s2 * a, b);
  return 0;
}

int Camera_IsBoxCulled(const Vec3F corners[8]) {
  Transform_UpdateCombined();
  const PlaneD* planes = g_GraphicsSystem.transform.matrices.volumePlanes;
  // One bit per plane. Corner masks 0x01 and 0x03 share bit 0, so the box is culled; 0x01 and 0x02
  // share none, so it is kept even if it may be out of sight.
  unsigned outsideAll = 0x3F;
  for (int corner = 0; corner < 8; ++corner) {
    const Vec3F& p = corners[corner];
    unsigned outside = 0;
    for (int plane = 0; plane < 6; ++plane) {
      const PlaneD& q = planes[plane];
      if (p.x * q.a + p.y * q.b + p.z * q.c + q.d < 0.0) outside |= 1u << plane;
    }
    if (outside == 0) return 0;
    outsideAll &= outside;
  }
  return outsideAll != 0 ? 1 : 0;
}

}  // namespace DiVod
