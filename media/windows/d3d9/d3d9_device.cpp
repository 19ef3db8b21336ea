/*
 * Brings up Direct3D 9 and records what the adapter can do. D3D9_CreateInterface must succeed
 * first; Graphics_D3D9_CreateDeviceAndProbe then creates the device through
 * D3D9Dev_CreateForScreen, with fallbacks, takes the back buffer, reads the caps, fills the
 * texture-format table and times two ways of reading the back buffer. Results go to g_D3D9Renderer
 * and g_GraphicsSystem, device and interface pointers to g_D3D9Api. The back-buffer format has to
 * be known before the format table and the lock test, because their queries and surfaces use it.
 * Multisample fitting stands apart and only adjusts the caller's count and quality.
 */
#include "media/windows/d3d9/d3d9_device.h"

#include <cstring>

#include "media/base/log.h"
#include "media/base/main_thread_call.h"
#include "media/base/win_api.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/screen_mode.h"
#include "media/soft/mem_image.h"
#include "media/system/system_time.h"
#include "media/system/window.h"
#include "media/windows/d3d9/d3d9_api.h"
#include "media/windows/d3d9/d3d9_ddraw7.h"
#include "media/windows/d3d9/d3d9_startup.h"
#include "media/windows/d3d9/d3d9_state_cache.h"

namespace DiVod {

D3D9RendererGlobals g_D3D9Renderer = {};

// The lock test reads its clock through this pointer, so another counter can be put in its place.
// Its readings must be in the unit System_PerfCountToNs converts from.
D3D9CounterFunction g_D3D9LockProbeCounter = System_GetPerfCounter;

namespace {

// displayIndex counts only once a display was chosen; until then the default adapter is used.
UINT Adapter() {
  const GraphicsSystemState& g = g_GraphicsSystem;
  return g.displayChosen ? static_cast<UINT>(g.displayIndex) : D3DADAPTER_DEFAULT;
}

// Full screen with policy 0 is not exclusive: it runs on a windowed device that covers the display
// mode's size, so tests for a real mode change must use this and not the windowed flag alone.
bool ExclusiveFullScreen() { return !Window_IsWindowedMode() && ScreenMode_GetFullScreenResolutionPolicy() != 0; }

// Sets the screen depth and the default colour type of memory images together, so that the two
// cannot drift apart. Any depth other than 32 gives 16-bit images.
void SetScreenBits(int bits) {
  g_GraphicsSystem.colorBits = bits;
  MemImg_SetDefaultColorType(bits == 32 ? MemImgColor_32 : MemImgColor_16);
}

// Every format not listed counts as 4 bytes, which fits the 32-bit back buffers. A wider or
// narrower format must be added here before CopyRows can be used with it, since the row length
// comes from this value.
int BytesPerPixel(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
      return 2;
    default:
      return 4;
  }
}

// ---------------------------------------------------------------------------------------------
// Device for the screen.

HRESULT CreateDevice(bool ex, DWORD flags, D3DPRESENT_PARAMETERS* parameters, D3DDISPLAYMODEEX* mode) {
  const HWND focus = static_cast<HWND>(Window_GetMainHandle());
  if (ex) {
    IDirect3DDevice9Ex* device = nullptr;
    const HRESULT result =
        g_D3D9Calls.CreateDeviceEx(Adapter(), D3DDEVTYPE_HAL, focus, flags, parameters, mode, &device);
    // IDirect3DDevice9Ex derives from IDirect3DDevice9, so both pointers name one object holding
    // one reference; it must be released once, not once per pointer. On failure neither pointer is
    // changed.
    if (result == D3D_OK) {
      g_D3D9Api.deviceEx = device;
      g_D3D9Api.device = device;
    }
    return result;
  }
  IDirect3DDevice9* device = nullptr;
  const HRESULT result = g_D3D9Calls.CreateDevice(Adapter(), D3DDEVTYPE_HAL, focus, flags, parameters, &device);
  if (result == D3D_OK) g_D3D9Api.device = device;
  return result;
}

}  // namespace

// Doubles from 1 until the size is reached: 300 gives 512, 256 stays 256, and zero or a negative
// size gives 1. The size may be at most 1 << 30, the largest power of two an int holds.
int D3D9_PowerOfTwoNotBelow(int size) {
  int power = 1;
  while (power < size) power <<= 1;
  return power;
}

int D3D9_CreateInterface() {
  D3D9_ReleaseInterface();
  // Both pointers must be null here: the test for the plain interface further down reads direct3d9
  // to learn whether the Ex path succeeded.
  g_D3D9Api.direct3d9 = nullptr;
  g_D3D9Api.direct3d9Ex = nullptr;
  if (!g_D3D9Api.no9Ex) {
    Log_AddUtf16(L"IDirect3D9Ex オブジェクトを取得します.... ");
    // Looked up by name because systems before Windows Vista do not export it. A missing export or
    // a failed call is no error; it just leads on to Direct3DCreate9.
    if (FARPROC create9Ex = g_D3D9Calls.GetProcAddress(g_D3D9Api.d3d9Module, "Direct3DCreate9Ex")) {
      IDirect3D9Ex* direct3d9Ex = nullptr;
      if (g_D3D9Calls.CallCreate9Ex(create9Ex, D3D_SDK_VERSION, &direct3d9Ex) == S_OK && direct3d9Ex != nullptr) {
        // As with the device, both pointers share one object and one reference. A non-null
        // direct3d9Ex is also what makes D3D9Dev_CreateForScreen ask for an Ex device.
        g_D3D9Api.direct3d9Ex = direct3d9Ex;
        g_D3D9Api.direct3d9 = direct3d9Ex;
      }
    }
  }
  if (g_D3D9Api.direct3d9 == nullptr) {
    Log_AddUtf16(L"IDirect3D9 オブジェクトを取得します.... ");
    FARPROC create9 = g_D3D9Calls.GetProcAddress(g_D3D9Api.d3d9Module, "Direct3DCreate9");
    if (create9 == nullptr) {
      Log_AddUtf16(L"Direct3DCreate9 APIのアドレス取得に失敗しました\n");
      return -1;
    }
    g_D3D9Api.direct3d9 = g_D3D9Calls.CallCreate9(create9, D3D_SDK_VERSION);
    if (g_D3D9Api.direct3d9 == nullptr) {
      Log_AddUtf16(L"IDirect3D9 オブジェクトの取得に失敗しました\n");
      return -1;
    }
  }
  Log_AddUtf16(L"成功\n");
  return 0;
}

