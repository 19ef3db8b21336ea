/*
 * Puts a test's hook in front of the library's module steps by swapping the g_SystemModuleStep
 * pointer; a null hook puts System_RunModuleStep back.
 */
#include "tests/support/library_steps.h"

#include "media/system/system_core.h"

namespace TestSupport {

namespace {

LibraryStepHook stepHook = nullptr;

int RunStepAfterHook(const char* name, int (*step)()) {
  if (stepHook(name) != 0) return -1;
  return step();
}

}  // namespace

void SetLibraryStepHook(LibraryStepHook hook) {
  stepHook = hook;
  DiVod::g_SystemModuleStep = hook != nullptr ? RunStepAfterHook : DiVod::System_RunModuleStep;
}

}  // namespace TestSupport
