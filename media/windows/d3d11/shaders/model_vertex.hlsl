// The model vertex shaders: K the skinning (0 rigid through the world rows, 1 four bones, 2
// eight bones through the bone rows), N a normal map in the vertex (tangent and binormal),
// F the fog mode, LIGHTING 0 unlit, 1 lit per vertex by device lights 0-2 of kinds L0-L2, 2 lit
// per pixel (the material colours go to the pixel stage) or 3 drawing into a shadow map,
// OUTLINE 1 for the toon outline (the vertex pushed out along its normal by the outline width),
// S 1 when shadow maps are in use: the world position goes to the pixel stage as its clip position
// in each map, and lighting per vertex keeps the diffuse parts of lights 0-2 apart.
#include "base_common.hlsli"
#include "normal3d_common.hlsli"
#include "model_common.hlsli"

#ifndef OUTLINE
#define OUTLINE 0
#endif

// 54 compact matrices of three rows; a vertex's blend index is the first row of its bone (the
// bone's slot times 3). One indexed read of a whole bone keeps the code small: the compiler
// copies the array for every indexing site.
struct BoneRows
{
    float4 row0;
    float4 row1;
    float4 row2;
};
cbuffer SkinConstants : register(b3)
{
    BoneRows g_Bones[54];
};

struct ModelVertexIn
{
    float3 position : POSITION0;
    float3 normal : NORMAL0;
    float4 diffuse : COLOR0;
    float4 specular : COLOR1;
    float4 uv0 : TEXCOORD0;
    float4 uv1 : TEXCOORD1;
#if N
    float3 tangent : TANGENT0;
    float3 binormal : BINORMAL0;
#endif
#if K >= 1
    uint4 bones0 : BLENDINDICES0;
    float4 weights0 : BLENDWEIGHT0;
#endif
#if K == 2
    uint4 bones1 : BLENDINDICES1;
    float4 weights1 : BLENDWEIGHT1;
#endif
};

// The three rows of the model-to-world matrix: the world rows, or the weighted sum of the bones.
BoneRows WorldRows(ModelVertexIn input)
{
    BoneRows rows;
#if K == 0
    rows.row0 = g_Transform[11];
    rows.row1 = g_Transform[12];
    rows.row2 = g_Transform[13];
#else
    rows.row0 = float4(0.0, 0.0, 0.0, 0.0);
    rows.row1 = rows.row0;
    rows.row2 = rows.row0;
    [loop] for (int k = 0; k < K * 4; ++k)
    {
#if K == 2
        uint first = k < 4 ? input.bones0[k] : input.bones1[k - 4];
        float weight = k < 4 ? input.weights0[k] : input.weights1[k - 4];
#else
        uint first = input.bones0[k];
        float weight = input.weights0[k];
#endif
        BoneRows bone = g_Bones[first / 3];
        rows.row0 += weight * bone.row0;
        rows.row1 += weight * bone.row1;
        rows.row2 += weight * bone.row2;
    }
#endif
    return rows;
}

// The vector made unit (a zero one stays zero).
float3 Unit(float3 value)
{
    float lengthSquared = dot(value, value);
    return lengthSquared > 0.0 ? value * rsqrt(lengthSquared) : value;
}

float3 Apply(BoneRows rows, float4 value)
{
    return float3(dot(value, rows.row0), dot(value, rows.row1), dot(value, rows.row2));
}

ModelVaryings main(ModelVertexIn input)
{
    ModelVaryings output;
    float3 local = input.position;
#if OUTLINE
    local += input.normal * g_Transform[14].x;
#endif
    BoneRows rows = WorldRows(input);
    float4 world = float4(Apply(rows, float4(local, 1.0)), 1.0);
    float3 view = TransformPoint3(world, 8);
    output.position = TransformPoint(float4(view, 1.0), 4);
    float3 worldNormal = Apply(rows, float4(input.normal, 0.0));
    float3 normal = Unit(TransformPoint3(float4(worldNormal, 0.0), 8));
    output.viewPosition = float4(view, FogFactor(view.z));
    output.normal = normal;
#if N
    // Unit like the normal, so a scaled model keeps the normal map's frame.
    output.tangent = Unit(TransformPoint3(float4(Apply(rows, float4(input.tangent, 0.0)), 0.0), 8));
    output.binormal = Unit(TransformPoint3(float4(Apply(rows, float4(input.binormal, 0.0)), 0.0), 8));
#else
    output.tangent = float3(0.0, 0.0, 0.0);
    output.binormal = float3(0.0, 0.0, 0.0);
#endif
    output.uv0 = float2(dot(input.uv0, g_TexCoordTransform[0]), dot(input.uv0, g_TexCoordTransform[1]));
    output.uv1 = input.uv1.xy;
#if S
    [unroll] for (int map = 0; map < 3; ++map)
        output.shadowPosition[map] = ShadowPosition(world, map);
    output.lightDiffuse0 = float3(0.0, 0.0, 0.0);
    output.lightDiffuse1 = output.lightDiffuse0;
    output.lightDiffuse2 = output.lightDiffuse0;
#endif
    float4 materialDiffuse = g_Transform[15].x != 0.0 ? input.diffuse : g_Common[42];
    float4 materialSpecular = g_Transform[15].y != 0.0 ? input.specular : g_Common[43];
    float specularEnable = g_Transform[15].z;
#if OUTLINE
    output.diffuse = g_Common[42];
    output.specular = float4(0.0, 0.0, 0.0, 0.0);
#elif LIGHTING == 0
    output.diffuse = materialDiffuse;
    output.specular = AddedSpecular(materialSpecular.rgb, specularEnable);
#elif LIGHTING == 2
    output.diffuse = materialDiffuse;
    output.specular = AddedSpecular(materialSpecular.rgb, specularEnable);
#elif LIGHTING == 3
    output.diffuse = materialDiffuse;
    output.specular = float4(0.0, 0.0, 0.0, 0.0);
#else
    LightSums total = NoLight();
#if S
    AddVertexLightsApart(total, output.lightDiffuse0, output.lightDiffuse1, output.lightDiffuse2, view, normal,
                         materialDiffuse.rgb);
#else
    ADD_VERTEX_LIGHTS(total, view, normal)
#endif
    output.diffuse = LitDiffuse(total, materialDiffuse);
    output.specular = AddedSpecular(saturate(materialSpecular.rgb * total.specular), specularEnable);
#endif
    return output;
}
