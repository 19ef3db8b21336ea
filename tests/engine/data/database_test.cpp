/*
 * Checks how the game's databases store, read, name, resize and index their cells. Two builders
 * make small in-memory databases, and the tests then drive the reads, writes, row changes and name
 * lookups against them. A failing read shows up in three places: the returned fallback value, the
 * global `DatabaseReadError`, and the error boxes recorded by the base fixture. The tests
 * therefore empty those boxes with `TakeErrorBoxes` before they count them. The second half builds
 * a `DatabaseNameIndex` over a changeable, a system and a user database, which also links the
 * three so that one can take data names from another.
 */
#include "engine/data/database.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/data/database_name_index.h"
#include "engine/data/engine_utilities.h"
#include "tests/engine/data/database_test_support.h"

namespace {

using DatabaseTest::kLocation;

// Field positions of the monster type.
constexpr int32_t kHp = 0;     // integer, initial 10
// The builder below writes a different text into this field than the third row's data name, so a
// test can tell a cell's text from a row name.
constexpr int32_t kName = 1;   // string
// No row is given a value here by the builder, so a read shows the initial value put in by the
// resize.
constexpr int32_t kKind = 2;   // integer, initial 7
constexpr int32_t kOdd = 3;    // code 3000: no cell
constexpr int32_t kNote = 4;   // string
constexpr int32_t kUnset = 5;  // beyond the fields

// One type "Monster" with three rows; two of them share the data name "Slime".
Database MakeMonsterDatabase(DatabaseKind kind) {
  Database database;
  database.kind = kind;
  database.tables.resize(1);
  database.types.resize(1);
  DatabaseTable& table = database.tables[0];
  // The thousands of a code tell the kind of cell, 1 for an integer and 2 for a string, and the
  // remainder is the cell's place among the row's integers or texts. Code 1001 is thus the second
  // integer and 2001 the second text, and each row needs two of both.
  table.fieldCodes = {1000, 2000, 1001, 3000, 2001};
  // A new table already holds one row, shaped for the single string field of the default. Clearing
  // it makes the resize below build all three rows from these codes.
  table.rows.clear();
  DatabaseType& type = database.types[0];
  type.name = "Monster";
  type.fieldNames = {"HP", "Name", "Kind", "Odd", "Note"};
  // One entry per field, also for those that are no integers, so that the field number can serve
  // as the index. The zeros at Name, Odd and Note only hold their places.
  type.initialValues = {10, 0, 7, 0, 0};
  type.dataNames.clear();
  // Codes and initial values must be set before this call, because new rows take their shape and
  // their values from them.
  database.ResizeDatabaseData(0, 3);
  type.dataNames = {"Slime", "Bat", "Slime"};
  const int32_t hp[] = {100, -5, 3};
  // Row 2 has the data name "Slime" but the text "Slime2".
  const char* names[] = {"Slime", "Bat", "Slime2"};
  for (int32_t row = 0; row < 3; ++row) {
    *database.GetDatabaseIntAddress(0, row, kHp) = hp[row];
    database.WriteDatabaseString(0, row, kName, names[row]);
  }
  // Rows 1 and 2 keep an empty note.
  database.WriteDatabaseString(0, 0, kNote, "green");
  return database;
}

// Types with the given name-source modes, one integer field and `rows` rows each, data names
// "<type>-<row>".
Database MakeNamedDatabase(DatabaseKind kind, const std::vector<int32_t>& modes, int32_t rows) {
  Database database;
  database.kind = kind;
  database.tables.resize(modes.size());
  database.types.resize(modes.size());
  for (size_t t = 0; t < modes.size(); ++t) {
    // Code 2000 is a string cell, the first text of the row. It receives the "text..." value
    // written below, which name-source mode 1 later gives out as the row's name.
    database.tables[t].fieldCodes = {2000};
    database.tables[t].nameSourceMode = modes[t];
    database.types[t].name = "type" + std::to_string(t);
    // Must come before the loop: it makes `dataNames` as long as the rows, and the loop assigns by
    // index. Type 0, row 1 then has the data name "0-1" and the text "text01".
    database.ResizeDatabaseData(static_cast<int32_t>(t), rows);
    for (int32_t r = 0; r < rows; ++r) {
      database.types[t].dataNames[static_cast<size_t>(r)] = std::to_string(t) + "-" + std::to_string(r);
      database.WriteDatabaseString(static_cast<int32_t>(t), r, 0,
                                   "text" + std::to_string(t) + std::to_string(r));
    }
  }
  return database;
}

// The base sets `RunMode` to 1, without which error boxes stay silent and the counts of reports
// below would be zero.
class DatabaseRecords : public DatabaseTest::DatabaseTestBase {};

TEST_F(DatabaseRecords, DefaultsHoldOneStringFieldAndOneRow) {
  // Both globals get other values first, so the checks after the construction prove that making a
  // `Database` puts them back to 0xC1 and `DataImage`.
  DatabaseFileVersion = 0xC2;
  DatabaseRecordReaderSource = DatabaseRecordSource::SaveStream;
  Database database;
  EXPECT_EQ(database.kind, kChangeableDatabaseKind);
  EXPECT_EQ(database.systemLink, nullptr);
  EXPECT_EQ(DatabaseFileVersion, 0xC1);
  EXPECT_EQ(DatabaseRecordReaderSource, DatabaseRecordSource::DataImage);

  // Growing the two vectors gives default elements. They are not empty: a type starts with one
  // string field, one row and one data name, which is why the builders above clear the rows first.
  database.tables.resize(1);
  database.types.resize(1);
  const DatabaseTable& table = database.tables[0];
  EXPECT_EQ(table.fieldCodes, std::vector<int32_t>{2000});
  ASSERT_EQ(table.rows.size(), 1u);
  EXPECT_EQ(table.rows[0].texts, std::vector<std::string>{""});
  EXPECT_TRUE(table.rows[0].integers.empty());
  EXPECT_EQ(table.formatTag, -2);
  EXPECT_EQ(table.nameSourceMode, 0);
  EXPECT_EQ(database.GetDatabaseDataCount(0), 1);
  const DatabaseType& type = database.types[0];
  EXPECT_EQ(type.dataNames.size(), 1u);
  EXPECT_EQ(type.fieldOptionTexts.size(), 1u);
  EXPECT_EQ(type.initialValues, std::vector<int32_t>{0});
  EXPECT_EQ(type.fieldKindBytes.size(), 100u);
}

TEST_F(DatabaseRecords, DataCountIsMinusOneForMissingAndEmptyTypes) {
  Database database = MakeMonsterDatabase(kUserDatabaseKind);
  // Type 1 now exists but has no rows. Its count is -1 and not 0, so a caller cannot tell an empty
  // type from a missing one by the count.
  database.tables.emplace_back().rows.clear();
  struct Case {
    int32_t type;
    int32_t count;
  } cases[] = {{0, 3}, {1, -1}, {2, -1}, {-1, -1}, {1 << 30, -1}};
  for (const Case& c : cases) EXPECT_EQ(database.GetDatabaseDataCount(c.type), c.count) << c.type;
}

// Both readers are run on the same position. A wrong kind of field is answered quietly, with 0 or
// the error text, while a missing type, row or field is also reported. A missing row still gives
// the field's initial value to the integer reader: row 3 of HP reads 10, but field 9 has none and
// reads 0.
TEST_F(DatabaseRecords, CellReadsByNumberGiveValuesOrTheirReports) {
  const Database database = MakeMonsterDatabase(kUserDatabaseKind);
  struct Case {
    int32_t type, row, field;
    int32_t integer;
    const char* text;
    bool reported;
  } cases[] = {
      {0, 0, kHp, 100, "<<ERROR>>", false},  // integer field; its text is the error text, unreported
      {0, 1, kHp, -5, "<<ERROR>>", false},
      {0, 2, kKind, 7, "<<ERROR>>", false},  // the initial value of a grown row
      {0, 0, kName, 0, "Slime", false},      // string field read as integer: 0, unreported
      {0, 2, kName, 0, "Slime2", false},
      {0, 0, kNote, 0, "green", false},
      {0, 0, kOdd, 0, "<<ERROR>>", false},  // a field that holds no cell
      {1, 0, kHp, 0, "<<ERROR>>", true},    // missing type
      {-1, 0, kHp, 0, "<<ERROR>>", true},
      {0, 3, kHp, 10, "<<ERROR>>", true},  // missing row: the field's initial value
      {0, 3, kKind, 7, "<<ERROR>>", true},
      {0, -1, kHp, 10, "<<ERROR>>", true},
      {0, 3, 9, 0, "<<ERROR>>", true},       // missing row of a field without initial value
      {0, 0, kUnset, 0, "<<ERROR>>", true},  // missing field
      {0, 0, -1, 0, "<<ERROR>>", true},
  };
  for (const Case& c : cases) {
    // The flag and the recorded boxes outlast a read, so both are cleared to keep one case from
    // counting in the next.
    DatabaseReadError = 0;
    TakeErrorBoxes();
    EXPECT_EQ(database.ReadDatabaseInt(c.type, c.row, c.field), c.integer)
        << c.type << " " << c.row << " " << c.field;
    EXPECT_EQ(DatabaseReadError, c.reported ? 1 : 0);
    EXPECT_EQ(TakeErrorBoxes().size(), c.reported ? 1u : 0u);
    // Cleared again, so that the flag checked below comes from the string read and not from the
    // integer read before it.
    DatabaseReadError = 0;
    // A value no case expects: it shows that the out parameter is overwritten on a failed read
    // too.
    std::string out = "before";
    EXPECT_EQ(database.ReadDatabaseString(c.type, c.row, c.field, &out), c.text);
    EXPECT_EQ(out, c.text);
    EXPECT_EQ(DatabaseReadError, c.reported ? 1 : 0);
    EXPECT_EQ(TakeErrorBoxes().size(), c.reported ? 1u : 0u);
  }
}

TEST_F(DatabaseRecords, AReadErrorCountsOnlyWhenItsReportIsShown) {
  // A read while the error box is silent (start-up, a title restart, a scene reload) leaves no
  // error for the interpreter to report against its next command.
  const Database database = MakeMonsterDatabase(kSystemDatabaseKind);
  // The box is shown only in the last case, where the run mode is 1 and no scene reload is
  // requested. Either condition alone is enough to silence it.
  struct Case {
    const char* when;
    int32_t runMode;
    bool sceneReload;
    bool counted;
  } cases[] = {{"start-up", 0, false, false}, {"scene reload", 1, true, false}, {"running", 1, false, true}};
  for (const Case& c : cases) {
    GameRuntimeState.RunMode = c.runMode;
    GameRuntimeState.sceneReloadRequest = c.sceneReload;
    DatabaseReadError = 0;
    TakeErrorBoxes();
    // A missing row and then a missing type: two separate reports, hence two boxes when running.
    // The flag is still 1 after both, since it marks an error and does not count them.
    database.ReadDatabaseString(0, 3, kName);
    database.ReadDatabaseInt(1, 0, kHp);
    EXPECT_EQ(DatabaseReadError, c.counted ? 1 : 0) << c.when;
    EXPECT_EQ(TakeErrorBoxes().size(), c.counted ? 2u : 0u) << c.when;
  }
  GameRuntimeState.sceneReloadRequest = false;
}

TEST_F(DatabaseRecords, ReadReportsNameTheDatabasePartAndLocation) {
  // A missing type or row puts the location on the second line. A missing field needs that line
  // for type, row, field and the number of fields (Max5 for the five codes of the type), so its
  // location moves to the third. An unknown kind such as 7 is reported as "Error DB".
  struct Case {
    DatabaseKind kind;
    int32_t type, row, field;
    DataTest::ErrorBoxReport report;
  } cases[] = {
      {kUserDatabaseKind,
       9,
       0,
       0,
       {"【ユーザDB】エラー：存在しないタイプ番号 9 を読みに行っています", kLocation, ""}},
      {kChangeableDatabaseKind,
       0,
       3,
       0,
       {"【可変DB】エラー：タイプ 0 に存在しないデータ番号 3 を読みに行っています", kLocation, ""}},
      {kSystemDatabaseKind,
       0,
       1,
       7,
       {"エラー：存在しない内容番号を読みに行っています", "【システムDB】タイプ 0 データ番号1 項目7(Max5種)",
        kLocation}},
      {7, -4, 0, 0, {"【Error DB】エラー：存在しないタイプ番号 -4 を読みに行っています", kLocation, ""}},
  };
  for (const Case& c : cases) {
    const Database database = MakeMonsterDatabase(c.kind);
    TakeErrorBoxes();
    database.ReadDatabaseInt(c.type, c.row, c.field);
    const auto reports = TakeErrorBoxes();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].line1, c.report.line1);
    EXPECT_EQ(reports[0].line2, c.report.line2);
    EXPECT_EQ(reports[0].line3, c.report.line3);
  }
}

