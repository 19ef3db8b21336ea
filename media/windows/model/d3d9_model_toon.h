#pragma once

// Toon lighting on the processor for the Direct3D 9 fixed-function path: every vertex of a toon
// list is lit here, its colours keep the hue of the lit colour and two spare texture-coordinate
// sets carry the brightness that indexes the gradation textures. The arithmetic of one vertex is
// a plain function over the inputs below, so the tests can hold it against numpy.
#include <d3d9.h>

#include <cstdint>

#include "media/model/math_types.h"
#include "media/model/model_records.h"

namespace DiVod {

// One device light with its lighting terms (the light's colours times the material's).
struct D3D9ToonLight {
  int type;  // 1 point, 2 spot, 3 directional
  Vec3F position, direction;
  float cosHalfPhi, cosHalfTheta;
  float diffuse[3], specular[3], ambient[3];
  float attenuation[3];
};

struct D3D9ToonScene {
  int materialType;  // 1 or 2
  int sphere;        // type 2 with a sphere map: set 2 gets the sphere coordinates
  int lightCount;
  const D3D9ToonLight* lights;
  float ambientTerm[3];
  float power;
  Mat4F view;
};

struct D3D9ToonVertex {
  uint32_t diffuse, specular;  // D3DCOLOR
  float set1[2], set2[2];
  int set2Written;
};

// The fixed-function array's offsets of the two brightness sets.
constexpr int D3D9ToonSet1Offset = 48;
constexpr int D3D9ToonSet2Offset = 64;

// (r / M, g / M, b / M) for the largest channel M; white for a black or grey colour.
void MV1_D3D9_MaximizeRgbBrightness(float r, float g, float b, float* outR, float* outG, float* outB);

// The spot factor of a light whose cone cosines are given, for c = L . direction.
float MV1_D3D9_ToonSpotFactor(float c, float cosHalfPhi, float cosHalfTheta);

// The light's terms against the material and its cone cosines.
D3D9ToonLight MV1_D3D9_ToonLightOf(const D3DLIGHT9& light, const D3DMATERIAL9& material);
// The ambient term the back end holds: global ambient x material ambient + emissive.
void MV1_D3D9_ToonAmbientTerm(const float globalAmbient[4], const D3DMATERIAL9& material, float out[3]);

// Lights one vertex at world position p with world normal n (a normal shorter than the
// normalisation bound counts as none: no diffuse or specular term). Base colours are D3DCOLORs.
void MV1_D3D9_LightToonVertex(const D3D9ToonScene& scene, Vec3F p, Vec3F n, uint32_t baseDiffuse,
                              uint32_t baseSpecular, D3D9ToonVertex* out);

// Lights every vertex of the list's fixed-function array with the back end's lights and
// material; `world` null: the array is in world space already.
void MV1_D3D9_ComputeToonVertexLighting(ModelTriangleList* list, int renormalise, const Mat4F* world);

}  // namespace DiVod
