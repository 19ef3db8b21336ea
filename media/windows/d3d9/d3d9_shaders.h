#pragma once

// The Direct3D 9 back end's shaders: the three embedded packs (two DXA archives of named shader
// files and a 512-entry code table), the light-tuple index tables of the model shader variants,
// the base shaders of the 2-D drawing (a vertex shader, the pixel shaders that stand in for the
// fixed-function stages, the mask shaders) and the decision whether programmable shaders are
// used at all.
#include <d3d9.h>

#include <cstdint>

namespace DiVod {

constexpr int D3D9StageSetCount = 7;
constexpr int D3D9ColourMixEntryCount = 512;

struct D3D9BaseShaders {
  IDirect3DVertexShader9* vertex2D;  // created and released, never bound
  IDirect3DPixelShader9* noTexture[D3D9StageSetCount][2];                 // [stage set][ach]
  IDirect3DPixelShader9* textured[4][D3D9StageSetCount][2][2][2];         // [blend][set][igcolor][igtalpha][ach]
  IDirect3DPixelShader9* mask;
  IDirect3DPixelShader9* maskByChannel[4];          // channels a, r, g, b
  IDirect3DPixelShader9* maskByChannelReversed[4];  // likewise
};
extern D3D9BaseShaders g_D3D9BaseShaders;

// Tuples of light types (each non-increasing) to dense indices: A for six lights of types 0-3,
// B for three, C for three of collapsed types 0-2; other tuples stay 0.
struct D3D9VariantTables {
  uint16_t a[4][4][4][4][4][4];
  uint16_t b[4][4][4];
  uint16_t c[3][3][3];
};
extern D3D9VariantTables g_D3D9VariantTables;

// The model shader variant numbers, kept current while programmable shaders are in use.
struct D3D9ShaderVariants {
  int vertex3Lights, pixel3Lights, fogShadow, vertex6Lights, moreLights;
};
extern D3D9ShaderVariants g_D3D9ShaderVariants;

// The colour-mix code table of pack 2: a code pointer and size per entry (null and 0 when empty).
struct D3D9ShaderCode {
  const void* code;
  int size;
};
extern D3D9ShaderCode g_D3D9ColourMixCodes[D3D9ColourMixEntryCount];

// 1 when the packs are ready (also when they already were), 0 on failure.
int Graphics_D3D9_ShaderArchive_Load();
int Graphics_D3D9_ShaderArchive_Release();
// The bytes of a file of the base archive (1) or the filter archive (3) into a new block of the
// library allocator (free with Mem_Free); null when the file is missing or the packs are not
// loaded.
void* Graphics_D3D9_ShaderArchive_ReadFile(int pack, const char* name, int* size);

// Decides the programmable-shader flag and creates the base shaders; 1.
int Graphics_D3D9_CreateBaseShaders();
// Releases every shader object of the renderer; 0.
int Graphics_D3D9_ReleaseShaders();
int Graphics_D3D9_Shader_RefreshVariantIndex();
// The front end's notices: the shader use changed; a shadow-map slot changed (the stages are
// rebuilt for the next draw). 0.
int Graphics_Hardware_D3D9_RefreshShaderUse_PF();
int Graphics_Hardware_D3D9_NotifyShadowMapSlot_PF(int slot, int handle);

// The library's pixel shaders the stage set-up selects: without texture by stage set; with one
// texture by stage set, texture-colour override and whether the alpha source is other than 0.
IDirect3DPixelShader9* Graphics_D3D9_Shader_NoTexture(int stageSet);
IDirect3DPixelShader9* Graphics_D3D9_Shader_OneTexture(int stageSet, int colourOverride, int alphaSource);

// Test hook: the base archive reports the named file missing (null: none).
void Graphics_D3D9_Shader_SetMissingFileForTest(const char* name);

}  // namespace DiVod
