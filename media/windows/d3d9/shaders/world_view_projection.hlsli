// The shader model 3 3-D polygon vertex shaders' one matrix: world x view x projection,
// transposed (register r holds column r), in c160-c163; the back end writes it at each draw.
float4 g_WorldViewProjection[4] : register(c160);

float4 ClipPosition(float3 position)
{
    float4 place = float4(position, 1.0);
    return float4(dot(place, g_WorldViewProjection[0]), dot(place, g_WorldViewProjection[1]),
                  dot(place, g_WorldViewProjection[2]), dot(place, g_WorldViewProjection[3]));
}
