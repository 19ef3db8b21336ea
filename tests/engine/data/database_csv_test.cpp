/*
 * Checks the CSV export and import of database rows, in both directions and against fixture files.
 * Tests build a small one-type database in memory, run text through the import or export
 * functions, and compare the resulting cells or text. The last argument of the import picks its
 * mode: false only counts the rows the text supplies, true stores them. Storing does not add rows,
 * so a caller that needs room counts first, resizes the table and imports again with the same
 * arguments. The encoding an import settled on stays behind in the global GameDataCursor.
 */
#include "engine/data/database_csv.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "tests/engine/data/database_test_support.h"

namespace {

using DatabaseTest::DbFixtureRoot;
using DatabaseTest::kLocation;

// A type of the given field codes and row count, field names "f0", "f1", ...; integer cells start
// at -1 and texts at "-", so that untouched cells show.
Database MakeCsvDatabase(const std::vector<int32_t>& codes, int32_t rows) {
  Database database;
  database.tables.resize(1);
  database.types.resize(1);
  database.tables[0].fieldCodes = codes;
  // A new table may already hold a row; clearing first lets ResizeDatabaseData build the rows
  // after the field codes are set, so that their cells match the codes.
  database.tables[0].rows.clear();
  database.types[0].fieldNames.clear();
  for (size_t i = 0; i < codes.size(); ++i) database.types[0].fieldNames.push_back("f" + std::to_string(i));
  database.ResizeDatabaseData(0, rows);
  for (DatabaseRow& row : database.tables[0].rows) {
    for (int32_t& value : row.integers) value = -1;
    for (std::string& text : row.texts) text = "-";
  }
  return database;
}

// The cells of a row in field order, integers as decimal text ("" for fields without a cell).
std::vector<std::string> RowCells(const Database& database, int32_t row) {
  std::vector<std::string> cells;
  // Codes in the 1000s read as integers and those in the 2000s as texts, while 3000 has no cell. A
  // row 5, "ab" of the codes {1000, 2000, 3000} gives {"5", "ab", ""}.
  for (size_t i = 0; i < database.tables[0].fieldCodes.size(); ++i) {
    const int32_t code = database.tables[0].fieldCodes[i];
    const int32_t field = static_cast<int32_t>(i);
    if (IsIntegerFieldCode(code)) {
      cells.push_back(std::to_string(database.ReadDatabaseInt(0, row, field)));
    } else if (IsStringFieldCode(code)) {
      cells.push_back(database.ReadDatabaseString(0, row, field));
    } else {
      // The placeholder keeps the position in the result equal to the field number.
      cells.emplace_back();
    }
  }
  return cells;
}

std::string FileText(const std::string& utf8Path) {
  // The bytes are taken raw, so the signature and the CR LF line ends take part in the comparison.
  const std::vector<uint8_t> bytes = DataTest::ReadBytes(DataTest::PathOf(utf8Path));
  return std::string(bytes.begin(), bytes.end());
}

class DatabaseCsv : public DatabaseTest::DatabaseTestBase {};

TEST_F(DatabaseCsv, WriterGivesTheFileTheGameDataWriterMakes) {
  Database database = MakeCsvDatabase({1000, 2000}, 2);
  database.types[0].fieldNames = {"HP", "Name"};
  *database.GetDatabaseIntAddress(0, 0, 0) = 100;
  database.WriteDatabaseString(0, 0, 1, "Slime");
  *database.GetDatabaseIntAddress(0, 1, 0) = -5;
  database.WriteDatabaseString(0, 1, 1, "Bat");
  std::string text = "kept";
  // The writer appends to the text it is given: the four bytes of "kept" must survive, and the
  // signature follows them.
  BuildDatabaseCsvText(database, text, 0, 0, 2);
  EXPECT_EQ(text, "kept" + FileText(DbFixtureRoot() + "csv\\monsters.csv"));
  // Names and texts are quoted and integers are bare. A comma follows each field, the last one
  // too, and lines end in CR LF.
  EXPECT_EQ(text.substr(4), "\xEF\xBB\xBF\"HP\",\"Name\",\r\n100,\"Slime\",\r\n-5,\"Bat\",\r\n");
}

TEST_F(DatabaseCsv, WriterSkipsCelllessFieldsAndCopesWithMissingNames) {
  Database database = MakeCsvDatabase({2000, 3000, 1000}, 3);
  database.types[0].fieldNames = {"only"};
  std::string text;
  // Starting at row 1 with a count of 5 in a table of three rows leaves rows 1 and 2, hence two
  // data lines.
  BuildDatabaseCsvText(database, text, 0, 1, 5);  // cut to the rows present
  // The header has an entry for each of the three fields, with "" for a missing name, but the data
  // lines leave out field 1, whose code 3000 has no cell. They hold two values under three
  // headings.
  EXPECT_EQ(text, "\xEF\xBB\xBF\"only\",\"\",\"\",\r\n\"-\",-1,\r\n\"-\",-1,\r\n");
}

TEST_F(DatabaseCsv, ExportedRowsReadBackUnchanged) {
  Database source = MakeCsvDatabase({1000, 2000, 1001, 2001, 3000}, 4);
  // The values are those that a CSV round trip loses most easily: both ends of the int32 range,
  // commas, a CR LF inside a text, trailing blanks, an empty text, Japanese and a run of control
  // bytes.
  const std::vector<std::vector<std::string>> rows = {
      {"0", "plain", "-2147483648", "comma, inside", ""},
      {"2147483647", "two\r\nlines", "7", "", ""},
      {"-42", "スライムの名前", "0", "\x01\x03\x05x code run", ""},
      {"13", "tab\tand spaces  ", "-1", "漢字,かな", ""},
  };
  for (int32_t row = 0; row < 4; ++row) {
    const auto& cells = rows[static_cast<size_t>(row)];
    *source.GetDatabaseIntAddress(0, row, 0) = std::stoi(cells[0]);
    source.WriteDatabaseString(0, row, 1, cells[1]);
    *source.GetDatabaseIntAddress(0, row, 2) = std::stoi(cells[2]);
    source.WriteDatabaseString(0, row, 3, cells[3]);
  }
  const std::string file = temp_.Text() + "rows.csv";
  ASSERT_TRUE(ExportDatabaseCsv(source, file, 0, 0, 4));

  Database target = MakeCsvDatabase({1000, 2000, 1001, 2001, 3000}, 2);
  // Counting pass: the target has two rows and the import starts at row 1, so the four rows of the
  // file would not fit yet.
  const int32_t count = ImportDatabaseCsv(target, file, 0, 1, 10, false);
  ASSERT_EQ(count, 4);
  // Row 0 stays in front of the imported ones, so the table needs 1 + 4 = 5 rows before the
  // storing pass.
  target.ResizeDatabaseData(0, 1 + count);
  EXPECT_EQ(ImportDatabaseCsv(target, file, 0, 1, 10, true), 4);
  for (int32_t row = 0; row < 4; ++row)
    EXPECT_EQ(RowCells(target, row + 1), rows[static_cast<size_t>(row)]) << row;
  // Row 0 lies before the first imported row and must still show the filler values.
  EXPECT_EQ(RowCells(target, 0), (std::vector<std::string>{"-1", "-", "-1", "-", ""}));
  EXPECT_TRUE(TakeErrorBoxes().empty());
}

// The fixture holds doubled quotes, which come back as one quote, and a line break inside quotes,
// which is expected as CR LF in the cell.
TEST_F(DatabaseCsv, ReaderUndoesDoubledQuotesOfOtherWriters) {
  Database database = MakeCsvDatabase({2000, 1000}, 3);
  EXPECT_EQ(ImportDatabaseCsv(database, DbFixtureRoot() + "csv\\quoted_lf.csv", 0, 0, 9, true), 3);
  EXPECT_EQ(RowCells(database, 0), (std::vector<std::string>{"a\"b", "1"}));
  EXPECT_EQ(RowCells(database, 1), (std::vector<std::string>{"two\r\nlines", "2"}));
  EXPECT_EQ(RowCells(database, 2), (std::vector<std::string>{"comma, inside", "3"}));
}

TEST_F(DatabaseCsv, ReaderTakesUtf8OrTheGameCodePage) {
  struct Case {
    const char* file;
    std::vector<std::string> texts;
  } cases[] = {
      {"cp932.csv", {"スライム", "ぷよぷよ、旅の仲間。"}},
      {"utf8_no_signature.csv", {"スライム", "-"}},
  };
  for (const Case& c : cases) {
    // A new database for each file, so that "-" in the second row means that the file stored
    // nothing there.
    Database database = MakeCsvDatabase({2000}, 2);
    ImportDatabaseCsv(database, DbFixtureRoot() + "csv\\" + c.file, 0, 0, 5, true);
    EXPECT_EQ(database.ReadDatabaseString(0, 0, 0), c.texts[0]) << c.file;
    EXPECT_EQ(database.ReadDatabaseString(0, 1, 0), c.texts[1]) << c.file;
  }
  // Bytes that happen to be valid UTF-8 are taken as UTF-8 even without the signature.
  Database database = MakeCsvDatabase({2000}, 1);
  ImportDatabaseCsvText(database, "h\n\"\xC3\xA9\"\n", 0, 0, 1, true);
  EXPECT_EQ(database.ReadDatabaseString(0, 0, 0), "\xC3\xA9");
  // The flag tells which way the import decided; it is set anew by each import, as the next call
  // turns it to false.
  EXPECT_TRUE(GameDataCursor.utf8);
  // The same two bytes before one that breaks UTF-8 are code page 932: three half-width katakana.
  ImportDatabaseCsvText(database, "h\n\"\xC3\xA9\xB1\"\n", 0, 0, 1, true);
  EXPECT_FALSE(GameDataCursor.utf8);
  // Each code page byte becomes one character of three UTF-8 bytes, for example C3 becomes EF BE
  // 83.
  EXPECT_EQ(database.ReadDatabaseString(0, 0, 0), "\xEF\xBE\x83\xEF\xBD\xA9\xEF\xBD\xB1");
}

// Pins the reading rules one by one. An empty field closed by a comma stores a value, so "1,,3"
// gives 0 in the middle, but in "1,2," nothing follows the last comma and the third cell keeps -1.
// Commas and line feeds inside a text code run belong to the text. The explicit length in the zero
// byte case is needed because a string built from the bare literal would stop at that byte.
TEST_F(DatabaseCsv, DialectStoresFieldsAsGiven) {
  const std::vector<int32_t> threeInts = {1000, 1001, 1002};
  const std::vector<int32_t> textAndInt = {2000, 1000};
  // The limit is the largest number of rows asked for; rows is the result expected from both the
  // counting and the storing pass.
  struct Case {
    const char* why;
    std::vector<int32_t> codes;
    std::string text;
    int32_t limit;
    int32_t rows;
    std::vector<std::vector<std::string>> cells;  // rows 0 and 1 afterwards
  } cases[] = {
      {"empty field between commas", threeInts, "h\n1,,3\n", 5, 1, {{"1", "0", "3"}, {"-1", "-1", "-1"}}},
      {"short line leaves the rest", threeInts, "h\n1,2\n", 5, 1, {{"1", "2", "-1"}, {"-1", "-1", "-1"}}},
      {"empty field at the line end stores nothing",
       threeInts,
       "h\n1,2,\n",
       5,
       1,
       {{"1", "2", "-1"}, {"-1", "-1", "-1"}}},
      {"line break inside quotes", textAndInt, "h\n\"a\nb\",4\n", 5, 1, {{"a\r\nb", "4"}, {"-", "-1"}}},
      {"bare CR dropped", textAndInt, "h\r\n\"a\rb\",4\r\n", 5, 1, {{"ab", "4"}, {"-", "-1"}}},
      {"doubled quote", textAndInt, "h\n\"a\"\"b\",1\n", 5, 1, {{"a\"b", "1"}, {"-", "-1"}}},
      {"text after the closing quote dropped",
       textAndInt,
       "h\n\"a\"xyz,2\n",
       5,
       1,
       {{"a", "2"}, {"-", "-1"}}},
      {"stray quote in an unquoted field", textAndInt, "h\nab\"c,d\"e\n", 5, 1, {{"abc", "0"}, {"-", "-1"}}},
      {"limit stops the parse", textAndInt, "h\na,1\nb,2\nc,3\nd,4\ne,5\n", 2, 2, {{"a", "1"}, {"b", "2"}}},
      {"last line without line feed", textAndInt, "h\n\"x\",7\ny,8", 5, 2, {{"x", "7"}, {"y", "8"}}},
      {"unterminated quote runs to the end",
       textAndInt,
       "h\n\"abc,def\n",
       5,
       1,
       {{"abc,def\r\n", "-1"}, {"-", "-1"}}},
      {"fields beyond the type dropped", textAndInt, "h\np,1,extra,9\n", 5, 1, {{"p", "1"}, {"-", "-1"}}},
      {"leading blanks and signs",
       threeInts,
       "h\n -12abc,+7,abc\n",
       5,
       1,
       {{"-12", "7", "0"}, {"-1", "-1", "-1"}}},
      {"numbers saturate",
       threeInts,
       "h\n99999999999,-99999999999,2147483647\n",
       5,
       1,
       {{std::to_string(INT_MAX), std::to_string(INT_MIN), std::to_string(INT_MAX)}, {"-1", "-1", "-1"}}},
      {"text code run keeps its bytes",
       textAndInt,
       std::string("h\n\x01\x03,\nz,5\n"),
       5,
       1,
       {{std::string("\x01\x03,\nz"), "5"}, {"-", "-1"}}},
      {"run cut by the end", textAndInt, std::string("h\nq\x01\x09"), 5, 1, {{"q", "-1"}, {"-", "-1"}}},
      {"zero byte ends the text",
       textAndInt,
       std::string("h\na,1\n\0b,2\n", 12),
       5,
       1,
       {{"a", "1"}, {"-", "-1"}}},
  };
  for (const Case& c : cases) {
    // Two rows, so that cases supplying one row also prove that the row after it is left alone.
    Database database = MakeCsvDatabase(c.codes, 2);
    EXPECT_EQ(ImportDatabaseCsvText(database, c.text, 0, 0, c.limit, false), c.rows) << c.why;
    EXPECT_EQ(ImportDatabaseCsvText(database, c.text, 0, 0, c.limit, true), c.rows) << c.why;
    EXPECT_EQ(RowCells(database, 0), c.cells[0]) << c.why;
    EXPECT_EQ(RowCells(database, 1), c.cells[1]) << c.why;
  }
}

// The first line is taken as the header and gives no row. A lone CR after it gives none either,
// since bare CRs are dropped and no other byte is left to start a row.
TEST_F(DatabaseCsv, HeaderOnlyAndEmptyTextsSupplyNoRow) {
  struct Case {
    const char* why;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"signature only", "\xEF\xBB\xBF"},
      {"header with line feed", "\"A\",\r\n"},
      {"header without line feed", "\"A\","},
      {"header, then a blank CR", "\"A\",\n\r"},
  };
  for (const Case& c : cases) {
    Database database = MakeCsvDatabase({1000}, 1);
    EXPECT_EQ(ImportDatabaseCsvText(database, c.text, 0, 0, 5, false), 0) << c.why;
    EXPECT_EQ(ImportDatabaseCsvText(database, c.text, 0, 0, 5, true), 0) << c.why;
    // Even the storing pass must leave the filler in place when the text supplies no row.
    EXPECT_EQ(RowCells(database, 0), std::vector<std::string>{"-1"}) << c.why;
  }
  for (const char* file : {"empty.csv", "header_only.csv", "header_only_lf.csv"}) {
    Database database = MakeCsvDatabase({1000}, 1);
    EXPECT_EQ(ImportDatabaseCsv(database, DbFixtureRoot() + "csv\\" + file, 0, 0, 5, false), 0) << file;
  }
}

