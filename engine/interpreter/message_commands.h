#pragma once

// Commands 101 (message) and 102 (choices): their converted texts go to the message and choice
// windows, and the interpreter waits until a window clears its waitMessage.

class CommandInterpreter;
struct EventCommand;

// Command 101; 0 while a window is still open (run again next frame).
bool ShowMessageCommand(CommandInterpreter& interpreter);

// Prepares the choice window from a copy of a choice command; 0 when every choice text is empty
// (the cancel case is taken at once).
bool SetUpChoices(CommandInterpreter& interpreter, const EventCommand& command);

// Command 102 as the dispatcher runs it; 0 while a window is still open.
bool ExecuteChoiceCommand(CommandInterpreter& interpreter);
