// Constant buffers of the base shaders, as the state cache fills them. Matrices are stored
// transposed (register k holds column k), so positions are dotted with the registers.

cbuffer CommonConstants : register(b0)
{
    float4 g_Common[48];
};

#ifdef PIXEL_SHADER
cbuffer PixelBaseConstants : register(b1)
{
    float4 g_PixelBase[5];
};

// The alpha test: AT 0 is the plain greater-than test against the reference (register 1 y);
// AT 1 the comparison number of register 2 x (1 never ... 8 always).
void AlphaTest(float alpha)
{
    float reference = g_PixelBase[1].y;
#if AT
    int comparison = asint(g_PixelBase[2].x);
    bool passes = true;
    if (comparison == 1)
        passes = false;
    else if (comparison == 2)
        passes = alpha < reference;
    else if (comparison == 3)
        passes = abs(alpha - reference) < 0.5 / 255.0;
    else if (comparison == 4)
        passes = alpha <= reference;
    else if (comparison == 5)
        passes = alpha > reference;
    else if (comparison == 6)
        passes = abs(alpha - reference) >= 0.5 / 255.0;
    else if (comparison == 7)
        passes = alpha >= reference;
    if (!passes)
        discard;
#else
    if (alpha <= reference)
        discard;
#endif
}
#else
cbuffer TransformConstants : register(b1)
{
    float4 g_Transform[16];
};


// Row vector times the matrix whose columns start at register `first`.
float4 TransformPoint(float4 position, int first)
{
    return float4(dot(position, g_Transform[first]), dot(position, g_Transform[first + 1]),
                  dot(position, g_Transform[first + 2]), dot(position, g_Transform[first + 3]));
}

float3 TransformPoint3(float4 position, int first)
{
    return float3(dot(position, g_Transform[first]), dot(position, g_Transform[first + 1]),
                  dot(position, g_Transform[first + 2]));
}
#endif
