// Bright clip: pixels whose luminance is below (GREATER: above) the limit are clipped; with FILL
// they take the fill colour of register 2, without it they are left as the destination held them:
// discarded, or when register 1.w is set (the pass draws into a work target) read from the
// caller's destination at t1, whose texture origin is register 3.xy. Register 3.z is the limit in
// the 12-bit luminance scale.
#include "filter_common.hlsli"

float4 main(PixelIn input) : SV_TARGET0
{
    float4 texel = SourceBytes(input);
    float y12 = Luma12(LoadColour(texel), g_Filter[1]);
    float limit = g_Filter[3].z;
#if GREATER
    bool clipped = y12 > limit;
#else
    bool clipped = y12 < limit;
#endif
#if FILL
    return (clipped ? ColourBytes(g_Filter[2]) : texel) / 255.0;
#else
#if D3D9
    // Shader model 2 and 3 code kills on all four components: a scalar would read stale ones.
    float kill = clipped && g_Filter[1].w < 0.5 ? -1.0 : 1.0;
    clip(float4(kill, kill, kill, kill));
#endif
    if (!clipped)
        return texel / 255.0;
#if !D3D9
    if (g_Filter[1].w < 0.5)
        discard;
#endif
    return LoadSecond(TargetPixel(input) + int2(g_Filter[3].xy));
#endif
}
