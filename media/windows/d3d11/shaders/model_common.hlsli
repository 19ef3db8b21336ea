// What the model vertex and pixel shaders share: the values passed between the stages. Every
// model vertex shader writes all of them, so any of the model pixel shaders can follow it.
//
// Defines shared by both stages: N 1 when the vertex carries a tangent and binormal (normal map),
// S 1 when shadow maps are in use (normal3d_common.hlsli).

#ifndef N
#define N 0
#endif

struct ModelVaryings
{
    float4 position : SV_POSITION;
    float4 diffuse : COLOR0;   // lit colour (per-vertex), material diffuse (per-pixel), vertex colour (unlit)
    float4 specular : COLOR1;  // added colour; the material specular (or none) when lit per pixel
    float2 uv0 : TEXCOORD0;
    float2 uv1 : TEXCOORD1;
    float4 viewPosition : TEXCOORD2;  // w: the fog factor (1 without fog)
    float3 normal : TEXCOORD3;        // view space
    float3 tangent : TEXCOORD4;       // view space; zero without a normal map
    float3 binormal : TEXCOORD5;
#if S
    float4 shadowPosition[3] : TEXCOORD6;  // clip position in shadow maps 0-2
    // Lit per vertex: the diffuse parts of lights 0-2, left out of `diffuse` (zero otherwise).
    float3 lightDiffuse0 : TEXCOORD9;
    float3 lightDiffuse1 : TEXCOORD10;
    float3 lightDiffuse2 : TEXCOORD11;
#endif
};
