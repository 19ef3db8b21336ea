#pragma once

// Vertical-blank waits through a DirectDraw 7 object kept only for WaitForVerticalBlank: the
// display's frame interval measured once after each start, then each wait sleeps through most
// of the frame before the blocking wait.
#include <ddraw.h>

#include <cstdint>

namespace DiVod {

struct DDraw7Globals {
  IDirectDraw7* object;
  // In counter ticks; -1: not measured.
  int64_t frameInterval;
  uint64_t lastBlank;
};
extern DDraw7Globals g_DDraw7;

int DDraw7_CreateObject();
IDirectDraw7* DDraw7_GetObject();
int DDraw7_ReleaseObject();
void DDraw7_MeasureVBlankInterval();
void DDraw7_WaitForVBlankTimed();

// Seams: the object's calls, the clock and the sleeps; a test installs its own (null members
// keep the real ones).
struct DDraw7Calls {
  HRESULT (*Create)(IDirectDraw7** out);
  HRESULT (*Initialize)(IDirectDraw7* object);
  HRESULT (*SetCooperativeLevel)(IDirectDraw7* object, HWND window, DWORD flags);
  HRESULT (*WaitForVerticalBlank)(IDirectDraw7* object);
  ULONG (*Release)(IDirectDraw7* object);
  uint64_t (*Counter)();
  void (*Sleep)(DWORD milliseconds);
};
void DDraw7_SetCalls(const DDraw7Calls* calls);

}  // namespace DiVod
