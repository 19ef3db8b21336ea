/*
 * Puts the start-up's questions to Windows and turns a failed call into a plain value: false, 0, a
 * colour depth of 32 or an empty list. The functions keep no state of their own, but
 * SetCurrentFolder changes the folder of the whole process, from which later relative patterns and
 * paths are resolved.
 */
#include "engine/shell/start_platform.h"

#include <windows.h>

#include <cstring>

#include "media/system/system_core.h"

bool SystemLanguageIsJapanese() {
  char name[64] = {};
  if (GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, LOCALE_SENGLANGUAGE, name, sizeof(name)) == 0) return false;
  return std::strcmp(name, "Japanese") == 0;
}

int32_t ScreenColorDepth() {
  HDC screen = GetDC(nullptr);
  if (screen == nullptr) return 32;
  const int32_t depth = GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES);
  ReleaseDC(nullptr, screen);
  return depth;
}

uint64_t AvailablePhysicalMemory() {
  MEMORYSTATUSEX status = {};
  // Windows checks this size and fails the call when it is not set beforehand.
  status.dwLength = sizeof(status);
  if (!GlobalMemoryStatusEx(&status)) return 0;
  return status.ullAvailPhys;
}

std::vector<std::wstring> ListFiles(const std::wstring& pattern) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found = {};
  HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    // The name comes without the folder part of the pattern, so a caller must add that again to
    // open the file.
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) names.emplace_back(found.cFileName);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}

bool SetCurrentFolder(const std::wstring& folder) { return SetCurrentDirectoryW(folder.c_str()) != 0; }

bool PathExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool AddPrivateFont(const std::wstring& name) { return AddFontResourceExW(name.c_str(), FR_PRIVATE, nullptr) > 0; }

bool RemovePrivateFont(const std::wstring& name) {
  return RemoveFontResourceExW(name.c_str(), FR_PRIVATE, nullptr) != 0;
}

void EndProcess(int32_t exitCode) { DiVod::System_EndProcessAfterShutdown_PF(exitCode); }
