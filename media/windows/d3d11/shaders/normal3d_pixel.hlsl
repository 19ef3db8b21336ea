// The 3-D drawing pixel shaders (vertex kind 5): LIGHTING as in normal3d_common.hlsli, CLASS
// and AT as for the base pixel shaders. The texture of slot 0 is used when common register 0 y
// is not 0 (the 3-D shader choice writes it). Per-pixel lighting (LIGHTING 2) lights device
// lights 0-5 of types L0-L5 at the interpolated view position and normal. With S, shadow maps
// 0-2 are read from slots 8-10 through samplers 8-10: a point deeper than the map's depth plus
// the adjustment (shadow constants 2 i x) is in shadow for the lights whose flags (2 i z, 2 i w,
// 2 i + 1 x) are set.
#define PIXEL_SHADER 1
#include "base_common.hlsli"
#include "normal3d_common.hlsli"
#include "pixel_classes.hlsli"

Texture2D g_Texture : register(t0);
SamplerState g_Sampler : register(s0);

#if S
cbuffer ShadowConstants : register(b2)
{
    float4 g_Shadow[6];
};
Texture2D g_ShadowMap0 : register(t8);
Texture2D g_ShadowMap1 : register(t9);
Texture2D g_ShadowMap2 : register(t10);
SamplerState g_ShadowSampler0 : register(s8);
SamplerState g_ShadowSampler1 : register(s9);
SamplerState g_ShadowSampler2 : register(s10);

float ShadowMapDepth(int map, float2 uv)
{
    if (map == 0)
        return g_ShadowMap0.Sample(g_ShadowSampler0, uv).r;
    if (map == 1)
        return g_ShadowMap1.Sample(g_ShadowSampler1, uv).r;
    return g_ShadowMap2.Sample(g_ShadowSampler2, uv).r;
}

// 1 for each of lights 0-2 that no shadow map puts in shadow here, else 0.
float3 LightsUnshadowed(Normal3DVaryings input)
{
    float3 lit = float3(1.0, 1.0, 1.0);
    [unroll] for (int map = 0; map < 3; ++map)
    {
        float4 place = input.shadowPosition[map];
        float w = place.w > 0.0 ? place.w : 1.0;
        float3 projected = place.xyz / w;
        float2 uv = float2(projected.x * 0.5 + 0.5, 0.5 - projected.y * 0.5);
        float3 flags = float3(g_Shadow[map * 2].z, g_Shadow[map * 2].w, g_Shadow[map * 2 + 1].x);
        float inShadow = place.w > 0.0 && projected.z - g_Shadow[map * 2].x > ShadowMapDepth(map, uv) ? 1.0 : 0.0;
        lit *= 1.0 - flags * inShadow;
    }
    return lit;
}
#endif

float4 main(Normal3DVaryings input) : SV_TARGET0
{
#if LIGHTING == 3
    // Drawing into a shadow map: the depth in the map's first channel.
    float alpha = input.diffuse.a;
    if (g_Common[0].y != 0.0)
        alpha *= g_Texture.Sample(g_Sampler, input.uv0).a;
    AlphaTest(alpha);
    float depth = input.position.z;
    return float4(depth, depth, depth, 1.0);
#else
#if LIGHTING == 2
    float3 place = input.viewPosition.xyz;
    float lengthSquared = dot(input.normal, input.normal);
    float3 normal = lengthSquared > 0.0 ? input.normal * rsqrt(lengthSquared) : input.normal;
#if S
    float3 unshadowed = LightsUnshadowed(input);
#else
    float3 unshadowed = float3(1.0, 1.0, 1.0);
#endif
    // Only lights 0-2 have shadow flags.
    LightSums total = NoLight();
    { ADD_DEVICE_LIGHT(total, 0, L0, place, normal, unshadowed.x) }
    { ADD_DEVICE_LIGHT(total, 1, L1, place, normal, unshadowed.y) }
    { ADD_DEVICE_LIGHT(total, 2, L2, place, normal, unshadowed.z) }
    { ADD_DEVICE_LIGHT(total, 3, L3, place, normal, 1.0) }
    { ADD_DEVICE_LIGHT(total, 4, L4, place, normal, 1.0) }
    { ADD_DEVICE_LIGHT(total, 5, L5, place, normal, 1.0) }
    float4 colour = float4(saturate(g_Common[44].rgb + total.ambient + input.diffuse.rgb * total.diffuse),
                           input.diffuse.a);
    float3 added = saturate(input.specular.rgb * total.specular);
#else
    float4 colour = input.diffuse;
    float3 added = input.specular.rgb;
#endif
#if LIGHTING == 1 && S
    float3 lit = LightsUnshadowed(input);
    colour.rgb = saturate(colour.rgb + input.lightDiffuse0 * lit.x + input.lightDiffuse1 * lit.y +
                          input.lightDiffuse2 * lit.z);
#endif
    float vertexAlpha = colour.a;
    if (g_Common[0].y != 0.0)
    {
        float4 texel = g_Texture.Sample(g_Sampler, input.uv0);
        texel.a = lerp(texel.a, 1.0, g_PixelBase[3].w);
        texel.rgb = ClassSource(texel.rgb);
        colour *= texel;
    }
    else
    {
        colour.rgb = ClassSource(colour.rgb);
    }
    colour.rgb = saturate(colour.rgb + added);
    // Fog toward the fog colour by the factor the vertex stage found.
    colour.rgb = lerp(g_Common[47].rgb, colour.rgb, input.viewPosition.w);
    AlphaTest(colour.a);
    colour.rgb = saturate(colour.rgb + g_PixelBase[4].rgb);
    return ClassColour(colour, vertexAlpha);
#endif
}
