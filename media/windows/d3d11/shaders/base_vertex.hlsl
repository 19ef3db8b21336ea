// The base vertex shaders, one per vertex kind (KIND 0-6). Kinds 0-2 carry screen positions
// of the draw area (x, y, z, rhw) and go through the draw-area matrix; kinds 3-6 carry model
// positions and go through world, view and projection.
#include "base_common.hlsli"

struct VertexIn
{
#if KIND <= 2
    float4 position : POSITION0;
#else
    float3 position : POSITION0;
#endif
#if KIND == 6
    float4 position1 : POSITION1;
#endif
#if KIND >= 5
    float3 normal : NORMAL0;
#endif
#if KIND == 6
    float3 tangent : TANGENT0;
    float3 binormal : BINORMAL0;
#endif
    float4 diffuse : COLOR0;
#if KIND == 2 || KIND >= 5
    float4 specular : COLOR1;
#endif
#if KIND == 1 || KIND == 2 || KIND >= 4
    float2 uv0 : TEXCOORD0;
#endif
#if KIND == 2 || KIND >= 5
    float2 uv1 : TEXCOORD1;
#endif
};

struct VertexOut
{
    float4 position : SV_POSITION;
    float4 diffuse : COLOR0;
    float2 uv0 : TEXCOORD0;
    float2 uv1 : TEXCOORD1;
};

VertexOut main(VertexIn input)
{
    VertexOut output;
#if KIND <= 2
    output.position = TransformPoint(float4(input.position.xyz, 1.0), 0);
#else
    float4 world = float4(TransformPoint3(float4(input.position, 1.0), 11), 1.0);
    float4 view = float4(TransformPoint3(world, 8), 1.0);
    output.position = TransformPoint(view, 4);
#endif
    output.diffuse = input.diffuse;
#if KIND == 1 || KIND == 2 || KIND >= 4
    output.uv0 = input.uv0;
#else
    output.uv0 = float2(0.0, 0.0);
#endif
#if KIND == 2 || KIND >= 5
    output.uv1 = input.uv1;
#else
    output.uv1 = output.uv0;
#endif
    return output;
}
