/*
 * Holds the draw state and lookup tables shared by the software drawers, with the setters that
 * change them. MemImg_InitTables has to run before pixels are blended; a state change affects the
 * draws that follow it.
 */
#include "media/soft/mem_image_draw_state.h"

namespace DiVod {

MemImgDrawState MemImgDrawStateGlobal;
int32_t BlendMulTable[256][256];
int32_t BlendSignedMulTable[256][512];
uint8_t BlendGraphThresholdTable[256];

int MemImg_InitTables() {
  for (int i = 0; i < 256; ++i) {
    // Row i grows by i per step, so every product is exact.
    int32_t product = 0;
    for (int j = 0; j < 256; ++j, product += i) BlendMulTable[i][j] = product / 255;
    // Division truncates toward zero, so 128 * -1 / 255 is 0, not -1. Index 511 only pads the row.
    for (int d = -255; d <= 255; ++d) BlendSignedMulTable[i][d + 255] = i * d / 255;
    BlendSignedMulTable[i][511] = 0;
  }
  return 0;
}

int MemImg_SetBlendMode(int blendMode, int blendParam) {
  MemImgDrawStateGlobal.blendMode = blendMode;
  MemImgDrawStateGlobal.blendParam = blendParam;
  return 0;
}

int MemImg_SetDrawBright(uint32_t bright) {
  MemImgDrawStateGlobal.drawBright = bright;
  return 0;
}

int MemImg_SetDrawArea(const IntRect* area) {
  MemImgDrawStateGlobal.drawArea = *area;
  return 0;
}

void MemImg_BuildBlendGraphTable(int borderParam, int borderRange) {
  int range = borderRange + 1;
  // A larger borderParam lowers all weights. With borderRange 255 and borderParam 128, range is
  // 256 and offset 256, so value 100 gets weight 100; with borderParam 0 every weight clamps to
  // 255.
  int offset = borderParam * (65536 / range + 256) / 256;
  for (int value = 0; value < 256; ++value) {
    int weight = 256 * value / range + 256 - offset;
    BlendGraphThresholdTable[value] = static_cast<uint8_t>(weight < 0 ? 0 : weight > 255 ? 255 : weight);
  }
}

IntRect MemImg_TargetClip(int targetWidth, int targetHeight) {
  IntRect clip = MemImgDrawStateGlobal.drawArea;
  IntRect target = {0, 0, targetWidth, targetHeight};
  Rect_ClipToRect(&clip, &target);
  return clip;
}

}  // namespace DiVod
