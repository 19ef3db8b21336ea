#include "media/image/filter_shader_registers.h"

#include "media/graphics/graph_handle.h"
#include "media/image/graph_filter.h"

namespace DiVod {

namespace {

constexpr float kLumaRed = 0.299f, kLumaGreen = 0.587f, kLumaBlue = 0.114f;

void SetLuma(FilterRegisters out, float w) {
  out[0] = kLumaRed;
  out[1] = kLumaGreen;
  out[2] = kLumaBlue;
  out[3] = w;
}

void SetColour(FilterRegisters out, const ColorF& colour) {
  out[0] = colour.red;
  out[1] = colour.green;
  out[2] = colour.blue;
  out[3] = colour.alpha;
}

// 0xAARRGGBB as (red, green, blue, alpha) / 255.
void SetPacked(FilterRegisters out, uint32_t colour) {
  out[0] = ((colour >> 16) & 0xFF) / 255.0f;
  out[1] = ((colour >> 8) & 0xFF) / 255.0f;
  out[2] = (colour & 0xFF) / 255.0f;
  out[3] = (colour >> 24) / 255.0f;
}

void Clear(FilterRegisters* out, int count) {
  for (int i = 0; i < count; ++i) out[i][0] = out[i][1] = out[i][2] = out[i][3] = 0.0f;
}

// Registers 4-7 of the YUV conversion: which texel components hold Y, U and V (register 4 picks Y
// from the source, 5 and 6 U and V from the UV graph, each weight the value's scale) and register 7
// the offsets added to Y, U and V. A colour graph holds Y and U in blue and V in green; a channel
// graph its first channel in red and its second in green, on every texture format it gets. Planes
// at limited range (Y 16-235, U and V 16-240 around 128) are stretched to full range here, so the
// full-range formula gives their colours without a pass over their bytes.
void SetPlaneReading(const FilterJob* job, int uvGraph, FilterRegisters out[4]) {
  auto isChannelGraph = [](int graph) {
    const GraphHandleData* record = GraphHandle_GetRecord(graph, 0);
    return record != nullptr && record->orig != nullptr && record->orig->format.channelCount != 0;
  };
  const bool limited = job->yuvLimitedRange != 0;
  const float lumaScale = limited ? 255.0f / 219.0f : 1.0f;
  const float chromaScale = limited ? 255.0f / 224.0f : 1.0f;
  const int yComponent = isChannelGraph(job->sourceHandle) ? 0 : 2;
  // A UV graph holds U in blue and V in green (U alone in a one-channel graph); without one the
  // source's own pixel holds U in green and V in red.
  const int uComponent = uvGraph < 0 ? 1 : isChannelGraph(uvGraph) ? 0 : 2;
  const int vComponent = uvGraph < 0 ? 0 : 1;
  Clear(out, 4);
  out[0][yComponent] = lumaScale;
  out[1][uComponent] = chromaScale;
  out[2][vComponent] = chromaScale;
  out[3][0] = limited ? -16.0f * lumaScale : 0.0f;
  out[3][1] = out[3][2] = limited ? 128.0f - 128.0f * chromaScale : 0.0f;
}

}  // namespace

void FilterRegisters_PiecePosition(int graph, float* x, float* y) {
  *x = *y = 0.0f;
  const GraphHandleData* record = GraphHandle_GetRecord(graph, 0);
  if (record != nullptr && record->drawPieceCount > 0) {
    *x = static_cast<float>(record->drawPieces[0].sourceX);
    *y = static_cast<float>(record->drawPieces[0].sourceY);
  }
}

void FilterRegisters_Mono(float cb, float cr, FilterRegisters out[2]) {
  SetLuma(out[0], 0.0f);
  out[1][0] = 1.402f * cr;
  out[1][1] = -0.34414f * cb - 0.71414f * cr;
  out[1][2] = 1.772f * cb;
  out[1][3] = 0.0f;
}

void FilterRegisters_BrightClip(float threshold, const ColorF* fillColor, FilterRegisters out[4]) {
  Clear(out, 4);
  out[0][0] = out[0][1] = out[0][2] = out[0][3] = threshold;
  SetLuma(out[1], 0.0f);
  if (fillColor != nullptr) SetColour(out[2], *fillColor);
  out[3][2] = static_cast<float>(static_cast<int>(threshold * 255.0 * 4096.0));
}

void FilterRegisters_BrightnessScale(int minimum, int maximum, FilterRegisters out[2]) {
  Clear(out, 2);
  out[0][0] = minimum / 255.0f;
  out[0][1] = 255.0f / static_cast<float>(maximum - minimum);
  // An empty range has no whole-number scale: the shader then gives every pixel the minimum side.
  const int range = maximum - minimum;
  out[1][0] = static_cast<float>(minimum);
  out[1][1] = range != 0 ? static_cast<float>(0xFF000 / range) : 0.0f;
}

void FilterRegisters_Hsb(float hue, float saturation, float brightness, FilterRegisters out[3]) {
  out[0][0] = hue;
  out[0][1] = saturation > 0.0f ? saturation * 5.0f : saturation;
  out[0][2] = brightness;
  out[0][3] = 0.0f;
  out[1][0] = out[1][1] = out[1][2] = out[1][3] = 0.5f;
  out[2][0] = out[2][1] = out[2][2] = out[2][3] = 1.0f;
}

void FilterRegisters_Level(float minimum, float maximum, float outMin, float outMax, FilterRegisters out[2]) {
  const int inMin = static_cast<int>(minimum * 255.0);
  const int inRange = static_cast<int>(maximum * 255.0) - inMin;
  const int outLow = static_cast<int>(outMin * 255.0);
  const int outRange = static_cast<int>(outMax * 255.0) - outLow;
  out[0][0] = minimum;
  out[0][1] = 1.0f / (maximum - minimum);
  out[0][2] = outMin;
  out[0][3] = outMax;
  out[1][0] = static_cast<float>(inMin);
  out[1][1] = static_cast<float>(inRange);
  out[1][2] = static_cast<float>(outLow);
  out[1][3] = static_cast<float>(outRange);
}

void FilterRegisters_TwoColor(float threshold, const ColorF* below, const ColorF* above, FilterRegisters out[4]) {
  Clear(out, 4);
  SetLuma(out[0], threshold / 255.0f);
  if (below != nullptr) SetColour(out[1], *below);
  if (above != nullptr) SetColour(out[2], *above);
  out[3][0] = static_cast<float>(static_cast<int>(threshold * 4096.0));
}

void FilterRegisters_GradientMap(int gradientGraph, FilterRegisters out[2]) {
  Clear(out, 2);
  SetLuma(out[0], 0.0f);
  int width = 0, height = 0;
  GraphHandle_GetSize(gradientGraph, &width, &height);
  out[1][0] = static_cast<float>(width);
  FilterRegisters_PiecePosition(gradientGraph, &out[1][1], &out[1][2]);
}

void FilterRegisters_Replacement(uint32_t target, uint32_t replacement, FilterRegisters out[2]) {
  SetPacked(out[0], target);
  SetPacked(out[1], replacement);
}

int FilterRegisters_YuvToRgb(const FilterJob* job, int uvGraph, int originX, int originY,
                             FilterRegisters out[8]) {
  const int rra = (job->type == FilterType_YuvToRgbAlpha || job->type == FilterType_YuvToRgbUvAlpha) ? 1 : 0;
  // Without a UV graph each source pixel carries its own chroma: the source serves as a UV graph
  // of its own size, read at the source pixel itself.
  const bool ownChroma = uvGraph < 0;
  int width = 0, height = 0, uvWidth = 0, uvHeight = 0;
  if (GraphHandle_GetSize(job->sourceHandle, &width, &height) < 0) return -1;
  if (ownChroma) {
    uvWidth = width;
    uvHeight = height;
  } else if (GraphHandle_GetSize(uvGraph, &uvWidth, &uvHeight) < 0) {
    return -1;
  }
  // As in software, the alpha forms convert the whole left half.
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
  const int chromaGraph = ownChroma ? job->sourceHandle : uvGraph;
  int sourceTextureWidth = 1, sourceTextureHeight = 1, uvTextureWidth = 1, uvTextureHeight = 1;
  GraphHandle_GetTextureSize(job->sourceHandle, &sourceTextureWidth, &sourceTextureHeight);
  GraphHandle_GetTextureSize(chromaGraph, &uvTextureWidth, &uvTextureHeight);
  const float ry = static_cast<float>(width) / static_cast<float>(sourceTextureWidth);
  const float ryv = static_cast<float>(height) / static_cast<float>(sourceTextureHeight);
  const float ru = static_cast<float>(uvWidth) / static_cast<float>(uvTextureWidth);
  const float rv = static_cast<float>(uvHeight) / static_cast<float>(uvTextureHeight);
  const float values[4][4] = {{ru / ry, rv / ryv, ry * 0.5f, ru * 0.5f},
                              {static_cast<float>(originX), static_cast<float>(originY),
                               static_cast<float>(job->srcX1), static_cast<float>(job->srcY1)},
                              {static_cast<float>(layout->gw), static_cast<float>(layout->gh),
                               static_cast<float>(uvColumns - 1), static_cast<float>(uvHeight - 1)},
                              {0.0f, 0.0f, static_cast<float>(rra ? uvWidth / 2 : 0), static_cast<float>(yColumns)}};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) out[i][j] = values[i][j];
  if (ownChroma) {
    // The chroma of the pixel the luminance comes from.
    out[3][0] = static_cast<float>(job->srcX1);
    out[3][1] = static_cast<float>(job->srcY1);
  } else {
    FilterRegisters_PiecePosition(uvGraph, &out[3][0], &out[3][1]);
  }
  SetPlaneReading(job, uvGraph, &out[4]);
  return 1;
}

}  // namespace DiVod
