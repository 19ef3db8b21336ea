/*
 * Checks the handle tables of the media library: how handles are created, looked up, resized,
 * loaded and deleted. A handle packs a type, a slot and a check number into one integer, and the
 * tests take it apart to see which slot and check number were chosen. The fixture registers a type
 * in the global HandleTypeTable and unregisters it after the test, because that table is shared by
 * the whole process. Small cases cover one rule at a time, and two long runs at the end fill a
 * type completely and mix random creates, deletes and resizes while watching the memory block
 * count.
 */
#include "media/base/handle.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "media/base/log.h"
#include "media/base/memory.h"
#include "tests/support/scratch_files.h"

namespace {

using namespace DiVod;

// The header must stay the first member: lookups return a HandleHeader pointer that the tests cast
// straight to TestRecord.
struct TestRecord {
  HandleHeader header;
  int payload;
};

// Registers a type for one test and removes it again; the check counter starts fresh.
class HandleTypeFixture : public testing::Test {
 protected:
  // The defaults give a type with no terminate callback and records of TestRecord size. A test
  // that changes only the record size has to pass nullptr for the callback first.
  void Register(int type, int maximum, HandleTerminateCallback terminate = nullptr,
                int recordSize = static_cast<int>(sizeof(TestRecord))) {
    // Unregistering leaves the check counter as it was, so without this reset the check numbers
    // expected below would depend on which tests ran earlier.
    HandleTypeTable[type].checkCounter = 0;
    ASSERT_EQ(Handle_RegisterType(type, recordSize, maximum, nullptr, terminate, nullptr, L"Test"), 0);
    // Reached only when registration succeeded, since a failed ASSERT returns from this function.
    // TearDown therefore unregisters just the types this fixture added.
    registered_.push_back(type);
  }
  void TearDown() override {
    for (int type : registered_) Handle_UnregisterType(type);
  }

  std::vector<int> registered_;
};

using HandleManager = HandleTypeFixture;

int HandleSlotOf(HandleId handle) { return handle & HandleSlotMask; }
// Shifted down to the plain number, so it can be compared with header.checkNumber or a literal
// such as 254.
int CheckOf(HandleId handle) { return (handle & HandleCheckMask) >> HandleCheckShift; }

TEST_F(HandleManager, FirstHandleOfAFreshTypeIsSlotZeroWithCheckOne) {
  Register(HandleType_File, 0x8000);
  HandleId handle = Handle_Create(HandleType_File, 0, -1);
  // 262144 slots need the low 18 bits, which are zero here for slot 0. Check number 1 sits just
  // above them as 0x40000, and the remaining 0x44000000 is the type.
  EXPECT_EQ(handle, 0x44040000);
  auto record = reinterpret_cast<TestRecord*>(Handle_LookupNoLock(handle));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->header.handle, handle);
  EXPECT_EQ(record->header.checkNumber, 1);
  EXPECT_EQ(record->header.recordSize, static_cast<int>(sizeof(TestRecord)));
  EXPECT_EQ(record->header.loadIndex, -1);
  EXPECT_EQ(record->payload, 0);
  // The second argument of Handle_Create was 0, so no load is pending. A refused handle would give
  // -1 here instead of 0.
  EXPECT_EQ(Handle_IsLoading(handle), 0);
}

