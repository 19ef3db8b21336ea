/*
 * Turns sound files and memory images into Sound handles, at once or through a queued job.
 * LoadFileCore and LoadSoundMemByMemImageBase choose between a memory sound, decoded whole, and a
 * stream; a loop, a long playing time or a failure to get memory or buffers leads to the stream.
 * Stream loads pass through AddSreamSound, which opens a decoder on the chunk's source and sizes
 * the ring from the first chunk, and then StreamSound_Start. The handle exists before its data is
 * loaded, so a failed load has to delete it: the entry points do this for handles they made, and
 * FinishJob does it for queued loads. Sound_ConvertToStream rebuilds a finished memory sound as a
 * stream under the same handle.
 */
#include "media/sound/sound_load.h"

#include <cstring>
#include <cwchar>
#include <memory>

#include "media/base/base_functions.h"
#include "media/base/char_code.h"
#include "media/base/code_conversion.h"
#include "media/base/log.h"
#include "media/base/memory.h"
#include "media/sound/sound_loop_file.h"
#include "media/sound/sound_playback.h"
#include "media/sound/sound_stream.h"
#include "media/system/system_core.h"

namespace DiVod {

namespace {
// Counted in wchar_t units; the path calls below are given sizeof of the array, which is in bytes.
constexpr int kFullPathUnits = 2048;
// Ring lengths in 1/256 s: 13 seconds for a chunk read from its file, 1 second otherwise.
constexpr int64_t kLongRing256ths = 3328;
constexpr int64_t kShortRing256ths = 256;

// OpenDecoder hands its zeroed block to this owner before set-up runs, so initialized tells
// whether there is a decoder to close. The block itself is freed either way.
struct DecoderDeleter {
  void operator()(SoundConvertData* data) const {
    if (data->initialized) SoundConvert_Close(data);
    DV_FREE(data);
  }
};
using DecoderPtr = std::unique_ptr<SoundConvertData, DecoderDeleter>;

struct MemStreamCloser {
  void operator()(MemStream* stream) const { MemStream_Close(stream); }
};
using MemStreamPtr = std::unique_ptr<MemStream, MemStreamCloser>;

struct BlockFree {
  void operator()(void* block) const { DV_FREE(block); }
};
using BlockPtr = std::unique_ptr<unsigned char, BlockFree>;

// Equal ends, such as the default 0 and 0, mean no loop. The order is not looked at here: 500 and
// 100 count as a loop for the choice of storage, and ApplyLoop then passes over them.
bool HasLoop(const SoundLoadParams& params) { return params.loopStartSamples != params.loopEndSamples; }

// The decoder keeps reading from the stream, so the stream must outlive it. Callers declare the
// stream first, and locals are destroyed in reverse order, which closes the decoder before its
// stream.
DecoderPtr OpenDecoder(const SoundLoadParams& params, const StreamFunctions* functions, void* stream) {
  auto data = static_cast<SoundConvertData*>(DV_ALLOC_ZERO(sizeof(SoundConvertData)));
  if (data == nullptr) return nullptr;
  DecoderPtr decoder(data);
  if (SoundConvert_Setup(decoder.get(), functions, stream, params.decoderOffMask, params.oggSampleWidth,
                         params.movieAudio) != 0) {
    return nullptr;
  }
  return decoder;
}

// Step 7 of every load: a loop of the parameters becomes the loop point and loop-start position.
void ApplyLoop(const SoundLoadParams& params, HandleId handle, AsyncLoadData* asyncJob) {
  if (!HasLoop(params) || params.ignoreLoop || !(params.loopStartSamples < params.loopEndSamples)) return;
  // The names cross here: the first sample of the loop goes in as the loop point and its end as
  // the loop-start position. A loop from 1000 to 50000 passes 1000 to the first setter and 50000
  // to the second.
  Sound_SetLoopPointSamplesCore(params.loopStartSamples, handle, asyncJob);
  Sound_SetLoopStartSamplesCore(params.loopEndSamples, handle, asyncJob);
}

// A memory sound of the PCM; -1 when its buffers cannot be made (*buffersFailed set: the caller
// streams instead) or the PCM cannot be handed over.
int MakeMemorySound(HandleId handle, const WaveFormatEx& format, BlockPtr pcm, int pcmSize, int bufferCount,
                    AsyncLoadData* asyncJob, bool* buffersFailed) {
  *buffersFailed = false;
  if (Sound_SetupBuffers(&format, pcmSize, 0, bufferCount, handle, -1, asyncJob) != 0) {
    *buffersFailed = true;
    return -1;
  }
  SoundHandleData* sound = Sound_GetRecord(handle, asyncJob);
  if (sound == nullptr) return -1;
  sound->frequency = static_cast<int>(format.samplesPerSecond);
  // The counter is allocated before the PCM is handed over. If that fails, the BlockPtr still owns
  // the PCM and frees it, and the record does not end up with PCM but no counter.
  auto count = static_cast<int*>(DV_ALLOC(sizeof(int)));
  if (count == nullptr) {
    Log_AddUtf16(u"サウンドデータの参照数を保存するメモリ領域の確保に失敗しました");
    return -1;
  }
  *count = 1;
  sound->format = format;
  sound->pcm = pcm.release();
  sound->pcmSize = pcmSize;
  sound->pcmReferenceCount = count;
  // The record owns the PCM from here on, so after a failed copy the block is released when the
  // caller deletes the handle.
  return Sound_CopyPcmToBuffers(sound);
}

// A buffer set that failed half-way leaves no buffer behind, so the handle can stream instead.
void DropBuffers(HandleId handle, AsyncLoadData* asyncJob) {
  SoundHandleData* sound = Sound_GetRecord(handle, asyncJob);
  if (sound == nullptr) return;
  for (SoundBufferData& buffer : sound->buffers) {
    if (buffer.valid) SoundBuf_Terminate(&buffer);
  }
  sound->bufferCount = 0;
}

int AddStreamMemory(const SoundLoadParams& params, HandleId handle, const void* image, int64_t size,
                    int storageType, AsyncLoadData* asyncJob) {
  // The memory stream takes a 32-bit size, so a larger value would be cut short by the cast.
  if (size < 0 || size > 0xFFFFFFFFLL) return -1;
  MemStreamPtr stream(MemStream_Open(image, static_cast<uint32_t>(size)));
  if (stream == nullptr) return -1;
  int callerMayClose = 0;  // a memory chunk copies its bytes, so the stream closes here
  // Type 3 would leave the chunk reading the local stream, which closes when this function
  // returns. Type 2 makes the chunk copy the bytes instead, so the caller's image may go as well.
  const int type = storageType == SoundStorage_StreamFile ? SoundStorage_StreamMemory : storageType;
  if (AddSreamSound(&params, File_GetMemStreamFunctions(), stream.get(), 0, handle, type, &callerMayClose, -1,
                    asyncJob) != 0) {
    return -1;
  }
  SoundHandleData* sound = Sound_GetRecord(handle, asyncJob);
  return sound != nullptr ? StreamSound_Start(sound, asyncJob) : -1;
}

// Gives the ring size in bytes, rounded up to whole blocks so that a sample is not split at the
// ring's end. At 176400 bytes per second the short ring is 176400 bytes and the long one 176400 *
// 3328 / 256 = 2293200. With a block of 4, an amount of 10 bytes becomes 4 * (13 / 4) = 12.
int64_t RingBytes(const WaveFormatEx& format, int longBuffer) {
  const int64_t align = format.blockAlign;
  const int64_t perSecondParts =
      static_cast<int64_t>(format.averageBytesPerSecond) * (longBuffer ? kLongRing256ths : kShortRing256ths) / 256;
  return align * ((perSecondParts + align - 1) / align);
}

// Compares the whole struct byte by byte, so formats must agree in every field and not just in
// rate, width and channels. AddSreamSound zeroes its struct before the decoder fills it, which
// keeps unset bytes equal.
bool SameFormat(const WaveFormatEx& a, const WaveFormatEx& b) { return Mem_Compare(&a, &b, sizeof(a)) == 0; }

// Sets the chunk up on its source by the storage type: type 3 reads the caller's stream, the
// others keep their own image (type 0 a WAVE image of the decoded PCM) under a memory stream.
int OpenChunkSource(const SoundLoadParams& params, StreamChunk* chunk, const StreamFunctions* functions,
                    void* stream, int storageType, int* outCallerMayClose) {
  if (storageType == SoundStorage_StreamFile) {
    // The chunk reads the caller's stream for as long as it lives, so success reports that the
    // caller must not close it. After a failure the stream remains the caller's to close.
    chunk->functions = *functions;
    chunk->stream = stream;
    if (SoundConvert_Setup(&chunk->decoder, functions, stream, params.decoderOffMask, params.oggSampleWidth,
                           params.movieAudio) != 0) {
      Log_AddUtf16(u"音声データのオープンに失敗しました");
      return -1;
    }
    chunk->decoderOpen = 1;
    *outCallerMayClose = 0;
    return 0;
  }
  int64_t size = 0;
  int allocFailed = 0;
  BlockPtr bytes(Sound_ReadStreamAll(functions, stream, &size, &allocFailed));
  if (bytes == nullptr) {
    if (allocFailed) Log_AddUtf16(u"ストリームの読み込みに必要なメモリの確保に失敗しました");
    Log_AddUtf16(u"音声データの読み込みに失敗しました");
    return -1;
  }
  // Type 0 decodes the source once and keeps the result as a WAVE image, so that playing it reads
  // plain PCM. Type 2 skips this and keeps the source bytes as they are, to be decoded during
  // playback.
  if (storageType == SoundStorage_Memory) {
    MemStreamPtr raw(MemStream_Open(bytes.get(), static_cast<uint32_t>(size)));
    DecoderPtr decoder = raw != nullptr ? OpenDecoder(params, File_GetMemStreamFunctions(), raw.get()) : nullptr;
    void* pcm = nullptr;
    int32_t pcmSize = 0;
    WaveFormatEx format{};
    if (decoder == nullptr || SoundConvert_ConvertWhole(decoder.get(), &format, &pcm, &pcmSize) != 0) {
      Log_AddUtf16(u"音声データの変換に失敗しました");
      return -1;
    }
    BlockPtr pcmBlock(static_cast<unsigned char*>(pcm));
    int imageSize = 0;
    bytes.reset(Sound_MakeWaveImage(&format, sizeof(format), pcmBlock.get(), pcmSize, &imageSize));
    if (bytes == nullptr) return -1;
    size = imageSize;
  }
  chunk->imageSize = size;
  chunk->stream = MemStream_Open(bytes.get(), static_cast<uint32_t>(size));
  if (chunk->stream == nullptr) {
    Log_AddUtf16(u"音声データのオープンに失敗しました");
    return -1;
  }
  chunk->ownsMemoryStream = 1;
  // The table is copied into the chunk before set-up, so the decoder is given a pointer that lasts
  // as long as the chunk does.
  chunk->functions = *File_GetMemStreamFunctions();
  if (SoundConvert_Setup(&chunk->decoder, &chunk->functions, chunk->stream, params.decoderOffMask,
                         params.oggSampleWidth, params.movieAudio) != 0) {
    // Closed here because bytes frees the image on return and the stream must not outlast it.
    // Clearing the pointer and the flag keeps ResetChunk from closing it again.
    MemStream_Close(chunk->stream);
    chunk->stream = nullptr;
    chunk->ownsMemoryStream = 0;
    Log_AddUtf16(u"音声データのオープンに失敗しました");
    return -1;
  }
  chunk->decoderOpen = 1;
  // The chunk takes over the image only once nothing more can fail; on the earlier returns the
  // BlockPtr frees it.
  chunk->image = bytes.release();
  *outCallerMayClose = 1;
  return 0;
}

// Undoes a refused chunk so that its slot can be used again. A type 3 stream is left open, because
// after a failed add the caller still owns it.
void ResetChunk(StreamChunk* chunk) {
  if (chunk->decoderOpen) SoundConvert_Close(&chunk->decoder);
  if (chunk->ownsMemoryStream && chunk->stream != nullptr) MemStream_Close(chunk->stream);
  DV_FREE(chunk->image);
  std::memset(static_cast<void*>(chunk), 0, sizeof(*chunk));
}

// ---- Queued loads ----

// The load parameters a job carries first.
SoundLoadParams GetParams(const unsigned char* parameters, int* offset) {
  SoundLoadParams params;
  Sound_InitLoadParams(&params);
  int size = 0;
  const void* packed = ASyncLoad_GetBlock(parameters, offset, &size);
  // A block of another size is ignored and the defaults set above stand.
  if (packed != nullptr && size == static_cast<int>(sizeof(params))) std::memcpy(&params, packed, sizeof(params));
  return params;
}

// The end of every queued load: the result in the header, the load ended, a failure deleted.
int FinishJob(HandleId handle, int result, AsyncLoadData* job) {
  // Passing the job makes the lookup skip the wait for this very load. The result is written
  // before the load is ended, so a thread that was waiting on the handle finds it in place.
  // Deletion comes last, and a waiter that looks the handle up after it gets null.
  if (SoundHandleData* sound = Sound_GetRecord(handle, job)) sound->header.resultWord = result;
  Handle_EndPendingLoad(handle);
  if (result < 0) Handle_Delete(handle);
  return result;
}

// Reads the fields in the order in which Sound_LoadMemImage packs them: parameters, handle, image,
// size, buffer count, union handle. Each read moves offset on, so a change on one side has to be
// made on the other too.
int MemImageJob(AsyncLoadData* job) {
  const unsigned char* parameters = ASyncLoad_Parameters(job);
  int offset = 0;
  const SoundLoadParams params = GetParams(parameters, &offset);
  const HandleId handle = ASyncLoad_GetInt(parameters, &offset);
  const void* image = ASyncLoad_GetPointer(parameters, &offset);
  const int64_t size = ASyncLoad_GetInt64(parameters, &offset);
  const int bufferCount = ASyncLoad_GetInt(parameters, &offset);
  const HandleId unionHandle = ASyncLoad_GetInt(parameters, &offset);
  return FinishJob(handle, LoadSoundMemByMemImageBase(&params, handle, image, size, bufferCount, unionHandle, job),
                   job);
}

int LoadFileCore(SoundLoadParams params, HandleId handle, const wchar_t* path, int bufferCount,
                 AsyncLoadData* asyncJob);

// The read order mirrors the packing in Sound_LoadFileW. A missing path gives -1, which makes
// FinishJob delete the handle.
int FileJob(AsyncLoadData* job) {
  const unsigned char* parameters = ASyncLoad_Parameters(job);
  int offset = 0;
  const SoundLoadParams params = GetParams(parameters, &offset);
  const HandleId handle = ASyncLoad_GetInt(parameters, &offset);
  const wchar_t* path = ASyncLoad_GetString(parameters, &offset);
  const int bufferCount = ASyncLoad_GetInt(parameters, &offset);
  ASyncLoad_GetInt(parameters, &offset);  // the union handle: always -1
  return FinishJob(handle, path != nullptr ? LoadFileCore(params, handle, path, bufferCount, job) : -1, job);
}

// Returns a block the caller must free, or null. The file is closed before returning, whether the
// read worked or not.
unsigned char* ReadWholeFile(const wchar_t* path, int64_t* size) {
  void* stream = FileAccess_Open(path, 0, 1, 0);
  if (stream == nullptr) {
    Log_AddFormatUtf16(u"File Open Error : %s", path);
    return nullptr;
  }
  int allocFailed = 0;
  unsigned char* bytes = Sound_ReadStreamAll(File_GetStreamFunctions(), stream, size, &allocFailed);
  FileStream_Close(stream);
  if (allocFailed) Log_AddFormatUtf16(u"File Load : Memory Alloc Error : %s", path);
  return bytes;
}

int AddStreamFile(const SoundLoadParams& params, HandleId handle, const wchar_t* path, int storageType,
                  AsyncLoadData* asyncJob) {
  void* stream = FileAccess_Open(path, 0, 1, 0);
  if (stream == nullptr) {
    Log_AddFormatUtf16(u"Sound File Open Error : %s", path);
    return -1;
  }
  int callerMayClose = 0;
  if (AddSreamSound(&params, File_GetStreamFunctions(), stream, 0, handle, storageType, &callerMayClose, -1,
                    asyncJob) != 0) {
    // A failed add has not taken the stream, so it is closed here.
    Log_AddFormatUtf16(u"Sound File Setup Error : %s", path);
    FileStream_Close(stream);
    return -1;
  }
  SoundHandleData* sound = Sound_GetRecord(handle, asyncJob);
  if (sound == nullptr) return -1;
  // Types 0 and 2 copied what they need, so the file can close now. Type 3 goes on reading it; the
  // mark on the chunk just added tells CloseChunk to close the file when the handle is deleted.
  if (callerMayClose) {
    FileStream_Close(stream);
  } else {
    sound->stream.openedByLoader[sound->stream.chunkCount - 1] = 1;
  }
  return StreamSound_Start(sound, asyncJob);
}

int LoadFileCore(SoundLoadParams params, HandleId handle, const wchar_t* path, int bufferCount,
                 AsyncLoadData* asyncJob) {
  if (bufferCount > kSoundMaxBuffers) bufferCount = kSoundMaxBuffers;
  // A loop file is consulted only when the caller gave no loop and loops are not ignored, so
  // explicit parameters win over it.
  if (!HasLoop(params) && !params.ignoreLoop) {
    int loopStart = 0, loopEnd = 0;
    if (Sound_ReadLoopFile(path, &loopStart, &loopEnd) == 0) {
      params.loopStartSamples = loopStart;
      params.loopEndSamples = loopEnd;
      // A looped sound has to be a stream, since the loop point belongs to a chunk. Type 2
      // replaces 0, while a type 3 request stays with the file.
      if (params.storageType == SoundStorage_Memory) params.storageType = SoundStorage_StreamMemory;
    }
  }
  if (params.storageType == SoundStorage_Memory) {
    int64_t size = 0;
    BlockPtr image(ReadWholeFile(path, &size));
    if (image == nullptr) {
      Log_AddFormatUtf16(u"Sound File Load Error : %s", path);
      return -1;
    }
    // The image is freed when this block ends. That works because the load either decodes it or
    // copies it into a chunk. The loop is also applied inside this call, which is why this branch
    // returns without ApplyLoop.
    if (LoadSoundMemByMemImageBase(&params, handle, image.get(), size, bufferCount, -1, asyncJob) < 0) {
      Log_AddFormatUtf16(u"Sound File Setup Error : %s", path);
      return -1;
    }
    return 0;
  }
  if (AddStreamFile(params, handle, path, params.storageType, asyncJob) != 0) return -1;
  ApplyLoop(params, handle, asyncJob);
  return 0;
}

// Looks at the last three characters and folds A to Z alone, so "BGM.Wav" matches and a path
// shorter than three characters does not.
bool EndsWithWav(const wchar_t* path) {
  const size_t length = std::wcslen(path);
  if (length < 3) return false;
  const wchar_t* tail = path + length - 3;
  auto lower = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; };
  return lower(tail[0]) == L'w' && lower(tail[1]) == L'a' && lower(tail[2]) == L'v';
}
}  // namespace

