// Gradient map: the pixel of the gradient graph (t1; register 1: its width and its texture
// origin) at the column the luminance picks, alpha included; REVERSE runs the gradient backwards.
#include "filter_common.hlsli"

float4 main(PixelIn input) : SV_TARGET0
{
    float4 texel = SourceBytes(input);
    float index = floor(Luma12(LoadColour(texel), g_Filter[0]) / 4096.0);
#if REVERSE
    index = 255.0 - index;
#endif
    float column = floor(index * g_Filter[1].x / 256.0);
    float4 entry = round(LoadSecond(float2(g_Filter[1].y + column, g_Filter[1].z)) * 255.0);
#if PMA
    entry.rgb = MultiplyByAlpha(entry.rgb, entry.a);
#endif
    return entry / 255.0;
}
