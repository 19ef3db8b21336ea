// The whole cached device state sent to a freshly created or restored device.
#include "media/graphics/graphics_system.h"
#include "media/graphics/transform.h"
#include "media/windows/d3d9/d3d9_api.h"
#include "media/windows/d3d9/d3d9_device.h"
#include "media/windows/d3d9/d3d9_draw_params.h"
#include "media/windows/d3d9/d3d9_state_cache.h"
#include "media/windows/d3d9/d3d9_stage_blend.h"
#include "media/windows/d3d9/d3d9_shaders.h"
#include "media/windows/d3d9/d3d9_vertex_batch.h"

namespace DiVod {

namespace {

// A state sent as it is while the force flag holds; the setters' states-changed flag raised.
void SendForced(D3DRENDERSTATETYPE state, DWORD value) {
  // The value goes straight to the device. Callers pass what the cache already holds, so nothing
  // is stored back here.
  D3D9Dev_SetRenderState(state, value);
  g_D3D9StateCache.statesChanged = 1;
}

}  // namespace

// The cache is the source: its values are handed back to their own setters while forceReapply is
// raised, because a new or restored device holds none of them. Returns -1 without a device, else
// 0.
int Graphics_D3D9_RestoreStates() {
  if (!D3D9Dev_IsCreated()) return -1;
  D3D9StateCache& c = g_D3D9StateCache;
  GraphicsSystemState& g = g_GraphicsSystem;
  D3D9Dev_SetRenderState(D3DRS_DITHERENABLE, FALSE);
  c.forceReapply = 1;
  c.statesChanged = 1;
  Graphics_D3D9_DrawParams_DropPending();
  Graphics_D3D9_DrawParams_ResendBlend();

  Graphics_D3D9_StateCache_SetCullMode(c.cullMode);
  Graphics_D3D9_StateCache_SetDrawMode(c.drawMode);
  Graphics_D3D9_StateCache_SetShadeMode(c.shadeMode);
  Graphics_D3D9_StateCache_SetMaxAnisotropy(c.maxAnisotropyAll, -1);
  Graphics_D3D9_StateCache_SetCullMode(c.cullMode);
  for (int sampler = 0; sampler < 8; ++sampler) {
    Graphics_D3D9_StateCache_SetTextureAddressU(c.addressU[sampler], sampler);
    Graphics_D3D9_StateCache_SetTextureAddressV(c.addressV[sampler], sampler);
    Graphics_D3D9_StateCache_SetTextureAddressW(c.addressW[sampler], sampler);
  }
  for (int stage = 0; stage < 8; ++stage) {
    // The setter takes a pointer, so it gets a copy instead of a pointer into the cache entry it
    // is about to set.
    const Mat4F matrix = c.texTransform[stage];
    Graphics_D3D9_StateCache_SetTexCoordTransform(c.texTransformOn[stage], &matrix, stage);
  }
  Graphics_D3D9_StateCache_SetFogEnable(c.fogEnable);
  Graphics_D3D9_StateCache_SetFogVertexMode(c.fogVertexMode);
  Graphics_D3D9_StateCache_SetFogColor(c.fogColor);
  Graphics_D3D9_StateCache_SetFogStartEnd(c.fogStart, c.fogEnd);
  Graphics_D3D9_StateCache_SetFogDensity(c.fogDensity);

  // Exactly 1 turns the depth test on; another cached value is sent as FALSE.
  SendForced(D3DRS_ZENABLE, c.depthEnable == 1 ? TRUE : FALSE);
  SendForced(D3DRS_ZWRITEENABLE, c.depthWrite);
  SendForced(D3DRS_ZFUNC, c.depthFunc);
  SendForced(D3DRS_DEPTHBIAS, c.depthBias);
  SendForced(D3DRS_FILLMODE, c.fillMode);

  const TransformMatrices& m = g.transform.matrices;
  // Copied first for the same reason as the texture matrices: the setters below would otherwise be
  // given pointers into the shared transform state.
  const Mat4D world = m.world, view = m.view, projection = m.projection, viewport = m.viewport;
  Transform_SetWorldMatrix(&world);
  Transform_SetViewMatrix(&view);
  Transform_SetProjectionMatrix(&projection);
  Transform_SetViewportMatrix(&viewport);

  const D3DMATERIAL9 material = c.material;
  Graphics_D3D9_StateCache_SetMaterial(&material);
  SendForced(D3DRS_SPECULARENABLE, c.specular);
  Graphics_D3D9_StateCache_SetUseVertexDiffuse(c.useVertexDiffuse);
  Graphics_D3D9_StateCache_SetUseVertexSpecular(c.useVertexSpecular);
  Graphics_D3D9_StateCache_SetAmbient(Graphics_D3D9_StateCache_AmbientColour(c.ambient));
  // The variant numbers are worked out from the cached lighting, lights and fog, not from the
  // device, so this can run before the lights below are sent.
  Graphics_D3D9_Shader_RefreshVariantIndex();
  SendForced(D3DRS_LIGHTING, c.lighting);
  for (int light = 0; light < 256; ++light) {
    // Direct3D light types start at 1, so type 0 marks a slot without a light; its enable flag is
    // not sent either.
    if (c.lights[light].Type == 0) continue;
    const D3DLIGHT9 copy = c.lights[light];
    Graphics_D3D9_StateCache_SetLight(light, &copy);
    Graphics_D3D9_StateCache_SetLightEnable(light, c.lightEnabled[light]);
  }

  const IntRect area = g.drawTarget.area;
  // A viewport takes a size where the scissor rectangle takes edges: an area of 100, 50, 740, 530
  // gives a viewport at 100, 50 of 640 by 480.
  const D3DVIEWPORT9 areaViewport = {static_cast<DWORD>(area.left), static_cast<DWORD>(area.top),
                                     static_cast<DWORD>(area.right - area.left),
                                     static_cast<DWORD>(area.bottom - area.top), 0.0f, 1.0f};
  Graphics_D3D9_StateCache_SetViewport(&areaViewport);
  const RECT scissor = {area.left, area.top, area.right, area.bottom};
  Graphics_D3D9_StateCache_SetScissorRect(&scissor);
  Graphics_D3D9_StateCache_ResetTexCoordIndices();

  Graphics_D3D9_StateCache_ApplyStageBlend(nullptr, 0, 1, 0);
  Graphics_D3D9_StateCache_ApplyStageBlend(nullptr, 0, 1, 1);
  Graphics_D3D9_StateCache_ReapplyAll();
  // Dropped last, so that the stage blend and ReapplyAll above still run with the flag raised.
  c.forceReapply = 0;
  return 0;
}

}  // namespace DiVod
