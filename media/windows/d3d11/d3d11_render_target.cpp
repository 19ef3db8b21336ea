// The draw target and the operations on render targets (see d3d11_render_target.h).
#include "media/graphics/graphics_hardware.h"
#include "media/graphics/rect_clip.h"
#include "media/windows/d3d11/d3d11_render_target.h"

#include <cstring>

#include "media/base/log.h"
#include "media/base/win_api.h"
#include "media/graphics/draw_state_hardware.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_transfer.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/mask_screen.h"
#include "media/graphics/screen_flip.h"
#include "media/graphics/shader_handles.h"
#include "media/image/base_image.h"
#include "media/image/color_value.h"
#include "media/model/model_draw.h"
#include "media/system/window.h"
#include "media/windows/d3d11/d3d11_api.h"
#include "media/windows/d3d11/d3d11_buffers.h"
#include "media/windows/d3d11/d3d11_draw_params.h"
#include "media/windows/d3d11/d3d11_formats.h"
#include "media/windows/d3d11/d3d11_graph_texture.h"
#include "media/windows/d3d11/d3d11_handle_objects.h"
#include "media/windows/d3d11/d3d11_mask.h"
#include "media/windows/d3d11/d3d11_present.h"
#include "media/windows/d3d11/d3d11_shaders.h"
#include "media/windows/d3d11/d3d11_state_cache.h"
#include "media/windows/d3d11/d3d11_target_window.h"
#include "media/windows/d3d11/d3d11_vertex_batch.h"

