// The model vertex shaders: K the skinning (0 rigid through the world rows, 1 four bones, 2
// eight bones through the bone rows), N a normal map in the vertex (tangent and binormal),
// F the fog mode, LIGHTING 0 unlit or 1 lit per vertex by device lights 0-2 of kinds L0-L2,
// OUTLINE 1 for the toon outline (the vertex pushed out along its normal by the outline width).
#include "base_common.hlsli"
#include "normal3d_common.hlsli"

#ifndef OUTLINE
#define OUTLINE 0
#endif

cbuffer TextureConstants : register(b2)
{
    float4 g_ShadowMatrix[12];
    float4 g_TexCoordTransform[2];  // the first two columns of the texture-coordinate transform
};

// 54 compact matrices of three rows; a vertex's blend index is the first row of its bone.
cbuffer SkinConstants : register(b3)
{
    float4 g_Bones[162];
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

float FogFactor(float depth)
{
    float4 fog = g_Common[46];
#if F == 1
    return saturate(exp(-depth * fog.z));
#elif F == 2
    return saturate(exp(-(depth * fog.z) * (depth * fog.z)));
#elif F == 3
    return saturate(fog.x + fog.y * depth);
#else
    return 1.0;
#endif
}

float3 BoneRows(float4 value, uint row)
{
    return float3(dot(value, g_Bones[row]), dot(value, g_Bones[row + 1]), dot(value, g_Bones[row + 2]));
}

// The world position (w 1) or direction (w 0) of a model-space value.
float3 ToWorld(ModelVertexIn input, float4 value)
{
#if K == 0
    return TransformPoint3(value, 11);
#else
    float3 sum = BoneRows(value, input.bones0.x) * input.weights0.x + BoneRows(value, input.bones0.y) * input.weights0.y +
                 BoneRows(value, input.bones0.z) * input.weights0.z + BoneRows(value, input.bones0.w) * input.weights0.w;
#if K == 2
    sum += BoneRows(value, input.bones1.x) * input.weights1.x + BoneRows(value, input.bones1.y) * input.weights1.y +
           BoneRows(value, input.bones1.z) * input.weights1.z + BoneRows(value, input.bones1.w) * input.weights1.w;
#endif
    return sum;
#endif
}

Normal3DVaryings main(ModelVertexIn input)
{
    Normal3DVaryings output;
    float3 local = input.position;
#if OUTLINE
    local += input.normal * g_Transform[14].x;
#endif
    float4 world = float4(ToWorld(input, float4(local, 1.0)), 1.0);
    float3 view = TransformPoint3(world, 8);
    output.position = TransformPoint(float4(view, 1.0), 4);
    float3 worldNormal = ToWorld(input, float4(input.normal, 0.0));
    float3 normal = TransformPoint3(float4(worldNormal, 0.0), 8);
    float lengthSquared = dot(normal, normal);
    normal = lengthSquared > 0.0 ? normal * rsqrt(lengthSquared) : normal;
    output.viewPosition = float4(view, FogFactor(view.z));
    output.normal = normal;
    output.uv0 = float2(dot(input.uv0, g_TexCoordTransform[0]), dot(input.uv0, g_TexCoordTransform[1]));
    output.uv1 = input.uv1.xy;
    float4 materialDiffuse = g_Transform[15].x != 0.0 ? input.diffuse : g_Common[42];
    float4 materialSpecular = g_Transform[15].y != 0.0 ? input.specular : g_Common[43];
    float specularEnable = g_Transform[15].z;
#if OUTLINE
    output.diffuse = g_Common[42];
    output.specular = float4(0.0, 0.0, 0.0, 0.0);
#elif LIGHTING == 0
    output.diffuse = materialDiffuse;
    output.specular = specularEnable != 0.0 ? float4(materialSpecular.rgb, 0.0) : float4(0.0, 0.0, 0.0, 0.0);
#else
    LightSums total = NoLight();
    { ADD_DEVICE_LIGHT(total, 0, L0, view, normal, 1.0) }
    { ADD_DEVICE_LIGHT(total, 1, L1, view, normal, 1.0) }
    { ADD_DEVICE_LIGHT(total, 2, L2, view, normal, 1.0) }
    output.diffuse = float4(saturate(g_Common[44].rgb + total.ambient + materialDiffuse.rgb * total.diffuse),
                            materialDiffuse.a);
    output.specular = specularEnable != 0.0 ? float4(saturate(materialSpecular.rgb * total.specular), 0.0)
                                            : float4(0.0, 0.0, 0.0, 0.0);
#endif
    return output;
}
