// Shadow maps 0-2 in the pixel shaders of the lit 3-D polygons (base2d_pixel.hlsl with SHADOW 1,
// after shadow_apply_vertex.hlsl). The back end lights each vertex itself and hands on its lit
// colour without the diffuse light of device lights 0-2, the specular colour, that diffuse light
// of each of lights 0-2 times the material diffuse (share0-2; share0 w is the fog factor, 1
// without fog) and the clip position in each map (w <= 0 where the slot holds no map). The maps
// are read through samplers 8-10. Pixel c23-c26 hold five floats per slot s from float 5 s: the
// depth adjustment, its switch and whether each of lights 0-2 falls in the map's shadow; a point
// deeper than the map's depth plus the adjustment is in shadow for those lights. Pixel c7 holds
// the fog colour.

float4 g_FogColour : register(c7);
float4 g_ShadowParams[4] : register(c23);
sampler2D g_ShadowMap0 : register(s8);
sampler2D g_ShadowMap1 : register(s9);
sampler2D g_ShadowMap2 : register(s10);

struct ShadowApplyInputs
{
    float4 specular : COLOR1;
    float4 place0 : TEXCOORD1;
    float4 place1 : TEXCOORD2;
    float4 place2 : TEXCOORD3;
    float4 share0 : TEXCOORD4;
    float4 share1 : TEXCOORD5;
    float4 share2 : TEXCOORD6;
};

// 1 where the map leaves the point at clip position `place` lit, 0 in its shadow.
float LitByMap(sampler2D map, float4 place, float adjust)
{
    float w = place.w > 0.0 ? place.w : 1.0;
    float3 projected = place.xyz / w;
    float2 uv = float2(projected.x * 0.5 + 0.5, 0.5 - projected.y * 0.5);
    float deeper = projected.z - adjust > tex2D(map, uv).r ? 1.0 : 0.0;
    float mapped = place.w > 0.0 ? 1.0 : 0.0;
    return 1.0 - deeper * mapped;
}

// The lit colour with the shares of lights 0-2 that no map puts in shadow.
float3 ShadowedDiffuse(float3 lit, ShadowApplyInputs input)
{
    float4 p0 = g_ShadowParams[0], p1 = g_ShadowParams[1], p2 = g_ShadowParams[2], p3 = g_ShadowParams[3];
    float3 shadow0 = float3(p0.z, p0.w, p1.x) * (1.0 - LitByMap(g_ShadowMap0, input.place0, p0.x));
    float3 shadow1 = float3(p1.w, p2.x, p2.y) * (1.0 - LitByMap(g_ShadowMap1, input.place1, p1.y));
    float3 shadow2 = float3(p3.x, p3.y, p3.z) * (1.0 - LitByMap(g_ShadowMap2, input.place2, p2.z));
    float3 unshadowed = (1.0 - shadow0) * (1.0 - shadow1) * (1.0 - shadow2);
    return saturate(lit + input.share0.rgb * unshadowed.x + input.share1.rgb * unshadowed.y +
                    input.share2.rgb * unshadowed.z);
}
