/*
 * Checks loading the database files (.dat with the cells, .project with the type definitions) and
 * the save block of the changeable database. LoadDatabases fills the three global databases from
 * the game under DataFolder, which must be set before the call, while LoadDatabaseFile loads one
 * pair of files into a database of the caller. Save blocks pass through the global GameSaveCursor:
 * SaveBlockOf writes one, BeginSaveRead sets the cursor to read it, and
 * ReadChangeableDatabaseFromSave rebuilds a database from it. Fatal exits and message boxes are
 * recorded, so the tests go on after them and inspect the records.
 */
#include "engine/data/database_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/data/database_name_index.h"
#include "engine/data/engine_utilities.h"
#include "engine/data/save_cursor.h"
#include "engine/data/text_conversion.h"
#include "tests/engine/data/database_test_support.h"

namespace {

namespace fs = std::filesystem;
using DatabaseTest::DbFixtureRoot;
using DatabaseTest::kLocation;

// User types of the fixture games (make_db_fixtures.py).
enum UserType {
  // The values serve as table and type numbers, so their order must match the order of the types
  // in the fixture files.
  kMonster,
  kAlias,
  kAlias2,
  kFirstText,
  kFromSystem,
  kLoopA,
  kLoopB,
  kSelf,
  kOldForm,
  kTagMinus1,
  kFromChangeable,
  kEmpty,
  kJapanese,
  // Last on purpose: it equals the number of types before it, 13, which the load test compares
  // with the table count.
  kUserTypeCount
};

// Runs the writer twice, after BeginWrite(true) and again after BeginWrite(false), and returns a
// copy of the buffer left by the second run. The database is not const because writing changes it:
// short rows are grown and the format tag becomes -2.
std::vector<uint8_t> SaveBlockOf(Database& database) {
  GameSaveCursor.BeginWrite(true);
  WriteDatabaseSaveBlock(database);
  GameSaveCursor.BeginWrite(false);
  WriteDatabaseSaveBlock(database);
  return GameSaveCursor.buffer;
}

void BeginSaveRead(std::vector<uint8_t> bytes, bool utf8 = true) {
  // The block is read on its own, without a whole save around it, so the text encoding and the
  // format version are set by hand after BeginRead.
  GameSaveCursor.BeginRead(std::move(bytes));
  GameSaveCursor.utf8Strings = utf8 ? 1 : 0;
  GameSaveCursor.formatVersion = SaveCursor::kCurrentFormatVersion;
}

std::vector<uint8_t> Int32Bytes(int32_t value) {
  // Lowest byte first: 1000 (0x3E8) gives E8 03 00 00 and -2 gives FE FF FF FF. The unsigned cast
  // keeps the shifts of negative values well defined.
  const uint32_t bits = static_cast<uint32_t>(value);
  return {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits >> 16),
          static_cast<uint8_t>(bits >> 24)};
}

class DatabaseFiles : public DatabaseTest::DatabaseTestBase {
 protected:
  // The trailing separator is needed because file names are appended directly to DataFolder.
  void UseGame(const std::string& folder) { DataFolder = DbFixtureRoot() + folder + "\\Data\\"; }

  // The variants folder copied into this test's folder, for the loads that rename a damaged file.
  void UseVariantCopy(const std::string& variant) {
    const fs::path from = DataTest::PathOf(DbFixtureRoot() + "variants\\Data\\" + variant);
    const fs::path to = temp_.path() / "Data" / variant;
    // Creates the Data folder as well, since the test's own folder does not have it yet.
    fs::create_directories(to);
    fs::copy(from, to, fs::copy_options::recursive);
    DataFolder = temp_.Text() + "Data\\";
  }
};

