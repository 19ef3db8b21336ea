#pragma once

// The lit 3-D polygons the Direct3D 9 back end draws with shadow maps in use. The fixed-function
// stages know no shadow, so such draws light their vertices here, as the fixed-function lighting
// does, keeping the diffuse light of device lights 0-2 apart, and the shader model 3 pair of the
// base shaders puts those lights in shadow where a map says so.
#include "media/graphics/draw_graph.h"

namespace DiVod {

// Draws the caller's triangle list so when shadow maps are in use, lighting is on and the
// shaders are there: 1 when drawn, 0 when the fixed-function path must draw it.
int Graphics_D3D9_ShadowApply_Draw(const Vertex3D* vertices, int vertexCount);

}  // namespace DiVod
