#include "media/windows/d3d11/d3d11_stand_in.h"

namespace DiVod {

// stand-in: the upload pools come with the drawing parts of the back end.
int Graphics_D3D11_ReleaseSysMemPools_PF() { return 0; }

}  // namespace DiVod
