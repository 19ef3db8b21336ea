// The RGBA mix: each output channel copied from one channel of the source (t0, selectors 0-3 for
// red, green, blue, alpha) or of the blend graph (t1, selectors 4-7). SEL_R, SEL_G, SEL_B and
// SEL_A fix the selection at compile time; GENERIC takes it from register 0 instead (each
// selector + 0.5). PMA marks the premultiplied-alpha form, which copies the channels as they
// stand, as the software blend does.
#include "blend_common.hlsli"

#if GENERIC && D3D9
// The selected channel, one of the eight inputs, weighted by 1 - |selector - input| clamped at 0:
// comparisons compile to more instructions than shader model 3 allows for four channels.
float Selected(float selector, float4 source, float4 blend)
{
    float4 lower = saturate(1.0 - abs(selector - float4(0.0, 1.0, 2.0, 3.0)));
    float4 upper = saturate(1.0 - abs(selector - float4(4.0, 5.0, 6.0, 7.0)));
    return dot(lower, source) + dot(upper, blend);
}
#elif GENERIC
// The selected channel, one of the eight inputs.
float Selected(float selector, float4 source, float4 blend)
{
    float4 lower = float4(selector == 0.0, selector == 1.0, selector == 2.0, selector == 3.0);
    float4 upper = float4(selector == 4.0, selector == 5.0, selector == 6.0, selector == 7.0);
    return dot(lower, source) + dot(upper, blend);
}
#else
float Selected(int selector, float4 source, float4 blend)
{
    float4 inputs[2] = {source, blend};
    return inputs[selector / 4][selector % 4];
}
#endif

float4 main(BlendPixelIn input) : SV_TARGET0
{
    float4 source = round(SampleSource(input.uv[0]) * 255.0);
    float4 blend = BlendBytes(input);
#if GENERIC
#if D3D9
    // Direct3D 9 puts the blend ratio first and the selectors after it.
    float4 selectors = floor(g_Filter[1]);
#else
    float4 selectors = floor(g_Filter[0]);
#endif
    float4 mixed = float4(Selected(selectors.x, source, blend), Selected(selectors.y, source, blend),
                          Selected(selectors.z, source, blend), Selected(selectors.w, source, blend));
#else
    float4 mixed = float4(Selected(SEL_R, source, blend), Selected(SEL_G, source, blend),
                          Selected(SEL_B, source, blend), Selected(SEL_A, source, blend));
#endif
    return mixed / 255.0;
}
