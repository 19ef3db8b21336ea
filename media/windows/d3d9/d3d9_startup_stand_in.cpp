#include "media/windows/d3d9/d3d9_startup_stand_in.h"

namespace DiVod {

IDirect3DBaseTexture9* Graphics_D3D9_WhiteTexture() { return nullptr; }
IDirect3DBaseTexture9* Graphics_D3D9_HandleTexture(int) { return nullptr; }
int Graphics_D3D9_ReleaseHandleObjects() { return 0; }
int Graphics_D3D9_RecreateHandleObjects() { return 0; }

}  // namespace DiVod
