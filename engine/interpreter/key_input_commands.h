#pragma once

// Commands 123 (read one input device into a variable, at once or by waiting for a press),
// 125 (simulate input for the next poll) and 126 (switch keys, the mouse or the pad on and off).
// They write GameInputState's simulation and switch fields; the poll applies the simulations
// once and clears them. 123 completes in one call; 125 and 126 always continue.

#include <cstdint>

class CommandInterpreter;

bool ExecuteKeyInput(CommandInterpreter& interpreter);
bool ExecuteSimulateInput(CommandInterpreter& interpreter);
bool ExecuteInputEnable(CommandInterpreter& interpreter);

// The key table index of a keyboard key code (100 + index), clamped to the table.
int32_t KeyIndexOfCode(int32_t code);
