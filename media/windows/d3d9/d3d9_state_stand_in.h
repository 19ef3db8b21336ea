#pragma once

// stand-in until the Direct3D 9 shader variants land: the calls the device-state cache makes into
// them do nothing.
namespace DiVod {

int Graphics_D3D9_Shader_RefreshVariantIndex();
int Graphics_D3D9_DrawParams_ReapplyTexture();

}  // namespace DiVod
