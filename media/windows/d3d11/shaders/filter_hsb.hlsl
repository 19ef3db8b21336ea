// HSB: the brightness change first (register 0.z, a fraction of full, within -1 to 1), then the
// hue turned by register 0.x sextants (HLOCK: every pixel takes that hue) and the saturation
// scaled by 1 + register 0.y.
#include "filter_lightness.hlsli"

float Lighten(float c, float l)
{
    return l > 0.0 ? c + floor((255.0 - c) * l / 256.0) : floor(c * (l + 256.0) / 256.0);
}

float4 main(PixelIn input) : SV_TARGET0
{
#if SECOND_PASS
    // Direct3D 9 runs hue type 0 in two passes through an 8-bit work target, which cannot carry
    // the hue's 1,536 steps: the first pass makes the whole change and the second writes it on.
    return SampleSource(input.uv[0]);
#elif D3D9
    // The same steps three channels at a time, for shader model 3's instruction limit.
    float3 steps = trunc(g_Filter[0].xyz * 256.0);
    float h = steps.x;
    float saturationScale = steps.y;
    float l = clamp(steps.z, -256.0, 256.0);
    float4 texel = SourceBytes(input);
    float3 source = LoadColour(texel);
    float3 c = l > 0.0 ? source + floor((255.0 - source) * l / 256.0) : floor(source * (l + 256.0) / 256.0);
    LightnessModel m = Analyse(c);
    float saturation = min(floor((saturationScale + 256.0) * m.saturation / 256.0), 256.0);
#if HLOCK
    float hue = h >= 1536.0 ? h - 1536.0 : h;
#else
    // The first largest channel picks the two distances and the sextant (no spread: all zero).
    float redMax = c.r == m.maximum ? 1.0 : 0.0;
    float greenMax = (1.0 - redMax) * (c.g == m.maximum ? 1.0 : 0.0);
    float3 largest = float3(redMax, greenMax, 1.0 - redMax - greenMax);
    float3 t = ScaledQuotient3(m.maximum - c, m.delta);
    float own = dot(largest, t.zxy - t.yzx + float3(0.0, 512.0, 1024.0));
    own += own < 0.0 ? 1536.0 : 0.0;
    float hue = own + h;
    hue += hue < 0.0 ? 1536.0 : 0.0;
    hue = WrapHue(hue);
#endif
    float3 hues = hue + float3(0.0, 1024.0, 512.0);
    hues -= 1536.0 * step(1536.0, hues);
    float3 pure = clamp(abs(hues - 768.0) - 257.0 + step(768.0, hues), 0.0, 255.0);
    return StoreColour(Synthesise3(pure, saturation, m.lightness), texel.a);
#else
    float h = trunc(g_Filter[0].x * 256.0);
    float saturationScale = trunc(g_Filter[0].y * 256.0);
    float l = clamp(trunc(g_Filter[0].z * 256.0), -256.0, 256.0);
    float4 texel = SourceBytes(input);
    float3 source = LoadColour(texel);
    float3 c = float3(Lighten(source.r, l), Lighten(source.g, l), Lighten(source.b, l));
    LightnessModel m = Analyse(c);
    float saturation = min(floor((saturationScale + 256.0) * m.saturation / 256.0), 256.0);
#if HLOCK
    float hue = h >= 1536.0 ? h - 1536.0 : h;
#else
    bool redMax = c.r == m.maximum;
    bool greenMax = c.g == m.maximum;
    float plus = redMax ? c.b : (greenMax ? c.r : c.g);
    float minus = redMax ? c.g : (greenMax ? c.b : c.r);
    float sextant = redMax ? 0.0 : (greenMax ? 512.0 : 1024.0);
    float own = m.delta == 0.0 ? 0.0 : TValue(m, plus) - TValue(m, minus) + sextant;
    if (own < 0.0)
        own += 1536.0;
    float hue = own + h;
    if (hue < 0.0)
        hue += 1536.0;
    hue = WrapHue(hue);
#endif
    float3 pure = float3(PureRed(hue), PureRed(fmod(hue + 1024.0, 1536.0)), PureRed(fmod(hue + 512.0, 1536.0)));
    float3 colour = float3(Synthesise(pure.r, saturation, m.lightness), Synthesise(pure.g, saturation, m.lightness),
                           Synthesise(pure.b, saturation, m.lightness));
    return StoreColour(colour, texel.a);
#endif
}
