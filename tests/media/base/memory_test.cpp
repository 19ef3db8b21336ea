#include "media/base/memory.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "media/base/tlsf_heap.h"
#include "media/base/win_api.h"
#include "media/system/system_time.h"
#include "tests/media/base/log_capture.h"

using namespace DiVod;
using TestSupport::LogCapture;
using TestSupport::Utf8;

namespace {

uint32_t fixedMilliseconds = 0;
uint32_t FixedClock() { return fixedMilliseconds; }

// Every case starts and ends with an empty allocator and a fixed clock, so the log's stamps are
// all "0:" and the leak report is known byte for byte.
class MemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fixedMilliseconds = 5000;
    System_SetMillisecondSource(FixedClock);
    log_ = std::make_unique<LogCapture>();
    ASSERT_EQ(0, Mem_GetBlockCount());
  }
  void TearDown() override {
    EXPECT_EQ(0, Mem_GetBlockCount());
    EXPECT_EQ(0u, Mem_GetTotalSize());
    EXPECT_EQ(0, Mem_GetSystemBlockCount()) << "every system block was given back";
    log_.reset();
    System_SetMillisecondSource(nullptr);
  }
  std::unique_ptr<LogCapture> log_;
};

const char kEmptyReport[] = "0:\r\n0:Alloc memory dump\r\n0:\tTotal size:0(0.000kb)  Alloc num:0\r\n0:\r\n";

TEST_F(MemoryTest, RequestsAreServedByHeapBySizeAndCounted) {
  struct Case {
    size_t request;
    int heapKind;
    size_t userSize;
  };
  const Case cases[] = {{0, 0, 1}, {1, 0, 1}, {65536, 0, 65536}, {65537, 1, 65537}, {3000000, 1, 3000000}};
  std::vector<void*> blocks;
  size_t total = 0;
  for (const Case& c : cases) {
    void* block = DV_ALLOC(c.request);
    ASSERT_NE(nullptr, block);
    EXPECT_EQ(c.heapKind, Mem_GetHeapKind(block)) << c.request;
    EXPECT_EQ(static_cast<int64_t>(c.userSize), GetAllocSize(block));
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(block) % 16);
    total += c.userSize;
    blocks.push_back(block);
    EXPECT_EQ(static_cast<int>(blocks.size()), Mem_GetBlockCount());
    EXPECT_EQ(total, Mem_GetTotalSize());
  }
  for (void* block : blocks) EXPECT_EQ(0, DV_FREE(block));
  EXPECT_EQ(0, Mem_CheckHeaps());
}

TEST_F(MemoryTest, AlignedZeroedAndResizedBlocks) {
  auto* aligned = static_cast<uint8_t*>(DV_ALLOC_ALIGNED(100, 4096));
  ASSERT_NE(nullptr, aligned);
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(aligned) % 4096);

  auto* zeroed = static_cast<uint8_t*>(DV_ALLOC_ZERO(5000));
  ASSERT_NE(nullptr, zeroed);
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(0, zeroed[i]);
  std::memset(zeroed, 0x5A, 5000);

  auto* grown = static_cast<uint8_t*>(DV_REALLOC(zeroed, 200000));
  ASSERT_NE(nullptr, grown);
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(0x5A, grown[i]);
  EXPECT_EQ(100u + 200000u, Mem_GetTotalSize());
  EXPECT_EQ(2, Mem_GetBlockCount());

  void* fromNull = DV_REALLOC(nullptr, 64);
  ASSERT_NE(nullptr, fromNull) << "a null pointer allocates";
  EXPECT_EQ(3, Mem_GetBlockCount());
  DV_FREE(fromNull);
  DV_FREE(grown);
  DV_FREE(aligned);
}

