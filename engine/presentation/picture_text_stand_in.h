#pragma once

// stand-in until the text renderer lands: the members the pictures keep per record. A text
// picture's text lives in source; copies and moves of a record copy it whole.

#include <cstdint>
#include <string>

class TextRenderer {
 public:
  std::string source;
  double speed = 240;
};

// stand-in: lays nothing out, so every text measures 0 x 0; the line count.
inline int32_t MeasureTextRenderer(TextRenderer&, int32_t& width, int32_t& height) {
  width = 0;
  height = 0;
  return 0;
}
