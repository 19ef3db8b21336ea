#pragma once

// The transformation, camera and light blocks of the graphics system state. Every matrix is kept
// in double precision with a float copy that the hardware back ends send; the combined matrices
// and the view volume are recomputed whenever a matrix or the draw area changes.

#include <cstdint>

#include "media/model/math_types.h"

namespace DiVod {

struct TransformMatrices {
  // The four matrices of a draw and whether the hardware back end holds each one.
  Mat4D world, view, projection, viewport;
  Mat4F worldF, viewF, projectionF, viewportF;
  int worldApplied, viewApplied, projectionApplied, viewportApplied;
  // The identity that 2D drawing commits as its projection.
  Mat4D projection2D;
  Mat4F projection2DF;
  // The pixel mapping of the draw area and its inverse.
  Mat4D drawAreaViewport, drawAreaViewportInverse;
  Mat4F drawAreaViewportF, drawAreaViewportInverseF;
  // 0 perspective, 1 orthographic, 2 the caller's matrix.
  int projectionMode;
  double fieldOfView, orthoSize, nearZ, farZ, dotAspect;
  Mat4D userProjection;
  // world x view; view x projection x viewport; world x view x projection x viewport.
  Mat4D worldView, viewProjectionViewport, full, fullInverse;
  Mat4F fullF;
  int fullInverseValid;
  Mat4D billboard;
  Mat4F billboardF;
  int combinedUpToDate;
  // Near corners 0-3, far corners 4-7; planes left, right, bottom, top, near, far.
  Vec3D volumeCorners[8];
  PlaneD volumePlanes[6];
  int mode2D, setup3DSent, textureTransformApplied;
  int textureTransformUse;
  Mat4F textureTransform;
};

struct CameraState {
  Vec3D position, target, up;
  int set;
  Mat4D view;
  double horizontalAngle, verticalAngle, twist;
  double screenCenterX, screenCenterY;
  float viewportScale;
};

struct LightColorF {
  float r, g, b, a;
};

// Laid out as the Direct3D 9 light so the back ends can send it as it is.
struct LightParams {
  int32_t kind;  // 1 point, 2 spot, 3 directional
  LightColorF diffuse, specular, ambient;
  Vec3F position, direction;
  float range, falloff, attenuation0, attenuation1, attenuation2, theta, phi;
};
static_assert(sizeof(LightParams) == 104, "the Direct3D 9 light layout");

struct LightRecord {
  int check;
  int handle;
  LightParams params;
  int deviceSlot;  // -1 when never sent
  int enabled;
  int changed;
  int useShadowMap[3];  // per shadow-map slot: 1 when that map can put this light in shadow
};

struct MaterialParams {
  LightColorF diffuse, ambient, specular, emissive;
  float power;
};

constexpr int kLightSlotCount = 4096;
constexpr int kDeviceLightCount = 256;
constexpr int kLightHandleType = 11;

struct LightState {
  LightRecord* slots[kLightSlotCount];
  int count;
  int nextFreeSlot;  // slots below it may be in use, none above
  int checkCounter;
  int deviceOrder[kDeviceLightCount];
  int deviceCount;
  int deviceHighest;
  int lightingDisabled, lightingChanged, forceResend;
  int defaultLight;
  MaterialParams defaultMaterial;
};

// The block of the graphics system state: the draw settings reset zeroes the matrices and the
// camera but leaves the light table alone.
struct TransformBlock {
  TransformMatrices matrices;
  CameraState camera;
  LightState lights;
};

}  // namespace DiVod
