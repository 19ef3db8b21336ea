#include "media/windows/d3d11/d3d11_device.h"

namespace DiVod {

// The Direct3D 11 back end fills its textures straight from the graphs' pixels and keeps no
// system-memory upload pools, so there are none to release.
int Graphics_Hardware_D3D11_ReleaseSysMemPools_PF() { return 0; }

}  // namespace DiVod