// Callers size the table from the counting pass, so a text on which the two passes disagree would
// lose rows or leave blank ones. The texts are those where a plain count of line feeds goes wrong.
TEST_F(DatabaseCsv, CountingAgreesWithStoringSoGrownRowsSuffice) {
  const std::string texts[] = {
      "h\nab\"c,d\ne,f\n",    // a quote after unquoted bytes does not open a quoted field
      "h\n\"a\nb\nc\"\nx\n",  // line feeds inside quotes are not row ends
      "h\nlast",              // a last line without a line feed
      "h\n1\n\n2\n",          // an empty line is a row
      "h\n\"open,\n,\n",      // an unterminated quote
      "h\n\x01\x02\n\n",      // a run holding a line feed
      "h\r\n1,2\r\n3,4\r\n\r\n",
  };
  for (const std::string& text : texts) {
    // The limits lie below, at and above the number of rows in the texts, so both passes are also
    // compared when cut short.
    for (int32_t limit : {1, 2, 3, 10}) {
      Database database = MakeCsvDatabase({2000, 2001}, 1);
      const int32_t firstRow = 1;
      const int32_t counted = ImportDatabaseCsvText(database, text, 0, firstRow, limit, false);
      database.ResizeDatabaseData(0, firstRow + counted);
      const int32_t stored = ImportDatabaseCsvText(database, text, 0, firstRow, limit, true);
      EXPECT_EQ(counted, stored) << text << " limit " << limit;
      EXPECT_LE(counted, limit);
      // Storing must fill the rows made for it without growing the table.
      EXPECT_EQ(database.GetDatabaseDataCount(0), firstRow + counted);
    }
  }
}

