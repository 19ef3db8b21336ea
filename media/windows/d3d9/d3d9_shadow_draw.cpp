#include "media/windows/d3d9/d3d9_shadow_draw.h"

#include <d3d9.h>

#include "media/graphics/graphics_system.h"
#include "media/graphics/transform.h"
#include "media/graphics/transform_state.h"
#include "media/model/matrix_math.h"
#include "media/windows/d3d9/d3d9_const_bank.h"
#include "media/windows/d3d9/d3d9_shaders.h"
#include "media/windows/d3d9/d3d9_stage_blend.h"
#include "media/windows/d3d9/d3d9_state_cache.h"

namespace DiVod {

namespace {

// The vertex registers of the matrix (media/windows/d3d9/shaders/world_view_projection.hlsli).
constexpr int kMatrixRegister = 160;

}  // namespace

// World x view x projection as the device applies them, transposed: register r holds column r.
void Graphics_D3D9_ShadowDraw_WriteMatrix() {
  const TransformMatrices& t = g_GraphicsSystem.transform.matrices;
  Mat4F worldView, full, transposed;
  Mat4F_Multiply(&worldView, &t.worldF, &t.viewF);
  const Mat4F projection = Transform_DeviceProjection();
  Mat4F_Multiply(&full, &worldView, &projection);
  Mat4F_Transpose(&transposed, &full);
  Graphics_D3D9_ShaderConstBank_Set(&g_D3D9ShaderConstBank, D3D9Const_VertexFloat, 0, kMatrixRegister,
                                    &transposed, 4, 1);
}

int Graphics_D3D9_ShadowDraw_Bind(int textured, int ignoreTextureAlpha) {
  const GraphicsSystemState& g = g_GraphicsSystem;
  if (g.shaderSupport != 1 || !g.shadowMapSetup || g.shadowMapInSetup == 0) return 0;
  const D3D9BaseShaders& s = g_D3D9BaseShaders;
  IDirect3DPixelShader9* pixel = s.shadowSetupPixel[textured ? 1 : 0][textured && ignoreTextureAlpha ? 1 : 0];
  if (s.shadowSetupVertex == nullptr || pixel == nullptr) return 0;
  Graphics_D3D9_ShadowDraw_WriteMatrix();
  Graphics_D3D9_StateCache_SetVertexShader(s.shadowSetupVertex, 0);
  Graphics_D3D9_StateCache_SetPixelShader(pixel, 0);
  return 1;
}

void Graphics_D3D9_ShadowDraw_Unbind() {
  Graphics_D3D9_StateCache_ClearVertexShader(0);
  Graphics_D3D9_StateCache_ClearPixelShader(0);
  // The stage shader of the next draw is bound again by its preparation.
  g_D3D9DrawParams.stageRebuild = 1;
}

}  // namespace DiVod
