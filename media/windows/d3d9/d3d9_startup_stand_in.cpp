/*
 * Reports success with 0 for vertex declaration calls, touching no device.
 */
#include "media/windows/d3d9/d3d9_startup_stand_in.h"

namespace DiVod {

int Graphics_D3D9_CreateVertexDeclarations() { return 0; }
int Graphics_D3D9_ReleaseVertexDeclarations() { return 0; }

}  // namespace DiVod
