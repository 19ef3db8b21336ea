/*
 * Checks how a variable id is turned into a place in the variable store, the databases, the map
 * characters or the party. A large table runs the same sequence of reads and writes over the
 * bounds of the id ranges, and the later tests look closer at single ranges: growth, refusals,
 * directions and report texts. Most tests use a local VariableStore, but databases, current map,
 * player and error list are globals that the fixture restores. A store's accessMapId counts for
 * one access and then returns to -1, so it has to be set again before the next.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "engine/interpreter/variable_reference.h"
#include "engine/map/current_map.h"
#include "engine/map/game_player.h"
#include "tests/engine/interpreter/variable_test_world.h"

namespace {

using namespace VariableTestWorld;

class VariableReference : public testing::Test {
 protected:
  void SetUp() override { BuildWorld(); }
  // Takes back what LoadReferenceMap and the writes to party members leave in the globals.
  // Otherwise events 3 and 8, or a moved player, would still be there for the next test.
  void TearDown() override {
    GameCurrentMap.mapId = -1;
    GameCurrentMap.mapData.events.clear();
    GameCurrentMap.events.clear();
    GamePlayer = Game_Player();
    TearDownWorld();
  }
};

constexpr int32_t kTestMap = 2;
// Differs from the values a fresh world reads in the table (0, -1 and 7), so a read that returns
// it proves that the write arrived.
constexpr int32_t kWrittenValue = 4321;
const std::string kWrittenText = "written";
// The text that reading a string gives for ids that hold no string. It is a result, not a report:
// many rows expect it together with a report count of 0.
const std::string kError = "<<ERROR>>";

// What each of the five operations does with one id on a fresh world. A read expectation of
// kRandomRead means a value from 0 to randomMax.
constexpr int32_t kRandomRead = INT_MIN + 1;

// One id with the outcome of each operation, in the order the test performs them. For 15000005, a
// string slot, reading an integer gives 0 silently, writing one is reported once, and reading and
// writing text both work. The marker for random reads is INT_MIN + 1 because INT_MIN itself is a
// real expectation, in the row of the lowest literal.
struct RangeCase {
  const char* what;
  int32_t id;
  int32_t readInt;
  // An exact count, not a minimum. A missing type gives one report when read from the user or
  // system database but two from the changeable one.
  size_t readIntReports;
  // When this is false, the read after the write must give readInt again. Not storing does not
  // imply a report: literals ignore the write silently.
  bool writeIntStores;
  size_t writeIntReports;
  std::string readString;
  size_t readStringReports;
  bool writeStringStores;
  size_t writeStringReports;
  // True does not mean that the id can store anything: literals and unused ranges also count as
  // integers. False is expected for text places, for character graphics and for cells of missing
  // database types.
  bool isInteger;
  // Used only by rows with the random marker. The id 8000000 needs no marker, because its range
  // from 0 to 0 leaves one possible value.
  int32_t randomMax = 0;
};

// Every range at both of its bounds (and at the bounds of the kinds inside a range).
const RangeCase kRangeCases[] = {
    {"literal lowest", INT_MIN, INT_MIN, 0, false, 0, kError, 0, false, 1, true},
    {"literal -1", -1, -1, 0, false, 0, kError, 0, false, 1, true},
    {"literal 0", 0, 0, 0, false, 0, kError, 0, false, 1, true},
    {"literal highest", 999999, 999999, 0, false, 0, kError, 0, false, 1, true},
    {"map self first", 1000000, 0, 0, true, 0, kError, 0, false, 1, true},
    {"map self last", 1499999, 0, 0, true, 0, kError, 0, false, 1, true},
    {"old common self first", 1500000, 0, 1, false, 0, kError, 1, false, 1, true},
    {"old common self last", 1599999, 0, 1, false, 0, kError, 1, false, 1, true},
    {"this common self first", 1600000, 0, 0, false, 0, kError, 0, false, 1, true},
    {"this common self string slot", 1600005, 0, 0, false, 0, kError, 0, false, 1, false},
    {"unused below numbered", 1999999, 0, 0, false, 0, kError, 0, false, 1, true},
    {"normal variable 0", 2000000, 0, 0, true, 0, kError, 0, false, 1, true},
    {"spare list 9 beyond length", 2999999, 0, 0, false, 1, kError, 0, false, 1, true},
    {"string variable first", 3000000, -1, 1, false, 0, "", 0, true, 0, false},
    {"string variable last", 3999999, -1, 1, false, 0, "", 0, true, 0, false},
    {"nothing 4,000,000", 4000000, 0, 0, false, 0, kError, 0, false, 1, true},
    {"nothing 7,999,999", 7999999, 0, 0, false, 0, kError, 0, false, 1, true},
    {"random 0 .. 0", 8000000, 0, 0, false, 0, kError, 0, false, 1, true},
    {"random 0 .. 999,999", 8999999, kRandomRead, 0, false, 0, kError, 0, false, 1, true, 999999},
    {"system variable 0", 9000000, 0, 0, true, 0, kError, 0, false, 1, true},
    {"system variable without value", 9099999, -1, 0, false, 0, kError, 0, false, 1, true},
    {"map event property first", 9100000, 0, 0, false, 0, kError, 0, false, 0, true},
    {"map event graphic last", 9179999, 0, 0, false, 0, kError, 0, false, 0, false},
    {"player cell X", 9180000, 0, 0, true, 0, kError, 0, false, 0, true},
    {"graphic of a member beyond the followers", 9189999, -1, 0, false, 0, kError, 0, false, 0, false},
    {"this event property", 9190000, 0, 0, false, 0, kError, 0, false, 1, true},
    {"this event graphic", 9190009, 0, 0, false, 0, kError, 0, false, 1, false},
    {"nothing below system strings", 9899999, 0, 0, false, 0, kError, 0, false, 1, true},
    {"system string 0", 9900000, 0, 0, false, 0, "", 0, false, 0, false},
    {"system string last", 9999999, 0, 0, false, 0, "", 0, false, 0, false},
    {"nothing 10,000,000", 10000000, 0, 0, false, 0, kError, 0, false, 1, true},
    {"nothing 14,999,999", 14999999, 0, 0, false, 0, kError, 0, false, 1, true},
    {"common self integer first", 15000000, 0, 0, true, 0, kError, 0, false, 1, true},
    {"common self string slot", 15000005, 0, 0, false, 1, "", 0, true, 0, false},
    {"common self of a missing event", 15999999, 0, 0, false, 0, kError, 0, false, 1, true},
    {"nothing 16,000,000", 16000000, 0, 0, false, 0, kError, 0, false, 1, true},
    {"nothing 999,999,999", 999999999, 0, 0, false, 0, kError, 0, false, 1, true},
    {"user database integer cell", 1000000000, 0, 0, true, 0, kError, 0, false, 1, true},
    {"user database missing type", 1099999999, 0, 1, false, 1, kError, 1, false, 1, false},
    {"changeable database integer cell", 1100000000, 7, 0, true, 0, kError, 0, false, 1, true},
    {"changeable database missing type", 1199999999, 0, 2, false, 1, kError, 2, false, 1, false},
    {"unused database range first", 1200000000, 0, 0, false, 1, kError, 0, false, 1, true},
    {"unused database range last", 1299999999, 0, 0, false, 1, kError, 0, false, 1, true},
    {"system database integer cell", 1300000000, 0, 0, true, 0, kError, 0, false, 1, true},
    {"system database missing type", 1399999999, 0, 1, false, 1, kError, 1, false, 1, false},
    {"above the databases", 1400000000, 0, 0, false, 1, kError, 0, false, 1, true},
    {"highest id", INT_MAX, 0, 0, false, 1, kError, 0, false, 1, true},
};

// Sets the map before reading, because the previous access has put accessMapId back to -1 and the
// map self rows need a map. For random rows the expected argument is ignored, so the same check
// also serves after a write, which must not fix the random value.
void ExpectRead(VariableStore& store, const RangeCase& c, int32_t expected) {
  store.accessMapId = kTestMap;
  const int32_t value = store.ReadIntVariable(c.id);
  if (c.readInt == kRandomRead) {
    EXPECT_GE(value, 0) << c.what;
    EXPECT_LE(value, c.randomMax) << c.what;
  } else {
    EXPECT_EQ(value, expected) << c.what;
  }
}

TEST_F(VariableReference, EveryRangeBoundBehavesForEveryOperation) {
  for (const RangeCase& c : kRangeCases) {
    // The fixture's SetUp runs once for the whole table, but the rows write into global databases
    // and the player. Rebuilding them here keeps one row's 4321 from becoming the next row's
    // starting value.
    BuildWorld();
    GamePlayer = Game_Player();
    VariableStore store;

    ExpectRead(store, c, c.readInt);
    EXPECT_EQ(TakeErrorCount(), c.readIntReports) << c.what << ": integer read reports";

    store.accessMapId = kTestMap;
    store.WriteIntVariable(c.id, kWrittenValue);
    EXPECT_EQ(TakeErrorCount(), c.writeIntReports) << c.what << ": integer write reports";
    // A write that stored must be visible now, and one that did not must have left the first value
    // in place.
    ExpectRead(store, c, c.writeIntStores ? kWrittenValue : c.readInt);
    // Reading can itself report, as in the rows of the old common self range. Those reports were
    // already counted at the first read and are dropped so that the string read starts from zero.
    TakeErrorCount();

    EXPECT_EQ(store.ReadStringVariable(c.id), c.readString) << c.what;
    EXPECT_EQ(TakeErrorCount(), c.readStringReports) << c.what << ": string read reports";

    store.WriteStringVariable(c.id, nullptr, kWrittenText);
    EXPECT_EQ(TakeErrorCount(), c.writeStringReports) << c.what << ": string write reports";
    if (c.writeStringStores) {
      EXPECT_EQ(store.ReadStringVariable(c.id), kWrittenText) << c.what;
    }
    TakeErrorCount();

    EXPECT_EQ(store.IsIntegerVariable(c.id), c.isInteger) << c.what;
    // The reads above set a map, so this proves that the access used it up and that it does not
    // leak into later calls.
    EXPECT_EQ(store.accessMapId, -1) << c.what;
  }
}

// The distance from 8000000 is the largest possible result, and that bound is included: 8000010
// gives 0 to 10, while 8000000 can give nothing but 0.
TEST_F(VariableReference, RandomNumbersStayInsideTheirRange) {
  VariableStore store;
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(store.ReadIntVariable(8000000), 0);
    const int32_t value = store.ReadIntVariable(8000010);
    EXPECT_GE(value, 0);
    EXPECT_LE(value, 10);
  }
}

// Numbered lists do not grow on a write, unlike string variables. Id 2000100 is index 100, so the
// message asks for 101 entries, and index 7 of spare list 3 asks for 8. The wording also changes
// with the list, since list 0 has a name and the spare lists a number.
TEST_F(VariableReference, NumberedWriteBeyondTheListReportsTheSizeToAskFor) {
  VariableStore store;
  store.WriteIntVariable(2000100, 5);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0].second,
            "エラー：以下の変数の保存領域が確保されていません、通常変数のサイズを101個に増やしてください");
  EXPECT_EQ(Errors()[0].third, "2000100");
  TakeErrorCount();
  // The refused write left no value behind, and a read past the end gives 0 without the report a
  // write would cause.
  EXPECT_EQ(store.ReadIntVariable(2000100), 0);
  EXPECT_EQ(TakeErrorCount(), 0u);

  store.WriteIntVariable(NumberedVariableId(3, 7), 5);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0].second,
            "エラー：以下の変数の保存領域が確保されていません、予備変数3のサイズを8個に増やしてください");
}

// Writing index 50 makes the list 51 long and fills the gap with empty strings. Reading one past
// the end gives an empty string as well.
TEST_F(VariableReference, StringVariablesGrowOnWrite) {
  VariableStore store;
  store.WriteStringVariable(3000050, nullptr, "fifty");
  ASSERT_EQ(store.stringVariables.size(), 51u);
  for (size_t i = 0; i < 50; ++i) EXPECT_TRUE(store.stringVariables[i].empty());
  EXPECT_EQ(store.ReadStringVariable(3000050), "fifty");
  EXPECT_EQ(store.ReadStringVariable(3000051), "");
}

// The store answers -1 and a report here. The operation handler treats the same kind of variable
// differently, as its own test turns "42 apples" into 42.
TEST_F(VariableReference, StringVariableReadAsIntegerReportsTheId) {
  VariableStore store;
  EXPECT_EQ(store.ReadIntVariable(3000000), -1);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0].first, "「変数」呼び出し時の呼び出しIDが不適切です => ID 3000000");
}

// The levels are map, event and variable, and each one grows just far enough: map 4, event 12 and
// variable 3 need sizes 5, 13 and 4. The same id under map 3 reads 0, because the map is not part
// of the id but comes from accessMapId.
TEST_F(VariableReference, MapSelfVariablesAreKeptPerMapAndGrowEveryLevel) {
  VariableStore store;
  store.accessMapId = 4;
  store.WriteIntVariable(MapSelfVariableId(12, 3), 99);
  ASSERT_EQ(store.mapSelfVariables.size(), 5u);
  ASSERT_EQ(store.mapSelfVariables[4].size(), 13u);
  EXPECT_EQ(store.mapSelfVariables[4][12].size(), 4u);
  store.accessMapId = 4;
  EXPECT_EQ(store.ReadIntVariable(MapSelfVariableId(12, 3)), 99);
  store.accessMapId = 3;
  EXPECT_EQ(store.ReadIntVariable(MapSelfVariableId(12, 3)), 0);
  // The relative form of this map event's self variables decodes to the same event numbers.
  store.accessMapId = 4;
  // The id is 1100123: the digits 123 after the base split into event 12 and variable 3, just as
  // in the absolute form.
  EXPECT_EQ(store.ReadIntVariable(1100000 + 12 * 10 + 3), 99);
  // Without a map nothing is stored.
  store.WriteIntVariable(MapSelfVariableId(1, 1), 5);
  EXPECT_EQ(store.mapSelfVariables.size(), 5u);
}

// Slots 5 to 9 hold text and are stored from index 0, so slot 7 is index 2 and needs three
// entries. Clearing the list first makes the event level grow from nothing too. Slot 9 lies beyond
// the three entries and reads as empty.
TEST_F(VariableReference, CommonSelfStringsGrowToTheSlot) {
  VariableStore store;
  store.commonSelfStrings.clear();
  store.WriteStringVariable(CommonSelfVariableId(4, 7), nullptr, "seven");
  ASSERT_EQ(store.commonSelfStrings.size(), 5u);
  EXPECT_EQ(store.commonSelfStrings[4].size(), 3u);
  EXPECT_EQ(store.ReadStringVariable(CommonSelfVariableId(4, 7)), "seven");
  EXPECT_EQ(store.ReadStringVariable(CommonSelfVariableId(4, 9)), "");
}

// Slot 10 is the first integer slot after the text slots and slot 6 is a text slot, so both writes
// have the wrong kind. The third part differs between the two: the text write puts a word before
// the id, the integer write gives the bare number.
TEST_F(VariableReference, CommonSelfReportsNameTheTarget) {
  VariableStore store;
  store.WriteStringVariable(15000010, nullptr, "text");
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0].first, "文字列をコモンセルフの整数域に代入しようとしました");
  EXPECT_EQ(Errors()[0].third, "格納先 15000010");
  TakeErrorCount();
  store.WriteIntVariable(15000006, 1);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0].first, "整数をコモンセルフの文字列域に代入しようとしました");
  EXPECT_EQ(Errors()[0].third, "15000006");
}

// In these ids a row counts 100 and a type 1000000. Row 5 therefore needs six rows, and the rows
// created on the way start with the type's initial values, which is why the untouched row 4 reads
// 7.
TEST_F(VariableReference, DatabaseWritesGrowTheTypeFirst) {
  VariableStore store;
  store.WriteIntVariable(1100000000 + 5 * 100, 11);
  EXPECT_EQ(ChangeableDatabase.GetDatabaseDataCount(0), 6);
  EXPECT_EQ(store.ReadIntVariable(1100000000 + 5 * 100), 11);
  // New rows take the type's initial values.
  EXPECT_EQ(store.ReadIntVariable(1100000000 + 4 * 100), 7);

  // A type without rows counts -1 rows and grows to the written row.
  store.WriteIntVariable(1101000000 + 2 * 100, 3);
  EXPECT_EQ(ChangeableDatabase.GetDatabaseDataCount(1), 3);

  // Reads of the changeable range grow it too; reads of the others never do.
  store.ReadIntVariable(1100000000 + 9 * 100);
  EXPECT_EQ(ChangeableDatabase.GetDatabaseDataCount(0), 10);
  store.ReadIntVariable(1000000000 + 9 * 100);
  EXPECT_EQ(UserDatabase.GetDatabaseDataCount(0), 2);
  // Drops whatever the reads reported, so that the final check speaks for the user database write
  // alone.
  TakeErrorCount();

  store.WriteIntVariable(1000000000 + 4 * 100, 8);
  EXPECT_EQ(UserDatabase.GetDatabaseDataCount(0), 5);
  EXPECT_EQ(TakeErrorCount(), 0u);
}

// A database handed in replaces the global changeable one for that call. After the write, the copy
// reads 44 while the same id without the argument still reads 7 from the global database.
TEST_F(VariableReference, PassedDatabaseTakesTheChangeableRange) {
  VariableStore store;
  Database snapshot = ChangeableDatabase;
  // Field 1 holds text, so this integer is refused; its report is cleared before the write that
  // counts.
  store.WriteIntVariable(1100000000 + 1, 0, &snapshot);
  TakeErrorCount();
  store.WriteIntVariable(1100000002, 44, &snapshot);
  EXPECT_EQ(store.ReadIntVariable(1100000002, &snapshot), 44);
  EXPECT_EQ(store.ReadIntVariable(1100000002), 7);
  // A read of a passed database never grows it.
  store.ReadIntVariable(1100000000 + 8 * 100, &snapshot);
  EXPECT_EQ(snapshot.GetDatabaseDataCount(0), 3);
  EXPECT_EQ(TakeErrorCount(), 1u);
}

// In type 0 of all three databases, field 1 holds text and field 0 a number, so each write meets
// the wrong kind. The message names the database and the third part the full id. Field 99 does not
// exist; it counts as not being an integer and gets the same message as a text field.
TEST_F(VariableReference, DatabaseKindMismatchesNameTheDatabase) {
  VariableStore store;
  struct Case {
    int32_t id;
    bool integer;
    const char* first;
  };
  const Case cases[] = {
      {1000000001, true, "ユーザDBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました"},
      {1100000001, true, "可変DBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました"},
      {1300000001, true, "システムDBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました"},
      {1000000000, false, "ユーザDBの「変数」を格納すべき場所に「文字列」を代入しようとしました"},
      {1100000000, false, "可変DBの「変数」を格納すべき場所に「文字列」を代入しようとしました"},
      {1300000000, false, "システムDBの「変数」を格納すべき場所に「文字列」を代入しようとしました"},
      // A field beyond the type's fields holds nothing; the write touches nothing.
      {1000000099, true, "ユーザDBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました"},
  };
  for (const Case& c : cases) {
    TakeErrorCount();
    if (c.integer) {
      store.WriteIntVariable(c.id, 1);
    } else {
      store.WriteStringVariable(c.id, nullptr, "x");
    }
    ASSERT_EQ(Errors().size(), 1u) << c.id;
    EXPECT_EQ(Errors()[0].first, c.first);
    EXPECT_EQ(Errors()[0].third, "格納先 " + std::to_string(c.id));
  }
  EXPECT_FALSE(store.IsIntegerVariable(1000000099));
  EXPECT_FALSE(store.IsIntegerVariable(1000000001));
  EXPECT_TRUE(store.IsIntegerVariable(1000000002));
  // The same cell that refused an integer takes a text, so the refusal depends on the kind and not
  // on the cell.
  store.WriteStringVariable(1000000001, nullptr, "stored");
  EXPECT_EQ(store.ReadStringVariable(1000000001), "stored");
}

// For map events the last digit of the id is the property, and 9 is the graphic, which is not an
// integer. For self variables of the running event, slot 9 is the last text slot and 10 is an
// integer again. Ids between the changeable and system ranges count as integers although nothing
// is stored there.
TEST_F(VariableReference, IntegerDestinationTest) {
  VariableStore store;
  EXPECT_TRUE(store.IsIntegerVariable(1250000000));
  EXPECT_TRUE(store.IsIntegerVariable(9100003));
  EXPECT_FALSE(store.IsIntegerVariable(9100009));
  EXPECT_FALSE(store.IsIntegerVariable(9999999));
  EXPECT_FALSE(store.IsIntegerVariable(1600009));
  EXPECT_TRUE(store.IsIntegerVariable(1600010));
}

// After the range base, the digits split into two for the type, four for the row and two for the
// field: 1012345678 gives type 12, row 3456, field 78. For an id outside the three ranges only the
// range is checked, since the other members carry no meaning there.
TEST_F(VariableReference, DecodesDatabaseCells) {
  struct Case {
    int32_t id;
    DatabaseRange range;
    int32_t type, data, field;
  };
  const Case cases[] = {
      {999999999, DatabaseRange::kNone, 0, 0, 0},
      {1012345678, DatabaseRange::kUser, 12, 3456, 78},
      {1199999999, DatabaseRange::kChangeable, 99, 9999, 99},
      {1250000000, DatabaseRange::kNone, 0, 0, 0},
      {1300000105, DatabaseRange::kSystem, 0, 1, 5},
      {1400000000, DatabaseRange::kNone, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const DatabaseCellId cell = DecodeDatabaseCellId(c.id);
    EXPECT_EQ(cell.range, c.range) << c.id;
    if (c.range == DatabaseRange::kNone) continue;
    EXPECT_EQ(cell.type, c.type) << c.id;
    EXPECT_EQ(cell.data, c.data) << c.id;
    EXPECT_EQ(cell.field, c.field) << c.id;
  }
}

// A map with events 3 and 8, both without 8-direction movement.
void LoadReferenceMap(int32_t mapId) {
  GameCurrentMap.mapId = mapId;
  GameCurrentMap.mapData.events.clear();
  for (int32_t id : {3, 8}) {
    MapEvent definition;
    definition.id = id;
    GameCurrentMap.mapData.events.push_back(definition);
  }
  BuildMapEvents();
}

constexpr int32_t MapEventProperty(int32_t event, int32_t property) { return 9100000 + event * 10 + property; }
// Member 0 is the player and member n is followers[n - 1], so PartyProperty(2, 2) is 9180022 and
// reaches followers[1].
constexpr int32_t PartyProperty(int32_t member, int32_t property) { return 9180000 + member * 10 + property; }

// Properties 0 and 1 are the position in whole cells, 2 and 3 the same position in half cells, and
// the character keeps half cells. Writing cell 3 therefore stores 6. Going back, -3 half cells
// read as cell -1, because the division truncates toward zero instead of rounding down to -2.
TEST_F(VariableReference, CharacterPositions) {
  LoadReferenceMap(1);
  VariableStore store;
  store.WriteIntVariable(MapEventProperty(3, 0), 3);
  EXPECT_EQ(GameCurrentMap.FindEvent(3)->x, 6);
  EXPECT_EQ(store.ReadIntVariable(MapEventProperty(3, 2)), 6);
  store.WriteIntVariable(MapEventProperty(8, 3), -3);
  EXPECT_EQ(store.ReadIntVariable(MapEventProperty(8, 1)), -1);
  EXPECT_EQ(store.ReadIntVariable(MapEventProperty(8, 3)), -3);
  // A missing event reads 0 and takes nothing; a member beyond the followers reads -1.
  EXPECT_EQ(store.ReadIntVariable(MapEventProperty(999, 0)), 0);
  store.WriteIntVariable(MapEventProperty(999, 0), 5);
  EXPECT_EQ(store.ReadIntVariable(PartyProperty(6, 0)), -1);
  store.WriteIntVariable(PartyProperty(2, 2), 11);
  EXPECT_EQ(GamePlayer.followers[1].x, 11);
  EXPECT_EQ(TakeErrorCount(), 0u);
}

// Which directions a character can take depends on its own eightDirChip flag, so the flag is set
// on player, followers and events alike. Numbers out of range still end on a usable direction: 12
// reads back as 8 and -4 as 2. Followers and events do not fold alike, since 9 becomes 8 for a
// follower but 2 for an event.
TEST_F(VariableReference, CharacterDirections) {
  LoadReferenceMap(1);
  VariableStore store;
  // Four-direction chips everywhere: odd facings are folded.
  GamePlayer.eightDirChip = false;
  for (Game_Character& follower : GamePlayer.followers) follower.eightDirChip = false;
  for (Game_Event& event : GameCurrentMap.events) event.eightDirChip = false;
  struct Case {
    int32_t id;
    int32_t written;
    int32_t stored;
  };
  const Case cases[] = {
      {PartyProperty(0, 6), 4, 4},  {PartyProperty(1, 6), 3, 2},     {PartyProperty(1, 6), 9, 8},
      {PartyProperty(5, 6), 7, 8},  {MapEventProperty(3, 6), 9, 2},  {MapEventProperty(3, 6), 5, 2},
      {PartyProperty(0, 6), 5, 2},  {PartyProperty(0, 6), 12, 8},    {MapEventProperty(3, 6), -4, 2},
      {MapEventProperty(3, 6), 8, 8},
  };
  for (const Case& c : cases) {
    store.WriteIntVariable(c.id, c.written);
    EXPECT_EQ(store.ReadIntVariable(c.id), c.stored) << c.id << " written " << c.written;
  }
  // An eight-direction chip keeps the diagonals; 5 still becomes 2.
  GamePlayer.eightDirChip = true;
  store.WriteIntVariable(PartyProperty(0, 6), 9);
  EXPECT_EQ(GamePlayer.direction, 9);
  store.WriteIntVariable(PartyProperty(0, 6), 5);
  EXPECT_EQ(GamePlayer.direction, 2);
}

// The shadow of a party member lives in the system state, not in the character. The player's
// number is kept in 16 bits, so 70000 becomes 70000 - 65536 = 4464. Member 3 is at index 2 because
// the player has a field of its own.
TEST_F(VariableReference, PartyShadowsAreKeptInTheSystemState) {
  VariableStore store;
  store.WriteIntVariable(PartyProperty(0, 5), 70000);
  EXPECT_EQ(GameSystemState.playerShadowNumber, static_cast<int16_t>(70000));
  store.WriteIntVariable(PartyProperty(3, 5), 4);
  EXPECT_EQ(GameSystemState.followerShadowNumbers[2], 4);
}

// With accessMapId at -1 the store uses the loaded map, here 2, so the outer list grows to three
// entries. Map 0 is a valid number and not "unset": setting it overrides the current map, and the
// read finds nothing there.
TEST_F(VariableReference, MapSelfVariablesUseTheCurrentMap) {
  LoadReferenceMap(2);
  VariableStore store;
  store.WriteIntVariable(MapSelfVariableId(3, 1), 12);
  ASSERT_EQ(store.mapSelfVariables.size(), 3u);
  EXPECT_EQ(store.ReadIntVariable(MapSelfVariableId(3, 1)), 12);
  store.accessMapId = 0;
  EXPECT_EQ(store.ReadIntVariable(MapSelfVariableId(3, 1)), 0);
  EXPECT_EQ(store.accessMapId, -1);
}

// These reports put the id and the value into the first text and leave the third empty, unlike the
// database and common self reports, which name the target in the third. A new store and an emptied
// error list for each case keep the count at exactly one.
TEST_F(VariableReference, ReportTexts) {
  enum class Operation { kReadInt, kWriteInt, kReadString, kWriteString };
  struct Case {
    Operation operation;
    int32_t id;
    const char* first;
  };
  const Case cases[] = {
      {Operation::kReadInt, 1500000, "読込先IDが1500000～1600000[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数]です、読み込めません"},
      {Operation::kReadString, 1599999, "読込先IDが1500000～1600000[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数]です、読み込めません"},
      {Operation::kWriteString, 1500001, "格納先IDが1500000～1600000[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数指定]です､格納できません"},
      {Operation::kWriteInt, 1250000000, "格納先 1250000000 代入値 77  変数処理:エラー、代入できません"},
      {Operation::kWriteString, 2000001,
       "格納先 2000001 代入値「text」  文字列操作：「文字列」を格納すべき場所に「変数」を代入しようとしました"},
  };
  for (const Case& c : cases) {
    VariableStore store;
    TakeErrorCount();
    switch (c.operation) {
      case Operation::kReadInt:
        store.ReadIntVariable(c.id);
        break;
      case Operation::kWriteInt:
        store.WriteIntVariable(c.id, 77);
        break;
      case Operation::kReadString:
        store.ReadStringVariable(c.id);
        break;
      case Operation::kWriteString:
        store.WriteStringVariable(c.id, nullptr, "text");
        break;
    }
    ASSERT_EQ(Errors().size(), 1u) << c.id;
    EXPECT_EQ(Errors()[0].first, c.first) << c.id;
    EXPECT_EQ(Errors()[0].third, "") << c.id;
  }
}

}  // namespace

namespace {

// Unlike the party's shadows, an event's shadow is stored in the event itself and in a single
// byte, so 300 is cut to 44. Properties 7 and 8 are set directly on the event here and only read
// through the store. The reference stays valid because the map's events are not rebuilt during the
// test.
TEST_F(VariableReference, CharacterHeightShadowAndCorrectionAreTheCharactersOwn) {
  LoadReferenceMap(1);
  VariableStore store;
  store.WriteIntVariable(PartyProperty(0, 4), 12);
  EXPECT_EQ(GamePlayer.height, 12);
  EXPECT_EQ(store.ReadIntVariable(PartyProperty(0, 4)), 12);
  Game_Event& event = *GameCurrentMap.FindEvent(3);
  store.WriteIntVariable(MapEventProperty(3, 5), 300);
  EXPECT_EQ(event.extraBytes[0], 300 & 0xFF);
  EXPECT_EQ(store.ReadIntVariable(MapEventProperty(3, 5)), 300 & 0xFF);
  event.subX = 6;
  event.subY = -3;
  EXPECT_EQ(store.ReadIntVariable(MapEventProperty(3, 7)), 6);
  EXPECT_EQ(store.ReadIntVariable(MapEventProperty(3, 8)), -3);
}

}  // namespace
