/*
 * Swaps the global service table for wrappers that each add one to an atomic counter and then run
 * the library's service, so the passes still do their work while counted.
 */
#include "tests/support/sound_service_counts.h"

#include <atomic>

#include "media/sound/sound_services.h"

namespace TestSupport {

namespace {

std::atomic<int> streamCalls{0};
std::atomic<int> bufferCycleCalls{0};
std::atomic<int> playListCalls{0};
std::atomic<int> softSoundCalls{0};

// Counter and service are template arguments, so each pair becomes a plain function of its own
// that fits the service's slot in the table.
template <std::atomic<int>* Calls, int (*Service)()>
int Counted() {
  Calls->fetch_add(1);
  return Service();
}

}  // namespace

void CountSoundServices() {
  // Zeroed before the wrappers go in, so the reset cannot wipe out a counted call.
  ResetSoundServiceCounts();
  DiVod::g_SoundServices = {Counted<&streamCalls, DiVod::Sound_ProcessStreams>,
                            Counted<&bufferCycleCalls, DiVod::Sound_ProcessBufferCycles>,
                            Counted<&playListCalls, DiVod::Sound_PrunePlayList>,
                            Counted<&softSoundCalls, DiVod::SoftSound_ProcessPlayers>};
}

void StopCountingSoundServices() {
  DiVod::g_SoundServices = {DiVod::Sound_ProcessStreams, DiVod::Sound_ProcessBufferCycles,
                            DiVod::Sound_PrunePlayList, DiVod::SoftSound_ProcessPlayers};
}

SoundServiceCounts SoundServiceCallCounts() {
  return {streamCalls.load(), bufferCycleCalls.load(), playListCalls.load(), softSoundCalls.load()};
}

void ResetSoundServiceCounts() {
  streamCalls.store(0);
  bufferCycleCalls.store(0);
  playListCalls.store(0);
  softSoundCalls.store(0);
}

}  // namespace TestSupport
