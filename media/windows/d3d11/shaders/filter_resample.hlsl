// Resampling to any size with a separable kernel over point-read texels: bicubic (LANCZOS 0) is
// Keys' cubic with a = -0.5 over 4 x 4 texels; Lanczos-3 (LANCZOS 1) is sinc(x) sinc(x / 3) over
// 6 x 6 texels, its weights divided by their sum. Texture coordinate set 0 lies 1.5 texels (bicubic)
// or 0.5 across and 2.5 down (Lanczos-3) before the pixel's place in the source, so its whole part
// is the first texel read and its fraction the kernel's phase. The registers are those of
// FilterRegisters_Resample (media/image/filter_vertices.h): register 0 = (texture width, height,
// -, -); the picture register = (1 / width, 1 / height, the picture's last column and row): reads
// beyond the picture repeat its edge, never the texture's padding.
// Direct3D 9 (D3D9 1) takes shader model 3, whose 512 instruction slots the compiler's plain code
// must fit: the taps' coordinates are made once per column and row, and every read takes its
// coordinate pair from a register as it stands.
#include "filter_common.hlsli"

#if D3D9
#define PICTURE 2
// A texel coordinate: texture coordinates at the texel's centre; a read at one.
#define COORDINATE(texel, reciprocal) (((texel) + 0.5) * (reciprocal))
#define TAP(at) tex2D(g_SourceSampler, at)
#else
#define PICTURE 1
#define COORDINATE(texel, reciprocal) (texel)
#define TAP(at) g_Source.Load(int3(int2(at), 0))
#endif

#if LANCZOS
#define PI 3.14159265
#define ROOT3_HALF 0.8660254

// The weights of both axes at phase p, for x = p + 2 - i (i = 0 to 5): taps 0-3 across in wx and
// down in wy, taps 4 and 5 across and down in more. With a = pi p / 3, sin(pi x) = (-1)^i sin(3a)
// and sin(pi x / 3) = sin(a + (2 - i) pi / 3), so one sine an axis gives them all (a shader model
// 3 sincos takes several instruction slots).
void Weights(float2 p, out float4 wx, out float4 wy, out float4 more)
{
    // Off the kernel's 0 / 0 at x = 0; the shift is far below a level of the result.
    p = clamp(p, 1e-4, 1.0 - 1e-4);
    float2 s = sin(PI / 3.0 * p);
    float2 c = sqrt(1.0 - s * s);
    float2 s3 = 3.0 / (PI * PI) * s * (3.0 - 4.0 * s * s);
    const float4 cosines = float4(-0.5, -0.5, 1.0, -0.5), sines = float4(ROOT3_HALF, -ROOT3_HALF, 0.0, ROOT3_HALF);
    // x = p + 2 - i, each squared where it is made: the compiler stores a vector variable a lane at a time.
#define SQUARED(x) ((x) * (x))
    wx = s3.x * (s.x * cosines + c.x * sines) / SQUARED(p.x + float4(2.0, 1.0, 0.0, -1.0));
    wy = s3.y * (s.y * cosines + c.y * sines) / SQUARED(p.y + float4(2.0, 1.0, 0.0, -1.0));
    more = s3.xxyy * (s.xxyy * float4(-0.5, 1.0, -0.5, 1.0) + c.xxyy * float4(-ROOT3_HALF, 0.0, -ROOT3_HALF, 0.0)) /
           SQUARED(p.xxyy + float4(-2.0, -3.0, -2.0, -3.0));
}
#else
// The weights of both axes at phase p, for x = p + 1 - i (i = 0 to 3): across in wx, down in wy.
void Weights(float2 p, out float4 wx, out float4 wy, out float4 more)
{
    float4 x = abs(p.x + float4(1.0, 0.0, -1.0, -2.0));
    float4 y = abs(p.y + float4(1.0, 0.0, -1.0, -2.0));
    // a = -0.5: (a + 2) x^3 - (a + 3) x^2 + 1 up to 1, a x^3 - 5a x^2 + 8a x - 4a up to 2.
    wx = x <= 1.0 ? (1.5 * x - 2.5) * x * x + 1.0 : ((-0.5 * x + 2.5) * x - 4.0) * x + 2.0;
    wy = y <= 1.0 ? (1.5 * y - 2.5) * y * y + 1.0 : ((-0.5 * y + 2.5) * y - 4.0) * y + 2.0;
    more = float4(0.0, 0.0, 0.0, 0.0);
}
#endif

float4 main(PixelIn input) : SV_TARGET0
{
#if LANCZOS
    // Set 0 is half a texel across but two and a half down: the same first texel in both.
    float2 corner = input.uv[0] * g_Filter[0].xy + float2(-2.0, 0.0);
#else
    float2 corner = input.uv[0] * g_Filter[0].xy;
#endif
    float2 first = floor(corner);
    float2 phase = corner - first;
    float4 wx, wy, more;
    Weights(phase, wx, wy, more);
    float4 picture = g_Filter[PICTURE];
    // The taps' coordinate pairs, two a register: columns 0 and 1, 2 and 3, 4 and 5, with the row
    // in y and w.
    float4 at, bt, ct;
    at.xz = COORDINATE(clamp(first.x + float2(0.0, 1.0), 0.0, picture.z), picture.x);
    bt.xz = COORDINATE(clamp(first.x + float2(2.0, 3.0), 0.0, picture.z), picture.x);
    float4 v = COORDINATE(clamp(first.y + float4(0.0, 1.0, 2.0, 3.0), 0.0, picture.w), picture.y);
#if LANCZOS
    ct.xz = COORDINATE(clamp(first.x + float2(4.0, 5.0), 0.0, picture.z), picture.x);
    float2 vMore = COORDINATE(clamp(first.y + float2(4.0, 5.0), 0.0, picture.w), picture.y);
#define ROW(coordinate, weight)                                                                            \
    at.yw = coordinate;                                                                                    \
    bt.yw = coordinate;                                                                                    \
    ct.yw = coordinate;                                                                                    \
    sum += (weight) * (wx.x * TAP(at.xy) + wx.y * TAP(at.zw) + wx.z * TAP(bt.xy) + wx.w * TAP(bt.zw) +     \
                       more.x * TAP(ct.xy) + more.y * TAP(ct.zw))
#else
#define ROW(coordinate, weight)                                                                            \
    at.yw = coordinate;                                                                                    \
    bt.yw = coordinate;                                                                                    \
    sum += (weight) * (wx.x * TAP(at.xy) + wx.y * TAP(at.zw) + wx.z * TAP(bt.xy) + wx.w * TAP(bt.zw))
#endif
    float4 sum = float4(0.0, 0.0, 0.0, 0.0);
    ROW(v.x, wy.x);
    ROW(v.y, wy.y);
    ROW(v.z, wy.z);
    ROW(v.w, wy.w);
#if LANCZOS
    ROW(vMore.x, more.z);
    ROW(vMore.y, more.w);
#endif
    float total = (dot(wx, 1.0) + more.x + more.y) * (dot(wy, 1.0) + more.z + more.w);
    return saturate(sum * (1.0 / total));
}
