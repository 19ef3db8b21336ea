/*
 * Reads time through a replaceable function pointer, checked at every call, so a newly installed
 * clock takes effect with the next reading.
 */
#include "engine/shell/frame_timing.h"

#include "media/system/system_time.h"

int64_t FrameStartMicroseconds = 0;

namespace {
MicrosecondSource clockSource = nullptr;
}  // namespace

int64_t FrameClockMicroseconds() {
  return clockSource != nullptr ? clockSource() : DiVod::System_GetMicroseconds();
}

MicrosecondSource SetFrameClockSource(MicrosecondSource source) {
  const MicrosecondSource previous = clockSource;
  clockSource = source;
  return previous;
}
