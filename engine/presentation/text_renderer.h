#pragma once

// The layout and drawing of one converted text (message window, choice window, text picture).
// One walk does both jobs: measuring records the metrics of every line, drawing places every
// glyph, ruby, icon and image where typing has got to. Alignment uses the line widths of the last
// measuring walk, so an owner measures before it draws. The walk reads only the runs that the
// text-code conversion wrote, and every read stays inside the text whatever a run claims.

#include <cstdint>

#include "engine/presentation/text_renderer_state.h"

// One walk over the renderer's text: draw false measures. angle in radians (used from data
// version 230), zooms 1.0 for the natural size.
void DrawLaidOutText(TextRenderer& renderer, bool draw, double angle, double zoomX, double zoomY);

// A measuring walk; the widest line and the lowest line bottom in text units. The line count.
int32_t MeasureTextRenderer(TextRenderer& renderer, int32_t& outWidth, int32_t& outHeight);

// The font size used for a requested one, by the pixel scale, the data version and the platform.
int32_t NormalizeFontSize(int32_t size);

// The library calls the renderer draws and measures with, replaceable so that tests can record
// them. Null members take the library's own calls.
struct TextRendererCalls {
  int32_t (*textWidth)(const char* text, int32_t length, int32_t font) = nullptr;
  int32_t (*isTextureCached)(int32_t font) = nullptr;
  // 1 while the library draws through a hardware device, 0 on its software renderer.
  int32_t (*usesHardware)() = nullptr;
  int32_t (*isValidFont)(int32_t font) = nullptr;
  int32_t (*drawText)(int32_t x, int32_t y, const char* text, uint32_t colour, int32_t font,
                      uint32_t edgeColour) = nullptr;
  int32_t (*drawScaledText)(float x, float y, double rateX, double rateY, const char* text, uint32_t colour,
                            int32_t font, uint32_t edgeColour) = nullptr;
  int32_t (*drawRotatedText)(int32_t x, int32_t y, double rateX, double rateY, double angle, uint32_t colour,
                             int32_t font, uint32_t edgeColour, const char* text) = nullptr;
  int32_t (*graphStretched)(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t graph,
                            int32_t transparent) = nullptr;
  int32_t (*graphRotatedPivot)(int32_t x, int32_t y, int32_t pivotX, int32_t pivotY, double rateX,
                               double rateY, double angle, int32_t graph, int32_t transparent) = nullptr;
  int32_t (*graphSize)(int32_t graph, int32_t* width, int32_t* height) = nullptr;
  int32_t (*setSampleFilter)(int32_t mode) = nullptr;
};

// Installs the calls and returns the previous ones.
TextRendererCalls SetTextRendererCalls(const TextRendererCalls& calls);
