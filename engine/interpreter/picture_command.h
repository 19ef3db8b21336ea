#pragma once

// Command 150: shows, moves and erases pictures, one number or a range of numbers at a time, and
// cancels their delayed operations. The command decodes its arguments, writes the watch lines of
// the numbers it touches and hands the work to the picture operations.

class CommandInterpreter;

// The handler of command 150; the command always continues.
bool ExecutePictureCommand(CommandInterpreter& interpreter);
