#pragma once

// The Direct3D 11 objects behind the texture pieces of a graph image: the texture that is
// sampled, the multisampled texture drawing goes into, the views for sampling and drawing, and a
// piece's own depth buffer. Also the pixel formats the back end reads and writes, and whether a
// block-compressed image can go into a texture as it is.
#include <d3d11.h>

#include "media/graphics/graph_texture.h"

namespace DiVod {

struct GraphOrigData;

// One texture piece's objects; the record slot the front end keeps per piece holds it.
struct D3D11GraphTexture {
  ID3D11Texture2D* MultisampleTexture;  // only with more than one sample; one level, resolved into Texture
  ID3D11Texture2D* Texture;
  ID3D11ShaderResourceView* ShaderResourceView;
  // Drawable graphs: faces x mip levels entries, index face x mips + mip.
  ID3D11RenderTargetView** RenderTargetViews;
  ID3D11Texture2D* DepthTexture;
  // One entry per level of the depth texture.
  ID3D11DepthStencilView** DepthStencilViews;
  ID3D11ShaderResourceView* DepthShaderResourceView;
};

// The record slot both hardware back ends share: nine pointers.
constexpr size_t kGraphTextureRecordBytes = 9 * sizeof(void*);
static_assert(sizeof(D3D11GraphTexture) <= kGraphTextureRecordBytes, "the piece's record slot holds it");

inline D3D11GraphTexture* D3D11GraphTexture_Of(const GraphTexturePiece* piece) {
  return static_cast<D3D11GraphTexture*>(piece->backEnd);
}

int Graphics_Hardware_D3D11_GetGraphTextureRecordSize_PF();
int Graphics_Hardware_D3D11_CreateGraphTextures_PF(GraphOrigData* orig, int loaderThread);
int Graphics_Hardware_D3D11_ReleaseGraphTextures_PF(GraphOrigData* orig);
int Graphics_D3D11_UnbindAndReleaseShaderResourceView(ID3D11ShaderResourceView* view);
// Out flags (each may be null): 1 when that image must be decoded to plain pixels first; a
// negative alpha kind means no alpha image. Always 0.
int Graphics_Hardware_D3D11_CheckCompressedFormatMismatch_PF(const GraphOrigData* orig, int imageKind,
                                                              int* convertImage, int alphaKind, int* convertAlpha);
int Graphics_D3D11_GraphTexture_ResolveMultisample(GraphTexturePiece* piece, UINT subresource, DXGI_FORMAT format);


}  // namespace DiVod