int D3D9Dev_CreateForScreen() {
  GraphicsSystemState& g = g_GraphicsSystem;
  // Zeroed so that fields a branch does not set keep a valid default; a windowed device, for
  // example, needs a full-screen refresh rate of 0.
  D3DPRESENT_PARAMETERS parameters = {};
  D3DDISPLAYMODEEX mode = {};
  const bool exclusive = ExclusiveFullScreen();
  if (exclusive) {
    // Has to run before the fullScreen fields are read below, as they describe the mode it picks.
    FullScreen_ChooseDisplayMode();
    D3DFORMAT format;
    if (g.fullScreenBits == 16) {
      // A 16-bit mode is 5-6-5 where the adapter lists such modes, otherwise 5-5-5.
      format = g_D3D9Calls.D3D9GetAdapterModeCount(Adapter(), D3DFMT_R5G6B5) != 0 ? D3DFMT_R5G6B5 : D3DFMT_X1R5G5B5;
    } else if (g.fullScreenBits == 32) {
      format = D3DFMT_X8R8G8B8;
    } else {
      Log_AddUtf16(L"非対応のバックバッファービット深度が指定されました\n");
      return -1;
    }
    parameters.BackBufferWidth = static_cast<UINT>(g.fullScreenWidth);
    parameters.BackBufferHeight = static_cast<UINT>(g.fullScreenHeight);
    parameters.BackBufferFormat = format;
    parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    parameters.Windowed = FALSE;
    parameters.FullScreen_RefreshRateInHz = static_cast<UINT>(g.fullScreenRefresh);
    // CreateDeviceEx takes the full-screen mode a second time in this structure, and its size,
    // rate and format have to agree with the present parameters. It is therefore filled from them
    // and not from the globals.
    mode.Size = sizeof(mode);
    mode.Width = parameters.BackBufferWidth;
    mode.Height = parameters.BackBufferHeight;
    mode.RefreshRate = parameters.FullScreen_RefreshRateInHz;
    mode.Format = format;
    mode.ScanLineOrdering = D3DSCANLINEORDERING_PROGRESSIVE;
    Log_AddFormatWide(L"画面解像度を %u x %u  リフレッシュレートを %dHz に変更します", mode.Width, mode.Height,
                      g.fullScreenRefresh);
    Window_SetAeroEnabled(0);
    WinApi_EnsureLoaded();
    if (WinApi.DwmEnableComposition != nullptr) Log_AddUtf16(L"Desktop Window Manager を無効にしました\n");
  } else {
    D3DDISPLAYMODE desktop = {};
    g_D3D9Calls.D3D9GetAdapterDisplayMode(0, &desktop);
    // A windowed back buffer takes the desktop's format, so presenting needs no colour conversion.
    // The requested colour depth gives way to the desktop's further down.
    parameters.BackBufferFormat = desktop.Format;
    parameters.Windowed = TRUE;
    // The copy swap effect works with exactly one back buffer, which is the count set below for
    // both modes.
    parameters.SwapEffect = D3DSWAPEFFECT_COPY;
    // A real window gets the size of the program's screen; full screen on a windowed device gets
    // the size of the chosen display mode instead.
    if (Window_IsWindowedMode()) {
      parameters.BackBufferWidth = static_cast<UINT>(g.screenWidth);
      parameters.BackBufferHeight = static_cast<UINT>(g.screenHeight);
    } else {
      FullScreen_ChooseDisplayMode();
      parameters.BackBufferWidth = static_cast<UINT>(g.fullScreenWidth);
      parameters.BackBufferHeight = static_cast<UINT>(g.fullScreenHeight);
    }
    // Other desktop formats leave the screen depth as it was.
    if (desktop.Format == D3DFMT_X8R8G8B8) {
      SetScreenBits(32);
    } else if (desktop.Format == D3DFMT_R5G6B5 || desktop.Format == D3DFMT_X1R5G5B5 ||
               desktop.Format == D3DFMT_A1R5G5B5) {
      SetScreenBits(16);
    }
    Window_SetAeroEnabled(1);
  }
  parameters.BackBufferCount = 1;
  parameters.MultiSampleType = D3DMULTISAMPLE_NONE;
  parameters.MultiSampleQuality = 0;
  parameters.hDeviceWindow = static_cast<HWND>(Window_GetRenderTargetHandle());
  parameters.PresentationInterval = g.vsyncOff ? D3DPRESENT_INTERVAL_IMMEDIATE : D3DPRESENT_INTERVAL_ONE;
  parameters.EnableAutoDepthStencil = FALSE;
  // Without this flag the back buffer cannot be locked, and Graphics_D3D9_TestBackBufferLock would
  // have nothing to time. Direct3D allows it only without multisampling, which is why the type
  // above is NONE.
  parameters.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;

  D3DCAPS9 adapterCaps = {};
  D3D9_GetDeviceCaps(Adapter(), D3DDEVTYPE_HAL, &adapterCaps);
  // Kept from the adapter because a device with software vertex processing reports the emulated
  // shader version in its own caps; LogCaps prints both.
  g_D3D9Renderer.adapterVertexShaderVersion = adapterCaps.VertexShaderVersion;
  // The low word of a version holds major and minor number: 0xFFFE0300 & 0xFFFF is 0x300, shader
  // 3.0. Both shader kinds must reach 2.0 before mixed vertex processing is tried.
  const bool shaders20 = (adapterCaps.VertexShaderVersion & 0xFFFF) >= 0x200 &&
                         (adapterCaps.PixelShaderVersion & 0xFFFF) >= 0x200;
  g_D3D9Renderer.hardwareVertexProcessing = shaders20 ? 1 : 0;
  const DWORD firstFlags = shaders20 ? D3DCREATE_MIXED_VERTEXPROCESSING : D3DCREATE_SOFTWARE_VERTEXPROCESSING;

  const bool ex = g_D3D9Api.direct3d9Ex != nullptr;
  Log_AddUtf16(ex ? L"IDirect3DDevice9Ex オブジェクトを取得します.... " : L"IDirect3DDevice9 オブジェクトを取得します.... ");
  bool first = true;
  // The display mode may be given only for an exclusive device; CreateDeviceEx requires null for a
  // windowed one.
  HRESULT result = CreateDevice(ex, firstFlags, &parameters, exclusive && ex ? &mode : nullptr);
  if (result != D3D_OK) {
    first = false;
    // Cleared before the retry, as the second attempt uses software vertex processing whatever the
    // caps said.
    g_D3D9Renderer.hardwareVertexProcessing = 0;
    result = CreateDevice(ex, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters, exclusive && ex ? &mode : nullptr);
  }
  if (result != D3D_OK) {
    if (ex) {
      // An Ex device that cannot be created rules out the Ex interface from now on. The -2 tells
      // the caller to run D3D9_CreateInterface again, which then skips Ex and takes the plain
      // interface; trying other screen sizes on this one would not help.
      g_D3D9Api.no9Ex = 1;
      Log_AddUtf16(L"Direct3DDevice9Ex の作成に失敗しました\n");
      return -2;
    }
    Log_AddUtf16(L"Direct3DDevice9 の作成に失敗しました\n");
    return -1;
  }
  if (ex) D3D9Dev_SetMaximumFrameLatency(1);
  Log_AddUtf16(first ? L"ハードウエア頂点演算を使用します\n" : L"ソフトウエア頂点演算を使用します\n");

  // Full screen clears to black unless its policy is 2, even when the device runs in a window.
  D3DCOLOR clear = 0;
  if (Window_IsWindowedMode() || ScreenMode_GetFullScreenResolutionPolicy() == 2) {
    clear = D3DCOLOR_ARGB(g.backgroundAlpha & 0xFF, g.backgroundRed & 0xFF, g.backgroundGreen & 0xFF,
                          g.backgroundBlue & 0xFF);
  }
  // Set explicitly because a device made without an automatic depth buffer starts with depth
  // testing off.
  D3D9Dev_SetRenderState(D3DRS_ZENABLE, TRUE);
  // Three rounds put the colour on the window. The further clear after the loop is needed because
  // a present with the discard swap effect leaves the back buffer undefined, so the first real
  // frame would otherwise start on unknown pixels.
  for (int i = 0; i < 3; ++i) {
    D3D9Dev_Clear(0, nullptr, D3DCLEAR_TARGET, clear, 1.0f, 0);
    D3D9Dev_Present(nullptr, nullptr, static_cast<HWND>(Window_GetRenderTargetHandle()), nullptr);
  }
  D3D9Dev_Clear(0, nullptr, D3DCLEAR_TARGET, clear, 1.0f, 0);
  D3D9Dev_GetSwapChain(0, &g_D3D9Api.swapChain);
  return 0;
}

