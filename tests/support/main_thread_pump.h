#pragma once

#include "media/base/async_load.h"
#include "media/base/thread.h"

namespace TestSupport {

// Plays the main thread's part for the loader threads (their requests, waking them) until the
// condition holds; false when it still does not after about a minute.
template <typename Condition>
bool PumpMainThreadUntil(Condition condition) {
  for (int round = 0; round < 60000; ++round) {
    if (condition()) return true;
    DiVod::ASyncLoad_ProcessMainThreadRequests();
    DiVod::Thread_Sleep(1);
  }
  return condition();
}

}  // namespace TestSupport
