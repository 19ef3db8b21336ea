#include "media/graphics/draw_target.h"

#include <algorithm>
#include <utility>

#include "media/graphics/camera.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/draw_state_hardware.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_calls.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/mask_screen.h"
#include "media/graphics/screen_flip.h"
#include "media/graphics/shader_handles.h"
#include "media/graphics/transform.h"
#include "media/model/matrix_math.h"
#include "media/soft/mem_image_draw_state.h"
#include "media/system/window.h"

namespace DiVod {

namespace {

constexpr double kFieldOfView60 = 1.0471975803375244;

DrawTargetBlock& Target() { return g_GraphicsSystem.drawTarget; }

bool IsScreenValue(int target) { return target == -2 || target == -3 || target == -4 || target == -16; }

bool IsGraphHandle(int target) { return target >= 0 && ((target >> 26) & 0x1F) == 1; }

// The image software drawing writes into for a target; null when it cannot be drawn into.
MEMIMG* SoftwareTargetImage(GraphHandleData* record) {
  if (record == nullptr) return &g_GraphicsSystem.screenImages[SoftScreen_Main];
  return &record->memImage;
}

bool HasAlphaPlane(const GraphHandleData* record) {
  const MemImgBase* base = record->orig->memImage.base;
  return !GraphOrig_IsTexture(record->orig) && base != nullptr && base->alphaFlag != 0;
}

// The largest area the current target allows: 0, or -1 when its size cannot be found.
int TargetLimits(int* width, int* height) {
  const DrawTargetBlock& target = Target();
  if (target.target == kDrawTargetStoredSize) {
    *width = target.width;
    *height = target.height;
    return 0;
  }
  if (target.target == kDrawTargetBackScreen || target.target == kDrawTargetFrontScreen) {
    *width = g_GraphicsSystem.screenWidth;
    *height = g_GraphicsSystem.screenHeight;
    return 0;
  }
  // A shadow map being drawn into is a target of its own size, larger than the screen or not.
  const bool sized = IsGraphHandle(target.target) || ShadowMapHandle_IsShadowMap(target.target);
  if (!sized || GraphHandle_GetSize(target.target, width, height) != 0) return -1;
  for (int level = 0; level < target.mipLevel; ++level) {
    *width = *width > 1 ? *width / 2 : 1;
    *height = *height > 1 ? *height / 2 : 1;
  }
  return 0;
}

int ClampInto(int value, int high) { return value < 0 ? 0 : value > high ? high : value; }

// Camera and projection of a new target: a 60-degree perspective in which one unit of the z = 0
// plane is one pixel of the target.
void PlaceCameraForTarget() {
  TransformMatrices& t = g_GraphicsSystem.transform.matrices;
  const int width = Target().width, height = Target().height;
  const float distance = static_cast<float>(height / 2) / 0.57735026f;
  const float centerX = width * 0.5f, centerY = height * 0.5f;
  Camera_SetPositionTargetUp(Vec3F{centerX, centerY, -distance}, Vec3F{centerX, centerY, 1.0f - distance},
                             Vec3F{0.0f, 1.0f, 0.0f});
  t.projectionMode = 0;
  t.fieldOfView = kFieldOfView60;
  Transform_UpdateProjection();
  t.nearZ = distance * 0.1f;
  t.farZ = distance + 20000.0f;
  Transform_UpdateProjection();
}

// Slot 0 of the render targets names the draw target too: a device rebuild binds it again from
// there.
void RecordSlotZero(int target) {
  GraphicsSystemState& g = g_GraphicsSystem;
  g.renderTargetGraph[0] = target;
  g.renderTargetSurface[0] = 0;
  g.renderTargetMip[0] = 0;
}

void ResetWorldAndProjection() {
  g_GraphicsSystem.transform.matrices.dotAspect = 1.0;
  Transform_UpdateProjection();
  Transform_SetWorldMatrix(&kMat4DIdentity);
}

}  // namespace

int DrawScreen_SetTarget(int target) {
  GraphicsSystemState& g = g_GraphicsSystem;
  DrawTargetBlock& state = Target();
  if (!g.initialised) return -1;
  Window_WaitIfInactive();
  GraphHandleData* record = nullptr;
  ShadowMapHandleData* shadowMap = nullptr;
  // The set-up mode of ShadowMap_BeginSetup: its map is the only target taken. The map being
  // drawn into may be set again (a device rebuild binds it anew) and stays in its drawing.
  const bool shadowMapSetupMode = g.shadowMapSetup && g.shadowMapInSetup == 0;
  const bool sameShadowMap = g.shadowMapSetup && g.shadowMapInSetup != 0 && target == g.shadowMapInSetup;
  if (ShadowMapHandle_IsShadowMap(target)) {
    // A shadow map is drawn into by the device only, and only through its set-up.
    shadowMap = g.hardwareInUse && (shadowMapSetupMode || sameShadowMap) ? ShadowMapHandle_GetRecord(target, 0)
                                                                          : nullptr;
    if (shadowMap == nullptr) return -1;
  } else if (shadowMapSetupMode) {
    return -1;
  } else if (!IsScreenValue(target)) {
    record = IsGraphHandle(target) ? GraphHandle_GetRecord(target, 0) : nullptr;
    if (record == nullptr || !record->orig->format.drawableFlag) return -1;
    // Checked before anything changes: software drawing cannot write an image with an alpha plane.
    if (!g.hardwareInUse && HasAlphaPlane(record)) return -1;
  }
  // Leaving a map that is being drawn into ends its drawing (which puts the old target back).
  if (g.shadowMapSetup && g.shadowMapInSetup != 0 && !sameShadowMap) ShadowMap_EndSetup();
  GraphHandleData* previousRecord =
      IsGraphHandle(state.target) ? GraphHandle_GetRecord(state.target, 0) : nullptr;
  ShadowMapHandleData* previousShadowMap =
      ShadowMapHandle_IsShadowMap(state.target) ? ShadowMapHandle_GetRecord(state.target, 0) : nullptr;
  if (state.target == kDrawTargetFrontScreen) {
    if (g.hardwareInUse) Graphics_Hardware_SetupSubBackBuffer_PF(1);
    DrawScreen_FlipCore();
  }
  const int maskUse = MaskScreen_IsInUse();
  MaskScreen_SetUse(0);
  const int previousSurface = state.surfaceIndex, previousMip = state.mipLevel;
  state.target = target;
  state.surfaceIndex = 0;
  state.mipLevel = 0;
  RecordSlotZero(target);
  int width = 0, height = 0;
  if (GraphHandle_GetSize(target, &width, &height) == 0) {
    state.width = width;
    state.height = height;
  }
  // The mask buffers always cover the draw target.
  if (g_MaskScreen.created && !g.shadowMapSetup) MaskScreen_CreateBuffers(1, state.width, state.height);
  Graphics_Hardware_RefreshDrawTargetAlpha_PF();
  if (g.hardwareInUse) {
    Graphics_Hardware_ApplyDrawTarget_PF(target, previousSurface, previousMip, record, previousRecord,
                                         shadowMap, previousShadowMap);
  } else {
    g.softTarget = SoftwareTargetImage(record);
  }
  DrawState_SetDrawArea(0, 0, state.width, state.height);
  ResetWorldAndProjection();
  Camera_SetScreenCenter(state.width * 0.5, state.height * 0.5);
  PlaceCameraForTarget();
  MaskScreen_SetUse(maskUse);
  if (shadowMapSetupMode) {
    g.shadowMapInSetup = target;
    shadowMap->setupInProgress = 1;
  }
  // The map set again is seen from its light, as its drawing began.
  if (sameShadowMap) ShadowMap_FitProjection(shadowMap);
  Graphics_Hardware_OnDrawTargetChanged_PF(target);
  return 0;
}

int DrawScreen_GetTarget() { return Target().target; }

int DrawTarget_ForgetDeletedGraph(int graph) {
  GraphicsSystemState& g = g_GraphicsSystem;
  DrawTargetBlock& state = Target();
  if (graph < 0) return 0;
  if (state.target == graph) {
    // Drawing returns to the front screen through the full change of target, so the back end
    // binds the screen again before the graph's textures go.
    const bool changed = g.initialised && !g.terminating && DrawScreen_SetTarget(kDrawTargetFrontScreen) == 0;
    if (!changed) {
      // No graphics system to change targets through: only the record forgets the graph.
      state.target = kDrawTargetFrontScreen;
      state.surfaceIndex = 0;
      state.mipLevel = 0;
      RecordSlotZero(kDrawTargetFrontScreen);
      state.width = g.screenWidth;
      state.height = g.screenHeight;
      if (!g.hardwareInUse) g.softTarget = &g.screenImages[SoftScreen_Main];
      if (g_MaskScreen.useInEffect) MaskScreen_SetUse(g_MaskScreen.useRequested);
      DrawState_SetDrawArea(0, 0, state.width, state.height);
    }
  }
  // The further render-target slots that hold it are emptied and unbound, before the depth buffer
  // changes, so no slot still names the graph while the device binds its new depth buffer.
  const int slots = std::min(g.renderTargetSlotCount, 8);
  for (int slot = 1; slot < slots; ++slot) {
    if (g.renderTargetGraph[slot] != graph || !g.hardwareInUse) continue;
    g.renderTargetGraph[slot] = -1;
    g.renderTargetSurface[slot] = 0;
    g.renderTargetMip[slot] = 0;
    Graphics_Hardware_SetShaderRenderTarget_PF(slot, -1, 0, 0);
    Graphics_Hardware_RefreshDrawTargetAlpha_PF();
  }
  // A depth-buffer graph that goes leaves the target its own depth buffer.
  if (state.depthBufferGraph == graph && g.initialised && !g.terminating) {
    Window_WaitIfInactive();
    if (Graphics_Hardware_CheckDepthBufferUsable_PF(kNoDepthBufferGraph, nullptr) == 0) {
      state.depthBufferGraph = kNoDepthBufferGraph;
      DrawScreen_ApplyDepthBuffer();
    }
  }
  return 0;
}

int DrawScreen_SetDepthBufferGraph(int graph) {
  DrawTargetBlock& state = Target();
  GraphHandleData* record = graph > 0 ? GraphHandle_GetRecord(graph, 0) : nullptr;
  if (graph > 0 && record == nullptr) return -1;
  Window_WaitIfInactive();
  if (Graphics_Hardware_CheckDepthBufferUsable_PF(graph, record) != 0) return -1;
  DrawBatch_Flush();
  state.depthBufferGraph = record != nullptr ? graph : kNoDepthBufferGraph;
  DrawScreen_ApplyDepthBuffer();
  return 0;
}

int DrawState_SetDrawArea(int left, int top, int right, int bottom) {
  DrawTargetBlock& state = Target();
  TransformMatrices& t = g_GraphicsSystem.transform.matrices;
  DrawBatch_Flush();
  // A masked draw left open is closed over the area it was drawn in, before the area changes.
  MaskScreen_ClosePendingMaskedDraw();
  state.requestedArea = IntRect{left, top, right, bottom};
  int width = 0, height = 0;
  if (TargetLimits(&width, &height) != 0) return -1;
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  IntRect& area = state.area;
  area = IntRect{ClampInto(left, width), ClampInto(top, height), ClampInto(right, width),
                 ClampInto(bottom, height)};
  state.areaF[0] = static_cast<float>(area.left);
  state.areaF[1] = static_cast<float>(area.top);
  state.areaF[2] = static_cast<float>(area.right);
  state.areaF[3] = static_cast<float>(area.bottom);
  MemImg_SetDrawArea(&area);
  t.combinedUpToDate = 0;
  if (area.left == area.right || area.top == area.bottom) {
    state.notDraw = 1;
    return 0;
  }
  state.notDraw = 0;
  const double areaWidth = area.right - area.left, areaHeight = area.bottom - area.top;
  Mat4D_Viewport(&t.drawAreaViewport, area.left + areaWidth * 0.5, area.top + areaHeight * 0.5, areaWidth,
                 areaHeight);
  Mat4D_Invert(&t.drawAreaViewportInverse, &t.drawAreaViewport);
  Mat4D_ToF(&t.drawAreaViewportF, &t.drawAreaViewport);
  Mat4D_ToF(&t.drawAreaViewportInverseF, &t.drawAreaViewportInverse);
  t.mode2D = 0;
  t.setup3DSent = 0;
  t.projectionApplied = 0;
  if (g_GraphicsSystem.hardwareInUse)
    Graphics_Hardware_ApplyDrawArea_PF(area.left, area.top, area.right, area.bottom);
  return 0;
}

int DrawState_GetDrawArea(int* rectangle) {
  const IntRect& area = Target().area;
  rectangle[0] = area.left;
  rectangle[1] = area.top;
  rectangle[2] = area.right;
  rectangle[3] = area.bottom;
  return 0;
}

int DrawScreen_ResetViewForTarget(int target) {
  // Only looked up: everything follows the size of the current draw target.
  int width = 0, height = 0;
  GraphHandle_GetSize(target, &width, &height);
  const DrawTargetBlock& state = Target();
  DrawState_SetDrawArea(0, 0, state.width, state.height);
  ResetWorldAndProjection();
  Camera_SetScreenCenter(state.width * 0.5, state.height * 0.5);
  PlaceCameraForTarget();
  return 0;
}

}  // namespace DiVod
