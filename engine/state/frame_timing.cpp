/*
 * Routes the clock, wait and message calls through one replaceable source, shared by the whole
 * process. Each function checks its own member, so a source may replace some calls and leave the
 * rest to the library.
 */
#include "engine/state/frame_timing.h"

#include "media/system/system_core.h"
#include "media/system/system_time.h"

int64_t FrameStartMicroseconds = 0;
std::array<int64_t, 5> UpdateTimeHistory{};

namespace {
FrameClockSource installed;
}  // namespace

int64_t FrameClockMicroseconds() {
  return installed.microseconds != nullptr ? installed.microseconds() : DiVod::System_GetMicroseconds();
}

int32_t FrameClockMilliseconds() {
  return installed.milliseconds != nullptr ? installed.milliseconds() : DiVod::System_GetMilliseconds();
}

void FrameWaitMs(int32_t milliseconds) {
  // Tested before the source is chosen, so an installed wait never receives 0 or less.
  if (milliseconds <= 0) return;
  if (installed.waitMs != nullptr) {
    installed.waitMs(milliseconds);
  } else {
    DiVod::System_WaitMs(milliseconds);
  }
}

int32_t FrameProcessMessages() {
  return installed.processMessages != nullptr ? installed.processMessages()
                                              : DiVod::Library_ProcessMessages();
}

FrameClockSource SetFrameClockSource(const FrameClockSource& source) {
  const FrameClockSource previous = installed;
  installed = source;
  return previous;
}

MicrosecondSource SetFrameClockSource(MicrosecondSource source) {
  const MicrosecondSource previous = installed.microseconds;
  // The other three members keep whatever was installed before.
  installed.microseconds = source;
  return previous;
}
