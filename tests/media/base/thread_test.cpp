/*
 * Checks the locks, threads and current-folder calls against what Windows itself reports. A
 * launched thread stays suspended until it is resumed, so the thread tests launch, inspect the
 * record, resume through ResumeWhenSuspended, wait on the OS handle and only then close it. Events
 * and wait limits keep a broken thread from hanging the run.
 */
#include "media/base/thread.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "tests/support/scratch_files.h"

using namespace DiVod;

namespace {

// ---- Locks ----

TEST(Lock, RecordsHolderFileLineAndThreadCuttingLongPaths) {
  LockRecord lock;
  ASSERT_EQ(0, Lock_Init(&lock));
  EXPECT_STREQ("", lock.holderFile);
  const std::string longPath(600, 'p');
  Lock_Enter(&lock, longPath.c_str(), 321);
  // The 600-character path is cut to 511 characters and still ends with a terminator.
  EXPECT_EQ(511u, std::string(lock.holderFile).size());
  EXPECT_EQ(321, lock.holderLine);
  EXPECT_EQ(GetCurrentThreadId(), lock.holderThread);
  Lock_Leave(&lock);
  DV_LOCK(&lock);
  EXPECT_NE(std::string::npos, std::string(lock.holderFile).find("thread_test.cpp"));
  DV_UNLOCK(&lock);
  Lock_Delete(&lock);
}

// The value is a plain integer, so its total comes out right only if the lock keeps the threads
// apart.
struct SharedCounter {
  LockRecord lock;
  long long value = 0;
};

DWORD WINAPI CountUnderLock(LPVOID parameter) {
  auto* shared = static_cast<SharedCounter*>(parameter);
  for (int i = 0; i < 20000; ++i) {
    DV_LOCK(&shared->lock);
    DV_LOCK(&shared->lock);  // re-entrant for its holder
    // Reading and writing in separate statements widens the gap in which a second thread could see
    // the same value and lose an increment.
    const long long seen = shared->value;
    shared->value = seen + 1;
    DV_UNLOCK(&shared->lock);
    DV_UNLOCK(&shared->lock);
  }
  return 0;
}

TEST(Lock, SerialisesThreadsAndIsReentrant) {
  SharedCounter shared;
  Lock_Init(&shared.lock);
  HANDLE threads[8];
  for (HANDLE& thread : threads) thread = CreateThread(nullptr, 0, CountUnderLock, &shared, 0, nullptr);
  // Waiting for all eight threads makes the later plain read of the total valid and lets the lock
  // be deleted with no user left.
  ASSERT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(8, threads, TRUE, 60000));
  for (HANDLE thread : threads) CloseHandle(thread);
  EXPECT_EQ(8 * 20000, shared.value);
  Lock_Delete(&shared.lock);
}

// ---- Threads ----

struct RunRecord {
  std::atomic<int> runs{0};
  std::atomic<uint32_t> threadId{0};
};

void CountRun(ThreadRecord* thread, void* parameter) {
  auto* record = static_cast<RunRecord*>(parameter);
  record->threadId = Thread_GetCurrentId();
  record->runs.fetch_add(1);
  (void)thread;
}

// A thread suspends itself first: it is resumed once Thread_Resume reports it was suspended.
bool ResumeWhenSuspended(ThreadRecord* thread) {
  // A result of 0 means the thread has not reached its own suspension yet, so the call is repeated
  // after 1 ms; 1 means it was suspended and now runs, and a negative result ends the wait at
  // once.
  for (int attempt = 0; attempt < 10000; ++attempt) {
    const int result = Thread_Resume(thread);
    if (result == 1) return true;
    if (result < 0) return false;
    Thread_Sleep(1);
  }
  return false;
}