// ---- Memory images ----

int LoadSoundMemByMemImageBase(const SoundLoadParams* paramsIn, HandleId handle, const void* image, int64_t size,
                               int bufferCount, HandleId, AsyncLoadData* asyncJob) {
  // A local copy, because the steps below may change the storage type and the loop while the
  // caller's parameters must stay as they were.
  SoundLoadParams params = *paramsIn;
  if (params.storageType == SoundStorage_Memory && HasLoop(params) && !params.ignoreLoop) {
    params.storageType = SoundStorage_StreamMemory;
  }
  if (params.storageType == SoundStorage_Memory) {
    if (size < 0 || size > 0xFFFFFFFFLL) return -1;
    MemStreamPtr stream(MemStream_Open(image, static_cast<uint32_t>(size)));
    DecoderPtr decoder = stream != nullptr ? OpenDecoder(params, File_GetMemStreamFunctions(), stream.get()) : nullptr;
    if (decoder == nullptr) {
      Log_AddUtf16(u"音声ファイルのＰＣＭへの変換に失敗しました");
      return -1;
    }
    // Loop tags and length decide first, from the decoder alone: only what stays a memory sound
    // is decoded.
    if (!HasLoop(params) && !params.ignoreLoop) {
      int64_t loopStart = -1, loopEnd = -1;
      SoundConvert_GetLoopArea(decoder.get(), &loopStart, &loopEnd);
      // Both ends start at -1 and must come back non-negative. If the decoder reports just one of
      // them, the sound is treated as having no loop.
      if (loopStart >= 0 && loopEnd >= 0) {
        params.loopStartSamples = loopStart;
        params.loopEndSamples = loopEnd;
        params.storageType = SoundStorage_StreamMemory;
      }
    }
    WaveFormatEx format{};
    SoundConvert_GetFormat(decoder.get(), &format);
    // The rate is tested first because it is the divisor. The division gives whole seconds, so a
    // sound stays in memory until it is a full second past the limit: at 176400 bytes per second,
    // a limit of L seconds is exceeded once the total reaches (L + 1) * 176400 bytes.
    if (params.storageType == SoundStorage_Memory && format.averageBytesPerSecond != 0 &&
        SoundConvert_GetTotalBytes(decoder.get()) / format.averageBytesPerSecond > kSoundMemoryLimitSeconds) {
      params.storageType = SoundStorage_StreamMemory;
    }
    if (params.storageType == SoundStorage_Memory) {
      void* pcm = nullptr;
      int32_t pcmSize = 0;
      if (SoundConvert_ConvertWhole(decoder.get(), &format, &pcm, &pcmSize) != 0) {
        // No room for the whole PCM: it can still stream.
        Log_AddUtf16(u"音声ファイルを格納するメモリ領域の確保に失敗しました");
        params.storageType = SoundStorage_StreamMemory;
      } else {
        // The PCM is complete, so the decoder is closed before the buffers are made.
        decoder.reset();
        bool buffersFailed = false;
        if (MakeMemorySound(handle, format, BlockPtr(static_cast<unsigned char*>(pcm)), pcmSize, bufferCount,
                            asyncJob, &buffersFailed) == 0) {
          ApplyLoop(params, handle, asyncJob);
          return 0;
        }
        // Only missing buffers lead on to streaming. After the other failures the record may
        // already own the PCM, so the load fails and the handle is left to be deleted.
        if (!buffersFailed) return -1;
        // Buffers must be gone before the stream sets up its ring in buffer 0. The chunk count is
        // still 0, so AddSreamSound then treats the record as new.
        DropBuffers(handle, asyncJob);
        params.storageType = SoundStorage_StreamMemory;
      }
    }
  }
  // Streaming starts again from the original image with a stream of its own, so nothing the
  // attempt above read or decoded affects it.
  if (AddStreamMemory(params, handle, image, size, params.storageType, asyncJob) != 0) return -1;
  ApplyLoop(params, handle, asyncJob);
  return 0;
}