TEST_F(DatabaseFiles, LoadsTheThreeDatabasesWithTheirLayout) {
  LoadDatabases(false);
  EXPECT_EQ(UserDatabase.kind, kUserDatabaseKind);
  EXPECT_EQ(ChangeableDatabase.kind, kChangeableDatabaseKind);
  EXPECT_EQ(SystemDatabase.kind, kSystemDatabaseKind);
  // A global that tells the version of the file loaded last; loading the c0 variant changes it to
  // 0xC0.
  EXPECT_EQ(DatabaseFileVersion, 0xC2);
  ASSERT_EQ(UserDatabase.TableCount(), kUserTypeCount);
  ASSERT_EQ(UserDatabase.TypeCount(), kUserTypeCount);

  const DatabaseTable& monsters = UserDatabase.tables[kMonster];
  EXPECT_EQ(monsters.fieldCodes, (std::vector<int32_t>{1000, 2000, 1001, 2001, 3000}));
  EXPECT_EQ(UserDatabase.GetDatabaseDataCount(kMonster), 3);
  EXPECT_EQ(UserDatabase.ReadDatabaseInt(kMonster, 1, 0), -5);
  EXPECT_EQ(UserDatabase.ReadDatabaseString(kMonster, 0, 3), "green");
  EXPECT_EQ(UserDatabase.ReadDatabaseString(kMonster, 2, 1), "Slime2");
  const DatabaseType& monster = UserDatabase.types[kMonster];
  EXPECT_EQ(monster.name, "Monster");
  EXPECT_EQ(monster.memo, "enemies");
  EXPECT_EQ(monster.fieldNames, (std::vector<std::string>{"HP", "Name", "Kind", "Note", "Odd"}));
  // The names as stored in the file, where rows 0 and 2 share one; the name index test relies on
  // this duplicate.
  EXPECT_EQ(monster.dataNames, (std::vector<std::string>{"Slime", "Bat", "Slime"}));
  // One value for each field, including the text fields, which hold 0 here.
  EXPECT_EQ(monster.initialValues, (std::vector<int32_t>{10, 0, 7, 0, 0}));
  EXPECT_EQ(monster.fieldTexts[2], "kind of enemy");
  // Option texts and option values run in parallel: "slime" stands for 0 and "bat" for 1.
  EXPECT_EQ(monster.fieldOptionTexts[2], (std::vector<std::string>{"slime", "bat"}));
  EXPECT_EQ(monster.fieldOptionValues[2], (std::vector<int32_t>{0, 1}));
  EXPECT_TRUE(monster.fieldOptionTexts[0].empty());

  // The table forms: the old one keeps the defaults, -1 has no mode, -2 carries it.
  EXPECT_EQ(UserDatabase.tables[kOldForm].formatTag, -2);
  EXPECT_EQ(UserDatabase.tables[kOldForm].nameSourceMode, 0);
  EXPECT_EQ(UserDatabase.tables[kOldForm].fieldCodes.size(), 3u);
  EXPECT_EQ(UserDatabase.ReadDatabaseString(kOldForm, 1, 2), "d");
  EXPECT_EQ(UserDatabase.tables[kTagMinus1].formatTag, -1);
  EXPECT_EQ(UserDatabase.tables[kFromSystem].nameSourceMode, 10000);
  // A type without rows reports a count of -1, not 0.
  EXPECT_EQ(UserDatabase.GetDatabaseDataCount(kEmpty), -1);
  EXPECT_EQ(UserDatabase.types[kJapanese].name, "モンスター");
  EXPECT_EQ(UserDatabase.ReadDatabaseString(kJapanese, 0, 0), "ぷよぷよ、旅の仲間。");

  // The sound types gain ten rows each (nine when they had none).
  EXPECT_EQ(SystemDatabase.GetDatabaseDataCount(1), 15);
  // This type had no rows, and a count of -1 plus ten gives 9. Type 3 went from 2 to 12 in the
  // same way.
  EXPECT_EQ(SystemDatabase.GetDatabaseDataCount(2), 9);
  EXPECT_EQ(SystemDatabase.GetDatabaseDataCount(3), 12);
  // Row 14 is the last of the added rows and must already carry its preset value in field 1.
  EXPECT_EQ(SystemDatabase.ReadDatabaseInt(1, 14, 1), 100);
  // Type 4 is not a sound type and keeps its single row.
  EXPECT_EQ(SystemDatabase.GetDatabaseDataCount(4), 1);

  const ChangeableDatabaseLayout& layout = GameChangeableDatabaseLayout;
  // One entry for each of the six changeable types, with -1 again for the one without rows.
  EXPECT_EQ(layout.loadedRowCounts, (std::vector<int32_t>{2, 2, -1, 1, 1, 1}));
  // Kind 1 marks an integer field and 2 a text field, here for the codes 1000, 2000, 1001, 2001,
  // 1002.
  EXPECT_EQ(layout.fieldKinds[1], (std::vector<int32_t>{1, 2, 1, 2, 1}));
  // The 55 of field 4 turns up again in the older save test, where it fills a field that the save
  // does not have.
  EXPECT_EQ(layout.initialValues[1], (std::vector<int32_t>{11, 0, 33, 0, 55}));
  EXPECT_TRUE(TakeErrorBoxes().empty());
  EXPECT_TRUE(TestSupport::TakeRecordedMessageBoxes().empty());
}

