#pragma once

// What the mask screen tests of both Direct3D back ends share: the targets of the fit rule and a
// count of a log line.
#include <string>

namespace TestSupport {

// A draw target of the fit rule's cases and which mask screen takes its drawing while the mask is
// in use: the mask screen texture of the 640 x 480 screen's mask (it covers every target here), or
// one of the target's own shape.
struct MaskFitCase {
  const char* name;
  int graph;  // 0: the back screen; else a 128 x 64 drawable graph, 2 with a depth buffer of its own
  bool intoTexture;
};
inline constexpr MaskFitCase kMaskFitCases[] = {{"the back screen", 0, true},
                                                {"a smaller graph without a depth buffer", 1, true},
                                                {"a smaller graph with a depth buffer of its own", 2, false}};

// How many times the line stands in the log text.
inline int CountLogLines(const std::string& log, const std::string& line) {
  int lines = 0;
  for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++lines;
  return lines;
}

}  // namespace TestSupport
