// Mono: the luminance with the chroma offsets of register 1 (red, green, blue as fractions of a
// byte range), each channel (Y12 + offset x 255 x 4096) >> 12, clamped to a byte; alpha kept.
#include "filter_common.hlsli"

float4 main(PixelIn input) : SV_TARGET0
{
    float4 texel = SourceBytes(input);
    float y12 = Luma12(texel.rgb, g_Filter[0]);
    float3 offsets = trunc(g_Filter[1].xyz * (255.0 * 4096.0));
    float3 colour = clamp(floor((y12 + offsets) / 4096.0), 0.0, 255.0);
    return float4(colour, texel.a) / 255.0;
}
