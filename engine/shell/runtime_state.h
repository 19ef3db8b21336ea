#pragma once

// The engine's unsaved runtime state. This is the least the shell provides until the state is
// built: the run mode and the scene-reload request, which decide whether the error box speaks.

#include <cstdint>

struct RuntimeState {
  int32_t RunMode = 0;  // 1 run, 0 back to the title, -1 quit
  // Set while a title restart or a loaded save is pending; the error box is silent then.
  bool sceneReloadRequest = false;
};

extern RuntimeState GameRuntimeState;
