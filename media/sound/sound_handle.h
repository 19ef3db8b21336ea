#pragma once

#include <cstdint>

#include "media/base/async_load.h"
#include "media/base/file_stream.h"
#include "media/base/handle.h"
#include "media/sound/sound_buffer.h"
#include "media/sound/sound_convert.h"
#include "media/sound/wave_format.h"

// Sound handles (type 3): every playable sound of the library. A memory sound holds its PCM in
// up to ten sound buffers that play in turn; a stream sound decodes its chunks into the ring of
// its one buffer while it plays. The record keeps both forms; the stream flag says which holds.
namespace DiVod {

constexpr int kSoundMaxBuffers = 10;
constexpr int kSoundMaxChunks = 3;
constexpr int kSoundChannelVolumes = 8;
// The repeat count of a chunk whose loop point is set: it jumps back instead of ending.
constexpr int kStreamLoopRepeat = 255;
// The write position of a ring that has not been primed.
constexpr int kStreamNotPrimed = -800;

enum SoundStorageType : int {
  SoundStorage_Memory = 0,
  SoundStorage_StreamMemory = 2,
  SoundStorage_StreamFile = 3,
};

// One data source of a stream sound.
struct StreamChunk {
  int repeatCount;  // times it plays again after the first; kStreamLoopRepeat = loop point set
  int storageType;  // 0, 2 or 3
  unsigned char* image;  // bytes kept for types 0 and 2 (a WAVE image for type 0); null for type 3
  int64_t imageSize;
  StreamFunctions functions;
  void* stream;
  int ownsMemoryStream;  // the stream is the chunk's own memory stream over image
  int64_t loopPoint;     // samples
  int64_t loopStart;     // samples; -1 none
  int decoderOpen;
  SoundConvertData decoder;
};

struct SoundStreamState {
  int playType;
  int ringSize;
  int writePosition;
  int boundary;
  StreamChunk chunks[kSoundMaxChunks];
  uint8_t openedByLoader[kSoundMaxChunks + 1];
  int chunkCount;
  int currentChunk;
  int repeatsDone;
  int64_t readPosition;  // bytes decoded from the current chunk
  int longBuffer;
  int64_t totalSamples;
  int64_t playPosition;  // bytes heard
  int lastCursor;
  uint8_t active;
  uint8_t ending;
  uint8_t loopJumpPending;
  uint8_t allDone;
  int64_t positionAfterJump;
  int endOffset;
  int endCursor;
  int jumpOffset;
  int inStreamList;
  HandleListNode listNode;
};

struct SoundHandleData {
  HandleHeader header;
  int inPlayList;
  HandleListNode playListNode;
  int keepOnDeleteAll;
  int bufferCount;
  int stoppedByPauseAll[kSoundMaxBuffers];
  int playingWhenPaused[kSoundMaxBuffers];
  SoundBufferData buffers[kSoundMaxBuffers];
  WaveFormatEx format;
  int isStream;
  SoundStreamState stream;
  int pcmSize;
  void* pcm;
  int* pcmReferenceCount;  // shared by a memory sound and its duplicates
  int lastStartedBuffer;
  int volume[kSoundChannelVolumes];  // centibels
  int pan;
  int frequency;  // Hz; 0 = the data's own rate
};

struct SoundLoadParams {
  int keepOnDeleteAll;
  int storageType;
  int64_t loopStartSamples;
  int64_t loopEndSamples;
  int ignoreLoop;
  int decoderOffMask;  // SoundConvertFlags
  int oggSampleWidth;
  int movieAudio;
};

// ---- Module state shared by the sound files ----

struct SoundSystemState {
  int started;
  int locksCreated;
  int typesRegistered;
  LockRecord list3dLock;
  LockRecord playing3dLock;
  LockRecord playListLock;
  LockRecord streamListLock;
  HandleListNode playListHead, playListTail;
  HandleListNode streamListHead, streamListTail;
  // Lists this system never fills, kept so their entry points walk something real.
  HandleListNode list3dHead, list3dTail;
  HandleListNode playing3dHead, playing3dTail;
  HandleListNode softPlayerHead, softPlayerTail;
  HandleListNode deleteFinishedHead, deleteFinishedTail;
  SoundBufferData toneBuffers[3];
  // Load settings.
  int storageType;
  int ignoreLoopTags;
  int oldVolumeCurve;
};
SoundSystemState* Sound_GetSystemState();
LockRecord* Sound_TypeLock();

// Holds the Sound type lock for a scope.
class SoundTypeLockScope {
 public:
  SoundTypeLockScope() { DV_LOCK(Sound_TypeLock()); }
  ~SoundTypeLockScope() { DV_UNLOCK(Sound_TypeLock()); }
  SoundTypeLockScope(const SoundTypeLockScope&) = delete;
  SoundTypeLockScope& operator=(const SoundTypeLockScope&) = delete;
};

// The record of a live Sound handle while the module runs, or null. A handle still loading has
// its load completed first, unless the caller is that load's own job (asyncJob non-null).
SoundHandleData* Sound_GetRecord(HandleId handle, AsyncLoadData* asyncJob = nullptr);

// ---- Handle type callbacks ----
void Sound_InitCallback(HandleHeader* record);
int Sound_DeleteCallback(HandleHeader* record);
void Sound_DumpCallback(HandleHeader* record);
int Sound_IsKept(HandleHeader* record);
int SoftSound_DeleteCallback(HandleHeader* record);
void Music_InitCallback(HandleHeader* record);
int Music_DeleteCallback(HandleHeader* record);

// ---- Handles ----
HandleId Sound_CreateHandle(int keepFlag, AsyncLoadData* asyncJob);
int Sound_DeleteAll();
HandleId Sound_Duplicate(HandleId handle, int bufferCount);
// mode 0: memory sound of count buffers (sourceHandle -1, or the handle whose buffer 0 they
// duplicate); mode 1: one stream ring of size bytes, linked into the stream list.
int Sound_SetupBuffers(const WaveFormatEx* format, int size, int mode, int count, HandleId handle,
                       HandleId sourceHandle, AsyncLoadData* asyncJob);
// A WAVE file image of the format and data in a new block of the library allocator; null on
// failure. *imageSize receives its size.
unsigned char* Sound_MakeWaveImage(const WaveFormatEx* format, int formatSize, const void* data, int dataSize,
                                   int* imageSize);

// Copies the record's PCM into each of its buffers; 0, or -1 (logged) when a buffer refuses.
int Sound_CopyPcmToBuffers(SoundHandleData* sound);

// The whole of a stream from its start in a new block of the library allocator (its size in
// *size); null when it cannot be sized, allocated (*allocFailed set) or read.
unsigned char* Sound_ReadStreamAll(const StreamFunctions* functions, void* stream, int64_t* size,
                                   int* allocFailed);

// ---- Global load settings ----
int Sound_SetStorageType(int type);
int Sound_GetStorageType();
int Sound_SetIgnoreLoopTags(int flag);
void Sound_InitLoadParams(SoundLoadParams* params);

}  // namespace DiVod
