#pragma once

// Images put into graph textures: every texture piece a rectangle touches gets its part of the
// image converted into the texture's format, with the used area's edge repeated one texel outward
// so that filtering at the edge never reads texels that hold no image, and the smaller levels of
// a mip-mapped texture made by halving. Block-compressed images in the texture's own format go to
// the device as they are. Main-thread uploads convert in one growing buffer; loader threads use
// a buffer of their own and hand each device call to the main thread.
#include <d3d11.h>

#include <cstddef>

#include "media/graphics/rect_clip.h"

namespace DiVod {

struct BASEIMAGE;
struct ColorData;
struct GraphOrigData;

struct D3D11CommonTransferBuffer {
  void* data;
  size_t size;
};
extern D3D11CommonTransferBuffer g_D3D11CommonTransferBuffer;

// textureRect / imageRect: left, top, right, bottom (right and bottom exclusive).
int Graphics_Hardware_D3D11_BltBmpOrBaseImageToGraph3_PF(const IntRect* sourceRect, int destX, int destY, int graph,
                                                          const BASEIMAGE* image, const BASEIMAGE* alpha,
                                                          int blendImage, int transparentFlag, int texturePieces,
                                                          int loaderThread);
int Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt(const GraphOrigData* orig, const IntRect& imageRect,
                                                         const IntRect& textureRect, ID3D11Texture2D* texture,
                                                         int textureWidth, int textureHeight, int usedWidth,
                                                         int usedHeight, const BASEIMAGE* image, const BASEIMAGE* alpha,
                                                         const ColorData* textureFormat, int blendImage,
                                                         int transparentFlag, int loaderThread);
int Graphics_D3D11_BltBmpOrBaseImageToGraph3_MipMapBlt(const GraphOrigData* orig, const IntRect& imageRect,
                                                       const IntRect& textureRect, ID3D11Texture2D* texture,
                                                       int textureWidth, int textureHeight, const BASEIMAGE* image,
                                                       const BASEIMAGE* alpha, const ColorData* textureFormat,
                                                       int blendImage, int transparentFlag, int loaderThread);
int Graphics_D3D11_Texture_SetupCommonBuffer(size_t size);
// Frees the common buffer (teardown).
int Graphics_D3D11_Texture_ReleaseCommonBuffer();

}  // namespace DiVod