TEST_F(HandleManager, SlotChoiceTakesHighestPlusOneThenLowestMinusOneThenFirstFree) {
  Register(21, 8);
  std::vector<HandleId> handles;
  // Eight handles fill slots 0 to 7 in order, each taking the highest live slot plus one.
  for (int i = 0; i < 8; ++i) handles.push_back(Handle_Create(21, 0, -1));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(HandleSlotOf(handles[i]), i);
  EXPECT_EQ(Handle_Create(21, 0, -1), -1) << "the type is full";

  // Highest + 1 after the highest went.
  ASSERT_EQ(Handle_Delete(handles[7]), 0);
  // Refilling slot 7 also prepares the next step: with the last slot in use, highest plus one is
  // no longer available.
  handles[7] = Handle_Create(21, 0, -1);
  EXPECT_EQ(HandleSlotOf(handles[7]), 7);

  // Highest is the last slot: lowest - 1 when that is at least 1.
  ASSERT_EQ(Handle_Delete(handles[0]), 0);
  // With slots 0 and 1 both free, the lowest live slot is 2, so the next handle goes to 2 - 1 = 1
  // even though slot 0 is free too.
  ASSERT_EQ(Handle_Delete(handles[1]), 0);
  handles[1] = Handle_Create(21, 0, -1);
  EXPECT_EQ(HandleSlotOf(handles[1]), 1);

  // Lowest is 1: slot 0 comes only from the first-free scan.
  handles[0] = Handle_Create(21, 0, -1);
  EXPECT_EQ(HandleSlotOf(handles[0]), 0);

  // A hole in the middle is found by the scan as well.
  ASSERT_EQ(Handle_Delete(handles[4]), 0);
  EXPECT_EQ(HandleSlotOf(Handle_Create(21, 0, -1)), 4);
}

TEST_F(HandleManager, CheckNumbersRunTo254ThenZeroAndNever255) {
  Register(21, 4);
  std::vector<int> checks;
  // 256 rounds go just past the wrap: rounds 0 to 253 give 1 to 254, round 254 gives 0 and round
  // 255 gives 1 again. Deleting each handle at once keeps the type of four slots from filling up.
  for (int i = 0; i < 256; ++i) {
    HandleId handle = Handle_Create(21, 0, -1);
    ASSERT_NE(handle, -1);
    checks.push_back(CheckOf(handle));
    ASSERT_EQ(Handle_Delete(handle), 0);
  }
  for (int i = 0; i < 254; ++i) EXPECT_EQ(checks[i], i + 1);
  EXPECT_EQ(checks[254], 0) << "the 255th handle";
  EXPECT_EQ(checks[255], 1);
  EXPECT_EQ(std::count(checks.begin(), checks.end(), 255), 0);
}

TEST_F(HandleManager, StaleHandleOfAReusedSlotIsRefused) {
  Register(21, 4);
  HandleId first = Handle_Create(21, 0, -1);
  ASSERT_EQ(Handle_Delete(first), 0);
  HandleId second = Handle_Create(21, 0, -1);
  // The test proves something only if the slot really was reused. The two handles then differ in
  // their check number alone, 1 against 2.
  ASSERT_EQ(HandleSlotOf(second), HandleSlotOf(first));
  EXPECT_EQ(Handle_LookupNoLock(first), nullptr);
  EXPECT_EQ(Handle_Delete(first), -1);
  EXPECT_NE(Handle_LookupNoLock(second), nullptr);
}

TEST_F(HandleManager, WantedHandleKeepsItsCheckNumberAndTheCounterStays) {
  Register(21, 16);
  HandleId taken = Handle_Create(21, 0, -1);  // check 1, slot 0
  // Check number 77 and slot 5 are both unused, so the requested value can be granted exactly as
  // it stands.
  HandleId wantedFree = (77 << HandleCheckShift) | (21 << HandleTypeShift) | 5;
  EXPECT_EQ(Handle_Create(21, 0, wantedFree), wantedFree);

  // This asks for slot 0, which is in use. The new handle has to move to another slot but still
  // carries the requested check number 90.
  HandleId wantedTaken = (90 << HandleCheckShift) | (21 << HandleTypeShift) | HandleSlotOf(taken);
  HandleId moved = Handle_Create(21, 0, wantedTaken);
  ASSERT_NE(moved, -1);
  EXPECT_NE(HandleSlotOf(moved), HandleSlotOf(taken));
  EXPECT_EQ(CheckOf(moved), 90);

  // Only the first handle drew from the counter, so after 1 the next number is 2, whatever 77 and
  // 90 were.
  EXPECT_EQ(CheckOf(Handle_Create(21, 0, -1)), 2) << "wanted handles leave the counter alone";
}

struct BadHandleCase {
  const char* name;
  HandleId handle;
};

