// Slot choice of the handle manager at every scale against a plain model of its rules: a wanted
// free slot, slot 0 for an empty type, the highest used slot + 1, the lowest used slot - 1 (never
// 0), else the lowest free slot; and the used range after deletions.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "media/base/handle.h"

namespace {

using namespace DiVod;

constexpr int kType = 29;

struct SlotRecord {
  HandleHeader header;
  int payload;
};

int SlotOf(HandleId handle) { return handle & HandleSlotMask; }

// The rules on ordered sets of used and free slots.
struct SlotModel {
  std::set<int> used;
  std::set<int> free;

  explicit SlotModel(int maximum) {
    for (int slot = 0; slot < maximum; ++slot) free.insert(slot);
  }
  int Lowest() const { return used.empty() ? 0 : *used.begin(); }
  int Highest() const { return used.empty() ? 0 : *used.rbegin(); }
  int Choose(int wantedSlot, int maximum) const {
    if (wantedSlot >= 0 && wantedSlot < maximum && free.count(wantedSlot) != 0) return wantedSlot;
    if (used.empty()) return 0;
    if (Highest() + 1 < maximum) return Highest() + 1;
    if (Lowest() - 1 >= 1) return Lowest() - 1;
    return free.empty() ? -1 : *free.begin();
  }
  void Take(int slot) {
    free.erase(slot);
    used.insert(slot);
  }
  void Give(int slot) {
    used.erase(slot);
    free.insert(slot);
  }
};

class HandleSlots : public testing::Test {
 protected:
  void Register(int maximum) {
    HandleTypeTable[kType].checkCounter = 0;
    ASSERT_EQ(Handle_RegisterType(kType, sizeof(SlotRecord), maximum, nullptr, nullptr, nullptr, L"Slots"),
              0);
    maximum_ = maximum;
    model_ = SlotModel(maximum);
    live_.assign(static_cast<size_t>(maximum), -1);
  }
  void TearDown() override { Handle_UnregisterType(kType); }

  // Creates a handle (wanting the slot of wanted, or none) and checks the slot against the model.
  void Create(HandleId wanted = -1) {
    const int expected = model_.Choose(wanted == -1 ? -1 : SlotOf(wanted), maximum_);
    const HandleId handle = Handle_Create(kType, 0, wanted);
    if (expected < 0) {
      ASSERT_EQ(handle, -1);
      return;
    }
    ASSERT_NE(handle, -1);
    ASSERT_EQ(SlotOf(handle), expected);
    model_.Take(expected);
    live_[static_cast<size_t>(expected)] = handle;
    CheckRange();
  }
  void Delete(int slot) {
    ASSERT_EQ(Handle_Delete(live_[static_cast<size_t>(slot)]), 0);
    model_.Give(slot);
    live_[static_cast<size_t>(slot)] = -1;
    CheckRange();
  }
  // A random used slot, -1 when none.
  int RandomUsed(std::mt19937& random) const {
    if (model_.used.empty()) return -1;
    auto at = model_.used.lower_bound(static_cast<int>(random() % static_cast<unsigned>(maximum_)));
    return at == model_.used.end() ? *model_.used.begin() : *at;
  }
  void CheckRange() const {
    const HandleTypeEntry& entry = HandleTypeTable[kType];
    ASSERT_EQ(entry.count, static_cast<int>(model_.used.size()));
    ASSERT_EQ(entry.lowest, model_.Lowest());
    ASSERT_EQ(entry.highest, model_.Highest());
  }

