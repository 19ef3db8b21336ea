/*
 * Swaps the loader behind g_InputLoadXInput for one that hands out two stored test functions, and
 * puts Input_LoadXInput_PF back when getState is null.
 */
#include "tests/support/xinput_pads.h"

#include "media/system/input.h"

namespace TestSupport {

namespace {

XInputGetStateFunction testGetState = nullptr;
XInputSetStateFunction testSetState = nullptr;

int FindTheTestsFunctions(DiVod::XInputEntryPoints* entryPoints) {
  entryPoints->library = nullptr;
  entryPoints->getState = reinterpret_cast<void*>(testGetState);
  entryPoints->setState = reinterpret_cast<void*>(testSetState);
  return 0;
}

}  // namespace

void SetXInputFunctions(XInputGetStateFunction getState, XInputSetStateFunction setState) {
  testGetState = getState;
  testSetState = setState;
  // getState alone picks the loader; a null setState beside it is handed out as null.
  DiVod::g_InputLoadXInput = getState != nullptr ? FindTheTestsFunctions : DiVod::Input_LoadXInput_PF;
}

}  // namespace TestSupport