TEST_F(DatabaseCsv, RowsBeyondTheTypeAreNeverWritten) {
  Database database = MakeCsvDatabase({1000}, 2);
  // Of rows 1 to 4 only row 1 exists. The values 2, 3 and 4 are dropped, yet the result counts all
  // four rows of the text.
  EXPECT_EQ(ImportDatabaseCsvText(database, "h\n1\n2\n3\n4\n", 0, 1, 10, true), 4);
  EXPECT_EQ(database.GetDatabaseDataCount(0), 2);
  EXPECT_EQ(RowCells(database, 1), std::vector<std::string>{"1"});
  // The result depends on the text and the limit, not on the type: a missing type still gives 1,
  // and a limit of 0 gives 0.
  EXPECT_EQ(ImportDatabaseCsvText(database, "h\n1\n", 3, 0, 10, true), 1);  // a missing type
  EXPECT_EQ(ImportDatabaseCsvText(database, "h\n1\n", 0, 0, 0, true), 0);   // no rows asked for
  EXPECT_EQ(RowCells(database, 0), std::vector<std::string>{"-1"});
  EXPECT_TRUE(TakeErrorBoxes().empty());
}

TEST_F(DatabaseCsv, MissingFilesAreReportedAndUnwritableOnesRefused) {
  Database database = MakeCsvDatabase({1000}, 1);
  EXPECT_EQ(ImportDatabaseCsv(database, "no_such.csv", 0, 0, 5, false), 0);
  // Taking the reports also empties the list, so the check after the export sees only what the
  // export added.
  const auto reports = TakeErrorBoxes();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].line1, "読み込みエラー");
  EXPECT_EQ(reports[0].line2, "データファイル no_such.csv がありません");
  EXPECT_EQ(reports[0].line3, kLocation);
  // The folder does not exist, so the file cannot be created. Export tells this by its result
  // alone, without an error box, unlike the import of a missing file.
  EXPECT_FALSE(ExportDatabaseCsv(database, temp_.Text() + "no_folder\\rows.csv", 0, 0, 1));
  EXPECT_TRUE(TakeErrorBoxes().empty());
  EXPECT_TRUE(TestSupport::TakeRecordedMessageBoxes().empty());
}

}  // namespace