TEST_F(DatabaseRecords, EnglishReportsUseTheCatalogue) {
  // The base fixture's `SetUp` selects language 0 again for the next test.
  SetMessageLanguage(1);
  const Database database = MakeMonsterDatabase(kUserDatabaseKind);
  database.ReadDatabaseString(5, 0, 0);
  const auto reports = TakeErrorBoxes();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].line1,
            FormatText(GetMessageText(L"【%s】エラー：存在しないタイプ番号 %d を読みに行っています"),
                       GetMessageText(L"ユーザDB"), 5));
  // The comparison above would also hold if the catalogue merely gave back its Japanese keys, so
  // this checks that the name of the database was really translated.
  EXPECT_EQ(reports[0].line1.find("ユーザ"), std::string::npos);
}

TEST_F(DatabaseRecords, IntAddressReachesOnlyIntegerCells) {
  Database database = MakeMonsterDatabase(kUserDatabaseKind);
  int32_t* hp = database.GetDatabaseIntAddress(0, 1, kHp);
  ASSERT_NE(hp, nullptr);
  *hp = 4321;
  // The pointer leads to the stored cell itself, not to a copy.
  EXPECT_EQ(database.ReadDatabaseInt(0, 1, kHp), 4321);
  struct Case {
    int32_t type, row, field;
  } missing[] = {{0, 0, kName}, {0, 0, kOdd}, {0, 0, kUnset}, {0, 3, kHp},
                 {0, -1, kHp},  {1, 0, kHp},  {-1, 0, kHp}};
  for (const Case& c : missing) EXPECT_EQ(database.GetDatabaseIntAddress(c.type, c.row, c.field), nullptr);
  // A failed address lookup is silent, unlike `ReadDatabaseInt` at the same places. The caller has
  // the null pointer as its only sign.
  EXPECT_TRUE(TakeErrorBoxes().empty());
}

