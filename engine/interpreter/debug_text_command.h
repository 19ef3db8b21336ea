#pragma once

// Command 106, the designer's line to the debugging tools: a message box, a watch on a variable
// or a picture number, or a line in the debug window with the place of the command.

#include <cstdint>
#include <map>
#include <string>

class CommandInterpreter;

using VariableCallId = int32_t;

// Watched variables (absolute VariableCallId) and picture numbers, each mapped to 1.
extern std::map<VariableCallId, int32_t> VariableWatchList;
extern std::map<int32_t, int32_t> PictureWatchList;

// The handler of command 106; the command always continues.
void ExecuteDebugText(CommandInterpreter& interpreter);

// Logs a store to id (absolute form) when the debug window is open and id is watched.
void LogVariableWatch(VariableCallId id, const std::string& valueText);
