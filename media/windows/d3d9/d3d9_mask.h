#pragma once

// The mask screen under Direct3D 9: the mask image texture, which carries the 8-bit mask in its
// alpha channel, and the mask screen texture drawing goes into while the mask is in use, both
// with power-of-two sides. A masked draw copies its rectangle of the draw target into the mask
// screen first; at its end the rectangle goes back onto the target through two texture stages
// whose alpha test lets a pixel through only where the mask is 0.
#include <d3d9.h>

#include "media/graphics/rect_clip.h"

namespace DiVod {

struct D3D9MaskTargets {
  IDirect3DTexture9* imageTexture;
  IDirect3DTexture9* screenTexture;
  // Level 0 of the screen texture: while a mask is in use every draw goes there.
  IDirect3DSurface9* renderSurface;
  // The textures' sides.
  int width, height;
};
// The set in use and the set kept aside while the mask grows.
extern D3D9MaskTargets g_D3D9MaskTargets, g_D3D9OldMaskTargets;

// The surface drawing goes into while the mask is in use on the draw target's surface: the mask
// screen texture's when it fits the target (MaskScreen_TextureFitsTarget), else a mask screen
// surface of the target's own size, format and samples, made here (and kept for the next target
// of that shape), so that the depth surface that goes with the target fits beside it; the
// texture's again when the device refused that shape in this mode. Null while the mask is not in
// use or has no mask screen surface.
IDirect3DSurface9* MaskScreen_D3D9_DrawSurface(IDirect3DSurface9* target);

int MaskScreen_D3D9_StashTargets_PF();
int MaskScreen_D3D9_CreateTargets_PF(int width, int height);
int MaskScreen_D3D9_CarryOverTargets_PF(int oldWidth, int oldHeight);
int MaskScreen_D3D9_BeginMaskedDraw_PF(const IntRect* rect);
int MaskScreen_D3D9_EndMaskedDraw_PF(const IntRect* rect);
int MaskScreen_D3D9_Fill_PF(int fill);
// -1 when the image texture cannot be locked.
int MaskScreen_D3D9_UploadMaskBits_PF(const IntRect* rect);
int MaskScreen_D3D9_BindRenderTarget_PF();
int MaskScreen_D3D9_ReleaseTargets_PF();

}  // namespace DiVod
