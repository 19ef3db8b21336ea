// The 2-D vertex shader: positions already in clip space pass through with their colour and
// two coordinate sets. Vertex c0 holds (0.0, 1.0, 0.0, 0.0).
#include "base2d_common.hlsli"

struct VertexIn
{
    float4 position : POSITION;
    float4 diffuse : COLOR0;
    float2 uv0 : TEXCOORD0;
    float2 uv1 : TEXCOORD1;
};

struct VertexOut
{
    float4 position : POSITION;
    float4 diffuse : COLOR0;
    float2 uv0 : TEXCOORD0;
    float2 uv1 : TEXCOORD1;
};

VertexOut main(VertexIn input)
{
    VertexOut output;
    output.position = input.position;
    output.diffuse = input.diffuse;
    output.uv0 = input.uv0;
    output.uv1 = input.uv1;
    return output;
}
