#include "tests/support/child_program.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>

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

// Wine's lines of an unhandled fault (its own and its debugger's), and the C and C++ runtimes' lines
// of an abort, as tools/test_tries.py reads them.
constexpr const char* kUnhandledLines[] = {"wine: Unhandled ", "Unhandled exception: "};
constexpr const char* kAbortLines[] = {"Assertion failed", "Assertion '", "terminate called",
                                       "requested the Runtime to terminate", "abnormal program termination",
                                       "pure virtual method called"};

bool StartsWith(const std::string& line, const char* start) { return line.rfind(start, 0) == 0; }

// The module of a frame of Wine's debugger's backtrace ("=>0 0x... Function+0x9() in module (0x...)"),
// empty for any other line.
std::string FrameModule(const std::string& line) {
  size_t at = line.find_first_not_of(" \t");
  if (at == std::string::npos) return {};
  if (line.compare(at, 2, "=>") == 0) at += 2;
  const size_t digits = at;
  while (at < line.size() && std::isdigit(static_cast<unsigned char>(line[at]))) ++at;
  if (at == digits || line.compare(at, 3, " 0x") != 0) return {};
  const size_t in = line.rfind(" in ");
  if (in == std::string::npos || in < at) return {};
  const size_t end = line.find(" (", in + 4);
  return end == std::string::npos ? std::string() : line.substr(in + 4, end - in - 4);
}

// Whether a module of a backtrace is one of Wine's: a library or program of the Windows system folder.
bool IsWineModule(const std::string& module) {
  wchar_t system[MAX_PATH] = L"";
  if (module.empty() || GetSystemDirectoryW(system, MAX_PATH) == 0) return false;
  for (const wchar_t* extension : {L".dll", L".drv", L".exe", L".sys"}) {
    const std::wstring path = std::wstring(system) + L"\\" + WideAscii(module) + extension;
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  }
  return false;
}

}  // namespace

std::string ChildCrashLine(const std::string& output) {
  std::istringstream lines(output);
  std::string crash;
  std::vector<std::string> modules;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    for (const char* abort : kAbortLines) {
      if (line.find(abort) != std::string::npos) return "the program aborted: " + line;
    }
    for (const char* unhandled : kUnhandledLines) {
      if (crash.empty() && StartsWith(line, unhandled)) crash = line;
    }
    const std::string module = FrameModule(line);
    if (!module.empty()) modules.push_back(module);
  }
  if (crash.empty()) return {};
  // A fault whose every thread's trace lies inside Wine is the machine's; one with a frame of the
  // program's own code, or with no trace to tell, is its crash.
  for (const std::string& module : modules) {
    if (!IsWineModule(module)) return crash + " (a frame in " + module + ")";
  }
  return modules.empty() ? crash + " (no trace to tell whose it is)" : std::string();
}

namespace {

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
  } else if (end.output.find(kChildCaseReached) == std::string::npos && ChildCrashLine(end.output).empty()) {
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
    if (why.empty()) {
      // The suite's set-up, the library's start and the case's own preparation run before the
      // case's line: a crash there is the code's, never repeated.
      const std::string crash = ChildCrashLine(end.output);
      if (!crash.empty() && end.output.find(kChildCaseReached) == std::string::npos) {
        ADD_FAILURE() << "the second process crashed before it reached the case: " << crash << "; its output:\n"
                      << end.output;
      }
      return end;
    }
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
