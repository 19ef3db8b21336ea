#include "tests/support/child_program.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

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

namespace {

constexpr wchar_t kChildCaseVariable[] = L"GAME_CHILD_CASE";
// Written by the second process as it reaches the case, before the statement runs.
constexpr char kChildCaseReached[] = "child-program: the case runs here";
constexpr int kStartTries = 3;

std::wstring RunningCaseName() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return info == nullptr ? std::wstring() : WideAscii(std::string(info->test_suite_name()) + "." + info->name());
}

// One start of the second process with its output into a file of its own: its end, or an empty
// `why` on a start that failed (then `why` says how).
ChildEnd StartAndWait(const std::wstring& name, std::string* why) {
  ChildEnd end;
  wchar_t program[MAX_PATH] = L"", folder[MAX_PATH] = L"", path[MAX_PATH] = L"";
  if (GetModuleFileNameW(nullptr, program, MAX_PATH) == 0 || GetTempPathW(MAX_PATH, folder) == 0 ||
      GetTempFileNameW(folder, L"chl", 0, path) == 0) {
    *why = "no program path or output file for the second process";
    return end;
  }
  SECURITY_ATTRIBUTES inherited = {sizeof(inherited), nullptr, TRUE};
  HANDLE output = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_TEMPORARY, nullptr);
  if (output == INVALID_HANDLE_VALUE) {
    DeleteFileW(path);
    *why = "the second process's output file could not be made";
    return end;
  }
  std::wstring command = L"\"" + std::wstring(program) + L"\" --gtest_filter=" + name;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = output;
  startup.hStdError = output;
  PROCESS_INFORMATION process{};
  SetEnvironmentVariableW(kChildCaseVariable, name.c_str());
  const BOOL started =
      CreateProcessW(program, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
  const DWORD startError = GetLastError();
  SetEnvironmentVariableW(kChildCaseVariable, nullptr);
  CloseHandle(output);
  if (started) {
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    if (GetExitCodeProcess(process.hProcess, &code)) end.exitCode = static_cast<long>(code);
    CloseHandle(process.hProcess);
  }
  if (FILE* file = _wfopen(path, L"rb")) {
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof(buffer), file)) > 0;) end.output.append(buffer, got);
    std::fclose(file);
  }
  DeleteFileW(path);
  if (!started) {
    *why = "the second process could not be started (error " + std::to_string(startError) + ")";
  } else if (end.output.find(kChildCaseReached) == std::string::npos) {
    *why = "the second process ended with " + std::to_string(end.exitCode) + " before it reached the case";
  }
  return end;
}

}  // namespace

ChildEnd RunInChildProgram(void (*statement)(void*), void* context) {
  const std::wstring name = RunningCaseName();
  wchar_t running[512] = L"";
  if (!name.empty() && GetEnvironmentVariableW(kChildCaseVariable, running, 512) > 0 && name == running) {
    std::fprintf(stderr, "%s\n", kChildCaseReached);
    std::fflush(stderr);
    statement(context);
    std::fflush(nullptr);
    std::_Exit(kChildStatementReturned);
  }
  ChildEnd end;
  for (int attempt = 1; attempt <= kStartTries; ++attempt) {
    std::string why;
    end = StartAndWait(name, &why);
    if (why.empty()) return end;
    if (attempt == kStartTries) {
      ADD_FAILURE() << why << " on each of " << kStartTries << " tries; its last output:\n" << end.output;
      break;
    }
    // The line tools/test.sh names at the end of its run.
    std::fprintf(stderr, "machine fault, repeated: %s (try %d of %d)\n", why.c_str(), attempt, kStartTries);
    std::fflush(stderr);
  }
  return end;
}

}  // namespace TestSupport
