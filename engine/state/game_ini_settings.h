#pragma once

// The player-side settings kept in Game.ini beside the executable, as every subsystem reads
// them. The shell reads and writes the file (engine/shell/game_ini_settings.h).

#include <cstdint>
#include <string>

// The settings the reader sets directly; the values are the defaults of a missing key. Start and
// FrameSkip go only to the caller of ReadGameIni; SoftModeFlag, WindowModeFlag and SEandBGM go to
// the caller and are kept here too, so the writer puts back what was read.
struct GameIniSettings {
  int32_t SoftModeFlag = 0;
  int32_t WindowModeFlag = 1;
  int32_t SEandBGM = 3;
  std::string Proxy;
  std::string ProxyPort;
  int32_t ScreenShotFlag = 1;
  int32_t F12_Reset = 1;
  int32_t Display_Number = 0;
  int32_t Old_DirectX_Use = 0;
  // The message command copies its text to the clipboard when both are 1 or more.
  int32_t ClipBoard_Use = 1;
  int32_t MainText_to_ClipBoard = 0;
  int32_t SelectedText_to_ClipBoard_F2 = 0;
};

// Defined with the other engine globals (engine/shell/process_objects.cpp).
extern GameIniSettings GameIni;
