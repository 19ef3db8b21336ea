#include "media/sound/sound_services.h"

#include <atomic>

#include "media/base/handle.h"
#include "media/sound/sound_output.h"

// The service bodies walk lists that the sound handles fill (streams, play list, buffer cycles,
// soft-sound players); until those exist each service only checks that output runs.
namespace DiVod {

namespace {
std::atomic<int> streamCalls{0};
std::atomic<int> bufferCycleCalls{0};
std::atomic<int> playListCalls{0};
std::atomic<int> softSoundCalls{0};

// Holds a handle type's lock for a scope, when the type is registered (its lock exists).
class TypeLockScope {
 public:
  explicit TypeLockScope(int type) : entry_(&HandleTypeTable[type]) {
    if (entry_->registered) {
      DV_LOCK(&entry_->lock);
    } else {
      entry_ = nullptr;
    }
  }
  ~TypeLockScope() {
    if (entry_ != nullptr) DV_UNLOCK(&entry_->lock);
  }
  TypeLockScope(const TypeLockScope&) = delete;
  TypeLockScope& operator=(const TypeLockScope&) = delete;

 private:
  HandleTypeEntry* entry_;
};

int CountedService(std::atomic<int>* calls) {
  calls->fetch_add(1);
  return SoundOut_IsStarted() ? 0 : -1;
}
}  // namespace

int Sound_ProcessStreams() { return CountedService(&streamCalls); }
int Sound_ProcessBufferCycles() { return CountedService(&bufferCycleCalls); }
int Sound_PrunePlayList() { return CountedService(&playListCalls); }
int SoftSound_ProcessPlayers() { return CountedService(&softSoundCalls); }

int Sound_ProcessDeviceChange() {
  if (SoundOut_TakeDeviceChanged()) SoundOut_Wasapi_Restart();
  return 0;
}

void Sound_RunThreadServices() {
  {
    TypeLockScope soundLock(HandleType_Sound);
    Sound_ProcessStreams();
    Sound_ProcessBufferCycles();
    Sound_PrunePlayList();
  }
  TypeLockScope softSoundLock(HandleType_SoftSound);
  SoftSound_ProcessPlayers();
}

int Sound_RunFrameServices() {
  if (!SoundOut_IsStarted()) return -1;
  Sound_ProcessDeviceChange();
  Sound_ProcessStreams();
  Sound_PrunePlayList();
  if (!SoundOut_HasSoundThread()) {
    SoftSound_ProcessPlayers();
    Sound_ProcessBufferCycles();
    Sound_PrunePlayList();
  }
  return 0;
}

void Sound_GetServiceCounts(SoundServiceCounts* counts) {
  counts->streams = streamCalls.load();
  counts->bufferCycles = bufferCycleCalls.load();
  counts->playList = playListCalls.load();
  counts->softSoundPlayers = softSoundCalls.load();
}

void Sound_ResetServiceCounts() {
  streamCalls.store(0);
  bufferCycleCalls.store(0);
  playListCalls.store(0);
  softSoundCalls.store(0);
}

}  // namespace DiVod