TEST_F(HandleManager, InvalidHandlesAreRefusedWithoutAMessage) {
  Register(21, 16);
  HandleId live = Handle_Create(21, 0, -1);
  // Each entry spoils one part of a live handle, except for the plain -1. The live handle has slot
  // 0 and check number 1, so slot 3 is empty, check number 9 is wrong, and slot 16 is the first
  // one outside a maximum of 16.
  const BadHandleCase cases[] = {
      {"none", -1},
      {"negative", static_cast<HandleId>(0x80000000u | static_cast<uint32_t>(live))},
      {"unregistered type", (22 << HandleTypeShift) | (live & ~HandleTypeMask)},
      {"slot beyond the maximum", (live & ~HandleSlotMask) | 16},
      {"empty slot", (live & ~HandleSlotMask) | 3},
      {"wrong check number", (live & ~HandleCheckMask) | (9 << HandleCheckShift)},
  };
  for (const BadHandleCase& bad : cases) {
    SCOPED_TRACE(bad.name);
    // Lookup reports a refusal as nullptr, while the other calls report it as -1. For
    // Handle_IsLoading that keeps an invalid handle apart from a loaded one, which gives 0.
    EXPECT_EQ(Handle_LookupNoLock(bad.handle), nullptr);
    EXPECT_EQ(Handle_Delete(bad.handle), -1);
    EXPECT_EQ(Handle_IsLoading(bad.handle), -1);
    EXPECT_EQ(Handle_AddPendingLoad(bad.handle, -1), -1);
    EXPECT_EQ(Handle_EndPendingLoad(bad.handle), -1);
    EXPECT_EQ(Handle_SetDeleteNotify(bad.handle, nullptr), -1);
    EXPECT_EQ(Handle_ResizeRecord(bad.handle, 256), -1);
  }
  // None of the refused calls may have touched the valid handle whose bits they borrowed.
  EXPECT_NE(Handle_LookupNoLock(live), nullptr);
}

TEST_F(HandleManager, RegistrationIsRefusedTwiceAndTheCheckCounterOutlivesIt) {
  Register(21, 16);
  EXPECT_EQ(Handle_RegisterType(21, sizeof(TestRecord), 16, nullptr, nullptr, nullptr, L"Again"), -1);
  HandleId old = Handle_Create(21, 0, -1);
  // Unregistering succeeds with a handle still alive, and that handle stops resolving.
  ASSERT_EQ(Handle_UnregisterType(21), 0);
  EXPECT_EQ(Handle_UnregisterType(21), -1);
  EXPECT_EQ(Handle_LookupNoLock(old), nullptr);

  // Registered directly because Register would reset the counter under test. Type 21 is still in
  // registered_ from the first call, so TearDown removes this second registration.
  ASSERT_EQ(Handle_RegisterType(21, sizeof(TestRecord), 16, nullptr, nullptr, nullptr, L"Test"), 0);
  HandleId fresh = Handle_Create(21, 0, -1);
  EXPECT_EQ(HandleSlotOf(fresh), HandleSlotOf(old));
  EXPECT_EQ(CheckOf(fresh), 2) << "handles of the earlier life stay refused";
  EXPECT_EQ(Handle_LookupNoLock(old), nullptr);
  EXPECT_EQ(Handle_Create(10, 0, -1), -1) << "the network type is never registered";
}

TEST_F(HandleManager, DeletionSetsTheOwnerVariableToMinusOne) {
  Register(21, 16);
  int owner = Handle_Create(21, 0, -1);
  // The handle system keeps the address of owner. Handle_Delete receives only a copy of the value,
  // so the -1 seen afterwards must have come through that address.
  ASSERT_EQ(Handle_SetDeleteNotify(owner, &owner), 0);
  ASSERT_EQ(Handle_Delete(owner), 0);
  EXPECT_EQ(owner, -1);
  EXPECT_EQ(Handle_GetCount(21), 0);
}

// Reference-counted records: the terminate callback keeps the record while references remain.
int KeepWhileReferenced(HandleHeader* header) {
  auto record = reinterpret_cast<TestRecord*>(header);
  // The payload serves as the reference count. A nonzero result keeps the record and 0 lets it go,
  // so a count of 3 survives two calls and is released by the third.
  if (record->payload > 1) {
    record->payload -= 1;
    return 1;
  }
  return 0;
}

