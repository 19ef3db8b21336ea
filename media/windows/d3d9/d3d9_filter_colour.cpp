// The colour filters on Direct3D 9: one pixel-shader pass each (HSB with hue type 0 two), the
// shader chosen by its FilterShaderCache slot and FilterShaderNames number, its constants from c0
// on in usage set 1 of the constant bank. The shaders are the Direct3D 11 ones compiled for shader
// models 2 and 3, so the registers past the ones the filter's definition names carry the same
// integer forms of the software filter's arithmetic as there.
#include <cstring>

#include "media/base/log.h"
#include "media/graphics/graph_handle.h"
#include "media/image/graph_filter.h"
#include "media/windows/d3d9/d3d9_filter.h"

namespace DiVod {

namespace {

using Registers = float[4];

constexpr float kLumaRed = 0.299f, kLumaGreen = 0.587f, kLumaBlue = 0.114f;

// Draws one pass with the shader of the slot: 0, or -1 without a device or shader (logged).
int DrawColourPass(FilterJob* job, int slot, int nameNumber, const Registers* constants, int count, int point,
                   int secondGraph = -1) {
  if (!Filter_D3D9_DeviceReady(job)) return -1;
  const int shader = Filter_D3D9_FetchShader(slot, FilterShaderNames.d3d9[nameNumber]);
  if (shader < 0) return -1;
  return Filter_D3D9_RunPass(job, shader, constants, count, secondGraph, point);
}

void SetColour(Registers out, const ColorF& colour) {
  out[0] = colour.red;
  out[1] = colour.green;
  out[2] = colour.blue;
  out[3] = colour.alpha;
}

// 0xAARRGGBB as (red, green, blue, alpha) / 255.
void SetPacked(Registers out, uint32_t colour) {
  out[0] = ((colour >> 16) & 0xFF) / 255.0f;
  out[1] = ((colour >> 8) & 0xFF) / 255.0f;
  out[2] = (colour & 0xFF) / 255.0f;
  out[3] = (colour >> 24) / 255.0f;
}

// Where a graph's first piece lies in its texture (the shaders read extra graphs texel by texel).
void PiecePosition(int graph, float* x, float* y) {
  *x = *y = 0.0f;
  const GraphHandleData* record = GraphHandle_GetRecord(graph, 0);
  if (record != nullptr && record->drawPieceCount > 0) {
    *x = static_cast<float>(record->drawPieces[0].sourceX);
    *y = static_cast<float>(record->drawPieces[0].sourceY);
  }
}

}  // namespace

int Filter_D3D9_Mono_PF(FilterJob* job, float cb, float cr) {
  const Registers constants[2] = {{kLumaRed, kLumaGreen, kLumaBlue, 0.0f},
                                  {1.402f * cr, -0.34414f * cb - 0.71414f * cr, 1.772f * cb, 0.0f}};
  return DrawColourPass(job, 22, 0, constants, 2, 1);
}

int Filter_D3D9_Invert_PF(FilterJob* job, int premultiplied) {
  const int pma = premultiplied ? 1 : 0;
  return DrawColourPass(job, 23 + pma, 23 + pma, nullptr, 0, 1);
}

int Filter_D3D9_BrightClip_PF(FilterJob* job, int compare, float threshold, int fill, const ColorF* fillColor,
                              int premultiplied) {
  // Only "less" (2) and "greater" (5) are comparisons the filter knows, as in software.
  if (compare != 2 && compare != 5) {
    Log_AddFormatUtf16(L"明るさクリップフィルターの比較方法が不正です Compare:%d", compare);
    return -1;
  }
  const int pma = premultiplied ? 1 : 0, withFill = fill == 1 ? 1 : 0, greater = compare == 5 ? 1 : 0;
  Registers constants[4] = {{threshold, threshold, threshold, threshold},
                            {kLumaRed, kLumaGreen, kLumaBlue, 0.0f},
                            {0.0f, 0.0f, 0.0f, 0.0f},
                            {0.0f, 0.0f, 0.0f, 0.0f}};
  if (fillColor != nullptr) SetColour(constants[2], *fillColor);
  // The software filter leaves the pixels it clips as the destination held them: when the pass
  // draws into a work target the shader takes them from the caller's destination. The shader
  // knows the source pixel, so register 3 places the destination pixel relative to it.
  int keep = -1;
  const int callerDest = Filter_D3D9_CallerDest();
  if (!withFill && job->destHandle != callerDest && callerDest >= 0 && GraphHandle_GetRecord(callerDest, 0) != nullptr) {
    keep = callerDest;
    constants[1][3] = 1.0f;
    PiecePosition(callerDest, &constants[3][0], &constants[3][1]);
    constants[3][0] += static_cast<float>(job->destX - job->srcX1);
    constants[3][1] += static_cast<float>(job->destY - job->srcY1);
  }
  constants[3][2] = static_cast<float>(static_cast<int>(threshold * 255.0 * 4096.0));
  const int variant = pma + 2 * withFill + 4 * greater;
  return DrawColourPass(job, 3 + variant, 7 + variant, constants, 4, 1, keep);
}

int Filter_D3D9_BrightnessScale_PF(FilterJob* job, int minimum, int maximum, int premultiplied) {
  const int pma = premultiplied ? 1 : 0;
  const Registers constants[2] = {
      {minimum / 255.0f, 255.0f / static_cast<float>(maximum - minimum), 0.0f, 0.0f},
      {static_cast<float>(minimum), static_cast<float>(0xFF000 / (maximum - minimum == 0 ? 1 : maximum - minimum)),
       0.0f, 0.0f}};
  return DrawColourPass(job, 11 + pma, 15 + pma, constants, 2, 1);
}

int Filter_D3D9_Hsb_PF(FilterJob* job, int mode, float hue, float saturation, float brightness, int premultiplied) {
  const int pma = premultiplied ? 1 : 0;
  // Hue type 1 locks the hue in one pass; hue type 0 changes it in pass 0 and writes it on in pass 1.
  const int variant = mode == 1 ? 2 : (job->passIndex == 1 ? 1 : 0);
  const float s = saturation > 0.0f ? saturation * 5.0f : saturation;
  const Registers constants[3] = {
      {hue, s, brightness, 0.0f}, {0.5f, 0.5f, 0.5f, 0.5f}, {1.0f, 1.0f, 1.0f, 1.0f}};
  return DrawColourPass(job, 16 + pma + 2 * variant, 17 + pma + 2 * variant, constants, 3, 1);
}

int Filter_D3D9_Level_PF(FilterJob* job, float minimum, float maximum, float, float outMin, float outMax,
                         int premultiplied) {
  const int pma = premultiplied ? 1 : 0;
  const int inMin = static_cast<int>(minimum * 255.0);
  const int inRange = static_cast<int>(maximum * 255.0) - inMin;
  const int outLow = static_cast<int>(outMin * 255.0);
  const int outRange = static_cast<int>(outMax * 255.0) - outLow;
  const Registers constants[2] = {{minimum, 1.0f / (maximum - minimum), outMin, outMax},
                                  {static_cast<float>(inMin), static_cast<float>(inRange),
                                   static_cast<float>(outLow), static_cast<float>(outRange)}};
  return DrawColourPass(job, 25 + pma, 25 + pma, constants, 2, 0, FilterShaderCache[kFilterLevelGammaGraphSlot]);
}

int Filter_D3D9_TwoColor_PF(FilterJob* job, float threshold, const ColorF* below, const ColorF* above,
                            int premultiplied) {
  const int pma = premultiplied ? 1 : 0;
  Registers constants[4] = {{kLumaRed, kLumaGreen, kLumaBlue, threshold / 255.0f},
                            {0.0f, 0.0f, 0.0f, 0.0f},
                            {0.0f, 0.0f, 0.0f, 0.0f},
                            {static_cast<float>(static_cast<int>(threshold * 4096.0)), 0.0f, 0.0f, 0.0f}};
  if (below != nullptr) SetColour(constants[1], *below);
  if (above != nullptr) SetColour(constants[2], *above);
  return DrawColourPass(job, 29 + pma, 27 + pma, constants, 4, 1);
}

int Filter_D3D9_GradientMap_PF(FilterJob* job, int gradientGraph, int reverse, int premultiplied) {
  const int pma = premultiplied ? 1 : 0, reversed = reverse != 0 ? 1 : 0;
  Registers constants[2] = {{kLumaRed, kLumaGreen, kLumaBlue, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}};
  int width = 0, height = 0;
  GraphHandle_GetSize(gradientGraph, &width, &height);
  constants[1][0] = static_cast<float>(width);
  PiecePosition(gradientGraph, &constants[1][1], &constants[1][2]);
  return DrawColourPass(job, 31 + pma + 2 * reversed, 29 + pma + 2 * reversed, constants, 2, 1, gradientGraph);
}

int Filter_D3D9_Replacement_PF(FilterJob* job, uint32_t target, uint32_t replacement, int premultiplied) {
  const int pma = premultiplied ? 1 : 0;
  Registers constants[2];
  SetPacked(constants[0], target);
  SetPacked(constants[1], replacement);
  return DrawColourPass(job, 35 + pma, 33 + pma, constants, 2, 1);
}

int Filter_D3D9_PremultipliedAlpha_PF(FilterJob* job) { return DrawColourPass(job, 37, 35, nullptr, 0, 1); }

int Filter_D3D9_InterpolatedAlpha_PF(FilterJob* job) { return DrawColourPass(job, 38, 36, nullptr, 0, 1); }

int Filter_D3D9_YuvToRgb_PF(FilterJob* job, int uvGraph) {
  const int rra = (job->type == FilterType_YuvToRgbAlpha || job->type == FilterType_YuvToRgbUvAlpha) ? 1 : 0;
  // As in software, the conversion needs its UV graph, and the alpha forms the whole left half.
  int width = 0, height = 0, uvWidth = 0, uvHeight = 0;
  if (uvGraph < 0 || GraphHandle_GetSize(job->sourceHandle, &width, &height) < 0 ||
      GraphHandle_GetSize(uvGraph, &uvWidth, &uvHeight) < 0) {
    Log_AddFormatUtf16(L"YUVからRGBへの変換にはUVグラフィックが必要です Type:%d", job->type);
    return -1;
  }
  if (rra && (job->srcX1 != 0 || job->srcY1 != 0 || job->srcX2 != width / 2 || job->srcY2 != height)) return -1;
  // One UV pixel serves a group of output pixels; a UV size without a layout leaves the
  // destination as it was.
  const int uvColumns = rra ? uvWidth / 2 : uvWidth;
  const int yColumns = rra ? width / 2 : width;
  struct Layout {
    int uw, uh, gw, gh;
  };
  const Layout layouts[] = {{width, height, 1, 1},     {width / 2, height / 2, 2, 2}, {width / 2, height, 2, 1},
                            {width, height / 2, 1, 2}, {width / 4, height, 4, 1}};
  const Layout* layout = nullptr;
  for (const Layout& l : layouts) {
    if (uvWidth == l.uw && uvHeight == l.uh) {
      layout = &l;
      break;
    }
  }
  if (layout == nullptr) return 0;
  int sourceTextureWidth = 1, sourceTextureHeight = 1, uvTextureWidth = 1, uvTextureHeight = 1;
  GraphHandle_GetTextureSize(job->sourceHandle, &sourceTextureWidth, &sourceTextureHeight);
  GraphHandle_GetTextureSize(uvGraph, &uvTextureWidth, &uvTextureHeight);
  const float ry = static_cast<float>(width) / static_cast<float>(sourceTextureWidth);
  const float ryv = static_cast<float>(height) / static_cast<float>(sourceTextureHeight);
  const float ru = static_cast<float>(uvWidth) / static_cast<float>(uvTextureWidth);
  const float rv = static_cast<float>(uvHeight) / static_cast<float>(uvTextureHeight);
  // The shader takes the source pixel for the target pixel: the rectangle's origin is the
  // source's in both places of register 1.
  Registers constants[4] = {{ru / ry, rv / ryv, ry * 0.5f, ru * 0.5f},
                            {static_cast<float>(job->srcX1), static_cast<float>(job->srcY1),
                             static_cast<float>(job->srcX1), static_cast<float>(job->srcY1)},
                            {static_cast<float>(layout->gw), static_cast<float>(layout->gh),
                             static_cast<float>(uvColumns - 1), static_cast<float>(uvHeight - 1)},
                            {0.0f, 0.0f, static_cast<float>(rra ? uvWidth / 2 : 0), static_cast<float>(yColumns)}};
  PiecePosition(uvGraph, &constants[3][0], &constants[3][1]);
  return DrawColourPass(job, 39 + 2 * rra + 1, 37 + 2 * rra + 1, constants, 4, 1, uvGraph);
}

}  // namespace DiVod
