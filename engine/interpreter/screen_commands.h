#pragma once

// Commands 151 (screen tone or flash), 162 (run the configured screen transition), 173 (erase a
// map event with a fade until the map is loaded again) and 201 (force a move route on a
// character). Each returns 1 when done and 0 to run again next frame; 173 always holds the
// interpreter until the next frame, moving its line on itself.

#include <cstdint>

class CommandInterpreter;

bool ExecuteScreenTone(CommandInterpreter& interpreter);
bool ExecuteTransition(CommandInterpreter& interpreter);
// Command 162's start, also where a loaded game comes up: the screen is captured unless it is
// held already or a message is shown, and the transition starts unless one runs (which also
// releases a screen held for it). True when it started.
bool StartConfiguredTransition();
bool ExecuteEraseEvent(CommandInterpreter& interpreter);
bool ExecuteMoveRoute(CommandInterpreter& interpreter);

// The tone level of a percentage: (p - 100) x 255 / 100, truncated toward zero.
int32_t ToneLevel(int32_t percent);
