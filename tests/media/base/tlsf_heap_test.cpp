/*
 * Exercises the heap through its public calls and by reading and damaging its tags directly. The
 * fixture creates a heap over a page provider whose counters show when system blocks are taken,
 * refused and given back, and captures the log so that messages can be compared. Blocks come from
 * the fixture's heap, but freeing, resizing and size queries take only the user pointer and find
 * the tag through the distance word in front of it. Tests that damage a tag, a count or a bitmap
 * must restore it before they free their blocks, since teardown expects no live system block.
 */
#include "media/base/tlsf_heap.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "tests/media/base/log_capture.h"

using namespace DiVod;
using TestSupport::LogCapture;
using TestSupport::Utf8;

namespace {

// A page provider that counts its live blocks, records what it was asked for and can refuse
// requests above a limit.
struct TestProvider {
  // Goes up with each granted request and down with each release, so 0 after the heap is destroyed
  // means that no pages leaked.
  int liveBlocks = 0;
  int refuseNext = 0;  // refuses this many requests first
  // The default refuses nothing; 0 refuses every request of at least one byte.
  size_t refuseAbove = SIZE_MAX;
  // Refused requests are recorded too, which lets a test count the growth attempts and not just
  // the successes.
  std::vector<size_t> requests;
};

// Returns 0 with the address and size filled in, or -1 with the block untouched. The countdown is
// checked before the size limit, so a refused request uses up one count whatever its size.
int ProviderAllocate(void* userData, HeapSystemBlock* block, size_t size) {
  auto* provider = static_cast<TestProvider*>(userData);
  provider->requests.push_back(size);
  if (provider->refuseNext > 0) {
    --provider->refuseNext;
    return -1;
  }
  if (size > provider->refuseAbove) return -1;
  void* address = VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (address == nullptr) return -1;
  block->address = address;
  block->size = size;
  ++provider->liveBlocks;
  return 0;
}
void* ProviderAddress(void*, const HeapSystemBlock* block) { return block->address; }
size_t ProviderSize(void*, const HeapSystemBlock* block) { return block->size; }
void ProviderRelease(void* userData, HeapSystemBlock* block) {
  // MEM_RELEASE requires a size of 0 and frees the whole reservation.
  VirtualFree(block->address, 0, MEM_RELEASE);
  --static_cast<TestProvider*>(userData)->liveBlocks;
}

// The four bytes before a user address hold the distance back to the tag, which is needed because
// alignment can leave a varying gap between the two. The pointer must come from a heap; for other
// memory the result is meaningless.
MemTag* TagFor(void* user) {
  uint32_t distance;
  std::memcpy(&distance, static_cast<uint8_t*>(user) - 4, 4);
  return reinterpret_cast<MemTag*>(static_cast<uint8_t*>(user) - distance);
}

// Gives each test a fresh heap on its own provider. The log capture is the first member, so it is
// in place before the heap exists and outlives it.
class HeapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The heap aligns to 16 bytes by default and grows by 0x400000 bytes, or 4 MB; the growth
    // tests depend on that figure.
    ASSERT_EQ(0, Heap_Create(&heap_, 16, 1, 0x400000, &provider_, ProviderAllocate, ProviderAddress,
                             ProviderSize, ProviderRelease));
  }
  void TearDown() override {
    Heap_Destroy(&heap_);
    EXPECT_EQ(0, provider_.liveBlocks);
  }
  // An alignment of 0 asks for the heap's default of 16.
  void* Alloc(size_t size, size_t alignment = 0, const char* file = "tests/heap_case.cpp", int line = 1) {
    return Heap_AllocBlock(&heap_, size, alignment, file, line);
  }

  LogCapture log_;
  TestProvider provider_;
  Heap heap_;
};

// ---- Seeded random workload checked against a shadow model ----

struct ShadowBlock {
  size_t size;
  // Kept so that a later resize asks for the same alignment as the first allocation.
  size_t alignment;
  uint8_t fill;
};

