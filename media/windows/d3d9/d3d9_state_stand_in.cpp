#include "media/windows/d3d9/d3d9_state_stand_in.h"

namespace DiVod {

D3D9VertexBatch g_D3D9VertexBatch = {};

int Graphics_D3D9_Shader_RefreshVariantIndex() { return 0; }
int Graphics_D3D9_DrawParams_ReapplyTexture() { return 0; }
int Graphics_D3D9_VertexBatch_InitBuffers() { return 0; }
int Graphics_D3D9_VertexBatch_RestartWithPoint() { return 0; }

}  // namespace DiVod
