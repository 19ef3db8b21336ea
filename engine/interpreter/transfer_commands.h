#pragma once

// Commands 130 (move a character on this map, or ask the scene to transfer the player to a place
// on any map, optionally with the configured screen transition) and 140 (play, preload and
// release BGM, BGS and SE, also from files registered at run time). A player transfer is a
// request the scene carries out; while one is pending or a transition runs, 130 waits.

class CommandInterpreter;

bool ExecuteTransfer(CommandInterpreter& interpreter);
bool ExecuteSoundCommand(CommandInterpreter& interpreter);

// Starts the configured screen transition from the screen as it is now, unless a message window
// is shown or a transition runs (then nothing starts). Shared by the transfer and the load.
void StartTransitionFromScreen();
