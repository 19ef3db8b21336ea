#include "media/base/memory.h"

#include <cstring>

#include "media/base/log.h"
#include "media/base/thread.h"
#include "media/base/tlsf_heap.h"
#include "media/system/system_time.h"

namespace DiVod {

namespace {

constexpr uint32_t kSmallHeapGrowth = 0x400000;
constexpr uint32_t kLargeHeapGrowth = 0x2000000;

struct AllocatorState {
  int heapsCreated;
  size_t totalSize;
  int32_t blockCount;
  int64_t requestsServed;  // allocations and reallocations, never reset
  Heap smallHeap;
  Heap largeHeap;
};
AllocatorState allocator;

// Created by the first call of any entry point and never deleted.
LockRecord* MemoryLock() { return Lock_Lazy<struct MemoryLockOwner>(); }

// System blocks the heaps give back are kept, up to kKeptPageBytes in all, and handed out again
// for a request they fit: a program that deletes and makes many things in turns (a scene's
// resources released and loaded again) then reuses pages it has already touched instead of
// paying for fresh pages from the system each time. What that saves (page_turnover_bench under
// Wine): a passing 1 MB buffer in an otherwise empty large heap is made and freed in 0.015 ms
// instead of 0.26 ms, 200 records of 40000 bytes are made again in 0.18 ms instead of 2.3 ms.
// Called under the memory lock.
constexpr size_t kKeptPageBytes = 0x4000000;
constexpr size_t kKeptPageSlack = 0x10000;  // the system's allocation granularity
constexpr int kKeptBlockSlots = 32;

struct KeptPages {
  HeapSystemBlock blocks[kKeptBlockSlots];
  int count;
  size_t bytes;
};
KeptPages keptPages;

int TakePages(void* userData, HeapSystemBlock* block, size_t size) {
  for (int index = 0; index < keptPages.count; ++index) {
    const size_t keptSize = MemPage_Size_PF(userData, &keptPages.blocks[index]);
    if (keptSize >= size && keptSize - size < kKeptPageSlack) {
      *block = keptPages.blocks[index];
      keptPages.bytes -= keptSize;
      keptPages.blocks[index] = keptPages.blocks[--keptPages.count];
      return 0;
    }
  }
  return MemPage_Allocate_PF(userData, block, size);
}

void KeepPages(void* userData, HeapSystemBlock* block) {
  const size_t size = MemPage_Size_PF(userData, block);
  if (keptPages.count < kKeptBlockSlots && size <= kKeptPageBytes - keptPages.bytes) {
    keptPages.blocks[keptPages.count++] = *block;
    keptPages.bytes += size;
    return;
  }
  MemPage_Release_PF(userData, block);
}

void ReleaseKeptPages() {
  while (keptPages.count > 0) MemPage_Release_PF(nullptr, &keptPages.blocks[--keptPages.count]);
  keptPages.bytes = 0;
}

void CreateHeap(Heap* heap, uint32_t growthSize) {
  Heap_Create(heap, 16, 1, growthSize, nullptr, TakePages, MemPage_Address_PF, MemPage_Size_PF, KeepPages);
}

// The heap whose system blocks hold the pointer, or null for a pointer that is not ours.
Heap* OwningHeap(const void* pointer) {
  if (!allocator.heapsCreated) return nullptr;
  if (Heap_Contains(&allocator.smallHeap, pointer)) return &allocator.smallHeap;
  if (Heap_Contains(&allocator.largeHeap, pointer)) return &allocator.largeHeap;
  return nullptr;
}

// A statistic read under the memory lock: a reader on another thread waits for the request in
// progress and sees the totals as it left them.
template <typename Value>
Value ReadLocked(const Value& field) {
  LockRecord* lock = MemoryLock();
  DV_LOCK(lock);
  const Value value = field;
  DV_UNLOCK(lock);
  return value;
}

}  // namespace

int Mem_Initialize() {
  LockRecord* lock = MemoryLock();
  DV_LOCK(lock);
  if (!allocator.heapsCreated) {
    CreateHeap(&allocator.smallHeap, kSmallHeapGrowth);
    CreateHeap(&allocator.largeHeap, kLargeHeapGrowth);
    allocator.heapsCreated = 1;
  }
  DV_UNLOCK(lock);
  return 0;
}

void* Mem_AllocTagged(size_t size, const char* file, int line) {
  return Mem_AllocAligned(size, 0, file, line);
}

void* Mem_AllocAligned(size_t size, size_t alignment, const char* file, int line) {
  LockRecord* lock = MemoryLock();
  DV_LOCK(lock);
  if (!allocator.heapsCreated) Mem_Initialize();
  if (size == 0) size = 1;
  Heap* heap = size <= kSmallHeapLimit ? &allocator.smallHeap : &allocator.largeHeap;
  void* block = Heap_AllocBlock(heap, size, alignment, file, line);
  if (block == nullptr) {
    Mem_DumpAll();
    Mem_CheckHeaps();
    DV_UNLOCK(lock);
    return nullptr;
  }
  allocator.totalSize += size;  // the block's user size is the size asked for
  allocator.blockCount += 1;
  allocator.requestsServed += 1;
  DV_UNLOCK(lock);
  return block;
}

void* Mem_AllocZero(size_t size, const char* file, int line) {
  void* block = Mem_AllocTagged(size, file, line);
  if (block != nullptr) std::memset(block, 0, size);
  return block;
}

// The totals change only when the heap really freed the block: a double free or a foreign
// pointer is reported and leaves the statistics as they were.
int Mem_Free(void* pointer) {
  if (pointer == nullptr) return 0;
  LockRecord* lock = MemoryLock();
  DV_LOCK(lock);
  int result = -1;
  if (OwningHeap(pointer) == nullptr) {
    Log_AddUtf16(
        L"FreeMemory Error : メモリタグの MagicID "
        L"が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています\n");
  } else {
    size_t freedSize = 0;
    result = Heap_FreeBlock(pointer, &freedSize);
    if (result == 0) {
      allocator.totalSize -= freedSize;
      allocator.blockCount -= 1;
    }
  }
  DV_UNLOCK(lock);
  return result;
}

void* Mem_ReallocTagged(void* pointer, size_t size, const char* file, int line) {
  return Mem_ReallocAligned(pointer, size, 0, file, line);
}

void* Mem_ReallocAligned(void* pointer, size_t size, size_t alignment, const char* file, int line) {
  if (pointer == nullptr) return Mem_AllocAligned(size, alignment, file, line);
  LockRecord* lock = MemoryLock();
  DV_LOCK(lock);
  void* moved = nullptr;
  if (OwningHeap(pointer) == nullptr) {
    Log_AddUtf16(
        L"ReallocMemory Error : メモリタグの MagicID "
        L"が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています\n");
  } else {
    size_t oldSize = 0;
    moved = Heap_ReallocBlock(pointer, size, alignment, file, line, &oldSize);
    if (moved != nullptr) {
      allocator.totalSize = allocator.totalSize - oldSize + size;
      allocator.requestsServed += 1;
    }
  }
  if (moved == nullptr) Mem_DumpAll();
  // Every path leaves the lock, the failure path included.
  DV_UNLOCK(lock);
  return moved;
}

int Mem_LogTotals() {
  LockRecord* lock = MemoryLock();
  DV_LOCK(lock);
  const float kilobytes = static_cast<float>(allocator.totalSize) * (1.0f / 1024.0f);
  Log_AddFormatUtf16(L"\tTotal size:%d(%.3fkb)  Alloc num:%d", static_cast<int>(allocator.totalSize),
                     static_cast<double>(kilobytes), allocator.blockCount);
  DV_UNLOCK(lock);
  return 0;
}

int Mem_DumpAll() {
  LockRecord* lock = MemoryLock();
  DV_LOCK(lock);
  Log_AddUtf16(L"\n");
  Log_AddUtf16(L"Alloc memory dump\n");
  if (allocator.heapsCreated) {
    Heap_DumpBlocks(&allocator.smallHeap);
    Heap_DumpBlocks(&allocator.largeHeap);
  }
  Mem_LogTotals();
  Log_AddUtf16(L"\n");
  DV_UNLOCK(lock);
  return 0;
}

int Mem_CheckHeaps() {
  LockRecord* lock = MemoryLock();
  DV_LOCK(lock);
  int result = 0;
  if (allocator.heapsCreated) {
    if (HeapErrorCheck(&allocator.smallHeap) < 0 || HeapErrorCheck(&allocator.largeHeap) < 0) result = -1;
  }
  DV_UNLOCK(lock);
  return result;
}

int Mem_GetBlockCount() { return ReadLocked(allocator.blockCount); }

int64_t Mem_GetRequestCount() { return ReadLocked(allocator.requestsServed); }

size_t Mem_GetTotalSize() { return ReadLocked(allocator.totalSize); }

int Mem_UpdateHeapClock() {
  LockRecord* lock = MemoryLock();
  DV_LOCK(lock);
  const uint16_t seconds = static_cast<uint16_t>((System_GetMilliseconds() / 1000) & 0xFFFF);
  if (allocator.heapsCreated) {
    Heap_SetClock(&allocator.smallHeap, seconds);
    Heap_SetClock(&allocator.largeHeap, seconds);
  }
  DV_UNLOCK(lock);
  return 0;
}

int Mem_Shutdown() {
  LockRecord* lock = MemoryLock();
  DV_LOCK(lock);
  if (allocator.heapsCreated) {
    Heap_Destroy(&allocator.smallHeap);
    Heap_Destroy(&allocator.largeHeap);
    allocator.heapsCreated = 0;
  }
  ReleaseKeptPages();
  DV_UNLOCK(lock);
  return 0;
}

int Mem_GetSystemBlockCount() {
  LockRecord* lock = MemoryLock();
  DV_LOCK(lock);
  int count = 0;
  if (allocator.heapsCreated) {
    count = Heap_GetSystemBlockCount(&allocator.smallHeap) + Heap_GetSystemBlockCount(&allocator.largeHeap);
  }
  DV_UNLOCK(lock);
  return count;
}

int Mem_GetHeapKind(const void* pointer) {
  LockRecord* lock = MemoryLock();
  DV_LOCK(lock);
  Heap* heap = OwningHeap(pointer);
  DV_UNLOCK(lock);
  if (heap == nullptr) return -1;
  return heap == &allocator.smallHeap ? 0 : 1;
}

}  // namespace DiVod
