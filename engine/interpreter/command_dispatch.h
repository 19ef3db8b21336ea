#pragma once

// Executing the command at an interpreter's current line and, where the command allows it, the
// commands after it: the table of command codes, the control flow (loops, branches, waits) and
// the fast codes of precompiled common events.

#include <cstddef>
#include <cstdint>

#include "engine/data/event_command.h"

class CommandInterpreter;

// 1 when the frame runner may advance to the next command, 0 when the same command must run
// again next frame.
bool ExecuteCommand(CommandInterpreter& interpreter);

// Moves line so that the next command executed is the next one, after the current command, with
// the current command's indent. Without one the event ends.
void SkipToNextCase(CommandInterpreter& interpreter);

// Command 171: leaves the innermost loop (continues after its loop end); nothing when no loop
// end at the loop's indent follows.
void BreakLoop(CommandInterpreter& interpreter);

// The handlers of commands that live in their own files. A handler returns 1 when its command is
// complete and 0 when it must run again next frame; for commands that always continue the
// result is not used. Until a code has a handler the dispatcher logs once that it skipped it.
using CommandHandler = bool (*)(CommandInterpreter& interpreter);

// Installs the handler of a code and returns the previous one (null: none); a null handler brings
// back the one this build holds (command_handlers.h).
CommandHandler SetCommandHandler(int32_t code, CommandHandler handler);

// The codes the dispatcher hands to a registered handler.
bool IsRegisteredHandlerCode(int32_t code);
