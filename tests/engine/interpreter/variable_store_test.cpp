/*
 * Checks how a variable store is sized, addressed, saved, loaded and assigned. The fixture builds
 * the same small global world before each test, and a store takes its sizes from that world's
 * databases and common events, so tests that need other sizes change the globals before they
 * construct the store. Saving goes through SaveBlock into plain bytes and loading through
 * LoadBlock. Damaged and older forms are written value by value instead, which fixes the block
 * order: seed, map self variables, numbered lists, strings, common self integers, common self
 * strings.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/data/engine_random.h"
#include "engine/data/save_cursor.h"
#include "engine/interpreter/variable_reference.h"
#include "tests/engine/interpreter/variable_test_world.h"

namespace {

using namespace VariableTestWorld;

class VariableStoreTest : public testing::Test {
 protected:
  void SetUp() override { BuildWorld(); }
  void TearDown() override { TearDownWorld(); }
};

// Saves twice, first as a measuring pass and then for real, and expects both passes to end at the
// same position. A field handled differently in the two passes shows up here. The result is cut at
// the final position, so its size is the exact length of the block.
std::vector<uint8_t> SaveBlock(VariableStore& store) {
  SaveCursor cursor;
  cursor.BeginWrite(true);
  EXPECT_TRUE(store.SaveVariableStore(cursor));
  const int32_t measured = cursor.position;
  cursor.BeginWrite(false);
  EXPECT_TRUE(store.SaveVariableStore(cursor));
  EXPECT_EQ(cursor.position, measured);
  return std::vector<uint8_t>(cursor.buffer.begin(), cursor.buffer.begin() + cursor.position);
}

// Takes the block by value because the cursor takes over its bytes, so a caller can load the same
// block again. The cursor is copied to used even when the load fails, which is how callers see
// readError.
bool LoadBlock(VariableStore& store, std::vector<uint8_t> block, bool restoreSeed = false, SaveCursor* used = nullptr) {
  SaveCursor cursor;
  cursor.BeginRead(std::move(block));
  const bool loaded = store.LoadVariableStore(restoreSeed, cursor);
  if (used != nullptr) *used = cursor;
  return loaded;
}

// A store with a value in every container.
void Fill(VariableStore& store) {
  // Set before the write below, whose id is built from 3 and 9 alone and names no map.
  store.accessMapId = 1;
  store.WriteIntVariable(MapSelfVariableId(3, 9), -5);
  // The slots written directly in this function are the last of their rows, 99 of 100 or 4 of 5,
  // so a length that is one short would lose a value.
  store.numberedLists[0][99] = 123456;
  store.numberedLists[9][4] = -1;
  // Index 2 is written before index 0 and index 1 is never written, so the saved strings include a
  // gap.
  store.WriteStringVariable(3000002, nullptr, "two");
  // The literal is split because the c of code is a hex digit and would otherwise join the \x0a
  // escape. The length 7 counts three control bytes and four letters.
  store.WriteStringVariable(3000000, nullptr, std::string("\x01\x05\x0a" "code", 7));
  store.commonSelfInts[2][99] = 77;
  store.commonSelfStrings[1][4] = "self nine";
}

TEST_F(VariableStoreTest, ResetSizesEveryContainer) {
  VariableStore store;
  Fill(store);
  // The store is filled first, so the checks below show that old values are gone and not just that
  // a new store is empty.
  store.ResetVariableStore();
  EXPECT_EQ(store.accessMapId, -1);
  EXPECT_TRUE(store.mapSelfVariables.empty());
  EXPECT_TRUE(store.stringVariables.empty());
  ASSERT_EQ(store.numberedLists.size(), 10u);
  // Comparing with a whole vector checks the length of 100 and the zeros together.
  EXPECT_EQ(store.numberedLists[0], std::vector<int32_t>(kNormalVariableCount, 0));
  for (size_t list = 1; list < 10; ++list) EXPECT_EQ(store.numberedLists[list].size(), size_t{kSpareListLength});
  ASSERT_EQ(store.commonSelfInts.size(), 3u);
  ASSERT_EQ(store.commonSelfStrings.size(), 3u);
  for (const auto& slots : store.commonSelfInts) EXPECT_EQ(slots, std::vector<int32_t>(100, 0));
  for (const auto& strings : store.commonSelfStrings) EXPECT_EQ(strings, std::vector<std::string>(5));
}

TEST_F(VariableStoreTest, FifteenSystemTypesLeaveTheListsEmpty) {
  // Types 0 to 14 remain, so type 14 still has its 100 rows, yet list 0 comes out empty too. The
  // resize must come before the store is constructed.
  SystemDatabase.tables.resize(15);
  SystemDatabase.types.resize(15);
  VariableStore store;
  ASSERT_EQ(store.numberedLists.size(), 10u);
  for (const auto& list : store.numberedLists) EXPECT_TRUE(list.empty());
  // This id is slot 0 of list 0, which needs a length of 1, the number the message asks for.
  store.WriteIntVariable(2000000, 1);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0].second,
            "エラー：以下の変数の保存領域が確保されていません、通常変数のサイズを1個に増やしてください");
}

TEST_F(VariableStoreTest, MissingListTypesGiveEmptyLists) {
  // Types 14, 15, 16 exist (16 without rows); the system database ends there.
  SystemDatabase.tables.resize(17);
  SystemDatabase.types.resize(17);
  // List n takes its length from type 14 + n. List 2 is empty because type 16 has no rows, and
  // lists 3 to 9 because their types do not exist.
  SystemDatabase.tables[16].rows.clear();
  VariableStore store;
  ASSERT_EQ(store.numberedLists.size(), 10u);
  EXPECT_EQ(store.numberedLists[0].size(), size_t{kNormalVariableCount});
  EXPECT_EQ(store.numberedLists[1].size(), size_t{kSpareListLength});
  for (size_t list = 2; list < 10; ++list) EXPECT_TRUE(store.numberedLists[list].empty()) << list;
}

TEST_F(VariableStoreTest, VariableAddressesFollowTheContext) {
  VariableStore store;
  struct Case {
    int32_t id;
    int32_t commonEvent;
    // Points into the store's own vectors or the global databases, so it holds only while none of
    // them is resized.
    int32_t* expected;
  };
  // 1600003 uses the event passed in, so event 2 gives commonSelfInts[2][3]. 15000103 names event
  // 1 and slot 3 itself, but still gives null when the event passed is -1. Slots 5 and 7 hold
  // texts and have no integer address. 2900004 is list 9, slot 4. 1000000102 is type 0, row 1,
  // field 2, which is integers[1] because field 1 is a text.
  const Case cases[] = {
      {1600003, -1, nullptr},
      {1600003, 2, &store.commonSelfInts[2][3]},
      {1600005, 2, nullptr},
      {1600099, 0, &store.commonSelfInts[0][99]},
      {1600100, 0, nullptr},
      {1600003, 3, nullptr},
      {15000103, 0, &store.commonSelfInts[1][3]},
      {15000103, 2, &store.commonSelfInts[1][3]},
      {15000103, -1, nullptr},
      {15000107, 0, nullptr},
      {15000303, 0, nullptr},
      {2000005, -1, &store.numberedLists[0][5]},
      {2900004, -1, &store.numberedLists[9][4]},
      {2000100, -1, nullptr},
      {3000000, 0, nullptr},
      {999999, 0, nullptr},
      {-4, 0, nullptr},
      {1000000, 0, nullptr},
      {9000000, 0, nullptr},
      {1000000102, -1, &UserDatabase.tables[0].rows[1].integers[1]},
      {1000000101, -1, nullptr},
      {1000000200, -1, nullptr},
      {1100000100, 0, &ChangeableDatabase.tables[0].rows[1].integers[0]},
      {1300000100, 0, &SystemDatabase.tables[0].rows[1].integers[0]},
      {1200000000, 0, nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(store.GetVariableAddress(c.id, c.commonEvent), c.expected) << c.id;
}

TEST_F(VariableStoreTest, SaveBlockRoundTrips) {
  VariableStore store;
  Fill(store);
  EngineRandom(2, 4242);
  const std::vector<uint8_t> block = SaveBlock(store);

  // Changes the seed after saving, so that 4242 can only come back from the block.
  EngineRandom(2, 1);
  VariableStore loaded;
  ASSERT_TRUE(LoadBlock(loaded, block, true));
  EXPECT_EQ(EngineRandom(1), 4242u);
  EXPECT_EQ(loaded.mapSelfVariables, store.mapSelfVariables);
  EXPECT_EQ(loaded.numberedLists, store.numberedLists);
  EXPECT_EQ(loaded.stringVariables, store.stringVariables);
  EXPECT_EQ(loaded.commonSelfInts, store.commonSelfInts);
  EXPECT_EQ(loaded.commonSelfStrings, store.commonSelfStrings);

  // A snapshot store leaves the generator alone.
  EngineRandom(2, 99);
  VariableStore snapshot;
  ASSERT_TRUE(LoadBlock(snapshot, block, false));
  EXPECT_EQ(EngineRandom(1), 99u);
}

TEST_F(VariableStoreTest, CutBlockIsRefusedAtEveryLength) {
  VariableStore store;
  Fill(store);
  const std::vector<uint8_t> block = SaveBlock(store);
  // Every proper prefix must fail with readError set, so the block has no optional tail. Each
  // length gets a new store, free of what an earlier partial load left.
  for (size_t length = 0; length < block.size(); ++length) {
    VariableStore loaded;
    SaveCursor cursor;
    EXPECT_FALSE(LoadBlock(loaded, std::vector<uint8_t>(block.begin(), block.begin() + length), false, &cursor))
        << length;
    EXPECT_EQ(cursor.readError, 1) << length;
  }
}

// A block written field by field, for damaged and old forms.
struct BlockWriter {
  SaveCursor cursor;
  // Clearing measuring right after the start lets one pass write the bytes, without the two passes
  // of SaveBlock.
  BlockWriter() { cursor.BeginWrite(true); cursor.measuring = 0; }
  BlockWriter& Int(int32_t value) { cursor.WriteInt32(value); return *this; }
  BlockWriter& Byte(uint8_t value) { cursor.WriteByte(value); return *this; }
  std::vector<uint8_t> Bytes() const { return std::vector<uint8_t>(cursor.buffer.begin(), cursor.buffer.begin() + cursor.position); }
};

TEST_F(VariableStoreTest, DamagedCountsAreRefusedWithoutCrashing) {
  struct Case {
    const char* what;
    std::vector<uint8_t> block;
    // The expected readError: 1 when the load runs into the end of the data, 0 when a count is
    // refused by its value. A negative string length is reported as 1, unlike the negative counts.
    uint8_t overrun;
  };
  // Each block is valid up to its last count or length. The large numbers also strain size
  // arithmetic: at four bytes each, 0x40000000 values make 2^32 bytes, which is 0 in 32 bits, and
  // 0x20000000 make 2^31, one more than an int32_t holds.
  const Case cases[] = {
      {"negative map count", BlockWriter().Int(0).Int(-1).Bytes(), 0},
      {"map count beyond the data", BlockWriter().Int(0).Int(0x7FFFFFFF).Bytes(), 1},
      {"negative event count", BlockWriter().Int(0).Int(1).Int(-3).Bytes(), 0},
      {"event count beyond the data", BlockWriter().Int(0).Int(1).Int(0x40000000).Bytes(), 1},
      {"list count of 10,000", BlockWriter().Int(0).Int(0).Int(10000).Bytes(), 0},
      {"negative list count", BlockWriter().Int(0).Int(0).Int(-1).Bytes(), 0},
      {"list length beyond the data", BlockWriter().Int(0).Int(0).Int(1).Int(0x20000000).Bytes(), 1},
      {"negative string count", BlockWriter().Int(0).Int(0).Int(0).Int(-1).Bytes(), 0},
      {"string count beyond the data", BlockWriter().Int(0).Int(0).Int(0).Int(0x10000000).Bytes(), 1},
      {"negative string length", BlockWriter().Int(0).Int(0).Int(0).Int(1).Int(-5).Bytes(), 1},
      {"string length beyond the data", BlockWriter().Int(0).Int(0).Int(0).Int(1).Int(400).Byte(0).Bytes(), 1},
      {"10,001 common events", BlockWriter().Int(0).Int(0).Int(0).Int(0).Int(10001).Bytes(), 0},
      {"10,001 common string entries", BlockWriter().Int(0).Int(0).Int(0).Int(0).Int(0).Int(10001).Bytes(), 0},
  };
  for (const Case& c : cases) {
    VariableStore loaded;
    SaveCursor cursor;
    EXPECT_FALSE(LoadBlock(loaded, c.block, false, &cursor)) << c.what;
    EXPECT_EQ(cursor.readError, c.overrun) << c.what;
  }
}

TEST_F(VariableStoreTest, LongStringsAreCutToTheSavedLimit) {
  VariableStore store;
  store.WriteStringVariable(3000000, nullptr, std::string(40000, 'a'));
  // Slot 5 is the first text slot, commonSelfStrings[0][0], and 32001 is just one byte over the
  // limit.
  store.WriteStringVariable(CommonSelfVariableId(0, 5), nullptr, std::string(32001, 'b'));
  VariableStore loaded;
  ASSERT_TRUE(LoadBlock(loaded, SaveBlock(store)));
  EXPECT_EQ(loaded.stringVariables[0], std::string(32000, 'a'));
  EXPECT_EQ(loaded.commonSelfStrings[0][0], std::string(32000, 'b'));
}

TEST_F(VariableStoreTest, NumberedListsKeepTheirDatabaseLength) {
  // 50 normal variables saved while the system database now gives 100: 50 .. 99 become 0.
  std::vector<int32_t> saved(50, 9);
  BlockWriter writer;
  writer.Int(0).Int(0).Int(1).Int(50);
  for (int32_t value : saved) writer.Int(value);
  writer.Int(0).Int(0).Int(0);
  VariableStore loaded;
  // The 5s make the later zeros meaningful: slots 50 to 99 are cleared by the load, not left as
  // they were.
  loaded.numberedLists[0].assign(100, 5);
  ASSERT_TRUE(LoadBlock(loaded, writer.Bytes()));
  // The number of lists follows the block, so ten become one, while the length of a list does not
  // shrink to the saved 50.
  ASSERT_EQ(loaded.numberedLists.size(), 1u);
  ASSERT_EQ(loaded.numberedLists[0].size(), 100u);
  EXPECT_EQ(loaded.numberedLists[0][49], 9);
  EXPECT_EQ(loaded.numberedLists[0][50], 0);
  EXPECT_EQ(loaded.numberedLists[0][99], 0);

  // 120 saved values enlarge the list.
  BlockWriter longer;
  longer.Int(0).Int(0).Int(1).Int(120);
  for (int32_t i = 0; i < 120; ++i) longer.Int(i);
  longer.Int(0).Int(0).Int(0);
  VariableStore enlarged;
  ASSERT_TRUE(LoadBlock(enlarged, longer.Bytes()));
  ASSERT_EQ(enlarged.numberedLists[0].size(), 120u);
  EXPECT_EQ(enlarged.numberedLists[0][119], 119);
}

TEST_F(VariableStoreTest, SaveFromFewerCommonEventsGivesNewEventsFreshSelfVariables) {
  ResizeCommonEventList(1);
  VariableStore older;
  older.commonSelfInts[0][4] = 40;
  older.commonSelfStrings[0][0] = "old";
  const std::vector<uint8_t> block = SaveBlock(older);

  // Must grow before the next store is constructed, since that store takes its event count from
  // the list.
  ResizeCommonEventList(3);
  VariableStore loaded;
  loaded.commonSelfInts[2][4] = 12;  // values already there stay
  ASSERT_TRUE(LoadBlock(loaded, block));
  ASSERT_EQ(loaded.commonSelfInts.size(), 3u);
  ASSERT_EQ(loaded.commonSelfStrings.size(), 3u);
  EXPECT_EQ(loaded.commonSelfInts[0][4], 40);
  EXPECT_EQ(loaded.commonSelfInts[1], std::vector<int32_t>(100, 0));
  // Unlike numbered list slots past the saved length, events past the saved count keep their
  // values.
  EXPECT_EQ(loaded.commonSelfInts[2][4], 12);
  EXPECT_EQ(loaded.commonSelfStrings[0][0], "old");
  EXPECT_EQ(loaded.commonSelfStrings[2], std::vector<std::string>(5));
}

TEST_F(VariableStoreTest, OldSavesHoldShortLengthsAndCodePageTexts) {
  SaveCursor writer;
  writer.BeginWrite(true);
  writer.measuring = 0;
  writer.WriteInt32(0);
  writer.WriteInt32(0);
  writer.WriteInt32(0);
  writer.WriteInt32(1);
  writer.WriteString16("\x82\xA0");  // "あ" in code page 932
  writer.WriteInt32(0);
  writer.WriteInt32(0);

  SaveCursor reader;
  reader.BeginRead(std::vector<uint8_t>(writer.buffer.begin(), writer.buffer.begin() + writer.position));
  // The block itself carries neither setting, so both are put on the cursor before the load.
  // LoadBlock has no way to pass them, hence the reader made here.
  reader.formatVersion = 110;
  reader.utf8Strings = 0;
  VariableStore loaded;
  ASSERT_TRUE(loaded.LoadVariableStore(false, reader));
  ASSERT_EQ(loaded.stringVariables.size(), 1u);
  EXPECT_EQ(loaded.stringVariables[0], "あ");
}

TEST_F(VariableStoreTest, AssignmentKeepsTheStoresOwnSystemState) {
  // Declared before the store that points to it, so it outlives that store.
  SystemState snapshotState;
  VariableStore snapshot;
  snapshot.systemState = &snapshotState;
  Fill(snapshot);
  snapshotState.variables[9] = 31;

  VariableStore live;
  live = snapshot;
  EXPECT_EQ(live.systemState, &GameSystemState);
  EXPECT_EQ(live.numberedLists, snapshot.numberedLists);
  EXPECT_EQ(live.stringVariables, snapshot.stringVariables);
  // Id 9000009 reaches variables[9] through the store's systemState, so the write shows which
  // state the assigned store really uses.
  live.WriteIntVariable(9000009, 5);
  EXPECT_EQ(GameSystemState.variables[9], 5);
  EXPECT_EQ(snapshotState.variables[9], 31);

  VariableStore moved;
  moved = std::move(snapshot);
  EXPECT_EQ(moved.systemState, &GameSystemState);
  EXPECT_EQ(moved.commonSelfStrings[1][4], "self nine");
  // A copy made for a snapshot starts at its source's state until the snapshot points it home.
  VariableStore copy(live);
  EXPECT_EQ(copy.systemState, live.systemState);
}

}  // namespace
