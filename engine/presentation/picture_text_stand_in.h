#pragma once

// stand-in until the text renderer lands: the one member the pictures keep per record. A text
// picture's text lives in source; copies and moves of a record copy it whole.

#include <string>

class TextRenderer {
 public:
  std::string source;
};
