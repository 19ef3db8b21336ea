#pragma once

// Commands 220 (save, load or replay a whole game), 221 (read one variable of a save) and 222
// (write one variable into a save). They choose the slot or file, keep a file name inside the game
// folder and route the value; the save files themselves are the shell's (save_services.h). Each
// returns 1.

#include <cstdint>
#include <string>

class CommandInterpreter;

bool ExecuteSaveLoadCommand(CommandInterpreter& interpreter);
bool ExecuteReadSaveVariableCommand(CommandInterpreter& interpreter);
bool ExecuteWriteSaveVariableCommand(CommandInterpreter& interpreter);

// The base name of the numbered save files.
inline constexpr char kSaveBaseName[] = "Save/SaveData";

// A file name from a variable: every backslash run becomes one "\", then every doubled backslash
// one, until none is left.
std::string CleanSaveFileName(std::string name);
