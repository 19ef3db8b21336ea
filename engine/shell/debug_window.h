#pragma once

// The debug window as the event interpreter sees it: whether it is open, the text it shows (in
// the game's code page) and the request to show that text again. This is the least the
// interpreter needs until the debug window is built.

#include <cstdint>
#include <string>

#include "engine/state/engine_globals.h"  // DebugWindowOpen, DebugWindowRefresh, DebugLogText

// Converts the UTF-8 line to the game's code page, appends it and "\r\n" to DebugLogText and
// asks the window to show the text again.
void AppendDebugLogLine(const std::string& utf8Line);
