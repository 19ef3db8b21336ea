/*
 * Keeps bytes in a circle inside one heap buffer, so stored data may run past the end and continue
 * at the start. Reserving either finds enough free room or moves the data, unwrapped, into a
 * larger buffer; reading copies the oldest bytes out and moves the read position unless it only
 * peeks. Positions may rest at the storage size between calls and are folded to 0 on the next one.
 */
#include "media/base/ring_buffer.h"

#include <cstring>

#include "media/base/log.h"
#include "media/base/memory.h"

namespace DiVod {

namespace {
// A position equal to the storage size stands for 0.
void NormalisePositions(RingBuffer* ring) {
  if (ring->readPosition == ring->storageSize) ring->readPosition = 0;
  if (ring->writePosition == ring->storageSize) ring->writePosition = 0;
}
}  // namespace

int RingBuffer_Init(RingBuffer* ring) {
  std::memset(ring, 0, sizeof(RingBuffer));
  return 0;
}

int RingBuffer_Reserve(RingBuffer* ring, int n) {
  NormalisePositions(ring);
  if (ring->storageSize >= n + ring->storedBytes) return 0;
  // Growth leaves slack beyond the request: 1000 stored bytes and n = 200 give 1500 + 200 + 1000 =
  // 2700.
  const int newSize = ring->storedBytes * 3 / 2 + n + 1000;
  uint8_t* storage = static_cast<uint8_t*>(DV_ALLOC(static_cast<size_t>(newSize)));
  if (storage == nullptr) {
    // The failure path drops the stored bytes too, leaving a zeroed ring that can be reserved
    // again.
    if (ring->storage != nullptr) DV_FREE(ring->storage);
    std::memset(ring, 0, sizeof(RingBuffer));
    Log_AddFormatUtf16(L"リングバッファの再確保に失敗しました(確保しようとしたサイズ %d byte)", newSize);
    return -1;
  }
  if (ring->storedBytes > 0) {
    const int untilEnd = ring->storageSize - ring->readPosition;
    // Wrapped data takes two copies: size 100, read position 90 and 30 stored bytes give 10 from
    // the end, then 20 from the start.
    if (ring->readPosition + ring->storedBytes > ring->storageSize) {
      std::memcpy(storage, ring->storage + ring->readPosition, static_cast<size_t>(untilEnd));
      std::memcpy(storage + untilEnd, ring->storage, static_cast<size_t>(ring->storedBytes - untilEnd));
    } else {
      std::memcpy(storage, ring->storage + ring->readPosition, static_cast<size_t>(ring->storedBytes));
    }
  }
  if (ring->storage != nullptr) DV_FREE(ring->storage);
  ring->storage = storage;
  ring->storageSize = newSize;
  ring->readPosition = 0;
  // The data now starts at 0, so the next free byte lies right behind it.
  ring->writePosition = ring->storedBytes;
  return 0;
}

int RingBuffer_Read(RingBuffer* ring, void* destination, int n, int peek) {
  if (ring->storedBytes < n) return -1;
  NormalisePositions(ring);
  uint8_t* out = static_cast<uint8_t*>(destination);
  if (ring->readPosition + n > ring->storageSize) {
    const int untilEnd = ring->storageSize - ring->readPosition;
    std::memcpy(out, ring->storage + ring->readPosition, static_cast<size_t>(untilEnd));
    std::memcpy(out + untilEnd, ring->storage, static_cast<size_t>(n - untilEnd));
    if (!peek) {
      ring->storedBytes -= n;
      // Size 100, position 90 and n = 30 leave the position at 20.
      ring->readPosition = ring->readPosition + n - ring->storageSize;
    }
  } else {
    if (n > 0) std::memcpy(out, ring->storage + ring->readPosition, static_cast<size_t>(n));
    if (!peek) {
      ring->readPosition += n;
      ring->storedBytes -= n;
    }
  }
  return 0;
}

int RingBuffer_Release(RingBuffer* ring) {
  if (ring->storage != nullptr) DV_FREE(ring->storage);
  std::memset(ring, 0, sizeof(RingBuffer));
  return 0;
}

}  // namespace DiVod
