#pragma once

// stand-in until the Direct3D 9 vertex declarations land: what the renderer's start and end call
// of them. They have nothing to make or release.
#include <d3d9.h>

namespace DiVod {

int Graphics_D3D9_CreateVertexDeclarations();
int Graphics_D3D9_ReleaseVertexDeclarations();

}  // namespace DiVod
