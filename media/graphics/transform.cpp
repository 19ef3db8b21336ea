/*
 * Keeps the world, view, projection and viewport matrices in the shared graphics state, as doubles
 * for the arithmetic here and as float copies for the hardware. A setter flushes the draw batch,
 * stores both forms and at once rebuilds the combined products, from which the view volume and the
 * world-to-screen mapping come. The applied flags record which matrices the hardware already
 * holds. Begin2D and Begin3D switch between the 2D and 3D projections and use those flags to send
 * only what is out of date. A table-driven sine and cosine stands apart from this.
 */
#include "media/graphics/transform.h"

#include <cstring>

#include "media/base/base_functions.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/draw_state_hardware.h"
#include "media/graphics/graphics_system.h"
#include "media/model/matrix_math.h"
#include "media/model/vector_math.h"

namespace DiVod {

namespace {

TransformMatrices& Tf() { return g_GraphicsSystem.transform.matrices; }

// Clearing the flag comes first because Transform_UpdateCombined returns at once while it is set.
void MarkStaleAndRecompute() {
  Tf().combinedUpToDate = 0;
  Transform_UpdateCombined();
}

// Stores a matrix with its float copy; the hardware learns of it through `send`.
void StoreMatrix(Mat4D* stored, Mat4F* storedF, int* applied, const Mat4D* matrix,
                 int (*send)(const Mat4F*)) {
  // The flush comes before the overwrite, so that primitives batched so far are drawn with the
  // matrix they were issued under.
  DrawBatch_Flush();
  *stored = *matrix;
  Mat4D_ToF(storedF, matrix);
  *applied = 0;
  MarkStaleAndRecompute();
  // Without hardware the applied flag stays 0, which leaves world and view to be sent by a later
  // Transform_Begin3D.
  if (g_GraphicsSystem.hardwareInUse) {
    send(storedF);
    *applied = 1;
  }
}

// The normal is a x b, so swapping the two edges turns the plane round. BuildViewVolume orders its
// edges so that the six normals agree, all inward or all outward.
void MakePlane(PlaneD* plane, const Vec3D& point, const Vec3D& a, const Vec3D& b) {
  Vec3D normal;
  Vec3D_Cross(&normal, &a, &b);
  Plane_NormalizeD(plane, &point, &normal);
}

Vec3D Minus(const Vec3D& a, const Vec3D& b) { return Vec3D{a.x - b.x, a.y - b.y, a.z - b.z}; }

void BuildViewVolume() {
  TransformMatrices& t = Tf();
  const IntRect& area = g_GraphicsSystem.drawTarget.area;
  // An area without width or height has coinciding corners and so no usable edge vectors; corners
  // and planes become zero instead.
  if (area.left == area.right || area.top == area.bottom) {
    std::memset(t.volumeCorners, 0, sizeof(t.volumeCorners));
    std::memset(t.volumePlanes, 0, sizeof(t.volumePlanes));
    return;
  }
  const double l = area.left, top = area.top, r = area.right, b = area.bottom;
  const double xs[4] = {l, r, l, r};
  const double ys[4] = {top, top, b, b};
  // The low two bits pick top-left, top-right, bottom-left or bottom-right, and corners 4 to 7 lie
  // at depth 1. Corner 6, for example, has 6 & 3 = 2: the far bottom-left.
  for (int corner = 0; corner < 8; ++corner) {
    t.volumeCorners[corner] =
        Transform_ScreenToWorldD(Vec3D{xs[corner & 3], ys[corner & 3], corner < 4 ? 0.0 : 1.0});
  }
  const Vec3D* n = t.volumeCorners;
  const Vec3D* f = t.volumeCorners + 4;
  MakePlane(&t.volumePlanes[0], n[0], Minus(f[0], n[0]), Minus(n[2], n[0]));  // left
  MakePlane(&t.volumePlanes[1], n[1], Minus(n[3], n[1]), Minus(f[1], n[1]));  // right
  MakePlane(&t.volumePlanes[2], n[2], Minus(f[2], n[2]), Minus(n[3], n[2]));  // bottom
  MakePlane(&t.volumePlanes[3], n[0], Minus(n[1], n[0]), Minus(f[0], n[0]));  // top
  MakePlane(&t.volumePlanes[4], n[0], Minus(n[2], n[0]), Minus(n[1], n[0]));  // near
  MakePlane(&t.volumePlanes[5], f[0], Minus(f[1], f[0]), Minus(f[2], f[0]));  // far
}

}  // namespace

int Transform_SetWorldMatrix(const Mat4D* matrix) {
  TransformMatrices& t = Tf();
  StoreMatrix(&t.world, &t.worldF, &t.worldApplied, matrix, Graphics_Hardware_SetWorldTransform_PF);
  return 0;
}

int Transform_SetWorldMatrixF(const Mat4F* matrix) {
  Mat4D wide;
  Mat4F_ToD(&wide, matrix);
  return Transform_SetWorldMatrix(&wide);
}

int Transform_SetViewMatrix(const Mat4D* matrix) {
  TransformMatrices& t = Tf();
  StoreMatrix(&t.view, &t.viewF, &t.viewApplied, matrix, Graphics_Hardware_SetViewTransform_PF);
  return 0;
}

int Transform_SetViewMatrixF(const Mat4F* matrix) {
  Mat4D wide;
  Mat4F_ToD(&wide, matrix);
  return Transform_SetViewMatrix(&wide);
}

int Transform_SetViewportMatrix(const Mat4D* matrix) {
  TransformMatrices& t = Tf();
  StoreMatrix(&t.viewport, &t.viewportF, &t.viewportApplied, matrix,
              Graphics_Hardware_CommitProjectionMatrix_PF);
  return 0;
}

// Unlike StoreMatrix, this also leaves 2D mode when hardware is in use; mode2D is cleared before
// the commit because Transform_DeviceProjection chooses its matrix by it.
int Transform_SetProjectionMatrix(const Mat4D* matrix) {
  TransformMatrices& t = Tf();
  DrawBatch_Flush();
  t.projection = *matrix;
  Mat4D_ToF(&t.projectionF, matrix);
  t.projectionApplied = 0;
  MarkStaleAndRecompute();
  if (g_GraphicsSystem.hardwareInUse) {
    DrawBatch_Flush();
    t.mode2D = 0;
    t.projectionApplied = 1;
    Graphics_Hardware_CommitProjectionMatrix_PF(&t.projectionF);
  }
  return 0;
}

// Mode 2 makes Transform_UpdateProjection use the stored matrix as it is; in modes 0 and 1 it
// would be overwritten.
int Transform_SetUserProjectionMatrix(const Mat4D* matrix) {
  Tf().projectionMode = 2;
  Tf().userProjection = *matrix;
  return Transform_UpdateProjection();
}

int Transform_UpdateProjection() {
  TransformMatrices& t = Tf();
  if (t.projectionMode != 2) {
    const DrawTargetBlock& target = g_GraphicsSystem.drawTarget;
    // Height over width, times the dot aspect: 640 x 480 with a dot aspect of 1.0 gives 0.75. A
    // width of zero gives 0.0 rather than a division by zero.
    const double aspect =
        target.width != 0 ? static_cast<double>(target.height) / target.width * t.dotAspect : 0.0;
    if (t.projectionMode == 0) {
      Mat4D_PerspectiveFov(&t.userProjection, t.fieldOfView, t.nearZ, t.farZ, aspect);
    } else if (t.projectionMode == 1) {
      Mat4D_Ortho(&t.userProjection, t.orthoSize, t.nearZ, t.farZ, aspect);
    }
  }
  const Mat4D projection = t.userProjection;
  return Transform_SetProjectionMatrix(&projection);
}

int Transform_UpdateCombined() {
  TransformMatrices& t = Tf();
  if (t.combinedUpToDate) return 0;
  Mat4D viewProjection;
  Mat4D_Multiply(&t.worldView, &t.world, &t.view);
  Mat4D_Multiply(&viewProjection, &t.view, &t.projection);
  Mat4D_Multiply(&t.viewProjectionViewport, &viewProjection, &t.viewport);
  // Products run left to right in the order a point passes through them: world, view, projection,
  // viewport.
  Mat4D_Multiply(&t.full, &t.world, &t.viewProjectionViewport);
  Mat4D_ToF(&t.fullF, &t.full);
  std::memset(&t.billboard, 0, sizeof(t.billboard));
  // The transpose of the view's 3 x 3 part undoes its rotation, which turns a billboard to face
  // the camera.
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) t.billboard.m[row][column] = t.view.m[column][row];
  }
  Mat4D_ToF(&t.billboardF, &t.billboard);
  // Must be cleared before BuildViewVolume, which maps its corners through the inverse and would
  // otherwise use that of the previous matrices.
  t.fullInverseValid = 0;
  t.combinedUpToDate = 1;
  BuildViewVolume();
  return 0;
}

