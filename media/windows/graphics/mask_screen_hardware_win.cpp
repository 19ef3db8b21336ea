// The mask screen's hardware dispatchers: each Direct3D API has its bodies; the software renderer
// keeps its mask in memory, so the dispatchers answer 0 there.
#include "media/graphics/graphics_system.h"
#include "media/graphics/mask_screen.h"
#include "media/windows/d3d11/d3d11_mask.h"
#include "media/windows/d3d9/d3d9_mask.h"

namespace DiVod {

#define DV_MASK_DISPATCH(name, parameters, arguments)                                          \
  int MaskScreen_Hardware_##name##_PF parameters {                                             \
    if (g_GraphicsApiType == GraphicsApi_D3D9) return MaskScreen_D3D9_##name##_PF arguments;   \
    if (g_GraphicsApiType == GraphicsApi_D3D11) return MaskScreen_D3D11_##name##_PF arguments; \
    return 0;                                                                                  \
  }

DV_MASK_DISPATCH(StashTargets, (), ())
DV_MASK_DISPATCH(CreateTargets, (int width, int height), (width, height))
DV_MASK_DISPATCH(CarryOverTargets, (int oldWidth, int oldHeight), (oldWidth, oldHeight))
DV_MASK_DISPATCH(BeginMaskedDraw, (const IntRect* rect), (rect))
DV_MASK_DISPATCH(EndMaskedDraw, (const IntRect* rect), (rect))
DV_MASK_DISPATCH(Fill, (int fill), (fill))
DV_MASK_DISPATCH(UploadMaskBits, (const IntRect* rect), (rect))
DV_MASK_DISPATCH(BindRenderTarget, (), ())
DV_MASK_DISPATCH(ReleaseTargets, (), ())

#undef DV_MASK_DISPATCH

}  // namespace DiVod
