/*
 * Exercises the ApiConflictLock functions from several threads and checks the record they keep in
 * Window_State().apiLock: owner, depth of entry and queue of waiters. All the tests share that one
 * record, so each ends by leaving the lock free and dismantling it, and the next Enter builds it
 * again. Threads are lined up by polling waiterCount instead of sleeping for a fixed time, which
 * makes the arrival order certain.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "media/base/thread.h"
#include "media/system/system_core.h"
#include "media/system/window.h"

using namespace DiVod;

namespace {

int QueuedCount() {
  const ApiConflictLockState& lock = Window_State().apiLock;
  return lock.waiterCount;
}

void WaitUntilQueued(int count) {
  while (QueuedCount() < count) Thread_Sleep(1);
}

TEST(ApiConflictLock, WaitersAcquireInArrivalOrderAndANewcomerQueuesBehindThem) {
  ASSERT_EQ(0, ApiConflictLock_Enter());
  std::mutex orderLock;
  std::vector<int> order;
  std::vector<std::thread> threads;
  for (int index = 0; index < 8; ++index) {
    threads.emplace_back([index, &order, &orderLock] {
      ApiConflictLock_Enter();
      {
        // The list has a mutex of its own, so a failure of the lock under test shows up as a wrong
        // order and not as a data race on the vector.
        std::lock_guard<std::mutex> guard(orderLock);
        order.push_back(index);
      }
      ApiConflictLock_Leave();
    });
    // Each thread is queued before the next one starts, so arrival order is the index order.
    WaitUntilQueued(index + 1);
  }
  // All eight threads are queued by now, so this leave hands the lock to index 0 while the main
  // thread goes on to compete for it.
  ASSERT_EQ(0, ApiConflictLock_Leave());
  // The freed lock is reserved for the first waiter: entering again queues behind all eight.
  ASSERT_EQ(0, ApiConflictLock_Enter());
  {
    std::lock_guard<std::mutex> guard(orderLock);
    order.push_back(100);
  }
  ASSERT_EQ(0, ApiConflictLock_Leave());
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 100}), order);
  EXPECT_EQ(0, Window_State().apiLock.depth);
  EXPECT_EQ(0, Window_State().apiLock.held);
  EXPECT_EQ(0, ApiConflictLock_Dismantle());
}

TEST(ApiConflictLock, OwnerReentersWithoutBlocking) {
  ASSERT_EQ(0, ApiConflictLock_Enter());
  ASSERT_EQ(0, ApiConflictLock_Enter());
  EXPECT_EQ(2, Window_State().apiLock.depth);
  // Depth falls from 2 to 1 here and the lock stays held; the second leave frees it and resets the
  // owner id.
  EXPECT_EQ(0, ApiConflictLock_Leave());
  EXPECT_EQ(1, Window_State().apiLock.held);
  EXPECT_EQ(0, ApiConflictLock_Leave());
  EXPECT_EQ(0, Window_State().apiLock.held);
  EXPECT_EQ(0xFFFFFFFFu, Window_State().apiLock.ownerThreadId);
  EXPECT_EQ(-1, ApiConflictLock_Leave()) << "a leave without entering is refused";
  EXPECT_EQ(0, Window_State().apiLock.depth);
  ApiConflictLock_Dismantle();
}

TEST(ApiConflictLock, LeaveByAThreadThatDoesNotOwnTheLockIsRefused) {
  ASSERT_EQ(0, ApiConflictLock_Enter());
  int strayResult = 0;
  std::thread stray([&strayResult] { strayResult = ApiConflictLock_Leave(); });
  stray.join();
  EXPECT_EQ(-1, strayResult);
  EXPECT_EQ(1, Window_State().apiLock.depth);
  EXPECT_EQ(1, Window_State().apiLock.held);
  EXPECT_EQ(Thread_GetCurrentId(), Window_State().apiLock.ownerThreadId);
  // Another thread still waits for the real owner.
  std::atomic<bool> entered{false};
  std::thread waiter([&entered] {
    ApiConflictLock_Enter();
    entered = true;
    ApiConflictLock_Leave();
  });
  // Once the waiter is counted it is blocked inside Enter, so the flag checked next cannot be
  // false merely because the thread had not started.
  WaitUntilQueued(1);
  EXPECT_FALSE(entered);
  EXPECT_EQ(0, ApiConflictLock_Leave());
  waiter.join();
  EXPECT_TRUE(entered);
  ApiConflictLock_Dismantle();
}

TEST(ApiConflictLock, DismantledLockIsBuiltAgainOnItsNextUse) {
  ASSERT_EQ(0, ApiConflictLock_Enter());
  ASSERT_EQ(0, ApiConflictLock_Leave());
  ASSERT_EQ(0, ApiConflictLock_Dismantle());
  EXPECT_EQ(0, Window_State().apiLock.initialised);
  EXPECT_EQ(nullptr, Window_State().apiLock.waiters[0].event);
  ASSERT_EQ(0, ApiConflictLock_Enter());
  EXPECT_EQ(1, Window_State().apiLock.initialised);
  EXPECT_NE(nullptr, Window_State().apiLock.waiters[4095].event);
  EXPECT_EQ(0, ApiConflictLock_Leave());
  ApiConflictLock_Dismantle();
}

}  // namespace
