// Device rebuild, restore and the screen-mode change (see graphics_rebuild.h).
#include "media/graphics/graphics_rebuild.h"

#include <algorithm>

#include "media/base/log.h"
#include "media/font/font_fallback.h"
#include "media/font/font_handle.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/draw_state_hardware.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_reload_source.h"
#include "media/graphics/graphics_start.h"
#include "media/graphics/mask_screen.h"
#include "media/graphics/screen_mode.h"
#include "media/graphics/shader_handles.h"
#include "media/model/live2d_system.h"
#include "media/model/matrix_math.h"
#include "media/model/model_draw.h"
#include "media/model/model_system.h"
#include "media/soft/mem_image.h"
#include "media/system/system_core.h"
#include "media/system/window.h"

namespace DiVod {

namespace {

void RestoreAllGraphsFunction() { GraphicsSystem_RestoreAllGraphs(); }

// The current draw target set again (sizes, software target, mask buffers) without presenting
// the front screen; when the target kept its size, also the draw area, the matrices and the
// camera it had, else the camera placed for the new size.
void ReapplyDrawTarget(int previousWidth, int previousHeight) {
  GraphicsSystemState& g = g_GraphicsSystem;
  DrawTargetBlock& target = g.drawTarget;
  const int number = target.target;
  const IntRect area = target.requestedArea;
  const TransformMatrices matrices = g.transform.matrices;
  const CameraState camera = g.transform.camera;
  target.target = kDrawTargetBackScreen;
  if (DrawScreen_SetTarget(number) < 0) DrawScreen_SetTarget(kDrawTargetBackScreen);
  if (target.width != previousWidth || target.height != previousHeight) return;
  DrawState_SetDrawArea(area.left, area.top, area.right, area.bottom);
  g.transform.matrices = matrices;
  g.transform.camera = camera;
  // Everything is sent again to a device made anew.
  TransformMatrices& m = g.transform.matrices;
  m.worldApplied = m.viewApplied = m.projectionApplied = m.viewportApplied = 0;
}

struct ModeValues {
  int width, height, colorBits, refreshRate;
};

// One try of the mode: the device or the software screens made again at it.
bool TryMode(const ModeValues& mode) {
  return GraphicsSystem_RebuildDevice_PF(1, mode.width, mode.height, mode.colorBits, mode.refreshRate) >= 0;
}

// The default font as it is before a mode change, so the change leaves it as it was.
struct KeptDefaultFont {
  bool kept;
  wchar_t faceName[256];
  int size, thickness, fontType, charSet, edgeSize, italic, spacing;
};

KeptDefaultFont KeepDefaultFont() {
  KeptDefaultFont font{};
  if (!g_GraphicsSystem.initialised || Font_IsValidHandle(Font_GetDefaultHandle()) != 1) return font;
  font.kept = Font_GetHandleInfo(font.faceName, &font.size, &font.thickness, -2, &font.fontType,
                                 &font.charSet, &font.edgeSize, &font.italic) == 0;
  font.spacing = Font_GetHandleSpacing(-2);
  return font;
}

void PutBackDefaultFont(const KeptDefaultFont& font) {
  if (!font.kept) return;
  Font_SetDefaultStateW(font.faceName, font.size, font.thickness, font.fontType, font.charSet, font.edgeSize,
                        font.italic);
  Font_SetDefaultSpacing(font.spacing);
}

// Slot 0 is bound again by the rebuild itself, with the draw area it had; the further slots of a
// device start empty.
void EmptyFurtherRenderTargetSlots() {
  GraphicsSystemState& g = g_GraphicsSystem;
  if (!g.hardwareInUse) return;
  const int count = std::min(g.renderTargetSlotCount, kRenderTargetSlotMax);
  for (int slot = 1; slot < count; ++slot) {
    g.renderTargetGraph[slot] = -1;
    g.renderTargetSurface[slot] = 0;
    g.renderTargetMip[slot] = 0;
    Graphics_Hardware_SetShaderRenderTarget_PF(slot, -1, 0, 0);
    Graphics_Hardware_RefreshDrawTargetAlpha_PF();
  }
}

// A mode change leaves what a restart of the graphics system leaves: the front screen as the
// draw target over its whole area, blend mode 0 at 255, white brightness and point sampling.
// The rebuild has bound the old target again; leaving the front screen would present it in the
// middle of the change, so it is left as the back screen.
void ResetDrawSettingsOfModeChange() {
  DrawTargetBlock& target = g_GraphicsSystem.drawTarget;
  if (target.target == kDrawTargetFrontScreen) target.target = kDrawTargetBackScreen;
  DrawScreen_SetTarget(kDrawTargetFrontScreen);
  DrawState_SetBlendMode(0, 255);
  DrawState_SetBrightness(255, 255, 255);
  DrawState_SetSampleFilter(0);
}

}  // namespace

int GraphicsConfig_SetRestoreCallback(GraphicsRestoreFunction function) {
  g_GraphicsSystem.restoreFunction = function != nullptr ? function : RestoreAllGraphsFunction;
  return 0;
}

int GraphicsSystem_HasRestoreCallback() { return g_GraphicsSystem.restoreFunction != nullptr ? 1 : 0; }

int GraphicsSystem_RunRestoreCallback() {
  // Every reload of the restore runs to its end at once.
  const int asyncWas = System_IsAsyncLoadOn();
  System_SetAsyncLoadOn(0);
  if (g_GraphicsSystem.restoreFunction != nullptr) {
    g_GraphicsSystem.restoreFunction();
  } else {
    GraphicsSystem_RestoreAllGraphs();
  }
  // The fallback font's glyphs are the library's own; no restore function knows them.
  Font_RestoreFallbackGlyphs();
  Font_RecreateAll();
  System_SetAsyncLoadOn(asyncWas);
  return 0;
}

int GraphicsSystem_RestoreDevice() {
  GraphicsSystem_RebuildDevice_PF(0, -1, -1, -1, -1);
  return 0;
}

int GraphicsSystem_RebuildSoftwareScreens(int previousColorBits) {
  GraphicsSystemState& g = g_GraphicsSystem;
  if (!g.initialised) return -1;
  const int previousWidth = g.drawTarget.width, previousHeight = g.drawTarget.height;
  const int colorBits = ScreenMode_GetColorBitDepth();
  if (colorBits != previousColorBits) GraphHandle_ResetupMemoryImages(colorBits);
  MaskScreen_FreeBuffers();
  if (SoftScreen_Create() < 0) return -1;
  ReapplyDrawTarget(previousWidth, previousHeight);
  MaskScreen_Recreate();
  GraphHandle_DeleteLibraryInternal();
  GraphicsSystem_RunRestoreCallback();
  return 0;
}

int GraphicsSystem_ChangeScreenMode(int width, int height, int colorBits, int forceA, int refreshRate,
                                    int forceB) {
  GraphicsSystemState& g = g_GraphicsSystem;
  g.changingMode = 1;
  Graphics_Hardware_FlushPendingVertices_PF(0);
  MV1_FlushDeferredDraw();
  if (width == -1) width = g.screenWidth;
  if (height == -1) height = g.screenHeight;
  if (colorBits == -1) colorBits = g.colorBits;
  if (refreshRate == -1) refreshRate = g.refreshRate;
  int result = 0;
  if (width == g.screenWidth && height == g.screenHeight && colorBits == g.colorBits &&
      refreshRate == g.refreshRate && forceA == 0 && forceB == 0) {
    g.changingMode = 0;
    return 0;
  }
  Log_AddUtf16(u"画面モード変更処理を開始します\n");
  Log_Indent();
  const KeptDefaultFont defaultFont = KeepDefaultFont();
  const ModeValues previous = {g.screenWidth, g.screenHeight, g.colorBits, g.refreshRate};
  g.previousScreenWidth = g.screenWidth;
  g.previousScreenHeight = g.screenHeight;
  if ((!System_State().started && !System_State().initialising) || !g.initialised) {
    Log_Unindent();
    g.changingMode = 0;
    return 0;
  }
  // The renderer is made again: the model instances and the Live2D models go; the model bases
  // stay.
  MV1_DeleteAllModels();
  Live2D_DeleteAllModels();
  // The fallbacks, in order, when the mode asked for cannot be made.
  const ModeValues fallbacks[] = {previous, {640, 480, 16, 0}, {640, 480, 32, 0}};
  bool made = TryMode({width, height, colorBits, refreshRate});
  // The size asked for: a failed software try has already put the old one back.
  if (!made && width == 320 && height == 240) {
    GraphicsConfig_SetEmulation320x240(1);
    made = TryMode({640, 480, colorBits, refreshRate});
  }
  for (const ModeValues& fallback : fallbacks) {
    if (made) break;
    made = TryMode(fallback);
  }
  if (!made) {
    Log_AddUtf16(u"予期せぬ画面モード変更不能現象が起きました2\n");
    Log_Unindent();
    g.changingMode = 0;
    return -1;
  }
  ResetDrawSettingsOfModeChange();
  PutBackDefaultFont(defaultFont);
  if (Window_State().windowMode != 0 || g.resolutionPolicyInEffect == 0) Window_ApplyStyle(1);
  Log_Unindent();
  Log_AddUtf16(u"画面モード変更処理は正常に終了しました\n");
  System_ProcessMessages();
  EmptyFurtherRenderTargetSlots();
  Window_ApplyDragAccept();
  g.changingMode = 0;
  return result;
}

}  // namespace DiVod
