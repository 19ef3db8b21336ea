#pragma once

// The end of a frame: the flip closes pending masked drawing, draws the on-screen log and hands
// the back screen to the display; the software renderer copies its screen image into the window
// with GDI. Also the clear of the draw target and the refresh of a window whose draw target is
// the front screen.

#include <cstdint>

namespace DiVod {

struct MEMIMG;

// Frames handed to the display since the start (the presents that did not fail). Read from outside the process by its symbol
// (tools/stall_watch.py tells a game that stopped drawing by it); volatile so that every frame's
// store stays although the program itself never reads it.
extern volatile uint64_t g_ScreenFramesShown;

int DrawScreen_Flip();
// 0 or the present's result; -1 when the library is not started or its end was requested.
int DrawScreen_FlipCore();
// The paint message, the activation handling and the front-screen timer present through here.
int DrawScreen_CopyToWindow();
int DrawScreen_Present_PF();
// area: left, top, right, bottom, clipped to the target; null, or a negative left or top, clears
// all of it. Always 0.
int DrawScreen_Clear(const int* area);
int DrawScreen_ClearAll();
int DrawScreen_ApplyDepthBuffer();
int GraphicsSystem_ReleaseIdleUploadPools_PF();
int GraphicsSystem_SetDialogBoxMode_PF(int on);
// After a draw-target change: the front screen (-4) starts the 32 ms refresh timer, on each API
// and on the software renderer; a graphics API of another value starts nothing.
int Graphics_Hardware_OnDrawTargetChanged_PF(int target);
// Starts the 32 ms window timer that shows what is drawn to the front screen.
void GraphicsSystem_StartFrontScreenTimer_PF();

// Full-screen presents paint the whole display black first while this count lasts (set after a
// software display-mode change).
void ScreenFlip_SetBlackFillCount(int count);
int ScreenFlip_GetBlackFillCount();

// The software present's geometry, the same on every platform.
struct SoftPresentPlan {
  // 0: 1:1 copy; 1: stretched copy.
  int stretch;
  int destX, destY, destWidth, destHeight;
  int sourceWidth, sourceHeight;
};
// Where the main screen image goes in a client area of the given size: window mode, or full
// screen with the resolution policy in effect.
SoftPresentPlan ScreenFlip_PlanSoftPresent(int clientWidth, int clientHeight, int windowed, double scaleX,
                                           double scaleY, int toolbar);

}  // namespace DiVod
