// The vertex shader of the lit 3-D polygons drawn with shadow maps in use: the back end has lit
// the vertices (shadow_apply.hlsli), so the position is transformed by the world x view x
// projection matrix and the rest passes on.
#include "world_view_projection.hlsli"

struct VertexData
{
    float4 diffuse : COLOR0;
    float4 specular : COLOR1;
    float2 uv0 : TEXCOORD0;
    float4 place0 : TEXCOORD1;
    float4 place1 : TEXCOORD2;
    float4 place2 : TEXCOORD3;
    float4 share0 : TEXCOORD4;
    float4 share1 : TEXCOORD5;
    float4 share2 : TEXCOORD6;
};

struct VertexIn
{
    float3 position : POSITION0;
    VertexData data;
};

struct VertexOut
{
    float4 position : POSITION;
    VertexData data;
};

VertexOut main(VertexIn input)
{
    VertexOut output;
    output.position = ClipPosition(input.position);
    output.data = input.data;
    return output;
}