// Sizes gathered around the class boundaries (powers of two and their 32 steps), the small and
// large extremes and the growth size.
size_t PickSize(std::mt19937& random) {
  // No branch yields 0, which matters because a resize to 0 fails by design and would stop the
  // workload.
  switch (random() % 6) {
    case 0:
      return 1 + random() % 64;
    case 1: {
      // Gives powers from 32 to 262144, each hit from 8 bytes below to 8 bytes above.
      const int bit = 5 + static_cast<int>(random() % 14);
      const size_t base = size_t{1} << bit;
      return base - 8 + random() % 17;
    }
    case 2: {
      const int bit = 6 + static_cast<int>(random() % 12);
      // For bit 10 the step is 1024 / 32 = 32, so the sizes are 1024 + 32 * k, one less or one
      // more, for k from 0 to 31.
      const size_t step = (size_t{1} << bit) / 32;
      return (size_t{1} << bit) + step * (random() % 32) - 1 + random() % 3;
    }
    case 3:
      return 65536 - 4 + random() % 9;
    case 4:
      return 1 + random() % 4096;
    default:
      // One time in eight this branch picks 1 MB to just under 1.5 MB, which puts pressure on the
      // growth; otherwise it stays at 20000 or below.
      return random() % 8 == 0 ? 0x100000 + random() % 0x80000 : 1 + random() % 20000;
  }
}

// The table includes 48, 100 and 1000, which are not powers of two. Listing 0 three times makes
// the default alignment more frequent.
size_t PickAlignment(std::mt19937& random) {
  static const size_t kAlignments[] = {0, 0, 0, 16, 32, 48, 64, 100, 128, 256, 1000, 2048, 4096};
  return kAlignments[random() % (sizeof(kAlignments) / sizeof(kAlignments[0]))];
}

// Byte i must equal fill + i modulo 256, so content that was copied with a shift is caught as well
// as content that was overwritten.
bool ContentIntact(const uint8_t* block, size_t size, uint8_t fill) {
  for (size_t i = 0; i < size; ++i) {
    if (block[i] != static_cast<uint8_t>(fill + i)) return false;
  }
  return true;
}

void Fill(uint8_t* block, size_t size, uint8_t fill) {
  for (size_t i = 0; i < size; ++i) block[i] = static_cast<uint8_t>(fill + i);
}

TEST_F(HeapTest, RandomWorkloadMatchesShadowModelAndGivesEveryBlockBack) {
  // The fixed seed makes a failing step number reproducible.
  std::mt19937 random(20261212);
  // The map finds a block's expected state by address, and the vector allows a random pick by
  // index. Both must hold the same addresses after each step.
  std::map<uint8_t*, ShadowBlock> live;
  std::vector<uint8_t*> order;
  constexpr int kSteps = 300000;
  for (int step = 0; step < kSteps; ++step) {
    const unsigned action = random() % 10;
    // About 40% of the steps allocate, 30% resize and 30% free. An empty model forces an
    // allocation, since picking an index would divide by zero; with 200 live blocks the allocating
    // actions turn into resizes.
    const bool grow = live.size() < 200 && (action < 4 || live.empty());
    if (grow) {
      const size_t size = PickSize(random);
      const size_t alignment = PickAlignment(random);
      auto* block = static_cast<uint8_t*>(Alloc(size, alignment));
      ASSERT_NE(nullptr, block) << "step " << step << " size " << size;
      // Alignments are rounded up to a multiple of 16: 100 becomes 112 and 1000 becomes 1008.
      const size_t effective = alignment == 0 ? 16 : (alignment + 15) / 16 * 16;
      ASSERT_EQ(0u, reinterpret_cast<uintptr_t>(block) % effective) << "step " << step;
      ASSERT_EQ(static_cast<int64_t>(size), GetAllocSize(block));
      const uint8_t fill = static_cast<uint8_t>(random());
      Fill(block, size, fill);
      ASSERT_TRUE(live.emplace(block, ShadowBlock{size, alignment, fill}).second)
          << "address handed out twice";
      order.push_back(block);
    } else if (action < 7) {
      const size_t index = random() % order.size();
      uint8_t* block = order[index];
      const ShadowBlock shadow = live[block];
      ASSERT_TRUE(ContentIntact(block, shadow.size, shadow.fill)) << "step " << step;
      const size_t newSize = PickSize(random);
      auto* moved =
          static_cast<uint8_t*>(ReallocMemory(block, newSize, shadow.alignment, "tests/heap_resize.cpp", 2));
      ASSERT_NE(nullptr, moved) << "step " << step;
      // Only the bytes that both sizes share are promised to survive; the tail of a grown block
      // has no defined content.
      ASSERT_TRUE(ContentIntact(moved, newSize < shadow.size ? newSize : shadow.size, shadow.fill))
          << "step " << step;
      ASSERT_EQ(static_cast<int64_t>(newSize), GetAllocSize(moved));
      // Rewrites the whole block so that the grown tail also carries the pattern for the next
      // check.
      Fill(moved, newSize, shadow.fill);
      // The old entry has to go first: a resize in place returns the same address, and the
      // insertion below would then fail as a duplicate.
      live.erase(block);
      ASSERT_TRUE(live.emplace(moved, ShadowBlock{newSize, shadow.alignment, shadow.fill}).second);
      order[index] = moved;
    } else {
      const size_t index = random() % order.size();
      uint8_t* block = order[index];
      ASSERT_TRUE(ContentIntact(block, live[block].size, live[block].fill)) << "step " << step;
      ASSERT_EQ(0, FreeMemory(block)) << "step " << step;
      live.erase(block);
      // Filling the gap with the last entry avoids shifting the vector; the order does not matter
      // because picks are random.
      order[index] = order.back();
      order.pop_back();
    }
    // Checking after each step ties any damage to the operation that caused it.
    ASSERT_EQ(static_cast<int>(live.size()), heap_.UseTagNum) << "step " << step;
    ASSERT_EQ(0, HeapErrorCheck(&heap_)) << "step " << step;
  }
  for (auto& [block, shadow] : live) {
    ASSERT_TRUE(ContentIntact(block, shadow.size, shadow.fill));
    ASSERT_EQ(0, FreeMemory(block));
  }
  EXPECT_EQ(0, HeapErrorCheck(&heap_));
  EXPECT_EQ(0, heap_.UseTagNum);
  // The heap returns a system block once its last used block is freed, so this holds before the
  // heap is destroyed.
  EXPECT_EQ(0, Heap_GetSystemBlockCount(&heap_));
  EXPECT_EQ(0, provider_.liveBlocks);
  EXPECT_EQ(std::string(), log_.Text()) << "a sound workload logs nothing";
}

