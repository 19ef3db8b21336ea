#pragma once

// The Direct3D 9 objects behind the texture pieces of a graph image: the texture (or cube
// texture) that drawing samples, its level-0 surfaces, and for drawable graphs a multisample
// render surface and a depth surface of their own. Also the pixel layouts of the Direct3D 9
// formats, whether a block-compressed image can go into a texture as it is, and the release and
// re-creation of every handle's objects around a device rebuild.
#include <d3d9.h>

#include "media/graphics/graph_texture.h"

namespace DiVod {

struct ColorData;
struct GraphHandleData;
struct GraphOrigData;

// One texture piece's objects, in the record slot the front end keeps per piece. Each pointer
// holds one reference; null means the object does not exist.
struct D3D9GraphTexture {
  IDirect3DBaseTexture9* texture;  // IDirect3DTexture9, or IDirect3DCubeTexture9 for a cube map
  IDirect3DSurface9* surfaces[6];  // level 0 of faces 0-5; a plain texture uses the first
  IDirect3DSurface9* multisampleSurface;
  IDirect3DSurface9* depthSurface;
};
static_assert(sizeof(D3D9GraphTexture) == 9 * sizeof(void*), "nine pointers per piece");

inline D3D9GraphTexture* D3D9GraphTexture_Of(const GraphTexturePiece* piece) {
  return static_cast<D3D9GraphTexture*>(piece->backEnd);
}

// The D3DFORMAT of an explicit texture format number (1-22); D3DFMT_UNKNOWN for 0 and others.
D3DFORMAT Graphics_D3D9_ExplicitTextureFormat(int number);
// The probe's format of the graph's colour format code; D3DFMT_UNKNOWN when it has none.
D3DFORMAT Graphics_D3D9_ProbeFormatOf(const GraphOrigData* orig);
// The format the graph's textures are made in: the explicit one when set, else the probe's.
// Transfers convert into this format, so a graph with an explicit format gets its pixels in it.
D3DFORMAT Graphics_D3D9_GraphTextureFormat(const GraphOrigData* orig);
// The pixel layout of a Direct3D 9 format; null for D3DFMT_A8, the FOURCC formats and others.
const ColorData* Graphics_D3D9_GetColorDataOfFormat(int format);

int Graphics_Hardware_D3D9_GetGraphTextureRecordSize_PF();
int Graphics_Hardware_D3D9_CreateGraphTextures_PF(GraphOrigData* orig, int loaderThread);
int Graphics_Hardware_D3D9_ReleaseGraphTextures_PF(GraphOrigData* orig);
int Graphics_Hardware_D3D9_CheckCompressedFormatMismatch_PF(const GraphOrigData* orig, int imageKind,
                                                             int* convertImage, int alphaKind, int* convertAlpha);
// Copies the piece's multisample surface into its level-0 surface of the face. 0.
int Graphics_D3D9_ResolveMultiSampleSurface(GraphTexturePiece* piece, int face);

// The texture of a graph's first texture piece with that piece's texture size; null without one.
IDirect3DBaseTexture9* Graphics_D3D9_GraphFirstTexture(GraphHandleData* graph, int* width, int* height);
// The texture of the library's 8 x 8 white graph.
IDirect3DBaseTexture9* Graphics_D3D9_WhiteTexture();
// The texture of a graph handle, null for any other handle.
IDirect3DBaseTexture9* Graphics_D3D9_HandleTexture(int handle);

// Around a device rebuild: the objects of every graph handle and of the upload pools.
int Graphics_D3D9_ReleaseHandleObjects();
int Graphics_D3D9_RecreateHandleObjects();

}  // namespace DiVod