// Any nonzero result means keep, so odd payloads stay and even ones are deleted.
int KeepOddPayloads(HandleHeader* header) { return reinterpret_cast<TestRecord*>(header)->payload % 2; }

TEST_F(HandleManager, TerminateCallbackKeepsAReferencedRecordUntilItsLastRelease) {
  Register(21, 16, KeepWhileReferenced);
  HandleId handle = Handle_Create(21, 0, -1);
  reinterpret_cast<TestRecord*>(Handle_LookupNoLock(handle))->payload = 3;
  // A delete that the callback turned into a released reference still returns 0, so success does
  // not mean the record is gone. The count drops from 3 to 2.
  EXPECT_EQ(Handle_Delete(handle), 0);
  EXPECT_NE(Handle_LookupNoLock(handle), nullptr) << "kept with two references left";
  // A single pass would not be enough: the first callback lowers 2 to 1 and keeps the record, and
  // the next one returns 0. The call has to go on until the record is released. A null keep test
  // spares nothing.
  EXPECT_EQ(Handle_DeleteAllOfType(21, nullptr), 0);
  EXPECT_EQ(Handle_LookupNoLock(handle), nullptr) << "released step by step";
  EXPECT_EQ(Handle_GetCount(21), 0);
}

TEST_F(HandleManager, DeleteAllLeavesWhatTheKeepTestKeeps) {
  Register(21, 64);
  std::vector<HandleId> handles;
  for (int i = 0; i < 20; ++i) {
    handles.push_back(Handle_Create(21, 0, -1));
    reinterpret_cast<TestRecord*>(Handle_LookupNoLock(handles.back()))->payload = i;
  }
  EXPECT_EQ(Handle_DeleteAllOfType(21, KeepOddPayloads), 0);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(Handle_LookupNoLock(handles[i]) != nullptr, i % 2 == 1) << i;
  EXPECT_EQ(Handle_GetCount(21), 10);
  EXPECT_EQ(Handle_DeleteAllOfType(23, nullptr), -1) << "unregistered type";
}

TEST_F(HandleManager, ResizeStoresTheNewSizeSoThatGrowingBackIsNotSkipped) {
  Register(21, 16, nullptr, 1000);
  HandleId other = Handle_Create(21, 0, -1);
  HandleId handle = Handle_Create(21, 0, -1);
  // If the header still said 1000 after this shrink, the request for 1000 below would look like no
  // change and the record would stay at its small size.
  ASSERT_EQ(Handle_ResizeRecord(handle, 200), 0);
  EXPECT_EQ(Handle_LookupNoLock(handle)->recordSize, 200);
  ASSERT_EQ(Handle_ResizeRecord(handle, 1000), 0);
  // A resize may move the record, so the pointer has to be looked up again after each one.
  HandleHeader* record = Handle_LookupNoLock(handle);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->recordSize, 1000);
  // The whole record must be writable again.
  std::memset(reinterpret_cast<unsigned char*>(record) + sizeof(HandleHeader), 0x5A,
              1000 - sizeof(HandleHeader));
  // Writing the full 1000 bytes into a record that had not really grown would overrun it, and the
  // heap check is there to notice that.
  EXPECT_EQ(Mem_CheckHeaps(), 0);

  // Growing moves the record: slot and live list follow it.
  ASSERT_EQ(Handle_ResizeRecord(handle, 200000), 0);
  record = Handle_LookupNoLock(handle);
  EXPECT_EQ(record->recordSize, 200000);
  std::set<HandleId> listed;
  // head and tail are sentinels without a record, so the walk begins after head and stops at tail.
  for (HandleListNode* node = HandleTypeTable[21].head.next; node != &HandleTypeTable[21].tail;
       node = node->next) {
    listed.insert(node->handle);
    if (node->handle == handle) {
      EXPECT_EQ(node->record, record);
    }
  }
  EXPECT_EQ(listed, (std::set<HandleId>{handle, other}));
  EXPECT_EQ(Handle_Delete(handle), 0);
  EXPECT_EQ(Handle_Delete(other), 0);
}

