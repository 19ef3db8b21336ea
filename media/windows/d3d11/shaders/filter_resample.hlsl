// Resampling to any size with a separable kernel over point-read texels: bicubic (LANCZOS 0) is
// Keys' cubic with a = -0.5 over 4 x 4 texels; Lanczos-3 (LANCZOS 1) is sinc(x) sinc(x / 3) over
// 6 x 6 texels, its weights divided by their sum. Texture coordinate set 0 lies 1.5 texels (bicubic)
// or 0.5 across and 2.5 down (Lanczos-3) before the pixel's place in the source, so its whole part
// is the first texel read and its fraction the kernel's phase. Register 0 = (texture width,
// height, -, -); register 1 = the picture's first and last texel: reads beyond the picture repeat
// its edge, never the texture's padding.
#include "filter_common.hlsli"

#define PI 3.14159265

float4 Texel(int2 at)
{
    int2 first = int2(g_Filter[1].xy), last = int2(g_Filter[1].zw);
    return g_Source.Load(int3(clamp(at, first, last), 0));
}

#if LANCZOS
#define TAPS 6
#define BEFORE 2.0

float Kernel(float x)
{
    x = max(abs(x), 1e-5);
    float value = 3.0 * sin(PI * x) * sin(PI * x / 3.0) / (PI * PI * x * x);
    return value * step(x, 3.0);
}
#else
#define TAPS 4
#define BEFORE 1.0

float Kernel(float x)
{
    const float a = -0.5;
    x = abs(x);
    float inner = ((a + 2.0) * x - (a + 3.0)) * x * x + 1.0;
    float outer = ((a * x - 5.0 * a) * x + 8.0 * a) * x - 4.0 * a;
    float near = step(x, 1.0), far = step(x, 2.0) - near;
    return inner * near + outer * far;
}
#endif

float4 main(PixelIn input) : SV_TARGET0
{
    float2 corner = input.uv[0] * g_Filter[0].xy;
#if LANCZOS
    // Set 0 is half a texel across but two and a half down: the same first texel in both.
    corner.x -= 2.0;
#endif
    float2 first = floor(corner);
    float2 phase = corner - first;
    int2 base = int2(first);
    float sumX = 0.0, sumY = 0.0;
    for (int i = 0; i < TAPS; ++i)
    {
        sumX += Kernel(phase.x + BEFORE - i);
        sumY += Kernel(phase.y + BEFORE - i);
    }
    float4 sum = float4(0.0, 0.0, 0.0, 0.0);
    for (int j = 0; j < TAPS; ++j)
    {
        float4 row = float4(0.0, 0.0, 0.0, 0.0);
        for (int k = 0; k < TAPS; ++k)
            row += Kernel(phase.x + BEFORE - k) * Texel(base + int2(k, j));
        sum += Kernel(phase.y + BEFORE - j) * row;
    }
    return saturate(sum / (sumX * sumY));
}
