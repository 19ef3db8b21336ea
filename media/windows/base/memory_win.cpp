/*
 * Backs heap blocks with committed pages from VirtualAlloc and records each region's real size,
 * which can exceed the request: 5000 bytes become 8192 with 4 KB pages.
 */
#include "media/base/memory.h"
#include "media/base/tlsf_heap.h"
#include "media/base/win_api.h"

namespace DiVod {

int MemPage_Allocate_PF(void*, HeapSystemBlock* block, size_t size) {
  // The allocator may run before the library start loads the table.
  WinApi_EnsureLoaded();
  void* address = WinApi.VirtualAlloc(nullptr, size, MEM_COMMIT, PAGE_READWRITE);
  if (address == nullptr) return -1;
  MEMORY_BASIC_INFORMATION region;
  if (WinApi.VirtualQuery(address, &region, sizeof(region)) == 0) {
    // Without a measured size the pages go back, and the block record stays unwritten.
    WinApi.VirtualFree(address, 0, MEM_RELEASE);
    return -1;
  }
  block->address = address;
  block->size = region.RegionSize;
  return 0;
}

void* MemPage_Address_PF(void*, const HeapSystemBlock* block) { return block->address; }

size_t MemPage_Size_PF(void*, const HeapSystemBlock* block) { return block->size; }

void MemPage_Release_PF(void*, HeapSystemBlock* block) {
  WinApi_EnsureLoaded();
  // MEM_RELEASE demands size 0 and the exact base address VirtualAlloc returned.
  WinApi.VirtualFree(block->address, 0, MEM_RELEASE);
}

}  // namespace DiVod