int Graphics_D3D9_DepthFormatCheck(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT targetFormat,
                                   D3DFORMAT depthFormat) {
  // Two questions must both be answered yes: whether the depth format exists for this adapter
  // format, and whether it can be used together with the render target's format. The second is
  // only asked after the first succeeded.
  if (D3D9_CheckDeviceFormat(adapter, type, adapterFormat, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, depthFormat) !=
      D3D_OK) {
    return -1;
  }
  return D3D9_CheckDepthStencilMatch(adapter, type, adapterFormat, targetFormat, depthFormat) == D3D_OK ? 0 : -1;
}

// ---------------------------------------------------------------------------------------------
// The probe.

namespace {

// The renderer holds its own reference to the back buffer. It has to go before the device is
// released, since a surface still referenced keeps its device alive.
void ForgetBackBuffer() {
  if (g_D3D9Renderer.backBuffer != nullptr) {
    g_D3D9Calls.Release(g_D3D9Renderer.backBuffer);
    g_D3D9Renderer.backBuffer = nullptr;
  }
}

void ReadCaps() {
  GraphicsSystemState& g = g_GraphicsSystem;
  D3D9RendererGlobals& r = g_D3D9Renderer;
  D3DCAPS9& caps = r.caps;
  D3D9Dev_GetDeviceCaps(&caps);
  // A driver reporting 0 is taken to manage 256 x 256, so later size checks never work with a
  // limit of zero.
  if (caps.MaxTextureWidth == 0) caps.MaxTextureWidth = 256;
  if (caps.MaxTextureHeight == 0) caps.MaxTextureHeight = 256;
  r.textureBlendStageCount = static_cast<int>(caps.MaxTextureBlendStages);
  r.stageTempRegister = (caps.PrimitiveMiscCaps & D3DPMISCCAPS_TSSARGTEMP) != 0 ? 1 : 0;
  r.nativeSubtract = (caps.PrimitiveMiscCaps & D3DPMISCCAPS_BLENDOP) != 0 ? 1 : 0;
  const DWORD vs = caps.VertexShaderVersion & 0xFFFF, ps = caps.PixelShaderVersion & 0xFFFF;
  r.vertexShader20 = vs >= 0x200 ? 1 : 0;
  r.pixelShader20 = ps >= 0x200 ? 1 : 0;
  // Shader 3.0 is used for both stages or neither, as Direct3D 9 does not let a 3.0 stage run with
  // an older one. Vertex 3.0 with pixel 2.0 gives 0 in both fields here, while both 2.0 fields
  // stay 1.
  r.vertexShader30 = r.pixelShader30 = vs >= 0x300 && ps >= 0x300 ? 1 : 0;
  g.nativeSubtractBlend = r.nativeSubtract;
  // Limited to 8 slots even if the driver reports more.
  g.renderTargetSlotCount = caps.NumSimultaneousRTs > 8 ? 8 : static_cast<int>(caps.NumSimultaneousRTs);
  g.deviceCaps.squareRequired = (caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) != 0 ? 1 : 0;
  g.deviceCaps.powerOfTwoRequired = (caps.TextureCaps & D3DPTEXTURECAPS_POW2) != 0 ? 1 : 0;
  g.deviceCaps.nonPowerOfTwoConditional = (caps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) != 0 ? 1 : 0;
  g.maxTextureWidth = static_cast<int>(caps.MaxTextureWidth);
  g.maxTextureHeight = static_cast<int>(caps.MaxTextureHeight);
  // The smaller side limit, so a square of this size fits in both directions: 8192 x 4096 gives
  // 4096.
  g.deviceCaps.maxTextureSize = g.maxTextureWidth < g.maxTextureHeight ? g.maxTextureWidth : g.maxTextureHeight;
  g.deviceCaps.maxPrimitiveCount = static_cast<int>(caps.MaxPrimitiveCount);
  g.deviceCaps.maxVertexIndex = static_cast<int>(caps.MaxVertexIndex);
  g.deviceCaps.separateAlphaBlend = (caps.PrimitiveMiscCaps & D3DPMISCCAPS_SEPARATEALPHABLEND) != 0 ? 1 : 0;
  g.deviceCaps.probeFlags[0] = g.deviceCaps.probeFlags[1] = 1;
  g.skipsHalfPixelOffset = 0;
  r.theoraMovieDrawable = 1;
}

void LogBackBufferFormat(D3DFORMAT format) {
  if (format == D3DFMT_X8R8G8B8 || format == D3DFMT_R5G6B5 || format == D3DFMT_X1R5G5B5) {
    Log_AddFormatWide(L"画面のフォーマットは %s です", D3D9_FormatName(format));
  } else {
    Log_AddFormatWide(L"バックバッファが対応していないフォーマット %d です", static_cast<int>(format));
  }
}

void LogVertexTextureFetch() {
  const D3DFORMAT formats[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_A1R5G5B5, D3DFMT_X1R5G5B5};
  for (D3DFORMAT format : formats) {
    // Only logged: the answers are not stored, so nothing later depends on them.
    const bool usable = D3D9_CheckDeviceFormat(Adapter(), D3DDEVTYPE_HAL, g_D3D9Renderer.backBufferFormat,
                                               D3DUSAGE_QUERY_VERTEXTEXTURE, D3DRTYPE_TEXTURE, format) == D3D_OK;
    Log_AddFormatWide(usable ? L"%s カラーフォーマットは頂点テクスチャフェッチに使用できます"
                             : L"%s カラーフォーマットは頂点テクスチャフェッチに使用できません",
                      D3D9_FormatName(format) + 7);
  }
}

void LogCaps() {
  const D3D9RendererGlobals& r = g_D3D9Renderer;
  const D3DCAPS9& caps = r.caps;
  Log_AddFormatWide(L"一度に描画できるプリミティブの最大数:%d", static_cast<int>(caps.MaxPrimitiveCount));
  Log_AddFormatWide(L"対応している最大頂点インデックス:%d", static_cast<int>(caps.MaxVertexIndex));
  Log_AddFormatWide(L"同時にレンダリングできるバッファの数:%d", g_GraphicsSystem.renderTargetSlotCount);
  Log_AddFormatWide(L"最大テクスチャサイズ　幅:%d 高さ:%d", static_cast<int>(caps.MaxTextureWidth),
                    static_cast<int>(caps.MaxTextureHeight));
  Log_AddFormatWide(L"テクスチャステージテンポラリレジスタ：%s", r.stageTempRegister ? L"使用可" : L"使用不可");
  Log_AddFormatWide(L"減算合成のハードウェア対応：%s", r.nativeSubtract ? L"ネイティブ" : L"エミュレート");
  // With hardware processing the device's own version is the hardware's. Otherwise the version
  // read from the adapter before creation is the hardware's, and the device's is that of the
  // emulation.
  if (r.hardwareVertexProcessing) {
    Log_AddFormatWide(L"ハードウェア頂点シェーダーバージョンコード：%x", caps.VertexShaderVersion & 0xFFFF);
    Log_AddUtf16(L"エミュレーション頂点シェーダーバージョンコード：エミュレーション無し\n");
  } else {
    Log_AddFormatWide(L"ハードウェア頂点シェーダーバージョンコード：%x", r.adapterVertexShaderVersion & 0xFFFF);
    Log_AddFormatWide(L"エミュレーション頂点シェーダーバージョンコード：%x", caps.VertexShaderVersion & 0xFFFF);
  }
  Log_AddFormatWide(L"ピクセルシェーダーバージョンコード：%x", caps.PixelShaderVersion & 0xFFFF);
}

}  // namespace

