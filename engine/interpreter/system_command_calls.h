#pragma once

// The direct Win32 calls of the system sub-commands: folders, the same-file test of the copy and the restart of
// the program.

#include <string>

// CreateDirectoryW without security attributes; false when the folder was not made.
bool SystemCreateFolder(const std::wstring& path);
// True when both paths name one existing file.
bool SystemIsSameFile(const std::wstring& first, const std::wstring& second);
// SetCurrentDirectoryW.
bool SystemSetCurrentFolder(const std::wstring& path);
// RemoveFontResourceExW of a font this process added as private.
void SystemRemovePrivateFont(const std::wstring& path);
// ShellExecuteW of the program with the parameters, no verb, no working folder, shown normally.
void SystemStartProgram(const std::wstring& program, const std::wstring& parameters);
