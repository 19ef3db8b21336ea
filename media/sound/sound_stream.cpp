#include "media/sound/sound_stream.h"

#include <cstring>

#include "media/sound/sound_playback.h"

namespace DiVod {

namespace {
// Fill lengths in 1/256 s (prime) and 1/512 s (target) for the short and the long ring.
constexpr int64_t kPrimeShort256ths = 192;
constexpr int64_t kPrimeLong256ths = 3264;
constexpr int64_t kTargetShort512ths = 192;
constexpr int64_t kTargetLong512ths = 6144;

int Forward(int from, int to, int ring) {
  int distance = to - from;
  if (distance < 0) distance += ring;
  return distance;
}

// The cursor lies in the span from `from` forward to `to` (to excluded).
bool InSpan(int cursor, int from, int to, int ring) { return Forward(from, cursor, ring) < Forward(from, to, ring); }

int PlayCursor(SoundHandleData* sound) {
  int cursor = 0;
  SoundBuf_GetCurrentPosition(&sound->buffers[0], &cursor, nullptr);
  return cursor;
}

int NextOffset(const StreamFillCursor& fill, int ring) {
  return (fill.lockOffset + fill.written1 + fill.written2) % ring;
}

unsigned char SilenceByte(const WaveFormatEx& format) {
  // 8-bit data is padded with 127 (the mixer's table makes it -129, as it makes 128 +128).
  return format.bitsPerSample == 8 ? 127 : 0;
}

// Writes up to n bytes into the free room of the region, by the producer given; the bytes written.
template <typename Produce>
int64_t FillRegion(StreamFillCursor* fill, int64_t n, Produce produce) {
  int64_t total = 0;
  while (n > 0) {
    unsigned char* at;
    int room;
    int* written;
    if (fill->written1 < fill->length1) {
      at = fill->part1 + fill->written1;
      room = fill->length1 - fill->written1;
      written = &fill->written1;
    } else if (fill->part2 != nullptr && fill->written2 < fill->length2) {
      at = fill->part2 + fill->written2;
      room = fill->length2 - fill->written2;
      written = &fill->written2;
    } else {
      break;
    }
    const int64_t want = n < room ? n : room;
    const int64_t got = produce(at, want);
    if (got <= 0) break;
    *written += static_cast<int>(got);
    total += got;
    n -= got;
    if (got < want) break;
  }
  return total;
}

int64_t Stream_CopyDecoded(SoundConvertData* decoder, StreamFillCursor* fill, int64_t n) {
  return FillRegion(fill, n, [decoder](unsigned char* at, int64_t want) { return SoundConvert_Run(decoder, at, want); });
}

int64_t WriteSilence(StreamFillCursor* fill, int64_t n, unsigned char silence) {
  return FillRegion(fill, n, [silence](unsigned char* at, int64_t want) {
    std::memset(at, silence, static_cast<size_t>(want));
    return want;
  });
}

void SeekCurrentChunk(SoundHandleData* sound) {
  SoundStreamState& state = sound->stream;
  StreamChunk& chunk = state.chunks[state.currentChunk];
  if (chunk.decoderOpen) SoundConvert_SeekSample(&chunk.decoder, state.readPosition / sound->format.blockAlign);
}

// Fills the region from the chunks in order, running each chunk end as it is met.
void FillFromChunks(SoundHandleData* sound, StreamFillCursor* fill, int64_t bytes, int playCursor) {
  SoundStreamState& state = sound->stream;
  const int64_t align = sound->format.blockAlign;
  while (bytes > 0 && !state.ending) {
    const int chunkIndex = state.currentChunk;
    StreamChunk& chunk = state.chunks[chunkIndex];
    int64_t n = bytes;
    if (chunk.loopStart >= 0 && state.readPosition + n > align * chunk.loopStart) {
      n = align * chunk.loopStart - state.readPosition;
      if (n < 0) n = 0;
    }
    const int64_t copied = n > 0 ? Stream_CopyDecoded(&chunk.decoder, fill, n) : 0;
    if (copied > 0) {
      state.readPosition += copied;
      bytes -= copied;
    } else {
      // A decoder that gives nothing counts as ended even when it does not say so: the ring
      // would otherwise replay stale data for ever.
      const int64_t before = fill->written1 + fill->written2;
      if (StreamSound_OnChunkEnd(sound, fill, playCursor) != 0) break;
      bytes -= (fill->written1 + fill->written2) - before;
      continue;
    }
    if (state.currentChunk == chunkIndex && chunk.loopStart >= 0 && state.readPosition >= align * chunk.loopStart) break;
  }
}

int64_t RoundDown(int64_t value, int64_t align) { return value - value % align; }

// The fill lengths of a ring, in bytes.
struct StreamRingLengths {
  int prime;   // written at start
  int trail;   // how far the boundary trails the write position
  int target;  // wanted ahead of the cursor after a shortfall
  int step;    // written per tick once the target is met
};

StreamRingLengths RingLengths(const SoundHandleData* sound) {
  const int64_t average = sound->format.averageBytesPerSecond;
  const int64_t align = sound->format.blockAlign > 0 ? sound->format.blockAlign : 1;
  const bool isLong = sound->stream.longBuffer != 0;
  const int64_t prime = average * (isLong ? kPrimeLong256ths : kPrimeShort256ths) / 256;
  StreamRingLengths lengths;
  lengths.prime = static_cast<int>(RoundDown(prime, align));
  lengths.trail = static_cast<int>((prime + align - 1) / align * align);
  lengths.target = static_cast<int>(RoundDown(average * (isLong ? kTargetLong512ths : kTargetShort512ths) / 512, align));
  lengths.step = static_cast<int>(RoundDown(average / 8, align));
  return lengths;
}

}  // namespace

SoundBufferData* StreamSound_GetBuffer(SoundHandleData* sound) {
  if (sound == nullptr || !sound->isStream || !sound->buffers[0].valid) return nullptr;
  return &sound->buffers[0];
}

int StreamSound_IsPlaying(SoundHandleData* sound) {
  if (sound->stoppedByPauseAll[0]) return sound->playingWhenPaused[0] != 0 ? 1 : 0;
  return SoundBuf_CheckPlay(&sound->buffers[0]) == 1 ? 1 : 0;
}

void StreamSound_Reset(SoundHandleData* sound) {
  SoundStreamState& state = sound->stream;
  state.readPosition = 0;
  state.playPosition = 0;
  state.currentChunk = 0;
  state.repeatsDone = 0;
  state.loopJumpPending = 0;
  state.allDone = 0;
  state.active = 0;
}

int StreamSound_Start(SoundHandleData* sound, AsyncLoadData* asyncJob) {
  SoundBufferData* ring = StreamSound_GetBuffer(sound);
  if (ring == nullptr) return 0;
  if (asyncJob == nullptr && SoundBuf_CheckPlay(ring) == 1) return 0;
  SoundTypeLockScope lock;
  SoundStreamState& state = sound->stream;
  if (state.active) return 0;
  SoundBuf_SetCurrentPosition(ring, 0);
  state.writePosition = kStreamNotPrimed;
  state.boundary = -1;
  state.lastCursor = 0;
  state.ending = 0;
  SeekCurrentChunk(sound);
  state.active = 1;
  StreamSound_Refill(sound);
  return 0;
}

int StreamSound_UpdatePosition(SoundHandleData* sound, int cursor) {
  SoundStreamState& state = sound->stream;
  if (!state.active || StreamSound_GetBuffer(sound) == nullptr) return 0;
  if (cursor < 0) cursor = PlayCursor(sound);
  if (cursor == state.lastCursor) return 0;
  const int ring = state.ringSize;
  if (state.loopJumpPending &&
      Forward(state.lastCursor, state.jumpOffset, ring) <= Forward(state.lastCursor, cursor, ring)) {
    state.playPosition = state.positionAfterJump + Forward(state.jumpOffset, cursor, ring);
    state.loopJumpPending = 0;
  } else {
    state.playPosition += Forward(state.lastCursor, cursor, ring);
  }
  state.lastCursor = cursor;
  return 0;
}

int StreamSound_OnChunkEnd(SoundHandleData* sound, StreamFillCursor* fill, int playCursor) {
  SoundStreamState& state = sound->stream;
  StreamChunk& chunk = state.chunks[state.currentChunk];
  const int64_t align = sound->format.blockAlign;
  state.repeatsDone += 1;
  if (chunk.repeatCount == kStreamLoopRepeat) {
    // One jump at a time: the next waits until the cursor has passed this one.
    if (state.loopJumpPending) return -1;
    state.readPosition = align * chunk.loopPoint;
    state.positionAfterJump = state.readPosition;
    state.loopJumpPending = 1;
    state.jumpOffset = NextOffset(*fill, state.ringSize);
  } else if (state.repeatsDone <= static_cast<int8_t>(chunk.repeatCount)) {
    state.readPosition = 0;
  } else {
    const bool last = state.currentChunk == state.chunkCount - 1;
    if (last && state.playType == SoundPlay_Loop && state.loopJumpPending) return -1;
    state.repeatsDone = 0;
    state.currentChunk += 1;
    if (state.currentChunk >= state.chunkCount) {
      state.allDone = 1;
      if (state.playType == SoundPlay_Loop) {
        state.currentChunk = 0;
        state.positionAfterJump = 0;
        state.loopJumpPending = 1;
        state.jumpOffset = NextOffset(*fill, state.ringSize);
        state.readPosition = 0;
      } else {
        state.currentChunk = state.chunkCount - 1;
        state.ending = 1;
        state.endOffset = NextOffset(*fill, state.ringSize);
        state.endCursor = playCursor;
        WriteSilence(fill, RingLengths(sound).step, SilenceByte(sound->format));
        return 0;
      }
    } else {
      state.readPosition = 0;
    }
  }
  SeekCurrentChunk(sound);
  return 0;
}

int StreamSound_Refill(SoundHandleData* sound) {
  SoundBufferData* ring = StreamSound_GetBuffer(sound);
  if (ring == nullptr || !sound->stream.active) return 0;
  SoundTypeLockScope lock;
  SoundStreamState& state = sound->stream;
  const StreamRingLengths lengths = RingLengths(sound);
  const int64_t average = sound->format.averageBytesPerSecond;
  const int64_t align = sound->format.blockAlign;
  const int ringSize = state.ringSize;
  StreamSound_UpdatePosition(sound, -1);
  const int cursor = PlayCursor(sound);
  const bool playing = SoundBuf_CheckPlay(ring) == 1;
  const bool priming = state.writePosition == kStreamNotPrimed;
  const bool full = !priming && state.boundary >= 0 && InSpan(cursor, state.writePosition, state.boundary, ringSize);

  int offset = state.writePosition;
  int64_t bytes = 0;
  if (state.ending) {
    if (!InSpan(cursor, state.endCursor, state.endOffset, ringSize)) {
      // Played past the end of the data: the sound has ended and the next play starts over.
      SoundBuf_Stop(ring, 1);
      state.ending = 0;
      const uint8_t allDone = state.allDone;  // kept: a change of play type after the end resets
      StreamSound_Reset(sound);
      state.allDone = allDone;
      return 0;
    }
    if (full) return -1;
    bytes = lengths.step;
  } else if (!playing) {
    if (!priming) return 0;
    offset = 0;
    bytes = lengths.prime;
  } else {
    if (full) return -1;
    const int64_t queued = Forward(cursor, state.writePosition, ringSize);
    const int64_t queued512ths = queued * 512 / average;
    const int64_t target512ths = state.longBuffer ? kTargetLong512ths : kTargetShort512ths;
    bytes = queued512ths < target512ths ? RoundDown((target512ths - queued512ths) * average / 512, align)
                                        : lengths.step;
  }
  if (bytes <= 0) return 0;
  if (bytes > ringSize) bytes = ringSize;

  StreamFillCursor fill{};
  fill.lockOffset = offset;
  void* part1 = nullptr;
  void* part2 = nullptr;
  if (SoundBuf_Lock(ring, offset, static_cast<int>(bytes), &part1, &fill.length1, &part2, &fill.length2) != 0) return 0;
  fill.part1 = static_cast<unsigned char*>(part1);
  fill.part2 = static_cast<unsigned char*>(part2);
  if (state.ending) {
    WriteSilence(&fill, bytes, SilenceByte(sound->format));
  } else {
    FillFromChunks(sound, &fill, bytes, cursor);
  }
  SoundBuf_Unlock(ring, part1, fill.length1, part2, fill.length2);
  const int written = fill.written1 + fill.written2;
  if (priming) {
    state.writePosition = written % ringSize;
    state.boundary = 0;
    return 0;
  }
  state.writePosition = (state.writePosition + written) % ringSize;
  int boundary = state.writePosition - lengths.trail;
  if (boundary < 0) boundary += ringSize;
  state.boundary = boundary;
  return 0;
}

int StreamSound_Stop(SoundHandleData* sound) {
  SoundBufferData* ring = StreamSound_GetBuffer(sound);
  if (ring == nullptr) return -1;
  SoundTypeLockScope lock;
  StreamSound_UpdatePosition(sound, -1);
  const int playing = SoundBuf_CheckPlay(ring);
  if (playing < 0) return -1;
  if (playing == 1) SoundBuf_Stop(ring, 1);
  sound->stoppedByPauseAll[0] = 0;
  sound->playingWhenPaused[0] = 0;
  return 0;
}

int StreamSound_SetPositionBytes(SoundHandleData* sound, int64_t bytes) {
  SoundBufferData* ring = StreamSound_GetBuffer(sound);
  if (ring == nullptr) return -1;
  const bool wasPlaying = SoundBuf_CheckPlay(ring) == 1;
  StreamSound_Stop(sound);
  {
    SoundTypeLockScope lock;
    SoundStreamState& state = sound->stream;
    if (bytes < 0 || bytes / sound->format.blockAlign > state.totalSamples || state.chunkCount > 1) return -1;
    state.repeatsDone = 0;
    state.loopJumpPending = 0;
    state.currentChunk = 0;
    state.playPosition = bytes - bytes % sound->format.blockAlign;
    state.readPosition = state.playPosition;
    state.active = 0;
  }
  if (wasPlaying) Sound_Play(sound->header.handle, sound->stream.playType, 0);
  return 0;
}

int StreamSound_GetQueuedBytes(SoundHandleData* sound) {
  SoundTypeLockScope lock;
  if (!sound->stream.active || sound->stream.writePosition < 0) return 0;
  return Forward(PlayCursor(sound), sound->stream.writePosition, sound->stream.ringSize);
}

}  // namespace DiVod
