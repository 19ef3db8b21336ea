// Screen-space ambient occlusion in three passes (PASS 0-2). The scene's depth view is at t1.
// Pass 0: for each pixel the view-space point from the depth and the inverse projection (registers
// 6-9, by columns), the surface normal from the neighbouring points, and the 64 kernel samples of
// registers 10-73 turned about the normal by the 4 x 4 random texture at t2 (repeated over the
// screen): a sample counts as occluded when the scene's surface at its place on screen lies in
// front of it by more than the bias, and not further away than the range. Register 0 = (radius,
// bias, strength, range in radii); register 1 = (near, far, texture width, texture height); the
// result is the open part of the hemisphere as grey, 1 for open, also where nothing was drawn.
// Pass 1: the mean of the 4 x 4 block around each pixel (the random texture's repeat), leaving
// out neighbours whose depth differs by more than register 0.x. Pass 2: the colour graph at t1
// darkened towards the colour of register 0 by the occlusion times register 1.x.
#include "filter_common.hlsli"

#if PASS == 0
Texture2D g_Random : register(t2);
SamplerState g_RandomSampler : register(s2);

float4 Project(float3 p)
{
    float4 v = float4(p, 1.0);
    return float4(dot(v, g_Filter[2]), dot(v, g_Filter[3]), dot(v, g_Filter[4]), dot(v, g_Filter[5]));
}

float3 ViewPoint(float2 uv)
{
    float depth = g_Second.SampleLevel(g_SecondSampler, uv, 0).r;
    float4 v = float4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, depth, 1.0);
    float4 p = float4(dot(v, g_Filter[6]), dot(v, g_Filter[7]), dot(v, g_Filter[8]), dot(v, g_Filter[9]));
    return p.xyz / p.w;
}

float4 main(PixelIn input) : SV_TARGET0
{
    float radius = g_Filter[0].x, bias = g_Filter[0].y, strength = g_Filter[0].z, range = g_Filter[0].w;
    float2 texel = 1.0 / g_Filter[1].zw;
    float2 uv = input.uv[1];
    float depth = g_Second.SampleLevel(g_SecondSampler, uv, 0).r;
    float3 p = ViewPoint(uv);
    float3 normal = normalize(cross(ViewPoint(uv + float2(texel.x, 0.0)) - p, ViewPoint(uv + float2(0.0, texel.y)) - p));
    float angle = g_Random.Sample(g_RandomSampler, input.position.xy / 4.0).r * 3.14159265;
    float3 turn = float3(cos(angle), sin(angle), 0.0);
    float3 tangent = normalize(turn - normal * dot(turn, normal) + float3(1e-4, 0.0, 0.0));
    float3 bitangent = cross(normal, tangent);
    float occluded = 0.0;
    [loop]
    for (int i = 0; i < 64; ++i)
    {
        float3 k = g_Filter[10 + i].xyz;
        float3 s = p + (tangent * k.x + bitangent * k.y + normal * k.z) * radius;
        float4 clip = Project(s);
        float2 at = float2(clip.x / clip.w * 0.5 + 0.5, 0.5 - clip.y / clip.w * 0.5);
        float3 scene = ViewPoint(at);
        float inFront = step(scene.z, s.z - bias);
        float near = step(abs(p.z - scene.z), range * radius);
        occluded += inFront * near;
    }
    float open = saturate(1.0 - occluded / 64.0 * strength);
    open = depth >= 1.0 ? 1.0 : open;
    return float4(open, open, open, 1.0);
}
#elif PASS == 1
float4 main(PixelIn input) : SV_TARGET0
{
    float2 texel = 1.0 / g_Filter[1].xy;
    float2 depthTexel = float2(ddx(input.uv[1].x), ddy(input.uv[1].y));
    float centre = g_Second.SampleLevel(g_SecondSampler, input.uv[1], 0).r;
    float sum = 0.0, count = 0.0;
    for (int j = -2; j < 2; ++j)
    {
        for (int i = -2; i < 2; ++i)
        {
            float2 offset = float2(i, j);
            float d = g_Second.SampleLevel(g_SecondSampler, input.uv[1] + offset * depthTexel, 0).r;
            float use = step(abs(d - centre), g_Filter[0].x);
            sum += use * g_Source.SampleLevel(g_SourceSampler, input.uv[0] + offset * texel, 0).r;
            count += use;
        }
    }
    float open = sum / max(count, 1.0);
    return float4(open, open, open, 1.0);
}
#else
float4 main(PixelIn input) : SV_TARGET0
{
    float open = SampleSource(input.uv[0]).r;
    float4 colour = g_Second.Sample(g_SecondSampler, input.uv[1]);
    float amount = saturate((1.0 - open) * g_Filter[1].x);
    return float4(lerp(colour.rgb, g_Filter[0].rgb, amount), colour.a);
}
#endif