TEST_F(DatabaseFiles, ScrambledCodePageGameReadsLikeTheUtf8One) {
  LoadDatabases(false);
  // Full copies are needed, because the second load overwrites the same three globals.
  const Database user = UserDatabase;
  const Database changeable = ChangeableDatabase;
  const Database system = SystemDatabase;
  UseGame("cp932");
  LoadDatabases(false);
  for (const auto& [loaded, expected] :
       {std::pair{&UserDatabase, &user}, std::pair{&ChangeableDatabase, &changeable},
        std::pair{&SystemDatabase, &system}}) {
    ASSERT_EQ(loaded->TableCount(), expected->TableCount());
    for (int32_t type = 0; type < expected->TableCount(); ++type) {
      const DatabaseTable& a = loaded->tables[static_cast<size_t>(type)];
      const DatabaseTable& b = expected->tables[static_cast<size_t>(type)];
      EXPECT_EQ(a.fieldCodes, b.fieldCodes);
      // Asserted, not merely expected, because the loop below indexes both tables by the same row
      // number.
      ASSERT_EQ(a.rows.size(), b.rows.size());
      for (size_t row = 0; row < a.rows.size(); ++row) {
        EXPECT_EQ(a.rows[row].integers, b.rows[row].integers);
        EXPECT_EQ(a.rows[row].texts, b.rows[row].texts);
      }
      EXPECT_EQ(loaded->types[static_cast<size_t>(type)].name,
                expected->types[static_cast<size_t>(type)].name);
      EXPECT_EQ(loaded->types[static_cast<size_t>(type)].dataNames,
                expected->types[static_cast<size_t>(type)].dataNames);
      EXPECT_EQ(loaded->types[static_cast<size_t>(type)].fieldNames,
                expected->types[static_cast<size_t>(type)].fieldNames);
    }
  }
  // A literal check, so that the test does not rest only on comparing two loads with each other.
  EXPECT_EQ(SystemDatabase.types[3].dataNames[0], "決定");
}