// ---- Layout, merging and system blocks ----

TEST_F(HeapTest, FreeInEitherOrderMergesAndReturnsTheSystemBlock) {
  // The first pass frees first, second, third and the other pass the reverse, so the middle block
  // merges with a free neighbour before it in one pass and behind it in the other.
  for (int order = 0; order < 2; ++order) {
    void* first = Alloc(100);
    void* second = Alloc(200);
    void* third = Alloc(300);
    ASSERT_EQ(1, provider_.liveBlocks);
    EXPECT_EQ(0, FreeMemory(order == 0 ? first : third));
    EXPECT_EQ(0, FreeMemory(second));
    EXPECT_EQ(0, HeapErrorCheck(&heap_));
    EXPECT_EQ(1, provider_.liveBlocks) << "a used block still holds the system block";
    EXPECT_EQ(0, FreeMemory(order == 0 ? third : first));
    EXPECT_EQ(0, provider_.liveBlocks);
    // A merged free tag covering the whole system block must leave the lists with it, or it would
    // point into released pages.
    EXPECT_EQ(0, heap_.FreeTagNum);
  }
}

TEST_F(HeapTest, SplitLeavesARemainderOnlyWhenItCanHoldATag) {
  bool sawSplit = false;
  bool sawWholeTag = false;
  for (size_t request = 16; request < 1200 && !(sawSplit && sawWholeTag); request += 16) {
    for (size_t extra = 0; extra <= 400; extra += 16) {
      // The two small blocks are meant to sit on either side of the hole, so that freeing it does
      // not merge it with other free space.
      void* before = Alloc(64);
      auto* hole = static_cast<uint8_t*>(Alloc(request + extra));
      void* after = Alloc(64);
      const uint32_t holeSize = TagFor(hole)->Size;
      ASSERT_EQ(0, FreeMemory(hole));
      const int freeTags = heap_.FreeTagNum;
      auto* taken = static_cast<uint8_t*>(Alloc(request));
      // The search may serve the request from another free tag, and such a round says nothing
      // about splitting.
      if (taken == hole) {
        MemTag* tag = TagFor(taken);
        // Leaves 16 bytes behind the user bytes and rounds up to a multiple of 16. With a request
        // of 16 the end is taken + 47 rounded down, which is taken + 32.
        const uintptr_t usedEnd = (reinterpret_cast<uintptr_t>(taken) + request + 31) & ~uintptr_t{15};
        const uintptr_t remainder = reinterpret_cast<uintptr_t>(tag) + holeSize - usedEnd;
        if (remainder >= kHeapSplitMinimum) {
          sawSplit = true;
          // A split takes one free tag off the lists and puts the remainder back, so the count
          // stays the same; without a split it falls by one.
          EXPECT_EQ(freeTags, heap_.FreeTagNum);
          EXPECT_EQ(usedEnd - reinterpret_cast<uintptr_t>(tag), tag->Size);
        } else {
          sawWholeTag = true;
          EXPECT_EQ(freeTags - 1, heap_.FreeTagNum);
          EXPECT_EQ(holeSize, tag->Size) << "a small remainder stays inside the used block";
        }
      }
      ASSERT_EQ(0, HeapErrorCheck(&heap_));
      FreeMemory(taken);
      FreeMemory(before);
      FreeMemory(after);
    }
  }
  EXPECT_TRUE(sawSplit);
  EXPECT_TRUE(sawWholeTag);
}

