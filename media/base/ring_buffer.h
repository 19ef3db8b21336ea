#pragma once

#include <cstdint>

namespace DiVod {

// A growable byte ring. Writers reserve room, copy at the write position (wrapping) and advance
// the write position and the stored count themselves. No lock of its own.
struct RingBuffer {
  uint8_t* storage;  // null when empty
  int32_t readPosition;
  int32_t writePosition;
  int32_t storedBytes;
  int32_t storageSize;
};

int RingBuffer_Init(RingBuffer* ring);
// Makes room for n more bytes; -1 (and an emptied ring) when the storage cannot grow.
int RingBuffer_Reserve(RingBuffer* ring, int n);
// Copies the n oldest bytes; with peek set they stay stored. -1 when fewer than n are stored.
int RingBuffer_Read(RingBuffer* ring, void* destination, int n, int peek);
int RingBuffer_Release(RingBuffer* ring);

}  // namespace DiVod
