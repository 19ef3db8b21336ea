// What the 3-D drawing and model shaders share: the values passed from the vertex to the pixel
// stage, the fixed-function lighting of the device lights and, in the vertex stage, the fog
// factor and the per-vertex lit colours.
//
// Defines: LIGHTING 0 unlit, 1 per-vertex, 2 per-pixel, 3 drawing into a shadow map; S 1 when
// shadow maps are in use; L0-L5 the type of device light 0-5 (0 none, 1 point, 2 spot,
// 3 directional, 4 point or spot; per-vertex lighting lights 0-2 only); F the fog mode.
//
// Lights follow the Direct3D 9 light record as the common constants hold it (light slot i
// at registers 7 i to 7 i + 6, positions and directions in view space):
//   attenuation  1 / (a0 + a1 d + a2 d^2) within the range (d^2 <= range^2), else no light
//   spot         1 inside the inner cone, 0 outside the outer one, between them
//                ((rho - cos(outer / 2)) / (cos(inner / 2) - cos(outer / 2)))^falloff
//   ambient      sum of attenuation x spot x (light ambient x material ambient)
//   diffuse      material diffuse x sum of attenuation x spot x light diffuse x max(N.L, 0)
//   specular     material specular x sum of attenuation x spot x light specular x (N.H)^power,
//                H halfway between L and the direction to the eye (the origin of view space)
// The lit colour is saturate(global ambient x material ambient + emissive + ambient + diffuse),
// with the material diffuse alpha.

#ifndef S
#define S 0
#endif
#ifndef L0
#define L0 0
#endif
#ifndef L1
#define L1 0
#endif
#ifndef L2
#define L2 0
#endif
#ifndef L3
#define L3 0
#endif
#ifndef L4
#define L4 0
#endif
#ifndef L5
#define L5 0
#endif

struct Normal3DVaryings
{
    float4 position : SV_POSITION;
    float4 diffuse : COLOR0;   // lit colour (per-vertex), material diffuse (per-pixel), vertex colour (unlit)
    float4 specular : COLOR1;  // added colour; the material specular when lit per pixel
    float2 uv0 : TEXCOORD0;
    float2 uv1 : TEXCOORD1;
    float4 viewPosition : TEXCOORD2;  // w: the fog factor (1 without fog)
    float3 normal : TEXCOORD3;        // view space
#if S
    float4 shadowPosition[3] : TEXCOORD4;  // clip position in shadow maps 0-2
#if LIGHTING == 1
    // The diffuse parts of lights 0-2, left out of `diffuse`.
    float3 lightDiffuse0 : TEXCOORD7;
    float3 lightDiffuse1 : TEXCOORD8;
    float3 lightDiffuse2 : TEXCOORD9;
#endif
#endif
};

struct LightSums
{
    float3 ambient;
    float3 diffuse;
    float3 specular;
};

LightSums NoLight()
{
    LightSums sums;
    sums.ambient = float3(0.0, 0.0, 0.0);
    sums.diffuse = float3(0.0, 0.0, 0.0);
    sums.specular = float3(0.0, 0.0, 0.0);
    return sums;
}

// Adds the light of device slot SLOT (a literal) and TYPE (a literal: 0 none, 1-3 as above, 4 a
// point or spot light told apart by the kind its block holds) at view-space point p with unit
// normal n to `total`; a macro so that every register index is a constant, and written with
// statements rather than selections so that the compiler drops what TYPE rules out.
#define ADD_DEVICE_LIGHT(total, SLOT, TYPE, p, n, shade)                                               \
    if (TYPE != 0)                                                                                     \
    {                                                                                                  \
        float4 place_ = g_Common[SLOT * 7 + 1];                                                        \
        float4 aim_ = g_Common[SLOT * 7 + 2];                                                          \
        float4 diffuse_ = g_Common[SLOT * 7 + 3];                                                      \
        float4 specular_ = g_Common[SLOT * 7 + 4];                                                     \
        float3 offset_ = -aim_.xyz;                                                                    \
        if (TYPE != 3)                                                                                 \
            offset_ = place_.xyz - (p);                                                                \
        float distanceSquared_ = dot(offset_, offset_);                                                \
        float distance_ = sqrt(distanceSquared_);                                                      \
        float3 toLight_ = offset_ / max(distance_, 1e-20);                                             \
        float factor_ = 1.0;                                                                           \
        if (TYPE != 3)                                                                                 \
        {                                                                                              \
            float4 attenuation_ = g_Common[SLOT * 7 + 6];                                              \
            factor_ = distanceSquared_ > place_.w ? 0.0                                                \
                      : 1.0 / (attenuation_.x + attenuation_.y * distance_ + attenuation_.z * distanceSquared_); \
        }                                                                                              \
        if (TYPE == 2 || (TYPE == 4 && asint(g_Common[SLOT * 7].x) == 2))                              \
        {                                                                                              \
            float rho_ = dot(normalize(aim_.xyz), -toLight_);                                          \
            float cone_ = saturate((rho_ - diffuse_.w) * specular_.w);                                 \
            factor_ *= rho_ <= diffuse_.w ? 0.0 : cone_ >= 1.0 ? 1.0 : pow(cone_, aim_.w);            \
        }                                                                                              \
        total.ambient += g_Common[SLOT * 7 + 5].rgb * factor_;                                         \
        factor_ *= (shade);                                                                            \
        total.diffuse += diffuse_.rgb * (max(dot((n), toLight_), 0.0) * factor_);                      \
        float nh_ = dot((n), normalize(normalize(-(p)) + toLight_));                                   \
        total.specular += specular_.rgb * (nh_ > 0.0 ? pow(max(nh_, 1e-30), g_Common[45].x) * factor_ : 0.0); \
    }

