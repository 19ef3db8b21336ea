// The basic graph blends: the source at t0, the blend graph at t1 (its place given by the second
// texture coordinates), the blend ratio in register 0. TYPE is the blend type 0 or 2-16, PMA the
// premultiplied-alpha form. Everything runs on whole byte values in float, every product and
// numerator below 2^24 so that it stays exact, and each division is corrected to the integer
// quotient, so that the shader truncates where the software blend does.
#include "blend_common.hlsli"

// The integer quotient of a non-negative numerator and a positive divisor, both whole and the
// quotient times the divisor below 2^24.
float Quotient(float numerator, float divisor)
{
    float q = floor(numerator / divisor);
    q += (q + 1.0) * divisor <= numerator ? 1.0 : 0.0;
    q -= q * divisor > numerator ? 1.0 : 0.0;
    return q;
}

// The one-channel form for the alphas.
float ShiftRight8(float value)
{
    return floor(value / 256.0);
}

// Per colour channel (the compiler takes no overload on the vector size).
float3 ShiftRight8Each(float3 value)
{
    return floor(value / 256.0);
}

// The upper half of overlay and hard light.
float3 OverlayUpper(float3 s, float3 bl)
{
    return min(ShiftRight8Each((s * (256.0 - bl) + bl * 256.0) * 2.0) - 255.0, 255.0);
}

float3 Quotient3(float3 numerator, float3 divisor)
{
    return float3(Quotient(numerator.r, divisor.r), Quotient(numerator.g, divisor.g),
                  Quotient(numerator.b, divisor.b));
}

// F(S, Bl) of the colour types, per channel.
float3 BlendResult(float3 s, float3 bl)
{
#if TYPE == 0
    return bl;
#elif TYPE == 2
    return ShiftRight8Each(s * bl);
#elif TYPE == 3
    // No absolute value: a brighter blend gives 0.
    return max(s - bl, 0.0);
#elif TYPE == 4
    return min(s + bl, 255.0);
#elif TYPE == 5
    return min(255.0 - ShiftRight8Each((255.0 - bl) * (255.0 - s)), 255.0);
#elif TYPE == 6
    return s < 128.0 ? ShiftRight8Each(bl * s * 2.0) : OverlayUpper(s, bl);
#elif TYPE == 7
    return bl < 255.0 ? min(Quotient3(s * 256.0, max(255.0 - bl, 1.0)), 255.0) : 255.0;
#elif TYPE == 8
    // (S - 255) x 256 is never positive: its quotient is truncated towards zero.
    return max(255.0 - Quotient3((255.0 - s) * 256.0, bl + 1.0), 0.0);
#elif TYPE == 9
    return min(s, bl);
#elif TYPE == 10
    return max(s, bl);
#elif TYPE == 11
    float3 exponent = bl < 128.0 ? (1.0 - bl / 255.0) * 2.0 : 0.5 / max(bl / 255.0, 1.0 / 255.0);
    return clamp(trunc(pow(s / 255.0, exponent) * 255.0), 0.0, 255.0);
#elif TYPE == 12
    return bl < 128.0 ? ShiftRight8Each(s * bl * 2.0) : OverlayUpper(s, bl);
#elif TYPE == 13
    return min(ShiftRight8Each(((128.0 - bl) * s + bl * 128.0) * 2.0), 255.0);
#else
    return s;
#endif
}

float3 Straight(float3 bytes, float alpha)
{
#if PMA
    return DivideByAlpha(bytes, alpha);
#else
    return bytes;
#endif
}

float4 Store(float3 colour, float alpha)
{
#if PMA
    colour = MultiplyByAlpha(colour, alpha);
#endif
    return float4(colour, alpha) / 255.0;
}

float4 main(BlendPixelIn input) : SV_TARGET0
{
    float4 source = round(SampleSource(input.uv[0]) * 255.0);
    float4 blend = BlendBytes(input);
    float ratio = floor(g_Filter[0].x * 256.0);
    float3 s = Straight(source.rgb, source.a);
    float3 bl = Straight(blend.rgb, blend.a);
#if TYPE <= 13
    // Each colour moves from S towards F by the weight b x Ab; the alpha stays.
    float weight = ratio * blend.a;
    float3 moved = s + floor((BlendResult(s, bl) - s) * weight / 65536.0);
    return Store(moved, source.a);
#elif TYPE == 14
    float blendAlpha = ShiftRight8(blend.a * ratio);
    float alpha16 = source.a * (256.0 - blendAlpha) + blendAlpha * 256.0;
    // Two transparent pixels compose to transparent black.
    if (alpha16 == 0.0)
        return float4(0.0, 0.0, 0.0, 0.0);
    float3 numerator = s * source.a * (256.0 - blendAlpha) + bl * blendAlpha * 256.0;
    return Store(Quotient3(numerator, alpha16), ShiftRight8(alpha16));
#elif TYPE == 15
    float blendAlpha = ShiftRight8(blend.a * ratio);
    float alpha = ShiftRight8(source.a * (256.0 - blendAlpha) + blendAlpha * 256.0);
    if (alpha == 0.0)
        return float4(0.0, 0.0, 0.0, 0.0);
    return Store(min(Quotient3(bl * blendAlpha + s * source.a, alpha), 255.0), alpha);
#else
    // Multiple, alpha only: the weight is b x 255.
    float alpha = source.a + floor((ShiftRight8(blend.a * source.a) - source.a) * ratio * 255.0 / 65536.0);
    return Store(s, alpha);
#endif
}