TEST_F(HeapTest, GrowthAsksForTheRequestPlusOneMegabytePlusTheGrowthSize) {
  struct Case {
    size_t request;
  };
  const Case cases[] = {{100}, {0x100000}, {0x500000}, {0x1230000}};
  for (const Case& c : cases) {
    provider_.requests.clear();
    void* block = Alloc(c.request);
    ASSERT_NE(nullptr, block);
    ASSERT_EQ(1u, provider_.requests.size());
    // The bound is a minimum because the heap may add room of its own. For the request of 100 it
    // is 0x500064 bytes. Freeing the block in each round returns the pages, so the next case has
    // to grow again.
    EXPECT_GE(provider_.requests[0], c.request + 0x100000 + 0x400000);
    FreeMemory(block);
  }
}

// With the 4 and 2 MB growths refused, the heap falls back to a 1 MB growth; a request just
// below a class boundary must still be served by that one block instead of growing without end.
TEST_F(HeapTest, FallbackGrowthServesRequestsNearClassBoundaries) {
  // With 32 steps per power of two, sizes from 64 MB are 2 MB apart, so 0x4200000 - 16 lies just
  // under a boundary. A TLSF search rounds a size up to the next class and can pass over a block
  // that is only just large enough, which is the case tested here.
  const size_t requests[] = {0x4200000 - 16, 0x4000000 - 16, 0x3F00000 + 8, 0x2100000 - 32, 0x8000 - 16};
  for (size_t request : requests) {
    provider_.requests.clear();
    // Set again for each request, because the two refusals count it down to 0; the third attempt
    // is then granted.
    provider_.refuseNext = 2;
    void* block = Alloc(request);
    ASSERT_NE(nullptr, block) << std::hex << request;
    EXPECT_EQ(1, provider_.liveBlocks) << std::hex << request;
    EXPECT_EQ(3u, provider_.requests.size()) << std::hex << request;
    EXPECT_EQ(0, HeapErrorCheck(&heap_));
    FreeMemory(block);
  }
  EXPECT_TRUE(log_.Contains(Utf8(u8"ヒープ用メモリの確保に失敗しました")));
}

TEST_F(HeapTest, RefusedGrowthFailsTheRequestAndLogsEachRefusal) {
  // A limit of 0 refuses the smaller fallback sizes too, so the heap runs out of attempts and the
  // allocation returns null.
  provider_.refuseAbove = 0;
  EXPECT_EQ(nullptr, Alloc(100));
  EXPECT_EQ(3u, provider_.requests.size()) << "4, 2 and 1 MB growths are tried";
  EXPECT_EQ(3u, log_.Count(Utf8(u8"ヒープ用メモリの確保に失敗しました")));
}

TEST_F(HeapTest, GivenMemoryBelowTheMinimumIsRefused) {
  // One 16-byte step under the minimum, so the size itself is the only reason for the refusal.
  alignas(16) static uint8_t small[kHeapMinimumBlock - 16];
  EXPECT_EQ(-1, Heap_AddSystemBlock(&heap_, small, sizeof(small)));
  EXPECT_TRUE(log_.Contains(Utf8(u8"ヒープのサイズ( ") + std::to_string(sizeof(small)) +
                            Utf8(u8"byte )が小さすぎます、最低でも ") + std::to_string(kHeapMinimumBlock) +
                            Utf8(u8"byte 必要です")));
  EXPECT_EQ(-1, Heap_AddSystemBlock(&heap_, small, 0));
}

