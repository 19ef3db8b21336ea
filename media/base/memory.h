#pragma once

#include <cstddef>
#include <cstdint>

// The library's one allocator front: every block carries the source file and line that asked
// for it, running totals are kept, and live blocks are listed in the log at shutdown.
namespace DiVod {

// Requests up to this size go to the small-block heap, bigger ones to the large-block heap.
constexpr size_t kSmallHeapLimit = 0x10000;

void* Mem_AllocTagged(size_t size, const char* file, int line);
// alignment 0 means the heap default (16).
void* Mem_AllocAligned(size_t size, size_t alignment, const char* file, int line);
void* Mem_AllocZero(size_t size, const char* file, int line);
// 0, or -1 when the block is damaged, already free or not one of ours (totals unchanged then).
int Mem_Free(void* pointer);
void* Mem_ReallocTagged(void* pointer, size_t size, const char* file, int line);
void* Mem_ReallocAligned(void* pointer, size_t size, size_t alignment, const char* file, int line);

int Mem_DumpAll();
int Mem_CheckHeaps();
int Mem_GetBlockCount();
// Allocations and reallocations served since the start: a path that allocates nothing leaves it.
int64_t Mem_GetRequestCount();
size_t Mem_GetTotalSize();
int Mem_LogTotals();
int Mem_Initialize();
int Mem_UpdateHeapClock();
int Mem_Shutdown();

// Number of system blocks both heaps hold now (0 once every block was given back).
int Mem_GetSystemBlockCount();
// 0 when the block lies in the small-block heap, 1 in the large-block heap, -1 when in neither.
int Mem_GetHeapKind(const void* pointer);

struct HeapSystemBlock;

// Platform side: the page provider of both heaps (virtual memory pages).
int MemPage_Allocate_PF(void* userData, HeapSystemBlock* block, size_t size);
void* MemPage_Address_PF(void* userData, const HeapSystemBlock* block);
size_t MemPage_Size_PF(void* userData, const HeapSystemBlock* block);
void MemPage_Release_PF(void* userData, HeapSystemBlock* block);

}  // namespace DiVod

// Allocation tagged with the calling source file and line.
#define DV_ALLOC(size) ::DiVod::Mem_AllocTagged((size), __FILE__, __LINE__)
#define DV_ALLOC_ALIGNED(size, alignment) ::DiVod::Mem_AllocAligned((size), (alignment), __FILE__, __LINE__)
#define DV_ALLOC_ZERO(size) ::DiVod::Mem_AllocZero((size), __FILE__, __LINE__)
#define DV_REALLOC(pointer, size) ::DiVod::Mem_ReallocTagged((pointer), (size), __FILE__, __LINE__)
#define DV_FREE(pointer) ::DiVod::Mem_Free(pointer)
