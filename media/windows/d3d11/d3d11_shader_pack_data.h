#pragma once

// The embedded shader packs of the Direct3D 11 back end, generated at build time by
// tools/shaders/pack_shaders.py from media/windows/d3d11/shaders/. Each is Base64 text with
// its size prefix over an LZ stream; the arrays are writable because the first expansion
// decodes the text in place.
namespace DiVod {

extern char g_D3D11BaseShaderPackText[];
extern char g_D3D11ColourMixShaderPackText[];
extern char g_D3D11FilterShaderArchiveText[];
extern char g_D3D11Normal3DShaderPackText[];
extern char g_D3D11ModelShaderPackText[];

}  // namespace DiVod
