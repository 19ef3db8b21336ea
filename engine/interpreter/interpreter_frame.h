#pragma once

// Running one interpreter for one frame: its child first, a string input, every kind of wait,
// the start of the next event for an idle main interpreter, then commands until one yields, a
// wait begins, the event ends or the frame's command budget is spent.

#include <functional>

class CommandInterpreter;

void RunInterpreterFrame(CommandInterpreter& interpreter);

// Ends the running event: no list, line -1, no open loops; the main interpreter's map event
// turns back to its stored direction.
void EndEvent(CommandInterpreter& interpreter);

// Runs action once no interpreter is executing: at once when none is, otherwise at the start of
// the next frame (ApplyDeferredStateChanges). Meanwhile StateReloadFlag stops every interpreter.
// A load that replaces the running state goes through here, so it never destroys the
// interpreter whose command asked for it while that command is still running.
void DeferUntilInterpretersIdle(std::function<void()> action);

// Called by the scene at the start of every frame, before it clears StateReloadFlag: runs the
// actions deferred above, in order. True when there were any.
bool ApplyDeferredStateChanges();

// Whether an interpreter is executing now (a frame runner or a command is on the stack).
bool InterpreterIsExecuting();

// Marks an interpreter as executing for its lifetime (the frame runner and the dispatcher).
class InterpreterExecutionScope {
 public:
  InterpreterExecutionScope();
  ~InterpreterExecutionScope();
  InterpreterExecutionScope(const InterpreterExecutionScope&) = delete;
  InterpreterExecutionScope& operator=(const InterpreterExecutionScope&) = delete;
};
