// Float colour scale: each channel of the source (red, green, blue, alpha) multiplied by register
// 0 and register 1 added, unclamped where the target holds floats.
#include "filter_common.hlsli"

float4 main(PixelIn input) : SV_TARGET0
{
    return SampleSource(input.uv[0]) * g_Filter[0] + g_Filter[1];
}