// Loads an image into a new handle or into the one given. When the call itself fails, it deletes
// the handle only if it made it. Once a load is queued, FinishJob deletes the handle on failure,
// whoever made it.
HandleId Sound_LoadMemImage(const SoundLoadParams* params, int createFlag, HandleId handle, const void* image,
                            int64_t size, int bufferCount, HandleId unionHandle, int asyncOn,
                            AsyncLoadData* asyncJob) {
  if (createFlag) {
    handle = Sound_CreateHandle(params->keepOnDeleteAll, asyncJob);
    if (handle == -1) return -1;
  }
  if (asyncOn) {
    auto pack = [&](unsigned char* buffer, int* offset) {
      if (ASyncLoad_PutBlock(buffer, offset, params, sizeof(*params)) != 0) return -1;
      ASyncLoad_PutInt(buffer, offset, handle);
      // The job receives the address and not the bytes, so the image must stay in place until the
      // queued load has ended.
      ASyncLoad_PutPointer(buffer, offset, image);
      ASyncLoad_PutInt64(buffer, offset, size);
      ASyncLoad_PutInt(buffer, offset, bufferCount);
      ASyncLoad_PutInt(buffer, offset, unionHandle);
      return 0;
    };
    // The handle is returned while its load may still be pending; Sound_GetRecord completes or
    // waits for the load on first use.
    if (ASyncLoad_QueuePacked(handle, MemImageJob, pack) == 0) return handle;
    if (createFlag) Handle_Delete(handle);
    return -1;
  }
  if (LoadSoundMemByMemImageBase(params, handle, image, size, bufferCount, unionHandle, asyncJob) < 0) {
    if (createFlag) Handle_Delete(handle);
    return -1;
  }
  return handle;
}

