#pragma once

// Images put into graph textures under Direct3D 9. Drawable textures are filled from staged
// system-memory surfaces with UpdateSurface; managed textures are locked; default-pool textures
// get whole pieces through a pooled system-memory texture and one UpdateTexture, parts through a
// pooled surface and UpdateSurface. The used area's last column and row are repeated one texel
// outward so filtering at the edge never reads texels that hold no image, and the smaller levels
// of a mip-mapped texture are made by halving an edge-extended power-of-two copy. Block data goes
// in unchanged only into a texture of its own block format; any other image into a block texture
// is refused.
#include <d3d9.h>

#include "media/graphics/rect_clip.h"

namespace DiVod {

struct BASEIMAGE;
struct ColorData;
struct GraphOrigData;

// conversion: handed to the pixel conversion (a blend image takes its alpha from red);
// alphaFill: fill the alpha of a texture with an alpha channel from the graph's transparent
// colour when there is no alpha image. texturePieces 1 walks the image's texture pieces, else the
// graph's draw pieces. 0, or -1.
int Graphics_Hardware_D3D9_BltBmpOrBaseImageToGraph3_PF(const IntRect* sourceRect, int destX, int destY, int graph,
                                                         const BASEIMAGE* image, const BASEIMAGE* alpha,
                                                         int conversion, int alphaFill, int texturePieces,
                                                         int loaderThread);
// One piece's texture: imageRect of the image into textureRect. staging: through a pooled surface
// and UpdateSurface, else the texture is locked.
int Graphics_D3D9_BltBmpOrBaseImageToGraph3_NoMipMapBlt(const GraphOrigData* orig, const IntRect& imageRect,
                                                        const IntRect& textureRect, int staging,
                                                        IDirect3DBaseTexture9* texture, int textureWidth,
                                                        int textureHeight, int usedWidth, int usedHeight,
                                                        const BASEIMAGE* image, const BASEIMAGE* alpha,
                                                        const ColorData* textureFormat, int conversion, int alphaFill,
                                                        int loaderThread);
int Graphics_D3D9_BltBmpOrBaseImageToGraph3_MipMapBlt(const GraphOrigData* orig, const IntRect& imageRect,
                                                      const IntRect& textureRect, int staging,
                                                      IDirect3DBaseTexture9* texture, int textureWidth,
                                                      int textureHeight, const BASEIMAGE* image,
                                                      const BASEIMAGE* alpha, const ColorData* textureFormat,
                                                      int conversion, int alphaFill, int loaderThread);

}  // namespace DiVod