int Graphics_D3D9_CreateDeviceAndProbe() {
  GraphicsSystemState& g = g_GraphicsSystem;
  D3D9RendererGlobals& r = g_D3D9Renderer;
  if (!D3D9_IsCreated()) return -1;
  // The old back buffer goes first, then the device, and only then are the fields that describe
  // the old device's scene and multisampling reset. Creation below starts without a device.
  ForgetBackBuffer();
  D3D9Dev_ReleaseDevice();
  g_D3D9StateCache.inScene = 0;
  g.multisampleCount = 0;
  g.multisampleQuality = 0;

  // The requested screen, then 32 bits, then 800 x 600, then 1024 x 768.
  for (int attempt = 0;; ++attempt) {
    const int result = D3D9Dev_CreateForScreen();
    if (result == 0) break;
    // Only a new interface can cure this, so none of the fallbacks is tried.
    if (result == -2) return -2;
    if (attempt == 3) return -1;
    // After attempt 0 fails the depth becomes 32 bits, after 1 the screen becomes 800 x 600, after
    // 2 it becomes 1024 x 768; a failure of attempt 3 gives up. The changes add up, so the last
    // try has 32 bits and 1024 x 768.
    if (attempt == 0) {
      SetScreenBits(32);
    } else {
      ScreenMode_SetMainScreenSize(attempt == 1 ? 800 : 1024, attempt == 1 ? 600 : 768);
    }
  }

  // Measured after creation, because an exclusive device may just have changed the refresh rate.
  DDraw7_MeasureVBlankInterval();
  Graphics_D3D9_StateCache_ForgetBindings();
  D3D9Dev_GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &r.backBuffer);
  Log_AddUtf16(L"成功\n");

  if (ExclusiveFullScreen()) {
    // An exclusive device may have changed the monitor's resolution, so its rectangle is read
    // again; cbSize must be set or the query fails.
    MONITORINFOEXW info = {};
    info.cbSize = sizeof(info);
    if (WinApi_GetMonitorInfo(D3D9_GetAdapterMonitor(Adapter()), &info)) {
      g.displayRect = {info.rcMonitor.left, info.rcMonitor.top, info.rcMonitor.right, info.rcMonitor.bottom};
    }
  }

  ReadCaps();
  D3DADAPTER_IDENTIFIER9 identifier = {};
  D3D9_GetAdapterIdentifier(0, 0, &identifier);
  Log_AddFormatCp932("Driver:%s  Description:%s", identifier.Driver, identifier.Description);

  // Zeroed first: without a back buffer the format becomes 0, which is D3DFMT_UNKNOWN.
  D3DSURFACE_DESC desc = {};
  if (r.backBuffer != nullptr) D3D9Surf_GetDesc(r.backBuffer, &desc);
  r.backBufferFormat = desc.Format;
  LogBackBufferFormat(r.backBufferFormat);

  // Fails only when one of the required base formats is missing. Everything stored before this
  // point, the device included, stays in place then.
  if (Graphics_D3D9_ChooseTextureFormats() < 0) return -1;
  LogVertexTextureFetch();
  LogCaps();
  Graphics_D3D9_TestBackBufferLock();
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Texture formats.