int Transform_Begin2D() {
  TransformMatrices& t = Tf();
  if (t.mode2D || !g_GraphicsSystem.hardwareInUse) return 0;
  DrawBatch_Flush();
  t.mode2D = 1;
  // Clearing both flags makes the next Transform_Begin3D run in full and send the 3D projection
  // again.
  t.setup3DSent = 0;
  t.projectionApplied = 0;
  Graphics_Hardware_CommitProjectionMatrix_PF(&t.projection2DF);
  return 0;
}

int Transform_Begin3D(int skipWorld) {
  TransformMatrices& t = Tf();
  if (t.setup3DSent || !g_GraphicsSystem.hardwareInUse) return 0;
  if (!t.worldApplied && skipWorld == 0) {
    Graphics_Hardware_CommitWorldMatrix_PF(&t.worldF);
    t.worldApplied = 1;
  }
  if (!t.viewApplied) {
    Graphics_Hardware_CommitViewMatrix_PF(&t.viewF);
    t.viewApplied = 1;
  }
  if (!t.projectionApplied) {
    DrawBatch_Flush();
    t.mode2D = 0;
    t.projectionApplied = 1;
    Graphics_Hardware_CommitProjectionMatrix_PF(&t.projectionF);
  }
  if (!t.textureTransformApplied) {
    Graphics_Hardware_ApplyTextureTransform_PF(t.textureTransformUse, &t.textureTransform, -1);
    t.textureTransformApplied = 1;
  }
  // If the world matrix was skipped while out of date, the setup stays open, so a later call with
  // skipWorld 0 still sends it.
  t.setup3DSent = t.worldApplied ? 1 : 0;
  return 0;
}