namespace DiVod {

namespace {

ID3D11Texture2D* g_ReadLockStaging = nullptr;

bool HasDevice() { return g_GraphicsApi.device != nullptr; }

void StandardFlush() {
  Graphics_Hardware_FlushPendingVertices_PF(0);
  MV1_FlushDeferredDraw();
}

D3D11GraphTexture* FirstPiece(const GraphHandleData* graph) {
  if (graph == nullptr || graph->orig == nullptr || graph->orig->pieceCount < 1) return nullptr;
  return D3D11GraphTexture_Of(&graph->orig->pieces[0]);
}

int Mips(const GraphOrigData* orig) { return orig->mipLevelCount > 1 ? orig->mipLevelCount : 1; }

// Whether the texture holds that face and mip level: any other names a subresource past the
// texture, or a copy between levels of different sizes, which the device does not check.
bool TextureHasSubresource(ID3D11Texture2D* texture, int face, int mipLevel) {
  D3D11_TEXTURE2D_DESC desc = {};
  D3D11Texture2D_GetDesc(texture, &desc);
  return face >= 0 && static_cast<UINT>(face) < desc.ArraySize && mipLevel >= 0 &&
         static_cast<UINT>(mipLevel) < desc.MipLevels;
}

DXGI_FORMAT FormatOf(const GraphOrigData* orig) {
  return orig->formatCode >= 0 && orig->formatCode < D3D11ColourFormatCodes ? g_D3D11FormatSet.TextureFormat[orig->formatCode]
                                                                             : DXGI_FORMAT_UNKNOWN;
}

}  // namespace

ID3D11RenderTargetView* Graphics_D3D11_GraphTargetView(const GraphHandleData* graph, int surface, int mipLevel) {
  const D3D11GraphTexture* texture = FirstPiece(graph);
  if (texture == nullptr || texture->RenderTargetViews == nullptr) return nullptr;
  const int mips = Mips(graph->orig);
  const int faces = graph->orig->format.cubeMapFlag ? 6 : 1;
  if (surface < 0 || surface >= faces || mipLevel < 0 || mipLevel >= mips) return nullptr;
  return texture->RenderTargetViews[surface * mips + mipLevel];
}

int Graphics_D3D11_ResolveGraph(GraphHandleData* graph, int surface) {
  const D3D11GraphTexture* piece = FirstPiece(graph);
  if (piece == nullptr || piece->MultisampleTexture == nullptr) return 0;
  return Graphics_D3D11_GraphTexture_ResolveMultisample(
      &graph->orig->pieces[0], static_cast<UINT>(surface * Mips(graph->orig)), FormatOf(graph->orig));
}

namespace {

// As the drop of the draw texture before targets change: no texture stays bound as an input.
void DropDrawTexture() {
  D3D11DrawParams& params = g_D3D11DrawParams;
  if (params.texture != nullptr || g_D3D11StateCache.ForceReapply) {
    if (params.texture != nullptr) params.shaderChoiceDirty = 1;
    params.texture = nullptr;
    params.textureView = nullptr;
    params.textureChanged = 1;
    g_D3D11StateCache.StatesChanged = 1;
  }
}

bool IsScreenNumber(int target) { return target == -2 || target == -3 || target == -4 || target == -16; }

// The objects of a ShadowMap handle that is the draw target, or null.
const D3D11ShadowMapTextures* TargetShadowMap(int target) {
  if (!ShadowMapHandle_IsShadowMap(target)) return nullptr;
  const ShadowMapHandleData* map = ShadowMapHandle_GetRecord(target, 0);
  const D3D11ShadowMapTextures* maps = map != nullptr ? Graphics_D3D11_ShadowMapTexturesOf(map) : nullptr;
  return maps != nullptr && maps->targetView != nullptr ? maps : nullptr;
}

// A graph's depth texture and its depth-stencil view of the mip level; false without one.
bool GraphDepth(const GraphHandleData* graph, int mipLevel, ID3D11Texture2D** texture, ID3D11DepthStencilView** view) {
  const D3D11GraphTexture* piece = graph != nullptr && graph->orig != nullptr ? FirstPiece(graph) : nullptr;
  if (piece == nullptr || piece->DepthTexture == nullptr || piece->DepthStencilViews == nullptr) return false;
  D3D11_TEXTURE2D_DESC desc = {};
  D3D11Texture2D_GetDesc(piece->DepthTexture, &desc);
  const int level = mipLevel >= 0 && mipLevel < static_cast<int>(desc.MipLevels) ? mipLevel : 0;
  *texture = piece->DepthTexture;
  *view = piece->DepthStencilViews[level];
  return true;
}

// While the mask screen texture stands in slot 0 for the target (the mask screen of the target's
// own shape could not be made), a depth buffer of another size than the mask screen would keep the
// device from taking the pair, and drawing would land on whatever was bound before: the mask screen
// is then drawn into without a depth buffer. So is any target whose sample count differs from the
// depth buffer's, a pairing the device refuses too.
int SetDepthBesideTarget(ID3D11Texture2D* texture, ID3D11DepthStencilView* view) {
  const D3D11MaskTargets& mask = g_D3D11MaskTargets;
  const D3D11StateCache& cache = g_D3D11StateCache;
  if (texture != nullptr && cache.renderTargets[0] != nullptr) {
    D3D11_TEXTURE2D_DESC desc = {};
    D3D11Texture2D_GetDesc(texture, &desc);
    const D3D11_TEXTURE2D_DESC& targetDesc = cache.renderTargetDescs[0];
    const bool maskBound = mask.screenTexture != nullptr && cache.renderTargets[0] == mask.screenTexture;
    if ((maskBound && (desc.Width != targetDesc.Width || desc.Height != targetDesc.Height)) ||
        desc.SampleDesc.Count != targetDesc.SampleDesc.Count) {
      texture = nullptr, view = nullptr;
    }
  }
  return Graphics_D3D11_StateCache_SetDepthStencil(texture, view);
}

// The depth buffer that goes with the draw target, bound or not: a shadow map's own; else the
// depth-buffer graph's when it is at least as large as the target graph (for a screen target:
// when it has the screen's size); else the target graph's own, or the default depth buffer when
// the sizes match, or none.
void TargetDepthBuffer(ID3D11Texture2D** texture, ID3D11DepthStencilView** depthView) {
  *texture = nullptr;
  *depthView = nullptr;
  if (const D3D11ShadowMapTextures* maps = TargetShadowMap(g_GraphicsSystem.drawTarget.target)) {
    *texture = maps->depth;
    *depthView = maps->depthView;
    return;
  }
  const D3D11DepthBuffer& screen = g_D3D11DepthBuffer;
  const DrawTargetBlock& target = g_GraphicsSystem.drawTarget;
  const GraphHandleData* graph = target.target > 0 ? GraphHandle_GetRecord(target.target, 0) : nullptr;
  if (graph != nullptr && graph->orig == nullptr) graph = nullptr;
  const GraphHandleData* depth = target.depthBufferGraph > 0 ? GraphHandle_GetRecord(target.depthBufferGraph, 0) : nullptr;
  if (depth != nullptr && depth->orig == nullptr) depth = nullptr;
  if (graph == nullptr) {
    const bool fits = depth != nullptr && depth->width == target.width && depth->height == target.height;
    if (fits && GraphDepth(depth, target.mipLevel, texture, depthView)) return;
    *texture = screen.Texture;
    *depthView = screen.DepthStencilView;
    return;
  }
  if (depth != nullptr && depth->width >= graph->width && depth->height >= graph->height) {
    GraphDepth(depth, target.mipLevel, texture, depthView);
    return;
  }
  if (GraphDepth(graph, target.mipLevel, texture, depthView)) return;
  if (graph->width == screen.Width && graph->height == screen.Height) {
    *texture = screen.Texture;
    *depthView = screen.DepthStencilView;
  }
}

// Binds the depth buffer that goes with the draw target, or the given one beside a target that is
// no shadow map.
int BindTargetDepthBuffer(ID3D11DepthStencilView* view) {
  if (view != nullptr && TargetShadowMap(g_GraphicsSystem.drawTarget.target) == nullptr) {
    ID3D11Resource* resource = nullptr;
    D3D11View_GetResource(view, &resource);
    ID3D11Texture2D* texture = static_cast<ID3D11Texture2D*>(resource);
    SetDepthBesideTarget(texture, view);
    if (resource != nullptr) D3DObj_Release(resource);
    return 0;
  }
  ID3D11Texture2D* texture = nullptr;
  ID3D11DepthStencilView* depthView = nullptr;
  TargetDepthBuffer(&texture, &depthView);
  return SetDepthBesideTarget(texture, depthView);
}

// A transfer through memory writes the texture that a multisampled graph is resolved into: the
// rectangle goes on into the texture it is drawn into, or the next resolve would undo it.
void CarryIntoMultisample(GraphHandleData* graph, const IntRect& rect) {
  const D3D11GraphTexture* piece = graph != nullptr ? FirstPiece(graph) : nullptr;
  if (piece == nullptr || piece->MultisampleTexture == nullptr || piece->ShaderResourceView == nullptr) return;
  ID3D11RenderTargetView* view = Graphics_D3D11_GraphTargetView(graph, 0, 0);
  if (view == nullptr) return;
  const IntRect at = {graph->usePosX + rect.left, graph->usePosY + rect.top, graph->usePosX + rect.right,
                      graph->usePosY + rect.bottom};
  Graphics_D3D11_SimpleBlit(piece->Texture, piece->ShaderResourceView, &at, piece->MultisampleTexture, view, &at, 0,
                            0);
}

}  // namespace

int Graphics_D3D11_ClearTargetRect(ID3D11RenderTargetView* view, const FLOAT colour[4], const D3D11_RECT& asked) {
  if (view == nullptr) return -1;
  ID3D11Resource* resource = nullptr;
  D3D11View_GetResource(view, &resource);
  if (resource == nullptr) return -1;
  ID3D11Texture2D* texture = static_cast<ID3D11Texture2D*>(resource);
  D3D11_TEXTURE2D_DESC desc = {};
  D3D11Texture2D_GetDesc(texture, &desc);
  D3D11_RENDER_TARGET_VIEW_DESC viewDesc = {};
  D3D11RenderTargetView_GetDesc(view, &viewDesc);
  UINT mip = 0, slice = 0;
  if (viewDesc.ViewDimension == D3D11_RTV_DIMENSION_TEXTURE2D) mip = viewDesc.Texture2D.MipSlice;
  if (viewDesc.ViewDimension == D3D11_RTV_DIMENSION_TEXTURE2DARRAY) {
    mip = viewDesc.Texture2DArray.MipSlice;
    slice = viewDesc.Texture2DArray.FirstArraySlice;
  }
  const LONG width = desc.Width >> mip > 0 ? LONG(desc.Width >> mip) : 1;
  const LONG height = desc.Height >> mip > 0 ? LONG(desc.Height >> mip) : 1;
  const D3D11_RECT rect = {asked.left > 0 ? asked.left : 0, asked.top > 0 ? asked.top : 0,
                           asked.right < width ? asked.right : width, asked.bottom < height ? asked.bottom : height};
  int result = 0;
  if (rect.right <= rect.left || rect.bottom <= rect.top) {
  } else if (rect.left == 0 && rect.top == 0 && rect.right == width && rect.bottom == height) {
    D3D11Ctx_ClearRenderTargetView(view, colour);
  } else {
    // A cleared patch of the rectangle's size, copied into place; a multisampled target, which
    // takes no copy of a part, has the patch drawn over the rectangle into every sample.
    const bool multisampled = desc.SampleDesc.Count > 1;
    D3D11_TEXTURE2D_DESC patchDesc = {};
    patchDesc.Width = UINT(rect.right - rect.left);
    patchDesc.Height = UINT(rect.bottom - rect.top);
    patchDesc.MipLevels = patchDesc.ArraySize = 1;
    patchDesc.Format = viewDesc.Format != DXGI_FORMAT_UNKNOWN ? viewDesc.Format : desc.Format;
    patchDesc.SampleDesc.Count = 1;
    patchDesc.Usage = D3D11_USAGE_DEFAULT;
    patchDesc.BindFlags = D3D11_BIND_RENDER_TARGET | (multisampled ? D3D11_BIND_SHADER_RESOURCE : 0);
    ID3D11Texture2D* patch = nullptr;
    ID3D11RenderTargetView* patchView = nullptr;
    ID3D11ShaderResourceView* patchSource = nullptr;
    if (D3D11Dev_CreateTexture2D(&patchDesc, nullptr, &patch) == S_OK &&
        D3D11Dev_CreateRenderTargetView(patch, nullptr, &patchView) == S_OK &&
        (!multisampled || D3D11Dev_CreateShaderResourceView(patch, nullptr, &patchSource) == S_OK)) {
      D3D11Ctx_ClearRenderTargetView(patchView, colour);
      if (multisampled) {
        const IntRect to = {int(rect.left), int(rect.top), int(rect.right), int(rect.bottom)};
        Graphics_D3D11_SimpleBlit(patch, patchSource, nullptr, texture, view, &to, 0, 0);
      } else {
        D3D11Ctx_CopySubresourceRegion(texture, D3D11CalcSubresource(mip, slice, desc.MipLevels), UINT(rect.left),
                                       UINT(rect.top), 0, patch, 0, nullptr);
      }
    } else {
      result = -1;
    }
    if (patchSource != nullptr) D3D11Obj_ReleaseShaderResourceView(patchSource);
    if (patchView != nullptr) D3D11Obj_ReleaseRenderTargetView(patchView);
    if (patch != nullptr) D3D11Obj_ReleaseTexture2D(patch);
  }
  D3DObj_Release(resource);
  return result;
}

namespace {

// Sets the depth to 1.0 over a rectangle of the depth buffer bound beside a target of the given
// size: a clear of the whole view when the rectangle covers it, else a quad drawn with the depth
// range pinned to 1.0, depth always written and no colour target. 0, or -1 when it cannot.
int ClearDepthRect(ID3D11DepthStencilView* view, int width, int height, const D3D11_RECT& asked) {
  const D3D11_RECT rect = {asked.left > 0 ? asked.left : 0, asked.top > 0 ? asked.top : 0,
                           asked.right < width ? asked.right : width, asked.bottom < height ? asked.bottom : height};
  if (rect.right <= rect.left || rect.bottom <= rect.top) return 0;
  if (rect.left == 0 && rect.top == 0 && rect.right == width && rect.bottom == height) {
    D3D11Ctx_ClearDepthStencilView_AnyThread(view, D3D11_CLEAR_DEPTH, 1.0f, 0, 0);
    return 0;
  }
  D3D11_DEPTH_STENCIL_DESC stateDesc = {};
  stateDesc.DepthEnable = TRUE;
  stateDesc.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ALL;
  stateDesc.DepthFunc = D3D11_COMPARISON_ALWAYS;
  stateDesc.StencilReadMask = stateDesc.StencilWriteMask = 0xFF;
  stateDesc.FrontFace = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_COMPARISON_ALWAYS};
  stateDesc.BackFace = stateDesc.FrontFace;
  ID3D11DepthStencilState* state = nullptr;
  if (D3D11Dev_CreateDepthStencilState(&stateDesc, &state) != S_OK) return -1;
  // Corners in clip space, as the simple transfer's vertex shader takes them (x, y and two
  // coordinate pairs that nothing reads).
  struct Corner {
    float x, y, u0, v0, u1, v1;
  };
  auto corner = [&](LONG x, LONG y) {
    return Corner{float(x) / float(width) * 2 - 1, -(float(y) / float(height) * 2 - 1), 0, 0, 0, 0};
  };
  const Corner corners[4] = {corner(rect.left, rect.top), corner(rect.right, rect.top), corner(rect.left, rect.bottom),
                             corner(rect.right, rect.bottom)};
  D3D11VertexBatch& batch = g_D3D11VertexBatch;
  D3D11_MAPPED_SUBRESOURCE mapped = {};
  if (Graphics_D3D11_SharedVertexBuffer_Ensure(int(sizeof(corners))) < 0 ||
      D3D11Ctx_Map(batch.sharedVertexBuffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped) != S_OK) {
    D3D11Obj_ReleaseDepthStencilState(state);
    return -1;
  }
  std::memcpy(mapped.pData, corners, sizeof(corners));
  D3D11Ctx_Unmap(batch.sharedVertexBuffer, 0);
  D3D11Ctx_OMSetRenderTargets(0, nullptr, view);
  const D3D11_VIEWPORT viewport = {0, 0, float(width), float(height), 1.0f, 1.0f};
  D3D11Ctx_RSSetViewports(1, &viewport);
  D3D11Ctx_RSSetState(nullptr);
  D3D11Ctx_OMSetDepthStencilState(state, 0);
  D3D11Ctx_IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
  D3D11Ctx_IASetInputLayout(g_D3D11InputLayouts.simpleTransfer);
  D3D11Ctx_VSSetShader(g_D3D11BaseShaders.simpleTransferVertex, nullptr, 0);
  D3D11Ctx_PSSetShader(nullptr, nullptr, 0);
  const UINT stride = sizeof(Corner), offset = 0;
  D3D11Ctx_IASetVertexBuffers(0, 1, &batch.sharedVertexBuffer, &stride, &offset);
  D3D11Ctx_Draw(4, 0);
  Graphics_D3D11_StateCache_ResendRecordedState();
  D3D11Obj_ReleaseDepthStencilState(state);
  return 0;
}

}  // namespace

