#pragma once

// A call into the system's media code that may never come back (Wine's GStreamer parser can fail
// to end its stream thread on a damaged file, and DirectShow's Stop then waits for it for ever),
// made on a thread of its own so that the caller waits for it only a bounded time.
#include <cstdint>

struct IMediaControl;

namespace DiVod {

// A call left to its thread, until the caller hands over what the call's thread releases.
struct BoundedCallJob;

// Runs call(context) on a thread of its own, inside COM's multithreaded apartment, and waits at
// most limitMs for it. Null when it came back in time (or no thread could be made, and it was made
// here). Otherwise the call is left to its thread: the caller must leave every object the call may
// touch as it is, finish its own clean-up of what it still touches, and then pass the rest to
// BoundedCall_HandOver. keptModules (keptCount names) then get one more reference each, never
// given back, so that the library's end cannot unload code that thread still runs in.
BoundedCallJob* BoundedCall_Run(void (*call)(void* context), void* context, uint32_t limitMs,
                                const wchar_t* const* keptModules, int keptCount);

// The caller's clean-up of a call left to its thread is done. Once the call comes back, its thread
// runs release(leftovers) (release may be null: nothing is released), never before this, and
// never at all when the call never comes back. The process's end waits a bounded time for calls
// left alone to come back and release; one that comes back later releases nothing.
void BoundedCall_HandOver(BoundedCallJob* job, void (*release)(void* leftovers), void* leftovers);

// Stops a DirectShow graph (IMediaControl Stop, which waits for the graph's streaming threads),
// waiting for it at most 5 s. Null when it came back. Otherwise the Stop was left to its thread:
// the graph, its filters and whatever they read are handed over to it (BoundedCall_HandOver) and
// released there once the Stop comes back.
BoundedCallJob* DShow_StopWithinLimit(IMediaControl* control);

}  // namespace DiVod
