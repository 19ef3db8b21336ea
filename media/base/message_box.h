#pragma once

// Every message box of the library and the game goes through ShowMessageBoxW, so that a
// test (or a headless run) can answer boxes instead of waiting on a click.
namespace DiVod {

// Same meaning as the Win32 MessageBoxW arguments and result (IDOK, IDCANCEL, ...).
using MessageBoxHandler = int (*)(void* ownerWindow, const wchar_t* text, const wchar_t* caption,
                                  unsigned int type);

int ShowMessageBoxW(void* ownerWindow, const wchar_t* text, const wchar_t* caption, unsigned int type);

// Installs a handler and returns the previous one; a null handler restores the system box.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

// The system message box itself (platform part).
int MessageBox_PF(void* ownerWindow, const wchar_t* text, const wchar_t* caption, unsigned int type);

}  // namespace DiVod
