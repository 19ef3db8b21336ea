// What the shaders that draw 3-D polygons into a shadow map pass on: the clip depth (z, w),
// divided in the pixel stage. The vertex shader reads the world x view x projection matrix as
// world_view_projection.hlsli says. The compiler copies every register a shader reads into a temporary, and Direct3D 9 on Wine
// links no shader past r31: these shaders read few registers.
struct ShadowSetupVaryings
{
    float4 position : POSITION;
    float4 diffuse : COLOR0;
    float4 uvDepth : TEXCOORD0;  // first coordinates, clip z, clip w
};
