#pragma once

// The front-end calls and the system sound the message and choice windows make, replaceable so
// that tests can record them. Null members take the real calls.

#include <cstdint>

struct WindowCalls {
  int32_t (*setBlendMode)(int32_t mode, int32_t param) = nullptr;
  int32_t (*graphRect)(int32_t x, int32_t y, int32_t sourceX, int32_t sourceY, int32_t width, int32_t height,
                       int32_t graph, int32_t transparent) = nullptr;
  int32_t (*graphStretched)(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t graph,
                            int32_t transparent) = nullptr;
  int32_t (*deriveRect)(int32_t x, int32_t y, int32_t width, int32_t height, int32_t graph) = nullptr;
  int32_t (*deleteGraph)(int32_t graph) = nullptr;
  // A sound effect of the System Database by its SE entry number.
  void (*playSystemSe)(int32_t entry) = nullptr;
};

WindowCalls SetWindowCalls(const WindowCalls& calls);
const WindowCalls& WindowDraws();