D3D11ScreenSource Graphics_D3D11_ScreenSource() {
  const D3D11SubBackBuffer& sub = g_D3D11SubBackBuffer;
  if (sub.Texture != nullptr) {
    // What was drawn into the multisampled texture is read only after a resolve.
    if (sub.MultisampleTexture != nullptr)
      D3D11Ctx_ResolveSubresource(sub.Texture, 0, sub.MultisampleTexture, 0, DXGI_FORMAT_R8G8B8A8_UNORM);
    return {sub.Texture, sub.ShaderView, sub.TargetView};
  }
  const D3D11TargetWindow& main = g_D3D11TargetWindows[g_D3D11MainTargetIndex];
  return {main.BackBuffer, main.BackBufferView, main.BackBufferTarget};
}

int Graphics_D3D11_BindDrawTarget(GraphHandleData* graph, GraphHandleData* previousGraph, void* shadowMap,
                                  ID3D11RenderTargetView* explicitView, int depth) {
  if (!HasDevice()) return -1;
  StandardFlush();
  DropDrawTexture();
  ID3D11ShaderResourceView* none[D3D11PixelResourceSlots] = {};
  Graphics_D3D11_StateCache_SetPSResources(0, D3D11PixelResourceSlots, none);
  Graphics_D3D11_ResolveGraph(previousGraph, g_GraphicsSystem.drawTarget.surfaceIndex);
  ID3D11Texture2D* texture = nullptr;
  ID3D11RenderTargetView* view = nullptr;
  const DrawTargetBlock& target = g_GraphicsSystem.drawTarget;
  // While the mask is in use drawing goes into the mask screen, whatever the target: a rebind
  // (a rebuilt device) that bound the target itself would draw the masked pixels inverted.
  const D3D11MaskTargets& mask = g_D3D11MaskTargets;
  if (g_MaskScreen.useInEffect != 0 && mask.screenTexture != nullptr && mask.screenTarget != nullptr) {
    const D3D11MaskScreen screen = MaskScreen_D3D11_ScreenForTarget();
    Graphics_D3D11_StateCache_SetRenderTarget(0, screen.texture, screen.target);
    BindTargetDepthBuffer(nullptr);
    return 0;
  }
  const D3D11ShadowMapTextures* maps =
      shadowMap != nullptr ? Graphics_D3D11_ShadowMapTexturesOf(static_cast<ShadowMapHandleData*>(shadowMap)) : nullptr;
  if (maps != nullptr && maps->targetView != nullptr) {
    Graphics_D3D11_StateCache_SetRenderTarget(0, maps->colour, maps->targetView);
    Graphics_D3D11_StateCache_SetDepthStencil(maps->depth, maps->depthView);
    return 0;
  }
  if (graph != nullptr && FirstPiece(graph) != nullptr) {
    const D3D11GraphTexture* piece = FirstPiece(graph);
    view = Graphics_D3D11_GraphTargetView(graph, target.surfaceIndex, target.mipLevel);
    texture = piece->MultisampleTexture != nullptr && target.mipLevel == 0 ? piece->MultisampleTexture : piece->Texture;
  } else if (explicitView != nullptr) {
    ID3D11Resource* resource = nullptr;
    D3D11View_GetResource(explicitView, &resource);
    Graphics_D3D11_StateCache_SetRenderTarget(0, static_cast<ID3D11Texture2D*>(resource), explicitView);
    if (resource != nullptr) D3DObj_Release(resource);
    BindTargetDepthBuffer(reinterpret_cast<ID3D11DepthStencilView*>(static_cast<intptr_t>(depth)));
    return 0;
  } else if (g_D3D11SubBackBuffer.TargetView != nullptr) {
    const D3D11SubBackBuffer& sub = g_D3D11SubBackBuffer;
    texture = sub.MultisampleTexture != nullptr ? sub.MultisampleTexture : sub.Texture;
    view = sub.TargetView;
  } else {
    const D3D11TargetWindow& main = g_D3D11TargetWindows[g_D3D11MainTargetIndex];
    texture = main.BackBuffer;
    view = main.BackBufferTarget;
  }
  Graphics_D3D11_StateCache_SetRenderTarget(0, texture, view);
  BindTargetDepthBuffer(nullptr);
  return 0;
}