void AddLight(inout LightSums total, LightSums light)
{
    total.ambient += light.ambient;
    total.diffuse += light.diffuse;
    total.specular += light.specular;
}

#ifndef PIXEL_SHADER
cbuffer TextureConstants : register(b2)
{
    float4 g_ShadowMatrix[12];  // shadow maps 0-2, four columns each; (0, 0, 0, -1) without a map
    float4 g_TexCoordTransform[2];  // the first two columns of the texture-coordinate transform
};

// The clip position of a world point in shadow map `map` (w -1 where the slot holds no map).
float4 ShadowPosition(float4 world, int map)
{
    return float4(dot(world, g_ShadowMatrix[map * 4]), dot(world, g_ShadowMatrix[map * 4 + 1]),
                  dot(world, g_ShadowMatrix[map * 4 + 2]), dot(world, g_ShadowMatrix[map * 4 + 3]));
}

// The fog factor of fog mode F (0 none, 1 exp, 2 exp2, 3 linear) at a view-space depth.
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

// Adds device lights 0-2 (types L0-L2), the ones per-vertex lighting lights, at view-space point p
// with unit normal n to `total`; a macro as ADD_DEVICE_LIGHT is, and since the compiler makes longer
// code of the same work written as a function.
#define ADD_VERTEX_LIGHTS(total, p, n)                                                                 \
    { ADD_DEVICE_LIGHT(total, 0, L0, p, n, 1.0) }                                                      \
    { ADD_DEVICE_LIGHT(total, 1, L1, p, n, 1.0) }                                                      \
    { ADD_DEVICE_LIGHT(total, 2, L2, p, n, 1.0) }

// Per-vertex lighting of lights 0-2 (types L0-L2) at view-space point p with unit normal n, the
// parts shadow maps may darken kept apart: their ambient and specular light go to `total`, the
// material diffuse times each light's diffuse light to `diffuse0` to `diffuse2`.
void AddVertexLightsApart(inout LightSums total, out float3 diffuse0, out float3 diffuse1, out float3 diffuse2,
                          float3 p, float3 n, float3 materialDiffuse)
{
    LightSums light0 = NoLight(), light1 = NoLight(), light2 = NoLight();
    { ADD_DEVICE_LIGHT(light0, 0, L0, p, n, 1.0) }
    { ADD_DEVICE_LIGHT(light1, 1, L1, p, n, 1.0) }
    { ADD_DEVICE_LIGHT(light2, 2, L2, p, n, 1.0) }
    diffuse0 = materialDiffuse * light0.diffuse;
    diffuse1 = materialDiffuse * light1.diffuse;
    diffuse2 = materialDiffuse * light2.diffuse;
    total.ambient += light0.ambient + light1.ambient + light2.ambient;
    total.specular += light0.specular + light1.specular + light2.specular;
}

// The lit colour of the light sums: global ambient, the lights' ambient and the material diffuse
// times their diffuse, with the material diffuse alpha.
float4 LitDiffuse(LightSums total, float4 materialDiffuse)
{
    return float4(saturate(g_Common[44].rgb + total.ambient + materialDiffuse.rgb * total.diffuse),
                  materialDiffuse.a);
}

// The added colour: `colour` while specular is on (transform register 15 z), else none.
float4 AddedSpecular(float3 colour, float specularEnable)
{
    return specularEnable != 0.0 ? float4(colour, 0.0) : float4(0.0, 0.0, 0.0, 0.0);
}
#endif
