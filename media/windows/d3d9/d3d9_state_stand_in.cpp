/*
 * Both functions answer 0 at once and keep no state.
 */
#include "media/windows/d3d9/d3d9_state_stand_in.h"

namespace DiVod {


int Graphics_D3D9_Shader_RefreshVariantIndex() { return 0; }
int Graphics_D3D9_DrawParams_ReapplyTexture() { return 0; }

}  // namespace DiVod