int Graphics_Hardware_D3D11_ApplyDrawTarget_PF(int, int, int, GraphHandleData* graph, GraphHandleData* previousGraph,
                                               void* shadowMap, void*) {
  return Graphics_D3D11_BindDrawTarget(graph, previousGraph, shadowMap, nullptr, 0);
}

int Graphics_Hardware_D3D11_SetShaderRenderTarget_PF(int slot, int graph, int surface, int mipLevel) {
  GraphicsSystemState& g = g_GraphicsSystem;
  if (!g.shaderSupport || !HasDevice() || slot < 0 || slot >= D3D11MaxRenderTargets) return -1;
  StandardFlush();
  DropDrawTexture();
  GraphHandleData* recorded = g.renderTargetGraph[slot] > 0 ? GraphHandle_GetRecord(g.renderTargetGraph[slot], 0) : nullptr;
  Graphics_D3D11_ResolveGraph(recorded, g.renderTargetSurface[slot]);
  GraphHandleData* record = GraphHandle_GetRecord(graph, 0);
  if (record != nullptr && record->orig != nullptr) {
    if (!record->orig->format.drawableFlag) return -1;
    const D3D11GraphTexture* piece = FirstPiece(record);
    // A face or level the graph lacks has no view: nothing is bound rather than the texture
    // recorded beside no view, which the cache would take as bound.
    ID3D11RenderTargetView* view = Graphics_D3D11_GraphTargetView(record, surface, mipLevel);
    if (piece == nullptr || view == nullptr) return -1;
    Graphics_D3D11_StateCache_SetRenderTarget(slot, piece->Texture, view);
    if (slot == 0) BindTargetDepthBuffer(nullptr);
    return 0;
  }
  g.renderTargetGraph[slot] = g.renderTargetSurface[slot] = g.renderTargetMip[slot] = 0;
  Graphics_D3D11_StateCache_SetRenderTarget(slot, nullptr, nullptr);
  return 0;
}

