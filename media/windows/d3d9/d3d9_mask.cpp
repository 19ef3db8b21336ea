// The mask screen's Direct3D 9 bodies (see d3d9_mask.h).
#include "media/windows/d3d9/d3d9_mask.h"

#include <cstdint>
#include <cstring>

#include "media/base/log.h"
#include "media/graphics/draw_state_hardware.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/mask_screen.h"
#include "media/model/model_draw.h"
#include "media/windows/d3d9/d3d9_api.h"
#include "media/windows/d3d9/d3d9_device.h"
#include "media/windows/d3d9/d3d9_graph_texture.h"
#include "media/windows/d3d9/d3d9_render_target.h"
#include "media/windows/d3d9/d3d9_stage_blend.h"
#include "media/windows/d3d9/d3d9_startup.h"
#include "media/windows/d3d9/d3d9_state_cache.h"

namespace DiVod {

D3D9MaskTargets g_D3D9MaskTargets = {}, g_D3D9OldMaskTargets = {};

namespace {

// The probe's texture-format table: the drawable colour format at the screen's depth, and the
// alpha-test format at the screen's depth (A8R8G8B8, A1R5G5B5 or A4R4G4B4), whose alpha lies in
// the high byte of each pixel.
constexpr int kScreenFormatIndex = 49;
constexpr int kImageFormatIndex = 4;

// The draw target the begin of a masked draw copied from, for its end.
IDirect3DSurface9* g_SavedTarget = nullptr;

// The mask screen of a draw target of another size or sample count than the mask screen texture:
// a render-target surface of the target's own size, format and samples, so that the depth surface
// that goes with the target fits beside it. The end of a masked draw copies its rectangle into the
// mask screen texture, which the texture stages read.
IDirect3DSurface9* g_FittedSurface = nullptr;
D3DSURFACE_DESC g_FittedDesc = {};

// The shape of a mask screen surface the device refused, and the mode it was refused in: it is not
// asked for again, at every bind of every frame, until the mode changes.
struct RefusedFit {
  D3DSURFACE_DESC desc;
  MaskScreenMode mode;
  bool set;
} g_Refused = {};

bool SameFit(const D3DSURFACE_DESC& a, const D3DSURFACE_DESC& b) {
  return a.Width == b.Width && a.Height == b.Height && a.Format == b.Format && a.MultiSampleType == b.MultiSampleType &&
         a.MultiSampleQuality == b.MultiSampleQuality;
}

bool RefusedBefore(const D3DSURFACE_DESC& desc) {
  const MaskScreenMode mode = MaskScreen_CurrentMode();
  if (g_Refused.set && !MaskScreen_SameMode(&g_Refused.mode, &mode)) g_Refused = {};
  return g_Refused.set && SameFit(g_Refused.desc, desc);
}

// The graph's depth surface: its own, under its first draw piece.
IDirect3DSurface9* GraphDepthSurface(int handle) {
  const GraphHandleData* graph = handle > 0 ? GraphHandle_GetRecord(handle, 0) : nullptr;
  if (graph == nullptr || graph->orig == nullptr || graph->orig->pieceCount < 1) return nullptr;
  const GraphTexturePiece* piece = graph->drawPieceCount > 0 && graph->drawPieces[0].piece != nullptr
                                       ? graph->drawPieces[0].piece
                                       : &graph->orig->pieces[0];
  const D3D9GraphTexture* objects = D3D9GraphTexture_Of(piece);
  return objects != nullptr ? objects->depthSurface : nullptr;
}

// The target surface as the fit rule reads it. Beside the mask screen texture standing in for a
// target of another size the depth binding puts the screen's depth surface, so a target with a
// depth surface of its own (or a depth-buffer graph) keeps it only in a mask screen of its shape.
MaskTargetShape ShapeOf(const D3DSURFACE_DESC& desc) {
  const D3D9RendererGlobals& r = g_D3D9Renderer;
  const D3D9MaskTargets& t = g_D3D9MaskTargets;
  MaskTargetShape shape = {static_cast<int>(desc.Width), static_cast<int>(desc.Height),
                           desc.MultiSampleType == D3DMULTISAMPLE_NONE ? 1 : 2, 0, 0, 0};
  if (shape.width == t.width && shape.height == t.height) {
    shape.depthWidth = t.width, shape.depthHeight = t.height;
    return shape;
  }
  const DrawTargetBlock& target = g_GraphicsSystem.drawTarget;
  if (GraphDepthSurface(target.target) != nullptr || GraphDepthSurface(target.depthBufferGraph) != nullptr) {
    shape.depthWidth = shape.depthHeight = -1;
  } else if (r.depthSurface != nullptr) {
    shape.depthWidth = r.depthWidth, shape.depthHeight = r.depthHeight;
  }
  return shape;
}

bool DrawingIntoFitted() {
  return g_FittedSurface != nullptr && g_D3D9StateCache.renderTargets[0] == g_FittedSurface;
}

bool MaskInUse() { return g_MaskScreen.useInEffect != 0 && g_D3D9MaskTargets.screenTexture != nullptr; }

D3DFORMAT ImageFormat() { return g_D3D9Renderer.textureFormats[kImageFormatIndex]; }

int BytesPerPixel(D3DFORMAT format) {
  if (format == D3DFMT_A8R8G8B8) return 4;
  return format == D3DFMT_A1R5G5B5 || format == D3DFMT_A4R4G4B4 ? 2 : 0;
}

template <typename T>
void ReleaseField(T*& object) {
  if (object != nullptr) D3D9Obj_Release_AnyThread(object, 0);
  object = nullptr;
}

void ReleaseScreenSet(D3D9MaskTargets* set) {
  ReleaseField(set->renderSurface);
  ReleaseField(set->screenTexture);
}

// Nothing in the cache may go on naming objects about to be released: a new object at the same
// address would be taken for them. Render target 0 falls back to the draw target.
void ForgetBindings(const D3D9MaskTargets& set) {
  if (!D3D9Dev_IsCreated()) return;
  D3D9StateCache& cache = g_D3D9StateCache;
  for (int slot = 0; slot < 8; ++slot) {
    if (set.renderSurface == nullptr || cache.renderTargets[slot] != set.renderSurface) continue;
    Graphics_D3D9_StateCache_SetRenderTarget(slot == 0 ? Graphics_D3D9_DrawTargetSurface() : nullptr, slot);
  }
  for (int stage = 0; stage < 16; ++stage) {
    IDirect3DBaseTexture9*& texture = cache.blend.stages[stage].texture;
    if (texture == nullptr || (texture != set.imageTexture && texture != set.screenTexture)) continue;
    D3D9StateCache_FlushPending();
    D3D9Dev_SetTexture(static_cast<DWORD>(stage), nullptr);
    texture = nullptr;
    cache.statesChanged = 1;
  }
}

// Writes the mask bytes of the rectangle (already inside both the mask and the texture) into the
// alpha of the image texture. -1 when the texture cannot be locked.
int WriteMaskBits(const IntRect& rect) {
  const D3D9MaskTargets& t = g_D3D9MaskTargets;
  const MaskScreenState& m = g_MaskScreen;
  const int bytes = BytesPerPixel(ImageFormat());
  if (rect.left >= rect.right || rect.top >= rect.bottom) return 0;
  const RECT lockRect = {rect.left, rect.top, rect.right, rect.bottom};
  D3DLOCKED_RECT locked = {};
  if (D3D9Tex_LockRect_AnyThread(t.imageTexture, 0, &locked, &lockRect, 0, 0) != D3D_OK) return -1;
  if (bytes != 0 && m.maskBuffer != nullptr) {
    // The alpha byte: the fourth of a 32-bit pixel, the high one of a 16-bit pixel. The alpha of
    // a 16-bit pixel has only the byte's top bits, so a byte that is not 0 sets it whole: one of 1
    // would else read as alpha 0 and let the draw through.
    const int alphaByte = bytes - 1;
    for (int y = rect.top; y < rect.bottom; ++y) {
      const uint8_t* from = m.maskBuffer + static_cast<intptr_t>(y) * m.pitch + rect.left;
      uint8_t* to = static_cast<uint8_t*>(locked.pBits) + static_cast<intptr_t>(y - rect.top) * locked.Pitch;
      for (int x = 0; x < rect.right - rect.left; ++x)
        to[x * bytes + alphaByte] = bytes == 4 || from[x] == 0 ? from[x] : 0xFF;
    }
  }
  D3D9Tex_UnlockRect_AnyThread(t.imageTexture, 0, 0);
  return 0;
}

// The rectangle cut to the mask buffer and the image texture.
IntRect InsideMask(IntRect rect) {
  const D3D9MaskTargets& t = g_D3D9MaskTargets;
  const MaskScreenState& m = g_MaskScreen;
  const int right = m.maskWidth < t.width ? m.maskWidth : t.width;
  const int bottom = m.maskHeight < t.height ? m.maskHeight : t.height;
  if (rect.left < 0) rect.left = 0;
  if (rect.top < 0) rect.top = 0;
  if (rect.right > right) rect.right = right;
  if (rect.bottom > bottom) rect.bottom = bottom;
  return rect;
}

// A new image texture: zero everywhere, then the mask buffer as it stands, so that the texture
// always agrees with the buffer.
int CreateImageTexture(D3DFORMAT format) {
  D3D9MaskTargets& t = g_D3D9MaskTargets;
  if (D3D9Dev_CreateTexture_AnyThread(t.width, t.height, 1, D3DUSAGE_DYNAMIC, format, D3DPOOL_DEFAULT,
                                      &t.imageTexture, nullptr, 0) != D3D_OK) {
    t.imageTexture = nullptr;
    Log_AddUtf16(u"マスク用イメージテクスチャの作成に失敗しました");
    return -1;
  }
  D3DLOCKED_RECT locked = {};
  if (D3D9Tex_LockRect_AnyThread(t.imageTexture, 0, &locked, nullptr, 0, 0) == D3D_OK) {
    const size_t rowBytes = static_cast<size_t>(t.width) * BytesPerPixel(format);
    for (int y = 0; y < t.height; ++y)
      std::memset(static_cast<uint8_t*>(locked.pBits) + static_cast<intptr_t>(y) * locked.Pitch, 0, rowBytes);
    D3D9Tex_UnlockRect_AnyThread(t.imageTexture, 0, 0);
  }
  WriteMaskBits(InsideMask({0, 0, g_MaskScreen.maskWidth, g_MaskScreen.maskHeight}));
  return 0;
}

struct MaskVertex {
  float x, y, z, rhw;
  D3DCOLOR diffuse, specular;
  float u0, v0, u1, v1;
};
static_assert(sizeof(MaskVertex) == 40, "the two-texture transformed vertex");

// Stage 0 the mask screen, stage 1 the mask image, whose alpha lets the pixel through only when 0.
D3D9StageBlendDesc MaskStageBlend() {
  const D3D9MaskTargets& t = g_D3D9MaskTargets;
  D3D9StageBlendDesc desc = {};
  desc.alphaTestEnable = TRUE;
  desc.alphaRef = 0;
  desc.alphaFunc = D3DCMP_EQUAL;
  desc.textureFactor = 0xFFFFFFFF;
  desc.srcBlend = desc.destBlend = desc.blendOp = static_cast<DWORD>(-1);
  desc.srcBlendAlpha = desc.destBlendAlpha = desc.blendOpAlpha = static_cast<DWORD>(-1);
  desc.stageCount = 2;
  for (D3D9StageRecord& stage : desc.stages)
    stage = {nullptr, -1, -1, D3DTA_DIFFUSE, D3DTA_DIFFUSE, D3DTOP_DISABLE, D3DTA_DIFFUSE, D3DTA_DIFFUSE, D3DTOP_DISABLE};
  desc.stages[0] = {t.screenTexture, 0,           0, D3DTA_TEXTURE, -1, D3DTOP_SELECTARG1, D3DTA_TEXTURE, -1,
                    D3DTOP_SELECTARG1};
  desc.stages[1] = {t.imageTexture, 1,          0, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
                    D3DTA_CURRENT,  D3DTOP_SELECTARG2};
  return desc;
}

// Draws the rectangle of the mask screen onto the saved target where the mask lets it through.
void DrawThroughMask(const IntRect& rect) {
  const D3D9MaskTargets& t = g_D3D9MaskTargets;
  D3D9StateCache& cache = g_D3D9StateCache;
  D3D9StateCache_FlushPending();
  IDirect3DSurface9* const drawnInto = DrawingIntoFitted() ? g_FittedSurface : t.renderSurface;
  if (drawnInto != t.renderSurface) {
    const RECT copy = {rect.left, rect.top, rect.right < t.width ? rect.right : t.width,
                       rect.bottom < t.height ? rect.bottom : t.height};
    Graphics_D3D9_Scene_End();
    if (copy.left < copy.right && copy.top < copy.bottom)
      D3D9Dev_StretchRect(g_FittedSurface, &copy, t.renderSurface, &copy, D3DTEXF_NONE);
  }
  const int depthEnable = cache.depthEnable;
  Graphics_D3D9_StateCache_SetRenderTarget(g_SavedTarget, 0);
  Graphics_D3D9_Scene_Begin();
  Graphics_D3D9_StateCache_SetDepthEnable(0);
  Graphics_D3D9_StateCache_ClearVertexShader(0);
  Graphics_D3D9_StateCache_ClearPixelShader(0);
  Graphics_D3D9_StateCache_SetVertexBuffer(nullptr, 0);
  Graphics_D3D9_StateCache_SetIndexBuffer(nullptr);
  const D3D9StageBlendDesc desc = MaskStageBlend();
  Graphics_D3D9_StateCache_SetCustomStageBlend(&desc, 0, 0, 0);
  const float width = static_cast<float>(t.width), height = static_cast<float>(t.height);
  auto corner = [&](int x, int y) {
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    return MaskVertex{fx - 0.5f, fy - 0.5f, 0.0f, 1.0f, 0xFFFFFFFF, 0, fx / width, fy / height, fx / width, fy / height};
  };
  const MaskVertex strip[4] = {corner(rect.left, rect.top), corner(rect.right, rect.top),
                               corner(rect.left, rect.bottom), corner(rect.right, rect.bottom)};
  Graphics_D3D9_StateCache_SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2);
  D3D9Dev_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, strip, sizeof(MaskVertex));
  // Back to drawing into the mask screen with the front end's own settings.
  Graphics_D3D9_StateCache_SetDepthEnable(depthEnable);
  Graphics_D3D9_StateCache_SetRenderTarget(drawnInto, 0);
  const int forced = cache.forceReapply;
  cache.forceReapply = 1;
  Graphics_Hardware_D3D9_ApplyDrawArea_PF();
  cache.forceReapply = forced;
}

}  // namespace