// Refuses a buffer count above kSoundMaxBuffers, whereas LoadFileCore lowers it to that maximum.
HandleId Sound_Load(const void* image, int64_t size, int bufferCount, HandleId unionHandle) {
  if (Sound_GetSystemState()->started == 0) return -1;
  // Fewer than one buffer would leave a sound that divides by zero when it rotates.
  if (image == nullptr || size <= 0 || bufferCount < 1 || bufferCount > kSoundMaxBuffers) return -1;
  SoundLoadParams params;
  Sound_InitLoadParams(&params);
  return Sound_LoadMemImage(&params, 1, -1, image, size, bufferCount, unionHandle, System_IsAsyncLoadOn(), nullptr);
}

// ---- Files ----

HandleId Sound_LoadFileW(const SoundLoadParams* params, const wchar_t* path, int bufferCount, HandleId unionHandle,
                         int asyncOn, AsyncLoadData* asyncJob) {
  HandleId handle = Sound_CreateHandle(params->keepOnDeleteAll, asyncJob);
  if (handle == -1) return -1;
  wchar_t fullPath[kFullPathUnits];
  // The path is resolved before queuing, so a relative path refers to the directory current at the
  // call and not at the time the job runs.
  if (File_ToFullPathW(path, fullPath, sizeof(fullPath), nullptr) < 0) {
    Handle_Delete(handle);
    return -1;
  }
  if (asyncOn) {
    auto pack = [&](unsigned char* buffer, int* offset) {
      if (ASyncLoad_PutBlock(buffer, offset, params, sizeof(*params)) != 0) return -1;
      ASyncLoad_PutInt(buffer, offset, handle);
      if (ASyncLoad_PutString(buffer, offset, fullPath) != 0) return -1;
      ASyncLoad_PutInt(buffer, offset, bufferCount);
      ASyncLoad_PutInt(buffer, offset, unionHandle);
      return 0;
    };
    if (ASyncLoad_QueuePacked(handle, FileJob, pack) == 0) return handle;
    Handle_Delete(handle);
    return -1;
  }
  if (LoadFileCore(*params, handle, fullPath, bufferCount, asyncJob) < 0) {
    // The handle was made by this call, so a failure can delete it without a flag to check.
    Handle_Delete(handle);
    return -1;
  }
  return handle;
}

