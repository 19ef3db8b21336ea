/*
 * Keeps a swap chain with its back buffer views for each output window, in a fixed table whose
 * index serves as the handle, and one depth buffer. An entry is built in two steps, first the swap
 * chain and its output, then the views on buffer 0. Resizing and rebuilding take the back buffer
 * out of the state cache, drop the references to it, make new buffers and bind them to the same
 * slot. Creating a swap chain also settles the multisample settings in the graphics state, which
 * the depth buffer reads, so the depth buffer has to be created afterwards. Functions return a
 * negative value on failure.
 */
#include "media/windows/d3d11/d3d11_target_window.h"

#include "media/base/log.h"
#include "media/graphics/graphics_stand_in.h"
#include "media/graphics/graphics_system.h"
#include "media/system/window.h"
#include "media/windows/d3d11/d3d11_api.h"
#include "media/windows/d3d11/d3d11_formats.h"
#include "media/windows/d3d11/d3d11_state_cache.h"

namespace DiVod {

// Entries never move, so an index stays valid until its window is released. Releasing can leave
// gaps, and InUse tells which entries count.
D3D11TargetWindow g_D3D11TargetWindows[D3D11MaxTargetWindows] = {};
// Must equal the number of entries with InUse set: the search in GetOrCreate stops after that
// many, and the scan for a free entry relies on it to end.
int g_D3D11TargetWindowCount = 0;
int g_D3D11MainTargetIndex = 0;
// The full-screen state last set by swap chain creation or SetFullscreen, which does nothing if
// the wanted state equals it.
int g_D3D11MainTargetFullScreen = 0;
D3D11DepthBuffer g_D3D11DepthBuffer = {};

namespace {

// Used for creation and for resizing alike, because ResizeBuffers replaces the flags of the swap
// chain.
constexpr UINT kSwapChainFlags = DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;
// Shader input is needed for the shader resource view that SetupBuffers makes on the back buffer.
constexpr UINT kBufferUsage = DXGI_USAGE_SHADER_INPUT | DXGI_USAGE_RENDER_TARGET_OUTPUT;

bool ValidIndex(int index) { return index >= 0 && index < D3D11MaxTargetWindows; }

// With a resolution policy of 0 even the full-screen mode gets a windowed swap chain, so the
// display mode is not changed through DXGI.
bool ExclusiveFullScreen() {
  return Window_IsWindowedMode() == 0 && ScreenMode_GetFullScreenResolutionPolicy() != 0;
}

template <typename T>
void ReleasePlain(T*& object) {
  if (object != nullptr) {
    D3DObj_Release(object);
    object = nullptr;
  }
}

// The target must be an element of the table, since its index is found by address. Window,
// IsMainTarget and InUse are kept, which lets Rebuild use the entry again. Released pointers
// become null, so a second call after a failed creation does nothing more.
void ReleaseEverything(D3D11TargetWindow& target) {
  for (int index = 0; index < D3D11MaxTargetWindows; ++index) {
    if (&g_D3D11TargetWindows[index] == &target) Graphics_D3D11_TargetWindow_ReleaseBuffers(index);
  }
  ReleasePlain(target.Output);
  ReleasePlain(target.Output1);
  ReleasePlain(target.SwapChain);
}

// The render-target slot that holds the back buffer, unbound; -1 when it is not bound.
int UnbindBackBuffer(const D3D11TargetWindow& target) {
  // Without this test a null back buffer would match the first empty render-target slot.
  if (target.BackBuffer == nullptr) return -1;
  for (int slot = 0; slot < D3D11MaxRenderTargets; ++slot) {
    if (g_D3D11StateCache.renderTargets[slot] == target.BackBuffer) {
      Graphics_D3D11_StateCache_SetRenderTarget(slot, nullptr, nullptr);
      return slot;
    }
  }
  return -1;
}

// Has to run after SetupBuffers, because it binds the new buffer and view; a slot of -1 means the
// old one was not bound.
void RebindBackBuffer(const D3D11TargetWindow& target, int slot) {
  if (slot >= 0) Graphics_D3D11_StateCache_SetRenderTarget(slot, target.BackBuffer, target.BackBufferTarget);
}

}  // namespace

// Returns the index of the window's entry, or builds one. For a window that already has an entry,
// isMainTarget is ignored.
int Graphics_D3D11_TargetWindow_GetOrCreate(HWND window, int isMainTarget) {
  int seen = 0, freeSlot = -1;
  // The loop ends once all used entries were seen, so it may stop before reaching a free one. With
  // entries 0 and 1 in use it ends at index 2 with freeSlot still -1; with only entry 1 in use it
  // notes slot 0 on the way.
  for (int index = 0; index < D3D11MaxTargetWindows && seen < g_D3D11TargetWindowCount; ++index) {
    const D3D11TargetWindow& target = g_D3D11TargetWindows[index];
    if (!target.InUse) {
      freeSlot = index;
      continue;
    }
    ++seen;
    if (target.SwapChainDesc.OutputWindow == window) return index;
  }
  if (g_D3D11TargetWindowCount >= D3D11MaxTargetWindows) return -1;
  if (freeSlot < 0) {
    // The count is below the table size here, so a free entry exists and the scan ends inside the
    // table.
    for (freeSlot = 0; g_D3D11TargetWindows[freeSlot].InUse; ++freeSlot) {
    }
  }
  D3D11TargetWindow& target = g_D3D11TargetWindows[freeSlot];
  target = {};
  target.Window = window;
  target.IsMainTarget = isMainTarget;
  if (Graphics_D3D11_TargetWindow_CreateSwapChain(freeSlot) < 0 ||
      Graphics_D3D11_TargetWindow_SetupBuffers(freeSlot) < 0) {
    // InUse is set only after both steps succeed, so a failed entry remains free and the count is
    // unchanged.
    ReleaseEverything(target);
    return -1;
  }
  target.InUse = 1;
  ++g_D3D11TargetWindowCount;
  return freeSlot;
}

// Expects target.Window to be set and the entry to hold no swap chain, since the pointers are
// overwritten. On failure it releases what it made.
int Graphics_D3D11_TargetWindow_CreateSwapChain(int index) {
  if (!ValidIndex(index)) return -1;
  D3D11TargetWindow& target = g_D3D11TargetWindows[index];
  GraphicsSystemState& gs = g_GraphicsSystem;
  int width = gs.screenWidth, height = gs.screenHeight;
  const bool fullScreen = ExclusiveFullScreen();
  // In exclusive mode the size of the chosen display mode replaces the screen size from the
  // graphics state.
  if (fullScreen) {
    FullScreen_ChooseDisplayMode();
    FullScreen_GetChosenSize(&width, &height);
    Log_AddFormatWide(L"[フルスクリーンモード %dx%d]", width, height);
  } else {
    const WindowRect& client = Window_State().clientScreenRect;
    Log_AddFormatWide(L"[ウインドウモード %dx%d ( %d, %d )-( %d, %d )]", width, height, client.left, client.top,
                      client.right, client.bottom);
  }
  target.ExclusiveFullScreen = fullScreen ? 1 : 0;
  g_D3D11MainTargetFullScreen = fullScreen ? 1 : 0;

  UINT count = 1, quality = 0;
  // The check gets both values by pointer, so the pair used below is what it leaves there. Below
  // feature level 10.0, or without a request for several samples, one sample with quality 0 is
  // used.
  if (gs.multisampleCount > 1 && D3D11Dev_GetFeatureLevel() >= D3D_FEATURE_LEVEL_10_0) {
    count = static_cast<UINT>(gs.multisampleCount);
    quality = static_cast<UINT>(gs.multisampleQuality);
    D3D11Dev_CheckMultisampleParams(DXGI_FORMAT_R8G8B8A8_UNORM, &count, &quality, 0);
  }
  // Written back because the depth buffer takes its sample count from here, and D3D11 needs colour
  // and depth targets with equal sample settings.
  gs.multisampleCount = static_cast<int>(count);
  gs.multisampleQuality = static_cast<int>(quality);
  // A refresh rate of 0 counts as not set and becomes 60/1.
  const DXGI_RATIONAL refresh = {static_cast<UINT>(gs.refreshRate != 0 ? gs.refreshRate : 60), 1};

  HRESULT result;
  const bool chain1 = g_GraphicsApi.factory2 != nullptr;
  if (chain1) {
    Log_AddUtf16(L"IDXGISwapChain2 を作成します.... ");
    DXGI_SWAP_CHAIN_DESC1 desc = {};
    desc.Width = static_cast<UINT>(width);
    desc.Height = static_cast<UINT>(height);
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc = {count, quality};
    desc.BufferUsage = kBufferUsage;
    desc.BufferCount = 2;
    desc.Scaling = DXGI_SCALING_STRETCH;
    // The flip-model effects do not accept multisampled back buffers, and count can be above 1
    // here.
    desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
    desc.Flags = kSwapChainFlags;
    DXGI_SWAP_CHAIN_FULLSCREEN_DESC fullScreenDesc = {};
    fullScreenDesc.RefreshRate = refresh;
    fullScreenDesc.Windowed = fullScreen ? FALSE : TRUE;
    IDXGISwapChain1* chain = nullptr;
    result = DXGIFactory_CreateSwapChainForHwnd(g_GraphicsApi.device, target.Window, &desc, &fullScreenDesc, nullptr,
                                                &chain);
    target.SwapChain = chain;
  } else {
    Log_AddUtf16(L"IDXGISwapChain を作成します.... ");
    DXGI_SWAP_CHAIN_DESC desc = {};
    desc.BufferDesc.Width = static_cast<UINT>(width);
    desc.BufferDesc.Height = static_cast<UINT>(height);
    desc.BufferDesc.RefreshRate = refresh;
    desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc = {count, quality};
    desc.BufferUsage = kBufferUsage;
    desc.BufferCount = 2;
    desc.OutputWindow = target.Window;
    desc.Windowed = fullScreen ? FALSE : TRUE;
    desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
    desc.Flags = kSwapChainFlags;
    result = DXGIFactory_CreateSwapChain(&desc, &target.SwapChain);
  }
  // Success is judged by the pointer for both ways of creation; the result code only goes to the
  // log.
  if (target.SwapChain == nullptr) {
    Log_AddFormatWide(L"失敗 エラーコード：0x%08x", static_cast<unsigned>(result));
    ReleaseEverything(target);
    return -1;
  }
  // Keeps DXGI from reacting to Alt+Enter and window changes on its own, so the full-screen state
  // does not change behind the flags kept here.
  DXGIFactory_MakeWindowAssociation(target.Window, DXGI_MWA_NO_WINDOW_CHANGES | DXGI_MWA_NO_ALT_ENTER);
  Log_AddUtf16(L"成功\n");
  Log_AddFormatWide(chain1 ? L"IDXGIFactory2->CreateSwapChainForHwnd の戻り値：0x%08x"
                           : L"IDXGIFactory->CreateSwapChain の戻り値：0x%08x",
                    static_cast<unsigned>(result));
  // Read back from the swap chain, because GetOrCreate and Release find an entry by the
  // OutputWindow in this description.
  D3DObj_GetDesc(target.SwapChain, &target.SwapChainDesc);
  Log_AddUtf16(L"IDXGIOutput を取得します.... ");
  result = DXGISwapChain_GetContainingOutput(target.SwapChain, &target.Output);
  if (result < 0 || target.Output == nullptr) {
    Log_AddFormatWide(L"失敗 エラーコード：0x%08x", static_cast<unsigned>(result));
    ReleaseEverything(target);
    return -1;
  }
  void* output1 = nullptr;
  // IDXGIOutput1 is optional: if the query fails, Output1 stays null and creation still succeeds,
  // so users of Output1 have to test it.
  g_D3D11Calls.QueryInterface(target.Output, __uuidof(IDXGIOutput1), &output1);
  target.Output1 = static_cast<IDXGIOutput1*>(output1);
  Log_AddUtf16(L"成功\n");
  return 0;
}

// Needs a swap chain and an entry whose old buffers are released. After a failure the pointers
// obtained so far remain in the entry until ReleaseBuffers is called.
int Graphics_D3D11_TargetWindow_SetupBuffers(int index) {
  if (!ValidIndex(index)) return -1;
  D3D11TargetWindow& target = g_D3D11TargetWindows[index];
  void* buffer = nullptr;
  if (DXGISwapChain_GetBuffer(target.SwapChain, 0, __uuidof(ID3D11Texture2D), &buffer) < 0) {
    Log_AddUtf16(L"スワップチェインのバッファの ID3D11Texture2D の取得に失敗しました\n");
    return -1;
  }
  target.BackBuffer = static_cast<ID3D11Texture2D*>(buffer);
  D3D11Texture2D_GetDesc(target.BackBuffer, &target.BackBufferDesc);
  if (D3D11Dev_CreateShaderResourceView(target.BackBuffer, nullptr, &target.BackBufferView) < 0) {
    Log_AddUtf16(L"スワップチェインのバッファの ID3D11ShaderResourceView の作成に失敗しました\n");
    return -1;
  }
  if (D3D11Dev_CreateRenderTargetView(target.BackBuffer, nullptr, &target.BackBufferTarget) < 0) {
    Log_AddUtf16(L"スワップチェインのバッファの ID3D11RenderTargetView の作成に失敗しました\n");
    return -1;
  }
  return 0;
}

int Graphics_D3D11_TargetWindow_ReleaseBuffers(int index) {
  if (!ValidIndex(index)) return -1;
  D3D11TargetWindow& target = g_D3D11TargetWindows[index];
  if (target.BackBufferView != nullptr) {
    D3D11Obj_ReleaseShaderResourceView(target.BackBufferView);
    target.BackBufferView = nullptr;
  }
  if (target.BackBufferTarget != nullptr) {
    // The state cache has to drop the view before it is released, or it would keep a pointer to a
    // dead object.
    Graphics_D3D11_StateCache_ForgetRenderTargetView(target.BackBufferTarget);
    D3D11Obj_ReleaseRenderTargetView(target.BackBufferTarget);
    target.BackBufferTarget = nullptr;
  }
  if (target.BackBuffer != nullptr) {
    D3D11Obj_ReleaseTexture2D(target.BackBuffer);
    target.BackBuffer = nullptr;
  }
  return 0;
}

// DXGI reads a zero size as the window's client size, so zero is refused, before anything is
// released. If a later step fails, the back buffer stays unbound.
int Graphics_D3D11_TargetWindow_ResizeBuffers(int index, int width, int height) {
  if (!ValidIndex(index) || width == 0 || height == 0) return -1;
  D3D11TargetWindow& target = g_D3D11TargetWindows[index];
  // Must come before ReleaseBuffers, which clears the pointer that the slot search compares with.
  const int slot = UnbindBackBuffer(target);
  // ResizeBuffers fails while references to the old buffers remain, so the views and the texture
  // go first.
  Graphics_D3D11_TargetWindow_ReleaseBuffers(index);
  // The buffers keep the swap chain's mode-switch flag: without it a later full-screen switch
  // would change the display mode no more.
  if (DXGISwapChain_ResizeBuffers(target.SwapChain, 2, static_cast<UINT>(width), static_cast<UINT>(height),
                                  DXGI_FORMAT_R8G8B8A8_UNORM, kSwapChainFlags) < 0) {
    Log_AddUtf16(L"バックバッファのサイズ変更に失敗しました\n");
    return -1;
  }
  if (Graphics_D3D11_TargetWindow_SetupBuffers(index) < 0) return -1;
  RebindBackBuffer(target, slot);
  return 0;
}

// Makes a new swap chain for the same window and index, reading size, window mode and sample
// settings afresh.
int Graphics_D3D11_TargetWindow_Rebuild(int index) {
  if (!ValidIndex(index)) return -1;
  D3D11TargetWindow& target = g_D3D11TargetWindows[index];
  const int slot = UnbindBackBuffer(target);
  // DXGI requires a swap chain to leave full screen before its last reference is released.
  if (target.ExclusiveFullScreen && target.SwapChain != nullptr) {
    DXGISwapChain_SetFullscreenState(target.SwapChain, FALSE, nullptr);
  }
  ReleaseEverything(target);
  if (Graphics_D3D11_TargetWindow_CreateSwapChain(index) < 0) {
    ReleaseEverything(target);
    return -1;
  }
  if (Graphics_D3D11_TargetWindow_SetupBuffers(index) < 0) return -1;
  RebindBackBuffer(target, slot);
  return 0;
}

int Graphics_D3D11_TargetWindow_Release(HWND window, int index) {
  // A given window overrides the index; the index is used only with a null window. An unknown
  // window ends in -1.
  if (window != nullptr) {
    index = -1;
    for (int i = 0; i < D3D11MaxTargetWindows; ++i) {
      if (g_D3D11TargetWindows[i].InUse && g_D3D11TargetWindows[i].SwapChainDesc.OutputWindow == window) {
        index = i;
        break;
      }
    }
  }
  // The InUse test also keeps a second release from lowering the count again.
  if (!ValidIndex(index) || !g_D3D11TargetWindows[index].InUse) return -1;
  D3D11TargetWindow& target = g_D3D11TargetWindows[index];
  ReleaseEverything(target);
  target.InUse = 0;
  --g_D3D11TargetWindowCount;
  return 0;
}

int Graphics_D3D11_TargetWindow_SetFullscreen(int fullScreen) {
  D3D11TargetWindow& main = g_D3D11TargetWindows[g_D3D11MainTargetIndex];
  const int wanted = fullScreen ? 1 : 0;
  if (main.SwapChain == nullptr || wanted == g_D3D11MainTargetFullScreen) return 0;
  // DXGI takes an output only when entering full screen; it must be null when leaving.
  DXGISwapChain_SetFullscreenState(main.SwapChain, wanted ? TRUE : FALSE, wanted ? main.Output : nullptr);
  g_D3D11MainTargetFullScreen = wanted;
  return 0;
}

int Graphics_D3D11_DepthBuffer_Release() {
  D3D11DepthBuffer& depth = g_D3D11DepthBuffer;
  if (depth.DepthStencilView != nullptr) {
    D3D11Obj_ReleaseDepthStencilView(depth.DepthStencilView);
    depth.DepthStencilView = nullptr;
  }
  if (depth.Texture != nullptr) {
    D3D11Obj_ReleaseTexture2D(depth.Texture);
    depth.Texture = nullptr;
  }
  return 0;
}

int Graphics_D3D11_DepthBuffer_Create() {
  if (g_GraphicsApi.device == nullptr) return -1;
  // The old buffer goes first, so after a failed creation the previous one is gone too.
  Graphics_D3D11_DepthBuffer_Release();
  Log_AddUtf16(L"深度バッファを作成します.... ");
  D3D11DepthBuffer& depth = g_D3D11DepthBuffer;
  const GraphicsSystemState& gs = g_GraphicsSystem;
  depth.Width = gs.screenWidth;
  depth.Height = gs.screenHeight;
  // A stored count of 0 or 1 gives one sample with quality 0; a count of 4 is used with the stored
  // quality.
  const UINT count = gs.multisampleCount > 1 ? static_cast<UINT>(gs.multisampleCount) : 1;
  D3D11_TEXTURE2D_DESC desc = {};
  desc.Width = static_cast<UINT>(depth.Width);
  desc.Height = static_cast<UINT>(depth.Height);
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = g_D3D11FormatSet.DepthTextureFormat[0];
  desc.SampleDesc = {count, count > 1 ? static_cast<UINT>(gs.multisampleQuality) : 0};
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
  if (D3D11Dev_CreateTexture2D(&desc, nullptr, &depth.Texture) != S_OK) {
    Log_AddUtf16(L"深度バッファ用 Texture2D の作成に失敗しました\n");
    return -1;
  }
  D3D11_DEPTH_STENCIL_VIEW_DESC view = {};
  view.Format = g_D3D11FormatSet.DepthStencilViewFormat[0];
  // The view dimension has to match the texture: a multisampled texture needs the TEXTURE2DMS
  // form.
  view.ViewDimension = count <= 1 ? D3D11_DSV_DIMENSION_TEXTURE2D : D3D11_DSV_DIMENSION_TEXTURE2DMS;
  if (D3D11Dev_CreateDepthStencilView(depth.Texture, &view, &depth.DepthStencilView) != S_OK) {
    Log_AddUtf16(L"深度バッファ用 DepthStencilView の作成に失敗しました\n");
    return -1;
  }
  Graphics_D3D11_StateCache_SetDepthStencil(depth.Texture, depth.DepthStencilView);
  // New texture contents are undefined, so depth starts at 1.0, the far end; the stencil part is
  // not cleared.
  D3D11Ctx_ClearDepthStencilView(depth.DepthStencilView, D3D11_CLEAR_DEPTH, 1.0f, 0);
  Log_AddUtf16(L"成功\n");
  return 0;
}

}  // namespace DiVod