int MaskScreen_D3D9_StashTargets_PF() {
  g_D3D9OldMaskTargets = g_D3D9MaskTargets;
  g_D3D9MaskTargets = {};
  return 0;
}

int MaskScreen_D3D9_CreateTargets_PF(int width, int height) {
  D3D9MaskTargets& t = g_D3D9MaskTargets;
  if (!D3D9Dev_IsCreated()) return 0;
  const D3DFORMAT screenFormat = g_D3D9Renderer.textureFormats[kScreenFormatIndex];
  if (screenFormat == D3DFMT_UNKNOWN) {
    Log_AddUtf16(u"マスク描画用カラーバッファで使用できるテクスチャフォーマットがありませんでした");
    return 0;
  }
  const D3DFORMAT imageFormat = ImageFormat();
  if (imageFormat == D3DFMT_UNKNOWN) {
    Log_AddUtf16(u"マスク描画用アルファチャンネルバッファで使用できるテクスチャフォーマットがありませんでした");
    return 0;
  }
  t.width = D3D9_PowerOfTwoNotBelow(width);
  t.height = D3D9_PowerOfTwoNotBelow(height);
  if (t.imageTexture == nullptr && CreateImageTexture(imageFormat) < 0) return 0;
  if (t.screenTexture == nullptr) {
    if (D3D9Dev_CreateTexture_AnyThread(t.width, t.height, 1, D3DUSAGE_RENDERTARGET, screenFormat, D3DPOOL_DEFAULT,
                                        &t.screenTexture, nullptr, 0) != D3D_OK) {
      t.screenTexture = nullptr;
      Log_AddUtf16(u"マスク用スクリーンテクスチャの作成に失敗しました");
      return 0;
    }
  }
  if (t.renderSurface == nullptr && D3D9Tex_GetSurfaceLevel(t.screenTexture, 0, &t.renderSurface) != D3D_OK)
    t.renderSurface = nullptr;
  return 0;
}

