// The 3-D drawing vertex shaders (vertex kind 5): LIGHTING as in normal3d_common.hlsli; F the
// fog mode (0 none, 1 exp, 2 exp2, 3 linear) over the view-space depth; per-vertex lighting
// lights device lights 0-2 of types L0-L2; per-pixel lighting hands the material colours on.
#include "base_common.hlsli"
#include "normal3d_common.hlsli"

struct VertexIn
{
    float3 position : POSITION0;
    float3 normal : NORMAL0;
    float4 diffuse : COLOR0;
    float4 specular : COLOR1;
    float2 uv0 : TEXCOORD0;
    float2 uv1 : TEXCOORD1;
};

Normal3DVaryings main(VertexIn input)
{
    Normal3DVaryings output;
    float4 world = float4(TransformPoint3(float4(input.position, 1.0), 11), 1.0);
    float3 view = TransformPoint3(world, 8);
    output.position = TransformPoint(float4(view, 1.0), 4);
    float3 worldNormal = TransformPoint3(float4(input.normal, 0.0), 11);
    float3 normal = TransformPoint3(float4(worldNormal, 0.0), 8);
    float lengthSquared = dot(normal, normal);
    normal = lengthSquared > 0.0 ? normal * rsqrt(lengthSquared) : normal;
    output.viewPosition = float4(view, FogFactor(view.z));
    output.normal = normal;
    output.uv0 = input.uv0;
    output.uv1 = input.uv1;
#if S
    [unroll] for (int map = 0; map < 3; ++map)
        output.shadowPosition[map] = ShadowPosition(world, map);
#endif
    // Material sources: the vertex colours when the flags of transform register 15 say so.
    float4 materialDiffuse = g_Transform[15].x != 0.0 ? input.diffuse : g_Common[42];
    float4 materialSpecular = g_Transform[15].y != 0.0 ? input.specular : g_Common[43];
    float specularEnable = g_Transform[15].z;
#if LIGHTING == 0 || LIGHTING == 3
    output.diffuse = input.diffuse;
    output.specular = AddedSpecular(input.specular.rgb, specularEnable);
#elif LIGHTING == 2
    output.diffuse = materialDiffuse;
    output.specular = AddedSpecular(materialSpecular.rgb, specularEnable);
#else
#if S
    // Lights 0-2 may fall in shadow: their diffuse parts go to the pixel stage apart.
    LightSums total = NoLight();
    AddVertexLightsApart(total, output.lightDiffuse0, output.lightDiffuse1, output.lightDiffuse2, view, normal,
                         materialDiffuse.rgb);
#else
    LightSums total = NoLight();
    ADD_VERTEX_LIGHTS(total, view, normal)
#endif
    output.diffuse = LitDiffuse(total, materialDiffuse);
    output.specular = AddedSpecular(saturate(materialSpecular.rgb * total.specular), specularEnable);
#endif
    return output;
}
