#pragma once

// The mask screen under Direct3D 11: the mask image texture (255 in every channel where drawing
// shows, that is where the mask buffer holds 0, else 0) and the mask screen texture drawing goes
// into while the mask is in use. A masked draw copies its rectangle of the draw target into the
// mask screen first, and at its end draws the rectangle back onto the target through the mask
// pixel shader, which keeps the target's pixels wherever the mask is not 0.
#include <d3d11.h>

#include "media/graphics/rect_clip.h"

namespace DiVod {

struct D3D11MaskTargets {
  ID3D11Texture2D* imageTexture;
  ID3D11ShaderResourceView* imageView;
  ID3D11Texture2D* screenTexture;
  ID3D11ShaderResourceView* screenView;
  ID3D11RenderTargetView* screenTarget;
  int width, height;
};
// The set in use and the screen set kept aside while the mask grows.
extern D3D11MaskTargets g_D3D11MaskTargets, g_D3D11OldMaskTargets;

// The mask screen drawing goes into while the mask is in use on the draw target: the mask screen
// texture when it fits the target (MaskScreen_TextureFitsTarget), else a mask screen of the
// target's own size, mip level, sample count and format, made here (and kept for the next target
// of that shape), so that the depth buffer that goes with the target fits beside it; the texture
// again when the device refused that shape in this mode. Null without the mask screen texture.
struct D3D11MaskScreen {
  ID3D11Texture2D* texture;
  ID3D11RenderTargetView* target;
};
D3D11MaskScreen MaskScreen_D3D11_ScreenForTarget();

int MaskScreen_D3D11_StashTargets_PF();
int MaskScreen_D3D11_CreateTargets_PF(int width, int height);
int MaskScreen_D3D11_CarryOverTargets_PF(int oldWidth, int oldHeight);
int MaskScreen_D3D11_BeginMaskedDraw_PF(const IntRect* rect);
int MaskScreen_D3D11_EndMaskedDraw_PF(const IntRect* rect);
int MaskScreen_D3D11_Fill_PF(int fill);
int MaskScreen_D3D11_UploadMaskBits_PF(const IntRect* rect);
int MaskScreen_D3D11_BindRenderTarget_PF();
int MaskScreen_D3D11_ReleaseTargets_PF();

}  // namespace DiVod
