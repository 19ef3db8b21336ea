#pragma once

// stand-in until the Direct3D 9 graph textures land: what the renderer's start, rebuild and end
// call of them. They have nothing to make or release.
#include <d3d9.h>

namespace DiVod {

// The texture of the library's 8 x 8 white graph.
IDirect3DBaseTexture9* Graphics_D3D9_WhiteTexture();
// The texture of a graph or ShadowMap handle, null for neither.
IDirect3DBaseTexture9* Graphics_D3D9_HandleTexture(int handle);
// The Direct3D 9 objects of every graph, shader and buffer handle and of the upload pools.
int Graphics_D3D9_ReleaseHandleObjects();
int Graphics_D3D9_RecreateHandleObjects();

}  // namespace DiVod
