// The end of a program whose own shutdown is done: threads that are still ending when it is asked
// for get to end before the process goes, and the code given is the process's exit code.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "media/system/system_core.h"
#include "tests/support/child_program.h"
#include "tests/support/scratch_files.h"

using namespace DiVod;

namespace {

constexpr wchar_t kFolderVariable[] = L"PROCESS_END_TEST_FOLDER";
constexpr int kThreads = 4;
constexpr DWORD kStaggerMs = 40;
constexpr int kExitCode = 37;

std::wstring MarkerPath(const std::wstring& folder, int index) {
  return folder + L"\\ended" + std::to_wstring(index);
}

struct Ending {
  std::wstring folder;
  int index;
};

// Works a little longer than the thread before it, leaves its marker and ends.
DWORD WINAPI EndingThread(void* parameter) {
  const auto* ending = static_cast<const Ending*>(parameter);
  Sleep(kStaggerMs * static_cast<DWORD>(ending->index + 1));
  const HANDLE file = CreateFileW(MarkerPath(ending->folder, ending->index).c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return 0;
}

// Run only as the child of the case below: starts the threads, which end one after another, and
// ends the process at once.
TEST(ProcessEndChild, EndsWhileThreadsAreEnding) {
  wchar_t folder[MAX_PATH] = L"";
  if (GetEnvironmentVariableW(kFolderVariable, folder, MAX_PATH) == 0) GTEST_SKIP() << "run by ProcessEnd";
  static Ending endings[kThreads];
  for (int i = 0; i < kThreads; ++i) {
    endings[i] = {folder, i};
    const HANDLE thread = CreateThread(nullptr, 0, EndingThread, &endings[i], 0, nullptr);
    ASSERT_NE(thread, nullptr);
    CloseHandle(thread);
  }
  System_EndProcessAfterShutdown_PF(kExitCode);
}

TEST(ProcessEnd, ThreadsStillEndingGetToEndBeforeTheProcessGoes) {
  const TestSupport::ScratchFolder scratch(L"process_end");
  const std::wstring& folder = scratch.path();

  const HANDLE child = TestSupport::StartThisProgramAgain(L"ProcessEndChild.*", {{kFolderVariable, folder}});
  ASSERT_NE(child, nullptr);
  const long exitCode = TestSupport::WaitForChildProgram(child, 60000);

  EXPECT_EQ(exitCode, kExitCode);
  for (int i = 0; i < kThreads; ++i) {
    const std::wstring marker = MarkerPath(folder, i);
    EXPECT_NE(GetFileAttributesW(marker.c_str()), INVALID_FILE_ATTRIBUTES)
        << "thread " << i << " (ending " << kStaggerMs * (i + 1) << " ms after the end was asked) was killed";
  }
}

}  // namespace