TEST_F(DatabaseRecords, StringWritesGoOnlyIntoStringCells) {
  Database database = MakeMonsterDatabase(kUserDatabaseKind);
  EXPECT_TRUE(database.WriteDatabaseString(0, 1, kNote, "dark"));
  EXPECT_EQ(database.ReadDatabaseString(0, 1, kNote), "dark");
  // In order: an integer field, a field without a cell, a field past the last, a missing row, and
  // a missing type on either side of the range.
  struct Case {
    int32_t type, row, field;
  } refused[] = {{0, 0, kHp}, {0, 0, kOdd}, {0, 0, kUnset}, {0, 3, kName}, {1, 0, kName}, {-1, 0, kName}};
  for (const Case& c : refused) EXPECT_FALSE(database.WriteDatabaseString(c.type, c.row, c.field, "x"));
  EXPECT_EQ(database.ReadDatabaseString(0, 0, kName), "Slime");
}

TEST_F(DatabaseRecords, TypeAndFieldNamesAnswerNoDataOutOfRange) {
  const Database database = MakeMonsterDatabase(kUserDatabaseKind);
  EXPECT_EQ(database.GetDatabaseTypeName(0), "Monster");
  EXPECT_EQ(database.GetDatabaseFieldName(0, kKind), "Kind");
  // The database has one type, so 1 is the first number past the end.
  for (int32_t type : {-1, 1}) EXPECT_EQ(database.GetDatabaseTypeName(type), "×NoData");
  struct Case {
    int32_t type, field;
  } cases[] = {{0, -1}, {0, 5}, {1, 0}, {-1, 0}};
  for (const Case& c : cases) EXPECT_EQ(database.GetDatabaseFieldName(c.type, c.field), "×NoData");
  // Name lookups out of range answer with their marker text and show no box.
  EXPECT_TRUE(TakeErrorBoxes().empty());
}

