#pragma once

// The 3-D polygons the Direct3D 9 back end draws into a shadow map: the fixed-function stages
// would write their colours, so such draws take the shader model 3 pair of the base shaders,
// which writes the depth the maps hold.

namespace DiVod {

// Binds the pair when the draw target is a shadow map in its set-up and writes the pair's
// matrix: 1 when bound, 0 when the fixed-function path draws (no such target, no programmable
// shaders or no shader model 3 pair).
int Graphics_D3D9_ShadowDraw_Bind(int textured, int ignoreTextureAlpha);
// Returns the device to fixed-function vertex processing and the stage shaders after such a draw
// (or one of Graphics_D3D9_ShadowApply_Draw).
void Graphics_D3D9_ShadowDraw_Unbind();
// Writes world x view x projection, transposed, to the vertex registers the shader model 3 3-D
// polygon shaders read it from (c160-c163).
void Graphics_D3D9_ShadowDraw_WriteMatrix();

}  // namespace DiVod
