#pragma once

// stand-in until the draw settings, draw target, transforms, graph creation and the mask screen
// land: the calls the drawing paths make into them, with the same signatures. The settings are
// kept where the software renderer keeps its own copies (MemImgDrawStateGlobal), so software
// drawing behaves as with the real settings; nothing reaches a hardware device.

#include <cstdint>

#include "media/base/handle.h"
#include "media/graphics/rect_clip.h"

namespace DiVod {

struct BASEIMAGE;
struct MEMIMG;

// Draw settings.
int DrawState_SetBlendMode(int mode, int param);
int DrawState_GetBlendMode(int* mode, int* param);
int DrawState_SetBrightness(int red, int green, int blue);
int DrawState_GetBrightness(int* red, int* green, int* blue);
int DrawState_SetBlendGraph(int graph, int blendType, int param1, int param2);
int DrawState_SubBlendEmulationBefore(int left, int top, int right, int bottom);
int DrawState_SubBlendEmulationAfter(int left, int top, int right, int bottom);
// The blend graph (-1 none) with its border parameter and range; any pointer may be null.
int DrawState_GetBlendGraph(int* graph, int* borderParam, int* borderRange);
// The software blend image: the blend graph's MEMIMG while the software renderer draws, else null.
const MEMIMG* DrawState_GetSoftBlendImage();

// Draw area.
int DrawState_SetDrawArea(int left, int top, int right, int bottom);
// rectangle: left, top, right, bottom.
int DrawState_GetDrawArea(int* rectangle);

// Transforms.
int Transform_Begin2D();
void Math_SinCosLookup(float angle, float* sine, float* cosine);

// Graph creation and image transfer.
HandleId GraphHandle_CreateFromBaseImage(BASEIMAGE* image, BASEIMAGE* alphaImage, int textureFlag,
                                         int loaderThread);
int GraphHandle_FillColor(int graph, int red, int green, int blue, int alpha, int loaderThread);
int GraphImage_TransferBaseImage(const IntRect* sourceRect, int destX, int destY, int graph,
                                 const BASEIMAGE* image, const BASEIMAGE* alpha, int blendImageFlag,
                                 int transparentFlag, int wholeImage, int loaderThread);

// Movies: no frame to bring up to date.
int Movie_UpdateFrame(int movie, int reserved);

// Mask screen: never in use, so no masked draw is opened.
int MaskScreen_BeginMaskedDraw(int left, int top, int right, int bottom);
int MaskScreen_EndMaskedDraw(int left, int top, int right, int bottom);

}  // namespace DiVod