TEST_F(DatabaseRecords, DataNamesFollowTheirSourceModes) {
  // User types: 0 own names, 1 and 2 mode 2, 3 mode 2 (so from type 0), 4 first text, 5 system
  // type 1, 6 changeable type 0, 7 and 8 name each other, 9 names itself, 10 unknown mode.
  Database user =
      MakeNamedDatabase(kUserDatabaseKind, {0, 2, 2, 2, 1, 10001, 30000, 20008, 20007, 20009, 5}, 3);
  // Modes from 10000 name a type of the system database, from 20000 the user database and from
  // 30000 the changeable one; the rest is the type number. 10002 in third place therefore makes
  // system type 2 point to itself.
  Database system = MakeNamedDatabase(kSystemDatabaseKind, {0, 0, 10002}, 2);
  Database changeable = MakeNamedDatabase(kChangeableDatabaseKind, {0}, 3);
  // Before the links are set, linked names are empty.
  EXPECT_EQ(user.GetDatabaseDataName(5, 0, 0), "");
  DatabaseNameIndex index;
  // Also sets the links between the databases. They are plain addresses of these local objects,
  // which must stay in place as long as linked names are read.
  index.Build(changeable, system, user);
  EXPECT_EQ(user.systemLink, &system);
  EXPECT_EQ(system.changeableLink, &changeable);
  struct Case {
    int32_t type, row;
    std::string name;
  } cases[] = {
      {0, 1, "0-1"},     {1, 1, "0-1"},        {3, 2, "0-2"},  // mode 2 chains back to type 0
      {4, 1, "text41"},                                        // first text of the row
      {5, 0, "1-0"},     {5, 2, "×NoData"},                    // system type 1 has only 2 names
      {6, 2, "0-2"},     {7, 0, "×LoopError"},                 // a cycle of two types ends after 50 levels
      {9, 0, "×NoData"},                                       // a type that names itself
      {10, 0, ""},                                             // unknown mode
      {0, 3, "×NoData"}, {0, -1, "×NoData"},   {11, 0, "×NoData"}, {-1, 0, "×NoData"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(user.GetDatabaseDataName(c.type, c.row, 0), c.name) << c.type << " " << c.row;
  // System type 2 names itself through the system link.
  EXPECT_EQ(system.GetDatabaseDataName(2, 0, 0), "×NoData");
  // The third argument is the depth reached so far. Type 0 has names of its own and would answer
  // "0-0" from depth 0, but 51 is past the limit of 50 and ends the lookup first.
  EXPECT_EQ(user.GetDatabaseDataName(0, 0, 51), "×LoopError");
}

TEST_F(DatabaseRecords, DataNamesStayInsideTheTables) {
  // Type 0 names its rows by their first text, and type 1 takes its names from the type before it.
  Database database = MakeNamedDatabase(kUserDatabaseKind, {1, 2}, 2);
  // More data names than rows (mode 1 reads the row), more definitions than tables.
  database.types[0].dataNames.push_back("extra");
  // Type 2 now has a definition but no table, so there is no name-source mode to read for it, and
  // its own data names are used.
  database.types.resize(3);
  database.types[2].dataNames = {"lonely"};
  // Row 2 is within the three data names but past the two rows, so there is no text to read and
  // the name is empty.
  EXPECT_EQ(database.GetDatabaseDataName(0, 2, 0), "");
  // Two steps: mode 2 leads from type 1 to type 0, whose mode 1 reads the first text of row 1.
  EXPECT_EQ(database.GetDatabaseDataName(1, 1, 0), "text01");
  EXPECT_EQ(database.GetDatabaseDataName(2, 0, 0), "lonely");
  // Mode 2 with nothing before it.
  database.tables[0].nameSourceMode = 2;
  // Type 1 steps back to type 0, which now looks further back itself and finds no earlier type.
  EXPECT_EQ(database.GetDatabaseDataName(1, 0, 0), "×NoData");
}

TEST_F(DatabaseRecords, ResizeGrowsWithInitialValuesAndCutsNames) {
  Database database = MakeMonsterDatabase(kUserDatabaseKind);
  *database.GetDatabaseIntAddress(0, 2, kKind) = 99;
  // Grows from three rows to five. Only rows 3 and 4 are filled with initial values.
  database.ResizeDatabaseData(0, 5);
  EXPECT_EQ(database.GetDatabaseDataCount(0), 5);
  EXPECT_EQ(database.ReadDatabaseInt(0, 2, kKind), 99);  // an old row keeps its cells
  for (int32_t row : {3, 4}) {
    EXPECT_EQ(database.ReadDatabaseInt(0, row, kHp), 10);
    EXPECT_EQ(database.ReadDatabaseInt(0, row, kKind), 7);
    EXPECT_EQ(database.ReadDatabaseString(0, row, kNote), "");
  }
  // Two integers and two texts for five fields: the field with code 3000 takes no cell in any row.
  for (const DatabaseRow& row : database.tables[0].rows) {
    EXPECT_EQ(row.integers.size(), 2u);
    EXPECT_EQ(row.texts.size(), 2u);
  }
  // The names grow along with the rows, with empty ones for the new rows.
  EXPECT_EQ(database.types[0].dataNames, (std::vector<std::string>{"Slime", "Bat", "Slime", "", ""}));
  database.ResizeDatabaseData(0, 1);
  EXPECT_EQ(database.GetDatabaseDataCount(0), 1);
  EXPECT_EQ(database.types[0].dataNames, std::vector<std::string>{"Slime"});
  // Zero rows is an accepted size and raises no report, yet the count then reads -1.
  database.ResizeDatabaseData(0, 0);
  EXPECT_EQ(database.GetDatabaseDataCount(0), -1);
  EXPECT_TRUE(TakeErrorBoxes().empty());
}

TEST_F(DatabaseRecords, ResizeOfAMissingTypeIsReported) {
  Database database = MakeMonsterDatabase(kSystemDatabaseKind);
  database.ResizeDatabaseData(3, 13);
  const auto reports = TakeErrorBoxes();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].line1, "このDBにタイプ3は存在しません、対象DBを間違えていないかご確認下さい");
  EXPECT_EQ(reports[0].line2, kLocation);
  // The failed resize adds no type to make room for number 3.
  EXPECT_EQ(database.TableCount(), 1);
}

