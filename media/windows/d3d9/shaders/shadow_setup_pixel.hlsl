// The pixel shaders of the 3-D polygons drawn into a shadow map: the depth (clip z / w, 0 near,
// 1 far) in every channel, as the Direct3D 11 map holds it. TEXTURED 1 leaves out the pixels
// whose texel of stage 0, with the vertex alpha, has no cover (IG_TALPHA 1: the texel alpha is
// ignored and every pixel is written).
#include "shadow_setup_common.hlsli"

#if TEXTURED && !IG_TALPHA
sampler2D g_Texture : register(s0);
#endif

// The compiler turns clip of a scalar into texkill of .x with stale .yzw, and Direct3D 9 tests
// all four components: the clip goes through a float4.
float4 main(ShadowSetupVaryings input) : COLOR0
{
#if TEXTURED && !IG_TALPHA
    float cover = input.diffuse.w * tex2D(g_Texture, input.uvDepth.xy).w - 0.5 / 255.0;
    clip(float4(cover, cover, cover, cover));
#endif
    return input.uvDepth.z / input.uvDepth.w;
}