// Display names can come from a link to another type or database, from a text field or from the
// row itself. Links that run in a circle give ×LoopError, and the type that refers to itself gives
// ×NoData.
TEST_F(DatabaseFiles, LoadedNamesFollowLinksAndTheIndexTakesTheLowestRow) {
  LoadDatabases(false);
  // The index is built from the databases in memory, so it has to follow the load.
  BuildDatabaseNameIndex();
  struct Case {
    int32_t type, row;
    std::string name;
  } cases[] = {
      {kMonster, 2, "Slime"},        {kAlias, 1, "Bat"},
      {kAlias2, 2, "Slime"},         {kFirstText, 1, "Beta"},
      {kFromSystem, 0, "First map"}, {kFromSystem, 1, "Second map"},
      {kLoopA, 0, "×LoopError"},     {kLoopB, 0, "×LoopError"},
      {kSelf, 0, "×NoData"},         {kFromChangeable, 1, "Sub"},
      {kJapanese, 0, "スライム"},
  };
  for (const Case& c : cases) EXPECT_EQ(UserDatabase.GetDatabaseDataName(c.type, c.row, 0), c.name) << c.type;
  const DatabaseNameIndex& index = GameDatabaseNameIndex;
  EXPECT_EQ(index.FindTypeNumber(kUserNameIndexEntry, "モンスター"), kJapanese);
  // "Slime" names rows 0 and 2, and the index answers with the lower one.
  EXPECT_EQ(index.FindDataNumber(kUserNameIndexEntry, kMonster, "Slime"), 0);
  // The index holds the names after links are followed, so linked types are searchable by what
  // they display.
  EXPECT_EQ(index.FindDataNumber(kUserNameIndexEntry, kAlias2, "Bat"), 1);
  EXPECT_EQ(index.FindDataNumber(kUserNameIndexEntry, kFromSystem, "Second map"), 1);
  // Even the error text is indexed like a name, and row 0 is the first to have it.
  EXPECT_EQ(index.FindDataNumber(kUserNameIndexEntry, kLoopA, "×LoopError"), 0);
  EXPECT_EQ(index.FindFieldNumber(kUserNameIndexEntry, kMonster, "Note"), 3);
  EXPECT_EQ(index.FindDataNumber(kSystemNameIndexEntry, 3, "取消"), 1);
  EXPECT_EQ(index.FindTypeNumber(kChangeableNameIndexEntry, "Flags"), 1);
  // The ten free rows of a sound type have empty names; the first of them is indexed.
  EXPECT_EQ(index.FindDataNumber(kSystemNameIndexEntry, 2, ""), 0);
}

TEST_F(DatabaseFiles, KeepingTheChangeableDatabaseSkipsItsFiles) {
  LoadDatabases(false);
  *ChangeableDatabase.GetDatabaseIntAddress(0, 0, 0) = 77;
  // With true the changeable database stays as it is in memory, so the 77 survives; the load with
  // false below brings back the 500 of the file.
  LoadDatabases(true);
  EXPECT_EQ(ChangeableDatabase.ReadDatabaseInt(0, 0, 0), 77);
  LoadDatabases(false);
  EXPECT_EQ(ChangeableDatabase.ReadDatabaseInt(0, 0, 0), 500);
}

// This game's system database has types 0 to 2 only. The missing sound type 3 gives one report,
// while type 2 still gains its rows and the user database is still there.
TEST_F(DatabaseFiles, SystemDatabaseWithoutSoundTypeReportsAndGoesOn) {
  UseGame("sys3");
  LoadDatabases(false);
  EXPECT_EQ(SystemDatabase.TableCount(), 3);
  EXPECT_EQ(SystemDatabase.GetDatabaseDataCount(2), 9);
  const auto reports = TakeErrorBoxes();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].line1, "このDBにタイプ3は存在しません、対象DBを間違えていないかご確認下さい");
  EXPECT_EQ(UserDatabase.TableCount(), kUserTypeCount);
}