TEST_F(DatabaseRecords, ResetRestoresInitialValuesAndReportsBadNumbers) {
  Database database = MakeMonsterDatabase(kChangeableDatabaseKind);
  // Puts back the cells of row 0 alone: HP goes from 100 to 10 and both texts become empty.
  database.InitChangeableDatabaseData(0, 0);
  EXPECT_EQ(database.ReadDatabaseInt(0, 0, kHp), 10);
  EXPECT_EQ(database.ReadDatabaseInt(0, 0, kKind), 7);
  EXPECT_EQ(database.ReadDatabaseString(0, 0, kName), "");
  EXPECT_EQ(database.ReadDatabaseString(0, 0, kNote), "");
  EXPECT_EQ(database.ReadDatabaseInt(0, 1, kHp), -5);  // other rows untouched
  EXPECT_TRUE(TakeErrorBoxes().empty());

  // Not every bad number is reported. A type past the end and a negative row each give a line, and
  // both together give two, the type first. A negative type with a valid row, or a row past the
  // end, does nothing and says nothing.
  struct Case {
    int32_t type, row;
    std::vector<std::string> lines;
  } cases[] = {
      {4, 0, {"DB初期化:初期化しようとしたタイプ番号4がありません"}},
      {4,
       -2,
       {"DB初期化:初期化しようとしたタイプ番号4がありません",
        "DB初期化:初期化しようとしたデータ番号 -2 はマイナスです"}},
      {0, -1, {"DB初期化:初期化しようとしたデータ番号 -1 はマイナスです"}},
      {-1, -1, {"DB初期化:初期化しようとしたデータ番号 -1 はマイナスです"}},
      {-1, 0, {}},
      {0, 3, {}},
  };
  for (const Case& c : cases) {
    database.InitChangeableDatabaseData(c.type, c.row);
    const auto reports = TakeErrorBoxes();
    ASSERT_EQ(reports.size(), c.lines.size()) << c.type << " " << c.row;
    for (size_t i = 0; i < reports.size(); ++i) {
      EXPECT_EQ(reports[i].line1, c.lines[i]);
      EXPECT_EQ(reports[i].line2, kLocation);
    }
  }
  // None of the refused resets touched a row that exists.
  EXPECT_EQ(database.ReadDatabaseInt(0, 1, kHp), -5);
}

