#pragma once

// The present of the Direct3D 9 renderer: the frame's scene closed, the picture brought from the
// sub back buffer into the device back buffer (copied, or scaled into the display rectangle in
// full screen), swap chain 0 presented to the window's place of the picture, the window borders
// around a fitted picture painted; and the sub back buffer itself.
#include <d3d9.h>

namespace DiVod {

// What the placement of the picture depends on.
struct D3D9PresentInputs {
  int windowed;
  int policy;  // the effective full-screen resolution policy
  int screenWidth, screenHeight;
  int mainWidth, mainHeight;
  double scaleX, scaleY;
  // Maximized with fitted drawing not switched off: the picture is centred.
  int maximized, fitOff;
  RECT client;
  int toolbarHeight;
  int emulation320;
};
struct D3D9PresentPlacement {
  RECT source, destination;
};
D3D9PresentPlacement D3D9_PlacePresent(const D3D9PresentInputs& in);

// The scaled copy's filter: point for scaling mode 1 or without linear stretching, else linear.
D3DTEXTUREFILTERTYPE D3D9_ScaledCopyFilter(int scalingMode, DWORD stretchRectFilterCaps);

int DrawScreen_D3D9_Present_PF();
int D3D9Dev_PresentScreen();
int D3D9Dev_DrawSubBackBufferScaled(const RECT* source);
int Graphics_D3D9_SubBackBuffer_Create();
int Graphics_Hardware_D3D9_SetupSubBackBuffer_PF();
// The front screen (-4) as draw target starts the window timer that presents what is drawn there.
int Graphics_Hardware_D3D9_OnDrawTargetChanged_PF(int target);

}  // namespace DiVod
