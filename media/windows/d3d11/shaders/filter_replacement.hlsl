// Replacement: a pixel equal to the colour of register 0 becomes the colour of register 1 (both
// red, green, blue, alpha as fractions); PMA compares the straight colour and stores the
// replacement premultiplied.
#include "filter_common.hlsli"

float4 main(PixelIn input) : SV_TARGET0
{
    float4 texel = SourceBytes(input);
    float4 find = round(g_Filter[0] * 255.0);
    float4 replacement = round(g_Filter[1] * 255.0);
#if PMA
    bool match = texel.a == find.a && all(DivideByAlpha(texel.rgb, texel.a) == find.rgb);
    replacement.rgb = MultiplyByAlpha(replacement.rgb, replacement.a);
#else
    bool match = all(texel == find);
#endif
    return (match ? replacement : texel) / 255.0;
}