int Graphics_Hardware_D3D11_ApplyDepthBuffer_PF() {
  if (!HasDevice()) return -1;
  return BindTargetDepthBuffer(nullptr);
}

int Graphics_Hardware_D3D11_OnDrawTargetChanged_PF(int target) {
  WinApi_EnsureLoaded();
  if (target == kDrawTargetFrontScreen) GraphicsSystem_StartFrontScreenTimer_PF();
  return 0;
}

int Graphics_Hardware_D3D11_ClearDrawTargets_PF(const int* area) {
  if (!HasDevice()) return 0;
  const GraphicsSystemState& g = g_GraphicsSystem;
  const FLOAT colour[4] = {g.backgroundRed / 255.0f, g.backgroundGreen / 255.0f, g.backgroundBlue / 255.0f,
                           g.backgroundAlpha / 255.0f};
  const int slots = g.renderTargetSlotCount > 1 ? g.renderTargetSlotCount : 1;
  int result = 0;
  for (int slot = 0; slot < slots && slot < D3D11MaxRenderTargets; ++slot) {
    const int target = slot == 0 ? g.drawTarget.target : g.renderTargetGraph[slot];
    const int surface = slot == 0 ? g.drawTarget.surfaceIndex : g.renderTargetSurface[slot];
    const int mip = slot == 0 ? g.drawTarget.mipLevel : g.renderTargetMip[slot];
    if (target == 0) continue;
    GraphHandleData* graph = target > 0 ? GraphHandle_GetRecord(target, 0) : nullptr;
    if (slot != 0 && graph == nullptr) continue;
    StandardFlush();
    ID3D11RenderTargetView* view = nullptr;
    const ShadowMapHandleData* map =
        slot == 0 && ShadowMapHandle_IsShadowMap(target) ? ShadowMapHandle_GetRecord(target, 0) : nullptr;
    if (graph != nullptr) {
      view = Graphics_D3D11_GraphTargetView(graph, surface, mip);
    } else if (map != nullptr) {
      // A shadow map being drawn into clears its own colour.
      const D3D11ShadowMapTextures* textures = Graphics_D3D11_ShadowMapTexturesOf(map);
      view = textures != nullptr ? textures->targetView : nullptr;
    } else if (target == -6) {
      view = g_D3D11StateCache.renderTargetViews[slot];
    } else {
      view = g_D3D11SubBackBuffer.TargetView != nullptr ? g_D3D11SubBackBuffer.TargetView
                                                        : g_D3D11TargetWindows[g_D3D11MainTargetIndex].BackBufferTarget;
    }
    if (view == nullptr) continue;
    if (area == nullptr) {
      D3D11Ctx_ClearRenderTargetView_AnyThread(view, colour, 0);
      continue;
    }
    // Only the asked part, as the software renderer clears.
    const D3D11_RECT rect = {area[0], area[1], area[2], area[3]};
    if (Graphics_D3D11_ClearTargetRect(view, colour, rect) < 0) result = -1;
  }
  // The depth buffer beside the targets over the same rectangle; while the mask screen is bound
  // without it (another size), the one that goes with the draw target.
  ID3D11DepthStencilView* depth = g_D3D11StateCache.depthStencilView;
  if (depth == nullptr && g_MaskScreen.useInEffect != 0) {
    ID3D11Texture2D* texture = nullptr;
    TargetDepthBuffer(&texture, &depth);
  }
  if (depth != nullptr) {
    StandardFlush();
    const D3D11_RECT whole = {0, 0, g.drawTarget.width, g.drawTarget.height};
    const D3D11_RECT rect = area != nullptr ? D3D11_RECT{area[0], area[1], area[2], area[3]} : whole;
    if (ClearDepthRect(depth, g.drawTarget.width, g.drawTarget.height, rect) < 0) result = -1;
  }
  return result;
}