TEST_F(DatabaseRecords, InsertShapesNewRowsAndKeepsTheRowLimit) {
  Database database = MakeMonsterDatabase(kChangeableDatabaseKind);
  // Two new rows go in before row 1, so HP reads 100, 10, 10, -5, 3 afterwards and "Bat" moves
  // from row 1 to row 3.
  ASSERT_TRUE(database.InsertChangeableDatabaseData(0, 1, 2));
  EXPECT_EQ(database.GetDatabaseDataCount(0), 5);
  EXPECT_EQ(database.ReadDatabaseInt(0, 0, kHp), 100);
  EXPECT_EQ(database.ReadDatabaseInt(0, 1, kHp), 10);
  EXPECT_EQ(database.ReadDatabaseInt(0, 2, kKind), 7);
  EXPECT_EQ(database.ReadDatabaseInt(0, 3, kHp), -5);
  EXPECT_EQ(database.types[0].dataNames, (std::vector<std::string>{"Slime", "", "", "Bat", "Slime"}));

  // Beyond the end: the type first grows to the position, so the new rows start exactly there.
  ASSERT_TRUE(database.InsertChangeableDatabaseData(0, 8, 1));
  // Five rows grow to eight, numbers 0 to 7, and the inserted one becomes number 8, which makes
  // nine.
  EXPECT_EQ(database.GetDatabaseDataCount(0), 9);
  EXPECT_EQ(database.types[0].dataNames.size(), 9u);
  EXPECT_EQ(database.ReadDatabaseInt(0, 8, kHp), 10);

  // The order matters, since the cases share one database. The fourth adds 9991 rows to the nine
  // present and reaches exactly 10000, which is still allowed; the two after it find the type
  // full.
  struct Case {
    int32_t type, position, count;
    bool inserted;
  } cases[] = {
      {-1, 0, 1, false},    {0, -1, 1, false}, {0, 0, -1, false}, {0, 0, 10000 - 9, true},  // old + n = 10000
      {0, 0, 1, false},                                                                     // 10001
      {0, 20000, 1, false},  // no growth past the limit by a far position either
  };
  for (const Case& c : cases) {
    EXPECT_EQ(database.InsertChangeableDatabaseData(c.type, c.position, c.count), c.inserted)
        << c.type << " " << c.position << " " << c.count;
  }
  EXPECT_EQ(database.GetDatabaseDataCount(0), 10000);
  // An insert refused for its numbers or for the limit is told by the return value alone.
  EXPECT_TRUE(TakeErrorBoxes().empty());

  // A missing type is reported by the resize and inserts nothing.
  EXPECT_FALSE(database.InsertChangeableDatabaseData(2, 0, 1));
  EXPECT_EQ(TakeErrorBoxes().size(), 1u);
  EXPECT_EQ(database.TableCount(), 1);
}

TEST_F(DatabaseRecords, RemoveTakesOutRowsPresentOnly) {
  Database database = MakeMonsterDatabase(kChangeableDatabaseKind);
  // Position 3 is just past the last of three rows; a count of 0 and a missing type are refused as
  // well.
  EXPECT_FALSE(database.RemoveDatabaseData(0, 3, 1));
  EXPECT_FALSE(database.RemoveDatabaseData(0, 0, 0));
  EXPECT_FALSE(database.RemoveDatabaseData(1, 0, 1));
  // The count is cut to what is there: from row 1 only two rows follow, so five requested removals
  // leave one row and still succeed.
  EXPECT_TRUE(database.RemoveDatabaseData(0, 1, 5));
  EXPECT_EQ(database.GetDatabaseDataCount(0), 1);
  EXPECT_EQ(database.ReadDatabaseInt(0, 0, kHp), 100);
}

