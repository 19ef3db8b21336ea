// The colour maths of the pixel-shader classes, shared by the 2-D and the 3-D pixel shaders.

// Classes 2 and 5 take the complement of the texture (or of the vertex colour when untextured)
// before it is modulated.
float3 ClassSource(float3 rgb)
{
#if CLASS == 2 || CLASS == 5
    return 1.0 - rgb;
#else
    return rgb;
#endif
}

float4 ClassColour(float4 colour, float vertexAlpha)
{
#if CLASS == 1
    colour.rgb = lerp(float3(1.0, 1.0, 1.0), colour.rgb, colour.a);
#elif CLASS == 3
    colour.rgb = saturate(colour.rgb * 4.0);
#elif CLASS == 4 || CLASS == 5
    colour.rgb = colour.rgb * vertexAlpha;
#elif CLASS == 6
    colour.rgb = saturate(colour.rgb * 4.0) * vertexAlpha;
#endif
    return colour;
}