// The totals change only for a block that was really freed.
TEST_F(MemoryTest, DoubleFreeAndForeignPointersLeaveTheTotalsAlone) {
  void* keep = DV_ALLOC(300);
  void* block = DV_ALLOC(200);
  ASSERT_EQ(0, DV_FREE(block));
  EXPECT_EQ(-1, DV_FREE(block));
  EXPECT_TRUE(log_->Contains(Utf8(u8"FreeMemory Error : 解放済みのメモリに対して再度解放しようとしました")));
  EXPECT_EQ(1, Mem_GetBlockCount());
  EXPECT_EQ(300u, Mem_GetTotalSize());

  void* foreign = std::malloc(64);
  EXPECT_EQ(-1, DV_FREE(foreign));
  EXPECT_EQ(nullptr, DV_REALLOC(foreign, 128));
  std::free(foreign);
  int onStack[16] = {};
  EXPECT_EQ(-1, DV_FREE(&onStack[8]));
  // Inside one of our blocks, with a distance word that leads far outside it.
  auto* inside = static_cast<uint8_t*>(keep) + 64;
  const uint32_t farAway = 0x0FFFFFF0;
  std::memcpy(inside - 4, &farAway, 4);
  EXPECT_EQ(-1, DV_FREE(inside));
  EXPECT_TRUE(
      log_->Contains(Utf8(u8"FreeMemory Error : メモリタグの MagicID "
                          u8"が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています")));
  EXPECT_EQ(1, Mem_GetBlockCount());
  EXPECT_EQ(300u, Mem_GetTotalSize());
  EXPECT_EQ(0, DV_FREE(nullptr));
  EXPECT_EQ(0, Mem_CheckHeaps());
  DV_FREE(keep);
}

TEST_F(MemoryTest, EmptyLeakReportHoldsOnlyTheFrame) {
  Mem_DumpAll();
  EXPECT_EQ(std::string("\xEF\xBB\xBF") + kEmptyReport, log_->Bytes());
}

TEST_F(MemoryTest, LeakReportListsExactlyTheLiveBlocks) {
  void* first = Mem_AllocTagged(10, "media/base/leak_first.cpp", 101);
  void* freed = Mem_AllocTagged(20, "media/base/leak_freed.cpp", 102);
  void* second = Mem_AllocTagged(70000, "media/base/leak_second.cpp", 103);
  DV_FREE(freed);
  Mem_DumpAll();
  const std::string text = log_->Text();
  EXPECT_NE(std::string::npos, text.find("0:\r\n0:Alloc memory dump\r\n"));
  EXPECT_NE(std::string::npos, text.find("file:se/leak_first.cpp           line:101"));
  EXPECT_NE(std::string::npos, text.find("file:e/leak_second.cpp           line:103"));
  EXPECT_EQ(std::string::npos, text.find("leak_freed"));
  size_t blockLines = 0;
  for (size_t at = text.find("\tsize:"); at != std::string::npos; at = text.find("\tsize:", at + 1))
    ++blockLines;
  EXPECT_EQ(2u, blockLines);
  EXPECT_NE(std::string::npos, text.find("0:\tTotal size:70010(68.369kb)  Alloc num:2\r\n0:\r\n"));
  DV_FREE(first);
  DV_FREE(second);
}

TEST_F(MemoryTest, ReallocToZeroFailsKeepsTheBlockAndReleasesTheLock) {
  void* block = DV_ALLOC(100);
  EXPECT_EQ(nullptr, DV_REALLOC(block, 0));
  EXPECT_EQ(100, GetAllocSize(block)) << "the old block stays valid";
  EXPECT_EQ(1, Mem_GetBlockCount());
  EXPECT_TRUE(log_->Contains("Alloc memory dump")) << "a failed reallocation writes the leak report";

  // Another thread must get the memory lock after the failure.
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID) -> DWORD {
        void* other = DV_ALLOC(32);
        DV_FREE(other);
        return other != nullptr ? 0 : 1;
      },
      nullptr, 0, nullptr);
  ASSERT_NE(nullptr, thread);
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 10000)) << "the memory lock was left held";
  CloseHandle(thread);
  DV_FREE(block);
}

TEST_F(MemoryTest, HeapClockStampsBlocksWithSeconds) {
  fixedMilliseconds = 123456;
  void* warm = DV_ALLOC(8);  // creates the heaps, whose clock starts at 0
  Mem_UpdateHeapClock();
  void* block = Mem_AllocTagged(8, "clock.cpp", 1);
  Heap_LogBlockInfo(block);
  EXPECT_TRUE(log_->Contains("time:00123  file:clock.cpp")) << log_->Text();
  DV_FREE(block);
  DV_FREE(warm);
}

