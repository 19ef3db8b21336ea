#pragma once

#include <cstddef>
#include <cstdint>

#include "media/base/thread.h"

// A two-level segregated fit heap over large system blocks from a provider. Every block, free
// or used, starts with a tag (MemTag) naming its requester and is fenced by guard bytes, so
// overruns, double frees and foreign pointers are caught and reported in the log.
namespace DiVod {

struct Heap;
struct HeapMemInfo;

// The 32-byte descriptor of one system block that the provider fills: address first, size second.
struct HeapSystemBlock {
  void* address;
  uintptr_t size;
  uintptr_t spare[32 / sizeof(void*) - 2];
};
static_assert(sizeof(HeapSystemBlock) == 32);

// Provider callbacks: allocate returns 0 or negative.
using HeapAllocateCallback = int (*)(void* userData, HeapSystemBlock* block, size_t size);
using HeapAddressCallback = void* (*)(void* userData, const HeapSystemBlock* block);
using HeapSizeCallback = size_t (*)(void* userData, const HeapSystemBlock* block);
using HeapReleaseCallback = void (*)(void* userData, HeapSystemBlock* block);

// Header at the start of every block.
struct MemTag {
  uint32_t magic;  // "DMEM" read as a little-endian word
  char name[18];   // last 17 characters of the requester's path, "NoName" or "Free"
  uint8_t flags;   // see kMemTagFlag...
  uint8_t FLI;
  uint8_t SLI;
  uint8_t idHigh;
  uint16_t idLow;
  uint16_t time;
  uint16_t lineLow;
  uint32_t Size;  // whole extent from this tag to the next one
  uint32_t reserved;
  uint8_t* UserAddress;
  uint32_t userSize;
  MemTag* Prev;  // neighbours in the heap's tag list
  MemTag* Next;
  MemTag* listPrev;  // free list or use list links
  MemTag* listNext;
  Heap* heap;
  HeapMemInfo* UseHeapMem;
};

constexpr uint8_t kMemTagFlagLineHigh = 0x03;
constexpr uint8_t kMemTagFlagInUse = 0x04;
constexpr uint8_t kMemTagFlagHasNext = 0x08;
constexpr uint8_t kMemTagFlagHasPrev = 0x10;
constexpr uint8_t kMemTagFlagNoDump = 0x20;

// Record at the start of every system block.
struct HeapMemInfo {
  uint8_t* systemAddress;
  uintptr_t systemSize;
  uint8_t* alignedStart;
  uintptr_t alignedSize;
  uint8_t* tagAreaStart;
  uintptr_t tagAreaSize;
  int32_t UseMemTagCount;
  MemTag* firstTag;
  HeapMemInfo* prev;
  HeapMemInfo* next;
  uint32_t flags;  // bit 0: obtained from the provider
  HeapSystemBlock descriptor;
};

constexpr int kHeapFirstLevels = 32;
constexpr int kHeapSecondLevels = 32;

struct Heap {
  int32_t autoAlloc;
  uint32_t growthSize;
  void* userData;
  HeapAllocateCallback allocateBlock;
  HeapAddressCallback blockAddress;
  HeapSizeCallback blockSize;
  HeapReleaseCallback releaseBlock;
  uint32_t Aligned;
  uint32_t idCounter;
  uint16_t clock;
  HeapMemInfo* systemBlocks;  // newest first
  int32_t FreeTagNum;
  size_t TotalFreeSize;
  MemTag* tagFirst;
  MemTag* tagLast;
  int32_t UseTagNum;
  size_t TotalUseSize;
  MemTag* useFirst;
  MemTag* useLast;
  LockRecord lock;
  uint32_t firstLevelBitmap;
  uint32_t secondLevelBitmaps[kHeapFirstLevels];
  MemTag* freeHeads[kHeapFirstLevels][kHeapSecondLevels];
  MemTag* freeTails[kHeapFirstLevels][kHeapSecondLevels];
};

// Layout figures derived from the record sizes.
constexpr size_t kHeapGuardBytes = 16;
constexpr uint8_t kHeapGuardValue = 0xAA;
// Smallest distance from a tag to its user address: tag, guard, distance word.
constexpr size_t kHeapUserOffsetMin = sizeof(MemTag) + kHeapGuardBytes + sizeof(uint32_t);
// Smallest remainder worth a tag of its own; also the search's fixed addition.
constexpr size_t kHeapSplitMinimum = 2 * sizeof(MemTag);
constexpr size_t kHeapInfoBytes = (sizeof(HeapMemInfo) + 15) & ~static_cast<size_t>(15);
constexpr size_t kHeapMinimumBlock = kHeapInfoBytes + kHeapSplitMinimum;

int Heap_Create(Heap* heap, uint32_t alignment, int autoAlloc, uint32_t growthSize, void* userData,
                HeapAllocateCallback allocateBlock, HeapAddressCallback blockAddress,
                HeapSizeCallback blockSize, HeapReleaseCallback releaseBlock, void* initialMemory = nullptr,
                size_t initialSize = 0);
// address null asks the provider for a block of at least size bytes.
int Heap_AddSystemBlock(Heap* heap, void* address, size_t size);
// alignment 0 means the heap's default; others are raised to a multiple of 16.
void* Heap_AllocBlock(Heap* heap, size_t size, size_t alignment, const char* file, int line);
int FreeMemory(void* userAddress);
// As FreeMemory, also giving the user size of the block that was freed.
int Heap_FreeBlock(void* userAddress, size_t* freedUserSize);
int64_t GetAllocSize(void* userAddress);
void* ReallocMemory(void* userAddress, size_t size, size_t alignment, const char* file, int line);
// As ReallocMemory, also giving the user size the block had before.
void* Heap_ReallocBlock(void* userAddress, size_t size, size_t alignment, const char* file, int line,
                        size_t* oldUserSize);
int SubHeapMemory(Heap* heap, void* systemAddress);
int HeapErrorCheck(Heap* heap);
int Heap_DumpBlocks(Heap* heap);
int Heap_LogBlockInfo(void* userAddress);
void Heap_SetClock(Heap* heap, uint16_t seconds);
void Heap_Destroy(Heap* heap);

// 1 when the address lies inside one of the heap's system blocks and its distance word leads to
// a place in the same block, so that its tag may be read safely.
int Heap_Contains(Heap* heap, const void* address);
int Heap_GetSystemBlockCount(Heap* heap);

}  // namespace DiVod
