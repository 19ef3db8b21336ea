#include "tests/support/child_program.h"

namespace TestSupport {

HANDLE StartThisProgramAgain(const std::wstring& filter,
                             const std::vector<std::pair<std::wstring, std::wstring>>& variables) {
  wchar_t program[MAX_PATH] = L"";
  if (GetModuleFileNameW(nullptr, program, MAX_PATH) == 0) return nullptr;
  std::wstring command = L"\"" + std::wstring(program) + L"\" --gtest_filter=" + filter;
  for (const auto& [name, value] : variables) SetEnvironmentVariableW(name.c_str(), value.c_str());
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  const BOOL started =
      CreateProcessW(program, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process);
  for (const auto& variable : variables) SetEnvironmentVariableW(variable.first.c_str(), nullptr);
  if (!started) return nullptr;
  CloseHandle(process.hThread);
  return process.hProcess;
}

long WaitForChildProgram(HANDLE process, unsigned long waitMs) {
  if (process == nullptr) return -1;
  DWORD exitCode = 0;
  const bool ended = WaitForSingleObject(process, waitMs) == WAIT_OBJECT_0 && GetExitCodeProcess(process, &exitCode);
  CloseHandle(process);
  return ended ? static_cast<long>(exitCode) : -1;
}

}  // namespace TestSupport