TEST_F(HandleManager, LoadingHandleThatWasNeverQueuedDeletesWithoutWaiting) {
  Register(21, 16);
  // The second argument 1 creates the handle in the loading state with one load pending, although
  // nothing was queued that could finish it.
  HandleId handle = Handle_Create(21, 1, -1);
  EXPECT_EQ(Handle_IsLoading(handle), 1);
  EXPECT_EQ(Handle_WaitLoaded(handle), -1) << "only this thread can end that load";
  // Waiting for the load here would hang the test, as no other thread is going to end it.
  EXPECT_EQ(Handle_Delete(handle), 0);
  EXPECT_EQ(Handle_LookupNoLock(handle), nullptr);
}

// userData carries the address of a HandleId, so that variable must still exist when the last load
// ends.
void RecordFinishedLoad(HandleId handle, intptr_t userData) {
  *reinterpret_cast<HandleId*>(userData) = handle;
}

TEST_F(HandleManager, EndOfTheLastPendingLoadRunsTheCallbackOrTheRequestedDelete) {
  Register(21, 16);
  HandleId finished = -1;
  HandleId handle = Handle_Create(21, 1, -1);
  ASSERT_EQ(Handle_SetLoadFinishedCallback(handle, RecordFinishedLoad, reinterpret_cast<intptr_t>(&finished)),
            0);
  // Creation already counted one load, so this makes two. The first end lowers the count to 1 and
  // only the second, reaching 0, runs the callback.
  ASSERT_EQ(Handle_AddPendingLoad(handle, -1), 0);
  EXPECT_EQ(Handle_EndPendingLoad(handle), 0);
  EXPECT_EQ(finished, -1) << "one load still pending";
  EXPECT_EQ(Handle_EndPendingLoad(handle), 0);
  EXPECT_EQ(finished, handle);
  EXPECT_EQ(Handle_IsLoading(handle), 0);
  EXPECT_EQ(Handle_EndPendingLoad(handle), -1) << "nothing left to end";

  HandleId doomed = Handle_Create(21, 1, -1);
  // Sets the request flag by hand to stand for a delete asked for during loading. Ending the only
  // pending load then removes the record.
  Handle_LookupNoLock(doomed)->deleteRequested = 1;
  EXPECT_EQ(Handle_EndPendingLoad(doomed), 0);
  EXPECT_EQ(Handle_LookupNoLock(doomed), nullptr);
}

TEST(HandleLists, InsertAndUnlinkKeepTheChainConsistent) {
  HandleListNode head, tail, a, b;
  HandleList_Init(&head, &tail);
  EXPECT_EQ(head.handle, -1);
  EXPECT_EQ(tail.record, nullptr);
  EXPECT_EQ(head.next, &tail);
  EXPECT_EQ(tail.prev, &head);
  int recordA = 0, recordB = 0;
  HandleList_InsertAfter(&head, &a, 10, &recordA);
  // Both nodes go directly behind head, so the later one comes first: head, b, a, tail.
  HandleList_InsertAfter(&head, &b, 20, &recordB);
  EXPECT_EQ(head.next, &b);
  EXPECT_EQ(b.next, &a);
  EXPECT_EQ(a.next, &tail);
  EXPECT_EQ(tail.prev, &a);
  EXPECT_EQ(a.handle, 10);
  EXPECT_EQ(b.record, &recordB);
  HandleList_Unlink(&b);
  EXPECT_EQ(head.next, &a);
  EXPECT_EQ(a.prev, &head);
  // Unlinking clears the links of a handle-list node, unlike the pointer list below, whose node
  // keeps them.
  EXPECT_EQ(b.prev, nullptr);
  EXPECT_EQ(b.next, nullptr);

  PtrListNode pHead, pTail, p;
  PtrList_Init(&pHead, &pTail);
  PtrList_InsertAfter(&pHead, &p, &recordA);
  EXPECT_EQ(pHead.next, &p);
  EXPECT_EQ(pTail.prev, &p);
  PtrList_Unlink(&p);
  EXPECT_EQ(pHead.next, &pTail);
  EXPECT_EQ(pTail.prev, &pHead);
  EXPECT_EQ(p.prev, &pHead) << "a pointer-list node keeps its own links";
  EXPECT_EQ(p.next, &pTail);
}

