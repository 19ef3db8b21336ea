#pragma once

// The direct Win32 calls of the hot keys: the full-screen work area, the system commands to the
// main window, the PrintScreen key state and the program's own module for the debug dialog.

#include <cstdint>

// SM_CXFULLSCREEN by SM_CYFULLSCREEN.
void FullScreenWorkArea(int32_t* width, int32_t* height);
// WM_SYSCOMMAND with the command (SC_RESTORE, SC_MAXIMIZE) to the window.
void SendSystemCommand(void* window, uint32_t command);
// Whether GetAsyncKeyState reports VK_SNAPSHOT down.
bool PrintScreenKeyDown();
// The module of the running program, which holds the dialog resources.
void* ProgramModule();
