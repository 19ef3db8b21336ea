#pragma once

// Commands that change where an interpreter runs: 210 calls a common event or a map event's
// page, 300 calls a common event by name (importing a ".common" file first in its legacy form),
// 213 jumps to a label of the same list.

#include <cstdint>
#include <map>
#include <string>

class CommandInterpreter;

// Command 210; always complete.
bool ExecuteCallEvent(CommandInterpreter& interpreter);
// Command 300; always complete.
bool ExecuteCallByName(CommandInterpreter& interpreter);
// Command 213; the dispatcher continues after the label.
void ExecuteJumpToLabel(CommandInterpreter& interpreter);

// Common-event name to index, and ".common" file name to the index of the first common event
// imported from it. Rebuilt when the game data is loaded.
extern std::map<std::string, int32_t> CommonEventNameIndex;
extern std::map<std::string, int32_t> CommonImportIndex;

// Empties both indexes and maps every common event's non-empty name to its index (a later one
// wins).
void RebuildCommonEventNameIndex();

// An event number of 600,000 and more, relative to the running common event: its number plus
// (d - 600,100), clamped to the common events that exist.
int32_t RelativeCommonEvent(const CommandInterpreter& interpreter, int32_t eventNumber);

// Argument descriptor of common-event calls.
inline constexpr int32_t kCallNameThroughTextCodes = 0x100;
inline constexpr int32_t kCallWantsReturnValue = 0x1000000;
// First common-event self variable that holds a string.
inline constexpr int32_t kFirstStringSelfSlot = 5;
