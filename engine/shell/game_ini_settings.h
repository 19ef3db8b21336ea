#pragma once

// Reads and writes Game.ini beside the executable: window or full screen, the software renderer,
// sound, frame skipping, the HTTP proxy, the display, hot keys and clipboard switches. Read once
// at start-up; rewritten whole at start-up and at shutdown.

#include <cstdint>
#include <string>

#include "engine/state/game_ini_settings.h"

// Game.ini files larger than this are read up to it; the rest is ignored.
inline constexpr int64_t kGameIniReadLimit = 1 << 20;

// Reads the executable folder's Game.ini into the five out-values and GameIni. A missing or
// unreadable file, or a missing key, gives the key's default.
void ReadGameIni(int32_t* start, int32_t* softMode, int32_t* windowMode, int32_t* soundMode,
                 int32_t* frameSkip);
// The same for a file named by its UTF-8 path.
void ReadGameIniFile(const std::string& path, int32_t* start, int32_t* softMode,
                     int32_t* windowMode, int32_t* soundMode, int32_t* frameSkip);
// The settings read from a text already in memory (the whole file).
void ReadGameIniText(std::string text, int32_t* start, int32_t* softMode, int32_t* windowMode,
                     int32_t* soundMode, int32_t* frameSkip);

// True once ReadGameIni has run in this process (shutdown writes the file back only then).
bool GameIniWasRead();

// Rewrites the executable folder's Game.ini with the given Start and FrameSkip and every other
// key from GameIni (SoftModeFlag, WindowModeFlag and SEandBGM from the values passed).
// False after the failure box when the file cannot be written.
bool WriteGameIni(int32_t start, int32_t frameSkip);
bool WriteGameIniFile(const std::wstring& path, int32_t start, int32_t frameSkip);

// The file's text before line ends become CR LF, in the current message language.
std::string FormatGameIniText(int32_t start, int32_t frameSkip);
