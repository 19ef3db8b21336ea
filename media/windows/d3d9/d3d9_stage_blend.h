#pragma once

// The texture-stage and blend states of a draw: the blend-mode table, the draw parameters that
// decide the stage set-up, the constant table of 336 stage records (one texture by stage set,
// colour modulation, vertex alpha and alpha source; with a blend texture by its kind), and
// ApplyStageBlend, which turns them into device states through the cache.
#include <d3d9.h>

#include "media/windows/d3d9/d3d9_state_cache.h"

namespace DiVod {

struct D3D9BlendModeRow {
  int src, dest, op, srcAlpha, destAlpha, opAlpha;
  int stageSet, blendOn, separateAlpha, unused, testAlpha;
};
constexpr int D3D9BlendModeCount = 33;
extern const D3D9BlendModeRow g_D3D9BlendModeTable[D3D9BlendModeCount];

// The draw parameters that decide the stage and blend set-up.
struct D3D9DrawParams {
  unsigned lastPrepareFlags;
  int statesChanged;
  int alphaChannelBlend, alphaTestTexture;
  int alphaTestFunc, alphaTestRef;
  int blendMode;
  int customBlendEnable, customSrc, customDest, customOp, customSrcAlpha, customDestAlpha, customOpAlpha;
  int stageRebuild, texturesChanged;
  int keepTargetAlpha, textureColorOverride;
  int useVertexColor, useVertexAlpha;
  int shadowMapWord;
  int blendGraphKind, blendGraphRatio, blendGraphBorderParam, blendGraphBorderRange;
  float blendTextureWidth, blendTextureHeight, blendTextureInvWidth, blendTextureInvHeight;
  IDirect3DBaseTexture9* texture;
  IDirect3DBaseTexture9* blendTexture;
  // What the last stage set-up from these parameters chose: the stage set and, with a texture,
  // its alpha source (0 the vertex alone).
  int stageSet, stageAlphaSource;
};
extern D3D9DrawParams g_D3D9DrawParams;

// Stage records: [stage set 0-6][blend index 0-3][colour modulation][vertex alpha][alpha source
// 0-2]; blend index 0 without a blend texture, else the blend-graph kind + 1.
struct D3D9StageRecordSet {
  int stageCount;
  D3D9StageRecord stages[16];
};
constexpr int D3D9StageRecordCount = 336;
const D3D9StageRecordSet& D3D9_StageRecord(int stageSet, int blendIndex, int colourModulation, int vertexAlpha,
                                           int alphaSource);
// The no-texture stages of a stage set.
D3D9StageRecordSet D3D9_NoTextureStages(int stageSet);
// The custom blend index map to D3DBLEND / D3DBLENDOP values.
int D3D9_CustomBlendValue(int index, int operation);

// desc: apply a caller's description (texture words are handles when resolveHandles); null:
// rebind the textures or rebuild from the draw parameters. 0; -1 without a device or with
// nothing to do.
int Graphics_D3D9_StateCache_ApplyStageBlend(const D3D9StageBlendDesc* desc, int texturesOnly, int resolveHandles,
                                             int shaderPath);
// Binds the shadow maps of slots 0-2 to stages 8-10 as the stage set-up does (none where a slot
// holds no map).
void Graphics_D3D9_StageBlend_BindShadowMaps();

// A caller's stage-blend description sent as it is (textures-only, handle resolution and shader
// path as ApplyStageBlend takes them); the next draw preparation rebuilds its own. 0.
int Graphics_D3D9_StateCache_SetCustomStageBlend(const D3D9StageBlendDesc* desc, int texturesOnly, int resolveHandles,
                                                 int shaderPath);

}  // namespace DiVod