int MaskScreen_D3D9_CarryOverTargets_PF(int oldWidth, int oldHeight) {
  D3D9MaskTargets& t = g_D3D9MaskTargets;
  D3D9MaskTargets& old = g_D3D9OldMaskTargets;
  if (t.imageTexture != nullptr) {
    const IntRect rect = {0, 0, oldWidth, oldHeight};
    MaskScreen_D3D9_UploadMaskBits_PF(&rect);
  }
  ForgetBindings({old.imageTexture, nullptr, nullptr, 0, 0});
  ReleaseField(old.imageTexture);
  if (old.renderSurface != nullptr && t.renderSurface != nullptr) {
    const RECT rect = {0, 0, oldWidth < old.width ? oldWidth : old.width, oldHeight < old.height ? oldHeight : old.height};
    D3D9StateCache_FlushPending();
    Graphics_D3D9_Scene_End();
    D3D9Dev_StretchRect(old.renderSurface, &rect, t.renderSurface, &rect, D3DTEXF_NONE);
    for (int slot = 0; slot < 8; ++slot) {
      if (g_D3D9StateCache.renderTargets[slot] == old.renderSurface)
        Graphics_D3D9_StateCache_SetRenderTarget(t.renderSurface, slot);
    }
  }
  ForgetBindings(old);
  ReleaseScreenSet(&old);
  old = {};
  return 0;
}