const wchar_t* D3D9_FormatName(D3DFORMAT format) {
  switch (format) {
// Each use makes a case that returns the enumerator's own spelling as wide text, so name and value
// cannot disagree. LogVertexTextureFetch cuts off the first seven characters and so relies on the
// D3DFMT_ prefix. Formats not listed share the name of the unknown one.
#define D3D9_FORMAT_NAME(name) \
  case name:                   \
    return L## #name;
    D3D9_FORMAT_NAME(D3DFMT_X8R8G8B8)
    D3D9_FORMAT_NAME(D3DFMT_A8R8G8B8)
    D3D9_FORMAT_NAME(D3DFMT_R5G6B5)
    D3D9_FORMAT_NAME(D3DFMT_X1R5G5B5)
    D3D9_FORMAT_NAME(D3DFMT_A1R5G5B5)
    D3D9_FORMAT_NAME(D3DFMT_A4R4G4B4)
    D3D9_FORMAT_NAME(D3DFMT_DXT1)
    D3D9_FORMAT_NAME(D3DFMT_DXT2)
    D3D9_FORMAT_NAME(D3DFMT_DXT3)
    D3D9_FORMAT_NAME(D3DFMT_DXT4)
    D3D9_FORMAT_NAME(D3DFMT_DXT5)
    D3D9_FORMAT_NAME(D3DFMT_A16B16G16R16)
    D3D9_FORMAT_NAME(D3DFMT_A16B16G16R16F)
    D3D9_FORMAT_NAME(D3DFMT_A32B32G32R32F)
    D3D9_FORMAT_NAME(D3DFMT_G16R16)
    D3D9_FORMAT_NAME(D3DFMT_G16R16F)
    D3D9_FORMAT_NAME(D3DFMT_G32R32F)
    D3D9_FORMAT_NAME(D3DFMT_R16F)
    D3D9_FORMAT_NAME(D3DFMT_R32F)
    D3D9_FORMAT_NAME(D3DFMT_L8)
    D3D9_FORMAT_NAME(D3DFMT_A8L8)
    D3D9_FORMAT_NAME(D3DFMT_L16)
    D3D9_FORMAT_NAME(D3DFMT_D16)
    D3D9_FORMAT_NAME(D3DFMT_D24X8)
    D3D9_FORMAT_NAME(D3DFMT_D32)
#undef D3D9_FORMAT_NAME
    default:
      return L"D3DFMT_UNKNOWN";
  }
}