int Graphics_Hardware_D3D11_FillGraphColor_PF(int graph, int red, int green, int blue, int alpha) {
  if (!HasDevice()) return -1;
  GraphHandleData* record = GraphHandle_GetRecord(graph, 0);
  if (record == nullptr || record->orig == nullptr) return -1;
  if (!record->orig->format.drawableFlag) return 2;
  StandardFlush();
  const FLOAT colour[4] = {red / 255.0f, green / 255.0f, blue / 255.0f, alpha / 255.0f};
  int result = 0;
  for (int index = 0; index < record->drawPieceCount; ++index) {
    const GraphDrawPiece& piece = record->drawPieces[index];
    const D3D11GraphTexture* texture = D3D11GraphTexture_Of(piece.piece);
    if (texture == nullptr || texture->RenderTargetViews == nullptr || texture->RenderTargetViews[0] == nullptr)
      continue;
    // The graph's own rectangle only: graphs derived from the same image keep theirs.
    const D3D11_RECT rect = {piece.sourceX, piece.sourceY, piece.sourceX + piece.width, piece.sourceY + piece.height};
    if (Graphics_D3D11_ClearTargetRect(texture->RenderTargetViews[0], colour, rect) < 0) result = -1;
    // A multisampled graph is filled in the texture it is drawn into; the one it is drawn from
    // takes the fill through its resolve.
    if (texture->MultisampleTexture != nullptr)
      Graphics_D3D11_GraphTexture_ResolveMultisample(piece.piece, 0, FormatOf(record->orig));
  }
  return result;
}

int Graphics_Hardware_D3D11_CopyDrawableRect_PF(int destGraph, GraphHandleData* source, int sourceTarget, int surface,
                                                int mipLevel, int, int, int x1, int y1, int x2, int y2, int destX,
                                                int destY) {
  StandardFlush();
  GraphHandleData* dest = GraphHandle_GetRecord(destGraph, 0);
  if (dest == nullptr || dest->orig == nullptr) return -1;
  const int width = x2 - x1, height = y2 - y1;
  if (dest->orig->format.drawableFlag && surface == 0 && mipLevel == 0 &&
      (source == nullptr || !source->orig->format.cubeMapFlag)) {
    // Drawn on the device whatever the two formats are; a multisampled destination receives it
    // in the texture it is drawn into, which its resolve carries over.
    const D3D11GraphTexture* destTexture = FirstPiece(dest);
    ID3D11Texture2D* sourceTexture = nullptr;
    ID3D11ShaderResourceView* sourceView = nullptr;
    if (source != nullptr) {
      const D3D11GraphTexture* piece = FirstPiece(source);
      Graphics_D3D11_ResolveGraph(source, 0);
      sourceTexture = piece != nullptr ? piece->Texture : nullptr;
      sourceView = piece != nullptr ? piece->ShaderResourceView : nullptr;
    } else {
      const D3D11ScreenSource screen = Graphics_D3D11_ScreenSource();
      sourceTexture = screen.texture;
      sourceView = screen.view;
    }
    ID3D11Texture2D* destDrawn = nullptr;
    if (destTexture != nullptr)
      destDrawn =
          destTexture->MultisampleTexture != nullptr ? destTexture->MultisampleTexture : destTexture->Texture;
    ID3D11RenderTargetView* destView = Graphics_D3D11_GraphTargetView(dest, 0, 0);
    // A texture is not read while it is drawn into, and a source without a view cannot be drawn
    // from: those copies go through memory.
    const bool onDevice = sourceTexture != nullptr && sourceView != nullptr && destDrawn != nullptr &&
                          destView != nullptr && sourceTexture != destTexture->Texture &&
                          sourceTexture != destDrawn;
    if (onDevice) {
      // A graph derived from another lies at its use position inside the shared texture.
      const int offsetX = source != nullptr ? source->usePosX : 0,
                offsetY = source != nullptr ? source->usePosY : 0;
      const IntRect from = {x1 + offsetX, y1 + offsetY, x2 + offsetX, y2 + offsetY};
      const IntRect to = {dest->usePosX + destX, dest->usePosY + destY, dest->usePosX + destX + width,
                          dest->usePosY + destY + height};
      Graphics_D3D11_SimpleBlit(sourceTexture, sourceView, &from, destDrawn, destView, &to, 0, 0);
      // The texture the graph is drawn from takes the copy too.
      Graphics_D3D11_ResolveGraph(dest, 0);
      return 0;
    }
  }
  const IntRect rect = {x1, y1, x2, y2};
  BASEIMAGE copy = {};
  if (DrawScreen_LockRead(&rect, &copy, sourceTarget, surface, mipLevel, 1, 0) < 0) return -1;
  const IntRect whole = {0, 0, width, height};
  GraphImage_TransferBaseImage(&whole, destX, destY, destGraph, &copy, nullptr, 0, 0, 0, 0);
  DrawScreen_UnlockRead();
  CarryIntoMultisample(GraphHandle_GetRecord(destGraph, 0),
                      {destX, destY, destX + width, destY + height});
  return 0;
}