DWORD WINAPI ThreadWorkload(LPVOID parameter) {
  std::mt19937 random(static_cast<unsigned>(reinterpret_cast<uintptr_t>(parameter)));
  std::vector<std::pair<uint8_t*, size_t>> live;
  for (int step = 0; step < 20000; ++step) {
    if (live.size() < 50 && (random() % 2 == 0 || live.empty())) {
      const size_t size = random() % 4 == 0 ? 60000 + random() % 20000 : 1 + random() % 3000;
      auto* block = static_cast<uint8_t*>(DV_ALLOC(size));
      if (block == nullptr) return 1;
      std::memset(block, static_cast<int>(size & 0xFF), size);
      live.emplace_back(block, size);
    } else {
      const size_t index = random() % live.size();
      auto [block, size] = live[index];
      for (size_t i = 0; i < size; i += 97) {
        if (block[i] != static_cast<uint8_t>(size & 0xFF)) return 2;
      }
      if (DV_FREE(block) != 0) return 3;
      live[index] = live.back();
      live.pop_back();
    }
  }
  for (auto& [block, size] : live) DV_FREE(block);
  return 0;
}

TEST_F(MemoryTest, EightThreadsAllocateAndFreeWithoutDamage) {
  HANDLE threads[8];
  for (int i = 0; i < 8; ++i) {
    threads[i] = CreateThread(nullptr, 0, ThreadWorkload,
                              reinterpret_cast<LPVOID>(static_cast<uintptr_t>(i + 1)), 0, nullptr);
    ASSERT_NE(nullptr, threads[i]);
  }
  ASSERT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(8, threads, TRUE, 120000));
  for (HANDLE thread : threads) {
    DWORD code = 99;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(0u, code);
    CloseHandle(thread);
  }
  EXPECT_EQ(0, Mem_CheckHeaps());
  EXPECT_EQ(std::string(), log_->Text());
}

// Counts the system calls for pages while installed.
struct PageCallCounter {
  static inline int allocations = 0;
  static inline int releases = 0;
  static LPVOID WINAPI Allocate(LPVOID address, SIZE_T size, DWORD type, DWORD protect) {
    ++allocations;
    return ::VirtualAlloc(address, size, type, protect);
  }
  static BOOL WINAPI Release(LPVOID address, SIZE_T size, DWORD type) {
    ++releases;
    return ::VirtualFree(address, size, type);
  }
  PageCallCounter() {
    WinApi_EnsureLoaded();
    allocations = releases = 0;
    realAllocate_ = WinApi.VirtualAlloc;
    realRelease_ = WinApi.VirtualFree;
    WinApi.VirtualAlloc = Allocate;
    WinApi.VirtualFree = Release;
  }
  ~PageCallCounter() {
    WinApi.VirtualAlloc = realAllocate_;
    WinApi.VirtualFree = realRelease_;
  }
  decltype(WinApi.VirtualAlloc) realAllocate_;
  decltype(WinApi.VirtualFree) realRelease_;
};

// Deleting everything and making it again (a scene released and loaded anew) takes the pages the
// heaps gave back instead of fresh ones from the system; what is kept is bounded, and the
// shutdown gives it all back.
TEST_F(MemoryTest, PagesGivenBackAreReusedUpToABoundAndReleasedAtShutdown) {
  Mem_Shutdown();
  PageCallCounter counter;
  constexpr size_t kBlock = 40000;  // small heap: 100 of them need a second system block
  std::vector<void*> blocks;
  auto makeAll = [&](size_t count, size_t size, uint8_t fill) {
    for (size_t i = 0; i < count; ++i) {
      blocks.push_back(DV_ALLOC(size));
      ASSERT_NE(nullptr, blocks.back());
      std::memset(blocks.back(), fill, size);
    }
  };
  auto freeAll = [&]() {
    for (void* block : blocks) EXPECT_EQ(0, DV_FREE(block));
    blocks.clear();
    EXPECT_EQ(0, Mem_GetSystemBlockCount());
  };
  makeAll(200, kBlock, 0x11);
  const int firstAllocations = counter.allocations;
  EXPECT_GE(firstAllocations, 2);
  freeAll();
  EXPECT_EQ(0, counter.releases) << "the pages are kept";
  makeAll(200, kBlock, 0x22);
  EXPECT_EQ(firstAllocations, counter.allocations) << "the kept pages serve the same requests";
  EXPECT_EQ(0, Mem_CheckHeaps());
  freeAll();

  // Large blocks of 20 MB each take system blocks of their own; past 64 MB in all the heaps'
  // pages go back to the system.
  makeAll(4, 20 << 20, 0x33);
  freeAll();
  EXPECT_GT(counter.releases, 0) << "what passes the bound is given back at once";
  const int releasesBefore = counter.releases;
  const int allocationsBefore = counter.allocations;
  Mem_Shutdown();
  EXPECT_GT(counter.releases, releasesBefore) << "the shutdown releases the kept pages";
  EXPECT_EQ(allocationsBefore, counter.allocations);
  // Every page the system handed out went back exactly once.
  EXPECT_EQ(counter.allocations, counter.releases);
}

