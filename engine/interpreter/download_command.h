#pragma once

// Command 260: downloads a file (or a text into a variable) over HTTP into the game folder
// through the shell's one download job. The handler prepares the URL, the target, the body and
// the status variable, made absolute now because the job writes it later outside this event;
// with the wait bit the interpreter keeps the job's wait number and waits while it is pending.
// Nothing of the interpreter is handed to the job. Returns 1.

class CommandInterpreter;

bool ExecuteDownloadCommand(CommandInterpreter& interpreter);