IDirect3DSurface9* MaskScreen_D3D9_DrawSurface(IDirect3DSurface9* target) {
  const D3D9MaskTargets& t = g_D3D9MaskTargets;
  if (g_MaskScreen.useInEffect == 0 || t.renderSurface == nullptr) return nullptr;
  D3DSURFACE_DESC desc = {};
  if (target == nullptr || D3D9Surf_GetDesc(target, &desc) != D3D_OK) return t.renderSurface;
  const MaskTargetShape shape = ShapeOf(desc);
  if (MaskScreen_TextureFitsTarget(t.width, t.height, &shape)) return t.renderSurface;
  if (g_FittedSurface != nullptr && SameFit(g_FittedDesc, desc)) return g_FittedSurface;
  if (RefusedBefore(desc)) return t.renderSurface;
  ForgetBindings({nullptr, nullptr, g_FittedSurface, 0, 0});
  ReleaseField(g_FittedSurface);
  if (D3D9Dev_CreateRenderTarget_AnyThread(desc.Width, desc.Height, desc.Format, desc.MultiSampleType,
                                           desc.MultiSampleQuality, FALSE, &g_FittedSurface, nullptr, 0) != D3D_OK) {
    g_FittedSurface = nullptr;
    g_Refused = {desc, MaskScreen_CurrentMode(), true};
    Log_AddUtf16(u"マスク用スクリーンテクスチャの作成に失敗しました");
    return t.renderSurface;
  }
  g_FittedDesc = desc;
  return g_FittedSurface;
}

