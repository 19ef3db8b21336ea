// YUV to RGB (BT.601 in 15-bit fixed point): Y from the source, U and V from the UV graph at t1,
// one UV pixel per group of output pixels. Registers: 1 = destination x, y and source x, y of the
// rectangle; 2 = group width, height and the last UV column and row; 3 = the UV graph's texture
// origin, the UV graph's half width and the source's half width; 4, 5, 6 = the texel components
// that hold Y, U and V, each weight the value's scale; 7 = the offsets added to Y, U and V. A
// colour graph's bytes are read as they are (Y and U blue, V green); the scales and offsets
// stretch limited-range planes to full range. RRA: the right halves carry a second frame whose
// red result is the alpha. NOUV: no UV graph; each source pixel carries its own chroma (U in
// green, V in red beside Y in blue), read at the source pixel itself.
#include "filter_common.hlsli"

#if NOUV
#define LoadChroma LoadSource
#else
#define LoadChroma LoadSecond
#endif

// y + term / 32768, rounded down: with a whole y, the software filter's y + (term >> 15).
float FixedPointSum(float y, float term)
{
    return floor(y + term / 32768.0);
}

float ReadY(int2 at)
{
    return dot(round(LoadSource(at) * 255.0), g_Filter[4]) + g_Filter[7].x;
}

float4 main(PixelIn input) : SV_TARGET0
{
    int2 at = TargetPixel(input) - int2(g_Filter[1].xy);
    int2 source = int2(g_Filter[1].zw) + at;
    float y = ReadY(source);
    float column = min(floor(at.x / g_Filter[2].x), g_Filter[2].z);
    float row = min(floor(at.y / g_Filter[2].y), g_Filter[2].w);
    int2 uvAt = int2(g_Filter[3].xy + float2(column, row));
    float4 uvBytes = round(LoadChroma(uvAt) * 255.0);
    float u = dot(uvBytes, g_Filter[5]) + g_Filter[7].y;
    float v = dot(uvBytes, g_Filter[6]) + g_Filter[7].z;
    float3 colour;
    colour.b = FixedPointSum(y, u * 58064.0 - 7432192.0);
    colour.g = FixedPointSum(y, 4437504.0 - u * 11272.0 - v * 23396.0);
    colour.r = FixedPointSum(y, v * 45940.0 - 5880320.0);
#if RRA
    float alphaY = ReadY(source + int2(int(g_Filter[3].w), 0));
    float alphaV = dot(round(LoadChroma(uvAt + int2(int(g_Filter[3].z), 0)) * 255.0), g_Filter[6]) + g_Filter[7].z;
    float alpha = FixedPointSum(alphaY, alphaV * 45940.0 - 5880320.0);
#else
    float alpha = 255.0;
#endif
    return clamp(float4(colour, alpha), 0.0, 255.0) / 255.0;
}
