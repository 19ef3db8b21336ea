// Premultiplied alpha, (c x a) >> 8 per colour byte, or with INTERPOLATED its inverse,
// min(255, c x 255 / a) (0 where a is 0); alpha kept.
#include "filter_common.hlsli"

float4 main(PixelIn input) : SV_TARGET0
{
    float4 texel = SourceBytes(input);
#if INTERPOLATED
    float3 colour = DivideByAlpha(texel.rgb, texel.a);
#else
    float3 colour = floor(texel.rgb * texel.a / 256.0);
#endif
    return float4(colour, texel.a) / 255.0;
}
