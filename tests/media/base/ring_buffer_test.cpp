/*
 * Drives the ring buffer through reserving, writing, reading, peeking and releasing, and checks
 * positions and counts after the steps. The write helper plays the producer: it reserves room
 * first, then fills the storage itself and adds to the stored count, while reading goes through
 * RingBuffer_Read. Positions may rest at the storage size until the next operation brings them
 * back to 0, so writer and reader must both allow for that. Each ring is initialised before use
 * and released at the end.
 */
#include "media/base/ring_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "media/base/memory.h"

using namespace DiVod;

namespace {

// Appends bytes the way the sound and network writers do: reserve, copy with wrap, advance.
void Write(RingBuffer* ring, const std::vector<uint8_t>& bytes) {
  // The reserve comes first because it may replace the storage and move both positions, so nothing
  // read from the ring before it can be used afterwards.
  ASSERT_EQ(0, RingBuffer_Reserve(ring, static_cast<int>(bytes.size())));
  // A position equal to the size is a legal resting state; without this step the first byte would
  // land one past the storage.
  if (ring->writePosition == ring->storageSize) ring->writePosition = 0;
  for (uint8_t byte : bytes) {
    ring->storage[ring->writePosition] = byte;
    ring->writePosition = (ring->writePosition + 1) % ring->storageSize;
  }
  // Reserving only makes room, so the writer itself has to count the bytes as stored.
  ring->storedBytes += static_cast<int>(bytes.size());
}

// A ring whose storage is the 1010 bytes of a first reservation of 10.
void InitSmallRing(RingBuffer* ring) {
  RingBuffer_Init(ring);
  ASSERT_EQ(0, RingBuffer_Reserve(ring, 10));
  // With nothing stored, the growth formula gives 0 * 3 / 2 + 10 + 1000 = 1010.
  ASSERT_EQ(1010, ring->storageSize);
}

// Values wrap at 256, so Sequence(50, 950) starts with 950 - 768 = 182, just as bytes 950 to 999
// of Sequence(1000, 0) do.
std::vector<uint8_t> Sequence(int count, int first) {
  std::vector<uint8_t> bytes(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(first + i);
  return bytes;
}

TEST(RingBuffer, FirstReserveOnAnEmptyRingAllocates1010Bytes) {
  RingBuffer ring;
  RingBuffer_Init(&ring);
  EXPECT_EQ(0, RingBuffer_Reserve(&ring, 10));
  EXPECT_EQ(1010, ring.storageSize);
  EXPECT_EQ(0, RingBuffer_Reserve(&ring, 1010)) << "enough room: nothing changes";
  EXPECT_EQ(1010, ring.storageSize);
  RingBuffer_Release(&ring);
  EXPECT_EQ(nullptr, ring.storage);
  EXPECT_EQ(0, ring.storageSize);
}

TEST(RingBuffer, ReadingUpToTheEndLeavesThePositionAtTheSizeUntilTheNextOperation) {
  RingBuffer ring;
  InitSmallRing(&ring);
  Write(&ring, Sequence(1010, 0));
  std::vector<uint8_t> out(1010);
  ASSERT_EQ(0, RingBuffer_Read(&ring, out.data(), 1010, 0));
  EXPECT_EQ(Sequence(1010, 0), out);
  EXPECT_EQ(1010, ring.readPosition);
  EXPECT_EQ(0, ring.storedBytes);
  Write(&ring, Sequence(5, 40));
  EXPECT_EQ(0, ring.readPosition) << "normalised by the reserve";
  RingBuffer_Release(&ring);
}

TEST(RingBuffer, PeekReturnsTheBytesAndKeepsThem) {
  RingBuffer ring;
  RingBuffer_Init(&ring);
  Write(&ring, Sequence(20, 1));
  std::vector<uint8_t> out(8);
  const RingBuffer before = ring;
  ASSERT_EQ(0, RingBuffer_Read(&ring, out.data(), 8, 1));
  EXPECT_EQ(Sequence(8, 1), out);
  EXPECT_EQ(0, std::memcmp(&before, &ring, sizeof(RingBuffer)));
  // The peek consumed nothing, so 20 bytes are still stored and 21 is one too many.
  EXPECT_EQ(-1, RingBuffer_Read(&ring, out.data(), 21, 0)) << "fewer bytes stored than asked";
  EXPECT_EQ(20, ring.storedBytes);
  RingBuffer_Release(&ring);
}

TEST(RingBuffer, WrappedDataIsReadAndRegrownInOrder) {
  RingBuffer ring;
  InitSmallRing(&ring);
  Write(&ring, Sequence(1000, 0));
  std::vector<uint8_t> out(1000);
  ASSERT_EQ(0, RingBuffer_Read(&ring, out.data(), 950, 0));
  // The read position is 950 and the write position 1000 here, with 50 unread bytes between them.
  Write(&ring, Sequence(50, 200));  // wraps: 10 bytes at the end, 40 at the start
  EXPECT_EQ(100, ring.storedBytes);
  EXPECT_LT(ring.writePosition, ring.readPosition);

  // Growing copies the wrapped 100 bytes to the start in order.
  ASSERT_EQ(0, RingBuffer_Reserve(&ring, 2000));
  // Only 910 bytes are free, so the ring grows to 150 + 2000 + 1000 = 3150.
  EXPECT_EQ(100 * 3 / 2 + 2000 + 1000, ring.storageSize);
  EXPECT_EQ(0, ring.readPosition);
  EXPECT_EQ(100, ring.writePosition);
  std::vector<uint8_t> expected = Sequence(50, 950);
  const std::vector<uint8_t> tail = Sequence(50, 200);
  expected.insert(expected.end(), tail.begin(), tail.end());
  out.resize(100);
  ASSERT_EQ(0, RingBuffer_Read(&ring, out.data(), 100, 0));
  EXPECT_EQ(expected, out);
  RingBuffer_Release(&ring);
  // Zero blocks shows that growing also freed the old storage.
  EXPECT_EQ(0, Mem_GetBlockCount());
}

TEST(RingBuffer, ReadAcrossTheWrapPoint) {
  RingBuffer ring;
  InitSmallRing(&ring);
  Write(&ring, Sequence(1000, 0));
  std::vector<uint8_t> out(1000);
  ASSERT_EQ(0, RingBuffer_Read(&ring, out.data(), 1000, 0));
  Write(&ring, Sequence(30, 100));  // positions 1000..1009 then 0..19
  out.resize(30);
  ASSERT_EQ(0, RingBuffer_Read(&ring, out.data(), 30, 0));
  EXPECT_EQ(Sequence(30, 100), out);
  // An emptied ring keeps its positions, so the read began at 1000: 1000 + 30 - 1010 = 20.
  EXPECT_EQ(20, ring.readPosition);
  EXPECT_EQ(0, ring.storedBytes);
  RingBuffer_Release(&ring);
}

}  // namespace
