// Down-scale by FACTOR (2, 4 or 8): the mean of TAPS linear reads, each the mean of a 2 x 2 texel
// block, so one output pixel is the mean of its FACTOR x FACTOR block. The tap offsets are (u, v)
// pairs, two to a register from register 0.
#include "filter_common.hlsli"

float4 main(PixelIn input) : SV_TARGET0
{
    float4 sum = float4(0.0, 0.0, 0.0, 0.0);
    [unroll]
    for (int k = 0; k < TAPS; ++k)
    {
#if D3D9
        // Direct3D 9 gives each tap a register of its own.
        float2 offset = g_Filter[k].xy;
#else
        float4 pair = g_Filter[k / 2];
        float2 offset = (k % 2) == 0 ? pair.xy : pair.zw;
#endif
        sum += SampleSource(input.uv[0] + offset);
    }
    // The mean truncated to a whole byte value, as the software filter's shift truncates.
    return floor(sum * (255.0 / TAPS) + 0.001) / 255.0;
}
