/*
 * Keeps the records behind Sound handles: it looks them up, gives them buffers, shares PCM between
 * duplicates and releases what they hold. A record is either a memory sound or a stream, and
 * isStream picks the path through set-up and deletion. For a memory sound the order is
 * Sound_CreateHandle, Sound_SetupBuffers, then Sound_CopyPcmToBuffers, which needs the PCM already
 * in the record. The play list and the stream list live in one module state, and a record leaves
 * each under that list's own lock. The load settings kept in the same state become the starting
 * values of new load parameters.
 */
#include "media/sound/sound_handle.h"

#include <cstring>

#include "media/base/log.h"
#include "media/base/memory.h"
#include "media/sound/sound_playback.h"
#include "media/sound/sound_stream.h"

namespace DiVod {

namespace {
// Static storage starts zeroed, so started is 0 and Sound_GetRecord gives null until start-up sets
// it.
SoundSystemState systemState;

SoundHandleData* AsSound(HandleHeader* record) { return reinterpret_cast<SoundHandleData*>(record); }

// Checks the type bits before the lookup because AsSound is an unchecked cast: a handle of another
// type gives null here instead of a record read with the wrong layout. It does not wait for a
// queued load; Sound_GetRecord adds that.
SoundHandleData* LookupNoWait(HandleId handle) {
  if (((handle & HandleTypeMask) >> HandleTypeShift) != HandleType_Sound) return nullptr;
  return AsSound(Handle_LookupNoLock(handle));
}

void LeavePlayList(SoundHandleData* sound) {
  DV_LOCK(&systemState.playListLock);
  // The flag is tested under the lock, so a sound that was not linked, or has already left, is not
  // unlinked a second time.
  if (sound->inPlayList) {
    HandleList_Unlink(&sound->playListNode);
    sound->inPlayList = 0;
  }
  DV_UNLOCK(&systemState.playListLock);
}

void LeaveStreamList(SoundHandleData* sound) {
  DV_LOCK(&systemState.streamListLock);
  if (sound->stream.inStreamList) {
    HandleList_Unlink(&sound->stream.listNode);
    sound->stream.inStreamList = 0;
  }
  DV_UNLOCK(&systemState.streamListLock);
}

// Drops this record's share of the PCM. A sound with one duplicate has a count of 2: deleting
// either leaves 1 and the block stays, deleting the other reaches 0 and frees both the block and
// the counter. A null counter means the record holds no PCM.
void ReleasePcm(SoundHandleData* sound) {
  if (sound->pcmReferenceCount == nullptr) return;
  *sound->pcmReferenceCount -= 1;
  if (*sound->pcmReferenceCount <= 0) {
    DV_FREE(sound->pcm);
    DV_FREE(sound->pcmReferenceCount);
  }
  // Cleared even while other records still share the block, so a repeated call stops at the null
  // check and cannot lower the count twice.
  sound->pcm = nullptr;
  sound->pcmReferenceCount = nullptr;
  sound->pcmSize = 0;
}

// Releases in order of dependence: the decoder reads from the stream, and a memory stream lies
// over the image, so the image goes last. A file stream is closed here if the loader opened it;
// otherwise it stays with whoever passed it in.
void CloseChunk(StreamChunk* chunk, int openedByLoader) {
  if (chunk->decoderOpen) SoundConvert_Close(&chunk->decoder);
  chunk->decoderOpen = 0;
  if (chunk->ownsMemoryStream && chunk->stream != nullptr) MemStream_Close(chunk->stream);
  else if (chunk->storageType == SoundStorage_StreamFile && openedByLoader && chunk->stream != nullptr)
    chunk->functions.Close(chunk->stream);
  chunk->stream = nullptr;
  chunk->ownsMemoryStream = 0;
  DV_FREE(chunk->image);
  chunk->image = nullptr;
}

// Creates one buffer of a memory sound: a duplicate of the source's buffer 0 when one is given
// (a fresh buffer when that fails), else a fresh one.
int CreateFirstBuffer(SoundHandleData* sound, const WaveFormatEx* format, int size, SoundHandleData* source) {
  if (source != nullptr && SoundBuf_Duplicate(&sound->buffers[0], &source->buffers[0]) == 0) return 0;
  if (SoundBuf_Initialize(&sound->buffers[0], size, format, nullptr) == 0) return 0;
  Log_AddUtf16(u"DirectSoundBuffer の作成に失敗しました\n");
  return -1;
}

// RIFF sizes are little-endian. Storing byte by byte gives that order on any host and needs no
// alignment: 0x00000124 becomes 24 01 00 00.
void PutLe32(unsigned char* at, uint32_t value) {
  at[0] = static_cast<unsigned char>(value);
  at[1] = static_cast<unsigned char>(value >> 8);
  at[2] = static_cast<unsigned char>(value >> 16);
  at[3] = static_cast<unsigned char>(value >> 24);
}
}  // namespace

SoundSystemState* Sound_GetSystemState() { return &systemState; }

LockRecord* Sound_TypeLock() { return &HandleTypeTable[HandleType_Sound].lock; }

SoundHandleData* Sound_GetRecord(HandleId handle, AsyncLoadData* asyncJob) {
  if (!systemState.started) return nullptr;
  SoundHandleData* sound = LookupNoWait(handle);
  // A job's own handle still counts as loading while the job runs, so waiting here would make the
  // job wait for itself.
  if (asyncJob != nullptr) return sound;
  while (sound != nullptr && sound->header.pendingLoads > 0) {
    const int index = sound->header.loadIndex;
    if (index >= 0 && ASyncLoad_IsMainThread()) {
      // -1 may only mean that the job left the queue meanwhile; the lookup below decides.
      ASyncLoad_CompleteNow(index);
    } else if (Handle_WaitLoaded(handle) < 0) {
      return nullptr;
    }
    // A failed load deletes its handle, so the pointer from before the wait may be stale. A fresh
    // lookup gives either the loaded record or null, and the loop repeats while loads are still
    // pending.
    sound = LookupNoWait(handle);
  }
  return sound;
}

// ---- Callbacks ----

void Sound_InitCallback(HandleHeader* record) {
  SoundHandleData* sound = AsSound(record);
  for (int& volume : sound->volume) volume = 0;
  sound->pan = 0;
  sound->frequency = 0;
  // A count of 0 makes the next AddSreamSound treat its chunk as the first one, which sets the
  // format and the ring.
  sound->stream.chunkCount = 0;
  sound->stream.longBuffer = 0;
  sound->stream.writePosition = kStreamNotPrimed;
  sound->stream.boundary = -1;
}

// Stops playback first, then takes the record off the lists, and releases buffers and sources
// last, so neither list still leads to a record whose buffers are gone. The valid flags let a
// handle whose load failed half-way pass through as well.
int Sound_DeleteCallback(HandleHeader* record) {
  SoundHandleData* sound = AsSound(record);
  if (sound->isStream) {
    StreamSound_Stop(sound);
  } else if (sound->buffers[0].valid) {
    Sound_StopRecord(sound);
  }
  LeavePlayList(sound);
  if (!sound->isStream) {
    for (SoundBufferData& buffer : sound->buffers) {
      if (buffer.valid) SoundBuf_Terminate(&buffer);
    }
    ReleasePcm(sound);
    return 0;
  }
  LeaveStreamList(sound);
  for (int index = 0; index < sound->stream.chunkCount; ++index) {
    CloseChunk(&sound->stream.chunks[index], sound->stream.openedByLoader[index]);
  }
  if (sound->buffers[0].valid) SoundBuf_Terminate(&sound->buffers[0]);
  return 0;
}

void Sound_DumpCallback(HandleHeader* record) {
  const SoundHandleData* sound = AsSound(record);
  const WaveFormatEx& format = sound->format;
  if (sound->isStream) {
    Log_AddFormatUtf16(u"Handle:0x%08x Type:Stream SamplePerSec:%d BitsPerSample:%d Channels:%d",
                       record->handle, static_cast<int>(format.samplesPerSecond), format.bitsPerSample,
                       format.channels);
  } else {
    // A record that has not received a format has a block size of 0, which must not be divided by.
    // Otherwise 176400 bytes at 4 bytes per block are reported as 44100 samples.
    const int samples = format.blockAlign != 0 ? sound->pcmSize / format.blockAlign : 0;
    Log_AddFormatUtf16(u"Handle:0x%08x Type:Normal SamplePerSec:%d BitsPerSample:%d Channels:%d Samples:%d",
                       record->handle, static_cast<int>(format.samplesPerSecond), format.bitsPerSample,
                       format.channels, samples);
  }
}

int Sound_IsKept(HandleHeader* record) { return AsSound(record)->keepOnDeleteAll; }

// No operation of this system makes SoftSound or Music handles; the types only reserve their
// numbers and names, so their callbacks have nothing to release.
int SoftSound_DeleteCallback(HandleHeader*) { return 0; }
void Music_InitCallback(HandleHeader*) {}
int Music_DeleteCallback(HandleHeader*) { return 0; }

// ---- Handles ----

HandleId Sound_CreateHandle(int keepFlag, AsyncLoadData*) {
  HandleId handle = Handle_Create(HandleType_Sound, 0, -1);
  if (handle == -1) return -1;
  LookupNoWait(handle)->keepOnDeleteAll = keepFlag;
  return handle;
}

int Sound_DeleteAll() {
  if (!systemState.started) return -1;
  Handle_DeleteAllOfType(HandleType_Sound, Sound_IsKept);
  return 0;
}

int Sound_SetupBuffers(const WaveFormatEx* format, int size, int mode, int count, HandleId handle,
                       HandleId sourceHandle, AsyncLoadData* asyncJob) {
  SoundHandleData* sound = Sound_GetRecord(handle, asyncJob);
  if (sound == nullptr) return -1;
  if (mode == 1) {
    if (SoundBuf_Initialize(&sound->buffers[0], size, format, nullptr) != 0) {
      Log_AddUtf16(u"ストリーム風サウンドバッファの作成に失敗しました\n");
      return -1;
    }
    sound->bufferCount = 1;
    sound->isStream = 1;
    DV_LOCK(&systemState.streamListLock);
    // The node can be in the list once; linking it again would corrupt the chain.
    if (!sound->stream.inStreamList) {
      HandleList_InsertAfter(&systemState.streamListHead, &sound->stream.listNode, handle, sound);
      sound->stream.inStreamList = 1;
    }
    DV_UNLOCK(&systemState.streamListLock);
    return 0;
  }
  SoundHandleData* source = sourceHandle != -1 ? Sound_GetRecord(sourceHandle, asyncJob) : nullptr;
  if (CreateFirstBuffer(sound, format, size, source) != 0) return -1;
  sound->bufferCount = 1;
  // Further buffers are duplicates of buffer 0. A refused duplicate ends the loop without failing
  // the call: with count 5 and a refusal at index 3, the sound works with 3 buffers. Playback must
  // therefore go by bufferCount and not by the count asked for.
  for (int index = 1; index < count && index < kSoundMaxBuffers; ++index) {
    if (SoundBuf_Duplicate(&sound->buffers[index], &sound->buffers[0]) != 0) break;
    sound->bufferCount = index + 1;
  }
  sound->isStream = 0;
  return 0;
}

unsigned char* Sound_MakeWaveImage(const WaveFormatEx* format, int formatSize, const void* data, int dataSize,
                                   int* imageSize) {
  // The 28 bytes are 12 for RIFF, size and WAVE, 8 for the fmt chunk header and 8 for the data
  // chunk header. A 16-byte format with 1000 bytes of data gives 1044, and the RIFF size field
  // holds 1036 because it leaves out its own first 8 bytes.
  const int total = formatSize + dataSize + 28;
  auto image = static_cast<unsigned char*>(DV_ALLOC(static_cast<size_t>(total)));
  if (image == nullptr) {
    Log_AddUtf16(u"仮WAVEファイルイメージ用のメモリ確保に失敗しました\n");
    return nullptr;
  }
  unsigned char* at = image;
  std::memcpy(at, "RIFF", 4);
  PutLe32(at + 4, static_cast<uint32_t>(total - 8));
  std::memcpy(at + 8, "WAVE", 4);
  std::memcpy(at + 12, "fmt ", 4);
  PutLe32(at + 16, static_cast<uint32_t>(formatSize));
  at += 20;
  std::memcpy(at, format, static_cast<size_t>(formatSize));
  at += formatSize;
  std::memcpy(at, "data", 4);
  PutLe32(at + 4, static_cast<uint32_t>(dataSize));
  if (dataSize > 0) std::memcpy(at + 8, data, static_cast<size_t>(dataSize));
  if (imageSize != nullptr) *imageSize = total;
  return image;
}

int Sound_CopyPcmToBuffers(SoundHandleData* sound) {
  for (int index = 0; index < sound->bufferCount; ++index) {
    SoundBufferData* buffer = &sound->buffers[index];
    void* part1 = nullptr;
    void* part2 = nullptr;
    int length1 = 0, length2 = 0;
    // An empty sound has nothing to lock and counts as success.
    if (sound->pcmSize == 0) continue;
    if (SoundBuf_Lock(buffer, 0, sound->pcmSize, &part1, &length1, &part2, &length2) != 0) {
      Log_AddUtf16(u"サウンドデータの転送に失敗しました_1");
      return -1;
    }
    auto pcm = static_cast<const unsigned char*>(sound->pcm);
    std::memcpy(part1, pcm, static_cast<size_t>(length1));
    // A lock may hand the range back in two pieces; the second continues the PCM where the first
    // ended.
    if (part2 != nullptr && length2 > 0) std::memcpy(part2, pcm + length1, static_cast<size_t>(length2));
    if (SoundBuf_Unlock(buffer, part1, length1, part2, length2) != 0) {
      Log_AddUtf16(u"サウンドデータの転送に失敗しました_2");
      return -1;
    }
  }
  return 0;
}

HandleId Sound_Duplicate(HandleId handle, int bufferCount) {
  SoundHandleData* source = Sound_GetRecord(handle);
  // Fewer than one buffer would leave a sound that divides by zero when it rotates.
  if (source == nullptr || source->isStream || bufferCount < 1) return -1;
  if (bufferCount > kSoundMaxBuffers) bufferCount = kSoundMaxBuffers;
  HandleId copy = Sound_CreateHandle(source->keepOnDeleteAll, nullptr);
  if (copy == -1) return -1;
  SoundHandleData* sound = LookupNoWait(copy);
  source = LookupNoWait(handle);
  sound->format = source->format;
  sound->pcm = source->pcm;
  sound->pcmSize = source->pcmSize;
  sound->pcmReferenceCount = source->pcmReferenceCount;
  // Raised before the steps that can fail, so that deleting the copy on those paths gives back
  // exactly this reference and leaves the source's PCM alive.
  if (sound->pcmReferenceCount != nullptr) *sound->pcmReferenceCount += 1;
  if (Sound_SetupBuffers(&sound->format, sound->pcmSize, 0, bufferCount, copy, handle, nullptr) != 0) {
    Log_AddUtf16(u"複製サウンドの DirectSoundBuffer の作成に失敗しました\n");
    Handle_Delete(copy);
    return -1;
  }
  sound->frequency = static_cast<int>(sound->format.samplesPerSecond);
  if (Sound_CopyPcmToBuffers(sound) != 0) {
    Handle_Delete(copy);
    return -1;
  }
  return copy;
}

unsigned char* Sound_ReadStreamAll(const StreamFunctions* functions, void* stream, int64_t* size,
                                   int* allocFailed) {
  if (allocFailed != nullptr) *allocFailed = 0;
  if (functions->Seek(stream, 0, 2) != 0) return nullptr;
  const int64_t total = functions->Tell(stream);
  if (total < 0 || functions->Seek(stream, 0, 0) != 0) return nullptr;
  // An empty stream still gets a one-byte block, so null is left to mean failure and *size is 0.
  auto bytes = static_cast<unsigned char*>(DV_ALLOC(total > 0 ? static_cast<size_t>(total) : 1));
  if (bytes == nullptr) {
    if (allocFailed != nullptr) *allocFailed = 1;
    return nullptr;
  }
  // A short read counts as failure; a partly filled block is not handed out.
  if (total > 0 && functions->Read(bytes, 1, static_cast<size_t>(total), stream) != total) {
    DV_FREE(bytes);
    return nullptr;
  }
  *size = total;
  return bytes;
}

// ---- Settings ----

int Sound_SetStorageType(int type) {
  if (type < 0 || type > 3) return -1;
  // Type 1 has no form of its own and is stored as 0. A type outside 0 to 3 returns -1 and leaves
  // the setting as it was.
  systemState.storageType = type == 1 ? 0 : type;
  return 0;
}

int Sound_GetStorageType() { return systemState.storageType; }

int Sound_SetIgnoreLoopTags(int flag) {
  systemState.ignoreLoopTags = flag;
  return 0;
}

void Sound_InitLoadParams(SoundLoadParams* params) {
  *params = SoundLoadParams{};
  params->keepOnDeleteAll = 0;
  // The global settings are copied at this moment. A queued load carries these parameters with it,
  // so a later change of the settings does not reach it.
  params->storageType = systemState.storageType;
  // Equal start and end mean that no loop was given, which lets the loader look for one in the
  // data.
  params->loopStartSamples = 0;
  params->loopEndSamples = 0;
  params->ignoreLoop = systemState.ignoreLoopTags;
  params->decoderOffMask = 0;
  params->oggSampleWidth = 2;
  params->movieAudio = 0;
}

}  // namespace DiVod
