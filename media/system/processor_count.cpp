/*
 * Gives the override when above 0, otherwise a count measured on first need and cached.
 */
#include "media/system/processor_count.h"

#include <atomic>

namespace DiVod {

namespace {
std::atomic<int> measuredCount{0};
std::atomic<int> overrideCount{0};
}  // namespace

int System_GetLogicalProcessorCount() {
  const int overridden = overrideCount.load();
  if (overridden > 0) return overridden;
  int count = measuredCount.load();
  if (count == 0) {
    count = System_GetLogicalProcessorCount_PF();
    // A reported 0 becomes 1, because a cached 0 means not measured yet.
    if (count < 1) count = 1;
    measuredCount.store(count);
  }
  return count;
}

void System_OverrideLogicalProcessorCount(int count) { overrideCount.store(count > 0 ? count : 0); }

}  // namespace DiVod
