// The software present: GDI reads the main screen image in place (bit-field masks describe its
// 16- or 32-bit pixels), 1:1 when the window shows the screen at its size, else stretched.
#include "media/base/win_api.h"
#include "media/graphics/draw_state_hardware.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/screen_flip.h"
#include "media/image/color_data.h"
#include "media/system/window.h"
#include "media/windows/d3d11/d3d11_present.h"
#include "media/windows/d3d11/d3d11_render_target.h"
#include "media/windows/d3d9/d3d9_ddraw7.h"
#include "media/windows/d3d9/d3d9_present.h"
#include "media/windows/d3d9/d3d9_startup.h"
#include "media/windows/d3d9/d3d9_upload_pool.h"

namespace DiVod {

namespace {

// Brings the drawn screen to the window. With hardware in use the Direct3D bodies present it;
// otherwise the main software image is described as a top-down bitmap and handed to GDI. While the
// front screen is the draw target, a timer repeats the copy to the window: a target change starts
// it under the software renderer, and its callback re-arms it until the target is another one. The
// functions share g_GraphicsSystem and g_GraphicsApiType.
constexpr UINT_PTR kFrontScreenTimerId = 0x7fff;
// In milliseconds, so the front screen is refreshed at most about 31 times a second.
constexpr UINT kFrontScreenTimerPeriod = 32;

// Laid out as GDI expects for BI_BITFIELDS: three DWORD masks directly behind the header, in the
// order red, green, blue. Nothing may be put between the two members.
struct BitFieldInfo {
  BITMAPINFOHEADER header;
  DWORD masks[3];
};

BitFieldInfo DescribeImage(const MEMIMG& image, int height) {
  const MemImgBase* base = image.base;
  BitFieldInfo info = {};
  info.header.biSize = sizeof(BITMAPINFOHEADER);
  // The row pitch in pixels, so GDI steps through the padded rows.
  info.header.biWidth = base->pitch / base->bytesPerPixel;
  // A negative height marks the rows as top-down. With a positive one GDI would take the first row
  // in memory as the bottom line and show the screen upside down.
  info.header.biHeight = -height;
  info.header.biPlanes = 1;
  info.header.biBitCount = static_cast<WORD>(base->bytesPerPixel * 8);
  info.header.biCompression = BI_BITFIELDS;
  info.masks[0] = base->colorData->redMask;
  info.masks[1] = base->colorData->greenMask;
  info.masks[2] = base->colorData->blueMask;
  return info;
}

void PaintDisplayBlack(HDC dc) {
  const GraphicsSystemState& g = g_GraphicsSystem;
  // Rectangle fills with the brush selected in the device context, so the black one is selected
  // for the call and the previous one put back. A stock brush needs no deletion.
  HGDIOBJ previous = WinApi.SelectObject(dc, WinApi.GetStockObject(BLACK_BRUSH));
  WinApi.Rectangle(dc, 0, 0, g.fullScreenWidth, g.fullScreenHeight);
  WinApi.SelectObject(dc, previous);
}

// Keeps a window whose draw target is the front screen refreshed while it is active.
void CALLBACK FrontScreenTimerProc(HWND, UINT, UINT_PTR, DWORD) {
  WinApi_EnsureLoaded();
  HWND main = static_cast<HWND>(Window_GetMainHandle());
  // A window timer keeps firing until it is killed. Killing it first makes the early return below
  // the end of the refresh.
  WinApi.KillTimer(main, kFrontScreenTimerId);
  const DrawTargetBlock& target = g_GraphicsSystem.drawTarget;
  if (target.target != kDrawTargetFrontScreen || target.surfaceIndex != 0) return;
  // An inactive window skips the copy but still re-arms the timer, so the refresh resumes once the
  // window is active again.
  if (Window_IsActive() == 1) DrawScreen_CopyToWindow();
  GraphicsSystem_StartFrontScreenTimer_PF();
}

}  // namespace

void GraphicsSystem_StartFrontScreenTimer_PF() {
  HWND main = static_cast<HWND>(Window_GetMainHandle());
  // Without a window SetTimer would choose an id of its own, and the KillTimer in the callback
  // would not find that timer.
  if (main != nullptr)
    WinApi.SetTimer(main, kFrontScreenTimerId, kFrontScreenTimerPeriod, FrontScreenTimerProc);
}

int DrawScreen_Present_PF() {
  WinApi_EnsureLoaded();
  GraphicsSystemState& g = g_GraphicsSystem;
  if (g.hardwareInUse) {
    if (g_GraphicsApiType == GraphicsApi_D3D11) return DrawScreen_D3D11_Present_PF();
    if (g_GraphicsApiType == GraphicsApi_D3D9) return DrawScreen_D3D9_Present_PF();
    return 0;
  }
  const MEMIMG& screen = g.screenImages[SoftScreen_Main];
  // Both software screens must exist, although only the main one is read below.
  if (!MemImg_IsValid(&screen) || !MemImg_IsValid(&g.screenImages[SoftScreen_Sub])) return 0;
  if (!g.vsyncOff) DDraw7_WaitForVBlankTimed();
  const BitFieldInfo info = DescribeImage(screen, g.screenHeight);
  const BITMAPINFO* bitmapInfo = reinterpret_cast<const BITMAPINFO*>(&info);
  HWND window = static_cast<HWND>(Window_GetRenderTargetHandle());
  HDC dc = WinApi.GetDC(window);
  if (dc == nullptr) return 0;
  RECT client = {};
  WinApi.GetClientRect(window, &client);
  double scaleX = 1.0, scaleY = 1.0;
  Window_GetScale(&scaleX, &scaleY);
  const int windowed = Window_IsWindowedMode();
  // The desktop mode's doubled 320 x 240 copy is made as in a window, without a fill.
  const bool doubledCopy = g.resolutionPolicyInEffect == 0 && g.emulation320;
  // Each such present uses up one fill: a count of 2 blackens the display on two presents and then
  // stops. The frame is drawn over the black in the same call.
  if (!windowed && !doubledCopy && ScreenFlip_GetBlackFillCount() > 0) {
    ScreenFlip_SetBlackFillCount(ScreenFlip_GetBlackFillCount() - 1);
    // The window takes its size for the new display mode again before the display goes black.
    Window_SetClientSize(0, 0);
    PaintDisplayBlack(dc);
  }
  const SoftPresentPlan plan =
      ScreenFlip_PlanSoftPresent(client.right - client.left, client.bottom - client.top, windowed, scaleX,
                                 scaleY, Window_GetToolbarHeight() > 0);
  if (plan.stretch) {
    WinApi.StretchDIBits(dc, plan.destX, plan.destY, plan.destWidth, plan.destHeight, 0, 0, plan.sourceWidth,
                         plan.sourceHeight, screen.pixels, bitmapInfo, DIB_RGB_COLORS, SRCCOPY);
  } else {
    // Unstretched, the image goes to the window's top left corner at the screen's own size, so the
    // plan's rectangles are not used.
    WinApi.SetDIBitsToDevice(dc, 0, 0, g.screenWidth, g.screenHeight, 0, 0, 0, g.screenHeight, screen.pixels,
                             bitmapInfo, DIB_RGB_COLORS);
  }
  WinApi.ReleaseDC(window, dc);
  return 0;
}

int Graphics_Hardware_OnDrawTargetChanged_PF(int target) {
  WinApi_EnsureLoaded();
  switch (g_GraphicsApiType) {
    case GraphicsApi_D3D11:
      return Graphics_Hardware_D3D11_OnDrawTargetChanged_PF(target);
    case GraphicsApi_D3D9:
      return Graphics_Hardware_D3D9_OnDrawTargetChanged_PF(target);
    case GraphicsApi_None:
      if (target == kDrawTargetFrontScreen) GraphicsSystem_StartFrontScreenTimer_PF();
      return 0;
    default:
      return 0;
  }
}

int GraphicsSystem_ReleaseIdleUploadPools_PF() {
  return g_GraphicsApiType == GraphicsApi_D3D9 ? Graphics_D3D9_ReleaseIdleUploadPools_PF() : 0;
}

int GraphicsSystem_SetDialogBoxMode_PF(int flag) {
  return g_GraphicsApiType == GraphicsApi_D3D9 ? GraphicsSystem_D3D9_SetDialogBoxMode_PF(flag) : 0;
}

}  // namespace DiVod