TEST_F(HandleManager, FullGraphTypeRefusesTheNextHandleAndResolvesOnlyLiveOnes) {
  TestSupport::ScratchFolder folder(L"handle_test");
  // The refusal of the handle beyond the maximum is written to the log, so it goes to a scratch
  // folder where the test can read it back.
  Log_SetFolder(folder.path().c_str());
  constexpr int kMaximum = 262144;
  HandleTypeTable[HandleType_Graph].checkCounter = 0;
  // Registered without the Register helper because the logged message begins with the type name,
  // which has to be Graph here and not Test.
  ASSERT_EQ(Handle_RegisterType(HandleType_Graph, sizeof(TestRecord), kMaximum, nullptr, nullptr, nullptr,
                                L"Graph"),
            0);
  registered_.push_back(HandleType_Graph);

  std::vector<HandleId> handles(kMaximum);
  for (int i = 0; i < kMaximum; ++i) {
    handles[i] = Handle_Create(HandleType_Graph, 0, -1);
    ASSERT_NE(handles[i], -1) << i;
  }
  EXPECT_EQ(Handle_Create(HandleType_Graph, 0, -1), -1);
  EXPECT_NE(TestSupport::ReadFileText(folder.File(L"Log.txt"))
                .find("Graphハンドルの数が限界数( 262144 )に達していて新たなハンドルを作成できません"),
            std::string::npos);

  // The fixed seed repeats the same draws on every run, so a failure can be reproduced.
  std::mt19937 random(1234);
  std::vector<bool> deleted(kMaximum, false);
  for (int n = 0; n < 5000; ++n) {
    int index = static_cast<int>(random() % kMaximum);
    // The same index can be drawn twice. The second delete then meets a stale handle and must
    // return -1.
    EXPECT_EQ(Handle_Delete(handles[index]), deleted[index] ? -1 : 0);
    deleted[index] = true;
  }
  for (int i = 0; i < kMaximum; ++i) {
    HandleHeader* record = Handle_LookupNoLock(handles[i]);
    if (deleted[i]) {
      ASSERT_EQ(record, nullptr) << "stale handle " << i;
    } else {
      ASSERT_NE(record, nullptr) << "live handle " << i;
      ASSERT_EQ(record->handle, handles[i]);
    }
  }
  // New handles fill the freed slots. A stale handle stays refused unless the new check number
  // happens to equal the old one (one chance in 255), which makes it the very same value.
  int freed = static_cast<int>(std::count(deleted.begin(), deleted.end(), true));
  std::vector<HandleId> refilled(kMaximum, -1);
  for (int n = 0; n < freed; ++n) {
    HandleId handle = Handle_Create(HandleType_Graph, 0, -1);
    ASSERT_NE(handle, -1);
    // Filed by slot, so each stale handle can be compared with the one that took its place.
    refilled[HandleSlotOf(handle)] = handle;
  }
  // Exactly as many handles were created as slots were freed, so the type must be full again.
  EXPECT_EQ(Handle_Create(HandleType_Graph, 0, -1), -1);
  int sameValue = 0;
  for (int i = 0; i < kMaximum; ++i) {
    if (!deleted[i]) continue;
    ASSERT_NE(refilled[HandleSlotOf(handles[i])], -1);
    if (refilled[HandleSlotOf(handles[i])] == handles[i]) {
      ++sameValue;
    } else {
      ASSERT_EQ(Handle_LookupNoLock(handles[i]), nullptr) << "stale handle " << i;
    }
  }
  // If about 5000 slots were freed, one chance in 255 gives some 20 equal values, well below the
  // limit of 100.
  EXPECT_LT(sameValue, freed / 50);
  Log_SetFolder(nullptr);
}

