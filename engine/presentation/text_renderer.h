#pragma once

// The layout and drawing of one converted text (message window, choice window, text picture).
// One walk does both jobs: measuring records the metrics of every line, drawing places every
// glyph, ruby, icon and image where typing has got to. Alignment uses the line widths of the last
// measuring walk, so an owner measures before it draws. The walk reads only the runs that the
// text-code conversion wrote, and every read stays inside the text whatever a run claims.

#include <cstdint>
#include <string>
#include <vector>

class TextRenderer {
 public:
  std::string text;           // the working copy that is laid out
  std::string source;         // the text to show, set by the owner
  std::string laidOutSource;  // source as it was at the last layout reset
  float originX = 0, originY = 0;
  int32_t penX = 0, penY = 0;  // relative to the origin, screen pixels
  int32_t lineIndex = 0;
  int32_t position = 0;  // byte position of the walk in text
  int32_t colourIndex = 0;
  int32_t fontSize = 24;  // text units
  int32_t edgeWidth = 0;
  double speed = 240;  // typed units the owner adds per 30 frames
  double typed = 0;
  double typedBefore = 0;
  bool showAll = false;
  // Per line, in text units: the widest pen x, the pen y and the height; and in screen pixels
  // the pen x at which the width was last raised.
  std::vector<int32_t> lineWidths;
  std::vector<int32_t> lineTops;
  std::vector<int32_t> lineHeights;
  std::vector<int32_t> lineRawWidths;
  int32_t faceSlot = 0;
  bool listMode = false;  // one choice per line
  bool keyWaitPending = false;
  bool endWithoutKey = false;
  int32_t pausePosition = 0;  // byte position of the last pause code + 1
  int32_t pauseFrames = 0;    // counted down by the owner
  int32_t keyWaitPosition = 0;
  int32_t widestLine = 0;
  int32_t widestRawLine = 0;
  int32_t skippedBytes = 0;  // bytes of the walk that are no typed units
  int32_t imageYOffset = 0;
  // Twice the pixel scale, or the scale itself when text renders at 200 percent.
  int32_t scaleUnits = 1;
  bool coloursDirty = true;
  int32_t edgeColourIndex = -1;
  int32_t shadowColourIndex = -1;
  std::vector<uint32_t> colours;
  int32_t pointSampling = 0;  // 1: the owner draws without smoothing

  // The defaults above; also the library's default font type (8 x 8 antialiasing) and thickness.
  TextRenderer();
  ~TextRenderer();
  // Copies go member by member; a move takes the text and the lists over.
  TextRenderer(const TextRenderer& other) = default;
  TextRenderer(TextRenderer&& other) noexcept = default;
  TextRenderer& operator=(const TextRenderer& other) = default;
  TextRenderer& operator=(TextRenderer&& other) noexcept = default;

  // Entry index of colours, black for an index outside the table.
  uint32_t ColourAt(int32_t index) const;
  // Grows the per-line lists to lineIndex and records the pen and the height of the line.
  void RecordLineMetrics(int32_t lineHeight);
};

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
