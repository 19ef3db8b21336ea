#pragma once

// A call into the system's media code that may never come back (Wine's GStreamer parser can fail
// to end its stream thread on a damaged file, and DirectShow's Stop then waits for it for ever),
// made on a thread of its own so that the caller waits for it only a bounded time.
#include <cstdint>

struct IMediaControl;

namespace DiVod {

// Runs call(context) on a thread of its own, inside COM's multithreaded apartment, and waits at
// most limitMs for it. True when it came back in time (or no thread could be made, and it was
// made here). False: the thread is left alone with the context, and the caller must leave every
// object the call may touch as it is, never released or freed, since the call may come back at
// any later time, even after the library's end. keptModules (keptCount names) then get one more
// reference each, never given back, so that the library's end cannot unload code that thread
// still runs in.
bool BoundedCall_Run(void (*call)(void* context), void* context, uint32_t limitMs, const wchar_t* const* keptModules,
                     int keptCount);

// Stops a DirectShow graph (IMediaControl Stop, which waits for the graph's streaming threads),
// waiting for it at most 5 s. False when the Stop was left alone: the graph, its filters and
// whatever they read must then be left as they are, never released.
bool DShow_StopWithinLimit(IMediaControl* control);

}  // namespace DiVod