// Sends a matrix without storing it. The cleared flags make the next Transform_Begin3D that does
// not skip the world put the stored one back.
int Transform_SendWorldMatrix(const Mat4F* matrix) {
  Graphics_Hardware_CommitWorldMatrix_PF(matrix);
  Tf().worldApplied = 0;
  Tf().setup3DSent = 0;
  return 0;
}

Mat4F Transform_DeviceProjection() {
  const TransformMatrices& t = Tf();
  Mat4F projection;
  if (t.mode2D) {
    Mat4F_Multiply(&projection, &t.projection2DF, &t.drawAreaViewportInverseF);
  } else {
    Mat4F withViewport;
    Mat4F_Multiply(&withViewport, &t.projectionF, &t.viewportF);
    Mat4F_Multiply(&projection, &withViewport, &t.drawAreaViewportInverseF);
  }
  return projection;
}

Vec3D Transform_WorldToScreenD(Vec3D position) {
  Transform_UpdateCombined();
  Vec3D out;
  double w = 1.0;
  Vec4D_Transform(&out, &w, &position, 1.0, &Tf().full);
  return Vec3D{out.x / w, out.y / w, out.z / w};
}

// Inverts the full matrix on first use after a change and keeps the result. A singular matrix
// yields (-1, -1, -1) and leaves the flag clear. It does not refresh the full matrix itself, since
// it also runs inside Transform_UpdateCombined.
Vec3D Transform_ScreenToWorldD(Vec3D position) {
  TransformMatrices& t = Tf();
  if (!t.fullInverseValid) {
    if (Mat4D_Invert(&t.fullInverse, &t.full) != 0) return Vec3D{-1.0, -1.0, -1.0};
    t.fullInverseValid = 1;
  }
  Vec3D out;
  double w = 1.0;
  Vec4D_Transform(&out, &w, &position, 1.0, &t.fullInverse);
  return Vec3D{out.x / w, out.y / w, out.z / w};
}

// Sends nothing and leaves the applied flags alone; the combined matrices are rebuilt at the next
// Transform_UpdateCombined.
void Transform_ResetDefaults() {
  TransformMatrices& t = Tf();
  Mat4D* wide[] = {&t.world,
                   &t.view,
                   &t.projection,
                   &t.viewport,
                   &t.projection2D,
                   &t.drawAreaViewport,
                   &t.drawAreaViewportInverse,
                   &t.userProjection};
  for (Mat4D* matrix : wide) *matrix = kMat4DIdentity;
  Mat4F* narrow[] = {&t.worldF,
                     &t.viewF,
                     &t.projectionF,
                     &t.viewportF,
                     &t.projection2DF,
                     &t.drawAreaViewportF,
                     &t.drawAreaViewportInverseF,
                     &t.textureTransform};
  for (Mat4F* matrix : narrow) *matrix = kMat4FIdentity;
  t.projectionMode = 0;
  t.nearZ = 10.0;
  t.farZ = 10000.0;
  t.dotAspect = 1.0;
  t.fieldOfView = static_cast<double>(static_cast<float>(3.14159265358979323846 / 3.0));
  t.orthoSize = 1.0;
  t.combinedUpToDate = 0;
}

// Maps a full turn to 65536 steps, the mask wrapping whole turns and negative angles: pi/2 gives
// 0x4000 and -pi/2 gives 0xC000.
int Math_SinCosLookupIndex(float angle) {
  // Adding 1.5 x 2^23 rounds the scaled angle to an integer held in the low mantissa bits.
  const float shifted = angle * 10430.378f + 12582912.0f;
  uint32_t bits;
  std::memcpy(&bits, &shifted, sizeof(bits));
  return static_cast<int>(bits & 0xFFFF);
}

void Math_SinCosLookup(float angle, float* sine, float* cosine) {
  // The rounding trick needs the scaled angle to stay well below 2^22; at 10 radians it is about
  // 104304.
  if (angle > 10.0f || angle < -10.0f) {
    Base_SinCosF(angle, sine, cosine);
    return;
  }
  // Cosine is the sine a quarter turn, 0x4000 steps, ahead. The mask wraps it: index 0xC000 reads
  // entry 0.
  const int index = Math_SinCosLookupIndex(angle);
  *sine = SinTable[index];
  *cosine = SinTable[(index + 0x4000) & 0xFFFF];
}

}  // namespace DiVod