namespace {

// Fail stops the whole selection, None stores D3DFMT_UNKNOWN and goes on, and Entry copies the
// format of another entry.
enum class Missing { Fail, None, Entry };

// One entry of the table: its candidates in order, what a miss does, and its lines.
struct FormatRow {
  int index;
  DWORD usage;
  // In order of preference. Places left out are zero, which is D3DFMT_UNKNOWN and ends the search.
  D3DFORMAT candidates[4];
  Missing missing;
  // Read only with Missing::Entry; the entry named must have been chosen by an earlier row.
  int fallbackEntry;
  const wchar_t* line;
  // May be null only with Missing::Entry, whose branch logs the normal line instead.
  const wchar_t* missingLine;
};

constexpr DWORD kTexture = 0;
constexpr DWORD kDrawable = D3DUSAGE_RENDERTARGET;

// Entries 6 to 11 and 24 to 34; 36 to 48 (35 depends on the back buffer).
const FormatRow kBaseRows[] = {
    {6, kTexture, {D3DFMT_R5G6B5, D3DFMT_X1R5G5B5}, Missing::Fail, 0, L"16bit カラーフォーマットは %s です",
     L"使用できる 16bit カラーフォーマットが見つかりませんでした\n"},
    {7, kTexture, {D3DFMT_X8R8G8B8}, Missing::Entry, 6, L"32bit カラーフォーマットは %s です", nullptr},
    {8, kTexture, {D3DFMT_A4R4G4B4, D3DFMT_A8R8G8B8}, Missing::Fail, 0,
     L"アルファ付き 16bit カラーフォーマットは %s です",
     L"使用できるアルファ付き 16bit カラーフォーマットが見つかりませんでした\n"},
    {9, kTexture, {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4}, Missing::Fail, 0,
     L"アルファ付き 32bit カラーフォーマットは %s です",
     L"使用できるアルファ付き 32bit カラーフォーマットが見つかりませんでした\n"},
    {10, kTexture, {D3DFMT_A1R5G5B5, D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4}, Missing::Fail, 0,
     L"アルファテスト用 16bit カラーフォーマットは %s です",
     L"使用できるアルファテスト用 16bit カラーフォーマットが見つかりませんでした\n"},
    {11, kTexture, {D3DFMT_A8R8G8B8, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4}, Missing::Fail, 0,
     L"アルファテスト用 32bit カラーフォーマットは %s です",
     L"使用できるアルファテスト用 32bit カラーフォーマットが見つかりませんでした\n"},
};

// Optional formats: a miss leaves D3DFMT_UNKNOWN, so users of these entries must check for it.
// Several rows fall back to more channels or another precision; entry 30, for instance, tries
// R32F, then G32R32F, then the four-channel float formats.
const FormatRow kExtendedRows[] = {
    {24, kTexture, {D3DFMT_A16B16G16R16}, Missing::None, 0, L"ABGR 整数 16 ビット型カラーフォーマットは %s です",
     L"使用できるABGR整数16ビット型カラーフォーマットがありませんでした\n"},
    {25, kTexture, {D3DFMT_A16B16G16R16F}, Missing::None, 0,
     L"ABGR 浮動小数点 16 ビット型カラーフォーマットは %s です",
     L"使用できるABGR浮動小数点16ビット型カラーフォーマットがありませんでした\n"},
    {26, kTexture, {D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F}, Missing::None, 0,
     L"ABGR 浮動小数点 32 ビット型カラーフォーマットは %s です",
     L"使用できるABGR浮動小数点32ビット型カラーフォーマットがありませんでした\n"},
    {27, kTexture, {D3DFMT_A8R8G8B8}, Missing::None, 0, L"１チャンネル整数 8 ビット型カラーフォーマットは %s です",
     L"使用できる１チャンネル整数8ビット型カラーフォーマットがありませんでした\n"},
    {28, kTexture, {D3DFMT_G16R16, D3DFMT_A16B16G16R16}, Missing::None, 0,
     L"１チャンネル整数 16 ビット型カラーフォーマットは %s です",
     L"使用できる１チャンネル整数16ビット型カラーフォーマットがありませんでした\n"},
    {29, kTexture, {D3DFMT_R16F, D3DFMT_G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F}, Missing::None, 0,
     L"１チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
     L"使用できる１チャンネル浮動小数点16ビット型カラーフォーマットがありませんでした\n"},
    {30, kTexture, {D3DFMT_R32F, D3DFMT_G32R32F, D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F}, Missing::None, 0,
     L"１チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
     L"使用できる１チャンネル浮動小数点32ビット型カラーフォーマットがありませんでした\n"},
    {31, kTexture, {D3DFMT_A8R8G8B8}, Missing::None, 0, L"２チャンネル整数 8 ビット型カラーフォーマットは %s です",
     L"使用できる２チャンネル整数8ビット型カラーフォーマットがありませんでした\n"},
    {32, kTexture, {D3DFMT_G16R16, D3DFMT_A16B16G16R16}, Missing::None, 0,
     L"２チャンネル整数 16 ビット型カラーフォーマットは %s です",
     L"使用できる２チャンネル整数16ビット型カラーフォーマットがありませんでした\n"},
    {33, kTexture, {D3DFMT_G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F}, Missing::None, 0,
     L"２チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
     L"使用できる２チャンネル浮動小数点16ビット型カラーフォーマットがありませんでした\n"},
    {34, kTexture, {D3DFMT_G32R32F, D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F}, Missing::None, 0,
     L"２チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
     L"使用できる２チャンネル浮動小数点32ビット型カラーフォーマットがありませんでした\n"},
};

// The same kinds of format again, but asked for as render targets, which adapters support less
// widely. Here the one-channel and two-channel rows begin with luminance formats where one exists:
// entry 41 tries L8, then A8L8, then A8R8G8B8.
const FormatRow kDrawableRows[] = {
    {36, kDrawable, {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5}, Missing::None, 0,
     L"描画用 32bit カラーフォーマットは %s です", L"使用できる描画用 32bit カラーフォーマットがありませんでした\n"},
    {37, kDrawable, {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4}, Missing::None, 0,
     L"描画用アルファ付き 32bit カラーフォーマットは %s です",
     L"使用できる描画用アルファ付き 32bit カラーフォーマットがありませんでした\n"},
    {38, kDrawable, {D3DFMT_A16B16G16R16}, Missing::None, 0,
     L"描画用 ABGR 整数 16 ビット型カラーフォーマットは %s です",
     L"使用できる描画用ABGR整数16ビット型カラーフォーマットがありませんでした\n"},
    {39, kDrawable, {D3DFMT_A16B16G16R16F}, Missing::None, 0,
     L"描画用 ABGR 浮動小数点 16 ビット型カラーフォーマットは %s です",
     L"使用できる描画用ABGR浮動小数点16ビット型カラーフォーマットがありませんでした\n"},
    {40, kDrawable, {D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F}, Missing::None, 0,
     L"描画用 ABGR 浮動小数点 32 ビット型カラーフォーマットは %s です",
     L"使用できる描画用ABGR浮動小数点32ビット型カラーフォーマットがありませんでした\n"},
    {41, kDrawable, {D3DFMT_L8, D3DFMT_A8L8, D3DFMT_A8R8G8B8}, Missing::None, 0,
     L"描画用１チャンネル整数 8 ビット型カラーフォーマットは %s です",
     L"使用できる描画用１チャンネル整数8ビット型カラーフォーマットがありませんでした\n"},
    {42, kDrawable, {D3DFMT_L16, D3DFMT_G16R16, D3DFMT_A16B16G16R16}, Missing::None, 0,
     L"描画用１チャンネル整数 16 ビット型カラーフォーマットは %s です",
     L"使用できる描画用１チャンネル整数16ビット型カラーフォーマットがありませんでした\n"},
    {43, kDrawable, {D3DFMT_R16F, D3DFMT_G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F}, Missing::None, 0,
     L"描画用１チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
     L"使用できる描画用１チャンネル浮動小数点16ビット型カラーフォーマットがありませんでした\n"},
    {44, kDrawable, {D3DFMT_R32F, D3DFMT_G32R32F, D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F}, Missing::None, 0,
     L"描画用１チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
     L"使用できる描画用１チャンネル浮動小数点32ビット型カラーフォーマットがありませんでした\n"},
    {45, kDrawable, {D3DFMT_A8L8, D3DFMT_A8R8G8B8}, Missing::None, 0,
     L"描画用２チャンネル整数 8 ビット型カラーフォーマットは %s です",
     L"使用できる描画用２チャンネル整数8ビット型カラーフォーマットがありませんでした\n"},
    {46, kDrawable, {D3DFMT_G16R16, D3DFMT_A16B16G16R16}, Missing::None, 0,
     L"描画用２チャンネル整数 16 ビット型カラーフォーマットは %s です",
     L"使用できる描画用２チャンネル整数16ビット型カラーフォーマットがありませんでした\n"},
    {47, kDrawable, {D3DFMT_G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F}, Missing::None, 0,
     L"描画用２チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
     L"使用できる描画用２チャンネル浮動小数点16ビット型カラーフォーマットがありませんでした\n"},
    {48, kDrawable, {D3DFMT_G32R32F, D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F}, Missing::None, 0,
     L"描画用２チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
     L"使用できる描画用２チャンネル浮動小数点32ビット型カラーフォーマットがありませんでした\n"},
};

bool Supported(DWORD usage, D3DFORMAT format) {
  return D3D9_CheckDeviceFormat(Adapter(), D3DDEVTYPE_HAL, g_D3D9Renderer.backBufferFormat, usage, D3DRTYPE_TEXTURE,
                                format) == D3D_OK;
}

// The back-buffer format serves both as the adapter's format and as the render target's, so the
// answer holds for depth buffers used with a target of that format.
bool DepthSupported(D3DFORMAT format) {
  const D3DFORMAT back = g_D3D9Renderer.backBufferFormat;
  return Graphics_D3D9_DepthFormatCheck(Adapter(), D3DDEVTYPE_HAL, back, back, format) == 0;
}

// The name a chosen format is logged with; drawables log X1R5G5B5 by its older name.
const wchar_t* LoggedName(const FormatRow& row, D3DFORMAT format) {
  if (row.usage == kDrawable && format == D3DFMT_X1R5G5B5) return L"D3DFMT_R5G5B5";
  return D3D9_FormatName(format);
}

// Chooses and logs one entry; false when a required one is missing.
bool ChooseRow(const FormatRow& row) {
  D3DFORMAT* formats = g_D3D9Renderer.textureFormats;
  for (D3DFORMAT candidate : row.candidates) {
    if (candidate == D3DFMT_UNKNOWN) break;
    if (Supported(row.usage, candidate)) {
      formats[row.index] = candidate;
      Log_AddFormatWide(row.line, LoggedName(row, candidate));
      return true;
    }
  }
  switch (row.missing) {
    // The entry keeps its former value, and the false result makes
    // Graphics_D3D9_ChooseTextureFormats return -1.
    case Missing::Fail:
      Log_AddUtf16(row.missingLine);
      return false;
    case Missing::None:
      formats[row.index] = D3DFMT_UNKNOWN;
      Log_AddUtf16(row.missingLine);
      return true;
    // If X8R8G8B8 is refused and entry 6 holds R5G6B5, entry 7 becomes R5G6B5 too, and the 32-bit
    // line logs that name.
    case Missing::Entry:
      formats[row.index] = formats[row.fallbackEntry];
      Log_AddFormatWide(row.line, LoggedName(row, formats[row.index]));
      return true;
  }
  return true;
}

void ChooseDepthFormats() {
  D3DFORMAT* formats = g_D3D9Renderer.textureFormats;
  // Taken without asking the adapter, as is the last resort of entry 52; entry 53 below stores
  // only a format that passed the check.
  formats[51] = D3DFMT_D16;
  Log_AddFormatWide(L"16bit Zバッファフォーマットは %s です", D3D9_FormatName(formats[51]));
  formats[52] = DepthSupported(D3DFMT_D24X8) ? D3DFMT_D24X8 : DepthSupported(D3DFMT_D32) ? D3DFMT_D32 : D3DFMT_D16;
  Log_AddFormatWide(L"24bit Zバッファフォーマットは %s です", D3D9_FormatName(formats[52]));
  // None passing keeps the entry of the last probe; the line shows what is kept.
  for (D3DFORMAT candidate : {D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D16}) {
    if (DepthSupported(candidate)) {
      formats[53] = candidate;
      break;
    }
  }
  Log_AddFormatWide(L"32bit Zバッファフォーマットは %s です", D3D9_FormatName(formats[53]));
}

void ChooseCompressedFormats() {
  D3DFORMAT* formats = g_D3D9Renderer.textureFormats;
  static const wchar_t* const kLines[] = {L"VUＴ１テクスチャフォーマットは%s", L"VUＴ２テクスチャフォーマットは%s",
                                          L"VUＴ３テクスチャフォーマットは%s", L"VUＴ４テクスチャフォーマットは%s",
                                          L"VUＴ５テクスチャフォーマットは%s"};
  static const wchar_t* const kUsable[] = {L"D3DFMT_DXT1 です", L"D3DFMT_DXT2 です", L"D3DFMT_DXT3 です",
                                           L"D3DFMT_DXT4 です", L"D3DFMT_DXT5 です"};
  const D3DFORMAT dxt[] = {D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5};
  for (int i = 0; i < 5; ++i) {
    const bool usable = Supported(kTexture, dxt[i]);
    // DXT1 falls back to entry 10, the alpha-test format, and DXT2 to DXT5 to entry 9, the one
    // with full alpha. Both must have been chosen by the base rows, and the five results land in
    // entries 12 to 16.
    formats[12 + i] = usable ? dxt[i] : formats[i == 0 ? 10 : 9];
    Log_AddFormatWide(kLines[i], usable ? kUsable[i] : L"使えません");
  }
  formats[17] = formats[18] = formats[9];
}

}  // namespace

