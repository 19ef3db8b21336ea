#pragma once

// The Game.ini settings the event interpreter reads. This is the least the interpreter needs
// until Game.ini handling is built.

#include <cstdint>

struct GameIniSettings {
  // The message command copies its text to the clipboard when both are 1 or more.
  int32_t MainText_to_ClipBoard = 0;
  int32_t ClipBoard_Use = 0;
};

extern GameIniSettings GameIni;
