// The hue, saturation and lightness model of the software brightness-scale and HSB filters, in
// the same whole-number steps: lightness (max + min) >> 1, saturation and the channel distances
// scaled to 256, pure colours on a hue circle of 1536 steps.
#include "filter_common.hlsli"

// n x 256 / d truncated, d at least 1, with the software filters' bias that keeps exact
// quotients whole.
float ScaledQuotient(float n, float d)
{
#if D3D9
    // Every numerator is a distance, never negative: floor is trunc, in fewer instructions.
    return floor(n * (256.0 + 1.0 / 2048.0) / max(d, 1.0));
#else
    return trunc(n * (256.0 + 1.0 / 2048.0) / max(d, 1.0));
#endif
}

struct LightnessModel
{
    float maximum, lightness, delta, saturation;
};

LightnessModel Analyse(float3 c)
{
    LightnessModel m;
    m.maximum = max(max(c.r, c.g), c.b);
    float minimum = min(min(c.r, c.g), c.b);
    float sum = m.maximum + minimum;
    m.lightness = floor(sum / 2.0);
    m.delta = m.maximum - minimum;
    m.saturation = ScaledQuotient(m.delta, m.lightness > 128.0 ? 512.0 - sum : sum);
    return m;
}

float TValue(LightnessModel m, float channel)
{
    return ScaledQuotient(m.maximum - channel, m.delta);
}

// A pure colour component brought to the saturation and lightness.
float Synthesise(float pure, float saturation, float lightness)
{
    float p = pure + floor((128.0 - pure) * (256.0 - saturation) / 256.0);
    if (lightness > 128.0)
    {
        float light = p + floor((lightness - 128.0) * (255.0 - p) / 128.0);
        return light - 256.0 * floor(light / 256.0);
    }
    return floor(lightness * p / 128.0);
}

// The red component of the pure colour at a hue (0-1535); green and blue are the hue turned by
// 1024 and 512.
float PureRed(float hue)
{
    float d = abs(hue - 768.0);
    return clamp(d - 256.0 - (hue < 768.0 ? 1.0 : 0.0), 0.0, 255.0);
}

float WrapHue(float hue)
{
    return hue > 1535.0 ? hue - 1536.0 : hue;
}

#if D3D9
// The same model three channels at a time, for shader model 3's instruction limit: the quotient
// of numerators that are never negative (floor for trunc) and the synthesis of a whole colour.
float3 ScaledQuotient3(float3 n, float d)
{
    return floor(n * (256.0 + 1.0 / 2048.0) / max(d, 1.0));
}

float3 Synthesise3(float3 pure, float saturation, float lightness)
{
    float3 p = pure + floor((128.0 - pure) * (256.0 - saturation) / 256.0);
    float3 light = p + floor((lightness - 128.0) * (255.0 - p) / 128.0);
    return lightness > 128.0 ? light - 256.0 * floor(light / 256.0) : floor(lightness * p / 128.0);
}

// The pure colour of the channel distances t of a colour c whose largest channel is maximum: 255
// in the first largest channel, the others from the differences of the other two distances.
float3 PureColour(float3 c, float maximum, float3 t)
{
    float redMax = c.r >= maximum ? 1.0 : 0.0;
    float greenMax = (1.0 - redMax) * (c.g >= maximum ? 1.0 : 0.0);
    float blueMax = 1.0 - redMax - greenMax;
    float3 a = max(t.zzy - t.yxx, 0.0);
    float3 b = -min(t.zzy - t.yxx, 0.0);
    return redMax * float3(255.0, a.x, b.x) + greenMax * float3(a.y, 255.0, b.y) + blueMax * float3(a.z, b.z, 255.0);
}
#endif
