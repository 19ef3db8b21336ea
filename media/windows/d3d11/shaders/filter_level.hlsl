// Level: each colour byte through the input range (register 1: input minimum and range, output
// minimum and range as whole bytes), the gamma curve of the 256 x 1 lookup graph at t1 and the
// output range; an empty input range is a step at the minimum.
#include "filter_common.hlsli"

float LevelChannel(float value)
{
    float inMin = g_Filter[1].x, inRange = g_Filter[1].y;
    float index;
    if (inRange == 0.0)
        index = value < inMin ? 0.0 : 255.0;
    else
        index = clamp(trunc((value - inMin) * 256.0 / inRange), 0.0, 255.0);
    float curve = round(LoadSecond(float2(index, 0.0)).r * 255.0);
    return floor((curve * g_Filter[1].w + g_Filter[1].z * 256.0) / 256.0);
}

float4 main(PixelIn input) : SV_TARGET0
{
    float4 texel = SourceBytes(input);
    float3 colour = LoadColour(texel);
    return StoreColour(float3(LevelChannel(colour.r), LevelChannel(colour.g), LevelChannel(colour.b)), texel.a);
}
