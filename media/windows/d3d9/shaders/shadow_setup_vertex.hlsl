// The vertex shader of the 3-D polygons drawn into a shadow map (registers as in
// shadow_setup_common.hlsli).
#include "shadow_setup_common.hlsli"
#include "world_view_projection.hlsli"

struct VertexIn
{
    float3 position : POSITION0;
    float4 diffuse : COLOR0;
    float2 uv0 : TEXCOORD0;
};

ShadowSetupVaryings main(VertexIn input)
{
    ShadowSetupVaryings output;
    output.position = ClipPosition(input.position);
    output.diffuse = input.diffuse;
    output.uvDepth = float4(input.uv0, output.position.z, output.position.w);
    return output;
}
