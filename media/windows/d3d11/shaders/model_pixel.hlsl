// The model pixel shaders. Texture slots (as the model material binds them): 0 the diffuse
// texture (white when none), 1 the normal map, 2 the specular map (white when none), 3 and 4 the
// toon diffuse and specular gradations, 5 the sphere map, 7 the second diffuse texture; each
// slot n samples through sampler n.
//
// LIGHTING  0 unlit and 1 lit per vertex: the colour the vertex stage found;
//           2 lit per pixel by device lights 0 to LC - 1 (each of the kind its block holds) at
//             the interpolated view position and normal (with N, the normal map's normal: the
//             texel's rgb x 2 - 1 in the tangent, binormal, normal frame);
//           3 drawing into a shadow map: the depth, after the alpha test;
//           4 the special output: the view-space normal as a colour, n x 0.5 + 0.5, alpha 1;
//           5 a special material kind TYPE (3 to 8):
//             3 the vertex stage's colour times the diffuse texture, without added colour or fog,
//             4 the diffuse texture alone, with the blend parameter and opacity,
//             5 the view-space normal as a colour, with the material alpha,
//             6 the depth as a grey, with the material alpha,
//             7 the vertex stage's colour alone,
//             8 the diffuse texture's alpha as a grey, alpha 1.
// M         the second diffuse layer (its texture at the second coordinate set): 0 none, 1 blended
//           over by its alpha, 2 added, 3 multiplied, 4 multiplied twice.
// TOON      1 or 2 for the two toon kinds, lit per pixel by device lights 0 to LC - 1 (the vertex
//           stage's colour is not used; the material colours come from the common constants, the
//           material specular being zero while specular is off).
//           The brightness g of a point is the largest channel of the lights' diffuse sum
//           (1 when LC is 0). Toon 1: the diffuse gradation texel G at (g, 0.5) gives the diffuse
//           light, material diffuse x G (D 0) or the lit colour times G (D 1); the specular
//           gradation texel at (s, 0.5), s the largest channel of the specular sum, scales the
//           material specular (P 0) or the specular light (P 1). Toon 2: the colour
//           (global ambient + lights' ambient + material diffuse) times the texture, then the
//           sphere map at the normal (J 1 added, J 2 multiplied), then times the diffuse
//           gradation texel at (g, 0.5); the specular light added.
// S         shadow maps in use (shadow_maps.hlsli): where a map puts the point in shadow, lights
//           0-2 lose their diffuse and specular light (lit per vertex only their diffuse light,
//           which the vertex stage hands on apart); their ambient light stays.
// Then, for every kind but the shadow map and the special ones: the specular map scales the added
// colour, fog, the material's alpha test (AT as for the base shaders), the blend parameter and
// opacity (texture factor alpha), the added colour and, when asked, premultiplied output.
#define PIXEL_SHADER 1
#include "base_common.hlsli"
#include "normal3d_common.hlsli"
#include "model_common.hlsli"

#ifndef LIGHTING
#define LIGHTING 0
#endif
#ifndef LC
#define LC 0
#endif
#ifndef M
#define M 0
#endif
#ifndef TOON
#define TOON 0
#endif
#ifndef D
#define D 0
#endif
#ifndef P
#define P 0
#endif
#ifndef J
#define J 0
#endif
#ifndef TYPE
#define TYPE 0
#endif

Texture2D g_Texture : register(t0);
SamplerState g_Sampler : register(s0);
Texture2D g_NormalMap : register(t1);
SamplerState g_NormalSampler : register(s1);
Texture2D g_SpecularMap : register(t2);
SamplerState g_SpecularSampler : register(s2);
Texture2D g_DiffuseGradation : register(t3);
SamplerState g_DiffuseGradationSampler : register(s3);
Texture2D g_SpecularGradation : register(t4);
SamplerState g_SpecularGradationSampler : register(s4);
Texture2D g_SphereMap : register(t5);
SamplerState g_SphereSampler : register(s5);
Texture2D g_SecondTexture : register(t7);
SamplerState g_SecondSampler : register(s7);
#if S
#include "shadow_maps.hlsli"
#endif

// 1 for each of lights 0-2 that no shadow map puts in shadow at the point (1 without S).
float3 Unshadowed(ModelVaryings input)
{
#if S
    return LightsUnshadowed(input.shadowPosition[0], input.shadowPosition[1], input.shadowPosition[2]);
#else
    return float3(1.0, 1.0, 1.0);
#endif
}

// The unit view-space normal of the point (the normal map's, with N).
float3 PointNormal(ModelVaryings input)
{
    float lengthSquared = dot(input.normal, input.normal);
    float3 normal = lengthSquared > 0.0 ? input.normal * rsqrt(lengthSquared) : input.normal;
#if N
    float3 t = g_NormalMap.Sample(g_NormalSampler, input.uv0).rgb * 2.0 - 1.0;
    float3 mapped = input.tangent * t.x + input.binormal * t.y + normal * t.z;
    float mappedSquared = dot(mapped, mapped);
    normal = mappedSquared > 0.0 ? mapped * rsqrt(mappedSquared) : normal;
#endif
    return normal;
}

// The light kind device light SLOT's block holds (1 point, 2 spot, 3 directional).
#define LIGHT_KIND(SLOT) asint(g_Common[(SLOT) * 7].x)