// ---- Reallocation ----

TEST_F(HeapTest, ReallocInPlaceKeepsTheAddressAndRestampsTheTag) {
  auto* block = static_cast<uint8_t*>(Alloc(1000, 0, "first.cpp", 10));
  // Stays in use behind the block, so the tail cut off by shrinking has no free neighbour to merge
  // with and shows up as exactly one more free tag.
  void* neighbour = Alloc(64);
  // The ID is 24 bits wide: the high byte and the low 16 bits are stored apart and joined here. A
  // resize takes a new ID even when the size does not change.
  const uint32_t firstId = (uint32_t{TagFor(block)->idHigh} << 16) | TagFor(block)->idLow;
  EXPECT_EQ(block, ReallocMemory(block, 1000, 0, "second.cpp", 20)) << "same size";
  EXPECT_STREQ("second.cpp", TagFor(block)->name);
  EXPECT_NE(firstId, (uint32_t{TagFor(block)->idHigh} << 16) | TagFor(block)->idLow);

  const int freeTags = heap_.FreeTagNum;
  EXPECT_EQ(block, ReallocMemory(block, 100, 0, "third.cpp", 30)) << "shrinking stays";
  EXPECT_EQ(freeTags + 1, heap_.FreeTagNum) << "the freed tail became a free tag";
  EXPECT_EQ(100, GetAllocSize(block));
  EXPECT_EQ(0, HeapErrorCheck(&heap_));

  // The 900 bytes fit into the space the block had at 1000, so the free tail is taken back and
  // nothing has to move.
  EXPECT_EQ(block, ReallocMemory(block, 900, 0, "fourth.cpp", 40)) << "growing into the free tail stays";
  EXPECT_EQ(0, HeapErrorCheck(&heap_));
  FreeMemory(neighbour);
  FreeMemory(block);
}

TEST_F(HeapTest, ReallocMovesWhenTheNeighbourIsUsedAndKeepsTheContent) {
  auto* block = static_cast<uint8_t*>(Alloc(100));
  void* neighbour = Alloc(100);
  for (int i = 0; i < 100; ++i) block[i] = static_cast<uint8_t>(i * 7);
  auto* moved = static_cast<uint8_t*>(ReallocMemory(block, 5000, 0, "grow.cpp", 1));
  ASSERT_NE(nullptr, moved);
  EXPECT_NE(block, moved);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(static_cast<uint8_t>(i * 7), moved[i]);
  // Still two used tags, so the move released the old block after copying.
  EXPECT_EQ(2, heap_.UseTagNum);
  EXPECT_EQ(nullptr, ReallocMemory(moved, 0, 0, "zero.cpp", 1)) << "size 0 fails";
  EXPECT_EQ(5000, GetAllocSize(moved)) << "and leaves the block as it was";
  FreeMemory(moved);
  FreeMemory(neighbour);
}

// ---- Damage ----

TEST_F(HeapTest, WriteIntoTheEndGuardIsReportedByFreeReallocAndCheck) {
  auto* block = static_cast<uint8_t*>(Alloc(40, 0, "media/base/overrun.cpp", 77));
  void* keep = Alloc(40);
  MemTag* tag = TagFor(block);
  // The guard occupies the last bytes of the span that the tag's size covers, counted from the tag
  // and not from the user address.
  uint8_t* endGuard = reinterpret_cast<uint8_t*>(tag) + tag->Size - kHeapGuardBytes;
  endGuard[3] = 0;

  EXPECT_EQ(-1, HeapErrorCheck(&heap_));
  EXPECT_TRUE(log_.Contains(
      Utf8(u8"HeapErrorCheck Error : "
           u8"デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます")));
  // The resize must fail before it copies or frees anything, since the block is used again below.
  EXPECT_EQ(nullptr, ReallocMemory(block, 5000, 0, "x.cpp", 1));
  EXPECT_TRUE(log_.Contains(
      Utf8(u8"ReallocMemory Error : "
           u8"デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます")));
  const int used = heap_.UseTagNum;
  EXPECT_EQ(-1, FreeMemory(block));
  EXPECT_TRUE(log_.Contains(
      Utf8(u8"FreeMemory Error : "
           u8"デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます\r\n")));
  // The tag keeps only the last 17 characters of the path, which turns media/base/overrun.cpp into
  // /base/overrun.cpp.
  EXPECT_TRUE(log_.Contains("file:/base/overrun.cpp")) << log_.Text();
  EXPECT_TRUE(log_.Contains("line:77")) << log_.Text();
  EXPECT_EQ(used, heap_.UseTagNum) << "the damaged block stays as it was";

  // A block with a broken guard is refused by the free, so the byte is put back first; otherwise
  // the block could not be released.
  endGuard[3] = kHeapGuardValue;
  EXPECT_EQ(0, FreeMemory(block));
  EXPECT_EQ(0, FreeMemory(keep));
}

