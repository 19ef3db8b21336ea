// The base pixel shaders. CLASS (0-6) is the colour maths of the blend mode's class;
// TEXTURED 0 draws the vertex colour alone, 1 modulates the texture of slot 0 with it;
// BLEND_GRAPH (0 none, 1-3 the blend graph types 0-2) combines a blend texture (slot 1) through
// the texture factor (kept non-negative: the preprocessor compares without a sign);
// T 1 takes the texture alpha as 1 (the ignore-alpha flag of the 3-D drawing is not read here);
// AT 1 selects the general alpha test (with the border kind, only its hard border).
// With c the texture (or white) and v, va the vertex colour and alpha:
//   class 0  c x v                       class 4  premultiplied: c x v x va
//   class 1  multiply: lerp(1, c x v, a) class 5  premultiplied inverse: (1 - c) x v x va
//   class 2  inverse: (1 - c) x v        class 6  premultiplied, four times: min(4 c x v, 1) x va
//   class 3  four times: min(4 c x v, 1)
#define PIXEL_SHADER 1
#include "base_common.hlsli"

#if TEXTURED
Texture2D g_Texture : register(t0);
SamplerState g_Sampler : register(s0);
#endif
#if BLEND_GRAPH
Texture2D g_BlendTexture : register(t1);
SamplerState g_BlendSampler : register(s1);
#endif

struct PixelIn
{
    float4 position : SV_POSITION;
    float4 diffuse : COLOR0;
    float2 uv0 : TEXCOORD0;
    float2 uv1 : TEXCOORD1;
};

#include "pixel_classes.hlsli"

float4 main(PixelIn input) : SV_TARGET0
{
    float4 colour = input.diffuse;
#if !TEXTURED
    colour.rgb = ClassSource(colour.rgb);
#endif
#if TEXTURED
#if BLEND_GRAPH
    // The graph's own coordinates are the second set; the first addresses the blend texture.
    float4 texel = g_Texture.Sample(g_Sampler, input.uv1);
#else
    float4 texel = g_Texture.Sample(g_Sampler, input.uv0);
#endif
#if T
    texel.a = 1.0;
#endif
#if BLEND_GRAPH
    float4 factor = g_PixelBase[0];
#endif
#if BLEND_GRAPH == 1
    // Mix: colour and alpha go from the graph's (ratio 0) to the blend texture's (ratio 255) by
    // the factor's alpha, before the class maths, as the stages of the other back end mix them.
    texel = lerp(texel, g_BlendTexture.Sample(g_BlendSampler, input.uv0), factor.a);
#endif
    texel.rgb = ClassSource(texel.rgb);
    colour *= texel;
#if BLEND_GRAPH > 1
    // The blend value is the blend texture's alpha, as the other back end's stages read it: a
    // blend image carries its level there, and an ordinary graph weighs by its own alpha.
    float blend = g_BlendTexture.Sample(g_BlendSampler, input.uv0).a;
#if BLEND_GRAPH == 2
    // Wipe: the blend value moved by the factor's w, then made steeper by its z (1, 2 or 4),
    // so the border range narrows about the threshold and no rule value shows before its time.
    float weight = saturate((blend + factor.w) * factor.z);
#else
    // Alpha from the blend texture.
    float weight = blend;
#endif
    colour.a *= weight;
#endif
#endif
    AlphaTest(colour.a);
    colour.rgb = saturate(colour.rgb + g_PixelBase[4].rgb);
    colour = ClassColour(colour, input.diffuse.a);
#if BLEND_GRAPH > 1 && CLASS >= 4 && !(BLEND_GRAPH == 2 && AT)
    // A premultiplied picture shows less of itself in colour as in alpha. The hard border (the
    // border kind's alpha test) shows a pixel whole or not at all.
    colour.rgb *= weight;
#endif
    return colour;
}
