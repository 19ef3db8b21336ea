#pragma once

// The hardware back-end dispatchers that the start, the end and the graph images call. Each
// switches on g_GraphicsApiType: Direct3D 9 and Direct3D 11 run their bodies, the software
// renderer (no API) answers 0 unless said otherwise.

#include "media/graphics/rect_clip.h"

namespace DiVod {

struct BASEIMAGE;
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

}  // namespace DiVod
