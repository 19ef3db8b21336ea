#pragma once

// The embedded shader packs of the Direct3D 9 back end, generated at build time by
// tools/shaders/pack_d3d9_shaders.py from media/windows/d3d9/shaders/. Each is Base64 text with
// its size prefix over an LZ stream; the arrays are writable because the first expansion
// decodes the text in place.
namespace DiVod {

// A DXA archive of the base shader files (.vso, .pso).
extern char g_D3D9BaseShaderArchiveText[];
// A code table of 512 entries: 16-bit sizes in the first 1,024 bytes, the codes after them.
extern char g_D3D9ColourMixShaderPackText[];
// A DXA archive of the filter shader files.
extern char g_D3D9FilterShaderArchiveText[];

}  // namespace DiVod
