// The end of a program whose own shutdown is done: threads that are still ending when it is asked
// for get to end before the process goes, and the code given is the process's exit code. The wait's
// bounds (how long the count of threads must hold, how long the end waits at most) are checked on
// counts the test gives step by step, on both sides of each bound.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "media/system/system_core.h"
#include "tests/support/child_program.h"
#include "tests/support/scratch_files.h"

using namespace DiVod;

namespace {

constexpr wchar_t kFolderVariable[] = L"PROCESS_END_TEST_FOLDER";
constexpr int kThreads = 4;
constexpr int kExitCode = 37;

std::wstring MarkerPath(const std::wstring& folder, int index) {
  return folder + L"\\ended" + std::to_wstring(index);
}

struct Ending {
  std::wstring folder;
  int index;
  // The thread before it, which it outlives; null for the first.
  HANDLE before;
};

// Ends after the thread before it has ended, leaving its marker: the threads end one after another
// while the process's end waits.
DWORD WINAPI EndingThread(void* parameter) {
  const auto* ending = static_cast<const Ending*>(parameter);
  if (ending->before != nullptr) WaitForSingleObject(ending->before, INFINITE);
  const HANDLE file = CreateFileW(MarkerPath(ending->folder, ending->index).c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return 0;
}

// Run only as the child of the case below: starts the threads, which end one after another once
// the first is let go, and ends the process at once.
TEST(ProcessEndChild, EndsWhileThreadsAreEnding) {
  wchar_t folder[MAX_PATH] = L"";
  if (GetEnvironmentVariableW(kFolderVariable, folder, MAX_PATH) == 0) GTEST_SKIP() << "run by ProcessEnd";
  static Ending endings[kThreads];
  // The first thread waits for this one to be let go: the end is asked for with every thread still there.
  const HANDLE start = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(start, nullptr);
  HANDLE before = start;
  for (int i = 0; i < kThreads; ++i) {
    endings[i] = {folder, i, before};
    before = CreateThread(nullptr, 0, EndingThread, &endings[i], 0, nullptr);
    ASSERT_NE(before, nullptr);
  }
  SetEvent(start);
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
        << "thread " << i << " (ending after the " << i << " before it) was killed";
  }
}

// The counts the wait reads: the first before any step, then one after each step.
std::vector<int> scriptedCounts;
size_t countsRead = 0;
int waits = 0;

int ScriptedCount() {
  const int count = scriptedCounts[std::min(countsRead, scriptedCounts.size() - 1)];
  ++countsRead;
  return count;
}

void CountedWait() { ++waits; }

// 5 threads at first, one more after each step listed (a thread ending or starting changes the count alike).
std::vector<int> CountsChangingAt(std::vector<int> steps) {
  std::vector<int> counts(kThreadCountMostSteps + 2, 5);
  for (int step : steps)
    for (size_t i = static_cast<size_t>(step); i < counts.size(); ++i) ++counts[i];
  return counts;
}

// Changes every ninth step (each within the hold of the one before), the last after the step given.
std::vector<int> CountsChangingUntil(int last) {
  std::vector<int> steps;
  for (int step = 9; step < last; step += 9) steps.push_back(step);
  steps.push_back(last);
  return CountsChangingAt(steps);
}

TEST(ProcessEnd, TheWaitEndsWhenTheCountHeldForTheHoldOrAtTheMost) {
  static_assert(kThreadCountHoldSteps == 10 && kThreadCountMostSteps == 100, "the cases count steps of these");
  std::vector<int> everyFifth = CountsChangingAt({});
  for (size_t i = 0; i < everyFifth.size(); ++i) everyFifth[i] = 5 + static_cast<int>(i / 5) % 2;
  const struct {
    const char* name;
    std::vector<int> counts;
    int steps;
  } cases[] = {
      {"no thread ends: the count holds from the start", CountsChangingAt({}), 10},
      {"each change within the hold of the one before is waited for", CountsChangingAt({9, 18, 27}), 37},
      {"a change on the hold's last step starts the hold again", CountsChangingAt({10}), 20},
      {"a change after the hold is not waited for", CountsChangingAt({11}), 10},
      {"a hold that ends on the most's last step", CountsChangingUntil(90), 100},
      {"a hold that ends before the most", CountsChangingUntil(89), 99},
      {"a hold the most cuts short", CountsChangingUntil(91), 100},
      {"a count that never holds", everyFifth, 100},
      {"threads that cannot be counted: no wait", {-1}, 0},
  };
  for (const auto& c : cases) {
    scriptedCounts = c.counts;
    countsRead = 0;
    waits = 0;
    EXPECT_EQ(System_LetThreadCountHold_PF(ScriptedCount, CountedWait), c.steps) << c.name;
    EXPECT_EQ(waits, c.steps) << c.name;
    EXPECT_EQ(countsRead, static_cast<size_t>(c.steps) + 1) << c.name;
  }
}

}  // namespace
