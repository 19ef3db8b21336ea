#pragma once

// Choice of the Direct3D 11 model shaders: the package holds 21 families of precompiled vertex
// and pixel shaders, each an array over a few small dimensions taken from the material, the
// list, the pass and the device state. The choice itself is arithmetic over those dimensions.
#include "media/model/model_records.h"

namespace DiVod {

enum D3D11ModelShaderFamily {
  ModelFamily_SpecialOutputPixel,        // [N]
  ModelFamily_PixelLitVertex,            // [S][K][N][F]
  ModelFamily_Toon1PixelLitPixel,        // [S][D][P][N][Lc-1][A]
  ModelFamily_Toon2PixelLitPixel,        // [S][J][Lc-1][A]
  ModelFamily_PixelLitPixel,             // [S][M][N][Lc-1][A]
  ModelFamily_SpecialKindPixel,          // [type][A]
  ModelFamily_OutlineShadowMapVertex,    // [K][N]
  ModelFamily_OutlineVertex,             // [K][N][F]
  ModelFamily_ShadowMapVertex,           // [K][N]
  ModelFamily_UnlitVertex,               // [K][N][F]
  ModelFamily_VertexLitVertex,           // [S][K][N][F][Kv]
  ModelFamily_Toon1ShadowMapPixel,       // [D][A]
  ModelFamily_Unused,                    // never selected
  ModelFamily_Toon2ShadowMapPixel,       // [J][2][A]
  ModelFamily_ShadowMapPixel,            // [A]
  ModelFamily_Toon1UnlitPixel,           // [D][A]
  ModelFamily_Toon2UnlitPixel,           // [A]
  ModelFamily_UnlitPixel,                // [M][A]
  ModelFamily_Toon1VertexLitPixel,       // [S][D][P][N][L][A]
  ModelFamily_Toon2VertexLitPixel,       // [S][J][L][A]
  ModelFamily_VertexLitPixel,            // [S][M][N][L][A]
  ModelFamily_Count
};

// Records of each family and the first record of each in the package.
extern const int D3D11ModelFamilySize[ModelFamily_Count];
int MV1_D3D11_FamilyFirst(int family);

// The dimensions of one choice.
struct D3D11ModelShaderDims {
  int K, N, F, A, S, D, P, J, M, Lc, Kv, L;
  int materialType;
};

// What the choice depends on beyond the dimensions.
struct D3D11ModelShaderContext {
  int outline;          // outline pass
  int shadowMapDraw;    // drawing into a shadow map
  int specialOutput;    // the model module's special output mode is 1
  int lighting;         // lighting enabled in the state cache
};

// Package record numbers of the two pairs; -1 where a pair does not exist.
struct D3D11ModelShaderChoice {
  int vertexLitVertex, vertexLitPixel;
  int pixelLitVertex, pixelLitPixel;
  int pixelLitForced;
};

// Number of the non-increasing triple (a >= b >= c >= 0) with entries below `kinds`, counting in
// the order a, then b, then c ascending; 0 for a triple that is not non-increasing.
int MV1_D3D11_TripleNumber(int a, int b, int c);
D3D11ModelShaderChoice MV1_D3D11_ChooseShaders(const D3D11ModelShaderDims& dims, const D3D11ModelShaderContext& context);
// 1 when the pixel-lighting pair is taken: forced, or available and (more than three lights or
// the per-pixel setting on).
int MV1_D3D11_UsePixelLighting(const D3D11ModelShaderChoice& choice, int pixelLitAvailable, int enabledLights,
                               int perPixelSetting);

// The dimensions of a mesh draw from its material, the kind and the state cache.
D3D11ModelShaderDims MV1_D3D11_ShaderDims(const ModelMesh* mesh, int shaderKind);

// Chooses, creates on first use and binds the shaders and input layout of one list: 1, or 0
// when the package is not ready or a shader cannot be made (the list is then skipped).
int MV1_D3D11_ShaderSetup(const ModelMesh* mesh, int shaderKind, int outline);

}  // namespace DiVod