TEST_F(DatabaseFiles, FileVariantsGiveTheirResultAndReports) {
  const std::wstring damagedBox =
      L"データベースファイル\n%sが\n破損しているか、バージョンが古い可能性があります。";
  // A failed load can leave part of its work behind: closing_bad has its table but no types, as
  // the definitions were not reached. version_c3 fails without a box, whereas the damaged files
  // give one. fewer_definitions succeeds with three tables and only two types.
  struct Case {
    const char* variant;
    int32_t result;
    int32_t tables;  // after the load; -1: not checked
    int32_t types;
    bool damagedReport;
  } cases[] = {
      {"c0", 1, 1, 1, false},
      {"version_c3", 0, 0, 0, false},
      {"closing_bad", 0, 1, 0, true},
      {"cut_dat", 0, -1, 0, true},
      {"cut_project", 0, 1, -1, true},
      {"huge_table_count", 0, 0, 0, true},
      {"long_field_lists", 1, 1, 1, false},
      {"fewer_definitions", 1, 3, 2, false},
  };
  DataFolder = DbFixtureRoot() + "variants\\Data\\";
  for (const Case& c : cases) {
    // A new database for each variant, so the counts cannot come from an earlier load.
    Database database;
    const std::string base = std::string(c.variant) + "/DataBase";
    EXPECT_EQ(LoadDatabaseFile(database, base), c.result) << c.variant;
    if (c.tables >= 0) {
      EXPECT_EQ(database.TableCount(), c.tables) << c.variant;
    }
    if (c.types >= 0) {
      EXPECT_EQ(database.TypeCount(), c.types) << c.variant;
    }
    const auto boxes = TestSupport::TakeRecordedMessageBoxes();
    // The boxes must be taken for each variant, also where none is expected, or they would be
    // counted for the next one.
    ASSERT_EQ(boxes.size(), c.damagedReport ? 1u : 0u) << c.variant;
    if (c.damagedReport) {
      // The template goes through UTF-8 because FormatText works on narrow strings; its %s
      // receives the base name, without folder or extension.
      EXPECT_EQ(boxes[0].text, Utf8ToWide(FormatText(WideToUtf8(damagedBox.c_str()), base.c_str())));
      EXPECT_EQ(boxes[0].caption, L"MsgBox");
    }
    // A damaged file only makes the load fail; ending the process is kept for missing and tampered
    // files.
    EXPECT_TRUE(DataTest::RecordedExits().empty()) << c.variant;
  }
}

TEST_F(DatabaseFiles, OldVersionHasNoPerFieldBlockAndLongListsAreCut) {
  DataFolder = DbFixtureRoot() + "variants\\Data\\";
  Database old;
  ASSERT_EQ(LoadDatabaseFile(old, "c0/DataBase"), 1);
  EXPECT_EQ(DatabaseFileVersion, 0xC0);
  EXPECT_EQ(old.types[0].fieldNames, (std::vector<std::string>{"F", "S"}));
  // Without the per-field block in the file, both fields fall back to an initial value of 0.
  EXPECT_EQ(old.types[0].initialValues, (std::vector<int32_t>{0, 0}));
  EXPECT_EQ(old.ReadDatabaseString(0, 0, 1), "one");

  Database wide;
  ASSERT_EQ(LoadDatabaseFile(wide, "long_field_lists/DataBase"), 1);
  const DatabaseType& type = wide.types[0];
  EXPECT_EQ(type.fieldKindBytes[0], 0);
  // The kind bytes are kept up to index 99, where the fixture stores the index as the value.
  EXPECT_EQ(type.fieldKindBytes[99], 99);
  // The texts and initial values are cut to the two fields that the type has.
  EXPECT_EQ(type.fieldTexts, (std::vector<std::string>{"t0", "t1"}));
  EXPECT_EQ(type.initialValues, (std::vector<int32_t>{4, 0}));

  Database fewer;
  ASSERT_EQ(LoadDatabaseFile(fewer, "fewer_definitions/DataBase"), 1);
  // Type 2 has a table but no definition: its names read as ×NoData, while its cells remain
  // readable.
  EXPECT_EQ(fewer.GetDatabaseTypeName(2), "×NoData");
  EXPECT_EQ(fewer.GetDatabaseDataName(2, 0, 0), "×NoData");
  EXPECT_EQ(fewer.ReadDatabaseInt(2, 0, 0), 3);
}

