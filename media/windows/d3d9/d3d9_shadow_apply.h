#pragma once

// The lit 3-D polygons the Direct3D 9 back end draws with shadow maps in use. The fixed-function
// stages know no shadow, so such draws light their vertices here, as the fixed-function lighting
// does, keeping the diffuse light of device lights 0-2 apart, and the shader model 3 pair of the
// base shaders puts those lights in shadow where a map says so.
#include <d3d9.h>

#include "media/graphics/draw_graph.h"

namespace DiVod {

// One vertex's lighting in view space.
struct D3D9ShadowLitVertex {
  float lit[4];       // global and lights' ambient, emissive, the diffuse light of lights 3 and on
  float specular[3];  // none while specular is off
  float share[3][3];  // the material diffuse times the diffuse light of device lights 0-2
  float fog;          // the fog factor, 1 without fog
};

// Lights vertex `v` (in world space) with the device's lights, material, colour sources and fog
// as the state cache holds them, under the front end's world and view matrices.
D3D9ShadowLitVertex Graphics_D3D9_ShadowApply_LightVertex(const Vertex3D& v);

// Draws the caller's triangle list so when shadow maps are in use, lighting is on and the
// shaders are there: 1 when drawn, 0 when the fixed-function path must draw it.
int Graphics_D3D9_ShadowApply_Draw(const Vertex3D* vertices, int vertexCount);

}  // namespace DiVod
