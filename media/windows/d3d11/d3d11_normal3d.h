#pragma once

// The 3-D drawing shaders of vertex kind 5: the entries of the Normal3DDraw pack chosen from the
// lights, the fog, the blend class and the alpha test, each object made on its first use.
namespace DiVod {

// The first pack entry of each group.
constexpr int D3D11Normal3D_PerPixelVertex = 0;
constexpr int D3D11Normal3D_PerPixelPixel = 8;
constexpr int D3D11Normal3D_ShadowVertex = 2360;
constexpr int D3D11Normal3D_UnlitVertex = 2362;
constexpr int D3D11Normal3D_PerVertexVertex = 2366;
constexpr int D3D11Normal3D_ShadowPixel = 2526;
constexpr int D3D11Normal3D_UnlitPixel = 2528;
constexpr int D3D11Normal3D_PerVertexPixel = 2542;

// 1 when the pack entry is a vertex shader.
int Graphics_D3D11_Normal3D_IsVertexEntry(int entry);

// The pack entries the current state selects; needs the pack expanded.
struct D3D11Normal3DChoice {
  int vertexEntry;
  int pixelEntry;
};
D3D11Normal3DChoice Graphics_D3D11_Normal3D_Choose();

// 1 when the chosen vertex and pixel shaders are bound, 0 when the pack cannot be expanded or an
// object cannot be made.
int Graphics_D3D11_Shader_Normal3DDraw_Setup();

}  // namespace DiVod
