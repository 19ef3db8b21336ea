#include "media/sound/sound_services.h"

#include <atomic>

#include "media/base/handle.h"
#include "media/sound/sound_handle.h"
#include "media/sound/sound_output.h"
#include "media/sound/sound_stream.h"

// The stream refill and the play-list pruning walk the sound module's lists; the buffer cycles
// and soft-sound players have nothing to walk in this system and only check that output runs.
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

// A memory sound stays listed while a buffer sounds (one stopped by pause-all while playing
// counts); a missing buffer keeps it too.
bool StillPlaying(SoundHandleData* sound) {
  if (sound->isStream) return StreamSound_IsPlaying(sound) != 0;
  for (int index = 0; index < sound->bufferCount; ++index) {
    if (sound->stoppedByPauseAll[index]) {
      if (sound->playingWhenPaused[index]) return true;
      continue;
    }
    if (SoundBuf_CheckPlay(&sound->buffers[index]) != 0) return true;
  }
  return false;
}
}  // namespace

int Sound_ProcessStreams() {
  if (CountedService(&streamCalls) != 0) return -1;
  SoundSystemState* state = Sound_GetSystemState();
  if (!state->started) return 0;
  SoundTypeLockScope lock;
  DV_LOCK(&state->streamListLock);
  for (HandleListNode* node = state->streamListHead.next; node != &state->streamListTail; node = node->next) {
    auto sound = static_cast<SoundHandleData*>(node->record);
    if (sound->stream.active) StreamSound_Refill(sound);
  }
  DV_UNLOCK(&state->streamListLock);
  // The tone buffers need servicing only while one plays, and none is ever started.
  return 0;
}

int Sound_PrunePlayList() {
  if (CountedService(&playListCalls) != 0) return -1;
  SoundSystemState* state = Sound_GetSystemState();
  if (!state->started) return 0;
  DV_LOCK(&state->playListLock);
  bool removed = true;
  while (removed) {
    removed = false;
    for (HandleListNode* node = state->playListHead.next; node != &state->playListTail; node = node->next) {
      if (Handle_LookupNoLock(node->handle) == nullptr) continue;
      auto sound = static_cast<SoundHandleData*>(node->record);
      if (StillPlaying(sound)) continue;
      sound->inPlayList = 0;
      HandleList_Unlink(node);
      removed = true;
      break;
    }
  }
  DV_UNLOCK(&state->playListLock);
  return 0;
}

int Sound_ProcessBufferCycles() { return CountedService(&bufferCycleCalls); }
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