TEST_F(HeapTest, DoubleFreeIsReportedAndChangesNothing) {
  void* block = Alloc(300, 0, "twice.cpp", 5);
  // Holds the system block in place. Without it the first free would return the pages, and the
  // repeated free would read a tag in memory that no longer exists.
  void* keep = Alloc(300);
  ASSERT_EQ(0, FreeMemory(block));
  const int used = heap_.UseTagNum;
  const int freeTags = heap_.FreeTagNum;
  const size_t freeSize = heap_.TotalFreeSize;
  EXPECT_EQ(-1, FreeMemory(block));
  EXPECT_TRUE(log_.Contains(Utf8(u8"FreeMemory Error : 解放済みのメモリに対して再度解放しようとしました")));
  EXPECT_EQ(used, heap_.UseTagNum);
  EXPECT_EQ(freeTags, heap_.FreeTagNum);
  EXPECT_EQ(freeSize, heap_.TotalFreeSize);
  EXPECT_EQ(-1, GetAllocSize(block));
  EXPECT_TRUE(log_.Contains(
      Utf8(u8"GetAllocSize Error : 解放済みのメモリに対して確保メモリサイズの取得を行おうとしました")));
  EXPECT_EQ(0, HeapErrorCheck(&heap_));
  FreeMemory(keep);
}

TEST_F(HeapTest, ForeignPointerFailsWithTheMagicMessage) {
  // The pointer passed lies in the middle of the array, so the distance word before it and the
  // bytes after it are the test's own zeros, where no tag magic can be found.
  alignas(16) uint8_t notOurs[256] = {};
  EXPECT_EQ(-1, FreeMemory(notOurs + 128));
  EXPECT_EQ(-1, GetAllocSize(notOurs + 128));
  EXPECT_EQ(nullptr, ReallocMemory(notOurs + 128, 10, 0, "x.cpp", 1));
  EXPECT_TRUE(
      log_.Contains(Utf8(u8"FreeMemory Error : メモリタグの MagicID "
                         u8"が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています")));
  EXPECT_TRUE(
      log_.Contains(Utf8(u8"ReallocMemory Error : メモリタグの MagicID "
                         u8"が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています")));
  EXPECT_EQ(0, FreeMemory(nullptr));
}

TEST_F(HeapTest, CheckFindsBrokenCountsAndLinks) {
  void* first = Alloc(100);
  void* second = Alloc(100);
  // Each damage is undone before the next, so that every check reports one known cause and the
  // blocks can be freed at the end.
  heap_.UseTagNum += 1;
  EXPECT_EQ(-1, HeapErrorCheck(&heap_));
  EXPECT_TRUE(log_.Contains(
      Utf8(u8"HeapErrorCheck Error : 使用メモリタグの数が一致しません  UseNum:2  Heap->UseTagNum:3")));
  heap_.UseTagNum -= 1;
  MemTag* tag = TagFor(second);
  // Sixteen extra bytes keep the size a multiple of 16, but the tags no longer add up to the
  // system block.
  tag->Size += 16;
  EXPECT_EQ(-1, HeapErrorCheck(&heap_));
  EXPECT_TRUE(log_.Contains(Utf8(u8"HeapErrorCheck Error : 総メモリサイズが一致しません")));
  tag->Size -= 16;
  EXPECT_EQ(0, HeapErrorCheck(&heap_));
  FreeMemory(first);
  FreeMemory(second);
}

