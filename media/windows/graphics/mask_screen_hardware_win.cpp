// The mask screen's hardware dispatchers: Direct3D 11 has its bodies; the software renderer keeps
// its mask in memory and Direct3D 9 has no mask bodies yet, so they answer 0.
#include "media/graphics/graphics_system.h"
#include "media/graphics/mask_screen.h"
#include "media/windows/d3d11/d3d11_mask.h"

namespace DiVod {

namespace {

bool D3D11() { return g_GraphicsApiType == GraphicsApi_D3D11; }

}  // namespace

int MaskScreen_Hardware_StashTargets_PF() { return D3D11() ? MaskScreen_D3D11_StashTargets_PF() : 0; }
int MaskScreen_Hardware_CreateTargets_PF(int width, int height) {
  return D3D11() ? MaskScreen_D3D11_CreateTargets_PF(width, height) : 0;
}
int MaskScreen_Hardware_CarryOverTargets_PF(int oldWidth, int oldHeight) {
  return D3D11() ? MaskScreen_D3D11_CarryOverTargets_PF(oldWidth, oldHeight) : 0;
}
int MaskScreen_Hardware_BeginMaskedDraw_PF(const IntRect* rect) {
  return D3D11() ? MaskScreen_D3D11_BeginMaskedDraw_PF(rect) : 0;
}
int MaskScreen_Hardware_EndMaskedDraw_PF(const IntRect* rect) {
  return D3D11() ? MaskScreen_D3D11_EndMaskedDraw_PF(rect) : 0;
}
int MaskScreen_Hardware_Fill_PF(int fill) { return D3D11() ? MaskScreen_D3D11_Fill_PF(fill) : 0; }
int MaskScreen_Hardware_UploadMaskBits_PF(const IntRect* rect) {
  return D3D11() ? MaskScreen_D3D11_UploadMaskBits_PF(rect) : 0;
}
int MaskScreen_Hardware_BindRenderTarget_PF() { return D3D11() ? MaskScreen_D3D11_BindRenderTarget_PF() : 0; }
int MaskScreen_Hardware_ReleaseTargets_PF() { return D3D11() ? MaskScreen_D3D11_ReleaseTargets_PF() : 0; }

}  // namespace DiVod