// The system refuses every page while installed.
struct RefusedPages {
  static LPVOID WINAPI Refuse(LPVOID, SIZE_T, DWORD, DWORD) { return nullptr; }
  RefusedPages() {
    WinApi_EnsureLoaded();
    realAllocate_ = WinApi.VirtualAlloc;
    WinApi.VirtualAlloc = Refuse;
  }
  ~RefusedPages() { WinApi.VirtualAlloc = realAllocate_; }
  decltype(WinApi.VirtualAlloc) realAllocate_;
};

// An allocation that no heap can serve, even by growing, returns null with the totals as they were,
// after the whole leak report (the live block listed, the totals line) and the integrity check of
// both heaps (here it finds the end guard of a live block overwritten and says so); the next
// allocation the system serves again is counted as usual.
TEST_F(MemoryTest, AFailedAllocationReportsTheLeaksChecksTheHeapsAndCountsNothing) {
  Mem_Shutdown();  // no kept pages that could serve the request
  auto* live = static_cast<uint8_t*>(Mem_AllocTagged(300, "media/base/live_block.cpp", 41));
  ASSERT_NE(nullptr, live);
  uint32_t distance;  // from the block's tag, stored just before the user bytes
  std::memcpy(&distance, live - 4, 4);
  auto* tag = reinterpret_cast<MemTag*>(live - distance);
  uint8_t* endGuard = reinterpret_cast<uint8_t*>(tag) + tag->Size - kHeapGuardBytes;
  endGuard[0] ^= 0xFF;
  struct Case {
    const char* what;
    size_t size;
  };
  // Sizes past what the heaps hold: each needs a system block of its own.
  const Case cases[] = {{"the small heap", 60000}, {"the large heap", 100 << 20}};
  {
    RefusedPages refused;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      // The small heap's system block is filled with such blocks until one is refused.
      std::vector<void*> fill;
      if (c.size <= 65536) {
        for (void* block = DV_ALLOC(c.size); block != nullptr; block = DV_ALLOC(c.size)) fill.push_back(block);
      }
      log_.reset();  // the new capture points the log at its own folder only once the old one let go
      log_ = std::make_unique<LogCapture>();
      const int count = Mem_GetBlockCount();
      const size_t total = Mem_GetTotalSize();
      EXPECT_EQ(static_cast<int>(fill.size()) + 1, count);
      EXPECT_EQ(nullptr, Mem_AllocTagged(c.size, "media/base/refused.cpp", 7));
      EXPECT_EQ(count, Mem_GetBlockCount());
      EXPECT_EQ(total, Mem_GetTotalSize());
      char totals[96];
      std::snprintf(totals, sizeof(totals), "0:\tTotal size:%d(%.3fkb)  Alloc num:%d\r\n0:\r\n",
                    static_cast<int>(total), static_cast<double>(static_cast<float>(total) * (1.0f / 1024.0f)),
                    count);
      const std::string text = log_->Text();
      // After the heap's own lines on the pages it could not have.
      EXPECT_NE(std::string::npos, text.find("0:\r\n0:Alloc memory dump\r\n")) << text;
      EXPECT_NE(std::string::npos, text.find("file:se/live_block.cpp")) << text;
      EXPECT_NE(std::string::npos, text.find(totals)) << text;
      EXPECT_NE(std::string::npos,
                text.find(Utf8(u8"HeapErrorCheck Error : "
                               u8"デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます")))
          << "the heaps were not checked: " << text;
      EXPECT_EQ(std::string::npos, text.find("refused.cpp")) << "no block was made for the request";
      for (void* filled : fill) DV_FREE(filled);
    }
  }
  endGuard[0] ^= 0xFF;
  EXPECT_EQ(0, Mem_CheckHeaps());
  void* served = DV_ALLOC(100 << 20);
  ASSERT_NE(nullptr, served);
  EXPECT_EQ(2, Mem_GetBlockCount());
  EXPECT_EQ(300u + (100u << 20), Mem_GetTotalSize());
  DV_FREE(served);
  DV_FREE(live);
  Mem_Shutdown();
}