// The check reports in the order of its steps: the tags and the totals they add up to before
// their links, the use list's count before the user addresses of the used tags.
TEST_F(HeapTest, CheckReportsInTheOrderOfItsSteps) {
  void* first = Alloc(100);
  void* second = Alloc(100);
  MemTag* tag = TagFor(second);
  tag->Size += 16;
  heap_.UseTagNum += 1;
  uint8_t* const userAddress = tag->UserAddress;
  // Eight bytes off breaks the 16-byte alignment and also moves the address out of its expected
  // place, so this one change accounts for the last two messages.
  tag->UserAddress = userAddress + 8;
  EXPECT_EQ(-1, HeapErrorCheck(&heap_));
  const std::string text = log_.Text();
  const std::vector<std::string> inOrder = {
      Utf8(u8"HeapErrorCheck Error : 総メモリサイズが一致しません  TotalSize:"),
      Utf8(u8"HeapErrorCheck Error : メモリタグの連結情報が不正です"),
      Utf8(u8"HeapErrorCheck Error : 使用メモリタグの数が一致しません  UseNum:2  Heap->UseTagNum:3"),
      Utf8(u8"HeapErrorCheck Error : 使用メモリのサイズが一致しません"),
      Utf8(u8"HeapErrorCheck Error : ユーザーメモリのアラインが指定されたアラインと異なります"),
      Utf8(u8"HeapErrorCheck Error : ユーザーメモリが確保したヒープメモリの範囲にありません"),
  };
  // Each message is searched from the start of the log, so its position is that of its first
  // appearance; the positions must not go down. All six come from one call, which shows that the
  // check carries on after an error.
  size_t previous = 0;
  for (const std::string& message : inOrder) {
    const size_t at = text.find(message);
    ASSERT_NE(std::string::npos, at) << message << "\n" << text;
    EXPECT_GE(at, previous) << message << "\n" << text;
    previous = at;
  }
  // The alignment line shows the heap's own alignment, not a part of the user address.
  char aligned[32];
  std::snprintf(aligned, sizeof(aligned), "Heap->Aligned:0x%08x", static_cast<unsigned>(heap_.Aligned));
  EXPECT_NE(std::string::npos, text.find(aligned)) << text;
  tag->UserAddress = userAddress;
  heap_.UseTagNum -= 1;
  tag->Size -= 16;
  EXPECT_EQ(0, HeapErrorCheck(&heap_));
  FreeMemory(first);
  FreeMemory(second);
}

