// The vertex shader of a filter pass whose pixel shader is of shader model 3 (which Direct3D 9
// pairs only with a vertex shader of the same model): the pass's screen positions (x, y already
// shifted by -0.5, as transformed vertices are given) into clip space by the render target's size,
// where Direct3D 9 puts clip -1 on pixel centre 0; both coordinate sets as they are.
// c0 = (2 / width, -2 / height, -1, 1).
float4 g_Target : register(c0);

struct VertexIn
{
    float4 position : POSITION;
    float2 uv0 : TEXCOORD0;
    float2 uv1 : TEXCOORD1;
};

struct VertexOut
{
    float4 position : POSITION;
    float2 uv[2] : TEXCOORD0;
};

VertexOut main(VertexIn input)
{
    VertexOut output;
    output.position = float4(input.position.xy * g_Target.xy + g_Target.zw, 0.0, 1.0);
    output.uv[0] = input.uv0;
    output.uv[1] = input.uv1;
    return output;
}
