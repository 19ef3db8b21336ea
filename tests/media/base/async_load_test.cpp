#include "media/base/async_load.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/base/handle.h"
#include "media/base/log.h"
#include "media/base/memory.h"
#include "media/base/thread.h"
#include "media/base/win_api.h"
#include "media/system/system_time.h"
#include "media/system/window.h"
#include "tests/support/main_thread_pump.h"
#include "tests/support/scratch_files.h"

namespace {

using namespace DiVod;

constexpr int kTestHandleType = 24;

// What every test job reports back.
struct JobBoard {
  std::atomic<int> running{0};
  std::atomic<int> mostRunning{0};
  std::atomic<int> finished{0};
  std::atomic<int> requestsOffMain{0};
  std::atomic<int> requestsAsked{0};
  std::atomic<int> requestsRun{0};
  std::atomic<int> wrongRequestResults{0};
  std::atomic<int> release{0};  // blocking jobs wait for this
  std::vector<std::atomic<int>> runs = std::vector<std::atomic<int>>(2000);
  std::atomic<int> endFailures{0};
  std::mutex orderLock;
  std::vector<int> order;
  std::atomic<uint32_t> lastThread{0};
  uint32_t mainThread = 0;
};

JobBoard* board = nullptr;

void EnterJob() {
  int now = ++board->running;
  int seen = board->mostRunning.load();
  while (now > seen && !board->mostRunning.compare_exchange_weak(seen, now)) {
  }
}

// Doubles parameter 0 and marks the request run in parameter 1.
int TimesTwoOnMain(MainThreadRequest* request) {
  if (Thread_GetCurrentId() != board->mainThread) ++board->requestsOffMain;
  ++board->requestsRun;
  __atomic_store_n(&request->parameters[1], 1, __ATOMIC_SEQ_CST);
  return static_cast<int>(request->parameters[0] * 2);
}

// Parameters: id, kind (0 plain, 1 with a main-thread request, 2 blocks until released, 3 blocks
// and then deletes its handle, as a failed load does), result, handle.
int TestJob(AsyncLoadData* job) {
  const unsigned char* parameters = ASyncLoad_Parameters(job);
  int offset = 0;
  int id = ASyncLoad_GetInt(parameters, &offset);
  int kind = ASyncLoad_GetInt(parameters, &offset);
  int result = ASyncLoad_GetInt(parameters, &offset);
  HandleId handle = ASyncLoad_GetInt(parameters, &offset);
  EnterJob();
  board->lastThread = Thread_GetCurrentId();
  ++board->runs[id];
  if (kind == 1) {
    --board->running;  // parked threads do not run jobs
    MainThreadRequest request{};
    request.function = TimesTwoOnMain;
    request.parameters[0] = id;
    ++board->requestsAsked;
    if (ASyncLoad_RequestMainThread(&request) != id * 2) ++board->wrongRequestResults;
    // A thread woken before its request ran keeps the request's frame until the main thread has
    // run it, so that the fault shows as a wrong answer rather than a write into a dead frame.
    while (__atomic_load_n(&request.parameters[1], __ATOMIC_SEQ_CST) == 0) Sleep(1);
    EnterJob();
  }
  if (kind == 2 || kind == 3) {
    while (board->release.load() == 0) Sleep(1);
  }
  for (int spin = 0; spin < 2000; ++spin) std::atomic_signal_fence(std::memory_order_seq_cst);
  --board->running;
  {
    std::lock_guard<std::mutex> guard(board->orderLock);
    board->order.push_back(id);
  }
  if (handle != -1 && Handle_EndPendingLoad(handle) != 0) ++board->endFailures;
  if (kind == 3) Handle_Delete(handle);
  ++board->finished;
  return result;
}

AsyncLoadData* MakeJob(int id, int kind, int result = 0, HandleId handle = -1) {
  auto pack = [&](unsigned char* buffer, int* offset) {
    ASyncLoad_PutInt(buffer, offset, id);
    ASyncLoad_PutInt(buffer, offset, kind);
    ASyncLoad_PutInt(buffer, offset, result);
    ASyncLoad_PutInt(buffer, offset, handle);
  };
  int size = 0;
  pack(nullptr, &size);
  AsyncLoadData* job = ASyncLoad_AllocData(size);
  job->function = TestJob;
  int offset = 0;
  pack(ASyncLoad_Parameters(job), &offset);
  return job;
}

class AsyncLoad : public testing::Test {
 protected:
  void SetUp() override {
    board = new JobBoard;
    board->mainThread = Thread_GetCurrentId();
    ASSERT_EQ(ASyncLoad_Initialize(board->mainThread), 0);
    HandleTypeTable[kTestHandleType].checkCounter = 0;
    ASSERT_EQ(
        Handle_RegisterType(kTestHandleType, sizeof(HandleHeader), 4096, nullptr, nullptr, nullptr, L"Job"),
        0);
  }
  void Start(int processors, int active) {
    ASSERT_EQ(ASyncLoad_StartThreads(processors), 0);
    ASyncLoad_SetThreadCount(active);
  }
  void TearDown() override {
    board->release = 1;
    TestSupport::PumpMainThreadUntil([] { return ASyncLoad_GetQueuedCount() == 0; });
    Handle_UnregisterType(kTestHandleType);
    ASyncLoad_CloseThreads();
    ASyncLoad_Terminate();
    System_SetMillisecondSource(nullptr);
    delete board;
    board = nullptr;
  }
};

struct ActiveCountCase {
  int processors;
  int setBefore;  // 0: not set
  int expected;
};

TEST(AsyncLoadThreads, ActiveCountFollowsTheProcessorsAndIsClamped) {
  const ActiveCountCase cases[] = {{1, 0, 1}, {8, 0, 7}, {2, 0, 1}, {8, -3, 1}, {8, 100, 32}, {8, 5, 5}};
  for (const ActiveCountCase& test : cases) {
    SCOPED_TRACE(test.processors * 1000 + test.setBefore);
    if (test.setBefore != 0) ASyncLoad_SetThreadCount(test.setBefore);
    ASSERT_EQ(ASyncLoad_Initialize(Thread_GetCurrentId()), 0);
    EXPECT_EQ(ASyncLoad_Initialize(Thread_GetCurrentId()), -1);
    ASSERT_EQ(ASyncLoad_StartThreads(test.processors), 0);
    EXPECT_EQ(ASyncLoad_GetActiveThreadCount(), test.expected);
    ASyncLoad_SetThreadCount(0);
    EXPECT_EQ(ASyncLoad_GetActiveThreadCount(), 1);
    ASyncLoad_SetThreadCount(100);
    EXPECT_EQ(ASyncLoad_GetActiveThreadCount(), 32);
    ASSERT_EQ(ASyncLoad_CloseThreads(), 0);
    ASSERT_EQ(ASyncLoad_Terminate(), 0);
  }
  EXPECT_EQ(ASyncLoad_Terminate(), -1);
}

TEST_F(AsyncLoad, ThousandJobsAllRunWithinTheActiveCountAndRequestsRunOnTheMainThread) {
  Start(8, 3);
  constexpr int kJobs = 1000;
  for (int id = 0; id < kJobs; ++id) {
    AsyncLoadData* job = MakeJob(id, id % 10 == 0 ? 1 : 0);
    ASSERT_GE(ASyncLoad_AddData(job), 0);
  }
  ASSERT_TRUE(TestSupport::PumpMainThreadUntil([] { return board->finished.load() == kJobs; }));
  ASSERT_TRUE(TestSupport::PumpMainThreadUntil([] { return ASyncLoad_GetQueuedCount() == 0; }));
  for (int id = 0; id < kJobs; ++id) EXPECT_EQ(board->runs[id].load(), 1) << id;
  EXPECT_LE(board->mostRunning.load(), 3);
  EXPECT_GE(board->mostRunning.load(), 1);
  EXPECT_EQ(board->requestsOffMain.load(), 0);
  EXPECT_EQ(board->wrongRequestResults.load(), 0);
}

// The loader's threads are resumed through the platform's function table: a case answers for the
// system there while it runs (only the loader's threads are resumed in these cases).
using ResumeAnswer = DWORD(WINAPI*)(HANDLE thread);
ResumeAnswer systemResume = nullptr;
constexpr DWORD kResumeRefused = static_cast<DWORD>(-1);

// Null puts the system's answers back.
void AnswerResumes(ResumeAnswer answer) {
  if (systemResume == nullptr) {
    WinApi_EnsureLoaded();
    systemResume = WinApi.ResumeThread;
  }
  WinApi.ResumeThread = answer != nullptr ? answer : systemResume;
}

// The system's answer: the thread's suspend count before the call, or kResumeRefused.
DWORD SystemResume(HANDLE thread) { return systemResume(thread); }

std::atomic<int> refusedResumes{0};

// A resume that the system refuses, counted.
DWORD WINAPI CountAndRefuseResume(HANDLE) {
  ++refusedResumes;
  return kResumeRefused;
}

// A resume that the system refuses is not asked again: the wake-up of a queued job gives up on
// that thread at once, and the job runs once resumes work again.
TEST_F(AsyncLoad, AResumeTheSystemRefusesIsNotAskedAgain) {
  Start(2, 1);
  refusedResumes = 0;
  AnswerResumes(CountAndRefuseResume);
  const int added = ASyncLoad_AddData(MakeJob(0, 0));
  const int asked = refusedResumes.load();
  AnswerResumes(nullptr);
  ASSERT_GE(added, 0);
  EXPECT_GE(asked, 1) << "the job woke no thread";
  EXPECT_LE(asked, 2) << "a refused resume was asked again";
  ASSERT_TRUE(TestSupport::PumpMainThreadUntil([] { return board->finished.load() == 1; }));
  EXPECT_EQ(board->runs[0].load(), 1);
}

std::atomic<int> earlyResumes{0};

// A resume that finds the thread still running (about to stop itself), counted; it wakes nothing.
DWORD WINAPI CountEarlyResume(HANDLE) {
  ++earlyResumes;
  return 0;
}

// A worker that has not stopped yet is tried three times, then the wake-up gives up; the job is
// not lost: the main thread's next pass over its requests wakes a worker while it waits.
TEST_F(AsyncLoad, AWorkerNotYetStoppedIsTriedThreeTimesAndTheJobStillRuns) {
  Start(2, 1);
  earlyResumes = 0;
  AnswerResumes(CountEarlyResume);
  const int added = ASyncLoad_AddData(MakeJob(0, 0));
  const int asked = earlyResumes.load();
  AnswerResumes(nullptr);
  ASSERT_GE(added, 0);
  EXPECT_EQ(asked, 3) << "tries of a worker that had not stopped yet";
  ASSERT_TRUE(TestSupport::PumpMainThreadUntil([] { return board->finished.load() == 1; }));
  EXPECT_EQ(board->runs[0].load(), 1);
}

// A close while the system refuses every resume ends: the threads it cannot wake stay stopped
// where they are instead of being waited for. No clock decides: a close that waited for them would
// never return, and the run's time-out would end the program with this case open (told as a crash).
TEST_F(AsyncLoad, ACloseWhileTheSystemRefusesEveryResumeDoesNotWaitForTheThreads) {
  Start(2, 1);
  refusedResumes = 0;
  AnswerResumes(CountAndRefuseResume);
  EXPECT_EQ(ASyncLoad_CloseThreads(), 0);
  AnswerResumes(nullptr);
  EXPECT_GE(refusedResumes.load(), 1) << "no thread was asked to resume";
}

TEST_F(AsyncLoad, QueuedJobOfADeletedHandleNeverRunsAndARunningOneIsWaitedFor) {
  Start(4, 2);
  // Two blocking jobs fill the two active threads, so the next job stays queued.
  HandleId runningHandle = Handle_Create(kTestHandleType, 0, -1);
  ASSERT_GE(ASyncLoad_AddDataForHandle(MakeJob(0, 2, 0, runningHandle), runningHandle), 0);
  ASSERT_GE(ASyncLoad_AddData(MakeJob(1, 2)), 0);
  ASSERT_TRUE(TestSupport::PumpMainThreadUntil([] { return board->running.load() == 2; }));

  HandleId queuedHandle = Handle_Create(kTestHandleType, 0, -1);
  int queuedIndex = ASyncLoad_AddDataForHandle(MakeJob(2, 0, 0, queuedHandle), queuedHandle);
  ASSERT_GE(queuedIndex, 0);
  EXPECT_EQ(Handle_IsLoading(queuedHandle), 1);
  EXPECT_EQ(Handle_LookupNoLock(queuedHandle)->loadIndex, queuedIndex);
  EXPECT_EQ(Handle_Delete(queuedHandle), 0) << "the queued load is withdrawn at once";
  EXPECT_EQ(Handle_LookupNoLock(queuedHandle), nullptr);

  // Deleting the handle whose job runs waits until the job has ended its load.
  std::thread releaser([] {
    Sleep(200);
    board->release = 1;
  });
  EXPECT_EQ(Handle_Delete(runningHandle), 0);
  EXPECT_EQ(board->release.load(), 1) << "deletion returned before the job could end";
  EXPECT_EQ(Handle_LookupNoLock(runningHandle), nullptr);
  releaser.join();
  ASSERT_TRUE(TestSupport::PumpMainThreadUntil([] { return board->finished.load() == 2; }));
  ASSERT_TRUE(TestSupport::PumpMainThreadUntil([] { return ASyncLoad_GetQueuedCount() == 0; }));
  EXPECT_EQ(board->runs[2].load(), 0);
  EXPECT_EQ(board->endFailures.load(), 0);
}

std::atomic<int> notYetStoppedAnswers{0};

// The first three resumes find their thread not stopped yet (it had been marked stopped and was
// about to stop itself, as a thread just launched is) and wake nothing; the others go to the system.
DWORD WINAPI NotYetStoppedThreeTimes(HANDLE thread) {
  if (notYetStoppedAnswers.fetch_add(1) < 3) return 0;
  return SystemResume(thread);
}

// A wake-up that gave up on a worker not yet stopped is not lost: it is delivered once the worker
// has stopped, even while another worker runs. Here the first job's wake-up gives up, the second
// job's wakes a worker, and the second worker the jobs need comes only from the wake-up owed to the
// first. Before, the main thread's pass woke no worker while one ran (two jobs, two active), and
// the second job waited for the first to end.
TEST_F(AsyncLoad, AWakeUpThatFoundItsWorkerNotYetStoppedIsDeliveredLater) {
  Start(4, 2);
  notYetStoppedAnswers = 0;
  AnswerResumes(NotYetStoppedThreeTimes);
  ASSERT_GE(ASyncLoad_AddData(MakeJob(0, 2)), 0);
  EXPECT_EQ(notYetStoppedAnswers.load(), 3) << "tries of the first job's wake-up";
  ASSERT_GE(ASyncLoad_AddData(MakeJob(1, 2)), 0);
  const bool bothRun = TestSupport::PumpMainThreadUntil([] { return board->running.load() == 2; });
  AnswerResumes(nullptr);
  EXPECT_TRUE(bothRun) << "a queued job waited with a worker free: " << board->running.load() << " running";
  board->release = 1;
  ASSERT_TRUE(TestSupport::PumpMainThreadUntil([] { return board->finished.load() == 2; }));
}

constexpr int kLateJob = 3;
std::atomic<int> stopHookCalls{0};

// At the first worker's stop after it found no job, a job comes; that worker then waits there until
// a second worker has stepped back too (or about a minute, should none have been woken), so that
// both have looked before either stops.
void QueueAJobAtTheFirstStop(int) {
  const int call = stopHookCalls.fetch_add(1);
  if (call == 0) {
    ASyncLoad_AddData(MakeJob(kLateJob, 0));
    for (int round = 0; round < 60000 && stopHookCalls.load() < 2; ++round) Sleep(1);
  }
}

// A job queued while the workers that could take it are on their way to stop is taken by the last
// of them to stop: each looks for work again under the lock before it stops. Here one worker is
// held on a blocking job, the active count is 2, and the job comes while a worker that has just
// ended its job (and the one its stepping back woke, which found the active count full) stop.
// Before, both stopped, one worker ran with a job queued and room for a second, and the main
// thread's pass woke none (it wakes workers only up to one less than the active count).
TEST_F(AsyncLoad, AJobQueuedWhileWorkersStopIsTakenByTheLastToStop) {
  Start(4, 2);
  ASSERT_GE(ASyncLoad_AddData(MakeJob(0, 2)), 0);  // holds one worker
  ASSERT_TRUE(TestSupport::PumpMainThreadUntil([] { return board->running.load() == 1; }));
  stopHookCalls = 0;
  ASyncLoad_SetStopHook(QueueAJobAtTheFirstStop);
  ASSERT_GE(ASyncLoad_AddData(MakeJob(1, 0)), 0);
  const bool lateJobRan = TestSupport::PumpMainThreadUntil([] { return board->runs[kLateJob].load() == 1; });
  ASyncLoad_SetStopHook(nullptr);
  EXPECT_GE(stopHookCalls.load(), 2) << "the second worker did not step back";
  EXPECT_TRUE(lateJobRan) << "the job waited with a worker free";
  EXPECT_EQ(board->running.load(), 1) << "the blocking job still runs";
  board->release = 1;
  ASSERT_TRUE(TestSupport::PumpMainThreadUntil([] { return board->finished.load() == 3; }));
}

TEST_F(AsyncLoad, HandleDeletedByItsJobWhileTheMainThreadWaitsIsFreedOnce) {
  Start(2, 1);
  HandleId handle = Handle_Create(kTestHandleType, 0, -1);
  int owner = handle;
  Handle_SetDeleteNotify(handle, &owner);
  ASSERT_GE(ASyncLoad_AddDataForHandle(MakeJob(0, 3, -1, handle), handle), 0);
  ASSERT_TRUE(TestSupport::PumpMainThreadUntil([] { return board->running.load() == 1; }));
  std::thread releaser([] {
    Sleep(100);
    board->release = 1;
  });
  // Whichever deletes first frees the record; the other finds the handle gone.
  int result = Handle_Delete(handle);
  EXPECT_TRUE(result == 0 || result == -1) << result;
  releaser.join();
  EXPECT_EQ(owner, -1);
  EXPECT_EQ(Handle_GetCount(kTestHandleType), 0);
  EXPECT_EQ(Mem_CheckHeaps(), 0);
}

TEST_F(AsyncLoad, PendingLoadIsCountedBeforeAFastJobCanEndIt) {
  Start(8, 4);
  std::vector<HandleId> handles;
  for (int id = 0; id < 300; ++id) {
    HandleId handle = Handle_Create(kTestHandleType, 0, -1);
    handles.push_back(handle);
    ASSERT_GE(ASyncLoad_AddDataForHandle(MakeJob(id, 0, 0, handle), handle), 0);
  }
  ASSERT_TRUE(TestSupport::PumpMainThreadUntil([] { return board->finished.load() == 300; }));
  for (HandleId handle : handles) EXPECT_EQ(Handle_IsLoading(handle), 0);
  EXPECT_EQ(board->endFailures.load(), 0);
}

TEST_F(AsyncLoad, JobsQueuedInTheSameMillisecondTakeTheLaterSlotFirst) {
  System_SetMillisecondSource([]() -> uint32_t { return 5000; });
  Start(2, 1);
  ASSERT_GE(ASyncLoad_AddData(MakeJob(0, 2)), 0);
  ASSERT_TRUE(TestSupport::PumpMainThreadUntil([] { return board->running.load() == 1; }));
  ASSERT_GE(ASyncLoad_AddData(MakeJob(1, 0)), 0);
  ASSERT_GE(ASyncLoad_AddData(MakeJob(2, 0)), 0);
  board->release = 1;
  ASSERT_TRUE(TestSupport::PumpMainThreadUntil([] { return board->finished.load() == 3; }));
  EXPECT_EQ(board->order, (std::vector<int>{0, 2, 1}));
}

TEST_F(AsyncLoad, CompleteNowRunsAnUnstartedJobOnTheExtraThreadAndReturnsItsResult) {
  Start(2, 1);
  ASSERT_GE(ASyncLoad_AddData(MakeJob(0, 2, 7)), 0);
  ASSERT_TRUE(TestSupport::PumpMainThreadUntil([] { return board->running.load() == 1; }));
  uint32_t blockedWorker = board->lastThread.load();

  int index = ASyncLoad_AddData(MakeJob(1, 1, -5));
  ASSERT_GE(index, 0);
  EXPECT_EQ(ASyncLoad_CompleteNow(index), -5) << "the failed load's result, after its main-thread request";
  EXPECT_EQ(board->runs[1].load(), 1);
  EXPECT_NE(board->lastThread.load(), blockedWorker);
  EXPECT_NE(board->lastThread.load(), board->mainThread);
  EXPECT_EQ(board->running.load(), 1) << "the blocking job still runs";
  EXPECT_EQ(ASyncLoad_CompleteNow(index), -1) << "no such job any more";

  int offMain = 0;
  std::thread other([&] { offMain = ASyncLoad_CompleteNow(0); });
  other.join();
  EXPECT_EQ(offMain, -1);

  // A started job is waited for.
  std::thread releaser([] {
    Sleep(100);
    board->release = 1;
  });
  EXPECT_EQ(ASyncLoad_CompleteNow(0), 7);
  EXPECT_EQ(board->runs[0].load(), 1);
  releaser.join();
}

std::atomic<int> earlyAfterRequest{0};

// The first resume after a main-thread request ran finds its thread not stopped yet (about to
// stop itself) and wakes nothing; the others go to the system.
DWORD WINAPI EarlyOnceAfterARequest(HANDLE thread) {
  if (board->requestsRun.load() > 0 && earlyAfterRequest.exchange(1) == 0) return 0;
  return SystemResume(thread);
}

// The extra thread completing a load parks on a request of the main thread; when the wake-up that
// follows the request finds it not yet stopped, a later pass over the requests wakes it once it
// has, and the completion returns the job's result. Without it the completion would wait for ever,
// and the run's time-out would end the program with this case open (told as a crash): no clock
// decides here.
TEST_F(AsyncLoad, AThreadNotYetStoppedWhenItsRequestEndsIsWokenByALaterPass) {
  Start(2, 1);
  ASSERT_GE(ASyncLoad_AddData(MakeJob(0, 2, 7)), 0);  // takes the one worker
  ASSERT_TRUE(TestSupport::PumpMainThreadUntil([] { return board->running.load() == 1; }));
  const int index = ASyncLoad_AddData(MakeJob(1, 1, -5));
  ASSERT_GE(index, 0);
  earlyAfterRequest = 0;
  AnswerResumes(EarlyOnceAfterARequest);
  const int result = ASyncLoad_CompleteNow(index);
  AnswerResumes(nullptr);
  EXPECT_EQ(earlyAfterRequest.load(), 1) << "no resume came after the request";
  EXPECT_EQ(result, -5) << "the completion did not see its job end";
  EXPECT_EQ(board->runs[1].load(), 1);
  board->release = 1;
  ASSERT_TRUE(TestSupport::PumpMainThreadUntil([] { return board->finished.load() == 2; }));
}

std::atomic<int> wakeUnseen{0};
std::atomic<HANDLE> extraThread{nullptr};
std::atomic<int> wokenBeforeItsRequest{0};

// Once armed, the next resume wakes its thread (asking until it has stopped) but answers 0, as the
// system answers for a thread that had not stopped yet; later resumes go to the system. So the
// extra thread goes on to a completion's job without a wake-up the completion knows of, as it does
// when the completion flags the job while the thread is still running after its last one (between
// the end of that job and its look at the flag). A later resume that finds the extra thread stopped
// while its request waits unrun is counted: it woke the thread out of its request.
DWORD WINAPI WakeButAnswerRunning(HANDLE thread) {
  if (wakeUnseen.exchange(0) == 1) {
    extraThread = thread;
    while (SystemResume(thread) == 0) Sleep(0);
    return 0;
  }
  const DWORD previous = SystemResume(thread);
  const bool resumed = previous != 0 && previous != kResumeRefused;
  if (thread == extraThread.load() && resumed && board->requestsAsked.load() > board->requestsRun.load())
    ++wokenBeforeItsRequest;
  return previous;
}

// A completion never wakes the extra thread out of a request of the main thread: the request runs
// before the job goes on, its answer is the main thread's, and the completion returns the job's
// result. Before, the completion resumed the thread until a resume found it stopped, and so woke it
// at its request: the request answered 0, and the main thread later wrote into its dead frame.
TEST_F(AsyncLoad, CompleteNowNeverWakesTheExtraThreadOutOfARequestOfTheMainThread) {
  Start(2, 1);
  ASSERT_GE(ASyncLoad_AddData(MakeJob(0, 2, 7)), 0);  // takes the one worker
  ASSERT_TRUE(TestSupport::PumpMainThreadUntil([] { return board->running.load() == 1; }));
  const int index = ASyncLoad_AddData(MakeJob(1, 1, -5));
  ASSERT_GE(index, 0);
  wakeUnseen = 1;
  extraThread = nullptr;
  wokenBeforeItsRequest = 0;
  AnswerResumes(WakeButAnswerRunning);
  const int result = ASyncLoad_CompleteNow(index);
  AnswerResumes(nullptr);
  EXPECT_EQ(wakeUnseen.load(), 0) << "the completion asked for no resume";
  EXPECT_EQ(wokenBeforeItsRequest.load(), 0) << "the thread was woken before its request ran";
  EXPECT_EQ(board->wrongRequestResults.load(), 0) << "the request answered before it ran";
  EXPECT_EQ(board->requestsRun.load(), 1);
  EXPECT_EQ(result, -5);
  EXPECT_EQ(board->runs[1].load(), 1);
  board->release = 1;
  ASSERT_TRUE(TestSupport::PumpMainThreadUntil([] { return board->finished.load() == 2; }));
}

// A completion the program's end cuts short reports that the job has not finished, and leaves the
// job no pointer into the returned call's frame: the job goes on alone and reports to no one.
TEST_F(AsyncLoad, CompleteNowStoppedByTheProgramsEndReportsNotFinishedAndKeepsNoPointerToItsFrame) {
  Start(2, 1);
  ASSERT_GE(ASyncLoad_AddData(MakeJob(0, 2, 7)), 0);  // takes the one worker
  ASSERT_TRUE(TestSupport::PumpMainThreadUntil([] { return board->running.load() == 1; }));
  HandleId handle = Handle_Create(kTestHandleType, 0, -1);
  AsyncLoadData* job = MakeJob(1, 2, 9, handle);
  const int index = ASyncLoad_AddDataForHandle(job, handle);
  ASSERT_GE(index, 0);

  WindowState& window = Window_State();
  window.quit = 1;
  const int result = ASyncLoad_CompleteNow(index);
  window.quit = 0;
  ASSERT_TRUE(TestSupport::PumpMainThreadUntil([] { return board->running.load() == 2; }));
  EXPECT_EQ(result, -1) << "the job still runs";
  EXPECT_EQ(Handle_IsLoading(handle), 1);
  EXPECT_EQ(board->finished.load(), 0);
  // The job waits for the release, so its header is still there to read.
  EXPECT_EQ(job->doneFlag, nullptr) << "the job would write into the returned call's frame";
  EXPECT_EQ(job->resultOut, nullptr) << "the job would write into the returned call's frame";

  // Asked again, the call waits for the running job and gives its result: the job is let go once
  // the call has pointed it at its frame.
  std::thread releaser([job] {
    while (*static_cast<int* volatile*>(&job->doneFlag) == nullptr) Sleep(1);
    board->release = 1;
  });
  EXPECT_EQ(ASyncLoad_CompleteNow(index), 9);
  releaser.join();
  EXPECT_EQ(Handle_IsLoading(handle), 0);
  EXPECT_EQ(board->runs[1].load(), 1);
  EXPECT_EQ(board->endFailures.load(), 0);
}

TEST_F(AsyncLoad, DeleteDataTellsMissingAndStartedJobsApart) {
  Start(2, 1);
  ASSERT_GE(ASyncLoad_AddData(MakeJob(0, 2)), 0);
  ASSERT_TRUE(TestSupport::PumpMainThreadUntil([] { return board->running.load() == 1; }));
  AsyncLoadData* queued = MakeJob(1, 0);
  int done = 0;
  int index = ASyncLoad_AddData(queued);
  queued->doneFlag = &done;
  EXPECT_EQ(ASyncLoad_DeleteData(0, 1), -2);
  EXPECT_EQ(ASyncLoad_DeleteData(index, 1), 0);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(ASyncLoad_DeleteData(index, 1), -1);
  EXPECT_EQ(ASyncLoad_DeleteData(-1, 0), -1);
  EXPECT_EQ(ASyncLoad_DeleteData(AsyncLoadQueueSize, 0), -1);
  EXPECT_EQ(ASyncLoad_GetQueuedCount(), 1);
}

TEST_F(AsyncLoad, RequestsFromOtherThreadsAreRefusedWithTheirLogLine) {
  TestSupport::ScratchFolder folder(L"async_load_test");
  Log_SetFolder(folder.path().c_str());
  Start(2, 1);
  MainThreadRequest request{};
  request.function = TimesTwoOnMain;
  EXPECT_EQ(ASyncLoad_RequestMainThread(&request), -1);
  EXPECT_NE(TestSupport::ReadFileText(folder.File(L"Log.txt"))
                .find("非同期読み込みスレッド以外からメインスレッドへの処理依頼が行われました"),
            std::string::npos);
  int offMain = 0;
  std::thread other([&] { offMain = ASyncLoad_ProcessMainThreadRequests(); });
  other.join();
  EXPECT_EQ(offMain, -1);
  Log_SetFolder(nullptr);
}

TEST_F(AsyncLoad, The32769thQueuedJobIsRefusedWithItsLogLine) {
  TestSupport::ScratchFolder folder(L"async_load_test");
  Log_SetFolder(folder.path().c_str());
  // No threads: the jobs stay queued.
  for (int i = 0; i < AsyncLoadQueueSize; ++i) ASSERT_EQ(ASyncLoad_AddData(MakeJob(0, 0)), i);
  AsyncLoadData* extra = MakeJob(0, 0);
  EXPECT_EQ(ASyncLoad_AddData(extra), -1);
  ASyncLoad_FreeData(extra);
  EXPECT_NE(TestSupport::ReadFileText(folder.File(L"Log.txt"))
                .find("非同期読み込みデータの数が許容量を越えました終了します"),
            std::string::npos);
  // A freed slot in the middle is found again once the used range is full.
  ASSERT_EQ(ASyncLoad_DeleteData(100, 0), 0);
  EXPECT_EQ(ASyncLoad_AddData(MakeJob(0, 0)), 100);
  for (int i = 0; i < AsyncLoadQueueSize; ++i) ASyncLoad_DeleteData(i, 0);
  EXPECT_EQ(ASyncLoad_GetQueuedCount(), 0);
  Log_SetFolder(nullptr);
}

TEST(AsyncLoadPacking, MeasuringAndFillingGiveTheSameLayout) {
  unsigned char block[5] = {1, 2, 3, 4, 5};
  int marker = 0;
  auto pack = [&](unsigned char* buffer, int* offset) {
    EXPECT_EQ(ASyncLoad_PutInt(buffer, offset, -7), 0);
    EXPECT_EQ(ASyncLoad_PutBlock(buffer, offset, block, 5), 0);
    EXPECT_EQ(ASyncLoad_PutString(buffer, offset, L"ファイル.png"), 0);
    EXPECT_EQ(ASyncLoad_PutString(buffer, offset, nullptr), 0);
    EXPECT_EQ(ASyncLoad_PutString(buffer, offset, L""), 0);
    EXPECT_EQ(ASyncLoad_PutInt64(buffer, offset, 0x123456789ABLL), 0);
    EXPECT_EQ(ASyncLoad_PutPointer(buffer, offset, &marker), 0);
  };
  int measured = 0;
  pack(nullptr, &measured);
  std::vector<unsigned char> buffer(measured + 16);
  int filled = 0;
  pack(buffer.data(), &filled);
  EXPECT_EQ(filled, measured);

  int offset = 0;
  EXPECT_EQ(ASyncLoad_GetInt(buffer.data(), &offset), -7);
  int size = 0;
  auto readBlock = static_cast<const unsigned char*>(ASyncLoad_GetBlock(buffer.data(), &offset, &size));
  ASSERT_EQ(size, 5);
  EXPECT_EQ(std::memcmp(readBlock, block, 5), 0);
  EXPECT_STREQ(ASyncLoad_GetString(buffer.data(), &offset), L"ファイル.png");
  EXPECT_EQ(ASyncLoad_GetString(buffer.data(), &offset), nullptr);
  EXPECT_STREQ(ASyncLoad_GetString(buffer.data(), &offset), L"");
  EXPECT_EQ(ASyncLoad_GetInt64(buffer.data(), &offset), 0x123456789ABLL);
  EXPECT_EQ(ASyncLoad_GetPointer(buffer.data(), &offset), &marker);
  EXPECT_EQ(offset, measured);

  // The 16-bit length field: an absent string is the value 2 and nothing else.
  int absent = 0;
  ASyncLoad_PutString(nullptr, &absent, nullptr);
  EXPECT_EQ(absent, 2);
}

TEST(AsyncLoadPacking, StringsAndBlocksTooLongForTheLengthFieldAreRefused) {
  std::vector<unsigned char> data(70000, 0xAB);
  int offset = 0;
  EXPECT_EQ(ASyncLoad_PutBlock(nullptr, &offset, data.data(), 65533), 0) << "65533 + 2 fits in 16 bits";
  int before = offset;
  EXPECT_EQ(ASyncLoad_PutBlock(nullptr, &offset, data.data(), 65534), -1);
  EXPECT_EQ(offset, before) << "a refused item takes no room";

  std::wstring fits(32765, L'a');  // (32765 + 1) * 2 + 2 = 65534
  std::wstring tooLong(32766, L'a');
  offset = 0;
  EXPECT_EQ(ASyncLoad_PutString(nullptr, &offset, fits.c_str()), 0);
  before = offset;
  EXPECT_EQ(ASyncLoad_PutString(nullptr, &offset, tooLong.c_str()), -1);
  EXPECT_EQ(offset, before);
}

}  // namespace