HandleId Sound_LoadBgmW(const wchar_t* path) {
  if (Sound_GetSystemState()->started == 0 || path == nullptr) return -1;
  SoundLoadParams params;
  Sound_InitLoadParams(&params);
  // A WAVE file streams from the file with the long ring; anything else from a memory copy.
  params.storageType = EndsWithWav(path) ? SoundStorage_StreamFile : SoundStorage_StreamMemory;
  return Sound_LoadFileW(&params, path, 1, -1, System_IsAsyncLoadOn(), nullptr);
}

// Converts the path from the library's narrow code to UTF-16, which is what wchar_t holds on
// Windows, and leaves the check that the module has started to Sound_LoadBgmW.
HandleId Sound_LoadBgm(const char* path) {
  if (path == nullptr) return -1;
  wchar_t widePath[kFullPathUnits];
  if (CharCode_ConvertString(path, -1, Base_GetNarrowCharCode(), widePath, sizeof(widePath), kCharCodeUtf16Le) <= 0)
    return -1;
  return Sound_LoadBgmW(widePath);
}

// ---- Chunks ----

int AddSreamSound(const SoundLoadParams* params, const StreamFunctions* functions, void* stream, int repeatCount,
                  HandleId handle, int storageType, int* outCallerMayClose, HandleId, AsyncLoadData* asyncJob) {
  SoundHandleData* sound = Sound_GetRecord(handle, asyncJob);
  if (sound == nullptr || functions == nullptr || stream == nullptr) return -1;
  SoundStreamState& state = sound->stream;
  // These checks apply to later chunks. The sound must then be a stream, must not be playing and
  // must have a slot left out of kSoundMaxChunks.
  if (state.chunkCount > 0) {
    if (!sound->isStream) {
      Log_AddUtf16(u"ストリーム風サウンドではないサウンドデータが渡されました in AddSreamSound\n");
      return -1;
    }
    if (SoundBuf_CheckPlay(&sound->buffers[0]) == 1) {
      Log_AddUtf16(u"既に再生中のストリームサウンドデータにデータを追加しようとしました\n");
      return -1;
    }
    if (state.chunkCount >= kSoundMaxChunks) {
      Log_AddUtf16(u"ストリーム風サウンドの制御データ領域がいっぱいです\n");
      return -1;
    }
  }
  StreamChunk* chunk = &state.chunks[state.chunkCount];
  std::memset(static_cast<void*>(chunk), 0, sizeof(*chunk));
  chunk->storageType = storageType;
  chunk->loopStart = -1;
  // The caller may already have read from the stream, so decoding starts from a known position.
  functions->Seek(stream, 0, 0);
  // Remembered so that a refused chunk leaves the record as it was. The flag has to be set before
  // the first chunk's ring is sized below.
  const int wasLong = state.longBuffer;
  if (storageType == SoundStorage_StreamFile) state.longBuffer = 1;
  int callerMayClose = 0;
  if (OpenChunkSource(*params, chunk, functions, stream, storageType, &callerMayClose) != 0) {
    // The new chunk lies beyond chunkCount until it is accepted, so deleting the handle would not
    // release it. Each failure from here on has to reset it.
    ResetChunk(chunk);
    state.longBuffer = wasLong;
    return -1;
  }
  WaveFormatEx format{};
  SoundConvert_GetFormat(&chunk->decoder, &format);
  if (state.chunkCount > 0) {
    if (!SameFormat(format, sound->format)) {
      ResetChunk(chunk);
      state.longBuffer = wasLong;
      Log_AddUtf16(u"フォーマットの違う音声データは同時に使うことは出来ません");
      return -1;
    }
  } else {
    sound->format = format;
    // The first chunk fixes the format and the ring for the whole sound. The size is worked out in
    // 64 bits and must fit an int, because Sound_SetupBuffers takes one.
    const int64_t ring = RingBytes(format, state.longBuffer);
    if (format.blockAlign == 0 || ring <= 0 || ring > 0x7FFFFFFF ||
        Sound_SetupBuffers(&format, static_cast<int>(ring), 1, 1, handle, -1, asyncJob) != 0) {
      ResetChunk(chunk);
      state.longBuffer = wasLong;
      return -1;
    }
    state.ringSize = static_cast<int>(ring);
    sound->frequency = static_cast<int>(format.samplesPerSecond);
  }
  chunk->repeatCount = repeatCount;
  // From this point the chunk belongs to the record, and the delete callback closes it with the
  // others.
  state.chunkCount += 1;
  int64_t total = 0;
  // Adds up the length over the accepted chunks, in samples and without their repeats. With 4-byte
  // blocks, chunks of 176400 and 88200 bytes give 44100 + 22050 = 66150.
  for (int index = 0; index < state.chunkCount; ++index) {
    total += SoundConvert_GetTotalBytes(&state.chunks[index].decoder) / sound->format.blockAlign;
  }
  state.totalSamples = total;
  // Written on success alone; after a -1 the stream is still the caller's.
  if (outCallerMayClose != nullptr) *outCallerMayClose = callerMayClose;
  return 0;
}

