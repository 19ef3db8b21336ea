#pragma once

// The debug log of test play: lines appended to the engine's debug text (DebugLogText, in the
// game's code page), which the shell's debug window shows.

#include <string>

#include "engine/state/engine_globals.h"  // DebugWindowRefresh, DebugLogText

// Converts the UTF-8 line to the game's code page, appends it and "\r\n" to DebugLogText and
// asks the window to show the text again.
void AppendDebugLogLine(const std::string& utf8Line);
