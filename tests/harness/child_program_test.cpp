// A second process that a case starts (TestSupport::RunInChildProgram) and that crashes before it
// reaches the case, in its suite's set-up, say, fails the case at once: the code that runs before
// the case's line is the project's. Only a fault wholly inside Wine is the machine's, repeated.
// Its second process faults on purpose, so Wine's fault lines in its output are its work:
// ctest: FAULTS_ON_PURPOSE

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "tests/support/child_program.h"

namespace {

constexpr wchar_t kCrashMarkVariable[] = L"HARNESS_CHILD_CRASH_MARK";

// Crashes in the second process's suite set-up on its first start (until the mark file is there),
// as a set-up that faults now and then would: a repeat of that start would pass.
class CrashingChildSetUp : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    wchar_t mark[MAX_PATH] = L"", child[8] = L"";
    if (GetEnvironmentVariableW(L"GAME_CHILD_CASE", child, 8) == 0 ||
        GetEnvironmentVariableW(kCrashMarkVariable, mark, MAX_PATH) == 0) {
      return;
    }
    if (GetFileAttributesW(mark) != INVALID_FILE_ATTRIBUTES) return;
    CloseHandle(CreateFileW(mark, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    *static_cast<volatile int*>(nullptr) = 1;
  }
};

void RunAStatementThatReturns() {
  TestSupport::RunInChildProgram([] {});
}

TEST_F(CrashingChildSetUp, ACrashBeforeTheCaseFailsAtOnce) {
  wchar_t folder[MAX_PATH] = L"", mark[MAX_PATH] = L"";
  ASSERT_NE(GetTempPathW(MAX_PATH, folder), 0u);
  ASSERT_NE(GetTempFileNameW(folder, L"chm", 0, mark), 0u);
  DeleteFileW(mark);
  SetEnvironmentVariableW(kCrashMarkVariable, mark);
  EXPECT_NONFATAL_FAILURE(RunAStatementThatReturns(), "crashed before it reached the case");
  SetEnvironmentVariableW(kCrashMarkVariable, nullptr);
  EXPECT_NE(GetFileAttributesW(mark), INVALID_FILE_ATTRIBUTES) << "the second process never reached its set-up";
  DeleteFileW(mark);
}

TEST(ChildCrashLine, TellsACrashFromAFaultOfTheMachine) {
  wchar_t path[MAX_PATH] = L"";
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring file(path);
  file = file.substr(file.find_last_of(L'\\') + 1);
  const std::string program(file.begin(), file.end() - 4);  // the program's module, without ".exe"
  const std::string fault = "wine: Unhandled page fault on write access to 0000000000000000 at address 140001234 "
                            "(thread 0124), starting debugger...\n";
  const std::string inWine = "Backtrace:\n=>0 0x00006ffffff71234 RtlRaiseStatus+0x24() in ntdll (0x000000000021fd50)\n"
                             "  1 0x00006fffffa81234 RaiseException+0x14() in kernelbase (0x000000000021fe00)\n";
  const std::string inProgram = "  2 0x0000000140001234 in " + program + " (0x000000000021ff10)\n";
  struct Case {
    const char* name;
    std::string output;
    const char* told;  // a part of the line told; nullptr: no crash
  };
  const Case cases[] = {
      {"a fault with a frame of the program", fault + inWine + inProgram, "a frame in "},
      {"a fault wholly inside Wine", fault + inWine, nullptr},
      {"a fault that left no trace", fault, "no trace to tell"},
      {"the debugger's own line of a fault", "Unhandled exception: page fault on read access\n" + inProgram,
       "Unhandled exception: page fault"},
      {"a failed assertion", "Assertion failed: index < size, file x.cpp, line 3\n", "the program aborted"},
      {"an uncaught exception", "terminate called after throwing an instance of 'int'\n", "the program aborted"},
      {"no fault at all", "[==========] Running 1 test from 1 test suite.\n", nullptr},
      {"no output", "", nullptr},
  };
  for (const Case& c : cases) {
    const std::string told = TestSupport::ChildCrashLine(c.output);
    if (c.told == nullptr) {
      EXPECT_EQ(told, "") << c.name;
    } else {
      EXPECT_NE(told.find(c.told), std::string::npos) << c.name << ": " << told;
    }
  }
}

}  // namespace