// Watches the memory lock through the Windows function table while installed: it learns the
// lock's critical section from a call that takes no other lock, keeps the holder thread inside
// the lock from its first entry until released, and tells when the reader thread comes to enter
// it.
struct MemoryLockWatch {
  static inline LPCRITICAL_SECTION memoryLock = nullptr;
  static inline std::atomic<DWORD> holder{0}, reader{0};
  static inline HANDLE held = nullptr, release = nullptr, arrived = nullptr;
  static inline decltype(WinApi.EnterCriticalSection) realEnter = nullptr;

  static VOID WINAPI Learn(LPCRITICAL_SECTION section) {
    memoryLock = section;
    realEnter(section);
  }
  static VOID WINAPI Watch(LPCRITICAL_SECTION section) {
    const DWORD self = GetCurrentThreadId();
    if (section == memoryLock && self == reader) SetEvent(arrived);
    realEnter(section);
    if (section == memoryLock && self == holder) {
      holder = 0;
      SetEvent(held);
      WaitForSingleObject(release, INFINITE);
    }
  }
  MemoryLockWatch() {
    WinApi_EnsureLoaded();
    realEnter = WinApi.EnterCriticalSection;
    held = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    arrived = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    WinApi.EnterCriticalSection = Learn;
    Mem_GetRequestCount();
    WinApi.EnterCriticalSection = Watch;
  }
  ~MemoryLockWatch() {
    WinApi.EnterCriticalSection = realEnter;
    for (HANDLE event : {held, release, arrived}) CloseHandle(event);
    memoryLock = nullptr;
  }
};

// A thread started suspended, so that the watch knows its id before it runs.
HANDLE StartSuspended(LPTHREAD_START_ROUTINE body, void* parameter, std::atomic<DWORD>* id) {
  DWORD threadId = 0;
  HANDLE thread = CreateThread(nullptr, 0, body, parameter, CREATE_SUSPENDED, &threadId);
  if (thread == nullptr) return nullptr;
  *id = threadId;
  ResumeThread(thread);
  return thread;
}

// The statistics wait for a request another thread is serving, and show it done.
TEST_F(MemoryTest, StatisticsWaitForTheRequestInProgress) {
  struct Reading {
    const char* name;
    int64_t (*read)();
    int64_t grows;  // by the 48-byte allocation the holder thread makes
    int64_t value;
  };
  Reading readings[] = {{"the block count", [] { return static_cast<int64_t>(Mem_GetBlockCount()); }, 1, -1},
                        {"the total size", [] { return static_cast<int64_t>(Mem_GetTotalSize()); }, 48, -1}};
  for (Reading& r : readings) {
    MemoryLockWatch watch;
    ASSERT_NE(nullptr, MemoryLockWatch::memoryLock);
    const int64_t before = r.read();
    void* block = nullptr;
    HANDLE allocating = StartSuspended(
        [](LPVOID out) -> DWORD {
          *static_cast<void**>(out) = DV_ALLOC(48);
          return 0;
        },
        &block, &MemoryLockWatch::holder);
    const bool holding = allocating != nullptr && WaitForSingleObject(MemoryLockWatch::held, 60000) == WAIT_OBJECT_0;
    EXPECT_TRUE(holding) << "the allocating thread never held the memory lock";
    HANDLE reading = StartSuspended(
        [](LPVOID parameter) -> DWORD {
          auto* wanted = static_cast<Reading*>(parameter);
          wanted->value = wanted->read();
          return 0;
        },
        &r, &MemoryLockWatch::reader);
    if (holding && reading != nullptr) {
      HANDLE ends[2] = {MemoryLockWatch::arrived, reading};
      EXPECT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(2, ends, FALSE, 60000))
          << r.name << " was read while another thread held the memory lock";
    }
    SetEvent(MemoryLockWatch::release);
    for (HANDLE thread : {allocating, reading}) {
      if (thread == nullptr) continue;
      EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 60000)) << r.name;
      CloseHandle(thread);
    }
    EXPECT_EQ(before + r.grows, r.value) << r.name << " shows the allocation it waited for";
    DV_FREE(block);
    MemoryLockWatch::holder = MemoryLockWatch::reader = 0;
  }
}

TEST_F(MemoryTest, ShutdownGivesTheHeapsBackAndTheNextAllocationRecreatesThem) {
  void* block = DV_ALLOC(100);
  DV_FREE(block);
  Mem_Shutdown();
  EXPECT_EQ(0, Mem_GetSystemBlockCount());
  void* again = DV_ALLOC(100);
  ASSERT_NE(nullptr, again);
  EXPECT_EQ(0, Mem_GetHeapKind(again));
  DV_FREE(again);
  Mem_Shutdown();
}

}  // namespace
