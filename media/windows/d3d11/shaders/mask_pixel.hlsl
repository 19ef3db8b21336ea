// The mask shaders of the mask screen's end of masked drawing. The draw screen (slot 0) is
// kept where the mask (slot 1) lets it through: the red channel of the mask screen, or with
// FROM_GRAPH the channel CHANNEL (0-3) of a mask graph. REVERSED turns the mask around.
#define PIXEL_SHADER 1
#include "base_common.hlsli"

Texture2D g_Screen : register(t0);
Texture2D g_Mask : register(t1);
SamplerState g_Sampler : register(s0);

struct PixelIn
{
    float4 position : SV_POSITION;
    float4 diffuse : COLOR0;
    float2 uv0 : TEXCOORD0;
    float2 uv1 : TEXCOORD1;
};

float4 main(PixelIn input) : SV_TARGET0
{
    float4 colour = g_Screen.Sample(g_Sampler, input.uv0);
    float4 mask = g_Mask.Sample(g_Sampler, input.uv1);
#if FROM_GRAPH
    float value = CHANNEL == 0 ? mask.r : CHANNEL == 1 ? mask.g : CHANNEL == 2 ? mask.b : mask.a;
#else
    float value = mask.r;
#endif
#if REVERSED
    value = 1.0 - value;
#endif
    if (value <= 0.0)
        discard;
    return colour;
}
