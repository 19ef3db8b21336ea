// What the filter pixel shaders share: the source at t0 / s0, an extra graph at t1 / s1, the
// filter constants (register b3) and the byte arithmetic of the software filters. Colours are
// handled as byte values 0-255 so that a shader truncates where the software filter truncates.
#if D3D9
// Direct3D 9 (shader models 2 and 3): samplers s0 and s1, the constants from c0 on, the two
// coordinate sets of the pass's vertices; c21 holds the texture sizes of both graphs (source in
// .xy, extra graph in .zw) for the shaders that read single texels. The compiler puts its literal
// constants after every declared register, and shader model 2 has 32 of them.
sampler2D g_SourceSampler : register(s0);
sampler2D g_SecondSampler : register(s1);
float4 g_Filter[21] : register(c0);
float4 g_TextureSizes : register(c21);

struct PixelIn
{
    float2 uv[2] : TEXCOORD0;
};

float4 SampleSource(float2 uv) { return tex2D(g_SourceSampler, uv); }
float4 SampleSecond(float2 uv) { return tex2D(g_SecondSampler, uv); }
// The texel at a whole pixel position of the extra graph's texture.
float4 LoadSecond(float2 at) { return tex2D(g_SecondSampler, (at + 0.5) / g_TextureSizes.zw); }
float4 LoadSource(float2 at) { return tex2D(g_SourceSampler, (at + 0.5) / g_TextureSizes.xy); }
// Direct3D 9 shaders take the source pixel for the target pixel: their bodies write the
// registers that place the target relative to the source.
#define TargetPixel(input) floor((input).uv[0] * g_TextureSizes.xy)
// The shader models 2 and 3 have no truncation: towards zero by hand.
#define trunc(x) ((x) < 0.0 ? -floor(-(x)) : floor(x))
#else
Texture2D g_Source : register(t0);
Texture2D g_Second : register(t1);
SamplerState g_SourceSampler : register(s0);
SamplerState g_SecondSampler : register(s1);

cbuffer FilterConstants : register(b3)
{
    float4 g_Filter[80];
};

struct PixelIn
{
    float4 position : SV_POSITION;
    // One array, each set in a register of its own, as the simple blit's vertex shader writes
    // them: two float2 members would pack into one register and the second set would read nothing.
    float2 uv[2] : TEXCOORD0;
};

float4 SampleSource(float2 uv) { return g_Source.Sample(g_SourceSampler, uv); }
float4 SampleSecond(float2 uv) { return g_Second.Sample(g_SecondSampler, uv); }
float4 LoadSecond(float2 at) { return g_Second.Load(int3(int2(at), 0)); }
float4 LoadSource(float2 at) { return g_Source.Load(int3(int2(at), 0)); }
#endif

// The source texel as bytes (b, g, r in x, y, z order of red, green, blue: .rgb, alpha in .a).
float4 SourceBytes(PixelIn input)
{
    return round(SampleSource(input.uv[0]) * 255.0);
}

// v x 255 / a, at most 255, 0 for a = 0: the software filters' un-premultiplying.
float3 DivideByAlpha(float3 bytes, float alpha)
{
    // Both sides are computed where the shader model has no branch: no division by 0.
    return alpha <= 0.0 ? float3(0.0, 0.0, 0.0) : min(floor(bytes * 255.0 / max(alpha, 1.0) + 0.0001), 255.0);
}

// v x a / 255, truncated.
float3 MultiplyByAlpha(float3 bytes, float alpha)
{
    return floor(bytes * alpha / 255.0 + 0.0001);
}

// The colour bytes of a texel, un-premultiplied for the premultiplied variants.
float3 LoadColour(float4 texel)
{
#if PMA
    return DivideByAlpha(texel.rgb, texel.a);
#else
    return texel.rgb;
#endif
}

// Colour bytes (truncated, kept to a byte as the software filters keep the low byte) stored with
// the alpha, premultiplied again for the premultiplied variants.
float4 StoreColour(float3 bytes, float alpha)
{
    float3 whole = floor(bytes + 0.0001);
    float3 stored = whole - 256.0 * floor(whole / 256.0);
#if PMA
    stored = MultiplyByAlpha(stored, alpha);
#endif
    return float4(stored, alpha) / 255.0;
}

// The luminance of the software filters in 12-bit fixed point: the weights are the luminance
// weights of register `weights` times 4096, truncated (1224, 2404, 466).
float Luma12(float3 bytes, float4 weights)
{
    return dot(bytes, floor(weights.xyz * 4096.0));
}

// The byte values of a fill colour given as fractions: clamp(trunc(x x 255)), premultiplied for
// the premultiplied variants.
float4 ColourBytes(float4 colour)
{
    float4 bytes = clamp(trunc(colour * 255.0), 0.0, 255.0);
#if PMA
    bytes.rgb = MultiplyByAlpha(bytes.rgb, bytes.a);
#endif
    return bytes;
}

#if !D3D9
// The render target pixel a shader invocation writes.
int2 TargetPixel(PixelIn input)
{
    return int2(floor(input.position.xy));
}
#endif
