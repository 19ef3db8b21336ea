#pragma once

// stand-in until the Direct3D 9 shader packs, vertex declarations, draw
// parameters and graph textures land: what the renderer's start, rebuild and end call of them.
// The base shaders leave programmable shaders off; the rest have nothing to make or release.
#include <d3d9.h>

namespace DiVod {

// Decides the programmable-shader flag (off here).
int Graphics_D3D9_CreateBaseShaders();
int Graphics_D3D9_ReleaseShaders();
int Graphics_D3D9_ShaderArchive_Release();
int Graphics_D3D9_CreateVertexDeclarations();
int Graphics_D3D9_ReleaseVertexDeclarations();
// The library's pixel shaders the stage set-up selects: without texture by stage set; with one
// texture by stage set, texture-colour override and whether the alpha source is 0.
IDirect3DPixelShader9* Graphics_D3D9_Shader_NoTexture(int stageSet);
IDirect3DPixelShader9* Graphics_D3D9_Shader_OneTexture(int stageSet, int colourOverride, int alphaSource);
// The texture of the library's 8 x 8 white graph.
IDirect3DBaseTexture9* Graphics_D3D9_WhiteTexture();
// The texture of a graph or ShadowMap handle, null for neither.
IDirect3DBaseTexture9* Graphics_D3D9_HandleTexture(int handle);
// The Direct3D 9 objects of every graph, shader and buffer handle and of the upload pools.
int Graphics_D3D9_ReleaseHandleObjects();
int Graphics_D3D9_RecreateHandleObjects();

}  // namespace DiVod
