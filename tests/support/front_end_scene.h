#pragma once

// Lights, material, fog and shadow maps of the 3-D picture tests, set through the front end's
// calls.
#include <cstdint>
#include <initializer_list>

#include "media/graphics/draw_graph.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/light.h"
#include "media/graphics/mask_screen.h"
#include "media/graphics/rect_clip.h"
#include "media/graphics/screen_flip.h"
#include "media/graphics/shader_handles.h"
#include "media/graphics/transform.h"
#include "media/graphics/transform_state.h"
#include "media/model/matrix_math.h"

namespace TestSupport {

// View space as the pixels of a width x height target with depth, through identity view and world
// matrices: x / (width / 2) - 1, 1 - y / (height / 2), z / 100. True when every call took.
inline bool UsePixelProjection(int width, int height) {
  using namespace DiVod;
  Mat4D projection = {};
  projection.m[0][0] = 2.0 / width;
  projection.m[1][1] = -2.0 / height;
  projection.m[2][2] = 0.01;
  projection.m[3][0] = -1;
  projection.m[3][1] = 1;
  projection.m[3][3] = 1;
  return Transform_SetViewMatrix(&kMat4DIdentity) == 0 && Transform_SetWorldMatrix(&kMat4DIdentity) == 0 &&
         Transform_SetUserProjectionMatrix(&projection) == 0;
}

struct DepthBox {
  DiVod::IntRect rect;
  float z;          // depth z / 100
  uint32_t colour;  // 0xRRGGBB
};

// The boxes in turn as unlit 3-D rectangles of their colour on a target of width x height pixels,
// a pixel's position mapped to itself, depth tested and written; when `masked`, in one masked draw
// over the whole target, as a model draw makes it. True when every call took.
inline bool DrawDepthBoxes(int width, int height, std::initializer_list<DepthBox> boxes, bool masked) {
  using namespace DiVod;
  if (!UsePixelProjection(width, height) || Light_SetLightingEnable(0) != 0 || DrawState_SetCullMode(0) != 0 ||
      DrawState_SetUseDepthBuffer3D(1) != 0)
    return false;
  g_GraphicsSystem.drawSettings.depth3D.write = 1;
  g_GraphicsSystem.drawSettings.changed = 1;
  bool took = !masked || MaskScreen_BeginMaskedDraw(0, 0, width, height) == 0;
  for (const DepthBox& box : boxes) {
    const auto corner = [&](int x, int y) {
      return Vertex3D{float(x), float(y), box.z, 0, 0, -1,
                      {uint8_t(box.colour >> 16), uint8_t(box.colour >> 8), uint8_t(box.colour), 0xFF},
                      {0, 0, 0, 0xFF}, 0, 0, 0, 0};
    };
    const IntRect& r = box.rect;
    const Vertex3D quad[6] = {corner(r.left, r.top),  corner(r.right, r.top),    corner(r.left, r.bottom),
                              corner(r.right, r.top), corner(r.right, r.bottom), corner(r.left, r.bottom)};
    took = Draw3D_Polygon(quad, 2, -1, 0) == 0 && took;
  }
  if (masked) took = MaskScreen_EndMaskedDraw(0, 0, width, height) == 0 && took;
  return Light_SetLightingEnable(1) == 0 && took;
}

// A light of the given kind (3 directional, 2 spot, 1 point) and place, its colours white-ish
// times `scale`: diffuse (1, 0.9, 0.8), specular (0.6, 0.7, 0.8), ambient (0.2, 0.25, 0.3).
inline DiVod::LightParams LightOf(int kind, DiVod::Vec3F position, DiVod::Vec3F direction, float range,
                                  float a0, float a1, float a2, float theta = 0.0f, float phi = 0.0f,
                                  float falloff = 1.0f, float scale = 1.0f) {
  DiVod::LightParams light = {};
  light.kind = kind;
  light.diffuse = {1.0f * scale, 0.9f * scale, 0.8f * scale, 1.0f};
  light.specular = {0.6f * scale, 0.7f * scale, 0.8f * scale, 1.0f};
  light.ambient = {0.2f * scale, 0.25f * scale, 0.3f * scale, 1.0f};
  light.position = position;
  light.direction = direction;
  light.range = range;
  light.falloff = falloff;
  light.attenuation0 = a0;
  light.attenuation1 = a1;
  light.attenuation2 = a2;
  light.theta = theta;
  light.phi = phi;
  return light;
}

// A light of the parameters' kind made by the front end's creator of that kind, its colours set by
// the front end's setters; its handle, or -1.
inline int MakeFrontEndLight(const DiVod::LightParams& p) {
  using namespace DiVod;
  int handle = -1;
  if (p.kind == 3) {
    handle = Light_CreateDirectional(p.direction);
  } else if (p.kind == 2) {
    handle = Light_CreateSpot(p.position, p.direction, p.phi, p.theta, p.range, p.falloff, p.attenuation0,
                              p.attenuation1, p.attenuation2);
  } else {
    handle = Light_CreatePoint(p.position, p.range, p.attenuation0, p.attenuation1, p.attenuation2);
  }
  if (handle < 0) return -1;
  if (Light_SetDiffuse(handle, p.diffuse) != 0 || Light_SetSpecular(handle, p.specular) != 0 ||
      Light_SetAmbient(handle, p.ambient) != 0)
    return -1;
  return handle;
}

// Global ambient 0.1, the lit-triangle scenes' material (diffuse (0.8, 0.6, 0.4), ambient
// (0.2, 0.3, 0.4), specular 0.5, emissive (0.05, 0, 0.1), power 8) and fog of the mode (0 none,
// 1 exp, 2 exp2, 3 linear) toward 0x204080, linear from 15 to 50: true when every call took.
inline bool SetSceneMaterialAndFog(int fogMode, float fogDensity) {
  using namespace DiVod;
  MaterialParams material = {};
  material.diffuse = {0.8f, 0.6f, 0.4f, 1.0f};
  material.ambient = {0.2f, 0.3f, 0.4f, 1.0f};
  material.specular = {0.5f, 0.5f, 0.5f, 1.0f};
  material.emissive = {0.05f, 0.0f, 0.1f, 0.0f};
  material.power = 8.0f;
  return DrawState_SetGlobalAmbient(0.1f, 0.1f, 0.1f, 0.0f) == 0 && DrawState_SetMaterial(&material) == 0 &&
         DrawState_SetFogEnable(fogMode != 0) == 0 && DrawState_SetFogMode(fogMode) == 0 &&
         DrawState_SetFogColor(0x204080) == 0 && DrawState_SetFogStartEnd(15.0f, 50.0f) == 0 &&
         DrawState_SetFogDensity(fogDensity) == 0;
}

// A size x size shadow map (32-bit) from a light of the direction over the area, left in its set-up
// and cleared to the far depth (a red background clears it to 1); the map's handle, 0 or less when
// it could not be made, -1 when a step failed.
inline int BeginShadowMap(int size, DiVod::Vec3F direction, DiVod::Vec3F areaMin, DiVod::Vec3F areaMax) {
  using namespace DiVod;
  const int map = ShadowMap_Create(size, size, 32);
  if (map <= 0) return map;
  if (ShadowMap_SetLightDirection(map, direction) != 0 || ShadowMap_SetDrawArea(map, areaMin, areaMax) != 0 ||
      ShadowMap_BeginSetup(map) != 0)
    return -1;
  GraphicsSystemState& g = g_GraphicsSystem;
  const int keptRed = g.backgroundRed;
  g.backgroundRed = 255;
  DrawScreen_ClearAll();
  g.backgroundRed = keptRed;
  return map;
}

}  // namespace TestSupport
