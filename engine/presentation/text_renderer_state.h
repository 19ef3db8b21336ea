#pragma once

// The state one converted text keeps between frames: its working copy, where typing has got to,
// the metrics of its lines and its colours. The walk that lays it out and draws it is in
// text_renderer.h; holders that only keep and copy the state (a text picture's record) need no more.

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
