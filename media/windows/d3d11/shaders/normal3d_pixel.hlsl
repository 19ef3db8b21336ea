// The 3-D drawing pixel shaders (vertex kind 5): LIGHTING as in normal3d_common.hlsli, CLASS
// and AT as for the base pixel shaders. The texture of slot 0 is used when common register 0 y
// is not 0 (the 3-D shader choice writes it). Per-pixel lighting (LIGHTING 2) lights device
// lights 0-5 of types L0-L5 at the interpolated view position and normal. With S, shadow maps
// put lights 0-2 in shadow as shadow_maps.hlsli describes.
#define PIXEL_SHADER 1
#include "base_common.hlsli"
#include "normal3d_common.hlsli"
#include "pixel_classes.hlsli"

Texture2D g_Texture : register(t0);
SamplerState g_Sampler : register(s0);

#if S
#include "shadow_maps.hlsli"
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
    float3 unshadowed = LightsUnshadowed(input.shadowPosition[0], input.shadowPosition[1], input.shadowPosition[2]);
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
    float3 lit = LightsUnshadowed(input.shadowPosition[0], input.shadowPosition[1], input.shadowPosition[2]);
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
