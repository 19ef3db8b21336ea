// Gaussian blur in one direction per pass (pass 0 across, pass 1 down): the centre texel with
// weight 0, then TAPS - 1 taps on each side, each midway between two texels so that one linear
// read takes both at half the weight. Registers 0-3 hold the 16 weights, 4-11 the 16 tap offsets
// as (u, v) pairs, two to a register.
#include "filter_common.hlsli"

#if D3D9
// Direct3D 9: register 0 is the texture size, 1-4 the weights, 5-20 one tap each.
#define WEIGHTS 1
#else
#define WEIGHTS 0
#endif

float Weight(int k)
{
    float4 group = g_Filter[WEIGHTS + k / 4];
    int lane = k % 4;
    return lane == 0 ? group.x : lane == 1 ? group.y : lane == 2 ? group.z : group.w;
}

float2 Offset(int k)
{
#if D3D9
    return g_Filter[5 + k].xy;
#else
    float4 pair = g_Filter[4 + k / 2];
    return (k % 2) == 0 ? pair.xy : pair.zw;
#endif
}

float4 main(PixelIn input) : SV_TARGET0
{
    float4 sum = SampleSource(input.uv[0]) * Weight(0);
    [unroll]
    for (int k = 1; k < TAPS; ++k)
    {
        float2 offset = Offset(k);
        sum += (SampleSource(input.uv[0] + offset) +
                SampleSource(input.uv[0] - offset)) * Weight(k);
    }
    return sum;
}
