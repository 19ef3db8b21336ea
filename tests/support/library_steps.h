#pragma once

// Tests' hold on the library start and end: a function of the test's own is called with the
// name of each module start and end before it runs ("Window_Initialize", "Window_Terminate",
// ...); a nonzero answer to a start fails that step without running it.

namespace TestSupport {

using LibraryStepHook = int (*)(const char* step);
// Null runs the steps as the library does.
void SetLibraryStepHook(LibraryStepHook hook);

}  // namespace TestSupport