int Graphics_D3D11_Texture_MapForRead(ID3D11Texture2D* texture, int face, int mipLevel, const IntRect* rect,
                                      BASEIMAGE* out, ID3D11Texture2D** staging) {
  StandardFlush();
  *staging = nullptr;
  if (texture == nullptr || !TextureHasSubresource(texture, face, mipLevel)) return -1;
  D3D11_TEXTURE2D_DESC desc = {};
  D3D11Texture2D_GetDesc(texture, &desc);
  const ColorData* format = Graphics_D3D11_GetColorDataOfFormat(desc.Format);
  if (format == nullptr) return -1;
  int width = static_cast<int>(desc.Width), height = static_cast<int>(desc.Height);
  if (mipLevel > 0) Texture_CalcMipLevelSize(width, height, mipLevel, &width, &height);
  const IntRect whole = {0, 0, width, height};
  const IntRect area = rect != nullptr ? *rect : whole;
  D3D11_TEXTURE2D_DESC flat = {};
  flat.Width = static_cast<UINT>(width);
  flat.Height = static_cast<UINT>(height);
  flat.MipLevels = 1;
  flat.ArraySize = 1;
  flat.Format = desc.Format;
  flat.SampleDesc.Count = 1;
  flat.Usage = D3D11_USAGE_DEFAULT;
  ID3D11Texture2D* intermediate = nullptr;
  if (desc.SampleDesc.Count != 1 || desc.MipLevels != 1 || desc.ArraySize != 1) {
    if (D3D11Dev_CreateTexture2D_AnyThread(&flat, nullptr, &intermediate, 0) != S_OK) {
      Log_AddUtf16(u"ダウンサンプリング用テクスチャの作成に失敗しました\n");
      return -1;
    }
    const UINT subresource = desc.MipLevels * face + mipLevel;
    if (desc.SampleDesc.Count != 1) {
      D3D11Ctx_ResolveSubresource(intermediate, 0, texture, subresource, desc.Format);
    } else {
      D3D11Ctx_CopySubresourceRegion(intermediate, 0, 0, 0, 0, texture, subresource, nullptr);
    }
  }
  flat.Usage = D3D11_USAGE_STAGING;
  flat.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  int result = 0;
  D3D11_MAPPED_SUBRESOURCE mapped = {};
  if (D3D11Dev_CreateTexture2D_AnyThread(&flat, nullptr, staging, 0) != S_OK) {
    *staging = nullptr;
    Log_AddUtf16(u"描画対象バッファ読み取り用のテクスチャの作成に失敗しました\n");
    result = -1;
  } else {
    D3D11Ctx_CopyResource(*staging, intermediate != nullptr ? intermediate : texture);
    if (D3D11Ctx_Map(*staging, 0, D3D11_MAP_READ, 0, &mapped) != S_OK) {
      Log_AddUtf16(u"描画対象バッファ読み取り用のテクスチャのマッピングに失敗しました\n");
      D3D11Obj_ReleaseTexture2D(*staging);
      *staging = nullptr;
      result = -1;
    }
  }
  if (intermediate != nullptr) D3D11Obj_ReleaseTexture2D(intermediate);
  if (result < 0) return -1;
  std::memset(out, 0, sizeof(*out));
  out->format = *format;
  out->width = area.right - area.left;
  out->height = area.bottom - area.top;
  out->pitch = static_cast<int32_t>(mapped.RowPitch);
  out->pixels = static_cast<uint8_t*>(mapped.pData) + static_cast<size_t>(area.top) * mapped.RowPitch +
                static_cast<size_t>(area.left) * format->bytesPerPixel;
  return 0;
}

