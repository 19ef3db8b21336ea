#pragma once

// The hardware back-end dispatchers that the start, the end and the graph images call. Each
// switches on g_GraphicsApiType: Direct3D 9 and Direct3D 11 run their bodies, the software
// renderer (no API) answers 0 unless said otherwise.

#include "media/graphics/rect_clip.h"

namespace DiVod {

struct BASEIMAGE;
struct GraphHandleData;
struct GraphOrigData;

int Graphics_Hardware_InitDeviceStateDefaults_PF();
// Shader model x 100; 0 without a Direct3D API.
int Graphics_Hardware_GetShaderModel_PF();
int Graphics_Hardware_ReleaseSysMemPools_PF();
// 1 when the back end's device object exists.
int Graphics_Hardware_IsDeviceCreated_PF();
// Bytes of the back end's record of one texture piece (D3D11GraphTexture / D3D9GraphTexture).
int Graphics_Hardware_GetGraphTextureRecordSize_PF();
// Creates the texture of every piece of the image into its back-end record: 0 or -1.
int Graphics_Hardware_CreateGraphTextures_PF(GraphOrigData* orig, int loaderThread);
int Graphics_Hardware_ReleaseGraphTextures_PF(GraphOrigData* orig);
// Whether an image (and its alpha image; alphaKind negative without one) of a ColorData format
// kind must be decoded to plain pixels before it goes into the graph image: 1 in the out flags
// (each may be null). 0.
int Graphics_Hardware_CheckCompressedFormatMismatch_PF(const GraphOrigData* orig, int imageKind, int* convertImage,
                                                       int alphaKind, int* convertAlpha);
// Puts sourceRect of the image at (destX, destY) of the graph's shared image into its textures;
// texturePieces 1 walks the image's texture pieces, else the graph's draw pieces. 0 or -1.
int Graphics_Hardware_BltBmpOrBaseImageToGraph3_PF(const IntRect* sourceRect, int destX, int destY, int graph,
                                                   const BASEIMAGE* image, const BASEIMAGE* alpha, int blendImage,
                                                   int transparentFlag, int texturePieces, int loaderThread);

// Render targets: which views the draw target binds, and clearing, filling, copying and reading
// them. Without a Direct3D device nothing is bound, cleared or read.
int Graphics_Hardware_ApplyDrawTarget_PF(int target, int previousSurface, int previousMipLevel,
                                         GraphHandleData* graph, GraphHandleData* previousGraph,
                                         void* shadowMap, void* previousShadowMap);
int Graphics_Hardware_RefreshDrawTargetAlpha_PF();
int Graphics_Hardware_ApplyDepthBuffer_PF();
// area: left, top, right, bottom of the part to clear, or null for the whole targets.
int Graphics_Hardware_ClearDrawTargets_PF(const int* area);
// 0 filled, 2 the graph is not drawable, negative on failure.
int Graphics_Hardware_FillGraphColor_PF(int graph, int red, int green, int blue, int alpha, int loaderThread);
int Graphics_Hardware_CopyDrawableRect_PF(int destGraph, GraphHandleData* source, int sourceTarget,
                                          int surface, int mipLevel, int sourceWidth, int sourceHeight,
                                          int x1, int y1, int x2, int y2, int destX, int destY);
// rect is in the graph's coordinates (the draw target's when graph is null); flag2 is the index of
// the graph's draw piece that holds it.
int Graphics_Hardware_LockDrawScreenRead_PF(const IntRect* rect, BASEIMAGE* out, int target,
                                            GraphHandleData* graph, int surface, int mipLevel, int flag1,
                                            int flag2);
int Graphics_Hardware_UnlockDrawScreenRead_PF();

}  // namespace DiVod
