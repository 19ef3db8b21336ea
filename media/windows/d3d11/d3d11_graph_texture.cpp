// The objects behind graph texture pieces (see d3d11_graph_texture.h).
#include "media/windows/d3d11/d3d11_graph_texture.h"

#include "media/base/log.h"
#include "media/base/memory.h"
#include "media/graphics/draw_state_hardware.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_system.h"
#include "media/model/model_draw.h"
#include "media/windows/d3d11/d3d11_api.h"
#include "media/windows/d3d11/d3d11_draw_params.h"
#include "media/windows/d3d11/d3d11_formats.h"
#include "media/windows/d3d11/d3d11_state_cache.h"
#include "media/windows/d3d11/d3d11_vertex_batch.h"

namespace DiVod {

namespace {

// Builds the Direct3D 11 objects behind a graph image's texture pieces, resolves multisampled ones
// and releases them. Creation works out one shape (format, faces, levels, samples) for the whole
// image, then runs each piece through CreatePiece, which makes textures first, then drawing views,
// depth and sampling view, and clears last. Each step leaves null where it failed, so release can
// walk a half-built piece. The sizes of the view arrays aren't stored: they're worked out again
// from the image's flags and level count, which therefore have to stay the same between creation
// and release.
struct PieceShape {
  DXGI_FORMAT format;
  int faces, mips;
  UINT count, quality;
  bool cube, drawable;
};

// `levels` has to be the length of the DepthStencilViews array, as nothing else records it. The
// views go before the texture they look at, and every pointer is nulled, so a second call does
// nothing.
void ReleaseDepth(D3D11GraphTexture& texture, int levels, int loaderThread) {
  if (texture.DepthStencilViews != nullptr) {
    for (int level = 0; level < levels; ++level) {
      if (texture.DepthStencilViews[level] != nullptr)
        D3D11Obj_ReleaseDepthStencilView_AnyThread(texture.DepthStencilViews[level], loaderThread);
    }
    Mem_Free(texture.DepthStencilViews);
    texture.DepthStencilViews = nullptr;
  }
  if (texture.DepthShaderResourceView != nullptr) {
    // The depth may be bound for sampling by a filter, so this view goes through the unbinding
    // release instead of a plain one.
    Graphics_D3D11_UnbindAndReleaseShaderResourceView(texture.DepthShaderResourceView);
    texture.DepthShaderResourceView = nullptr;
  }
  if (texture.DepthTexture != nullptr) {
    D3D11Obj_ReleaseTexture2D_AnyThread(texture.DepthTexture, loaderThread);
    texture.DepthTexture = nullptr;
  }
}

// A multisampled texture has one level: drawing reaches only its top level, and the resolve
// target keeps the mip chain.
int DepthLevels(const PieceShape& shape) { return shape.count > 1 ? 1 : shape.mips; }

// Fills only the null entries of the array, so a call after a partial failure makes just the views
// still wanting. With 6 faces and 4 levels there are 24 entries, and face 2, level 1 sits at 2 * 4
// + 1 = 9.
int CreateRenderTargetViews(D3D11GraphTexture& texture, const GraphTexturePiece& piece, const PieceShape& shape,
                            int loaderThread) {
  const int entries = shape.faces * shape.mips;
  if (texture.RenderTargetViews == nullptr) {
    texture.RenderTargetViews =
        static_cast<ID3D11RenderTargetView**>(DV_ALLOC_ZERO(sizeof(ID3D11RenderTargetView*) * entries));
    if (texture.RenderTargetViews == nullptr) {
      Log_AddUtf16(u"テクスチャ用レンダーターゲットビューのアドレスを保存するためのメモリの確保に失敗しました\n");
      return -1;
    }
  }
  for (int face = 0; face < shape.faces; ++face) {
    for (int mip = 0; mip < shape.mips; ++mip) {
      ID3D11RenderTargetView*& view = texture.RenderTargetViews[face * shape.mips + mip];
      if (view != nullptr) continue;
      D3D11_RENDER_TARGET_VIEW_DESC desc = {};
      desc.Format = shape.format;
      ID3D11Texture2D* resource = texture.Texture;
      // A cube map is a texture array of six slices, so each view picks one face as a slice range
      // of length 1.
      if (shape.cube) {
        desc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DARRAY;
        desc.Texture2DArray.MipSlice = mip;
        desc.Texture2DArray.FirstArraySlice = face;
        desc.Texture2DArray.ArraySize = 1;
      } else if (texture.MultisampleTexture != nullptr && mip == 0) {
        // Only the top level is drawn with several samples. Views of the lower levels fall to the
        // branch below and look straight at the single-sample texture.
        resource = texture.MultisampleTexture;
        desc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DMS;
      } else {
        desc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
        desc.Texture2D.MipSlice = mip;
      }
      if (D3D11Dev_CreateRenderTargetView_AnyThread(resource, &desc, &view, loaderThread) != S_OK) {
        // A null entry is what the release loop skips and what a later call takes as still to be
        // made.
        view = nullptr;
        Log_AddFormatUtf16(
            u"テクスチャ用レンダーターゲットビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d ",
            static_cast<int>(shape.format), piece.textureWidth, piece.textureHeight);
        return -1;
      }
    }
  }
  return 0;
}

// Rebuilds the piece's depth from nothing each time, unlike the colour objects, which are kept
// when present. On failure it returns -1 with whatever was made still in the record, for the
// release to collect. The texture has a single slice, so all faces of a cube map share one depth
// per level.
int CreateDepth(D3D11GraphTexture& texture, const GraphOrigData& orig, const GraphTexturePiece& piece,
                const PieceShape& shape, int loaderThread) {
  const int levels = DepthLevels(shape);
  ReleaseDepth(texture, levels, loaderThread);
  // A depth code outside 0 to 2 takes the first entry of the format tables. The same index picks
  // the texture, depth view and shader view formats, which have to agree with each other.
  const int index = orig.depthBufferBitsCode >= 0 && orig.depthBufferBitsCode <= 2 ? orig.depthBufferBitsCode : 0;
  const D3D11FormatSet& formats = g_D3D11FormatSet;
  D3D11_TEXTURE2D_DESC desc = {};
  desc.Width = piece.textureWidth;
  desc.Height = piece.textureHeight;
  desc.MipLevels = levels;
  desc.ArraySize = 1;
  desc.Format = formats.DepthTextureFormat[index];
  desc.SampleDesc.Count = shape.count;
  desc.SampleDesc.Quality = shape.quality;
  desc.Usage = D3D11_USAGE_DEFAULT;
  // D16_UNORM is a depth-only format that Direct3D can't bind as a shader resource, so it gets the
  // depth flag alone.
  desc.BindFlags = desc.Format == DXGI_FORMAT_D16_UNORM ? D3D11_BIND_DEPTH_STENCIL
                                                        : D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_SHADER_RESOURCE;
  if (D3D11Dev_CreateTexture2D_AnyThread(&desc, nullptr, &texture.DepthTexture, loaderThread) != S_OK) {
    texture.DepthTexture = nullptr;
    // Second try without sampling, for devices that refuse the combined use. Changing
    // desc.BindFlags here also switches off the shader view further down, which tests the same
    // field.
    desc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
    if (D3D11Dev_CreateTexture2D_AnyThread(&desc, nullptr, &texture.DepthTexture, loaderThread) != S_OK) {
      texture.DepthTexture = nullptr;
      Log_AddUtf16(u"書き込み専用マルチサンプル深度テクスチャの作成に失敗しました\n");
      return -1;
    }
  }
  // The array is zeroed because the loop below may stop half way, and the release then tests each
  // entry for null.
  texture.DepthStencilViews =
      static_cast<ID3D11DepthStencilView**>(DV_ALLOC_ZERO(sizeof(ID3D11DepthStencilView*) * levels));
  if (texture.DepthStencilViews == nullptr) {
    Log_AddUtf16(u"深度バッファ用深度ステンシルビューのアドレスを保存するためのメモリの確保に失敗しました\n");
    return -1;
  }
  for (int mip = 0; mip < levels; ++mip) {
    D3D11_DEPTH_STENCIL_VIEW_DESC view = {};
    view.Format = formats.DepthStencilViewFormat[index];
    if (shape.count > 1) {
      // A multisampled view has no level field to set: such a texture holds one level only.
      view.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2DMS;
    } else {
      view.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
      view.Texture2D.MipSlice = mip;
    }
    if (D3D11Dev_CreateDepthStencilView_AnyThread(texture.DepthTexture, &view, &texture.DepthStencilViews[mip],
                                                  loaderThread) != S_OK) {
      texture.DepthStencilViews[mip] = nullptr;
      Log_AddUtf16(u"深度バッファ用深度ステンシルビューの作成に失敗しました\n");
      return -1;
    }
  }
  // The depth is read as a plain 2-D texture, which a multisampled depth texture cannot be viewed
  // as: it keeps no view, and a filter that asks for its depth fails.
  if ((desc.BindFlags & D3D11_BIND_SHADER_RESOURCE) && shape.count == 1) {
    D3D11_SHADER_RESOURCE_VIEW_DESC view = {};
    view.Format = formats.DepthShaderViewFormat[index];
    view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    view.Texture2D.MipLevels = levels;
    // Sampling the depth is optional: a failure leaves no view.
    if (D3D11Dev_CreateShaderResourceView_AnyThread(texture.DepthTexture, &view, &texture.DepthShaderResourceView,
                                                    loaderThread) != S_OK)
      texture.DepthShaderResourceView = nullptr;
  }
  return 0;
}

// Direct3D needs the render target and the depth buffer of a draw to have equal sample counts. A
// texture with 4 samples on a 1-sample screen, or one with 1 sample on a 4-sample screen,
// therefore gets its own depth even when the image didn't ask for it.
bool WantsOwnDepth(const GraphOrigData& orig, UINT count) {
  if (orig.depthBufferFlag) return true;
  const int screenCount = g_GraphicsSystem.multisampleCount;
  return (screenCount == 1 && count > 1) || (screenCount > 1 && count == 1);
}

// Makes whatever the piece's record still lacks: textures and views that are already there are
// kept, while the depth is rebuilt or dropped. The views need the textures, so the order of the
// steps matters. The clears at the end also run over kept objects, so calling this again wipes
// what was drawn.
int CreatePiece(GraphOrigData& orig, GraphTexturePiece& piece, const PieceShape& shape, int loaderThread) {
  D3D11GraphTexture& texture = *D3D11GraphTexture_Of(&piece);
  D3D11_TEXTURE2D_DESC desc = {};
  desc.Width = piece.textureWidth;
  desc.Height = piece.textureHeight;
  desc.MipLevels = shape.mips;
  desc.ArraySize = shape.faces;
  desc.Format = shape.format;
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = shape.drawable ? D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET : D3D11_BIND_SHADER_RESOURCE;
  desc.MiscFlags = shape.cube ? D3D11_RESOURCE_MISC_TEXTURECUBE : 0;
  if (texture.MultisampleTexture == nullptr && shape.count > 1) {
    // Copied from the plain description, so size, format and bind flags match, as a later resolve
    // between the two textures requires. Direct3D allows a multisampled texture one level only.
    D3D11_TEXTURE2D_DESC multisample = desc;
    multisample.MipLevels = 1;
    multisample.SampleDesc.Count = shape.count;
    multisample.SampleDesc.Quality = shape.quality;
    if (D3D11Dev_CreateTexture2D_AnyThread(&multisample, nullptr, &texture.MultisampleTexture, loaderThread) != S_OK) {
      texture.MultisampleTexture = nullptr;
      Log_AddUtf16(u"マルチサンプルテクスチャの作成に失敗しました\n");
      return -1;
    }
  }
  if (texture.Texture == nullptr) {
    // The zeroed description holds a sample count of 0, which Direct3D refuses. The multisampled
    // copy above has set its own count.
    desc.SampleDesc.Count = 1;
    if (D3D11Dev_CreateTexture2D_AnyThread(&desc, nullptr, &texture.Texture, loaderThread) != S_OK) {
      texture.Texture = nullptr;
      Log_AddUtf16(u"テクスチャの作成に失敗しました\n");
      return -1;
    }
  }
  if (shape.drawable) {
    if (CreateRenderTargetViews(texture, piece, shape, loaderThread) < 0) return -1;
    if (WantsOwnDepth(orig, shape.count)) {
      if (CreateDepth(texture, orig, piece, shape, loaderThread) < 0) return -1;
    } else {
      // Drops a depth left from an earlier call when the piece no longer wants one.
      ReleaseDepth(texture, DepthLevels(shape), loaderThread);
    }
  }
  // Sampling looks at the single-sample texture even when drawing goes to the multisampled one, so
  // drawn pixels show up here only after Graphics_D3D11_GraphTexture_ResolveMultisample.
  if (texture.ShaderResourceView == nullptr) {
    D3D11_SHADER_RESOURCE_VIEW_DESC view = {};
    view.Format = shape.format;
    if (shape.cube) {
      view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURECUBE;
      view.TextureCube.MipLevels = shape.mips;
    } else {
      view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
      view.Texture2D.MipLevels = shape.mips;
    }
    if (D3D11Dev_CreateShaderResourceView_AnyThread(texture.Texture, &view, &texture.ShaderResourceView,
                                                    loaderThread) != S_OK) {
      texture.ShaderResourceView = nullptr;
      Log_AddFormatUtf16(
          u"テクスチャ用シェーダーリソースビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d ",
          static_cast<int>(shape.format), piece.textureWidth, piece.textureHeight);
      return -1;
    }
  }
  // A texture made without initial data has undefined contents, so a drawable piece starts as
  // transparent black.
  if (shape.drawable) {
    const FLOAT clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int entry = 0; entry < shape.faces * shape.mips; ++entry) {
      if (texture.RenderTargetViews[entry] != nullptr)
        D3D11Ctx_ClearRenderTargetView_AnyThread(texture.RenderTargetViews[entry], clear, loaderThread);
    }
    if (texture.DepthStencilViews != nullptr) {
      for (int mip = 0; mip < DepthLevels(shape); ++mip) {
        // Depth starts at 1.0, the far end of the range, so that the first thing drawn passes a
        // less-than test.
        if (texture.DepthStencilViews[mip] != nullptr)
          D3D11Ctx_ClearDepthStencilView_AnyThread(texture.DepthStencilViews[mip], D3D11_CLEAR_DEPTH, 1.0f, 0,
                                                   loaderThread);
      }
    }
  }
  return 0;
}

int Faces(const GraphOrigData& orig) { return orig.format.cubeMapFlag ? 6 : 1; }
// A level count of 0 or below counts as one level, so array sizes and descriptions never get a 0,
// which Direct3D would read as a request for a full chain.
int Mips(const GraphOrigData& orig) { return orig.mipLevelCount > 1 ? orig.mipLevelCount : 1; }

}  // namespace