TEST(Thread, DozensOfLaunchedThreadsEachRunExactlyOnceAfterTheirResume) {
  constexpr int kThreads = 48;
  // Both vectors get their full size up front, because the threads hold pointers to the elements
  // and a reallocation would leave those dangling.
  std::vector<ThreadRecord> threads(kThreads);
  std::vector<RunRecord> records(kThreads);
  for (int i = 0; i < kThreads; ++i) {
    ASSERT_EQ(0, Thread_Launch(&threads[i], CountRun, &records[i]));
    EXPECT_EQ(1, Thread_IsValid(&threads[i]));
    EXPECT_NE(0u, threads[i].threadId);
  }
  // The pause gives a body that wrongly started without a resume time to show up in its counter.
  Thread_Sleep(50);
  for (const RunRecord& record : records)
    EXPECT_EQ(0, record.runs.load()) << "no body runs before its resume";
  for (int i = 0; i < kThreads; ++i) ASSERT_TRUE(ResumeWhenSuspended(&threads[i])) << i;
  for (int i = 0; i < kThreads; ++i) {
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(static_cast<HANDLE>(threads[i].osHandle), 30000));
    // Starts at 1 so that a failed query cannot pass for a clean exit.
    DWORD exitCode = 1;
    GetExitCodeThread(static_cast<HANDLE>(threads[i].osHandle), &exitCode);
    EXPECT_EQ(0u, exitCode);
    EXPECT_EQ(1, records[i].runs.load());
    EXPECT_EQ(threads[i].threadId, records[i].threadId.load());
    // Closing reports success with a non-zero value, unlike the launch, which returns 0.
    EXPECT_NE(0, Thread_Close(&threads[i]));
    EXPECT_EQ(0, Thread_IsValid(&threads[i]));
  }
}

// A resume that fails is a failure, never "the thread had been suspended".
TEST(Thread, ResumeFailureIsNotReportedAsSuspended) {
  ThreadRecord thread{};
  EXPECT_EQ(-1, Thread_Resume(&thread)) << "no thread";
  // An event is a valid handle of the wrong kind, so the OS refuses to resume it.
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);  // not a thread
  thread.osHandle = event;
  EXPECT_EQ(-1, Thread_Resume(&thread));
  CloseHandle(event);
}

struct PriorityProbe {
  HANDLE release;
};

void WaitForRelease(ThreadRecord*, void* parameter) {
  WaitForSingleObject(static_cast<PriorityProbe*>(parameter)->release, 30000);
}

TEST(Thread, PriorityLevelsMapToOsPrioritiesAndOthersAreIgnored) {
  PriorityProbe probe{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  ThreadRecord thread;
  ASSERT_EQ(0, Thread_Launch(&thread, WaitForRelease, &probe));
  HANDLE handle = static_cast<HANDLE>(thread.osHandle);
  struct Case {
    int level;
    int osPriority;
  };
  // The order matters: levels 4 and -1 are ignored, so they must still show the 2 that level 3 set
  // just before.
  const Case cases[] = {{0, -2}, {1, -1}, {2, 0}, {3, 2}, {4, 2}, {-1, 2}};
  for (const Case& c : cases) {
    Thread_SetPriority(&thread, c.level);
    EXPECT_EQ(c.osPriority, GetThreadPriority(handle)) << "level " << c.level;
  }
  ASSERT_TRUE(ResumeWhenSuspended(&thread));
  SetEvent(probe.release);
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(handle, 30000));
  Thread_Close(&thread);
  CloseHandle(probe.release);
}

// ---- Current folder ----

TEST(CurrentFolder, SetAndGetRoundTripAndRefusals) {
  wchar_t original[1024];
  // The buffer size is passed in bytes here, while GetCurrentDirectoryW below takes 1024
  // characters.
  Os_GetCurrentDir(original, sizeof(original));
  ASSERT_NE(0, original[0]);
  TestSupport::ScratchFolder scratch(L"dvdir");
  const std::wstring& folder = scratch.path();
  ASSERT_EQ(0, Os_SetCurrentDir(folder.c_str()));
  wchar_t now[1024];
  Os_GetCurrentDir(now, sizeof(now));
  wchar_t expected[1024];
  GetCurrentDirectoryW(1024, expected);
  EXPECT_STREQ(expected, now);
  EXPECT_EQ(0, lstrcmpiW(folder.c_str(), now));
  EXPECT_EQ(-1, Os_SetCurrentDir((folder + L"\\missing").c_str()));
  // The current folder belongs to the whole process, so later tests would otherwise run from the
  // scratch folder.
  ASSERT_EQ(0, Os_SetCurrentDir(original));
}

}  // namespace