int Graphics_D3D9_ChooseTextureFormats() {
  D3DFORMAT* formats = g_D3D9Renderer.textureFormats;
  // The order matters: the base rows fill entries 6 to 11, which the screen entries and the
  // compressed fallbacks copy, and entry 49 copies a drawable entry chosen near the end.
  ChooseDepthFormats();
  for (const FormatRow& row : kBaseRows) {
    if (!ChooseRow(row)) return -1;
  }
  const bool screen32 = g_GraphicsSystem.colorBits != 16;
  // Entries 0 to 5 repeat the base entries for the current screen depth: at 32 bits they take 7, 9
  // and 11, at 16 bits 6, 8 and 10, each twice. They go stale if the depth changes without a new
  // selection.
  formats[0] = formats[1] = formats[screen32 ? 7 : 6];
  formats[2] = formats[3] = formats[screen32 ? 9 : 8];
  formats[4] = formats[5] = formats[screen32 ? 11 : 10];
  ChooseCompressedFormats();
  // The result can be ignored because every row here has Missing::None and so never returns false.
  for (const FormatRow& row : kExtendedRows) ChooseRow(row);
  const bool back565 = g_D3D9Renderer.backBufferFormat == D3DFMT_R5G6B5;
  // Built here because its order follows the back buffer: with a 5-6-5 back buffer R5G6B5 is tried
  // first, with any other X1R5G5B5 is, and X8R8G8B8 comes last in both cases.
  const FormatRow drawable16 = {35,
                                kDrawable,
                                {back565 ? D3DFMT_R5G6B5 : D3DFMT_X1R5G5B5, back565 ? D3DFMT_X1R5G5B5 : D3DFMT_R5G6B5,
                                 D3DFMT_X8R8G8B8},
                                Missing::None,
                                0,
                                L"描画用 16bit カラーフォーマットは %s です",
                                L"使用できる描画用 16bit カラーフォーマットがありませんでした\n"};
  ChooseRow(drawable16);
  for (const FormatRow& row : kDrawableRows) ChooseRow(row);
  formats[49] = formats[screen32 ? 36 : 35];
  formats[50] = formats[screen32 ? 11 : 10];
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Back-buffer lock test.

namespace {

// Marks a time that was not measured; no real duration reaches this value.
constexpr uint64_t kUnset = ~0ull;

// Copied row by row because each surface has its own pitch, which may exceed the pixels: 256
// pixels of 4 bytes are 1024 bytes, and the rest of a row is padding that must not be counted.
void CopyRows(const D3DLOCKED_RECT& from, const D3DLOCKED_RECT& to, int size, int bytesPerPixel) {
  for (int y = 0; y < size; ++y) {
    std::memcpy(static_cast<char*>(to.pBits) + static_cast<size_t>(y) * to.Pitch,
                static_cast<const char*>(from.pBits) + static_cast<size_t>(y) * from.Pitch,
                static_cast<size_t>(size) * bytesPerPixel);
  }
}

// The render-target transfer; false when a step failed.
bool RenderTargetTransfer(const RECT& rect, int size, const D3DLOCKED_RECT& destination) {
  const D3DFORMAT format = g_D3D9Renderer.backBufferFormat;
  IDirect3DSurface9* target = nullptr;
  IDirect3DSurface9* memory = nullptr;
  bool done = false;
  // The chain stops at the first failure. The detour is needed because GetRenderTargetData copies
  // only into a system-memory surface of the same size and format, so the square is first
  // stretched, at equal size, into a target of its own.
  if (D3D9Dev_CreateRenderTarget(size, size, format, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr) == D3D_OK &&
      D3D9Dev_CreateOffscreenPlainSurface(size, size, format, D3DPOOL_SYSTEMMEM, &memory, nullptr) == D3D_OK &&
      D3D9Dev_StretchRect(g_D3D9Renderer.backBuffer, &rect, target, &rect, D3DTEXF_NONE) == D3D_OK &&
      D3D9Dev_GetRenderTargetData(target, memory) == D3D_OK) {
    D3DLOCKED_RECT locked = {};
    if (D3D9Surf_LockRect(memory, &locked, &rect, D3DLOCK_READONLY) == D3D_OK) {
      CopyRows(locked, destination, size, BytesPerPixel(format));
      D3D9Surf_UnlockRect(memory);
      done = true;
    }
  }
  // Reached on every path, so whichever surfaces were created are released even when a later step
  // failed.
  if (memory != nullptr) g_D3D9Calls.Release(memory);
  if (target != nullptr) g_D3D9Calls.Release(target);
  return done;
}

}  // namespace

void Graphics_D3D9_TestBackBufferLock() {
  const GraphicsSystemState& g = g_GraphicsSystem;
  D3D9RendererGlobals& r = g_D3D9Renderer;
  r.backBufferLock = 0;
  uint64_t lockTime = kUnset, targetTime = kUnset;
  for (int pass = 0; pass < 3; ++pass) {
    // Each pass starts afresh, so only the last pass decides; the earlier ones run the same
    // transfers without their times being kept.
    lockTime = targetTime = kUnset;
    // The square must lie inside the back buffer: on a 640 x 200 screen 256 is halved to 128.
    int size = 256;
    while (size > 1 && (size > g.screenWidth || size > g.screenHeight)) size /= 2;
    const RECT rect = {0, 0, size, size};
    IDirect3DSurface9* destination = nullptr;
    D3DLOCKED_RECT held = {};
    if (D3D9Dev_CreateOffscreenPlainSurface(size, size, r.backBufferFormat, D3DPOOL_SYSTEMMEM, &destination,
                                            nullptr) != D3D_OK) {
      continue;
    }
    // The destination stays locked through both transfers, so they write to the same memory and
    // its own lock is in neither time.
    if (D3D9Surf_LockRect(destination, &held, &rect, D3DLOCK_READONLY) != D3D_OK) {
      g_D3D9Calls.Release(destination);
      continue;
    }
    uint64_t start = g_D3D9LockProbeCounter();
    D3DLOCKED_RECT locked = {};
    if (D3D9Surf_LockRect(r.backBuffer, &locked, &rect, D3DLOCK_READONLY) == D3D_OK) {
      CopyRows(locked, held, size, BytesPerPixel(r.backBufferFormat));
      D3D9Surf_UnlockRect(r.backBuffer);
      lockTime = g_D3D9LockProbeCounter() - start;
      start = g_D3D9LockProbeCounter();
      // If the transfer fails, the raw counter reading remains as its time. It is not kUnset, so
      // the back buffer still counts as lockable and the comparison below still takes place.
      targetTime = start;
      if (RenderTargetTransfer(rect, size, held)) targetTime = g_D3D9LockProbeCounter() - start;
    }
    D3D9Surf_UnlockRect(destination);
    g_D3D9Calls.Release(destination);
  }
  if (lockTime == kUnset || targetTime == kUnset) {
    Log_AddUtf16(L"バックバッファはロックできません\n");
    return;
  }
  Log_AddFormatWide(L"バックバッファロック転送の時間:%dnsec  一時的な描画可能バッファを使用した転送の時間:%dnsec",
                    static_cast<int>(static_cast<uint32_t>(System_PerfCountToNs(lockTime))),
                    static_cast<int>(static_cast<uint32_t>(System_PerfCountToNs(targetTime))));
  // The lock must be strictly faster; a tie leaves the flag at 0.
  if (lockTime < targetTime) {
    r.backBufferLock = 1;
    Log_AddUtf16(L"バックバッファロックを使用します\n");
  } else {
    Log_AddUtf16(L"バックバッファロックを使用しません\n");
  }
}

// ---------------------------------------------------------------------------------------------
// Multisample fitting.

namespace {

// Lowers the count until the adapter offers it for the format; false when refused at once.
bool FitCount(D3DFORMAT format, BOOL windowed, int* count, DWORD* levels, int failAtOnce) {
  // Asked for 8 with 4 offered, it tries 8, 7, 6, 5 and 4. Reaching 0 means no multisampling and
  // counts as success, so false is possible only with failAtOnce, and then the count is unchanged.
  while (*count != 0) {
    if (g_D3D9Calls.D3D9CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, format, windowed,
                                                   static_cast<D3DMULTISAMPLE_TYPE>(*count), levels) == D3D_OK) {
      return true;
    }
    if (failAtOnce) return false;
    --*count;
  }
  return true;
}

}  // namespace

