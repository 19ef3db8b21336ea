#pragma once

#include <cstdint>

#include "media/sound/sound_handle.h"

// Loading sounds into Sound handles: from a file image in memory (the engine's BGM, BGS and SE),
// from a path as one-buffer music, and the chunk set-up of stream sounds. Storage type 0 keeps
// a sound as PCM unless it is longer than 180 seconds or carries a loop; those stream. Loads are
// queued on the asynchronous loader while it is on; every later call on a handle still loading
// completes its load first.
namespace DiVod {

// A sound longer than this many seconds streams even when asked to be held in memory.
constexpr int64_t kSoundMemoryLimitSeconds = 180;

// image must stay valid until the load has finished, also when it was queued. bufferCount 1..10.
HandleId Sound_Load(const void* image, int64_t size, int bufferCount, HandleId unionHandle);
HandleId Sound_LoadBgm(const char* path);
HandleId Sound_LoadBgmW(const wchar_t* path);

HandleId Sound_LoadFileW(const SoundLoadParams* params, const wchar_t* path, int bufferCount,
                         HandleId unionHandle, int asyncOn, AsyncLoadData* asyncJob);
HandleId Sound_LoadMemImage(const SoundLoadParams* params, int createFlag, HandleId handle, const void* image,
                            int64_t size, int bufferCount, HandleId unionHandle, int asyncOn,
                            AsyncLoadData* asyncJob);
int LoadSoundMemByMemImageBase(const SoundLoadParams* params, HandleId handle, const void* image, int64_t size,
                               int bufferCount, HandleId unionHandle, AsyncLoadData* asyncJob);

// Adds one chunk read through functions/stream to a stream sound. *outCallerMayClose is 1 when
// the chunk copied the data, 0 when it goes on reading the caller's stream.
int AddSreamSound(const SoundLoadParams* params, const StreamFunctions* functions, void* stream, int repeatCount,
                  HandleId handle, int storageType, int* outCallerMayClose, HandleId unionHandle,
                  AsyncLoadData* asyncJob);

// Makes a memory sound a stream sound of the same HandleId, volume, position, frequency and pan;
// a stream sound is left as it is. Fails inside a queued load.
int Sound_ConvertToStream(HandleId handle, AsyncLoadData* asyncJob);

}  // namespace DiVod