// The slot is bigger than this back end needs: nine pointers are 72 bytes in a 64-bit build, while
// D3D11GraphTexture uses seven, 56 bytes.
int Graphics_Hardware_D3D11_GetGraphTextureRecordSize_PF() {
  return static_cast<int>(kGraphTextureRecordBytes);
}

// Returns 0 without doing anything for an image that isn't held in hardware textures. A failure at
// any piece returns -1 at once and leaves the earlier pieces built;
// Graphics_Hardware_D3D11_ReleaseGraphTextures_PF takes them down.
int Graphics_Hardware_D3D11_CreateGraphTextures_PF(GraphOrigData* orig, int loaderThread) {
  if (g_GraphicsApi.device == nullptr || orig == nullptr) return -1;
  if (!orig->format.hardwareFlag) return 0;
  PieceShape shape = {};
  // A code outside the table gives DXGI_FORMAT_UNKNOWN, the same as a table entry with no usable
  // format, so the one test below covers both.
  shape.format = orig->formatCode >= 0 && orig->formatCode < D3D11ColourFormatCodes
                     ? g_D3D11FormatSet.TextureFormat[orig->formatCode]
                     : DXGI_FORMAT_UNKNOWN;
  if (shape.format == DXGI_FORMAT_UNKNOWN) {
    Log_AddUtf16(u"指定のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
    return -1;
  }
  shape.cube = orig->format.cubeMapFlag != 0;
  shape.drawable = orig->format.drawableFlag != 0;
  shape.faces = Faces(*orig);
  shape.mips = Mips(*orig);
  shape.count = 1;
  shape.quality = 0;
  // Cube maps and devices below feature level 10.0 stay at one sample, whatever the image asks
  // for.
  if (orig->format.multisampleCount != 0 && !shape.cube && g_D3D11FormatSet.FeatureLevel >= D3D_FEATURE_LEVEL_10_0) {
    shape.count = orig->format.multisampleCount;
    shape.quality = orig->format.multisampleQuality;
    // Count and quality go in by address and may come back changed, so the values used below can
    // differ from those kept in orig->format. Release therefore asks the depth texture for its
    // levels and doesn't work them out from the request.
    D3D11Dev_CheckMultisampleParams_AnyThread(shape.format, &shape.count, &shape.quality, 0, loaderThread);
    if (shape.count < 1) shape.count = 1;
  }
  for (int index = 0; index < orig->pieceCount; ++index) {
    orig->format.managedFlag = 0;
    // The record slot has to be attached to every piece before this call; nothing here allocates
    // it.
    if (orig->pieces[index].backEnd == nullptr) return -1;
    if (CreatePiece(*orig, orig->pieces[index], shape, loaderThread) < 0) return -1;
  }
  return 0;
}

// Takes down every piece, including half-built ones, but leaves the record slots themselves in
// place. Each pointer is nulled after its release, so calling twice is the same as calling once.
int Graphics_Hardware_D3D11_ReleaseGraphTextures_PF(GraphOrigData* orig) {
  if (orig == nullptr || !orig->format.hardwareFlag) return 0;
  const int entries = Faces(*orig) * Mips(*orig);
  for (int index = 0; index < orig->pieceCount; ++index) {
    D3D11GraphTexture* texture = D3D11GraphTexture_Of(&orig->pieces[index]);
    if (texture == nullptr) continue;
    if (texture->RenderTargetViews != nullptr) {
      for (int entry = 0; entry < entries; ++entry) {
        if (texture->RenderTargetViews[entry] == nullptr) continue;
        // The state cache compares view pointers, so it has to drop this one before the release.
        // Otherwise a new view at the same address could pass for the one already bound.
        Graphics_D3D11_StateCache_ForgetRenderTargetView(texture->RenderTargetViews[entry]);
        D3D11Obj_ReleaseRenderTargetView(texture->RenderTargetViews[entry]);
      }
      Mem_Free(texture->RenderTargetViews);
      texture->RenderTargetViews = nullptr;
    }
    if (texture->ShaderResourceView != nullptr) {
      Graphics_D3D11_UnbindAndReleaseShaderResourceView(texture->ShaderResourceView);
      texture->ShaderResourceView = nullptr;
    }
    if (texture->MultisampleTexture != nullptr) {
      D3D11Obj_ReleaseTexture2D(texture->MultisampleTexture);
      texture->MultisampleTexture = nullptr;
    }
    if (texture->Texture != nullptr) {
      D3D11Obj_ReleaseTexture2D(texture->Texture);
      texture->Texture = nullptr;
    }
    // The depth views are as many as the depth texture has levels (one when multisampled).
    int depthLevels = Mips(*orig);
    if (texture->DepthTexture != nullptr) {
      D3D11_TEXTURE2D_DESC desc = {};
      // With 4 samples an image of 5 levels has just one depth view, while Mips gives 5 and would
      // run past the array. The texture's own description gives the right number.
      D3D11Texture2D_GetDesc(texture->DepthTexture, &desc);
      depthLevels = static_cast<int>(desc.MipLevels);
    }
    ReleaseDepth(*texture, depthLevels, 0);
  }
  return 0;
}

// Looks for the view in every pixel shader slot of the state cache, since one view may sit in
// several, and clears those slots before the release. A null view is accepted and ignored.
int Graphics_D3D11_UnbindAndReleaseShaderResourceView(ID3D11ShaderResourceView* view) {
  if (view == nullptr) return 0;
  bool flushed = false;
  for (int slot = 0; slot < D3D11PixelResourceSlots; ++slot) {
    if (g_D3D11StateCache.pixelResources[slot] != view) continue;
    // Queued vertices and deferred model draws may still need this texture, so they're sent while
    // it's bound. Once is enough, however many slots hold the view.
    if (!flushed) {
      Graphics_Hardware_FlushPendingVertices_PF(0);
      MV1_FlushDeferredDraw();
      flushed = true;
    }
    ID3D11ShaderResourceView* none = nullptr;
    Graphics_D3D11_StateCache_SetPSResources(slot, 1, &none);
  }
  // The draw parameters are reset only when the view was really bound, so releasing an idle
  // texture leaves the current drawing setup alone.
  if (flushed && g_GraphicsApi.device != nullptr) Graphics_D3D11_DrawParams_SetTexture(nullptr, nullptr);
  D3D11Obj_ReleaseShaderResourceView(view);
  return 0;
}

// Compares the block-compressed kind of each image with the format the texture really has. Without
// a hardware texture the format is unknown and every compressed image has to be decoded.
int Graphics_Hardware_D3D11_CheckCompressedFormatMismatch_PF(const GraphOrigData* orig, int imageKind,
                                                              int* convertImage, int alphaKind, int* convertAlpha) {
  const bool texture = orig != nullptr && orig->format.hardwareFlag;
  const DXGI_FORMAT format = texture && orig->formatCode >= 0 && orig->formatCode < D3D11ColourFormatCodes
                                 ? g_D3D11FormatSet.TextureFormat[orig->formatCode]
                                 : DXGI_FORMAT_UNKNOWN;
  auto mustConvert = [&](int kind) -> int {
    // The texture format each block-compressed kind goes into unconverted (none for DXT2 and DXT4).
    static const DXGI_FORMAT kDirect[8] = {DXGI_FORMAT_UNKNOWN,  DXGI_FORMAT_BC1_UNORM, DXGI_FORMAT_UNKNOWN,
                                           DXGI_FORMAT_BC2_UNORM, DXGI_FORMAT_UNKNOWN,  DXGI_FORMAT_BC3_UNORM,
                                           DXGI_FORMAT_BC7_UNORM, DXGI_FORMAT_BC7_UNORM_SRGB};
    // Kinds outside 1 to 7 aren't block-compressed and need no decoding.
    if (kind < 1 || kind > 7) return 0;
    if (!texture) return 1;
    // Kind 5 into a BC3_UNORM texture gives 0 and goes in as it is; into a BC1_UNORM texture it
    // gives 1. Kinds 2 and 4 have no direct format, so they give 1 for any texture.
    return kDirect[kind] == DXGI_FORMAT_UNKNOWN || kDirect[kind] != format ? 1 : 0;
  };
  if (convertImage != nullptr) *convertImage = mustConvert(imageKind);
  if (convertAlpha != nullptr) *convertAlpha = alphaKind < 0 ? 0 : mustConvert(alphaKind);
  return 0;
}

// Copies the multisampled drawing into the texture that is sampled. Pieces without a multisampled
// texture return 0 at once, so callers needn't check first.
int Graphics_D3D11_GraphTexture_ResolveMultisample(GraphTexturePiece* piece, UINT subresource, DXGI_FORMAT format) {
  D3D11GraphTexture* texture = D3D11GraphTexture_Of(piece);
  if (texture == nullptr || texture->MultisampleTexture == nullptr || texture->Texture == nullptr) return 0;
  // The multisampled texture holds one level: only a top level was drawn through it.
  D3D11_TEXTURE2D_DESC desc = {};
  D3D11Texture2D_GetDesc(texture->Texture, &desc);
  // Subresources are numbered face by face, levels inside, so a remainder of 0 means a top level.
  // With 5 levels, subresource 3 is a lower level that was drawn directly and needs no resolve.
  if (desc.MipLevels > 1 && subresource % desc.MipLevels != 0) return 0;
  D3D11Ctx_ResolveSubresource(texture->Texture, subresource, texture->MultisampleTexture, 0, format);
  return 0;
}

}  // namespace DiVod
