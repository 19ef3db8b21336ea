#pragma once

// A mesh's material on Direct3D 9: the fixed-function material, culling, added colour, alpha test
// and blending, specular and vertex-colour sources, lighting, the material's digits of the four
// shader index words, and the texture stages of the programmable and the fixed-function path;
// the same for the outline pass of toon materials. The blend tables, the digits and the
// fixed-function stage chain are plain functions over numbers so that the tests can hold them
// against tables of their own.
#include <d3d9.h>

#include <cstdint>

#include "media/base/handle.h"
#include "media/model/model_records.h"
#include "media/windows/d3d9/d3d9_state_cache.h"

namespace DiVod {

// The four shader index words: vertex-lighting vertex and pixel shader, pixel-lighting vertex
// and pixel shader.
constexpr int D3D9ModelShaderWordCount = 4;

// Blend of the normal pass for blend mode `mode` (0 already while drawing into a shadow map):
// modes without an entry of their own blend as mode 0, with the cache's current factors.
void MV1_D3D9_SetMaterialBlend(int mode, int premultipliedAlpha, D3D9StageBlendDesc* desc);
// Blend of the outline pass; modes without an entry keep what the normal pass wrote.
void MV1_D3D9_SetOutlineBlend(int mode, D3D9StageBlendDesc* desc);
// The texture factor: alpha = blend parameter x opacity, colour white.
DWORD MV1_D3D9_TextureFactor(int blendParameter, float opacity);

// What of a material decides its shader digits.
struct D3D9MaterialDigits {
  int type;
  int toonDiffuseBlend, toonSpecularBlend;
  int sphereMapIndex, sphereMapBlend;
  int diffuseTextureCount, secondLayerBlend;
  int normalMap, specularMap;
};
void MV1_D3D9_AddMaterialDigits(int words[D3D9ModelShaderWordCount], const D3D9MaterialDigits& material, int specular);

// What the fixed-function stage chain is built from, textures already resolved to handles
// (0 or below: none).
struct D3D9FixedStageInputs {
  int type;
  int diffuseTextureCount;
  HandleId diffuse, secondDiffuse;
  int secondLayerBlend;
  int sphereStage;  // type 2 with a sphere map whose blend kind is not 3
  HandleId sphere;
  int sphereBlend;
  HandleId toonDiffuse;
  int toonDiffuseBlend;
  HandleId toonSpecular;
  int toonSpecularBlend;
  int tempCapability;  // the device can send a stage's result to TEMP
  DWORD textureFactor;
  int blendMode;
};
// Fills the stages and the stage count of the fixed-function path; every stage gets defined
// operations whatever the blend kinds say.
void MV1_D3D9_BuildFixedFunctionStages(const D3D9FixedStageInputs& in, D3D9StageBlendDesc* desc);
// The outline's fixed-function stages: the white graph, the draw-colour stage when the texture
// factor is not opaque white, the closing stage.
void MV1_D3D9_BuildOutlineStages(HandleId white, int blendMode, D3D9StageBlendDesc* desc);

// A stage texture as the description carries it with the textures-are-handles flag.
inline IDirect3DBaseTexture9* MV1_D3D9_StageHandle(HandleId handle) {
  return reinterpret_cast<IDirect3DBaseTexture9*>(static_cast<intptr_t>(handle));
}
inline HandleId MV1_D3D9_StageHandleOf(const D3D9StageRecord& stage) {
  return static_cast<HandleId>(reinterpret_cast<intptr_t>(stage.texture));
}

bool MV1_D3D9_SetupMaterial(int words[D3D9ModelShaderWordCount], D3D9StageBlendDesc* desc, ModelMesh* mesh,
                            int* specular);
void MV1_D3D9_SetupMaterialTextures(ModelBaseHandleData* base, D3D9StageBlendDesc* desc, ModelMesh* mesh,
                                    int programmable, int specular);
void MV1_D3D9_SetupOutlineMaterial(D3D9StageBlendDesc* desc, ModelMesh* mesh, float width);
void MV1_D3D9_SetupOutlineTextures(ModelBaseHandleData* base, D3D9StageBlendDesc* desc, ModelMesh* mesh,
                                   int programmable);

}  // namespace DiVod
