#pragma once

// Process-wide services of the library's system core: the end request, the last error, the
// asynchronous-loading switch and the per-frame message processing.
namespace DiVod {

int System_RequestEnd();
int System_ClearEndRequest();
int System_IsEndRequested();

// Stores the code and a copy of the text (library wide code, at most 8192 bytes with the
// terminator); a null text empties the stored text.
int System_SetLastError(int code, const wchar_t* text);
int System_GetLastErrorCode();
const wchar_t* System_GetLastErrorMessage();

int System_SetAsyncLoadOn(int flag);
int System_IsAsyncLoadOn();

// Runs the window message loop once and then the per-frame services; 0, or -1 once the program
// has been asked to end.
int System_ProcessMessages();

}  // namespace DiVod