int D3D9_FitMultiSampleSettings(D3DFORMAT format, int* count, DWORD* quality, int failAtOnce) {
  // The reverse of ExclusiveFullScreen: full screen with policy 0 also runs on a windowed device
  // and must be asked about as one.
  const BOOL windowed = Window_IsWindowedMode() || ScreenMode_GetFullScreenResolutionPolicy() == 0 ? TRUE : FALSE;
  DWORD levels1 = 0, levels2 = 0;
  // The colour format is fitted first and the depth format continues from the count it left, so
  // the final count suits both. Once the count is 0 there is nothing left to ask about depth.
  if (!FitCount(format, windowed, count, &levels1, failAtOnce) ||
      (*count != 0 && !FitCount(D3DFMT_D16, windowed, count, &levels2, failAtOnce))) {
    *quality = 0;
    return -1;
  }
  if (*count == 0) {
    *quality = 0;
    return 0;
  }
  // Valid qualities run from 0 to levels - 1, and colour and depth must share one. With 3 levels
  // for colour and 2 for depth, a requested quality of 5 becomes 1.
  const DWORD levels = levels1 < levels2 ? levels1 : levels2;
  const DWORD top = levels != 0 ? levels - 1 : 0;
  if (*quality > top) *quality = top;
  return 0;
}

int D3D9_FitMultiSampleSettings_AnyThread(D3DFORMAT format, int* count, DWORD* quality, int failAtOnce,
                                          int loaderThread) {
  return AnyThread<D3D9_FitMultiSampleSettings>(loaderThread, format, count, quality, failAtOnce);
}

}  // namespace DiVod