int MaskScreen_D3D9_BeginMaskedDraw_PF(const IntRect* rect) {
  if (!MaskInUse() || rect == nullptr || g_D3D9MaskTargets.renderSurface == nullptr) return 0;
  g_SavedTarget = Graphics_D3D9_DrawTargetSurface();
  if (g_SavedTarget == nullptr || rect->left >= rect->right || rect->top >= rect->bottom) return 0;
  const RECT copy = {rect->left, rect->top, rect->right, rect->bottom};
  D3D9StateCache_FlushPending();
  Graphics_D3D9_Scene_End();
  D3D9Dev_StretchRect(g_SavedTarget, &copy, DrawingIntoFitted() ? g_FittedSurface : g_D3D9MaskTargets.renderSurface,
                      &copy, D3DTEXF_NONE);
  return 0;
}

int MaskScreen_D3D9_EndMaskedDraw_PF(const IntRect* rect) {
  if (!MaskInUse() || rect == nullptr || g_SavedTarget == nullptr || g_D3D9MaskTargets.renderSurface == nullptr)
    return 0;
  if (rect->left >= rect->right || rect->top >= rect->bottom) return 0;
  DrawThroughMask(*rect);
  return 0;
}

int MaskScreen_D3D9_Fill_PF(int fill) {
  const D3D9MaskTargets& t = g_D3D9MaskTargets;
  if (t.imageTexture == nullptr) return 0;
  D3DLOCKED_RECT locked = {};
  if (D3D9Tex_LockRect_AnyThread(t.imageTexture, 0, &locked, nullptr, 0, 0) != D3D_OK) return 0;
  // The rows and columns the fill set in the mask buffer: a draw target larger than the screen
  // is filled beyond the screen's size too, so that the texture goes on agreeing with the buffer.
  const MaskScreenState& m = g_MaskScreen;
  const int targetRows = g_GraphicsSystem.drawTarget.height < m.maskHeight ? g_GraphicsSystem.drawTarget.height
                                                                           : m.maskHeight;
  const int rows = targetRows < t.height ? targetRows : t.height;
  const int columns = m.maskWidth < t.width ? m.maskWidth : t.width;
  const size_t rowBytes = static_cast<size_t>(columns) * BytesPerPixel(ImageFormat());
  for (int y = 0; y < rows; ++y)
    std::memset(static_cast<uint8_t*>(locked.pBits) + static_cast<intptr_t>(y) * locked.Pitch, fill ? 0xff : 0,
                rowBytes);
  D3D9Tex_UnlockRect_AnyThread(t.imageTexture, 0, 0);
  return 0;
}

