#pragma once

// Commands 250 (one database cell, or a name, count or reset of a database), 251 (rows of a type
// to and from a CSV file) and 252 (insert, remove and copy rows of the changeable database). Each
// reads its arguments from the command as stored, so the precompiled forms of 250 fall back to the
// same handler. Every failure is reported in the error box and the command then stops; all three
// continue with the next command.

#include <cstdint>
#include <string>

class CommandInterpreter;

bool ExecuteDatabaseCommand(CommandInterpreter& interpreter);
bool ExecuteDatabaseCsvCommand(CommandInterpreter& interpreter);
bool ExecuteChangeableDataCommand(CommandInterpreter& interpreter);

// The item name with every item-number code "\d[k]" replaced by the decimal of k + item. A code
// without its closing bracket is removed with the rest of the name, so the expansion ends.
std::string ExpandItemNumberCodes(std::string name, int32_t item);