TEST_F(DatabaseRecords, ExtendAddsFieldsWithInitialValues) {
  Database database;
  database.tables.resize(1);
  database.types.resize(1);
  database.tables[0].fieldCodes = {1000, 2000, 1001};
  database.tables[0].rows.clear();
  database.types[0].initialValues = {1, 0, 3};
  database.ResizeDatabaseData(0, 2);
  database.WriteDatabaseString(0, 1, 1, "kept");
  // Takes the kinds of all fields, old ones included (1 integer, 2 string), then the new number of
  // fields and their initial values. The first three kinds match the present codes, so the old
  // cells keep their places.
  database.ExtendDatabaseFields(0, {1, 2, 1, 2, 1}, 5, {1, 0, 3, 0, 55});
  // Numbering goes on within each kind: the added string is the second text, 2001, and the added
  // integer the third, 1002.
  EXPECT_EQ(database.tables[0].fieldCodes, (std::vector<int32_t>{1000, 2000, 1001, 2001, 1002}));
  EXPECT_EQ(database.types[0].fieldNames.size(), 5u);
  EXPECT_EQ(database.types[0].fieldOptionValues.size(), 5u);
  // The added fields are filled in rows that existed before the call as well.
  for (int32_t row = 0; row < 2; ++row) {
    EXPECT_EQ(database.ReadDatabaseInt(0, row, 0), 1);
    EXPECT_EQ(database.ReadDatabaseInt(0, row, 2), 3);
    EXPECT_EQ(database.ReadDatabaseString(0, row, 3), "");
    EXPECT_EQ(database.ReadDatabaseInt(0, row, 4), 55);
  }
  EXPECT_EQ(database.ReadDatabaseString(0, 1, 1), "kept");
}

// A cell address is usable only while `DatabaseCellGeneration` stays the same. Changes that can
// move cells must alter the counter, while writes into cells that stay in place must not, or kept
// addresses would be dropped for nothing.
TEST_F(DatabaseRecords, CellAddressesExpireWhenRowsChange) {
  Database database = MakeMonsterDatabase(kChangeableDatabaseKind);
  // The changes run one after another on the same database, so each works on what the ones before
  // it left.
  struct Case {
    const char* change;
    void (*apply)(Database&);
    bool moves;
  } cases[] = {
      {"resize", [](Database& d) { d.ResizeDatabaseData(0, 4); }, true},
      {"insert", [](Database& d) { d.InsertChangeableDatabaseData(0, 0, 1); }, true},
      {"remove", [](Database& d) { d.RemoveDatabaseData(0, 0, 1); }, true},
      {"row copy", [](Database& d) { d.tables[0].rows[1] = d.tables[0].rows[0]; }, true},
      {"extend",
       [](Database& d) {
         d.ExtendDatabaseFields(0, {1, 2, 1, 0, 2, 1}, 6, {});
       },
       true},
      {"replace", [](Database& d) { d = MakeMonsterDatabase(kChangeableDatabaseKind); }, true},
      {"string write", [](Database& d) { d.WriteDatabaseString(0, 0, kName, "x"); }, false},
      {"reset", [](Database& d) { d.InitChangeableDatabaseData(0, 0); }, false},
      {"integer write", [](Database& d) { *d.GetDatabaseIntAddress(0, 0, kHp) = 1; }, false},
  };
  for (const Case& c : cases) {
    const uint64_t before = DatabaseCellGeneration;
    c.apply(database);
    // Only a difference is asked for, not a step of one, as a single change may raise the counter
    // more than once.
    EXPECT_EQ(DatabaseCellGeneration != before, c.moves) << c.change;
  }
}

// ---------------------------------------------------------------------------------------------
// Name index

class DatabaseNames : public DatabaseTest::DatabaseTestBase {};

