#pragma once

// The Direct3D 9 back end's shaders: the three embedded packs (two DXA archives of named shader
// files and a 512-entry code table), the light-tuple index tables of the model shader variants,
// the base shaders of the 2-D drawing (a vertex shader, the pixel shaders that take the place of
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
  // Blend index 0 only: a blend graph is drawn on the fixed-function stages.
  IDirect3DPixelShader9* textured[D3D9StageSetCount][2][2][2];  // [set][igcolor][igtalpha][ach]
  IDirect3DPixelShader9* mask;
  IDirect3DPixelShader9* maskByChannel[4];          // channels a, r, g, b
  IDirect3DPixelShader9* maskByChannelReversed[4];  // likewise
  // Shader model 3 only, else null: the 3-D polygons drawn into a shadow map, the pixel shaders
  // by [textured][texture alpha ignored].
  IDirect3DVertexShader9* shadowSetupVertex;
  IDirect3DPixelShader9* shadowSetupPixel[2][2];
  // Shader model 3 only, else null: the lit 3-D polygons drawn with shadow maps in use, the pixel
  // shaders by [stage set][textured][igcolor][igtalpha] (untextured ones at [set][0][0][0]).
  IDirect3DVertexShader9* shadowApplyVertex;
  IDirect3DPixelShader9* shadowApplyPixel[D3D9StageSetCount][2][2][2];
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

// The model drawing's shaders: each entry a code pointer the model drawing fills and the object
// made from it on first use. The tables and their index rules follow the packed indices the model
// drawing composes (Graphics_D3D9_Shader_SelectModelShaders).
template <typename Shader>
struct D3D9ModelShaderEntry {
  const DWORD* code;
  Shader* object;
};
using D3D9ModelVertexEntry = D3D9ModelShaderEntry<IDirect3DVertexShader9>;
using D3D9ModelPixelEntry = D3D9ModelShaderEntry<IDirect3DPixelShader9>;
struct D3D9ModelShaderTables {
  D3D9ModelVertexEntry vertexPlain[12];       // kind 0 without lights: [y + 4x]
  D3D9ModelVertexEntry vertexLit[3840];       // kind 0 with lights
  D3D9ModelVertexEntry vertexKind1[3];        // [x]
  D3D9ModelVertexEntry vertexKind2[12];       // [y + 4x]
  D3D9ModelVertexEntry vertexExtended[80808];  // six lights: [extended index]
  D3D9ModelPixelEntry pixelSpecial[9];        // [t], t 3-8
  D3D9ModelPixelEntry pixelPlain[5];          // [n]
  D3D9ModelPixelEntry pixelLit[1600];
  D3D9ModelPixelEntry pixelBumpPlain[4];      // [r + 2q]
  D3D9ModelPixelEntry pixelBumpLit[7680];
  D3D9ModelPixelEntry pixelToon;              // h 1, even
  D3D9ModelPixelEntry pixelToonBump[6];       // h 1, odd: [r + 2 (3q + x3)]
  D3D9ModelPixelEntry pixelSecond;            // h 2
  D3D9ModelPixelEntry pixelExtended[6720];    // six lights, first form
  D3D9ModelPixelEntry pixelExtendedBump[32256];  // six lights, second form
};
extern D3D9ModelShaderTables g_D3D9ModelShaders;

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
// The renderer reads the packs' files (base shaders, filter shaders) through this:
// Graphics_D3D9_ShaderArchive_ReadFile.
using D3D9ShaderPackRead = void* (*)(int pack, const char* name, int* size);
extern D3D9ShaderPackRead g_D3D9ShaderPackRead;

// Decides the programmable-shader flag and creates the base shaders; 1.
int Graphics_D3D9_CreateBaseShaders();
// Releases every shader object of the renderer; 0.
int Graphics_D3D9_ReleaseShaders();
int Graphics_D3D9_Shader_RefreshVariantIndex();
// Binds the model shaders of the packed indices (each -1 for none): 1 when the wanted shaders
// are bound, 0 otherwise (the previous ones stay).
int Graphics_D3D9_Shader_SelectModelShaders(int vertexIndex, int extendedVertexIndex, int pixelIndex,
                                            int extendedPixelIndex);
// The front end's notices: the shader use changed; a shadow-map slot changed (the stages are
// rebuilt for the next draw). 0.
int Graphics_Hardware_D3D9_RefreshShaderUse_PF();
int Graphics_Hardware_D3D9_NotifyShadowMapSlot_PF(int slot, int handle);

// The library's pixel shaders the stage set-up selects: without texture by stage set; with one
// texture by stage set, texture-colour override and whether the alpha source is other than 0.
IDirect3DPixelShader9* Graphics_D3D9_Shader_NoTexture(int stageSet);
IDirect3DPixelShader9* Graphics_D3D9_Shader_OneTexture(int stageSet, int colourOverride, int alphaSource);

}  // namespace DiVod
