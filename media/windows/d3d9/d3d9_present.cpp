/*
 * Brings the drawn frame from the sub back buffer to the window, and creates that buffer when it
 * is first needed. A present flushes pending draws and closes the scene, copies or scales the sub
 * back buffer into the device back buffer, then presents with rectangles worked out from one
 * snapshot of the window and screen settings. Without a sub back buffer the copy step is skipped
 * and the back buffer is presented as it stands. The surfaces live in g_D3D9Renderer, shared with
 * the render target code, which draws to the sub back buffer instead of the back buffer once it
 * exists.
 */
#include "media/windows/d3d9/d3d9_present.h"

#include <cstdlib>
#include <cstring>

#include "media/base/log.h"
#include "media/base/win_api.h"
#include "media/graphics/draw_state_hardware.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/screen_flip.h"
#include "media/graphics/screen_mode.h"
#include "media/model/model_draw.h"
#include "media/system/window.h"
#include "media/windows/d3d9/d3d9_api.h"
#include "media/windows/d3d9/d3d9_ddraw7.h"
#include "media/windows/d3d9/d3d9_device.h"
#include "media/windows/d3d9/d3d9_stage_blend.h"
#include "media/windows/d3d9/d3d9_startup.h"
#include "media/windows/d3d9/d3d9_state_cache.h"

