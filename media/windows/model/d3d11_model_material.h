#pragma once

// A mesh's material and textures on Direct3D 11: the colours and visibility of the normal pass,
// the outline material, the blend preset both use, the texture-coordinate transform and the
// fixed assignment of textures to the pixel-shader slots.
#include <d3d11.h>

#include "media/base/handle.h"
#include "media/model/model_records.h"

namespace DiVod {

// The preset of blend mode `mode` (already 0 in shadow-map drawing or special output): 1 and
// the preset in *preset, or 0 when the mode leaves the blend as it was.
int MV1_D3D11_BlendPreset(int mode, int premultipliedAlpha, int* preset);
// D3D11 filter of a texture filter mode (0 point, 1 linear, 2 anisotropic).
D3D11_FILTER MV1_D3D11_TextureFilter(int mode);

bool MV1_D3D11_SetupMeshMaterial(const ModelMesh* mesh);
void MV1_D3D11_SetupOutlineMaterial(const ModelMesh* mesh, float outlineWidth);
void MV1_D3D11_BindMeshTextures(const ModelMesh* mesh);

ID3D11ShaderResourceView* MV1_D3D11_GraphView(HandleId graph);
ID3D11ShaderResourceView* MV1_D3D11_WhiteTextureView();
ID3D11ShaderResourceView* MV1_D3D11_TextureSlotView(const ModelTexture* texture);

}  // namespace DiVod