// The sums of device lights 0 to LC - 1 at the point, lights 0-2 scaled by `unshadowed`.
LightSums PixelLights(float3 place, float3 normal, float3 unshadowed)
{
    LightSums total = NoLight();
    float4 shade = float4(unshadowed, 1.0);
    [unroll] for (int slot = 0; slot < LC; ++slot)
    {
        ADD_DEVICE_LIGHT(total, slot, LIGHT_KIND(slot), place, normal, shade[min(slot, 3)])
    }
    return total;
}

float Largest(float3 value) { return max(value.r, max(value.g, value.b)); }

// The second diffuse layer over `colour` (alpha kept).
float4 SecondLayer(float4 colour, float2 uv)
{
#if M
    float4 layer = g_SecondTexture.Sample(g_SecondSampler, uv);
#if M == 1
    colour.rgb = lerp(colour.rgb, layer.rgb, layer.a);
#elif M == 2
    colour.rgb = saturate(colour.rgb + layer.rgb);
#elif M == 3
    colour.rgb *= layer.rgb;
#else
    colour.rgb = saturate(colour.rgb * layer.rgb * 2.0);
#endif
#endif
    return colour;
}

// Fog, the alpha test, opacity, the added colour and premultiplied output.
float4 Finish(float4 colour, float fogFactor)
{
    colour.rgb = lerp(g_Common[47].rgb, colour.rgb, fogFactor);
    colour.a *= g_PixelBase[0].a;
    AlphaTest(colour.a);
    colour.rgb = saturate(colour.rgb + g_PixelBase[4].rgb);
    if (g_PixelBase[1].x != 0.0)
        colour.rgb *= colour.a;
    return colour;
}

float4 main(ModelVaryings input) : SV_TARGET0
{
    float4 texel = g_Texture.Sample(g_Sampler, input.uv0);
#if LIGHTING == 3
    float alpha = input.diffuse.a * texel.a * g_PixelBase[0].a;
    AlphaTest(alpha);
    float depth = input.position.z;
    return float4(depth, depth, depth, 1.0);
#elif LIGHTING == 4
    return float4(PointNormal(input) * 0.5 + 0.5, 1.0);
#elif LIGHTING == 5
#if TYPE == 3
    float4 colour = input.diffuse * texel;
#elif TYPE == 4
    float4 colour = texel;
#elif TYPE == 5
    float4 colour = float4(PointNormal(input) * 0.5 + 0.5, input.diffuse.a);
#elif TYPE == 6
    float4 colour = float4(input.position.zzz, input.diffuse.a);
#elif TYPE == 7
    float4 colour = input.diffuse;
#else
    float4 colour = float4(texel.aaa, 1.0);
#endif
    colour.a *= g_PixelBase[0].a;
    AlphaTest(colour.a);
    if (g_PixelBase[1].x != 0.0)
        colour.rgb *= colour.a;
    return colour;
#else
    float3 specularMap = g_SpecularMap.Sample(g_SpecularSampler, input.uv0).rgb;
#if TOON
    float3 normal = PointNormal(input);
    LightSums total = PixelLights(input.viewPosition.xyz, normal, Unshadowed(input));
    float4 materialDiffuse = g_Common[42];
    float g = LC >= 1 ? saturate(Largest(total.diffuse)) : 1.0;
    float4 gradation = g_DiffuseGradation.Sample(g_DiffuseGradationSampler, float2(g, 0.5));
    float3 ambient = g_Common[44].rgb + total.ambient;
    float3 added = g_Common[43].rgb;
    float4 colour;
#if TOON == 1
#if D
    colour = float4(saturate(ambient + materialDiffuse.rgb * total.diffuse) * gradation.rgb, materialDiffuse.a);
#else
    colour = float4(saturate(ambient + materialDiffuse.rgb * gradation.rgb), materialDiffuse.a);
#endif
    float s = LC >= 1 ? saturate(Largest(total.specular)) : 0.0;
    float3 specularGradation = g_SpecularGradation.Sample(g_SpecularGradationSampler, float2(s, 0.5)).rgb;
#if P
    added = saturate(added * total.specular * specularGradation);
#else
    added = saturate(added * specularGradation);
#endif
    colour *= texel;
#else
    colour = float4(saturate(ambient + materialDiffuse.rgb), materialDiffuse.a) * texel;
#if J
    float3 sphere = g_SphereMap.Sample(g_SphereSampler, float2(normal.x * 0.5 + 0.5, 0.5 - normal.y * 0.5)).rgb;
#if J == 1
    colour.rgb = saturate(colour.rgb + sphere);
#else
    colour.rgb *= sphere;
#endif
#endif
    colour.rgb *= gradation.rgb;
    added = saturate(added * total.specular);
#endif
#elif LIGHTING == 2
    float3 normal = PointNormal(input);
    LightSums total = PixelLights(input.viewPosition.xyz, normal, Unshadowed(input));
    float4 colour = float4(saturate(g_Common[44].rgb + total.ambient + input.diffuse.rgb * total.diffuse),
                           input.diffuse.a) * texel;
    float3 added = saturate(input.specular.rgb * total.specular);
    colour = SecondLayer(colour, input.uv1);
#else
    float4 lit = input.diffuse;
#if S && LIGHTING == 1
    float3 unshadowed = Unshadowed(input);
    lit.rgb = saturate(lit.rgb + input.lightDiffuse0 * unshadowed.x + input.lightDiffuse1 * unshadowed.y +
                       input.lightDiffuse2 * unshadowed.z);
#endif
    float4 colour = SecondLayer(lit * texel, input.uv1);
    float3 added = input.specular.rgb;
#endif
    colour.rgb = saturate(colour.rgb + added * specularMap);
    return Finish(colour, input.viewPosition.w);
#endif
}
