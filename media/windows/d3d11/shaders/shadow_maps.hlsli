// Shadow maps 0-2 in the pixel stage (with S): the maps are read from view slots 8-10 through
// samplers 8-10, and each point comes with its clip position in every map (the vertex stage's
// product of the world position with the map's matrix; w <= 0 where the slot holds no map). A
// point deeper than the map's depth plus the adjustment (shadow constants 2 i x) is in shadow for
// the device lights 0-2 whose flags (2 i z, 2 i w, 2 i + 1 x) are set.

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

// 1 for each of lights 0-2 that shadow map `map` leaves lit at clip position `place`, else 0.
float3 LitByMap(int map, float4 place)
{
    float w = place.w > 0.0 ? place.w : 1.0;
    float3 projected = place.xyz / w;
    float2 uv = float2(projected.x * 0.5 + 0.5, 0.5 - projected.y * 0.5);
    float3 flags = float3(g_Shadow[map * 2].z, g_Shadow[map * 2].w, g_Shadow[map * 2 + 1].x);
    float inShadow = place.w > 0.0 && projected.z - g_Shadow[map * 2].x > ShadowMapDepth(map, uv) ? 1.0 : 0.0;
    return 1.0 - flags * inShadow;
}

// 1 for each of lights 0-2 that no shadow map puts in shadow, else 0.
float3 LightsUnshadowed(float4 place0, float4 place1, float4 place2)
{
    return LitByMap(0, place0) * LitByMap(1, place1) * LitByMap(2, place2);
}