  int maximum_ = 0;
  SlotModel model_{0};
  std::vector<HandleId> live_;
};

// Fills the type, deletes at random, refills, and mixes single creates and deletes, with the
// highest slot at the top so that the lowest free slot is searched.
TEST_F(HandleSlots, LowestFreeSlotAfterRandomDeletesMatchesTheModel) {
  struct Case {
    const char* name;
    int maximum;
    int mixedSteps;
  };
  const Case cases[] = {
      {"one slot", 1, 50},
      {"one word less one", 63, 2000},
      {"one word", 64, 2000},
      {"one word and one", 65, 2000},
      {"two summary words", 4097 * 2, 4000},
      {"the largest type", 262144, 4000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Register(c.maximum);
    std::mt19937 random(static_cast<unsigned>(c.maximum));
    for (int i = 0; i < c.maximum; ++i) ASSERT_NO_FATAL_FAILURE(Create());
    ASSERT_NO_FATAL_FAILURE(Create()) << "a full type refuses";
    for (int round = 0; round < 3; ++round) {
      const int deletes = 1 + static_cast<int>(random() % static_cast<unsigned>(c.maximum));
      for (int i = 0; i < deletes && !model_.used.empty(); ++i)
        ASSERT_NO_FATAL_FAILURE(Delete(RandomUsed(random)));
      while (!model_.free.empty()) ASSERT_NO_FATAL_FAILURE(Create());
    }
    for (int step = 0; step < c.mixedSteps; ++step) {
      const unsigned kind = random() % 10;
      if (kind < 5 && !model_.used.empty()) {
        ASSERT_NO_FATAL_FAILURE(Delete(RandomUsed(random)));
      } else if (kind < 6) {
        // A wanted handle: its slot when free, else the usual choice.
        const int slot = static_cast<int>(random() % static_cast<unsigned>(c.maximum));
        ASSERT_NO_FATAL_FAILURE(Create((7 << HandleCheckShift) | (kType << HandleTypeShift) | slot));
      } else {
        ASSERT_NO_FATAL_FAILURE(Create());
      }
    }
    Handle_UnregisterType(kType);
  }
}

// Few handles spread over a large type: the used range follows deletions at both ends across
// long runs of empty slots, and a deletion of everything leaves nothing behind.
TEST_F(HandleSlots, UsedRangeFollowsSparseDeletionsMatchesTheModel) {
  Register(262144);
  std::mt19937 random(5);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    const int wanted = 1 + static_cast<int>(random() % 12);
    for (int i = 0; i < wanted; ++i) {
      const int slot = static_cast<int>(random() % 262144u);
      ASSERT_NO_FATAL_FAILURE(Create((3 << HandleCheckShift) | (kType << HandleTypeShift) | slot));
    }
    while (!model_.used.empty()) {
      // Mostly from the ends, where the range has to move.
      const unsigned kind = random() % 3;
      const int slot = kind == 0 ? model_.Highest() : kind == 1 ? model_.Lowest() : RandomUsed(random);
      ASSERT_NO_FATAL_FAILURE(Delete(slot));
    }
  }
  EXPECT_EQ(Handle_GetCount(kType), 0);
}

// Every slot used but a few freed ones spread over the bit words, their summaries and the word
// above those: each create takes the lowest freed slot that is left (slot 0 and the highest slot
// stay used, so the rule falls through to the search).
TEST_F(HandleSlots, LowestFreedSlotIsFoundAcrossEveryLevelOfTheOccupancyBits) {
  const std::vector<std::vector<int>> cases = {
      {1},         {63},          {64},     {4095},  {4096},        {4097},  {200000},
      {262142},    {262142, 1},   {64, 63}, {4096, 262141, 4095},    {131072, 65536, 196608},
  };
  Register(262144);
  for (int i = 0; i < 262144; ++i) ASSERT_NO_FATAL_FAILURE(Create());
  for (const std::vector<int>& freed : cases) {
    SCOPED_TRACE(testing::PrintToString(freed));
    for (int slot : freed) ASSERT_NO_FATAL_FAILURE(Delete(slot));
    for (size_t i = 0; i < freed.size(); ++i) ASSERT_NO_FATAL_FAILURE(Create());
    EXPECT_TRUE(model_.free.empty());
  }
}

}  // namespace
