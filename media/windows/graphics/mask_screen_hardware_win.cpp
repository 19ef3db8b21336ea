// The mask screen's hardware dispatchers. No Direct3D back end has mask bodies yet and the
// software renderer keeps its mask in memory, so every API answers 0; the back ends add their
// cases here when they land.
#include "media/graphics/mask_screen.h"

namespace DiVod {

int MaskScreen_Hardware_StashTargets_PF() { return 0; }
int MaskScreen_Hardware_CreateTargets_PF(int, int) { return 0; }
int MaskScreen_Hardware_CarryOverTargets_PF(int, int) { return 0; }
int MaskScreen_Hardware_BeginMaskedDraw_PF(const IntRect*) { return 0; }
int MaskScreen_Hardware_EndMaskedDraw_PF(const IntRect*) { return 0; }
int MaskScreen_Hardware_Fill_PF(int) { return 0; }
int MaskScreen_Hardware_UploadMaskBits_PF(const IntRect*) { return 0; }
int MaskScreen_Hardware_BindRenderTarget_PF() { return 0; }
int MaskScreen_Hardware_ReleaseTargets_PF() { return 0; }

}  // namespace DiVod
