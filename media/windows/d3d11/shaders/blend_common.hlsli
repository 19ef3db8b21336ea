// What the blend shaders share beyond the filters': the pixel input as the simple blit's vertex
// shader writes it, the two coordinate sets as one array, each in a register of its own, so that
// the blend graph's coordinates are not packed beside the source's.
#include "filter_common.hlsli"

#if D3D9
#define BlendPixelIn PixelIn
#else
struct BlendPixelIn
{
    float4 position : SV_POSITION;
    float2 uv[2] : TEXCOORD0;
};
#endif

// The blend graph's texel at the second coordinates, as bytes.
float4 BlendBytes(BlendPixelIn input)
{
    return round(SampleSecond(input.uv[1]) * 255.0);
}
