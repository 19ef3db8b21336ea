/*
 * Ends a frame and clears the draw target. A flip marks the graphics state as being in a flip,
 * closes pending masked drawing, lets the on-screen log draw over the picture and then calls the
 * platform's present; repaints of the window run through the same core. A clear goes to the
 * hardware back end or fills the software image that is the current target. The present planner
 * works out where the main screen image lands in the client area, from the screen size, the scale
 * and the resolution policy in effect, and copies no pixels itself.
 */
#include "media/graphics/screen_flip.h"

#include "media/base/log.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/draw_state_hardware.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/mask_screen.h"
#include "media/graphics/screen_mode.h"
#include "media/image/color_value.h"
#include "media/soft/mem_image.h"
#include "media/soft/mem_image_draw_state.h"
#include "media/system/system_core.h"

namespace DiVod {

volatile uint64_t g_ScreenFramesShown = 0;

namespace {

int blackFillCount = 0;
// Set while the on-screen log draws, so that a flip it causes presents nothing.
int drawingScreenLog = 0;

// Draws the on-screen log over the whole screen with plain settings, then puts them back.
void DrawScreenLog() {
  GraphicsSystemState& g = g_GraphicsSystem;
  int area[4];
  DrawState_GetDrawArea(area);
  int mode = 0, param = 0, red = 255, green = 255, blue = 255;
  DrawState_GetBlendMode(&mode, &param);
  DrawState_GetBrightness(&red, &green, &blue);
  DrawState_SetDrawArea(0, 0, g.screenWidth, g.screenHeight);
  DrawState_SetBlendMode(0, 0);
  // The brightness is written straight into the state, so the renderer in use has to be told: the
  // hardware side rebuilds its diffuse colour, the software side receives the new value.
  if ((g.drawSettings.brightness & 0xFFFFFF) != 0xFFFFFF) {
    g.drawSettings.brightness = 0xFFFFFF;
    if (g.hardwareInUse) {
      Graphics_Hardware_UpdateDiffuseColor_PF();
    } else {
      MemImg_SetDrawBright(0xFFFFFF);
    }
  }
  drawingScreenLog = 1;
  ScreenLog_Draw();
  drawingScreenLog = 0;
  DrawState_SetDrawArea(area[0], area[1], area[2], area[3]);
  DrawState_SetBlendMode(mode, param);
  DrawState_SetBrightness(red, green, blue);
}

// The image software drawing clears: the draw-target graph's, else the main screen.
MEMIMG* ClearTargetImage() {
  const int target = g_GraphicsSystem.drawTarget.target;
  if (target >= 0) {
    GraphHandleData* record = GraphHandle_GetRecord(target, 0);
    // A negative target, a handle without a record and a texture graph all fall through to the
    // main screen.
    if (record != nullptr && !GraphOrig_IsTexture(record->orig)) return &record->memImage;
  }
  return &g_GraphicsSystem.screenImages[SoftScreen_Main];
}

}  // namespace

int DrawScreen_Flip() { return DrawScreen_FlipCore(); }

int DrawScreen_FlipCore() {
  GraphicsSystemState& g = g_GraphicsSystem;
  // Each return below has to put this back to 0.
  g.inFlip = 1;
  // A flip made from inside ScreenLog_Draw stops here with success; going on would draw the log
  // again and recurse.
  if (drawingScreenLog) {
    g.inFlip = 0;
    return 0;
  }
  if (!System_State().started || System_IsEndRequested()) {
    g.inFlip = 0;
    return -1;
  }
  // Closed before the log and the present, so that the log lies over the finished masked drawing
  // and the display gets both.
  MaskScreen_ClosePendingMaskedDraw();
  if (ScreenLog_IsEnabled()) DrawScreenLog();
  const int result = DrawScreen_Present_PF();
  // A present that failed showed nothing.
  if (result == 0) g_ScreenFramesShown = g_ScreenFramesShown + 1;
  g.inFlip = 0;
  return result;
}

int DrawScreen_CopyToWindow() {
  if (g_GraphicsSystem.hardwareInUse) Graphics_Hardware_SetupSubBackBuffer_PF(0);
  return DrawScreen_FlipCore();
}

int DrawScreen_Clear(const int* area) {
  GraphicsSystemState& g = g_GraphicsSystem;
  MaskScreen_ClosePendingMaskedDraw();
  if (area != nullptr && (area[0] < 0 || area[1] < 0)) area = nullptr;
  if (g.hardwareInUse) return Graphics_Hardware_ClearDrawTargets_PF(area) < 0 ? -1 : 0;
  MEMIMG* image = ClearTargetImage();
  if (!MemImg_IsValid(image)) return 0;
  IntRect rect = {0, 0, image->width, image->height};
  if (area != nullptr) {
    // Right and bottom are clipped as well as left and top: a wide area never reaches past the image.
    const IntRect whole = rect;
    rect = IntRect{area[0], area[1], area[2], area[3]};
    // On a 640 x 480 image, an area of 600, 400, 700, 500 fills 600, 400 to 640, 480.
    Rect_ClipToRect(&rect, &whole);
  }
  const uint32_t color = ColorData_PackColor(image->base->colorData, g.backgroundRed, g.backgroundGreen,
                                             g.backgroundBlue, g.backgroundAlpha);
  MemImg_FillArea(image, &rect, color);
  return 0;
}

int DrawScreen_ClearAll() { return DrawScreen_Clear(nullptr); }

int DrawScreen_ApplyDepthBuffer() { return Graphics_Hardware_ApplyDepthBuffer_PF(); }

void ScreenFlip_SetBlackFillCount(int count) { blackFillCount = count; }

int ScreenFlip_GetBlackFillCount() { return blackFillCount; }

SoftPresentPlan ScreenFlip_PlanSoftPresent(int clientWidth, int clientHeight, int windowed, double scaleX,
                                           double scaleY, int toolbar) {
  const GraphicsSystemState& g = g_GraphicsSystem;
  const int policy = g.resolutionPolicyInEffect;
  // A main size of 0 means none was set; the draw-screen size stands in for it.
  const int mainWidth = g.mainScreenWidth != 0 ? g.mainScreenWidth : g.screenWidth;
  const int mainHeight = g.mainScreenHeight != 0 ? g.mainScreenHeight : g.screenHeight;
  int outWidth, outHeight;
  if (!windowed && policy != 0) {
    outWidth = g.screenWidth;
    outHeight = g.screenHeight;
  } else {
    // The cast cuts fractions off: 640 x 480 at scale 1.5 gives 960 x 720.
    outWidth = static_cast<int>(mainWidth * scaleX);
    outHeight = static_cast<int>(mainHeight * scaleY);
  }
  if (toolbar) outHeight = mainHeight;
  // The 1:1 copy at the origin stays for full screen under policy 2 and for a window whose output
  // size equals the screen size.
  SoftPresentPlan plan = {0, 0, 0, g.screenWidth, g.screenHeight, g.screenWidth, g.screenHeight};
  // Tested first, so the doubled 320 x 240 picture wins over both the scaled rectangle and the
  // window scale.
  if ((windowed || policy == 0) && g.emulation320) {
    plan = SoftPresentPlan{1, 0, 0, 640, 480, 320, 240};
  } else if (!windowed) {
    if (policy != 2) {
      // Made again for each present: the display or the screen size may have changed since.
      FullScreen_UpdateScaledRect();
      const IntRect& r = g.scaledRect;
      plan = SoftPresentPlan{
          1, r.left, r.top, r.right - r.left, r.bottom - r.top, g.screenWidth, g.screenHeight};
    }
  } else if (outWidth != g.screenWidth || outHeight != g.screenHeight) {
    // Centred in the client area: a 640 x 480 screen shown at 960 x 720 in a 1000 x 740 client
    // starts at 20, 10. An output larger than the client gives negative offsets, which crop both
    // sides equally.
    plan = SoftPresentPlan{1,
                           (clientWidth - outWidth) / 2,
                           (clientHeight - outHeight) / 2,
                           outWidth,
                           outHeight,
                           g.screenWidth,
                           g.screenHeight};
  }
  return plan;
}

}  // namespace DiVod