namespace DiVod {

namespace {

// Countdown of presents that paint the borders after a repaint request.
int borderRepaints = 0;

// Closes a gap of one pixel left by integer division or truncation, so a picture meant to fill the
// client area leaves no thin line at its side. An edge two or more pixels away is a real border
// and stays.
void SnapEdge(LONG& edge, LONG clientEdge) {
  if (std::abs(edge - clientEdge) <= 1) edge = clientEdge;
}

// Both flushes still draw into the current target, so the scene is closed after them. Call this
// before a surface is copied, or the last batch of the frame is missing from the copy.
void DrawPending() {
  Graphics_Hardware_FlushPendingVertices_PF(0);
  MV1_FlushDeferredDraw();
  Graphics_D3D9_Scene_End();
}

// The same condition under which D3D9_PlacePresent centres the picture, so there may be client
// area around it to paint.
bool Fitted() {
  const WindowState& w = Window_State();
  return w.maximized && !w.noStretch;
}

// One snapshot of the globals, taken at the start of a present, so that D3D9_PlacePresent depends
// on its argument alone and can be worked through without a window or a device.
D3D9PresentInputs ReadInputs() {
  const GraphicsSystemState& g = g_GraphicsSystem;
  D3D9PresentInputs in = {};
  in.windowed = Window_IsWindowedMode();
  in.policy = ScreenMode_GetFullScreenResolutionPolicy();
  in.screenWidth = g.screenWidth;
  in.screenHeight = g.screenHeight;
  ScreenMode_GetMainScreenSize(&in.mainWidth, &in.mainHeight);
  Window_GetScale(&in.scaleX, &in.scaleY);
  in.maximized = Window_State().maximized;
  in.fitOff = Window_State().noStretch;
  WinApi.GetClientRect(static_cast<HWND>(Window_GetMainHandle()), &in.client);
  in.toolbarHeight = Window_GetToolbarHeight();
  in.emulation320 = g.emulation320;
  return in;
}

void PaintBorders(const RECT& destination) {
  WindowState& w = Window_State();
  // A repaint request is turned into three presents that paint, after which the borders are left
  // alone until the next request. A new request during the countdown sets it back to 3.
  if (w.repaintPending) {
    w.repaintPending = 0;
    borderRepaints = 3;
  }
  if (borderRepaints <= 0) return;
  --borderRepaints;
  HWND window = static_cast<HWND>(Window_GetMainHandle());
  RECT client = {};
  WinApi.GetClientRect(window, &client);
  // A picture that fills the client area has no border. The countdown has already gone down by
  // then, so such a present still uses up one of the three.
  if (EqualRect(&client, &destination)) return;
  HDC dc = WinApi.GetDC(window);
  if (dc == nullptr) return;
  const GraphicsSystemState& g = g_GraphicsSystem;
  // Only a brush made here is deleted at the end; the black stock brush, used when no background
  // colour is set or the creation fails, belongs to the system.
  HBRUSH own = nullptr;
  if (g.drawSettings.backgroundColorSet == 1)
    own = WinApi.CreateSolidBrush(RGB(g.backgroundRed, g.backgroundGreen, g.backgroundBlue));
  HBRUSH brush = own != nullptr ? own : static_cast<HBRUSH>(WinApi.GetStockObject(BLACK_BRUSH));
  // The top and bottom strips take the full client width, the left and right ones only the height
  // of the picture, so the four never overlap each other or the picture.
  const RECT strips[4] = {{client.left, client.top, client.right, destination.top},
                          {client.left, destination.bottom, client.right, client.bottom},
                          {client.left, destination.top, destination.left, destination.bottom},
                          {destination.right, destination.top, client.right, destination.bottom}};
  for (const RECT& strip : strips) {
    // A picture that reaches or passes a client edge gives that strip no size or a negative one,
    // and it is skipped.
    if (strip.right > strip.left && strip.bottom > strip.top) WinApi.FillRect(dc, &strip, brush);
  }
  if (own != nullptr) WinApi.DeleteObject(own);
  WinApi.ReleaseDC(window, dc);
}

// The null destination rectangle means the whole back buffer.
HRESULT CopySub(const RECT& source) {
  return D3D9Dev_StretchRect(g_D3D9Renderer.subBackBuffer, &source, g_D3D9Renderer.backBuffer, nullptr,
                             D3DTEXF_NONE);
}

}  // namespace

// Pure arithmetic on the inputs. The steps run from general to special: the basic place, then the
// toolbar, then the 320 emulation, each overwriting what the one before it set.
D3D9PresentPlacement D3D9_PlacePresent(const D3D9PresentInputs& in) {
  D3D9PresentPlacement place = {};
  place.source = {0, 0, in.screenWidth, in.screenHeight};
  if (!in.windowed && in.policy != 0) {
    place.destination = place.source;
  } else {
    const int scaledWidth = static_cast<int>(in.mainWidth * in.scaleX);
    const int scaledHeight = static_cast<int>(in.mainHeight * in.scaleY);
    RECT& d = place.destination;
    if (in.maximized && !in.fitOff) {
      const RECT& c = in.client;
      // Centred in the client area. With a 640x480 screen and main size, scale 2.25 and a
      // 1920x1080 client, the scaled picture is 1440x1080, left is (1920 - 1440) / 2 = 240, right
      // is 1680, top is 0 and bottom is 1080.
      d.left = (c.right - static_cast<int>(in.screenWidth * in.scaleX) - c.left) / 2;
      d.top = (c.bottom - static_cast<int>(in.screenHeight * in.scaleY) - c.top) / 2;
      d.right = d.left + scaledWidth;
      d.bottom = d.top + scaledHeight;
      // Halving an odd remainder loses a pixel: 1365 scaled pixels in a client width of 1366 give
      // left 0 and right 1365, and the right edge then snaps to 1366.
      SnapEdge(d.left, c.left);
      SnapEdge(d.top, c.top);
      SnapEdge(d.right, c.right);
      SnapEdge(d.bottom, c.bottom);
    } else {
      d = {0, 0, scaledWidth, scaledHeight};
    }
    // A toolbar moves the picture in height only; left and right stay as set above. With fitting
    // allowed the picture rests on the bottom of the client area: 480 scaled rows in a client
    // height of 600 run from 120 to 600. With fitting off it starts right below the toolbar: a
    // height of 24 gives 24 to 504.
    if (in.toolbarHeight > 0) {
      if (!in.fitOff) {
        const LONG clientHeight = in.client.bottom - in.client.top;
        d.top = clientHeight - scaledHeight;
        d.bottom = clientHeight;
      } else {
        d.top = in.toolbarHeight;
        d.bottom = scaledHeight + in.toolbarHeight;
      }
    }
  }
  // Replaces both rectangles, including any centring or toolbar offset from above. The 320x240
  // corner of the picture is shown at 640x480 times the scale, so a scale of 1.5 gives 960x720.
  if (in.emulation320 && (in.windowed || in.policy == 0)) {
    place.source = {0, 0, 320, 240};
    place.destination = {0, 0, static_cast<int>(in.scaleX * 640), static_cast<int>(in.scaleY * 480)};
  }
  return place;
}

D3DTEXTUREFILTERTYPE D3D9_ScaledCopyFilter(int scalingMode, DWORD stretchRectFilterCaps) {
  if (scalingMode == 1) return D3DTEXF_POINT;
  return (stretchRectFilterCaps & D3DPTFILTERCAPS_MAGFLINEAR) != 0 ? D3DTEXF_LINEAR : D3DTEXF_POINT;
}

// Creates the sub back buffer at the first present that needs it; later calls return at once
// because it exists. A failed creation does not stop the present, which then shows the back buffer
// directly.
int DrawScreen_D3D9_Present_PF() {
  if (Window_IsWindowedMode() || ScreenMode_GetFullScreenResolutionPolicy() != 2) Graphics_D3D9_SubBackBuffer_Create();
  return D3D9Dev_PresentScreen();
}

int D3D9Dev_PresentScreen() {
  const GraphicsSystemState& g = g_GraphicsSystem;
  const D3D9RendererGlobals& r = g_D3D9Renderer;
  const D3D9PresentInputs in = ReadInputs();
  const D3D9PresentPlacement place = D3D9_PlacePresent(in);
  // The frame's last draws must reach the sub back buffer before it is copied below.
  DrawPending();
  if (r.subBackBuffer != nullptr) {
    const RECT whole = {0, 0, g.screenWidth, g.screenHeight};
    // Windowed mode leaves scaling to the present's rectangles and policy 2 does none here, so
    // both take a plain copy. The other full-screen policies scale into the display rectangle now,
    // because their present passes no rectangles.
    if (in.windowed || in.policy == 2) {
      const HRESULT result = CopySub(whole);
      if (result != D3D_OK) {
        Log_AddFormatWide(in.windowed ? L"Direct3DDevice9 StretchRect 失敗 箇所１ 戻り値 0x%08x"
                                      : L"Direct3DDevice9 StretchRect 失敗 箇所２ 戻り値 0x%08x",
                          static_cast<unsigned>(result));
        return -1;
      }
    } else if (D3D9Dev_DrawSubBackBufferScaled(&whole) != 0) {
      Log_AddUtf16(L"サブバックバッファの内容をバックバッファへ転送する処理が失敗しました");
      return -1;
    }
  }
  const WindowState& w = Window_State();
  // A minimized window is not presented to, and that counts as success.
  if (g_D3D9Api.swapChain != nullptr && !w.minimized) {
    HWND target = static_cast<HWND>(Window_GetRenderTargetHandle());
    if (in.windowed) {
      if (D3D9Dev_PresentSwapChain(&place.source, &place.destination, target) != D3D_OK) return -1;
      if (in.toolbarHeight <= 0 && Fitted()) PaintBorders(place.destination);
    } else if (D3D9Dev_PresentSwapChain(nullptr, nullptr, target) != D3D_OK) {
      return -1;
    }
  }
  // With no present for a minimized window, nothing above can hold the caller to the display's
  // rate, so a program that keeps running waits for the vertical blank here unless vsync is off.
  if (w.alwaysRun && !g.vsyncOff && w.minimized) DDraw7_WaitForVBlankTimed();
  return 0;
}

namespace {

// The sub back buffer's texture drawn as one quad over the display rectangle of the back buffer,
// sampled by point or linearly; the states it changes are put back afterwards.
void DrawScaledQuad(const RECT& source, const RECT& display) {
  const GraphicsSystemState& g = g_GraphicsSystem;
  const D3D9RendererGlobals& r = g_D3D9Renderer;
  D3D9StateCache& c = g_D3D9StateCache;
  IDirect3DSurface9* targets[8];
  std::memcpy(targets, c.renderTargets, sizeof(targets));
  const int magFilter = c.magFilter[0], minFilter = c.minFilter[0], depthEnable = c.depthEnable;
  const D3DVIEWPORT9 viewport = c.viewport;

  // Slot 0 takes the back buffer and the other slots are emptied, so the quad is written to that
  // one surface.
  Graphics_D3D9_StateCache_SetRenderTarget(r.backBuffer, 0);
  for (int i = 1; i < 8; ++i) Graphics_D3D9_StateCache_SetRenderTarget(nullptr, i);
  Graphics_D3D9_Scene_Begin();
  const DWORD filter = g.scalingMode == 1 ? D3DTEXF_POINT : D3DTEXF_LINEAR;
  D3D9Dev_SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
  D3D9Dev_SetSamplerState(0, D3DSAMP_MINFILTER, filter);
  Graphics_D3D9_StateCache_SetDepthEnable(0);
  Graphics_D3D9_StateCache_ClearVertexShader(0);
  Graphics_D3D9_StateCache_ClearPixelShader(0);
  Graphics_D3D9_StateCache_SetVertexBuffer(nullptr, 0);
  Graphics_D3D9_StateCache_SetIndexBuffer(nullptr);

  D3D9StageBlendDesc desc = {};
  desc.alphaFunc = D3DCMP_LESS;
  desc.srcBlend = desc.destBlend = desc.blendOp = static_cast<DWORD>(-1);
  desc.srcBlendAlpha = desc.destBlendAlpha = desc.blendOpAlpha = static_cast<DWORD>(-1);
  desc.stageCount = 2;
  for (D3D9StageRecord& stage : desc.stages) {
    stage = {nullptr, -1, -1, D3DTA_DIFFUSE, D3DTA_DIFFUSE, D3DTOP_DISABLE, D3DTA_DIFFUSE, D3DTA_DIFFUSE, D3DTOP_DISABLE};
  }
  D3D9StageRecord& first = desc.stages[0];
  first.texture = r.subBackBufferTexture;
  first.texCoordIndex = 0;
  // Stage 0 passes the texture's colour through unchanged. Its alpha comes from D3DTA_CURRENT,
  // which at the first stage is the diffuse colour, so the picture's own alpha is ignored and the
  // vertices' 0xFF is used.
  first.colorOp = D3DTOP_SELECTARG1;
  first.colorArg1 = D3DTA_TEXTURE;
  first.colorArg2 = -1;
  first.alphaOp = D3DTOP_SELECTARG1;
  first.alphaArg1 = D3DTA_CURRENT;
  first.alphaArg2 = -1;
  Graphics_D3D9_StateCache_SetCustomStageBlend(&desc, 0, 0, 0);

  struct QuadVertex {
    float x, y, z, rhw;
    DWORD colour;
    float u, v;
  };
  static_assert(sizeof(QuadVertex) == 28, "the quad's vertex stride");
  // The texture may be larger than the picture, so coordinates divide by the texture's size. A
  // 640-wide screen on a 1024-wide texture ends at u = 0.625. The rounding must match
  // Graphics_D3D9_SubBackBuffer_Create.
  const bool powerOfTwo = g.deviceCaps.powerOfTwoRequired != 0;
  const float width = static_cast<float>(powerOfTwo ? D3D9_PowerOfTwoNotBelow(g.screenWidth) : g.screenWidth);
  const float height = static_cast<float>(powerOfTwo ? D3D9_PowerOfTwoNotBelow(g.screenHeight) : g.screenHeight);
  // Direct3D 9 puts pixel centres on whole coordinates but texel centres at halves. Moving the
  // quad by half a pixel lines them up; without it linear sampling would blur even an unscaled
  // picture.
  const float left = static_cast<float>(display.left) - 0.5f, right = static_cast<float>(display.right) - 0.5f;
  const float top = static_cast<float>(display.top) - 0.5f, bottom = static_cast<float>(display.bottom) - 0.5f;
  const float u0 = static_cast<float>(source.left) / width, u1 = static_cast<float>(source.right) / width;
  const float v0 = static_cast<float>(source.top) / height, v1 = static_cast<float>(source.bottom) / height;
  const QuadVertex quad[4] = {{left, top, 0.0f, 1.0f, 0xFFFFFFFF, u0, v0},
                              {right, top, 0.0f, 1.0f, 0xFFFFFFFF, u1, v0},
                              {left, bottom, 0.0f, 1.0f, 0xFFFFFFFF, u0, v1},
                              {right, bottom, 0.0f, 1.0f, 0xFFFFFFFF, u1, v1}};
  Graphics_D3D9_StateCache_SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  D3D9Dev_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(QuadVertex));
  Graphics_D3D9_Scene_End();

