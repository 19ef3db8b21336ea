/*
 * Answers graph texture calls with constants: creation fails with -1, releases succeed with 0, and
 * the size outputs are left unwritten.
 */
#include "media/windows/d3d9/d3d9_stand_in.h"

namespace DiVod {

int Graphics_D3D9_ReleaseSysMemPools_PF() { return 0; }
int Graphics_D3D9_GetGraphTextureRecordSize_PF() { return 0; }
int Graphics_D3D9_CreateGraphTextures_PF(GraphOrigData*, int) { return -1; }
int Graphics_D3D9_ReleaseGraphTextures_PF(GraphOrigData*) { return 0; }
IDirect3DBaseTexture9* Graphics_D3D9_GraphFirstTexture(GraphHandleData*, int*, int*) { return nullptr; }

}  // namespace DiVod
