// The simple blit: positions already in clip space, one texture copied through (PIXEL), or
// the coordinates handed on unchanged (COORDINATES 2 or 8 texture coordinate sets).
#if PIXEL
Texture2D g_Texture : register(t0);
SamplerState g_Sampler : register(s0);

struct PixelIn
{
    float4 position : SV_POSITION;
    float2 uv0 : TEXCOORD0;
};

float4 main(PixelIn input) : SV_TARGET0
{
    return g_Texture.Sample(g_Sampler, input.uv0);
}
#else
struct Transfer
{
    float4 position : SV_POSITION;
    float2 uv[COORDINATES] : TEXCOORD0;
};

struct TransferIn
{
    float2 position : POSITION0;
    float2 uv[COORDINATES] : TEXCOORD0;
};

Transfer main(TransferIn input)
{
    Transfer output;
    output.position = float4(input.position, 0.0, 1.0);
    output.uv = input.uv;
    return output;
}
#endif
