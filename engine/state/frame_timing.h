#pragma once

// The frame loop's timing: the frame step, the start time of the current frame and the
// update-time history, and the one seam through which the frame loop, the frame counter and the
// error box reach the clocks, the waits and the message processing of the media library. Tests
// install their own clock and pump there.

#include <array>
#include <cstdint>

#include "engine/state/engine_globals.h"  // FrameStep

// The frame loop's start time of the current frame's update, in microseconds.
extern int64_t FrameStartMicroseconds;

// The update-time history: five microsecond lengths, newest first. The frame loop opens a new
// slot before each frame; the scene fills it with the update's length before it draws, so the
// debug title's bar counts the frame being drawn with the four before it.
extern std::array<int64_t, 5> UpdateTimeHistory;

// The high-resolution time in microseconds (the media library's clock unless a test set one).
int64_t FrameClockMicroseconds();
// The millisecond clock (never negative; it wraps at 2^31).
int32_t FrameClockMilliseconds();
// Waits that many milliseconds (nothing for 0 or less).
void FrameWaitMs(int32_t milliseconds);
// Processes the window messages once; not 0 when the program must end (the window closes).
int32_t FrameProcessMessages();

// Milliseconds from then to now on the millisecond clock, across its wrap.
inline int32_t ElapsedMilliseconds(int32_t now, int32_t then) {
  return static_cast<int32_t>((static_cast<uint32_t>(now) - static_cast<uint32_t>(then)) & 0x7FFFFFFFU);
}

using MicrosecondSource = int64_t (*)();
using MillisecondSource = int32_t (*)();
using MillisecondWait = void (*)(int32_t milliseconds);
using MessagePump = int32_t (*)();

// Everything the seam replaces; a null member is the media library's own.
struct FrameClockSource {
  MicrosecondSource microseconds = nullptr;
  MillisecondSource milliseconds = nullptr;
  MillisecondWait waitMs = nullptr;
  MessagePump processMessages = nullptr;
};

// Installs a whole source and returns the previous one.
FrameClockSource SetFrameClockSource(const FrameClockSource& source);
// Installs only the microsecond clock and returns the previous one; null restores the library's.
MicrosecondSource SetFrameClockSource(MicrosecondSource source);