TEST_F(DatabaseNames, RepeatedNamesMapToTheLowestNumber) {
  Database user = MakeMonsterDatabase(kUserDatabaseKind);
  // The field name "HP" now stands at 0 and at 4, and "Note" is gone.
  user.types[0].fieldNames[kNote] = "HP";
  // The type is copied after the renaming, so type 1 repeats the type name, the data names and the
  // doubled field name.
  user.tables.push_back(user.tables[0]);
  user.types.push_back(user.types[0]);
  Database system = MakeNamedDatabase(kSystemDatabaseKind, {0}, 1);
  Database changeable = MakeNamedDatabase(kChangeableDatabaseKind, {0, 0}, 2);
  changeable.types[1].name = "type0";
  DatabaseNameIndex index;
  index.Build(changeable, system, user);
  EXPECT_EQ(index.FindTypeNumber(kUserNameIndexEntry, "Monster"), 0);
  EXPECT_EQ(index.FindDataNumber(kUserNameIndexEntry, 0, "Slime"), 0);
  EXPECT_EQ(index.FindDataNumber(kUserNameIndexEntry, 1, "Bat"), 1);
  EXPECT_EQ(index.FindFieldNumber(kUserNameIndexEntry, 0, "HP"), kHp);
  // Nothing is found here, because the copied type lost "Note" as well.
  EXPECT_EQ(index.FindFieldNumber(kUserNameIndexEntry, 1, "Note"), std::nullopt);
  EXPECT_EQ(index.FindTypeNumber(kChangeableNameIndexEntry, "type0"), 0);
  EXPECT_EQ(index.FindDataNumber(kChangeableNameIndexEntry, 1, "1-1"), 1);
  EXPECT_EQ(index.FindDataNumber(kSystemNameIndexEntry, 0, "0-0"), 0);
  // Exact matches only; unknown entries and types find nothing.
  EXPECT_EQ(index.FindTypeNumber(kUserNameIndexEntry, "monster"), std::nullopt);
  EXPECT_EQ(index.FindTypeNumber(kUserNameIndexEntry, "Monster "), std::nullopt);
  EXPECT_EQ(index.FindDataNumber(kUserNameIndexEntry, 2, "Slime"), std::nullopt);
  // Entry 3 is none of the three databases. It finds nothing instead of reading past the entries.
  EXPECT_EQ(index.FindDataNumber(3, 0, "Slime"), std::nullopt);
  EXPECT_EQ(DatabaseNameIndexEntryOf(kChangeableDatabaseKind), kChangeableNameIndexEntry);
  EXPECT_EQ(DatabaseNameIndexEntryOf(kUserDatabaseKind), kUserNameIndexEntry);
  EXPECT_EQ(DatabaseNameIndexEntryOf(5), -1);
}

TEST_F(DatabaseNames, ShiftMovesLaterRowsAndMarksRemovedOnes) {
  Database changeable = MakeNamedDatabase(kChangeableDatabaseKind, {0}, 12);
  Database system = MakeNamedDatabase(kSystemDatabaseKind, {0}, 1);
  Database user = MakeNamedDatabase(kUserDatabaseKind, {0}, 1);
  // A negative count removes rows from the position on, a positive one inserts. With 5 and -2, the
  // names of rows 5 and 6 become -1 and row 7 moves to 5; with 2 and 3, row 2 moves to 5. With 10
  // and -5 only rows 10 and 11 are there to be marked.
  struct Case {
    int32_t position, count;
    std::vector<int32_t> rows;  // where the names of rows 0 .. 11 point afterwards
  } cases[] = {
      {5, -2, {0, 1, 2, 3, 4, -1, -1, 5, 6, 7, 8, 9}},
      {2, 3, {0, 1, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
      {4, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {10, -5, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, -1, -1}},
  };
  for (const Case& c : cases) {
    // Built anew for each case, since a shift changes the index in place.
    DatabaseNameIndex index;
    index.Build(changeable, system, user);
    index.Shift(kChangeableNameIndexEntry, 0, c.position, c.count);
    for (int32_t row = 0; row < 12; ++row) {
      // A removed name is still found, with the value -1, whereas an unknown name gives
      // `std::nullopt`. Callers have to handle both.
      EXPECT_EQ(index.FindDataNumber(kChangeableNameIndexEntry, 0, "0-" + std::to_string(row)),
                c.rows[static_cast<size_t>(row)])
          << c.position << " " << c.count << " row " << row;
    }
    // Nothing is added: the names of inserted rows wait for the next build.
    EXPECT_EQ(index.DataNameMap(kChangeableNameIndexEntry, 0)->size(), 12u);
  }
}

TEST_F(DatabaseNames, ResizeLeavesRemovedNamesUntilTheIndexIsRebuilt) {
  // The global databases are filled here because `BuildDatabaseNameIndex` takes no arguments and
  // reads them.
  ChangeableDatabase = MakeNamedDatabase(kChangeableDatabaseKind, {0}, 4);
  SystemDatabase = MakeNamedDatabase(kSystemDatabaseKind, {0}, 1);
  UserDatabase = MakeNamedDatabase(kUserDatabaseKind, {0}, 1);
  BuildDatabaseNameIndex();
  ChangeableDatabase.ResizeDatabaseData(0, 2);
  // The resize does not touch the index, so the name still leads to row 3 although only rows 0 and
  // 1 are left. Code that shrinks a type must rebuild before it trusts a number found by name.
  EXPECT_EQ(GameDatabaseNameIndex.FindDataNumber(kChangeableNameIndexEntry, 0, "0-3"), 3);
  BuildDatabaseNameIndex();
  EXPECT_EQ(GameDatabaseNameIndex.FindDataNumber(kChangeableNameIndexEntry, 0, "0-3"), std::nullopt);
  ShiftDatabaseNameIndex(kChangeableNameIndexEntry, 0, 0, 1);
  // One row inserted at the front moves "0-1" from 1 to 2. The shift changes only the index; the
  // rows of the database stay as they are.
  EXPECT_EQ(GameDatabaseNameIndex.FindDataNumber(kChangeableNameIndexEntry, 0, "0-1"), 2);
}

}  // namespace
