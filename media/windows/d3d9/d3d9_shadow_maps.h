#pragma once

// The Direct3D 9 objects of the front end's ShadowMap handles (a render-target texture, its
// level-0 surface and a depth surface) and the shadow-map constants of the built-in shaders: the
// parameters of the three slots for the pixel shaders, their view-projection matrices for the
// vertex shaders.
#include <d3d9.h>

namespace DiVod {

struct ShadowMapHandleData;

// Kept in the handle's first back-end word.
struct D3D9ShadowMapObjects {
  IDirect3DTexture9* texture;
  IDirect3DSurface9* surface;
  IDirect3DSurface9* depth;
  int colourFormat;  // the texture-format code chosen
  int depthIndex;    // 0 16-bit, 2 32-bit
};
D3D9ShadowMapObjects* Graphics_D3D9_ShadowMapObjectsOf(const ShadowMapHandleData* record);
// The texture of a ShadowMap handle; null for any other handle or a map without its objects.
IDirect3DTexture9* Graphics_D3D9_ShadowMapTexture(int handle);

// Makes the objects still missing: 0, or -1 with the step's line logged; what was made before a
// failure stays for the release.
int Graphics_D3D9_CreateShadowMapTextures(ShadowMapHandleData* record, int loaderThread);
int Graphics_Hardware_D3D9_ReleaseShadowMapTextures_PF(ShadowMapHandleData* record);
// Per slot s, floats 5s to 5s + 4 of the four pixel registers: the map's two parameters and
// whether enabled lights 0-2 cast its shadow; the sixteenth float the draw's shadow-map word.
int Graphics_Hardware_D3D9_UpdateShadowMapParams_PF();
// Vertex registers 44 + 4s to 47 + 4s: slot s's view-projection matrix, transposed.
int Graphics_Hardware_D3D9_UpdateShadowMapMatrices_PF();

}  // namespace DiVod