int MaskScreen_D3D9_UploadMaskBits_PF(const IntRect* rect) {
  if (rect == nullptr || g_D3D9MaskTargets.imageTexture == nullptr) return 0;
  IntRect clipped = *rect;
  const IntRect area = g_GraphicsSystem.drawTarget.area;
  Rect_ClipToRect(&clipped, &area);
  clipped = InsideMask(clipped);
  if (clipped.left >= clipped.right || clipped.top >= clipped.bottom) return 0;
  return WriteMaskBits(clipped);
}

int MaskScreen_D3D9_BindRenderTarget_PF() {
  Graphics_Hardware_FlushPendingVertices_PF(0);
  MV1_FlushDeferredDraw();
  if (!D3D9Dev_IsCreated()) return 0;
  IDirect3DSurface9* const target = Graphics_D3D9_DrawTargetSurface();
  IDirect3DSurface9* const mask = MaskScreen_D3D9_DrawSurface(target);
  Graphics_D3D9_StateCache_SetRenderTarget(mask != nullptr ? mask : target, 0);
  Graphics_Hardware_D3D9_ApplyDepthBuffer_PF();
  D3D9StateCache& cache = g_D3D9StateCache;
  const int forced = cache.forceReapply;
  cache.forceReapply = 1;
  Graphics_Hardware_D3D9_ApplyDrawArea_PF();
  cache.forceReapply = forced;
  return 0;
}

int MaskScreen_D3D9_ReleaseTargets_PF() {
  D3D9MaskTargets& t = g_D3D9MaskTargets;
  ForgetBindings(t);
  ReleaseField(t.imageTexture);
  ReleaseScreenSet(&t);
  ForgetBindings(g_D3D9OldMaskTargets);
  ReleaseField(g_D3D9OldMaskTargets.imageTexture);
  ReleaseScreenSet(&g_D3D9OldMaskTargets);
  ForgetBindings({nullptr, nullptr, g_FittedSurface, 0, 0});
  ReleaseField(g_FittedSurface);
  g_FittedDesc = {};
  t = {};
  g_D3D9OldMaskTargets = {};
  g_SavedTarget = nullptr;
  return 0;
}

}  // namespace DiVod