// The check walks the free lists its bitmaps show: a free tag hidden from the search by a cleared
// bit is missing from the counts, and a level bit without any shown list is reported.
TEST_F(HeapTest, CheckReportsFreeTagsTheBitmapsHide) {
  void* block = Alloc(100);
  ASSERT_EQ(1, heap_.FreeTagNum);
  // The rest of the fresh system block is a single free tag directly behind the only used one.
  MemTag* freeTag = TagFor(block)->Next;
  ASSERT_NE(nullptr, freeTag);
  const int firstLevel = freeTag->FLI;
  const int secondLevel = freeTag->SLI;
  const std::string countMessage =
      Utf8(u8"HeapErrorCheck Error : 空きメモリタグの数が一致しません  FreeNum:0  Heap->FreeTagNum:1");
  const std::string sizeMessage = Utf8(
                                      u8"HeapErrorCheck Error : 空きメモリのサイズが一致しません  "
                                      u8"TotalFreeSize:0  Heap->TotalFreeSize:") +
                                  std::to_string(heap_.TotalFreeSize);
  const std::string levelMessage = Utf8(u8"HeapErrorCheck Error : TLSFエラー　　カテゴリ１テーブルエラー");
  // Clearing the first-level bit hides the whole level, so the walk skips it and only the counts
  // disagree. Clearing the second-level bit leaves the first level announcing a list that its own
  // word no longer shows, and that adds the level message.
  const struct {
    const char* name;
    uint32_t firstLevelMask;   // bits cleared in the first-level bitmap
    uint32_t secondLevelMask;  // bits cleared in the free tag's second-level word
    bool levelReported;
  } cases[] = {
      {"first-level bit cleared", 1u << firstLevel, 0, false},
      {"second-level bit cleared", 0, 1u << secondLevel, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The log keeps the messages of the previous case, so the counts are compared with their
    // values before this check.
    const size_t counts = log_.Count(countMessage);
    const size_t sizes = log_.Count(sizeMessage);
    const size_t levels = log_.Count(levelMessage);
    heap_.firstLevelBitmap &= ~c.firstLevelMask;
    heap_.secondLevelBitmaps[firstLevel] &= ~c.secondLevelMask;
    EXPECT_EQ(-1, HeapErrorCheck(&heap_));
    EXPECT_EQ(counts + 1, log_.Count(countMessage)) << log_.Text();
    EXPECT_EQ(sizes + 1, log_.Count(sizeMessage)) << log_.Text();
    EXPECT_EQ(levels + (c.levelReported ? 1 : 0), log_.Count(levelMessage)) << log_.Text();
    // Both bits were set before, so setting them again restores the bitmaps exactly; a zero mask
    // changes nothing.
    heap_.firstLevelBitmap |= c.firstLevelMask;
    heap_.secondLevelBitmaps[firstLevel] |= c.secondLevelMask;
    EXPECT_EQ(0, HeapErrorCheck(&heap_));
  }
  FreeMemory(block);
}

// ---- Tags, dumps and the clock ----

TEST_F(HeapTest, TagKeepsTheLast17CharactersLineAndClock) {
  Heap_SetClock(&heap_, 4321);
  // The line number needs more than 16 bits: 0xABCD goes into the low field and the 2 above it
  // into the tag's flags.
  void* longName = Alloc(10, 0, "media/base/some_long_module_name.cpp", 0x2ABCD);
  void* noName = Alloc(10, 0, nullptr, -5);
  // The kept name is 17 characters long, the 16 compared here and one more in front, which is
  // skipped.
  EXPECT_STREQ("_module_name.cpp", TagFor(longName)->name + 1);
  EXPECT_EQ(17u, std::strlen(TagFor(longName)->name));
  EXPECT_STREQ("NoName", TagFor(noName)->name);
  EXPECT_EQ(4321, TagFor(longName)->time);
  EXPECT_EQ(0xABCD, TagFor(longName)->lineLow);
  EXPECT_EQ(2, TagFor(longName)->flags & kMemTagFlagLineHigh);
  EXPECT_EQ(0, TagFor(noName)->lineLow) << "a negative line is stored as 0";
  FreeMemory(longName);
  FreeMemory(noName);
}

TEST_F(HeapTest, IdCounterWrapsAfter24Bits) {
  void* first = Alloc(10);  // the system block exists before the counter is set
  // The next tag takes the largest 24-bit ID, which splits into 0xFF and 0xFFFF; the one after
  // that wraps to 0.
  heap_.idCounter = 0xFFFFFF;
  void* last = Alloc(10);
  EXPECT_EQ(0xFF, TagFor(last)->idHigh);
  EXPECT_EQ(0xFFFF, TagFor(last)->idLow);
  EXPECT_EQ(1u, heap_.idCounter) << "the split-off free tag took ID 0";
  FreeMemory(first);
  FreeMemory(last);
}

TEST_F(HeapTest, DumpWritesOneLinePerUsedBlockWithItsFirstBytes) {
  // Creates the system block before the counter is set, so the next allocation receives ID 42 and
  // no tag made during growth takes it.
  void* first = Alloc(10, 0, "first.cpp", 1);
  Heap_SetClock(&heap_, 7);
  heap_.idCounter = 42;
  auto* block = static_cast<uint8_t*>(Alloc(3, 0, "dump_me.cpp", 12));
  block[0] = 0xAB;
  block[1] = 0x01;
  block[2] = 0xFF;
  // Freed before the dump, so its name must not appear among the used blocks.
  void* freed = Alloc(8, 0, "gone.cpp", 13);
  FreeMemory(freed);
  Heap_DumpBlocks(&heap_);
  const std::string text = log_.Text();
  EXPECT_NE(std::string::npos, text.find("user size:         3(     0.003kb)  time:00007  file:dump_me.cpp"));
  EXPECT_NE(std::string::npos, text.find("  line:12      ID:42     addr:"));
  // The block has three user bytes, so the data list stops after three and does not run on into
  // the guard.
  EXPECT_NE(std::string::npos, text.find("  data:[ab 01 ff]\r\n"));
  EXPECT_EQ(std::string::npos, text.find("gone.cpp"));
  FreeMemory(block);
  FreeMemory(first);
}

}  // namespace
