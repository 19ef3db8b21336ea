#pragma once

#include <cstdint>

#include "media/sound/sound_handle.h"

// Stream sounds: the one buffer of a stream sound is a ring that always plays looping, and the
// refill decodes the chunks into it just ahead of the play cursor, keeping between 0.75 and
// 0.875 s queued on the 1-second ring (up to 12.9 s on the 13-second ring of a file stream).
// Chunks play in order with their repeats; a loop point jumps back instead of ending, a
// loop-start position caps the read. Every step runs under the Sound type lock.
namespace DiVod {

// One locked region of the ring as the refill fills it: two parts when it wraps.
struct StreamFillCursor {
  int lockOffset;
  unsigned char* part1;
  int length1;
  unsigned char* part2;
  int length2;
  int written1;
  int written2;
};

SoundBufferData* StreamSound_GetBuffer(SoundHandleData* sound);
// Primes the ring from the current read position and makes the stream active.
int StreamSound_Start(SoundHandleData* sound, AsyncLoadData* asyncJob);
// One refill step; 0, or -1 when the ring was full and nothing was written.
int StreamSound_Refill(SoundHandleData* sound);
int StreamSound_UpdatePosition(SoundHandleData* sound, int cursor);
int StreamSound_OnChunkEnd(SoundHandleData* sound, StreamFillCursor* fill, int playCursor);
// Stops the ring; the stream stays active with its ring and positions.
int StreamSound_Stop(SoundHandleData* sound);
int StreamSound_SetPositionBytes(SoundHandleData* sound, int64_t bytes);
// 1 playing (or stopped by pause-all while playing), 0 not.
int StreamSound_IsPlaying(SoundHandleData* sound);
// Back to the beginning: positions 0, chunk 0, not active, so the next start primes anew.
void StreamSound_Reset(SoundHandleData* sound);

// Bytes queued ahead of the play cursor.
int StreamSound_GetQueuedBytes(SoundHandleData* sound);

}  // namespace DiVod
