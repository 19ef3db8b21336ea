// The mask shaders of the mask screen. The draw screen (stage 0) is kept where the mask
// (stage 1) lets it through: the red channel of the mask screen, or with FROM_GRAPH the channel
// CHANNEL (0 alpha, 1 red, 2 green, 3 blue) of a mask graph. REVERSED turns the mask around.
#include "base2d_common.hlsli"

sampler2D g_Screen : register(s0);
sampler2D g_Mask : register(s1);

struct PixelIn
{
    float2 uv0 : TEXCOORD0;
    float2 uv1 : TEXCOORD1;
};

float4 main(PixelIn input) : COLOR0
{
    float4 colour = tex2D(g_Screen, input.uv0);
    float4 mask = tex2D(g_Mask, input.uv1);
#if !FROM_GRAPH || CHANNEL == 1
    float value = mask.r;
#elif CHANNEL == 0
    float value = mask.a;
#elif CHANNEL == 2
    float value = mask.g;
#else
    float value = mask.b;
#endif
#if REVERSED
    value = 1.0 - value;
#endif
    // Mask values are steps of 1 / 255: only 0 is dropped.
    CLIP_ALL(value - 0.5 / 255.0);
    return colour;
}
