#pragma once

// The Live2D shader packages, generated at build time by tools/shaders/pack_shaders.py: each is
// Base64 text with its size prefix over an LZ stream whose expansion is a DXA archive image. The
// arrays are writable because the Live2D start decodes each text in place, once per run.
namespace DiVod {

extern char g_Live2DD3D11ShaderPackText[];
extern char g_Live2DD3D9ShaderPackText[];

}  // namespace DiVod
