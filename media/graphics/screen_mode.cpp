// Screen mode, full-screen policies and displays (see screen_mode.h). The mode change itself is
// a rebuild of the screens and lives with the device rebuild (graphics_rebuild.cpp).
#include "media/graphics/screen_mode.h"

#include <cstdint>

#include "media/base/memory.h"
#include "media/graphics/graphics_start.h"
#include "media/graphics/graphics_system.h"
#include "media/model/matrix_math.h"
#include "media/soft/mem_image.h"
#include "media/system/system_core.h"
#include "media/system/window.h"

namespace DiVod {

namespace {

constexpr DisplayMode kNoMode = {-1, -1, -1, -1};

GraphicsSystemState& G() { return g_GraphicsSystem; }

// Asking for the count builds the list on first need. A failed setup (-1) and a list without
// displays both come out as false.
bool EnsureDisplayList() { return DisplayInfo_GetDisplayCount() > 0; }

// Null without a list or when the index in use lies outside it, so callers need a path for no
// display.
const DisplayInfo* InUseDisplay() {
  if (!EnsureDisplayList()) return nullptr;
  return DisplayInfo_Get(DisplayInfo_GetInUseIndex());
}

// Widened before the multiplication, so that a large mode cannot overflow 32 bits.
int64_t AreaOf(const DisplayMode& mode) { return static_cast<int64_t>(mode.width) * mode.height; }

void UseDesktopMode(const DisplayInfo* display) {
  GraphicsSystemState& g = G();
  if (display != nullptr) {
    g.fullScreenWidth = display->desktopWidth;
    g.fullScreenHeight = display->desktopHeight;
    g.fullScreenBits = display->colorBits;
    g.fullScreenRefresh = display->refreshRate;
    return;
  }
  const DisplayMode mode = ScreenMode_GetDesktopMode_PF();
  g.fullScreenWidth = mode.width;
  g.fullScreenHeight = mode.height;
  g.fullScreenBits = mode.colorBits;
  g.fullScreenRefresh = mode.refreshRate;
}

void UseMode(const DisplayMode& mode) {
  GraphicsSystemState& g = G();
  g.fullScreenWidth = mode.width;
  g.fullScreenHeight = mode.height;
  g.fullScreenBits = mode.colorBits;
  g.fullScreenRefresh = mode.refreshRate;
}

bool SameBits(const DisplayMode& mode) { return mode.colorBits == G().colorBits; }
// A screen refresh rate of 0 asks for no particular rate, so a match of the colour bits is enough.
bool SameBitsAndRate(const DisplayMode& mode) {
  return SameBits(mode) && (G().refreshRate == 0 || mode.refreshRate == G().refreshRate);
}

// Policy 3: the first mode of the largest area among all modes, among those of the screen's
// colour bits, and among those with its refresh rate too; the narrowest kind that reaches the
// largest area wins.
void ChooseLargestMode(const DisplayInfo* display) {
  // Index 0 takes any mode, 1 those with the screen's colour bits, 2 those with its refresh rate
  // as well.
  const DisplayMode* best[3] = {nullptr, nullptr, nullptr};
  for (int i = 0; display != nullptr && i < display->modeCount; ++i) {
    const DisplayMode& mode = display->modes[i];
    if (best[0] == nullptr || AreaOf(mode) > AreaOf(*best[0])) best[0] = &mode;
    if (SameBits(mode) && (best[1] == nullptr || AreaOf(mode) > AreaOf(*best[1]))) best[1] = &mode;
    if (SameBitsAndRate(mode) && (best[2] == nullptr || AreaOf(mode) > AreaOf(*best[2]))) best[2] = &mode;
  }
  // No display or an empty mode list: the full-screen size, bits and rate all become -1.
  if (best[0] == nullptr) {
    UseMode(kNoMode);
  } else if (best[2] != nullptr && AreaOf(*best[2]) == AreaOf(*best[0])) {
    // Area comes before a matching rate: if the largest mode is 1920 x 1080 and the wanted rate
    // exists at 1280 x 720 alone, index 2 loses and a 1920 x 1080 mode with the right bits is
    // taken.
    UseMode(*best[2]);
  } else if (best[1] != nullptr && AreaOf(*best[1]) == AreaOf(*best[0])) {
    UseMode(*best[1]);
  } else {
    UseMode(*best[0]);
  }
}

// The whole multiple k of the screen size the mode is, or 0.
int MultipleOfScreen(const DisplayMode& mode) {
  const int width = G().screenWidth, height = G().screenHeight;
  // The size test comes first because the remainders divide by it. For a 640 x 480 screen, 1280 x
  // 960 gives 2, while 1280 x 480 gives 0 because its factors 2 and 1 differ.
  if (width <= 0 || height <= 0 || mode.width % width != 0 || mode.height % height != 0) return 0;
  const int k = mode.width / width;
  return k >= 1 && mode.height / height == k ? k : 0;
}

// Policy 2: false when no mode is a whole multiple of the screen.
bool ChooseMultipleMode(const DisplayInfo* display) {
  const DisplayMode* best[3] = {nullptr, nullptr, nullptr};
  int bestK[3] = {0, 0, 0};
  for (int i = 0; display != nullptr && i < display->modeCount; ++i) {
    const DisplayMode& mode = display->modes[i];
    const int k = MultipleOfScreen(mode);
    if (k == 0) continue;
    const bool kinds[3] = {true, SameBits(mode), SameBitsAndRate(mode)};
    for (int kind = 0; kind < 3; ++kind) {
      // The smallest multiple wins within each kind, and the first mode in list order wins a tie.
      if (kinds[kind] && (best[kind] == nullptr || k < bestK[kind])) {
        best[kind] = &mode;
        bestK[kind] = k;
      }
    }
    // Nothing later can beat an exact match at multiple 1, and the choice below looks at index 2
    // first, so the rest of the list does not matter.
    if (kinds[2] && k == 1) break;
  }
  GraphicsSystemState& g = G();
  if (best[2] != nullptr) {
    UseMode(*best[2]);
    // Policy 2 stays in effect for an exact 1:1 mode alone. A 640 x 480 screen on a 1280 x 960
    // mode needs stretching, so it runs as policy 3, which makes the scaled rectangle apply.
    g.resolutionPolicyInEffect = bestK[2] == 1 ? 2 : 3;
  } else if (best[1] != nullptr || best[0] != nullptr) {
    UseMode(best[1] != nullptr ? *best[1] : *best[0]);
    g.resolutionPolicyInEffect = 3;
  } else {
    return false;
  }
  return true;
}

}  // namespace

// Before the start the values are just stored for it to use. Afterwards the screens are rebuilt
// and the outcome is read back from the state, because the rebuild may end in another mode than
// the one asked for.
int GraphicsConfig_SetScreenMode(int width, int height, int colorBits, int refreshRate) {
  GraphicsSystemState& g = G();
  // The emulation replaces the size before it is checked, so even a size of 0 is accepted here.
  if (g.emulation320) {
    width = 320;
    height = 240;
  } else if (width <= 0 || height <= 0) {
    return -1;
  }
  if (colorBits == 0) colorBits = 16;
  if (colorBits != 8 && colorBits != 16 && colorBits != 32) return -1;
  if (!System_State().started) {
    ScreenMode_SetMainScreenSize(width, height);
    g.refreshRate = refreshRate;
    g.colorBits = colorBits;
    MemImg_SetDefaultColorType(colorBits == 32 ? MemImgColor_32 : MemImgColor_16);
    return 0;
  }
  // Kept to tell a change that fell back to another mode from one that left everything as it was.
  const int oldWidth = g.screenWidth, oldHeight = g.screenHeight, oldBits = g.colorBits,
            oldRefresh = g.refreshRate;
  GraphicsSystem_ChangeScreenMode(width, height, colorBits, 0, refreshRate, 0);
  // Under a scaling policy the display mode comes from the policy, so matching bits and rate are
  // not demanded for success.
  const bool fullScreenScaled = Window_State().windowMode == 0 && g.resolutionPolicyInEffect != 0;
  if (g.screenWidth == width && g.screenHeight == height &&
      (fullScreenScaled || (g.colorBits == colorBits && g.refreshRate == refreshRate)))
    return 0;
  // Going from 1024 x 768 to a failed 800 x 600 that ends at 640 x 480 passes this test and can
  // report the fallback. An unchanged state, or any other size, is a plain failure.
  if ((oldWidth == g.screenWidth && oldHeight == g.screenHeight && oldBits == g.colorBits &&
       oldRefresh == g.refreshRate) ||
      g.screenWidth != 640 || g.screenHeight != 480)
    return -1;
  // Without policy scaling, the fallback also has to be at 16 bits with refresh rate 0 to be
  // reported as one.
  if (fullScreenScaled || (g.colorBits == 16 && g.refreshRate == 0)) return -2;
  return -1;
}

// Refused once the library runs. Turning it off clears the flag but leaves the 320 x 240 size and
// the scaling mode as they are.
int GraphicsConfig_SetEmulation320x240(int on) {
  GraphicsSystemState& g = G();
  if (System_State().started) return -1;
  g.emulation320 = on;
  if (on) {
    GraphicsConfig_SetScreenMode(320, 240, g.colorBits, g.refreshRate);
    g.scalingMode = 1;
  }
  return 0;
}

int GraphicsConfig_GetRefreshRate() { return G().refreshRate; }

// The draw-screen size is stored as given, 0 included, while the main size turns 0 into 640 or
// 480. The matrix code gets the main size, so it never sees a 0 from here.
int ScreenMode_SetMainScreenSize(int width, int height) {
  GraphicsSystemState& g = G();
  g.screenWidth = width;
  g.screenHeight = height;
  g.mainScreenWidth = width != 0 ? width : 640;
  g.mainScreenHeight = height != 0 ? height : 480;
  Math_SetScreenSize(g.mainScreenWidth, g.mainScreenHeight);
  return 0;
}

int ScreenMode_GetMainScreenSize(int* width, int* height) {
  const GraphicsSystemState& g = G();
  if (width != nullptr) *width = g.mainScreenWidth != 0 ? g.mainScreenWidth : 640;
  if (height != nullptr) *height = g.mainScreenHeight != 0 ? g.mainScreenHeight : 480;
  return 0;
}

// Unlike the main size, the draw-screen size is reported raw and can be 0 before a mode is set;
// the colour bits fall back to 16.
int ScreenMode_GetState(int* width, int* height, int* colorBits) {
  const GraphicsSystemState& g = G();
  if (width != nullptr) *width = g.screenWidth;
  if (height != nullptr) *height = g.screenHeight;
  if (colorBits != nullptr) *colorBits = ScreenMode_GetColorBitDepth();
  return 0;
}

int ScreenMode_GetColorBitDepth() { return G().colorBits != 0 ? G().colorBits : 16; }

int ScreenMode_GetFullScreenResolutionPolicy() { return G().resolutionPolicyInEffect; }

int ScreenMode_IsFullScreenNotDesktop() {
  return Window_IsWindowedMode() == 0 && G().resolutionPolicyInEffect != 0 ? 1 : 0;
}

int GraphicsConfig_SetFullScreenResolutionPolicy(int policy) {
  GraphicsSystemState& g = G();
  // Compared with the request, not with the policy in effect, which choosing a mode may have
  // lowered: asking again for 2 after it fell back to 1 does nothing.
  if (policy == g.resolutionPolicyRequested) return 0;
  g.resolutionPolicyRequested = g.resolutionPolicyInEffect = policy;
  if (Window_IsWindowedMode() == 0 && System_State().started) {
    // In running full screen the window style is renewed and the screens are rebuilt. Each -1
    // keeps the current value, so the last argument has to force a change in which nothing
    // differs.
    Window_ApplyStyle(1);
    GraphicsSystem_ChangeScreenMode(-1, -1, -1, 0, -1, 1);
  }
  return 0;
}

int GraphicsConfig_SetFullScreenScaling(int mode, int fit) {
  G().scalingMode = mode;
  G().scalingFit = fit;
  return 0;
}

// Starts again from the requested policy each time, so an earlier fallback does not stick. The
// fallbacks run from 2 to 1 to 3: a 640 x 480 screen without a multiple mode on a 1920 x 1080
// desktop ends with policy 1 and the desktop mode.
int FullScreen_ChooseDisplayMode() {
  GraphicsSystemState& g = G();
  // One missing dimension resets both, so that a default is never paired with a size set by the
  // caller.
  if (g.screenWidth == 0 || g.screenHeight == 0) {
    g.screenWidth = g.mainScreenWidth = 640;
    g.screenHeight = g.mainScreenHeight = 480;
    Math_SetScreenSize(640, 480);
  }
  const DisplayInfo* display = InUseDisplay();
  if (g.colorBits == 0) {
    g.colorBits = 16;
    MemImg_SetDefaultColorType(MemImgColor_16);
  }
  g.resolutionPolicyInEffect = g.resolutionPolicyRequested;
  int policy = g.resolutionPolicyInEffect;
  // The local policy stays 2 when ChooseMultipleMode succeeds, even if it put 3 in effect;
  // otherwise ChooseLargestMode below would overwrite the mode just chosen.
  if (policy == 2 && !ChooseMultipleMode(display)) policy = g.resolutionPolicyInEffect = 1;
  if (policy == 1) {
    if (display != nullptr && display->desktopWidth >= g.screenWidth && display->desktopHeight >= g.screenHeight) {
      UseDesktopMode(display);
    } else {
      // Reached when the desktop is smaller than the screen in either direction, or when no
      // display is known; in the latter case the chosen values become -1.
      policy = g.resolutionPolicyInEffect = 3;
    }
  }
  if (policy == 0) UseDesktopMode(display);
  if (policy == 3) ChooseLargestMode(display);
  return 0;
}

int FullScreen_GetChosenSize(int* width, int* height) {
  if (width != nullptr) *width = G().fullScreenWidth;
  if (height != nullptr) *height = G().fullScreenHeight;
  return 0;
}

// Fits the screen into the target with its aspect ratio kept and centres it. Policy 2 shows the
// screen 1:1 and leaves the stored rectangle untouched, so readers have to test the policy first.
int FullScreen_UpdateScaledRect() {
  GraphicsSystemState& g = G();
  const int policy = g.resolutionPolicyInEffect;
  if (policy == 2) return 0;
  int targetWidth = 0, targetHeight = 0;
  // Policy 3 changes the display to the chosen mode, so that mode's size is the target; the others
  // measure against the desktop.
  if (policy == 3) {
    targetWidth = g.fullScreenWidth;
    targetHeight = g.fullScreenHeight;
  } else if (const DisplayInfo* display = InUseDisplay()) {
    targetWidth = display->desktopWidth;
    targetHeight = display->desktopHeight;
  } else {
    const DisplayMode mode = ScreenMode_GetDesktopMode_PF();
    targetWidth = mode.width;
    targetHeight = mode.height;
  }
  if (g.screenWidth == 0) g.screenWidth = 640;
  if (g.screenHeight == 0) g.screenHeight = 480;
  // Full height is tried first: 640 x 480 on 1920 x 1080 gives width 1440, so left is 240 and
  // right 1680. On 1280 x 1024 the width would be 1365, so it is cut to 1280 and the height
  // becomes 960, with top at 32.
  int width = static_cast<int>(static_cast<int64_t>(targetHeight) * g.screenWidth / g.screenHeight);
  int height = targetHeight;
  if (width >= targetWidth) {
    width = targetWidth;
    height = static_cast<int>(static_cast<int64_t>(g.screenHeight) * targetWidth / g.screenWidth);
  }
  g.scaledRect.left = (targetWidth - width) / 2;
  g.scaledRect.top = (targetHeight - height) / 2;
  g.scaledRect.right = g.scaledRect.left + width;
  g.scaledRect.bottom = g.scaledRect.top + height;
  return 0;
}

int ScreenCoords_WindowToScreen(int x, int y, int* outX, int* outY) {
  GraphicsSystemState& g = G();
  const DisplayInfo* display = InUseDisplay();
  const int monitorLeft = display != nullptr ? display->monitorLeft : 0;
  const int monitorTop = display != nullptr ? display->monitorTop : 0;
  // The scaled rectangle counts from the monitor's corner, so the monitor's position comes off
  // first.
  int resultX = x - monitorLeft, resultY = y - monitorTop;
  if (g.resolutionPolicyInEffect != 2) {
    FullScreen_UpdateScaledRect();
    const IntRect& r = g.scaledRect;
    // An empty rectangle would divide by zero below; the outputs are left unwritten.
    if (r.right == r.left || r.bottom == r.top) return -1;
    // With the rectangle from 240 to 1680 and a 640 wide screen, 960 maps to 320. Positions in the
    // black bars are not clamped: 0 maps to -106.
    resultX = static_cast<int>(static_cast<int64_t>(resultX - r.left) * g.screenWidth / (r.right - r.left));
    resultY = static_cast<int>(static_cast<int64_t>(resultY - r.top) * g.screenHeight / (r.bottom - r.top));
  }
  if (outX != nullptr) *outX = resultX;
  if (outY != nullptr) *outY = resultY;
  return 0;
}

int ScreenCoords_ScreenToWindow(int x, int y, int* outX, int* outY) {
  GraphicsSystemState& g = G();
  int resultX = x, resultY = y;
  if (g.resolutionPolicyInEffect != 2) {
    FullScreen_UpdateScaledRect();
    if (g.screenWidth <= 0 || g.screenHeight <= 0) return -1;
    const IntRect& r = g.scaledRect;
    // The scaling in the other direction: 320 becomes 320 x 1440 / 640 + 240 = 960. Both
    // directions cut fractions, so a round trip may be off by a pixel.
    resultX = static_cast<int>(static_cast<int64_t>(x) * (r.right - r.left) / g.screenWidth + r.left);
    resultY = static_cast<int>(static_cast<int64_t>(y) * (r.bottom - r.top) / g.screenHeight + r.top);
  }
  if (outX != nullptr) *outX = resultX;
  if (outY != nullptr) *outY = resultY;
  return 0;
}

int GraphicsConfig_SetDisplayIndex(int index) {
  GraphicsSystemState& g = G();
  if (!EnsureDisplayList()) return -1;
  if (index < 0) {
    int x = 0, y = 0;
    ScreenMode_GetCursorPos_PF(&x, &y);
    index = -1;
    for (int i = 0; i < g.displayCount; ++i) {
      const DisplayInfo& d = g.displayList[i];
      // Right and bottom are exclusive, so a cursor on the border between two adjoining monitors
      // belongs to one of them.
      if (d.monitorLeft <= x && x < d.monitorRight && d.monitorTop <= y && y < d.monitorBottom) {
        index = i;
        break;
      }
    }
    // A cursor on no monitor leaves the earlier choice in place.
    if (index < 0) return -1;
  }
  if (index >= g.displayCount) return -1;
  g.displayIndex = index;
  // From here on DisplayInfo_GetInUseIndex returns the stored index instead of the primary
  // display's.
  g.displayChosen = 1;
  return 0;
}

int DisplayInfo_GetDisplayCount() {
  GraphicsSystemState& g = G();
  // While the list is null each call tries the setup again, so a failure is not final.
  if (g.displayList == nullptr && DisplayInfo_Setup_PF() < 0) return -1;
  return g.displayCount;
}

int DisplayInfo_GetInUseIndex() {
  const GraphicsSystemState& g = G();
  return g.displayChosen ? g.displayIndex : g.primaryDisplayIndex;
}

// Does not build the list; call DisplayInfo_GetDisplayCount first. The pointer refers into the
// list and dies with DisplayInfo_FreeList.
const DisplayInfo* DisplayInfo_Get(int displayIndex) {
  const GraphicsSystemState& g = G();
  if (g.displayList == nullptr || displayIndex < 0 || displayIndex >= g.displayCount) return nullptr;
  return &g.displayList[displayIndex];
}

int DisplayInfo_GetModeCount(int displayIndex) {
  if (DisplayInfo_GetDisplayCount() < 0) return -1;
  const DisplayInfo* display = DisplayInfo_Get(displayIndex);
  return display != nullptr ? display->modeCount : -1;
}

DisplayMode DisplayInfo_GetMode(int modeIndex, int displayIndex) {
  if (DisplayInfo_GetDisplayCount() < 0) return kNoMode;
  const DisplayInfo* display = DisplayInfo_Get(displayIndex);
  if (display == nullptr || modeIndex < 0 || modeIndex >= display->modeCount) return kNoMode;
  return display->modes[modeIndex];
}

// The mode arrays go first because their pointers live in the list. The null pointer makes the
// next count rebuild it, while the display chosen by index is kept across the rebuild.
void DisplayInfo_FreeList() {
  GraphicsSystemState& g = G();
  for (int i = 0; g.displayList != nullptr && i < g.displayCount; ++i) Mem_Free(g.displayList[i].modes);
  Mem_Free(g.displayList);
  g.displayList = nullptr;
  g.displayCount = 0;
  g.primaryDisplayIndex = 0;
}

}  // namespace DiVod