TEST_F(DatabaseFiles, MissingFilesAreFatal) {
  // The .dat file and the .project file are each missing once, and the message must name the one
  // that is absent.
  struct Case {
    const char* base;
    const char* missingPath;
  } cases[] = {
      {"absent/DataBase", "absent/DataBase.dat"},
      {"no_project/DataBase", "no_project/DataBase.project"},
  };
  DataFolder = DbFixtureRoot() + "variants\\Data\\";
  for (const Case& c : cases) {
    Database database;
    EXPECT_EQ(LoadDatabaseFile(database, c.base), 0);
    // The exit is recorded instead of carried out, which is why the load can still return 0 here.
    EXPECT_EQ(DataTest::RecordedExits(), std::vector<int>{1});
    // Cleared for each case, or the second one would find two exits in the list.
    DataTest::RecordedExits().clear();
    const auto boxes = TestSupport::TakeRecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    const std::string expected = FormatText(
        "データベースファイル読み込みに失敗、強制終了します。\n\r\n\r"
        "%s\r\nのファイルがあるか確認してください",
        (DataFolder + c.missingPath).c_str());
    EXPECT_EQ(boxes[0].text, Utf8ToWide(expected));
    EXPECT_EQ(boxes[0].caption, L"読み込みエラー");
  }
}

TEST_F(DatabaseFiles, TamperedFileIsRenamedAndEndsTheProcess) {
  // The load renames the file, so it has to work on a copy and leave the shared fixture as it is.
  UseVariantCopy("wrong_sum");
  Database database;
  EXPECT_EQ(LoadDatabaseFile(database, "wrong_sum/DataBase"), 0);
  EXPECT_EQ(DataTest::RecordedExits(), std::vector<int>{1});
  // The damaged file keeps its full name and gains ".broken" at the end.
  EXPECT_TRUE(fs::exists(temp_.path() / "Data" / "wrong_sum" / "DataBase.dat.broken"));
  EXPECT_EQ(TakeErrorBoxes().size(), 1u);
}