  for (int i = 0; i < 8; ++i) Graphics_D3D9_StateCache_SetRenderTarget(targets[i], i);
  D3D9Dev_SetSamplerState(0, D3DSAMP_MAGFILTER, static_cast<DWORD>(magFilter));
  D3D9Dev_SetSamplerState(0, D3DSAMP_MINFILTER, static_cast<DWORD>(minFilter));
  Graphics_D3D9_StateCache_SetDepthEnable(depthEnable);
  // Direct3D 9 resets the viewport to the full surface when render target 0 is set, so the saved
  // one is sent with the force flag raised rather than compared with the cached copy. The flag
  // then gets its earlier value back.
  const int force = c.forceReapply;
  c.forceReapply = 1;
  Graphics_D3D9_StateCache_SetViewport(&viewport);
  c.forceReapply = force;
}

}  // namespace

int D3D9Dev_DrawSubBackBufferScaled(const RECT* source) {
  const GraphicsSystemState& g = g_GraphicsSystem;
  const D3D9RendererGlobals& r = g_D3D9Renderer;
  FullScreen_UpdateScaledRect();
  const RECT display = {g.scaledRect.left, g.scaledRect.top, g.scaledRect.right, g.scaledRect.bottom};
  // Only a texture can be sampled by a quad. The plain render target made as a fallback has none,
  // so it goes through StretchRect below.
  if (r.subBackBufferTexture != nullptr) {
    DrawScaledQuad(*source, display);
    return 0;
  }
  const D3DTEXTUREFILTERTYPE filter = D3D9_ScaledCopyFilter(g.scalingMode, r.caps.StretchRectFilterCaps);
  const HRESULT result = D3D9Dev_StretchRect(r.subBackBuffer, source, r.backBuffer, &display, filter);
  if (result != D3D_OK) {
    Log_AddFormatWide(L"Direct3DDevice9 StretchRect 失敗 箇所３ 戻り値 0x%08x", static_cast<unsigned>(result));
    return -1;
  }
  return 0;
}

