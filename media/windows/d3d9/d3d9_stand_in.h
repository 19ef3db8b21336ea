#pragma once

// stand-in until the Direct3D 9 graph textures and upload pools land: the back end has no graph
// textures to make or release. The renderer's start, end and device queries are its own
// (d3d9_startup.h).
#include <d3d9.h>

#include "media/windows/d3d9/d3d9_startup.h"

namespace DiVod {

struct GraphOrigData;
struct GraphHandleData;

int Graphics_D3D9_ReleaseSysMemPools_PF();
int Graphics_D3D9_GetGraphTextureRecordSize_PF();
int Graphics_D3D9_CreateGraphTextures_PF(GraphOrigData* orig, int loaderThread);
int Graphics_D3D9_ReleaseGraphTextures_PF(GraphOrigData* orig);
// The Direct3D 9 texture of a graph's first texture piece with that piece's texture size; null
// (no graph has one yet).
IDirect3DBaseTexture9* Graphics_D3D9_GraphFirstTexture(GraphHandleData* graph, int* width, int* height);

}  // namespace DiVod
