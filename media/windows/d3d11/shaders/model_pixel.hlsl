// The model pixel shaders of the vertex-lit, unlit and outline families: the colour the vertex
// stage found times the texture of slot 0 (white when the material has none), the added
// specular, fog, the material's alpha test (AT as for the base shaders), the blend parameter and
// opacity (texture factor alpha), the added colour and, when asked, premultiplied output.
#define PIXEL_SHADER 1
#include "base_common.hlsli"
#include "normal3d_common.hlsli"

Texture2D g_Texture : register(t0);
SamplerState g_Sampler : register(s0);

float4 main(Normal3DVaryings input) : SV_TARGET0
{
    float4 colour = input.diffuse * g_Texture.Sample(g_Sampler, input.uv0);
    colour.rgb = saturate(colour.rgb + input.specular.rgb);
    colour.rgb = lerp(g_Common[47].rgb, colour.rgb, input.viewPosition.w);
    colour.a *= g_PixelBase[0].a;
    AlphaTest(colour.a);
    colour.rgb = saturate(colour.rgb + g_PixelBase[4].rgb);
    if (g_PixelBase[1].x != 0.0)
        colour.rgb *= colour.a;
    return colour;
}
