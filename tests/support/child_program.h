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

}  // namespace TestSupport