// Records live in shared batches of cells: random creates, deletes and resizes (growing into a
// block of its own, shrinking, growing again) must never let two records overlap or lose their
// contents, and the last handle of the type gives every block back.
TEST_F(HandleManager, RecordCellsKeepTheirContentsAndGoBackWithTheLastHandle) {
  constexpr int kType = 22;
  constexpr int kMaximum = 4096;
  // Taken before Register, so that the slot array of the type counts as an addition to this
  // baseline.
  const int blocksBefore = Mem_GetBlockCount();
  const size_t bytesBefore = Mem_GetTotalSize();
  Register(kType, kMaximum);
  std::mt19937 random(7);
  std::vector<HandleId> live;
  // Every record holds its own handle in the payload and in its last word.
  const auto stamp = [](HandleId handle) {
    HandleHeader* record = Handle_LookupNoLock(handle);
    reinterpret_cast<TestRecord*>(record)->payload = handle;
    // The last word is found through recordSize and so marks the far end of the record, where an
    // overlap with a neighbour would show. In the smallest record it may share bytes with the
    // payload, which does no harm as both hold the same value.
    std::memcpy(reinterpret_cast<uint8_t*>(record) + record->recordSize - sizeof(int), &handle, sizeof(int));
  };
  const auto intact = [](HandleId handle) {
    HandleHeader* record = Handle_LookupNoLock(handle);
    // A lost record counts as damaged, so the caller's assertion reports it instead of reading
    // through a null pointer.
    if (record == nullptr) return false;
    int last = 0;
    std::memcpy(&last, reinterpret_cast<uint8_t*>(record) + record->recordSize - sizeof(int), sizeof(int));
    return reinterpret_cast<TestRecord*>(record)->payload == handle && last == handle;
  };
  for (int step = 0; step < 20000; ++step) {
    const uint32_t roll = random() % 10;
    // Rolls 0 to 4 create, 5 to 8 delete and 9 resizes, so the number of live handles slowly
    // grows. At 1500 the creating rolls delete instead, which stays far below the maximum of 4096.
    // An empty list always creates, so the modulo by live.size() below never divides by zero.
    if (live.size() < 1500 && (roll < 5 || live.empty())) {
      const HandleId handle = Handle_Create(kType, 0, -1);
      ASSERT_NE(handle, -1);
      stamp(handle);
      live.push_back(handle);
    } else if (roll < 9) {
      const size_t index = random() % live.size();
      ASSERT_EQ(Handle_Delete(live[index]), 0);
      // Moving the last entry into the gap removes one without shifting the rest, as the order of
      // live does not matter.
      live[index] = live.back();
      live.pop_back();
    } else {
      const HandleId handle = live[random() % live.size()];
      const int sizes[] = {static_cast<int>(sizeof(TestRecord)), 40 + static_cast<int>(sizeof(TestRecord)), 3000};
      ASSERT_EQ(Handle_ResizeRecord(handle, sizes[random() % 3]), 0);
      // The resize changed where the last word lies, so both marks are written anew for the new
      // size.
      stamp(handle);
    }
    // Checking every live record on each step would be slow, so it happens on 40 of the 20000
    // steps.
    if (step % 500 == 0) {
      for (HandleId handle : live) ASSERT_TRUE(intact(handle)) << "step " << step;
    }
  }
  for (HandleId handle : live) ASSERT_TRUE(intact(handle));
  EXPECT_EQ(Mem_CheckHeaps(), 0);
  for (HandleId handle : live) ASSERT_EQ(Handle_Delete(handle), 0);
  EXPECT_EQ(Handle_GetCount(kType), 0);
  // The type is still registered, and its slot array is the one block above the baseline. Any
  // further block would be record memory that was not given back.
  EXPECT_EQ(Mem_GetBlockCount(), blocksBefore + 1) << "only the slot array is left";
  ASSERT_EQ(Handle_UnregisterType(kType), 0);
  // The type was just unregistered here to compare memory afterwards, so TearDown must not do it
  // again.
  registered_.clear();
  EXPECT_EQ(Mem_GetBlockCount(), blocksBefore);
  EXPECT_EQ(Mem_GetTotalSize(), bytesBefore);
}

}  // namespace
