#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

// A test that needs a second process starts its own program again with only the cases it names.
namespace TestSupport {

// This test program started again with the cases the GoogleTest filter names, the environment
// variables given set for it alone (they are gone again from this process when it returns). Its
// process handle (the caller waits for it and closes it), or null when it could not start.
HANDLE StartThisProgramAgain(const std::wstring& filter,
                             const std::vector<std::pair<std::wstring, std::wstring>>& variables = {});

// An ASCII text (an environment variable's name, say) as wide text.
inline std::wstring WideAscii(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Waits up to the time given for the child to end and closes its handle. Its exit code, or -1 when
// it had not ended in time (it is left to end by itself) or was never started.
long WaitForChildProgram(HANDLE process, unsigned long waitMs);

// The exit code of a second process whose statement returned instead of ending it.
constexpr long kChildStatementReturned = 250;

// How a case's statement ended the process it ran in.
struct ChildEnd {
  long exitCode = -1;  // kChildStatementReturned: the statement did not end the process
  std::string output;  // what the process wrote to its standard output and error
};

// For a statement that ends its process (a check that ends the game): run in the case, it starts
// this program again with the running case alone, where the same call runs `statement` and ends,
// and answers how that process ended. Unlike GoogleTest's death tests the start is in the open: a
// second process that could not be started, or that ended before it reached the case (a fault of
// the machine, seen under Wine on a loaded machine), is started once more and named in the line the
// test run reports; the death tests' own start hid both, behind a stop of the whole test program
// without a word or a pass for a process that never ran the statement.
// A crash that ended before the case's line (in the suite's set-up, the library's start or the
// case's own preparation) fails the case at once: only a fault wholly inside Wine is the machine's.
ChildEnd RunInChildProgram(void (*statement)(void*), void* context);

// The line of a second process's output that tells of its crash (Wine's line of an unhandled fault
// with a frame of the program's own code in a thread's trace, or no trace at all; a runtime's line
// of an abort), with what decided it; empty when it did not crash or faulted wholly inside Wine.
std::string ChildCrashLine(const std::string& output);

template <typename Statement>
ChildEnd RunInChildProgram(Statement statement) {
  return RunInChildProgram([](void* context) { (*static_cast<Statement*>(context))(); }, &statement);
}

}  // namespace TestSupport
