/*
 * Wraps the Windows calls behind the folder, copy and restart sub-commands; all are thin except
 * the same-file test, which opens both paths and compares the identity Windows reports for them.
 */
#include <windows.h>
// shellapi.h needs the types of windows.h first.
#include <shellapi.h>

#include "engine/interpreter/system_command_calls.h"

bool SystemCreateFolder(const std::wstring& path) { return CreateDirectoryW(path.c_str(), nullptr) != 0; }

bool SystemIsSameFile(const std::wstring& first, const std::wstring& second) {
  const auto open = [](const std::wstring& path) {
    // Access 0 asks only for file information and sharing is unrestricted, so files in use can
    // usually be opened too. OPEN_EXISTING keeps the test from creating a missing file.
    return CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  HANDLE a = open(first);
  if (a == INVALID_HANDLE_VALUE) return false;
  HANDLE b = open(second);
  bool same = false;
  if (b != INVALID_HANDLE_VALUE) {
    BY_HANDLE_FILE_INFORMATION infoA = {}, infoB = {};
    // A file index is unique only within its volume, so the serial number must match as well.
    same = GetFileInformationByHandle(a, &infoA) && GetFileInformationByHandle(b, &infoB) &&
           infoA.dwVolumeSerialNumber == infoB.dwVolumeSerialNumber &&
           infoA.nFileIndexHigh == infoB.nFileIndexHigh && infoA.nFileIndexLow == infoB.nFileIndexLow;
    CloseHandle(b);
  }
  CloseHandle(a);
  return same;
}

bool SystemSetCurrentFolder(const std::wstring& path) { return SetCurrentDirectoryW(path.c_str()) != 0; }

void SystemRemovePrivateFont(const std::wstring& path) {
  RemoveFontResourceExW(path.c_str(), FR_PRIVATE, nullptr);
}

void SystemStartProgram(const std::wstring& program, const std::wstring& parameters) {
  ShellExecuteW(nullptr, nullptr, program.c_str(), parameters.c_str(), L"", SW_SHOWNORMAL);
}