int Graphics_Hardware_D3D11_LockDrawScreenRead_PF(const IntRect* rect, BASEIMAGE* out, GraphHandleData* graph,
                                                  int surface, int mipLevel, int pieceIndex) {
  StandardFlush();
  ID3D11Texture2D* texture = nullptr;
  GraphTexturePiece* piece = nullptr;
  const GraphDrawPiece* drawn = nullptr;
  if (graph != nullptr && graph->orig != nullptr) {
    if (graph->drawPieceCount > 0) {
      if (pieceIndex < 0 || pieceIndex >= graph->drawPieceCount) pieceIndex = 0;
      drawn = &graph->drawPieces[pieceIndex];
      piece = drawn->piece;
    }
    if (piece == nullptr) piece = &graph->orig->pieces[0];
    const D3D11GraphTexture* record = D3D11GraphTexture_Of(piece);
    texture = record != nullptr ? record->Texture : nullptr;
  } else {
    texture = Graphics_D3D11_ScreenSource().texture;
  }
  // A face or level the texture lacks is refused before the device sees it, and the lock held
  // before stays as it was.
  if (texture == nullptr || !TextureHasSubresource(texture, surface, mipLevel)) {
    Log_AddUtf16(u"描画対象バッファのロックに失敗しました\n");
    return -1;
  }
  IntRect area = *rect;
  if (drawn != nullptr) {
    // The rectangle is in the graph's own coordinates: a divided or derived graph, or a graph cut
    // into several textures, lies at its draw piece's place inside that piece's texture.
    const int dx = (drawn->sourceX - drawn->destX) >> mipLevel,
              dy = (drawn->sourceY - drawn->destY) >> mipLevel;
    area = {rect->left + dx, rect->top + dy, rect->right + dx, rect->bottom + dy};
  }
  // What was drawn into the multisampled texture reaches the read only through a resolve.
  if (piece != nullptr) {
    const D3D11GraphTexture* record = D3D11GraphTexture_Of(piece);
    if (record->MultisampleTexture != nullptr)
      Graphics_D3D11_GraphTexture_ResolveMultisample(piece, static_cast<UINT>(surface * Mips(graph->orig)),
                                                     FormatOf(graph->orig));
  }
  Graphics_Hardware_D3D11_UnlockDrawScreenRead_PF();
  if (Graphics_D3D11_Texture_MapForRead(texture, surface, mipLevel, &area, out, &g_ReadLockStaging) < 0) {
    Log_AddUtf16(u"描画対象バッファのロックに失敗しました\n");
    return -1;
  }
  return 0;
}

int Graphics_Hardware_D3D11_UnlockDrawScreenRead_PF() {
  if (g_ReadLockStaging != nullptr) {
    D3D11Obj_ReleaseTexture2D(g_ReadLockStaging);
    g_ReadLockStaging = nullptr;
  }
  return 0;
}

int Graphics_Hardware_D3D11_ReadDrawScreenPixel_PF(int x, int y, uint32_t* colour) {
  StandardFlush();
  const IntRect rect = {x, y, x + 1, y + 1};
  BASEIMAGE copy = {};
  if (DrawScreen_LockRead(&rect, &copy, -1, -1, -1, 1, 0) < 0) return -1;
  int red = 0, green = 0, blue = 0, alpha = 0;
  const ColorData& format = copy.format;
  if (format.floatFlag) {
    float channels[4] = {0, 0, 0, 0};
    if (format.channelBits == 16 || format.channelBits == 32) {
      for (int c = 0; c < 4; ++c) {
        if (c > 0 && c >= format.channelCount) {
          channels[c] = 1.0f;
        } else if (format.channelBits == 16) {
          uint16_t half;
          std::memcpy(&half, copy.pixels + c * 2, 2);
          channels[c] = Color_HalfToFloat(half);
        } else {
          std::memcpy(&channels[c], copy.pixels + c * 4, 4);
        }
      }
    }
    int* outs[4] = {&red, &green, &blue, &alpha};
    for (int c = 0; c < 4; ++c) {
      const float value = channels[c];
      *outs[c] = value <= 0.0f ? 0 : value >= 1.0f ? 255 : static_cast<int>(value * 255.0f);
    }
  } else if (format.colorBitDepth == 16) {
    uint16_t value;
    std::memcpy(&value, copy.pixels, 2);
    ColorData_UnpackColor(&format, value, &red, &green, &blue, &alpha);
  } else if (format.colorBitDepth == 32) {
    uint32_t value;
    std::memcpy(&value, copy.pixels, 4);
    ColorData_UnpackColor(&format, value, &red, &green, &blue, &alpha);
  }
  DrawScreen_UnlockRead();
  *colour = 0xFF000000u | uint32_t(red) << 16 | uint32_t(green) << 8 | uint32_t(blue);
  return 0;
}

int Graphics_Hardware_D3D11_RefreshDrawTargetAlpha_PF() {
  GraphicsSystemState& g = g_GraphicsSystem;
  int value = 1;
  for (int slot = 1; slot < 8; ++slot) {
    if (g.renderTargetGraph[slot] != 0) value = 0;
  }
  const int target = g.drawTarget.target;
  if (IsScreenNumber(target)) value = 0;
  if (value) {
    const GraphHandleData* graph = target > 0 ? GraphHandle_GetRecord(target, 0) : nullptr;
    value = graph != nullptr && graph->orig != nullptr && graph->orig->format.alphaChannelFlag &&
                    graph->orig->format.hardwareFlag
                ? 1
                : 0;
  }
  if (value != g.drawTargetAlpha) {
    g.drawTargetAlpha = value;
    g_D3D11DrawParams.shaderChoiceDirty = 1;
    g.drawSettings.changed = 1;
  }
  return 0;
}

}  // namespace DiVod
