#pragma once

// The frame loop's timing as the event interpreter sees it: the frame step and the start time of
// the current frame, with a seam for the microsecond clock that tests set. This is the least the
// interpreter needs until the frame loop is built.

#include <cstdint>

#include "engine/state/engine_globals.h"  // FrameStep

// The frame loop's start time of the current frame, in microseconds.
extern int64_t FrameStartMicroseconds;

// The high-resolution time in microseconds (the media library's clock unless a test set one).
int64_t FrameClockMicroseconds();

using MicrosecondSource = int64_t (*)();
// Installs a clock and returns the previous one; null restores the library's.
MicrosecondSource SetFrameClockSource(MicrosecondSource source);
