#pragma once

// XInput for tests: the input start finds the test's own XInputGetState and XInputSetState in
// place of the system's library, from the next start on.
#include <windows.h>
#include <xinput.h>

namespace TestSupport {

using XInputGetStateFunction = DWORD(WINAPI*)(DWORD user, XINPUT_STATE* state);
using XInputSetStateFunction = DWORD(WINAPI*)(DWORD user, XINPUT_VIBRATION* vibration);

// Null functions load the system's library again.
void SetXInputFunctions(XInputGetStateFunction getState, XInputSetStateFunction setState);

}  // namespace TestSupport
