#pragma once

// Command 290: visual effects on a range of pictures, on one character, on the screen's zoom
// and on the screen mask. The handler resolves and clamps the values and hands them to the
// objects that animate and draw them. Returns 1 (complete).

#include <cstdint>

class CommandInterpreter;

bool ExecuteEffectCommand(CommandInterpreter& interpreter);

// Three colour offsets, each clamped to -100 .. 100, packed as (r + 100) x 65536 + (g + 100) x
// 256 + (b + 100).
int32_t PackColourOffsets(int32_t red, int32_t green, int32_t blue);
