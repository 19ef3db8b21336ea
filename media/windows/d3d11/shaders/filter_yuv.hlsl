// YUV to RGB (BT.601 in 15-bit fixed point): Y from the source's blue byte, U and V from the blue
// and green bytes of the UV graph at t1, one UV pixel per group of output pixels. Registers:
// 1 = destination x, y and source x, y of the rectangle; 2 = group width, height and the last UV
// column and row; 3 = the UV graph's texture origin, the UV graph's half width and the source's
// half width. RRA: the right halves carry a second frame whose red result is the alpha.
#include "filter_common.hlsli"

float ChromaOffset(float term)
{
    return floor(term / 32768.0);
}

float4 main(PixelIn input) : SV_TARGET0
{
    int2 at = TargetPixel(input) - int2(g_Filter[1].xy);
    int2 source = int2(g_Filter[1].zw) + at;
    float y = round(LoadSource(source).b * 255.0);
    float column = min(floor(at.x / g_Filter[2].x), g_Filter[2].z);
    float row = min(floor(at.y / g_Filter[2].y), g_Filter[2].w);
    int2 uvAt = int2(g_Filter[3].xy + float2(column, row));
    float4 uv = round(LoadSecond(uvAt) * 255.0);
    float u = uv.b, v = uv.g;
    float3 colour;
    colour.b = y + ChromaOffset(u * 58064.0 - 7432192.0);
    colour.g = y + ChromaOffset(4437504.0 - u * 11272.0 - v * 23396.0);
    colour.r = y + ChromaOffset(v * 45940.0 - 5880320.0);
#if RRA
    float alphaY = round(LoadSource(source + int2(int(g_Filter[3].w), 0)).b * 255.0);
    float alphaV = round(LoadSecond(uvAt + int2(int(g_Filter[3].z), 0)).g * 255.0);
    float alpha = alphaY + ChromaOffset(alphaV * 45940.0 - 5880320.0);
#else
    float alpha = 255.0;
#endif
    return clamp(float4(colour, alpha), 0.0, 255.0) / 255.0;
}