// Returns 0 at once when the buffer exists, so it may be called on each present. A texture is
// tried first; if it cannot be made, a plain render target takes its place and
// subBackBufferTexture stays null, which later selects the StretchRect path.
int Graphics_D3D9_SubBackBuffer_Create() {
  D3D9RendererGlobals& r = g_D3D9Renderer;
  const GraphicsSystemState& g = g_GraphicsSystem;
  if (r.subBackBuffer != nullptr) return 0;
  if (!D3D9Dev_IsCreated()) return -1;
  DrawPending();
  const bool powerOfTwo = g.deviceCaps.powerOfTwoRequired != 0;
  const int width = powerOfTwo ? D3D9_PowerOfTwoNotBelow(g.screenWidth) : g.screenWidth;
  const int height = powerOfTwo ? D3D9_PowerOfTwoNotBelow(g.screenHeight) : g.screenHeight;
  if (D3D9Dev_CreateTexture_AnyThread(width, height, 1, D3DUSAGE_RENDERTARGET, r.backBufferFormat, D3DPOOL_DEFAULT,
                                      &r.subBackBufferTexture, nullptr, 0) == D3D_OK) {
    if (D3D9Tex_GetSurfaceLevel_AnyThread(r.subBackBufferTexture, 0, &r.subBackBuffer, 0) != D3D_OK) {
      // Both pointers go back to null here, so a later call starts afresh and no code sees a
      // texture without its surface.
      r.subBackBuffer = nullptr;
      Log_AddUtf16(L"サブバックバッファ用テクスチャのサーフェスアドレスの取得に失敗しました\n");
      g_D3D9Calls.Release(r.subBackBufferTexture);
      r.subBackBufferTexture = nullptr;
      return -1;
    }
  } else {
    r.subBackBufferTexture = nullptr;
    Log_AddFormatWide(L"サブバックバッファ用テクスチャの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d ",
                      static_cast<int>(r.backBufferFormat), width, height);
    if (D3D9Dev_CreateRenderTarget(g.screenWidth, g.screenHeight, r.backBufferFormat, D3DMULTISAMPLE_NONE, 0, FALSE,
                                   &r.subBackBuffer, nullptr) != D3D_OK) {
      r.subBackBuffer = nullptr;
      Log_AddUtf16(L"サブバックバッファの作成に失敗しました\n");
      return -1;
    }
  }
  // The copy must come before the fill, which wipes the back buffer to zero.
  D3D9Dev_StretchRect(r.backBuffer, nullptr, r.subBackBuffer, nullptr, D3DTEXF_NONE);
  D3D9Dev_ColorFill(r.backBuffer, nullptr, 0);
  D3D9StateCache& c = g_D3D9StateCache;
  c.forceReapply = 1;
  Graphics_D3D9_StateCache_SetRenderTarget(r.subBackBuffer, 0);
  c.forceReapply = 0;
  return 0;
}

int Graphics_Hardware_D3D9_OnDrawTargetChanged_PF(int target) {
  if (target == kDrawTargetFrontScreen) GraphicsSystem_StartFrontScreenTimer_PF();
  return 0;
}

// Creates the buffer ahead of the first present for full screen with a policy other than 0. For
// policy 2 this matters most, since DrawScreen_D3D9_Present_PF does not create it there. A failure
// is not reported.
int Graphics_Hardware_D3D9_SetupSubBackBuffer_PF() {
  if (!Window_IsWindowedMode() && ScreenMode_GetFullScreenResolutionPolicy() != 0) Graphics_D3D9_SubBackBuffer_Create();
  return 0;
}

}  // namespace DiVod
