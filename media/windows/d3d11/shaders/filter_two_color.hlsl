// Two colour: the lower colour (register 1) where the luminance is below the limit (register 3.x,
// 12-bit scale), else the upper colour (register 2), alpha included.
#include "filter_common.hlsli"

float4 main(PixelIn input) : SV_TARGET0
{
    float4 texel = SourceBytes(input);
    float y12 = Luma12(LoadColour(texel), g_Filter[0]);
    return ColourBytes(y12 < g_Filter[3].x ? g_Filter[1] : g_Filter[2]) / 255.0;
}