TEST_F(DatabaseFiles, WrongSeedGivesAFailedLoadNotACrash) {
  // Descrambled with the wrong seed the body is noise; whichever check meets it first refuses it.
  UseVariantCopy("flipped_seed");
  Database database;
  EXPECT_EQ(LoadDatabaseFile(database, "flipped_seed/DataBase"), 0);
  // Whatever tables the failed load left behind, their rows must have as many integers as the
  // field codes call for, or reading a cell by its field number could run past the row.
  for (const DatabaseTable& table : database.tables) {
    for (const DatabaseRow& row : table.rows) {
      EXPECT_EQ(static_cast<int32_t>(row.integers.size()), table.IntegerFieldCount());
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Save block

TEST_F(DatabaseFiles, SaveBlockHasItsExactBytes) {
  Database database;
  database.tables.resize(1);
  database.tables[0].fieldCodes = {1000, 2000, 3000};
  database.tables[0].nameSourceMode = 7;
  database.tables[0].formatTag = -1;
  // A table starts out with one row, so rows[0] can be filled without a resize.
  database.tables[0].rows[0].integers = {5};
  database.tables[0].rows[0].texts = {"ab"};
  // The block is one byte 0x6F, then the table count 1, the tag -2, the name source mode 7, the
  // field count 3 with its codes, the row count 1, the integer 5, and the text length 3, which
  // includes the closing zero. That makes 1 + 10 * 4 + 3 = 44 bytes.
  std::vector<uint8_t> expected = {0x6F};
  for (int32_t value : {1, -2, 7, 3, 1000, 2000, 3000, 1, 5, 3}) {
    const std::vector<uint8_t> bytes = Int32Bytes(value);
    expected.insert(expected.end(), bytes.begin(), bytes.end());
  }
  expected.insert(expected.end(), {'a', 'b', 0});
  EXPECT_EQ(SaveBlockOf(database), expected);
  // The table came with the tag -1, but the writer stores the form that carries the mode and
  // updates the table to match.
  EXPECT_EQ(database.tables[0].formatTag, -2);
}

TEST_F(DatabaseFiles, SaveBlockRowsGrowToTheTableShape) {
  Database database;
  database.tables.resize(1);
  database.tables[0].fieldCodes = {1000, 1001, 2000, 2001};
  // One integer and one text where the codes call for two of each.
  database.tables[0].rows[0].integers = {9};
  database.tables[0].rows[0].texts = {"x"};
  const std::vector<uint8_t> block = SaveBlockOf(database);
  // Writing grows the row in the database itself, with 0 and "", so that the block holds a value
  // for each cell.
  EXPECT_EQ(database.tables[0].rows[0].integers, (std::vector<int32_t>{9, 0}));
  EXPECT_EQ(database.tables[0].rows[0].texts, (std::vector<std::string>{"x", ""}));
  BeginSaveRead(block);
  Database restored;
  ReadChangeableDatabaseFromSave(restored);
  EXPECT_EQ(restored.tables[0].rows[0].integers, (std::vector<int32_t>{9, 0}));
}

TEST_F(DatabaseFiles, ChangeableDatabaseSurvivesSaveAndRestoreByteForByte) {
  LoadDatabases(false);
  // Three rows inserted at row 1 turn the two loaded rows into five; row 2, written next, is one
  // of the new ones.
  ChangeableDatabase.InsertChangeableDatabaseData(0, 1, 3);
  ChangeableDatabase.WriteDatabaseString(0, 2, 1, "名前\x01\x02\x05 with a code");
  *ChangeableDatabase.GetDatabaseIntAddress(1, 1, 4) = -123456;
  const std::vector<uint8_t> block = SaveBlockOf(ChangeableDatabase);

  BeginSaveRead(block);
  Database restored;
  ReadChangeableDatabaseFromSave(restored);
  EXPECT_EQ(GameSaveCursor.readError, 0);
  // The reader must stop exactly at the end of the block, or whatever follows it in a save would
  // be read from the wrong place.
  EXPECT_EQ(GameSaveCursor.position, static_cast<int32_t>(block.size()));
  // Writing reuses the same cursor, so the read error and the position have to be checked before
  // this.
  EXPECT_EQ(SaveBlockOf(restored), block);
  EXPECT_EQ(restored.ReadDatabaseString(0, 2, 1), "名前\x01\x02\x05 with a code");
  EXPECT_EQ(restored.ReadDatabaseInt(1, 1, 4), -123456);
  EXPECT_EQ(restored.GetDatabaseDataCount(0), 5);
  // The type definitions come from the project file again.
  EXPECT_EQ(restored.types[1].name, "Flags");
  EXPECT_EQ(restored.TypeCount(), 6);
}

TEST_F(DatabaseFiles, OlderSaveGainsTheTypesAndFieldsAddedSince) {
  LoadDatabases(false);
  // The save's database: four types, type 1 with only its first three fields.
  Database saved = ChangeableDatabase;
  // The tables of types 4 and 5 are dropped, as if the save had been made before they were added.
  saved.tables.resize(4);
  DatabaseTable& flags = saved.tables[1];
  flags.fieldCodes = {1000, 2000, 1001};
  // Each row is fitted to the shortened codes, so that the block holds no cells for the two
  // removed fields.
  for (DatabaseRow& row : flags.rows) flags.ShapeRow(row);
  *saved.GetDatabaseIntAddress(1, 1, 2) = 808;
  BeginSaveRead(SaveBlockOf(saved));
  Database restored;
  ReadChangeableDatabaseFromSave(restored);
  ASSERT_EQ(restored.TableCount(), 6);
  // The added types arrive with the row count and the values of the game files, not empty.
  EXPECT_EQ(restored.GetDatabaseDataCount(4), 1);
  EXPECT_EQ(restored.ReadDatabaseInt(4, 0, 0), 44);
  EXPECT_EQ(restored.GetDatabaseDataCount(5), 1);
  EXPECT_EQ(restored.ReadDatabaseInt(5, 0, 0), 5);
  EXPECT_EQ(restored.ReadDatabaseString(5, 0, 1), "");
  // The missing codes are added behind those of the save, so the numbers of the saved fields do
  // not shift.
  EXPECT_EQ(restored.tables[1].fieldCodes, (std::vector<int32_t>{1000, 2000, 1001, 2001, 1002}));
  for (int32_t row = 0; row < 2; ++row) {
    EXPECT_EQ(restored.ReadDatabaseString(1, row, 3), "");
    // An added integer field takes its initial value from the project, 55, and the added text
    // field starts empty.
    EXPECT_EQ(restored.ReadDatabaseInt(1, row, 4), 55);
  }
  // What the save did contain wins over the values in the game files.
  EXPECT_EQ(restored.ReadDatabaseInt(1, 1, 2), 808);
  EXPECT_EQ(restored.ReadDatabaseString(1, 0, 1), "b0");
  EXPECT_TRUE(TakeErrorBoxes().empty());
}

// A save with no tables at all is not treated as an older one: no types are added, although the
// project still supplies six definitions.
TEST_F(DatabaseFiles, EmptySaveBlockWidensNothing) {
  LoadDatabases(false);
  Database saved;
  BeginSaveRead(SaveBlockOf(saved));
  Database restored;
  ReadChangeableDatabaseFromSave(restored);
  EXPECT_EQ(restored.TableCount(), 0);
  EXPECT_EQ(restored.TypeCount(), 6);
}

TEST_F(DatabaseFiles, CutSaveBlocksSetTheOverrunFlagWithoutCrashing) {
  LoadDatabases(false);
  const std::vector<uint8_t> block = SaveBlockOf(ChangeableDatabase);
  // Steps of 3 keep the run short and still cut the block at different places within the four-byte
  // numbers and the texts.
  for (size_t length = 0; length < block.size(); length += 3) {
    BeginSaveRead(std::vector<uint8_t>(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(length)));
    Database restored;
    ReadChangeableDatabaseFromSave(restored);
    EXPECT_EQ(GameSaveCursor.readError, 1) << length;
    // The leading byte and the table count take 1 + 4 = 5 bytes; with fewer the block cannot even
    // begin, and the cursor goes back to its start.
    if (length < 5) {
      EXPECT_EQ(GameSaveCursor.position, 0) << length;  // the block start is restored
    }
  }
  // A table count far beyond the bytes present.
  std::vector<uint8_t> huge = {0x6F};
  // The count 0x7FFFFFFF is followed by only sixteen bytes, so it has to be refused before any
  // tables are made for it.
  for (int32_t value : {0x7FFFFFFF, -2, 0, 0, 0}) {
    const std::vector<uint8_t> bytes = Int32Bytes(value);
    huge.insert(huge.end(), bytes.begin(), bytes.end());
  }
  BeginSaveRead(huge);
  Database restored;
  ReadChangeableDatabaseFromSave(restored);
  EXPECT_EQ(GameSaveCursor.readError, 1);
  EXPECT_EQ(restored.TableCount(), 0);
}

TEST_F(DatabaseFiles, CodePageSaveTextsAreConverted) {
  LoadDatabases(false);
  Database saved = ChangeableDatabase;
  // The text is put into the database as code page bytes, so the block looks like one from a save
  // that is not UTF-8.
  saved.WriteDatabaseString(0, 1, 1, Utf8ToCodePage("旅の仲間", "jpn_jpn.932"));
  // With false the reader has to convert each text to UTF-8.
  BeginSaveRead(SaveBlockOf(saved), false);
  Database restored;
  ReadChangeableDatabaseFromSave(restored);
  EXPECT_EQ(restored.ReadDatabaseString(0, 1, 1), "旅の仲間");
  // Plain ASCII has the same bytes in both encodings and must come through the conversion
  // unchanged.
  EXPECT_EQ(restored.ReadDatabaseString(0, 0, 1), "Hero");
}

}  // namespace
