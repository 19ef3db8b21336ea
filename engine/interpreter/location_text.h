#pragma once

// Where an error happened: the running map event or common event and line, and the chain of
// calls that reached it. Every error report of the engine carries this text.

#include <string>

class CommandInterpreter;

// "処理地点:【マップEv %d コモンEv %d 行 %d 】" for the current interpreter (or, without one, for
// the current location), followed by the call trace of its callers.
std::string ProcessLocationText();

// The chain of interpreters: upward from interpreter to the top ("<-" separated), or downward
// from the top of its chain through the first children (" -> " separated). Empty for null.
std::string CallTraceText(const CommandInterpreter* interpreter, bool upward);
