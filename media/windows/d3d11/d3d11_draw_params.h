#pragma once

// The Direct3D 11 back end's copy of the draw settings that decide the pixel shader, the alpha
// test and the blend of a 2D draw, with their setters and the choice made from them.
#include <d3d11.h>

#include <cstdint>

namespace DiVod {

struct D3D11DrawParams {
  uint32_t lastFlags;
  int useTextureAlpha;     // A: the texture's alpha is blended
  int alphaTestTexture;    // B: the texture's alpha is on/off only and tested
  int alphaTestMode;       // -1 automatic, else a comparison number
  int alphaTestReference;  // 0-255
  int blendMode;
  int customBlend[7];
  int shaderChoiceDirty;
  int textureChanged;
  int ignoreTextureAlpha;
  int blendGraphType;  // 0 ratio, 1 border, 2 none
  int ratio;
  int borderParameter;
  int borderRange;
  float blendTextureWidth, blendTextureHeight;
  float blendTextureReciprocalWidth, blendTextureReciprocalHeight;
  ID3D11Texture2D* texture;
  ID3D11ShaderResourceView* textureView;
  ID3D11Texture2D* blendTexture;
  ID3D11ShaderResourceView* blendTextureView;
};
extern D3D11DrawParams g_D3D11DrawParams;

// The draw parameters after a device-state reset.
int Graphics_D3D11_DrawParams_Reset();

// Setters: -1 without a device; a change first draws what the batch holds under the old values.
int Graphics_D3D11_DrawParams_SetTexture(ID3D11Texture2D* texture, ID3D11ShaderResourceView* view);
int Graphics_D3D11_DrawParams_SetBlendTexture(ID3D11Texture2D* texture, ID3D11ShaderResourceView* view, int width,
                                              int height);
int Graphics_D3D11_DrawParams_SetBlendGraphParams(int type, const int* params);
int Graphics_D3D11_DrawParams_SetBlendMode(int blendMode, const int customBlend[7], int alphaTestTexture,
                                           int useTextureAlpha);
int Graphics_D3D11_DrawParams_SetAlphaTest(int mode, int reference);
int Graphics_D3D11_DrawParams_SetIgnoreTextureAlpha(int flag);

// The shader and blend choice: vertex type, pixel shader, views, alpha test, texture factor and
// blend description from the draw parameters.
int Graphics_D3D11_DrawParams_ApplyShaders();

// Flags word of a draw preparation (the bits the back end reads).
enum D3D11DrawFlags : uint32_t {
  D3D11Draw_Transparent = 0x1,
  D3D11Draw_WholePixels = 0x2,
  D3D11Draw_Fog = 0x80,
  D3D11Draw_KeepBlendAndShaders = 0x100,
  D3D11Draw_Lighting = 0x200,
  D3D11Draw_Specular = 0x400,
  D3D11Draw_3D = 0x800,
  D3D11Draw_AllSamplerAddress = 0x1000,
  D3D11Draw_Cull = 0x4000,
  D3D11Draw_Textured = 0x8000,
  D3D11Draw_TextureAlpha = 0x10000,
  D3D11Draw_TextureAlphaTest = 0x20000,
};

// Brings the state cache and the draw parameters in line with the front end's draw settings for
// a draw described by the flags word.
void Graphics_D3D11_PrepareDraw(uint32_t flags);
// 1 when a draw of the flags word must run the preparation first.
int Graphics_D3D11_DrawNeedsPreparation(uint32_t flags);

// The blend mode a draw is made with (mode 3 as 16; mode 0 as 14 into a target with alpha, and
// as 1 for textured draws whose alpha blends).
int Graphics_D3D11_EffectiveBlendMode();

// z and w of the texture factor of a soft border edge (border range 2-255) at border parameter p.
void Graphics_D3D11_BorderRamp(int range, int parameter, float* z, float* w);

}  // namespace DiVod
