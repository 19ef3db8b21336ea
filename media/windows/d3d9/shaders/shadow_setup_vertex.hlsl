// The vertex shader of the 3-D polygons drawn into a shadow map (registers as in
// shadow_setup_common.hlsli).
#include "shadow_setup_common.hlsli"

float4 g_WorldViewProjection[4] : register(c160);

struct VertexIn
{
    float3 position : POSITION0;
    float4 diffuse : COLOR0;
    float2 uv0 : TEXCOORD0;
};

ShadowSetupVaryings main(VertexIn input)
{
    ShadowSetupVaryings output;
    float4 place = float4(input.position, 1.0);
    output.position = float4(dot(place, g_WorldViewProjection[0]), dot(place, g_WorldViewProjection[1]),
                             dot(place, g_WorldViewProjection[2]), dot(place, g_WorldViewProjection[3]));
    output.diffuse = input.diffuse;
    output.uvDepth = float4(input.uv0, output.position.z, output.position.w);
    return output;
}
