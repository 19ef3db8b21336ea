// Brightness scale: the lightness stretched from (minimum, maximum) to (0, 255) with the hue and
// saturation kept. Register 1: the minimum and 0xFF000 / (maximum - minimum), whole numbers.
#include "filter_lightness.hlsli"

float4 main(PixelIn input) : SV_TARGET0
{
    float4 texel = SourceBytes(input);
    float3 c = LoadColour(texel);
    LightnessModel m = Analyse(c);
#if D3D9
    float3 pure = PureColour(c, m.maximum, ScaledQuotient3(m.maximum - c, m.delta));
#else
    float tRed = TValue(m, c.r), tGreen = TValue(m, c.g), tBlue = TValue(m, c.b);
    bool redMax = c.r == m.maximum;
    bool greenMax = !redMax && c.g == m.maximum;
    bool blueMax = !redMax && !greenMax;
    float3 pure;
    pure.r = redMax ? 255.0 : (greenMax ? (tRed > tBlue ? 0.0 : tBlue - tRed) : (tGreen > tRed ? tGreen - tRed : 0.0));
    pure.g = greenMax ? 255.0 : (redMax ? (tBlue > tGreen ? tBlue - tGreen : 0.0) : (tGreen > tRed ? 0.0 : tRed - tGreen));
    pure.b = blueMax ? 255.0 : (redMax ? (tBlue > tGreen ? 0.0 : tGreen - tBlue) : (tRed > tBlue ? tRed - tBlue : 0.0));
#endif
    float scale = g_Filter[1].y;
    float whole = floor(scale / 4096.0), part = scale - whole * 4096.0;
    float x = m.lightness - g_Filter[1].x;
    float lightness = clamp(x * whole + floor(x * part / 4096.0), 0.0, 255.0);
#if D3D9
    float3 colour = Synthesise3(pure, m.saturation, lightness);
#else
    float3 colour = float3(Synthesise(pure.r, m.saturation, lightness), Synthesise(pure.g, m.saturation, lightness),
                           Synthesise(pure.b, m.saturation, lightness));
#endif
    return StoreColour(colour, texel.a);
}
