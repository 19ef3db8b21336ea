#pragma once

// The current draw settings every drawing call draws with: blend mode, brightness, added colour,
// alpha test, sampling, blend graph, texture address modes, fog and depth use; their reset to
// defaults, the emulation of subtractive blending on devices that cannot subtract, and the
// snapshot that saves and re-applies the whole draw setting. Setters compare with the stored
// value first, so calling them every frame costs nothing and flushes no batch.

#include "media/graphics/draw_settings.h"
#include "media/graphics/transform_state.h"
#include "media/model/math_types.h"

namespace DiVod {

struct MEMIMG;

int DrawState_SetBlendMode(int mode, int param);
// Either pointer may be null.
int DrawState_GetBlendMode(int* mode, int* param);
int DrawState_SetBrightness(int red, int green, int blue);
int DrawState_GetBrightness(int* red, int* green, int* blue);
int DrawState_SetColorAdd(int red, int green, int blue);
int DrawState_GetColorAdd(int* red, int* green, int* blue);
int DrawState_SetAlphaTest(int mode, int reference);
int DrawState_SetSampleFilter(int mode);
int DrawState_SetFogEnable(int flag);
int DrawState_ApplyFogEnable();
int DrawState_SetUseDepthBuffer3D(int flag);
// Culling of 3-D and triangle drawing: 0 none, 1 back faces, 2 front faces.
int DrawState_SetCullMode(int mode);
// The factors and operations blend mode 32 draws with (the back ends' custom blend numbering).
int DrawState_SetCustomBlend(int enable, int colourSource, int colourDestination, int colourOperation,
                             int alphaSource, int alphaDestination, int alphaOperation);
// 1: modulate by the vertex colour even when the brightness is white.
int DrawState_SetColorModulation(int flag);
// The material of lit drawing (default diffuse 0.8 grey, specular 0.8 grey, power 20).
int DrawState_SetMaterial(const MaterialParams* material);
int DrawState_GetMaterial(MaterialParams* material);
// 1 makes the material's diffuse (specular) colour light the vertices instead of their own.
int DrawState_SetMaterialColorSources(int diffuseFromMaterial, int specularFromMaterial);
int DrawState_SetSpecularEnable(int flag);
// The scene's ambient light, added to the lights' ambient terms; black after a start.
int DrawState_SetGlobalAmbient(float red, float green, float blue, float alpha);
// 1: models are lit per pixel even with three lights or fewer (off after a start).
int DrawState_SetUsePixelLighting(int flag);
// stage -1: all 16 stages; a stage above 15 is ignored.
int DrawState_SetTextureAddressModeUV(int modeU, int modeV, int stage);
int DrawState_SetTextureTransform(int use, const Mat4F* matrix, int stage);
// Blend type 0 takes a parameter, type 1 a border parameter and range, type 2 nothing; above 2: -1.
int DrawState_SetBlendGraph(int graph, int blendType, int param1, int param2);
int DrawState_SetBlendGraphBorder(int graph, int borderParam, int borderRange);
// The blend graph (-1 none) with its border parameter and range; any pointer may be null.
int DrawState_GetBlendGraph(int* graph, int* borderParam, int* borderRange);
// The software blend image: the blend graph's MEMIMG while the software renderer draws, else null.
const MEMIMG* DrawState_GetSoftBlendImage();
// graph 0 or below: no blend graph. -1 for an invalid graph, the blend graph left as it was.
int DrawState_ApplyBlendGraph(int graph, int blendType, const int* extra);
// A graph being deleted stops being the blend graph, so no draw reads its freed image.
int DrawState_ForgetDeletedGraph(int graph);

int DrawState_ResetDefaults();
int DrawState_Save(DrawSettingsSnapshot* snapshot);
int DrawState_Restore(const DrawSettingsSnapshot* snapshot);

// Around a draw in mode 3 on a device without native subtraction: the touched rectangle is
// inverted before and after an additive draw.
int DrawState_SubBlendEmulationBefore(int left, int top, int right, int bottom);
int DrawState_SubBlendEmulationAfter(int left, int top, int right, int bottom);

// Draws what the hardware batch and deferred model drawing still hold.
int DrawBatch_Flush();

}  // namespace DiVod
