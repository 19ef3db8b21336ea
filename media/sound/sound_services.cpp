#include "media/sound/sound_services.h"

#include "media/base/handle.h"
#include "media/sound/sound_handle.h"
#include "media/sound/sound_output.h"
#include "media/sound/sound_stream.h"

// The stream refill and the play-list pruning walk the sound module's lists; the buffer cycles
// and soft-sound players have nothing to walk in this system and only check that output runs.
namespace DiVod {

namespace {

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

int OutputStarted() { return SoundOut_IsStarted() ? 0 : -1; }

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
  if (OutputStarted() != 0) return -1;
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
  if (OutputStarted() != 0) return -1;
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

int Sound_ProcessBufferCycles() { return OutputStarted(); }
int SoftSound_ProcessPlayers() { return OutputStarted(); }

SoundServiceTable g_SoundServices = {Sound_ProcessStreams, Sound_ProcessBufferCycles, Sound_PrunePlayList,
                                     SoftSound_ProcessPlayers};

int Sound_ProcessDeviceChange() {
  if (SoundOut_TakeDeviceChanged()) SoundOut_Wasapi_Restart();
  return 0;
}

void Sound_RunThreadServices() {
  {
    TypeLockScope soundLock(HandleType_Sound);
    g_SoundServices.processStreams();
    g_SoundServices.processBufferCycles();
    g_SoundServices.prunePlayList();
  }
  TypeLockScope softSoundLock(HandleType_SoftSound);
  g_SoundServices.processSoftSoundPlayers();
}

int Sound_RunFrameServices() {
  if (!SoundOut_IsStarted()) return -1;
  Sound_ProcessDeviceChange();
  g_SoundServices.processStreams();
  g_SoundServices.prunePlayList();
  if (!SoundOut_HasSoundThread()) {
    g_SoundServices.processSoftSoundPlayers();
    g_SoundServices.processBufferCycles();
    g_SoundServices.prunePlayList();
  }
  return 0;
}

}  // namespace DiVod
