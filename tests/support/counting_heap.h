#pragma once

// Replaces the program's operator new and delete with ones that count the bytes in use, keep the
// highest count reached, and can be told to fail one allocation. Include this header in exactly
// one source file of a test program: the replacements belong to the whole program (the programs
// are linked statically, so the C++ library's own allocations come here too).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace TestSupport {

namespace CountingHeapState {
// Every block carries its size in a header of this many bytes, which keeps the alignment malloc
// gives.
inline constexpr size_t kHeader = 16;
inline std::atomic<int64_t> inUse{0};
inline std::atomic<int64_t> peak{0};
inline std::atomic<int64_t> allocations{0};
// The allocation with this number fails (once); -1: none.
inline std::atomic<int64_t> failingAllocation{-1};
}  // namespace CountingHeapState

// Bytes handed out and not yet given back.
inline int64_t HeapBytesInUse() { return CountingHeapState::inUse.load(); }
// The highest HeapBytesInUse since the last ResetHeapPeak.
inline int64_t HeapPeakBytes() { return CountingHeapState::peak.load(); }
inline void ResetHeapPeak() { CountingHeapState::peak.store(CountingHeapState::inUse.load()); }
inline int64_t HeapAllocationCount() { return CountingHeapState::allocations.load(); }

// The allocation that comes after the next `after` ones fails with std::bad_alloc; later ones
// succeed again. FailedAllocationPending tells whether it has not happened yet.
inline void FailAllocationAfter(int64_t after) {
  CountingHeapState::failingAllocation.store(CountingHeapState::allocations.load() + after);
}
inline bool FailedAllocationPending() { return CountingHeapState::failingAllocation.load() >= 0; }
inline void CancelAllocationFailure() { CountingHeapState::failingAllocation.store(-1); }

inline void* CountedAllocate(size_t size) {
  using namespace CountingHeapState;
  const int64_t number = allocations.fetch_add(1);
  int64_t failing = number;
  if (failingAllocation.compare_exchange_strong(failing, -1)) return nullptr;
  auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (block == nullptr) return nullptr;
  *reinterpret_cast<size_t*>(block) = size;
  const int64_t now = inUse.fetch_add(static_cast<int64_t>(size)) + static_cast<int64_t>(size);
  int64_t highest = peak.load();
  while (now > highest && !peak.compare_exchange_weak(highest, now)) {
  }
  return block + kHeader;
}

// Kept out of line: inlined into a caller whose allocation the optimiser can see, the read of the
// size header before the block and the free of what operator new gave look to it like an access
// out of bounds and a mismatched free, though each block comes from CountedAllocate.
[[gnu::noinline]] inline void CountedFree(void* pointer) {
  if (pointer == nullptr) return;
  unsigned char* block = static_cast<unsigned char*>(pointer) - CountingHeapState::kHeader;
  CountingHeapState::inUse.fetch_sub(static_cast<int64_t>(*reinterpret_cast<size_t*>(block)));
  std::free(block);
}

}  // namespace TestSupport

void* operator new(size_t size) {
  void* block = TestSupport::CountedAllocate(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return TestSupport::CountedAllocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return TestSupport::CountedAllocate(size); }
void operator delete(void* pointer) noexcept { TestSupport::CountedFree(pointer); }
void operator delete[](void* pointer) noexcept { TestSupport::CountedFree(pointer); }
void operator delete(void* pointer, size_t) noexcept { TestSupport::CountedFree(pointer); }
void operator delete[](void* pointer, size_t) noexcept { TestSupport::CountedFree(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { TestSupport::CountedFree(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { TestSupport::CountedFree(pointer); }
