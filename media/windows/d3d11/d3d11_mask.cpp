// The mask screen's Direct3D 11 bodies (see d3d11_mask.h).
#include "media/windows/d3d11/d3d11_mask.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "media/base/log.h"
#include "media/graphics/draw_state_hardware.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/mask_screen.h"
#include "media/graphics/shader_handles.h"
#include "media/model/model_draw.h"
#include "media/windows/d3d11/d3d11_api.h"
#include "media/windows/d3d11/d3d11_draw_params.h"
#include "media/windows/d3d11/d3d11_formats.h"
#include "media/windows/d3d11/d3d11_graph_draw.h"
#include "media/windows/d3d11/d3d11_graph_texture.h"
#include "media/windows/d3d11/d3d11_present.h"
#include "media/windows/d3d11/d3d11_render_target.h"
#include "media/windows/d3d11/d3d11_shaders.h"
#include "media/windows/d3d11/d3d11_state_cache.h"
#include "media/windows/d3d11/d3d11_target_window.h"
#include "media/windows/d3d11/d3d11_vertex_batch.h"

namespace DiVod {

D3D11MaskTargets g_D3D11MaskTargets = {}, g_D3D11OldMaskTargets = {};

namespace {

// The device's format for the mask image: one byte a texel.
constexpr int kImageFormatCode = 50;

DXGI_FORMAT ImageFormat() { return g_D3D11FormatSet.TextureFormat[kImageFormatCode]; }

// The draw target the begin of a masked draw copied from, for its end: the texture and the view
// drawn into, the sampling view of the whole texture, and the graph piece with the face and mip
// level that slot 0 holds (no piece for the screen); and whether drawing went into the fitted
// mask screen rather than the mask screen texture.
struct SavedTarget {
  ID3D11Texture2D* texture;
  ID3D11ShaderResourceView* source;
  ID3D11RenderTargetView* view;
  GraphTexturePiece* piece;
  int face, level;
  bool fitted;
} g_Saved = {};

// One face or level of a graph, copied out so that the begin can read it as a texture of its own.
struct LevelCopy {
  ID3D11Texture2D* texture;
  ID3D11ShaderResourceView* view;
} g_LevelCopy = {};

void ReleaseLevelCopy() {
  if (g_LevelCopy.view != nullptr) Graphics_D3D11_UnbindAndReleaseShaderResourceView(g_LevelCopy.view);
  if (g_LevelCopy.texture != nullptr) D3D11Obj_ReleaseTexture2D(g_LevelCopy.texture);
  g_LevelCopy = {};
}

bool MaskInUse() { return g_MaskScreen.useInEffect != 0 && g_D3D11MaskTargets.screenTexture != nullptr; }

// What a render-target view draws into: its texture (the multisampled one of a multisampled
// target), that texture's description, the view's format, mip level and array slice, and the
// level's size.
struct TargetShape {
  ID3D11Texture2D* texture;
  D3D11_TEXTURE2D_DESC desc;
  DXGI_FORMAT format;
  UINT level, slice;
  int width, height;
};

bool ShapeOf(ID3D11RenderTargetView* view, TargetShape* shape) {
  *shape = {};
  if (view == nullptr) return false;
  ID3D11Resource* resource = nullptr;
  D3D11View_GetResource(view, &resource);
  if (resource == nullptr) return false;
  // The view holds its texture: the pointer stays good while the view is bound.
  shape->texture = static_cast<ID3D11Texture2D*>(resource);
  D3DObj_Release(resource);
  D3D11Texture2D_GetDesc(shape->texture, &shape->desc);
  D3D11_RENDER_TARGET_VIEW_DESC viewDesc = {};
  D3D11RenderTargetView_GetDesc(view, &viewDesc);
  shape->format = viewDesc.Format != DXGI_FORMAT_UNKNOWN ? viewDesc.Format : shape->desc.Format;
  if (viewDesc.ViewDimension == D3D11_RTV_DIMENSION_TEXTURE2D) shape->level = viewDesc.Texture2D.MipSlice;
  if (viewDesc.ViewDimension == D3D11_RTV_DIMENSION_TEXTURE2DARRAY) {
    shape->level = viewDesc.Texture2DArray.MipSlice;
    shape->slice = viewDesc.Texture2DArray.FirstArraySlice;
  }
  if (viewDesc.ViewDimension == D3D11_RTV_DIMENSION_TEXTURE2DMSARRAY)
    shape->slice = viewDesc.Texture2DMSArray.FirstArraySlice;
  shape->width = shape->desc.Width >> shape->level > 0 ? static_cast<int>(shape->desc.Width >> shape->level) : 1;
  shape->height = shape->desc.Height >> shape->level > 0 ? static_cast<int>(shape->desc.Height >> shape->level) : 1;
  return true;
}

// The mask screen of a draw target that the mask screen texture does not fit (another size, a
// smaller mip level, more than one sample a pixel): a texture of the target's own size, format
// and sample count, drawn into at the target's mip level, so that the depth buffer that goes with
// the target fits it and stays bound. The end of a masked draw reads it through `view`: the level
// itself, or for a multisampled one the one-sample texture it is resolved into.
struct FittedScreen {
  ID3D11Texture2D* texture;
  ID3D11RenderTargetView* target;
  ID3D11Texture2D* resolved;
  ID3D11ShaderResourceView* view;
  D3D11_TEXTURE2D_DESC desc;
  DXGI_FORMAT format;
  UINT level;
  int width, height;  // of the level drawn into
} g_Fitted = {};

void ReleaseFitted() {
  FittedScreen& f = g_Fitted;
  if (f.target != nullptr) {
    Graphics_D3D11_StateCache_ForgetRenderTargetView(f.target);
    D3D11Obj_ReleaseRenderTargetView(f.target);
  }
  if (f.view != nullptr) Graphics_D3D11_UnbindAndReleaseShaderResourceView(f.view);
  if (f.resolved != nullptr) D3D11Obj_ReleaseTexture2D(f.resolved);
  if (f.texture != nullptr) D3D11Obj_ReleaseTexture2D(f.texture);
  f = {};
}

// Whether the graph has a depth buffer of its own.
bool GraphHasDepth(int handle) {
  const GraphHandleData* graph = handle > 0 ? GraphHandle_GetRecord(handle, 0) : nullptr;
  if (graph == nullptr || graph->orig == nullptr || graph->orig->pieceCount < 1) return false;
  const D3D11GraphTexture* texture = D3D11GraphTexture_Of(&graph->orig->pieces[0]);
  return texture != nullptr && texture->DepthTexture != nullptr;
}

// Beside the mask screen texture standing in for a target of another size the depth binding keeps
// only a depth buffer of the texture's size, so a target with a depth buffer of its own (or a
// depth-buffer graph) keeps it only in a mask screen of its shape; a screen target has the
// screen's.
bool FitsMaskScreen(const TargetShape& shape) {
  const D3D11MaskTargets& t = g_D3D11MaskTargets;
  MaskTargetShape fit = {shape.width, shape.height, static_cast<int>(shape.desc.SampleDesc.Count),
                         static_cast<int>(shape.level), t.width, t.height};
  if (shape.width != t.width || shape.height != t.height) {
    const DrawTargetBlock& target = g_GraphicsSystem.drawTarget;
    const D3D11DepthBuffer& screen = g_D3D11DepthBuffer;
    if (GraphHasDepth(target.target) || GraphHasDepth(target.depthBufferGraph)) {
      fit.depthWidth = fit.depthHeight = -1;
    } else if (target.target <= 0 && screen.Texture != nullptr) {
      fit.depthWidth = screen.Width, fit.depthHeight = screen.Height;
    } else {
      fit.depthWidth = fit.depthHeight = 0;
    }
  }
  return MaskScreen_TextureFitsTarget(t.width, t.height, &fit) != 0;
}

// The shape of a fitted mask screen the device refused, and the mode it was refused in: it is not
// asked for again, at every bind of every frame, until the mode changes.
struct RefusedFit {
  D3D11_TEXTURE2D_DESC desc;
  DXGI_FORMAT format;
  UINT level;
  MaskScreenMode mode;
  bool set;
} g_Refused = {};

bool RefusedBefore(const D3D11_TEXTURE2D_DESC& desc, const TargetShape& shape) {
  const MaskScreenMode mode = MaskScreen_CurrentMode();
  if (g_Refused.set && !MaskScreen_SameMode(&g_Refused.mode, &mode)) g_Refused = {};
  return g_Refused.set && std::memcmp(&g_Refused.desc, &desc, sizeof(desc)) == 0 && g_Refused.format == shape.format &&
         g_Refused.level == shape.level;
}

// The fitted mask screen for the shape, kept while targets of that shape come and go; false when
// it cannot be made.
bool FitTo(const TargetShape& shape) {
  FittedScreen& f = g_Fitted;
  const bool multisampled = shape.desc.SampleDesc.Count > 1;
  D3D11_TEXTURE2D_DESC desc = {};
  desc.Width = shape.desc.Width;
  desc.Height = shape.desc.Height;
  desc.MipLevels = multisampled ? 1 : shape.level + 1;
  desc.ArraySize = 1;
  desc.Format = shape.desc.Format;
  desc.SampleDesc = shape.desc.SampleDesc;
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_RENDER_TARGET | (multisampled ? 0 : D3D11_BIND_SHADER_RESOURCE);
  if (f.texture != nullptr && std::memcmp(&f.desc, &desc, sizeof(desc)) == 0 && f.format == shape.format &&
      f.level == shape.level)
    return true;
  if (RefusedBefore(desc, shape)) return false;
  ReleaseFitted();
  f.desc = desc;
  f.format = shape.format;
  f.level = shape.level;
  f.width = shape.width;
  f.height = shape.height;
  D3D11_RENDER_TARGET_VIEW_DESC targetDesc = {};
  targetDesc.Format = shape.format;
  targetDesc.ViewDimension = multisampled ? D3D11_RTV_DIMENSION_TEXTURE2DMS : D3D11_RTV_DIMENSION_TEXTURE2D;
  if (!multisampled) targetDesc.Texture2D.MipSlice = shape.level;
  D3D11_SHADER_RESOURCE_VIEW_DESC viewDesc = {};
  viewDesc.Format = shape.format;
  viewDesc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
  viewDesc.Texture2D.MostDetailedMip = multisampled ? 0 : shape.level;
  viewDesc.Texture2D.MipLevels = 1;
  D3D11_TEXTURE2D_DESC resolvedDesc = desc;
  resolvedDesc.SampleDesc = {1, 0};
  resolvedDesc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
  bool made = D3D11Dev_CreateTexture2D(&desc, nullptr, &f.texture) == S_OK;
  if (!made) f.texture = nullptr;
  made = made && D3D11Dev_CreateRenderTargetView(f.texture, &targetDesc, &f.target) == S_OK;
  if (!made) f.target = nullptr;
  if (made && multisampled) {
    made = D3D11Dev_CreateTexture2D(&resolvedDesc, nullptr, &f.resolved) == S_OK;
    if (!made) f.resolved = nullptr;
  }
  made = made && D3D11Dev_CreateShaderResourceView(multisampled ? f.resolved : f.texture, &viewDesc, &f.view) == S_OK;
  if (!made) {
    f.view = nullptr;
    ReleaseFitted();
    g_Refused = {desc, shape.format, shape.level, MaskScreen_CurrentMode(), true};
    Log_AddUtf16(u"マスク用スクリーンテクスチャの作成に失敗しました\n");
  }
  return made;
}

void ReleaseScreenSet(D3D11MaskTargets* set) {
  if (set->screenTarget != nullptr) {
    Graphics_D3D11_StateCache_ForgetRenderTargetView(set->screenTarget);
    D3D11Obj_ReleaseRenderTargetView(set->screenTarget);
  }
  if (set->screenView != nullptr) Graphics_D3D11_UnbindAndReleaseShaderResourceView(set->screenView);
  if (set->screenTexture != nullptr) D3D11Obj_ReleaseTexture2D(set->screenTexture);
  set->screenTarget = nullptr, set->screenView = nullptr, set->screenTexture = nullptr;
}

void ReleaseImageSet(D3D11MaskTargets* set) {
  if (set->imageView != nullptr) Graphics_D3D11_UnbindAndReleaseShaderResourceView(set->imageView);
  if (set->imageTexture != nullptr) D3D11Obj_ReleaseTexture2D(set->imageTexture);
  set->imageView = nullptr, set->imageTexture = nullptr;
}

// The mask buffer's rectangle as the image texture holds it: 255 where drawing shows.
void Upload(const IntRect& rect) {
  const D3D11MaskTargets& t = g_D3D11MaskTargets;
  const MaskScreenState& m = g_MaskScreen;
  if (t.imageTexture == nullptr || m.maskBuffer == nullptr) return;
  const int left = rect.left < 0 ? 0 : rect.left, top = rect.top < 0 ? 0 : rect.top;
  const int right = rect.right > t.width ? t.width : rect.right,
            bottom = rect.bottom > t.height ? t.height : rect.bottom;
  if (left >= right || top >= bottom) return;
  const int width = right - left, height = bottom - top;
  std::vector<uint8_t> texels(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = m.maskBuffer + static_cast<size_t>(top + y) * m.pitch + left;
    uint8_t* out = texels.data() + static_cast<size_t>(y) * width;
    for (int x = 0; x < width; ++x) out[x] = row[x] == 0 ? 0xFF : 0;
  }
  const D3D11_BOX box = {static_cast<UINT>(left),  static_cast<UINT>(top),    0,
                         static_cast<UINT>(right), static_cast<UINT>(bottom), 1};
  D3D11Ctx_UpdateSubresource_AnyThread(t.imageTexture, 0, &box, texels.data(), static_cast<UINT>(width), 0, 0);
}

void UploadAll() { Upload({0, 0, g_D3D11MaskTargets.width, g_D3D11MaskTargets.height}); }

D3D11_TEXTURE2D_DESC TextureDesc(int width, int height, DXGI_FORMAT format, UINT bind) {
  D3D11_TEXTURE2D_DESC desc = {};
  desc.Width = static_cast<UINT>(width);
  desc.Height = static_cast<UINT>(height);
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = format;
  desc.SampleDesc.Count = 1;
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = bind;
  return desc;
}

// The draw target's texture and views: the draw-target graph's face and level of slot 0, else the
// screen's. A face or level the graph lacks has no view.
SavedTarget DrawTarget() {
  const DrawTargetBlock& target = g_GraphicsSystem.drawTarget;
  GraphHandleData* graph = target.target > 0 ? GraphHandle_GetRecord(target.target, 0) : nullptr;
  if (graph != nullptr && graph->orig != nullptr && graph->orig->pieceCount > 0) {
    GraphTexturePiece* piece = &graph->orig->pieces[0];
    const D3D11GraphTexture* texture = D3D11GraphTexture_Of(piece);
    if (texture != nullptr && texture->RenderTargetViews != nullptr) {
      return {texture->Texture, texture->ShaderResourceView,
              Graphics_D3D11_GraphTargetView(graph, target.surfaceIndex, target.mipLevel), piece,
              target.surfaceIndex, target.mipLevel, false};
    }
  }
  const D3D11ScreenSource screen = Graphics_D3D11_ScreenSource();
  return {screen.texture, screen.view, screen.target, nullptr, 0, 0, false};
}

// The view the draw target is drawn through, without resolving anything: the draw-target graph's
// face and level of slot 0, else the screen's.
ID3D11RenderTargetView* DrawTargetView() {
  const DrawTargetBlock& target = g_GraphicsSystem.drawTarget;
  GraphHandleData* graph = target.target > 0 ? GraphHandle_GetRecord(target.target, 0) : nullptr;
  if (graph != nullptr && graph->orig != nullptr && graph->orig->pieceCount > 0) {
    const D3D11GraphTexture* texture = D3D11GraphTexture_Of(&graph->orig->pieces[0]);
    if (texture != nullptr && texture->RenderTargetViews != nullptr)
      return Graphics_D3D11_GraphTargetView(graph, target.surfaceIndex, target.mipLevel);
  }
  if (g_D3D11SubBackBuffer.TargetView != nullptr) return g_D3D11SubBackBuffer.TargetView;
  return g_D3D11TargetWindows[g_D3D11MainTargetIndex].BackBufferTarget;
}

// Copies the rectangle of the target's level into the fitted mask screen; a multisampled target
// whole, samples and all, as the device copies no part of one.
void CopyIntoFitted(const TargetShape& shape, const IntRect& rect) {
  const FittedScreen& f = g_Fitted;
  Graphics_Hardware_FlushPendingVertices_PF(0);
  MV1_FlushDeferredDraw();
  const UINT source = D3D11CalcSubresource(shape.level, shape.slice, shape.desc.MipLevels);
  if (shape.desc.SampleDesc.Count > 1) {
    // Only into a mask screen of the same size and samples, which the device takes whole.
    if (f.desc.Width == shape.desc.Width && f.desc.Height == shape.desc.Height &&
        f.desc.SampleDesc.Count == shape.desc.SampleDesc.Count && f.desc.Format == shape.desc.Format)
      D3D11Ctx_CopySubresourceRegion(f.texture, 0, 0, 0, 0, shape.texture, source, nullptr);
    return;
  }
  // Within both the level drawn into and the mask screen's level.
  const int width = f.width < shape.width ? f.width : shape.width;
  const int height = f.height < shape.height ? f.height : shape.height;
  const int left = rect.left < 0 ? 0 : rect.left, top = rect.top < 0 ? 0 : rect.top;
  const int right = rect.right > width ? width : rect.right, bottom = rect.bottom > height ? height : rect.bottom;
  if (left >= right || top >= bottom) return;
  const D3D11_BOX box = {UINT(left), UINT(top), 0, UINT(right), UINT(bottom), 1};
  D3D11Ctx_CopySubresourceRegion(f.texture, D3D11CalcSubresource(f.level, 0, f.desc.MipLevels), UINT(left), UINT(top),
                                 0, shape.texture, source, &box);
}

// The texture and view the begin reads the target's pixels through. A multisampled graph is
// resolved first; a face of a cube map or a smaller level is copied into a texture of its own,
// since the whole texture's view shows face 0 at its largest level.
bool TargetSource(ID3D11Texture2D** texture, ID3D11ShaderResourceView** view) {
  *texture = g_Saved.texture;
  *view = g_Saved.source;
  if (g_Saved.piece == nullptr || g_Saved.texture == nullptr) return *texture != nullptr && *view != nullptr;
  D3D11_TEXTURE2D_DESC desc = {};
  D3D11Texture2D_GetDesc(g_Saved.texture, &desc);
  const int levels = desc.MipLevels > 0 ? static_cast<int>(desc.MipLevels) : 1;
  const int face = g_Saved.face, level = g_Saved.level;
  if (face < 0 || face >= static_cast<int>(desc.ArraySize) || level < 0 || level >= levels) return false;
  Graphics_D3D11_GraphTexture_ResolveMultisample(g_Saved.piece, static_cast<UINT>(face * levels), desc.Format);
  if (desc.ArraySize == 1 && level == 0) return *view != nullptr;
  D3D11_TEXTURE2D_DESC flat = {};
  flat.Width = desc.Width >> level > 0 ? desc.Width >> level : 1;
  flat.Height = desc.Height >> level > 0 ? desc.Height >> level : 1;
  flat.MipLevels = flat.ArraySize = 1;
  flat.Format = desc.Format;
  flat.SampleDesc.Count = 1;
  flat.Usage = D3D11_USAGE_DEFAULT;
  flat.BindFlags = D3D11_BIND_SHADER_RESOURCE;
  if (g_LevelCopy.texture != nullptr) {
    D3D11_TEXTURE2D_DESC held = {};
    D3D11Texture2D_GetDesc(g_LevelCopy.texture, &held);
    if (held.Width != flat.Width || held.Height != flat.Height || held.Format != flat.Format) ReleaseLevelCopy();
  }
  if (g_LevelCopy.texture == nullptr) {
    if (D3D11Dev_CreateTexture2D(&flat, nullptr, &g_LevelCopy.texture) != S_OK ||
        D3D11Dev_CreateShaderResourceView(g_LevelCopy.texture, nullptr, &g_LevelCopy.view) != S_OK) {
      if (g_LevelCopy.view == nullptr && g_LevelCopy.texture != nullptr) D3D11Obj_ReleaseTexture2D(g_LevelCopy.texture);
      g_LevelCopy = {};
      return false;
    }
  }
  D3D11Ctx_CopySubresourceRegion(g_LevelCopy.texture, 0, 0, 0, 0, g_Saved.texture,
                                 D3D11CalcSubresource(static_cast<UINT>(level), static_cast<UINT>(face), desc.MipLevels),
                                 nullptr);
  *texture = g_LevelCopy.texture;
  *view = g_LevelCopy.view;
  return true;
}

struct MaskVertex {
  float x, y, z, rhw;
  uint32_t colour, secondColour;
  float u0, v0, u1, v1;
};
static_assert(sizeof(MaskVertex) == 40, "the blend-texture vertex");

// Draws the rectangle of the mask screen onto the saved target where the mask lets it through.
void DrawThroughMask(const IntRect& rect) {
  const D3D11MaskTargets& t = g_D3D11MaskTargets;
  const FittedScreen& f = g_Fitted;
  const bool fitted = g_Saved.fitted && f.target != nullptr;
  D3D11StateCache& cache = g_D3D11StateCache;
  Graphics_D3D11_FlushPendingVertices(0);
  // The batched vertices are drawn before a multisampled mask screen is resolved for reading.
  if (fitted && f.resolved != nullptr) D3D11Ctx_ResolveSubresource(f.resolved, 0, f.texture, 0, f.format);
  ID3D11ShaderResourceView* const screenView = fitted ? f.view : t.screenView;
  ID3D11Texture2D* const screenTexture = fitted ? f.texture : t.screenTexture;
  ID3D11RenderTargetView* const screenTarget = fitted ? f.target : t.screenTarget;
  const D3D11_FILTER filter = cache.samplerDescs[0].Filter;
  const int drawMode = cache.drawMode;
  const int depth = cache.depthStencilDesc.DepthEnable ? 1 : 0;
  // No depth buffer beside the target while the mask screen is drawn onto it: one of the mask's
  // size would keep the device from taking a target of another size.
  ID3D11Texture2D* const depthTexture = cache.depthStencilTexture;
  ID3D11DepthStencilView* const depthView = cache.depthStencilView;
  // The vertices go through the draw area's mapping, so they are drawn in the draw area's viewport,
  // which the bind of a smaller level would replace by the whole level.
  const D3D11_VIEWPORT viewport = cache.viewport;
  Graphics_D3D11_StateCache_SetDepthStencil(nullptr, nullptr);
  Graphics_D3D11_StateCache_SetRenderTarget(0, g_Saved.texture, g_Saved.view);
  Graphics_D3D11_StateCache_SetViewport(viewport);
  ID3D11ShaderResourceView* const views[2] = {screenView, t.imageView};
  Graphics_D3D11_StateCache_SetPSResources(0, 2, views);
  Graphics_D3D11_StateCache_SetPixelShader(g_D3D11BaseShaders.mask, 0);
  Graphics_D3D11_StateCache_SetBlendDesc(0, 0, 0, 0, 0, 0, 0, 0, 0);
  Graphics_D3D11_StateCache_SetDepthEnable(0);
  Graphics_D3D11_StateCache_SetSamplerFilter(D3D11_FILTER_MIN_MAG_MIP_POINT, 0);
  // The screen's coordinates over the level drawn into, the mask's over the mask.
  const float sw = static_cast<float>(fitted ? f.width : t.width), sh = static_cast<float>(fitted ? f.height : t.height);
  const float w = static_cast<float>(t.width), h = static_cast<float>(t.height);
  const float z = g_GraphicsSystem.drawSettings.drawDepth2D;
  auto corner = [&](int x, int y) {
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    return MaskVertex{fx, fy, z, 1.0f, 0xFFFFFFFFu, 0, fx / sw, fy / sh, fx / w, fy / h};
  };
  const MaskVertex strip[4] = {corner(rect.left, rect.top), corner(rect.right, rect.top),
                               corner(rect.left, rect.bottom), corner(rect.right, rect.bottom)};
  Graphics_D3D11_SharedBuffers_DrawPrimitive(2, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, strip, 4, 1);
  // The mask screen is read no longer: bound as an input while it is the target again, the device
  // would drop one of the two, and the next masked draw would reach nothing.
  ID3D11ShaderResourceView* const none[2] = {};
  Graphics_D3D11_StateCache_SetPSResources(0, 2, none);
  // Back to drawing into the mask screen with the front end's own settings.
  Graphics_D3D11_StateCache_SetSamplerFilter(filter, 0);
  cache.drawMode = drawMode;
  Graphics_D3D11_StateCache_SetDepthEnable(depth);
  Graphics_D3D11_StateCache_SetRenderTarget(0, screenTexture, screenTarget);
  Graphics_D3D11_StateCache_SetDepthStencil(depthTexture, depthView);
  Graphics_D3D11_StateCache_SetViewport(viewport);
  D3D11DrawParams& params = g_D3D11DrawParams;
  params.shaderChoiceDirty = 1;
  params.textureChanged = 1;
  params.lastFlags = 0;
  cache.StatesChanged = 1;
  g_GraphicsSystem.drawSettings.changed = 1;
}

}  // namespace

int MaskScreen_D3D11_StashTargets_PF() {
  D3D11MaskTargets& t = g_D3D11MaskTargets;
  D3D11MaskTargets& old = g_D3D11OldMaskTargets;
  old = {};
  old.screenTexture = t.screenTexture, old.screenView = t.screenView, old.screenTarget = t.screenTarget;
  old.width = t.width, old.height = t.height;
  t.screenTexture = nullptr, t.screenView = nullptr, t.screenTarget = nullptr;
  ReleaseImageSet(&t);
  return 0;
}

int MaskScreen_D3D11_CreateTargets_PF(int width, int height) {
  D3D11MaskTargets& t = g_D3D11MaskTargets;
  if (g_GraphicsApi.device == nullptr || width < 1 || height < 1) return 0;
  if (g_D3D11FormatSet.ScreenFormat == DXGI_FORMAT_UNKNOWN) {
    Log_AddUtf16(u"マスク描画用カラーバッファで使用できるテクスチャフォーマットがありませんでした");
    return 0;
  }
  if (ImageFormat() == DXGI_FORMAT_UNKNOWN) {
    Log_AddUtf16(u"マスク描画用アルファチャンネルバッファで使用できるテクスチャフォーマットがありませんでした");
    return 0;
  }
  t.width = width, t.height = height;
  if (t.imageTexture == nullptr) {
    const D3D11_TEXTURE2D_DESC desc = TextureDesc(width, height, ImageFormat(), D3D11_BIND_SHADER_RESOURCE);
    if (D3D11Dev_CreateTexture2D(&desc, nullptr, &t.imageTexture) != S_OK) {
      t.imageTexture = nullptr;
      Log_AddUtf16(u"マスクイメージ用テクスチャの作成に失敗しました");
      return 0;
    }
    if (D3D11Dev_CreateShaderResourceView(t.imageTexture, nullptr, &t.imageView) != S_OK) {
      t.imageView = nullptr;
      Log_AddUtf16(u"マスクイメージテクスチャ用シェーダーリソースビューの作成に失敗しました");
      return 0;
    }
    UploadAll();
  }
  if (t.screenTexture != nullptr) return 0;
  const D3D11_TEXTURE2D_DESC desc = TextureDesc(width, height, g_D3D11FormatSet.ScreenFormat,
                                                D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET);
  if (D3D11Dev_CreateTexture2D(&desc, nullptr, &t.screenTexture) != S_OK) {
    t.screenTexture = nullptr;
    Log_AddUtf16(u"マスク用スクリーンテクスチャの作成に失敗しました\n");
    return -1;
  }
  if (D3D11Dev_CreateShaderResourceView(t.screenTexture, nullptr, &t.screenView) != S_OK) {
    t.screenView = nullptr;
    Log_AddUtf16(u"マスクスクリーンテクスチャ用シェーダーリソースビューの作成に失敗しました");
    return 0;
  }
  if (D3D11Dev_CreateRenderTargetView(t.screenTexture, nullptr, &t.screenTarget) != S_OK) {
    t.screenTarget = nullptr;
    Log_AddUtf16(u"マスクスクリーンテクスチャ用レンダーターゲットビューの作成に失敗しました");
  }
  return 0;
}

int MaskScreen_D3D11_CarryOverTargets_PF(int oldWidth, int oldHeight) {
  D3D11MaskTargets& t = g_D3D11MaskTargets;
  D3D11MaskTargets& old = g_D3D11OldMaskTargets;
  Upload({0, 0, oldWidth, oldHeight});
  const IntRect rect = {0, 0, oldWidth < old.width ? oldWidth : old.width,
                        oldHeight < old.height ? oldHeight : old.height};
  if (old.screenTexture != nullptr && t.screenTexture != nullptr && t.screenTarget != nullptr)
    Graphics_D3D11_SimpleBlit(old.screenTexture, old.screenView, &rect, t.screenTexture, t.screenTarget,
                              &rect, 0, 0);
  for (int slot = 0; slot < D3D11MaxRenderTargets; ++slot) {
    if (old.screenTarget != nullptr && g_D3D11StateCache.renderTargetViews[slot] == old.screenTarget)
      Graphics_D3D11_StateCache_SetRenderTarget(slot, t.screenTexture, t.screenTarget);
  }
  ReleaseScreenSet(&old);
  old = {};
  return 0;
}

D3D11MaskScreen MaskScreen_D3D11_ScreenForTarget() {
  const D3D11MaskTargets& t = g_D3D11MaskTargets;
  if (t.screenTexture == nullptr || t.screenTarget == nullptr) return {};
  TargetShape shape = {};
  if (ShapeOf(DrawTargetView(), &shape) && !FitsMaskScreen(shape) && FitTo(shape)) return {g_Fitted.texture, g_Fitted.target};
  return {t.screenTexture, t.screenTarget};
}

int MaskScreen_D3D11_BeginMaskedDraw_PF(const IntRect* rect) {
  if (!MaskInUse() || rect == nullptr) return 0;
  g_Saved = DrawTarget();
  if (g_Saved.view == nullptr || rect->left >= rect->right || rect->top >= rect->bottom) return 0;
  // Drawing goes into the fitted mask screen when that is bound for the target.
  TargetShape shape = {};
  if (g_Fitted.target != nullptr && g_D3D11StateCache.renderTargetViews[0] == g_Fitted.target &&
      ShapeOf(g_Saved.view, &shape)) {
    g_Saved.fitted = true;
    CopyIntoFitted(shape, *rect);
    return 0;
  }
  ID3D11Texture2D* source = nullptr;
  ID3D11ShaderResourceView* sourceView = nullptr;
  if (!TargetSource(&source, &sourceView)) return 0;
  const D3D11MaskTargets& t = g_D3D11MaskTargets;
  Graphics_D3D11_SimpleBlit(source, sourceView, rect, t.screenTexture, t.screenTarget, rect, 0, 0);
  return 0;
}

int MaskScreen_D3D11_EndMaskedDraw_PF(const IntRect* rect) {
  if (!MaskInUse() || rect == nullptr || g_Saved.view == nullptr) return 0;
  if (rect->left >= rect->right || rect->top >= rect->bottom) return 0;
  DrawThroughMask(*rect);
  return 0;
}

int MaskScreen_D3D11_Fill_PF(int) {
  UploadAll();
  return 0;
}

int MaskScreen_D3D11_UploadMaskBits_PF(const IntRect* rect) {
  if (rect != nullptr) Upload(*rect);
  return 0;
}

int MaskScreen_D3D11_BindRenderTarget_PF() {
  Graphics_Hardware_FlushPendingVertices_PF(0);
  MV1_FlushDeferredDraw();
  if (g_GraphicsApi.device == nullptr) return 0;
  const D3D11MaskTargets& t = g_D3D11MaskTargets;
  if (MaskInUse() && t.screenTarget != nullptr) {
    const D3D11MaskScreen screen = MaskScreen_D3D11_ScreenForTarget();
    Graphics_D3D11_StateCache_SetRenderTarget(0, screen.texture, screen.target);
  } else {
    // A shadow map being drawn into stays bound: its set-up draws into it with the mask off.
    const DrawTargetBlock& target = g_GraphicsSystem.drawTarget;
    ShadowMapHandleData* shadowMap =
        ShadowMapHandle_IsShadowMap(target.target) ? ShadowMapHandle_GetRecord(target.target, 0) : nullptr;
    GraphHandleData* graph =
        shadowMap == nullptr && target.target > 0 ? GraphHandle_GetRecord(target.target, 0) : nullptr;
    Graphics_D3D11_BindDrawTarget(graph, nullptr, shadowMap, nullptr, 0);
  }
  Graphics_Hardware_D3D11_ApplyDepthBuffer_PF();
  const int forced = g_D3D11StateCache.ForceReapply;
  g_D3D11StateCache.ForceReapply = 1;
  Graphics_Hardware_D3D11_ApplyDrawArea_PF();
  g_D3D11StateCache.ForceReapply = forced;
  return 0;
}

int MaskScreen_D3D11_ReleaseTargets_PF() {
  D3D11MaskTargets& t = g_D3D11MaskTargets;
  for (int slot = 0; slot < D3D11MaxRenderTargets; ++slot) {
    if (t.screenTarget != nullptr && g_D3D11StateCache.renderTargetViews[slot] == t.screenTarget)
      Graphics_D3D11_StateCache_SetRenderTarget(slot, nullptr, nullptr);
  }
  ReleaseScreenSet(&t);
  ReleaseImageSet(&t);
  ReleaseScreenSet(&g_D3D11OldMaskTargets);
  ReleaseFitted();
  ReleaseLevelCopy();
  g_Saved = {};
  return 0;
}

}  // namespace DiVod