int Sound_ConvertToStream(HandleId handle, AsyncLoadData* asyncJob) {
  SoundHandleData* sound = Sound_GetRecord(handle, asyncJob);
  if (sound == nullptr) return -1;
  if (sound->isStream) return 0;
  // The handle is deleted and made again under the same HandleId: a queued load's own handle
  // must not go away under it.
  if (asyncJob != nullptr) return -1;
  int imageSize = 0;
  // The image is made while the PCM still exists and before anything is changed, so a failure here
  // leaves the memory sound as it was.
  BlockPtr image(Sound_MakeWaveImage(&sound->format, sizeof(WaveFormatEx), sound->pcm, sound->pcmSize, &imageSize));
  if (image == nullptr) {
    Log_AddUtf16(u"ストリームサウンドハンドルの作成に失敗しました\n");
    return -1;
  }
  // Deleting the handle discards these settings, so they are read first and put back at the end.
  const int volume = sound->volume[0];
  const int64_t position = Sound_GetPositionBytes(handle);
  const int frequency = sound->frequency;
  const int pan = sound->pan;
  const int keep = sound->keepOnDeleteAll;
  Sound_Stop(handle);
  Handle_Delete(handle);
  // Asks for the same handle value, so that handles the program already holds stay good. If
  // another value comes back it is deleted and the conversion fails; by then the old sound is
  // gone.
  const HandleId made = Handle_Create(HandleType_Sound, 0, handle);
  SoundLoadParams params;
  Sound_InitLoadParams(&params);
  if (made != handle) {
    if (made != -1) Handle_Delete(made);
    Log_AddUtf16(u"ストリームサウンドハンドルの作成に失敗しました\n");
    return -1;
  }
  Sound_GetRecord(handle)->keepOnDeleteAll = keep;
  MemStreamPtr stream(MemStream_Open(image.get(), static_cast<uint32_t>(imageSize)));
  int callerMayClose = 0;
  // Storage type 0 makes the chunk build its own WAVE image, which is why the local stream and
  // image can be released right after.
  if (stream == nullptr || AddSreamSound(&params, File_GetMemStreamFunctions(), stream.get(), 0, handle,
                                         SoundStorage_Memory, &callerMayClose, -1, nullptr) != 0) {
    Handle_Delete(handle);
    Log_AddUtf16(u"ストリームサウンドハンドルの作成に失敗しました\n");
    return -1;
  }
  // The stream lies over the image, so it goes first.
  stream.reset();
  image.reset();
  // The setter takes the volume shifted up by 10000: a stored 0 is passed as 10000 and a stored
  // -600 as 9400.
  Sound_SetVolumeCentibels(volume + 10000, handle);
  // A new stream is already at its start, so a position of 0 needs no seek. A byte position
  // carries over because the image holds the same PCM in the same format.
  if (position > 0) Sound_SetPositionBytes(position, handle);
  Sound_SetFrequency(frequency, handle);
  Sound_SetPan(pan, handle);
  return 0;
}

}  // namespace DiVod
