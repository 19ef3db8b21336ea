#pragma once

// The direct Win32 calls of the start-up and the shutdown: the system language, the screen's
// colour depth, the free physical memory, folder listings, the current folder, the private fonts
// and the end of the process.

#include <cstdint>
#include <string>
#include <vector>

// True when the English name of the system's default language is "Japanese".
bool SystemLanguageIsJapanese();
// Bits per pixel times colour layers of the screen.
int32_t ScreenColorDepth();
// The available physical memory in bytes.
uint64_t AvailablePhysicalMemory();
// The names of the files matching the pattern (wide, relative to the current folder) in listing
// order.
std::vector<std::wstring> ListFiles(const std::wstring& pattern);
bool SetCurrentFolder(const std::wstring& folder);
bool PathExists(const std::wstring& path);
// Registers or removes a font file for this process only; true on success.
bool AddPrivateFont(const std::wstring& name);
bool RemovePrivateFont(const std::wstring& name);
[[noreturn]] void EndProcess(int32_t exitCode);
