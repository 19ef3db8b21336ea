// The pixel shaders that take the place of the fixed-function texture stages of the 2-D drawing.
// STAGE_SET (0-6) is the stage set of the blend mode; TEXTURED 0 draws the diffuse colour d,
// 1 the texel t of stage 0 with it. IG_COLOR 1 takes the texel colour from the texture factor,
// IG_TALPHA 1 ignores the texel alpha. A blend graph is always drawn on the fixed-function
// stages, so none of these reads a blend texture. With a the resulting alpha:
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
#if TEXTURED
sampler2D g_Texture : register(s0);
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
    float4 texel = tex2D(g_Texture, input.uv0);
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
