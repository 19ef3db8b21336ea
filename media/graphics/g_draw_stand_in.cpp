// Stand-ins: see the header.
#include "media/graphics/g_draw_stand_in.h"

#include <algorithm>

#include "media/base/base_functions.h"
#include "media/graphics/draw_hardware.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_system.h"
#include "media/soft/mem_image_draw_state.h"

namespace DiVod {

namespace {

struct BlendGraphSetting {
  int graph = -1;
  int borderParam = 0;
  int borderRange = 0;
  const MEMIMG* image = nullptr;
};
BlendGraphSetting blendGraphSetting;

}  // namespace

int DrawState_SetBlendMode(int mode, int param) {
  return MemImg_SetBlendMode(mode, std::clamp(param, 0, 255));
}

int DrawState_GetBlendMode(int* mode, int* param) {
  if (mode != nullptr) *mode = MemImgDrawStateGlobal.blendMode;
  if (param != nullptr) *param = MemImgDrawStateGlobal.blendParam;
  return 0;
}

int DrawState_SetBrightness(int red, int green, int blue) {
  const uint32_t packed = static_cast<uint32_t>(std::clamp(red, 0, 255) << 16 |
                                                std::clamp(green, 0, 255) << 8 | std::clamp(blue, 0, 255));
  return MemImg_SetDrawBright(packed);
}

int DrawState_GetBrightness(int* red, int* green, int* blue) {
  const uint32_t bright = MemImgDrawStateGlobal.drawBright;
  if (red != nullptr) *red = bright >> 16 & 0xFF;
  if (green != nullptr) *green = bright >> 8 & 0xFF;
  if (blue != nullptr) *blue = bright & 0xFF;
  return 0;
}

int DrawState_SetBlendGraph(int graph, int blendType, int param1, int param2) {
  if (blendType < 0 || blendType > 2) return -1;
  if (graph <= 0) {
    blendGraphSetting = BlendGraphSetting();
    return 0;
  }
  GraphHandleData* record = GraphHandle_GetRecord(graph, 0);
  if (record == nullptr || record->orig == nullptr) return -1;
  blendGraphSetting.graph = graph;
  blendGraphSetting.image = &record->orig->memImage;
  if (blendType == 1) {
    blendGraphSetting.borderParam = std::clamp(param1, 0, 255);
    blendGraphSetting.borderRange = std::clamp(param2, 0, 255);
    MemImg_BuildBlendGraphTable(blendGraphSetting.borderParam, blendGraphSetting.borderRange);
  }
  return 0;
}

int DrawState_GetBlendGraph(int* graph, int* borderParam, int* borderRange) {
  if (graph != nullptr) *graph = blendGraphSetting.graph;
  if (borderParam != nullptr) *borderParam = blendGraphSetting.borderParam;
  if (borderRange != nullptr) *borderRange = blendGraphSetting.borderRange;
  return 0;
}

const MEMIMG* DrawState_GetSoftBlendImage() { return blendGraphSetting.image; }

// Each fills the rectangle white on the device, as the emulation does around the draw.
int DrawState_SubBlendEmulationBefore(int left, int top, int right, int bottom) {
  return Graphics_Hardware_FillBox_PF(left, top, right, bottom, 0xFFFFFFFF);
}
int DrawState_SubBlendEmulationAfter(int left, int top, int right, int bottom) {
  return Graphics_Hardware_FillBox_PF(left, top, right, bottom, 0xFFFFFFFF);
}

int DrawState_SetDrawArea(int left, int top, int right, int bottom) {
  const MEMIMG* target = g_GraphicsSystem.softTarget;
  const int width = target != nullptr ? target->width : g_GraphicsSystem.screenWidth;
  const int height = target != nullptr ? target->height : g_GraphicsSystem.screenHeight;
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  const IntRect area = {std::clamp(left, 0, width), std::clamp(top, 0, height), std::clamp(right, 0, width),
                        std::clamp(bottom, 0, height)};
  return MemImg_SetDrawArea(&area);
}

int DrawState_GetDrawArea(int* rectangle) {
  if (rectangle == nullptr) return -1;
  const IntRect& area = MemImgDrawStateGlobal.drawArea;
  rectangle[0] = area.left, rectangle[1] = area.top, rectangle[2] = area.right, rectangle[3] = area.bottom;
  return 0;
}

int Transform_Begin2D() { return 0; }

void Math_SinCosLookup(float angle, float* sine, float* cosine) { Base_SinCosF(angle, sine, cosine); }

HandleId GraphHandle_CreateFromBaseImage(BASEIMAGE*, BASEIMAGE*, int, int) { return -1; }
int GraphHandle_FillColor(int, int, int, int, int, int) { return -1; }
int GraphImage_TransferBaseImage(const IntRect*, int, int, int, const BASEIMAGE*, const BASEIMAGE*, int, int,
                                 int, int) {
  return -1;
}

int Movie_UpdateFrame(int, int) { return 0; }

int MaskScreen_BeginMaskedDraw(int, int, int, int) { return 0; }
int MaskScreen_EndMaskedDraw(int, int, int, int) { return 0; }

}  // namespace DiVod
