// The pixel shaders that take the place of the fixed-function texture stages of the 2-D drawing.
// STAGE_SET (0-6) is the stage set of the blend mode; TEXTURED 0 draws the diffuse colour d,
// 1 the texel t of stage 0 with it. IG_COLOR 1 takes the texel colour from the texture factor,
// IG_TALPHA 1 ignores the texel alpha. BLEND_GRAPH (0 none, 1-3 the blend graph kinds 0-2)
// scales the alpha by the red of a blend texture (s1, first coordinates; the graph then takes
// the second); these are made with the others but no draw chooses them, since the stage set-up
// always draws a blend texture on the fixed-function stages. With a the resulting alpha:
//   set 0  t x d                    set 4  t x d x da
//   set 1  lerp(factor, t x d, a)   set 5  (1 - t) x d x da
//   set 2  (1 - t) x d              set 6  min(4 t x d, 1) x da
//   set 3  min(4 t x d, 1)
// (without a texture t is white, and sets 2 and 5 take 1 - d instead).
// SHADOW 1 makes the shader model 3 pixel shaders of the lit 3-D polygons drawn with shadow maps
// in use (shadow_apply.hlsli): d, lit without the diffuse light of lights 0-2, first gets the
// shares of those lights that no map puts in shadow; the specular colour is added and the fog
// applied at the end.
#include "base2d_common.hlsli"

float4 g_Factor : register(c5);
// The border kind's (0, 0, scale, offset).
float4 g_Border : register(c6);
#if TEXTURED
sampler2D g_Texture : register(s0);
#endif
#if BLEND_GRAPH
sampler2D g_BlendTexture : register(s1);
#endif
#if SHADOW
#include "shadow_apply.hlsli"
#endif

struct PixelIn
{
    float4 diffuse : COLOR0;
#if TEXTURED
    float2 uv0 : TEXCOORD0;
#endif
#if BLEND_GRAPH
    float2 uv1 : TEXCOORD1;
#endif
#if SHADOW
    ShadowApplyInputs shadow;
#endif
};

float4 main(PixelIn input) : COLOR0
{
#if SHADOW
    input.diffuse.rgb = ShadowedDiffuse(input.diffuse.rgb, input.shadow);
#endif
    float4 colour = input.diffuse;
#if TEXTURED
#if BLEND_GRAPH
    float4 texel = tex2D(g_Texture, input.uv1);
#else
    float4 texel = tex2D(g_Texture, input.uv0);
#endif
#if IG_COLOR
    texel.rgb = g_Factor.rgb;
#endif
#if STAGE_SET == 2 || STAGE_SET == 5
    texel.rgb = 1.0 - texel.rgb;
#endif
#if IG_TALPHA
    texel.a = 1.0;
#endif
    colour *= texel;
#if BLEND_GRAPH
    float blend = tex2D(g_BlendTexture, input.uv0).r;
#if BLEND_GRAPH == 1
    // Cross-fade: the blend value against the ratio in the factor's alpha.
    colour.a *= saturate(blend + g_Factor.a * 2.0 - 1.0);
#elif BLEND_GRAPH == 2
    // The border: the blend value moved by w, then made steeper by z, as the stages do it.
    colour.a *= saturate((blend + g_Border.w) * g_Border.z);
#else
    colour.a *= blend;
#endif
#endif
#elif STAGE_SET == 2 || STAGE_SET == 5
    colour.rgb = 1.0 - colour.rgb;
#endif
#if STAGE_SET == 1
#if TEXTURED
    colour.rgb = lerp(g_Factor.rgb, colour.rgb, colour.a);
#else
    colour.rgb = lerp(g_Factor.rgb, colour.rgb, input.diffuse.a);
#endif
#elif STAGE_SET == 3
    colour.rgb = saturate(colour.rgb * 4.0);
#elif STAGE_SET == 4 || STAGE_SET == 5
    colour.rgb *= input.diffuse.a;
#elif STAGE_SET == 6
    colour.rgb = saturate(colour.rgb * 4.0) * input.diffuse.a;
#endif
#if SHADOW
    colour.rgb = saturate(colour.rgb + input.shadow.specular.rgb);
    colour.rgb = lerp(g_FogColour.rgb, colour.rgb, input.shadow.share0.w);
#endif
    return colour;
}
