// Gaussian blur in one direction per pass (pass 0 across, pass 1 down): the centre texel with
// weight 0, then TAPS - 1 taps on each side, each midway between two texels so that one linear
// read takes both at half the weight. Registers 0-3 hold the 16 weights, 4-11 the 16 tap offsets
// as (u, v) pairs, two to a register.
#include "filter_common.hlsli"

float Weight(int k)
{
    float4 group = g_Filter[k / 4];
    int lane = k % 4;
    return lane == 0 ? group.x : lane == 1 ? group.y : lane == 2 ? group.z : group.w;
}

float2 Offset(int k)
{
    float4 pair = g_Filter[4 + k / 2];
    return (k % 2) == 0 ? pair.xy : pair.zw;
}

float4 main(PixelIn input) : SV_TARGET0
{
    float4 sum = g_Source.Sample(g_SourceSampler, input.uv[0]) * Weight(0);
    [unroll]
    for (int k = 1; k < TAPS; ++k)
    {
        float2 offset = Offset(k);
        sum += (g_Source.Sample(g_SourceSampler, input.uv[0] + offset) +
                g_Source.Sample(g_SourceSampler, input.uv[0] - offset)) * Weight(k);
    }
    return sum;
}
