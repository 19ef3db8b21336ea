/*
 * Runs the database commands 250, 251 and 252 through the interpreter and checks the cells,
 * variables, CSV files and error messages they leave. Most cases build a command with Db or Rows,
 * wrap it in Program, run it, and compare the globals afterwards. Messages gather in one shared
 * log, so a loop over cases has to clear it between runs. The last part runs random programs once
 * plain and once precompiled and requires equal integers from both ways.
 */
#include "engine/interpreter/database_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/data/database.h"
#include "engine/data/database_name_index.h"
#include "engine/interpreter/common_event_precompiler.h"
#include "tests/engine/interpreter/harness/interpreter_harness.h"

namespace {

using namespace InterpreterHarness;
using VariableTestWorld::AddType;

// Database selectors and directions of the flag word.
constexpr int32_t kChangeable = 0;
constexpr int32_t kSystem = 1;
constexpr int32_t kUser = 2;
constexpr int32_t kWrite = 0;
constexpr int32_t kRead = 1;

int32_t DatabaseFlags(int32_t direction, int32_t selector, int32_t op = 0, int32_t mode = 0,
                      int32_t names = 0) {
  // The word holds the mode in bits 0 to 3, the operator from bit 4, the selector from bit 8, the
  // direction at bit 12 and the name bits from 16. Reading the user database with operator 1 and
  // mode 2 gives 2 + 16 + 512 + 4096 = 0x1212. The name bits are 1 for the type, 2 for the data
  // and 4 for the item.
  return mode | op << 4 | selector << 8 | direction << 12 | names << 16;
}

// The first text is the literal that mode 2 stores; the other three are the names of the type,
// data and item, used where the matching name bit is set.
EventCommand Db(int32_t type, int32_t data, int32_t item, int32_t flags, int32_t variable,
                std::vector<std::string> texts = {"", "", "", ""}) {
  return Command(250, {type, data, item, flags, variable}, 0, std::move(texts));
}

VariableCallId ChangeableCell(int32_t type, int32_t data, int32_t item) {
  // A row spans 100 numbers and a type a million, so row 1, item 0 lies 100 above the first cell
  // of its type. An item of 100 or more runs into the next row.
  return kChangeableDatabaseFirst + type * 1000000 + data * 100 + item;
}

class DatabaseCommandsTest : public InterpreterTest {
 protected:
  void SetUp() override {
    // The base class builds the world that the lines below rename and extend, so it has to run
    // first.
    InterpreterTest::SetUp();
    // Changeable type 0 "Party": integer, text, integer; three rows named Ann, Bob, Cid.
    ChangeableDatabase.types[0].dataNames = {"Ann", "Bob", "Cid"};
    // The third name carries a number code, which the name reads below expect to see expanded.
    ChangeableDatabase.types[0].fieldNames = {"HP", "Title", "Slot\\d[3]"};
    VariableTestWorld::ClearDatabase(SystemDatabase, kSystemDatabaseKind);
    // Type 2 gets 15 rows and the others 100, so the row count test can tell the types that count
    // ten rows less from those that do not.
    for (int32_t type = 0; type < 24; ++type) AddType(SystemDatabase, {1000}, type == 2 ? 15 : 100);
    GameChangeableDatabaseLayout.Build(ChangeableDatabase);
    // The index must be built after the names are set, or lookups by "Bob" or "Title" would work
    // on the old ones.
    BuildDatabaseNameIndex();
  }

  int32_t Cell(int32_t type, int32_t data, int32_t item) { return Read(ChangeableCell(type, data, item)); }
  std::string CellText(int32_t type, int32_t data, int32_t item) {
    return ReadText(ChangeableCell(type, data, item));
  }
};

TEST_F(DatabaseCommandsTest, EveryOperatorOnIntegerCellsInEveryMode) {
  struct Case {
    const char* name;
    int32_t op;
    int32_t cell;
    int32_t operand;
    int32_t expected;
  };
  // A zero divisor acts like 1, so 7 / 0 gives 7 and 7 % 0 gives 0. The lowest integer divided by
  // -1 has no 32-bit result, and the plain C++ division would be undefined, so the wrapped value
  // is expected. Operator 8 lies past the known ones and leaves the 3 in place.
  const Case cases[] = {
      {"= stores the operand", 0, 7, 5, 5},
      {"+= adds", 1, 7, 5, 12},
      {"+= wraps in 32 bits", 1, INT_MAX, 1, INT_MIN},
      {"-= subtracts", 2, 7, 5, 2},
      {"*= multiplies", 3, 7, 5, 35},
      {"/= truncates toward zero", 4, -7, 2, -3},
      {"/= 0 divides by 1", 4, 7, 0, 7},
      {"lowest /= -1 wraps", 4, INT_MIN, -1, INT_MIN},
      {"%= keeps the remainder", 5, 7, 5, 2},
      {"%= 0 gives 0", 5, 7, 0, 0},
      {"keep the larger", 6, 3, 8, 8},
      {"keep the smaller", 7, 3, 8, 3},
      {"operator 8 stores nothing", 8, 3, 8, 3},
  };
  for (const Case& c : cases) {
    for (const int32_t mode : {0, 1}) {
      // Cell, operand and indirection are written anew for each run, because the run before has
      // changed them.
      GameVariableStore.WriteIntVariable(ChangeableCell(0, 1, 0), c.cell);
      GameVariableStore.WriteIntVariable(Normal(1), c.operand);
      GameVariableStore.WriteIntVariable(Normal(2), Normal(1));  // mode 1 names Normal(1) through it
      Run(Program(
          {Db(0, 1, 0, DatabaseFlags(kWrite, kChangeable, c.op, mode), mode == 0 ? Normal(1) : Normal(2))}));
      EXPECT_EQ(Cell(0, 1, 0), c.expected) << c.name << " mode " << mode;
      // Read direction: the target receives target op cell.
      GameVariableStore.WriteIntVariable(Normal(3), c.cell);
      // The roles are swapped for reading: the variable starts with the cell value and the cell
      // holds the operand, so the same expected number serves both directions.
      GameVariableStore.WriteIntVariable(ChangeableCell(0, 2, 0), c.operand);
      GameVariableStore.WriteIntVariable(Normal(4), Normal(3));
      Run(Program(
          {Db(0, 2, 0, DatabaseFlags(kRead, kChangeable, c.op, mode), mode == 0 ? Normal(3) : Normal(4))}));
      EXPECT_EQ(Read(Normal(3)), c.expected) << c.name << " read mode " << mode;
    }
  }
  EXPECT_TRUE(Errors().empty());
}

TEST_F(DatabaseCommandsTest, ModesAboveTwoStoreNothingInEitherDirection) {
  // 3 is the first mode past the known ones and 15 the largest that fits its four bits.
  for (const int32_t mode : {3, 15}) {
    GameVariableStore.WriteIntVariable(ChangeableCell(0, 1, 0), 7);
    GameVariableStore.WriteIntVariable(Normal(1), 5);
    // The cell holds 7 and the variable 5, so a store in either direction would be seen in one of
    // the two checks.
    Run(Program({Db(0, 1, 0, DatabaseFlags(kWrite, kChangeable, 0, mode), Normal(1)),
                 Db(0, 1, 0, DatabaseFlags(kRead, kChangeable, 0, mode), Normal(1))}));
    EXPECT_EQ(Cell(0, 1, 0), 7) << "write, mode " << mode;
    EXPECT_EQ(Read(Normal(1)), 5) << "read, mode " << mode;
  }
  EXPECT_TRUE(Errors().empty());
}

TEST_F(DatabaseCommandsTest, StringCellsTakeAssignAndAppendOnly) {
  struct Case {
    const char* name;
    int32_t op;
    int32_t mode;
    std::string expected;
  };
  // Only operators 0 and 1 act on text. In mode 2 the literal is converted before it is stored, so
  // "lit\self" arrives as "lit<c:-1>", and the text of the variable plays no part.
  const Case cases[] = {
      {"mode 0 assigns the variable's text", 0, 0, "new"},
      {"mode 0 appends", 1, 0, "oldnew"},
      {"mode 1 assigns through the named variable", 0, 1, "new"},
      {"mode 2 assigns the converted text", 0, 2, "lit<c:-1>"},
      {"mode 2 appends", 1, 2, "oldlit<c:-1>"},
      {"operator 2 changes nothing", 2, 0, "old"},
      {"operator 7 changes nothing", 7, 2, "old"},
  };
  for (const Case& c : cases) {
    GameVariableStore.WriteStringVariable(ChangeableCell(0, 0, 1), nullptr, "old");
    GameVariableStore.WriteStringVariable(StringVar(1), nullptr, "new");
    GameVariableStore.WriteIntVariable(Normal(2), StringVar(1));
    // Mode 1 takes the number of the string variable out of Normal(2), while the other modes are
    // given the string variable directly.
    const VariableCallId variable = c.mode == 1 ? Normal(2) : StringVar(1);
    Run(Program({Db(0, 0, 1, DatabaseFlags(kWrite, kChangeable, c.op, c.mode), variable,
                    {"lit\\self", "", "", ""})}));
    EXPECT_EQ(CellText(0, 0, 1), c.expected) << c.name;
  }
  EXPECT_TRUE(Errors().empty());
}

TEST_F(DatabaseCommandsTest, MismatchedKindsAreReportedAndChangeNothing) {
  struct Case {
    const char* name;
    EventCommand command;
    const char* message;
  };
  // These two hold the numbers that mode 1 follows. The loop below never writes them, so setting
  // them once is enough.
  GameVariableStore.WriteIntVariable(Normal(2), StringVar(1));
  GameVariableStore.WriteIntVariable(Normal(3), Normal(1));
  // The data and item numbers are -4 and -5 because -1, -2 and -3 have meanings of their own in
  // these positions: counts, resets and names. The rows with several negative numbers fix the
  // order of the checks, which is type, then data, then item, and the first hit ends the command.
  const Case cases[] = {
      {"text into an integer cell", Db(0, 0, 0, DatabaseFlags(kWrite, kChangeable), StringVar(1)),
       "DB書込 ERROR1：変数を格納すべき場所に文字列を代入しようとしました"},
      {"number into a text cell", Db(0, 0, 1, DatabaseFlags(kWrite, kChangeable), Normal(1)),
       "DB書込 ERROR2：文字列を格納すべき場所に変数を代入しようとしました"},
      {"indirect text into an integer cell", Db(0, 0, 0, DatabaseFlags(kWrite, kChangeable, 0, 1), Normal(2)),
       "DB書込 ERROR3.5：変数を格納すべき場所に文字列を代入しようとしました"},
      {"indirect number into a text cell", Db(0, 0, 1, DatabaseFlags(kWrite, kChangeable, 0, 1), Normal(3)),
       "DB書込 ERROR4：文字列を格納すべき場所に変数を代入しようとしました"},
      {"literal text into an integer cell", Db(0, 0, 0, DatabaseFlags(kWrite, kChangeable, 0, 2), 0),
       "DB書込 ERROR5：変数を格納すべき場所に文字列を代入しようとしました"},
      {"integer cell into a text variable", Db(0, 0, 0, DatabaseFlags(kRead, kChangeable), StringVar(1)),
       "DB読込 ERROR6：文字列を格納すべき場所に変数を代入しようとしました"},
      {"negative type", Db(-1, 0, 0, DatabaseFlags(kWrite, kChangeable), Normal(1)),
       "DB操作：タイプ番号がマイナスです！"},
      {"negative item", Db(0, 0, -4, DatabaseFlags(kRead, kChangeable), Normal(1)),
       "DB操作：内容番号がマイナスです！"},
      {"every number negative in a write: the type alone is reported",
       Db(-1, -5, -4, DatabaseFlags(kWrite, kChangeable), Normal(1)), "DB操作：タイプ番号がマイナスです！"},
      {"negative data and item in a write: the data alone is reported",
       Db(0, -5, -4, DatabaseFlags(kWrite, kChangeable), Normal(1)),
       "DB操作：データ番号がマイナスです！ => データ -5"},
      {"every number negative in a read: the type alone is reported",
       Db(-1, -5, -4, DatabaseFlags(kRead, kChangeable), Normal(1)), "DB操作：タイプ番号がマイナスです！"},
  };
  for (const Case& c : cases) {
    // Both cells and both variables get known values that differ, so a store into any of them
    // would show.
    GameVariableStore.WriteIntVariable(ChangeableCell(0, 0, 0), 7);
    GameVariableStore.WriteStringVariable(ChangeableCell(0, 0, 1), nullptr, "kept");
    GameVariableStore.WriteStringVariable(StringVar(1), nullptr, "text");
    GameVariableStore.WriteIntVariable(Normal(1), 5);
    Run(Program({c.command}));
    // Exactly one message is expected, which also rules out a second report from a later step of
    // the same command.
    ASSERT_EQ(Errors().size(), 1u) << c.name;
    EXPECT_EQ(Errors()[0].first, c.message) << c.name;
    EXPECT_EQ(Cell(0, 0, 0), 7) << c.name;
    EXPECT_EQ(CellText(0, 0, 1), "kept") << c.name;
    EXPECT_EQ(ReadText(StringVar(1)), "text") << c.name;
    EXPECT_EQ(Read(Normal(1)), 5) << c.name;
    // The log keeps growing across runs, so without this the next case would count this message
    // too.
    Errors().clear();
  }
}

TEST_F(DatabaseCommandsTest, CellNumbersThatLeaveTheDatabaseAreRefused) {
  // Type 100 of the changeable database would be a cell of the unused range; type 900 of the
  // system database overflows 32 bits into the negative numbers.
  GameVariableStore.WriteIntVariable(Normal(1), 42);
  Run(Program({Db(100, 0, 0, DatabaseFlags(kWrite, kChangeable), Normal(1)),
               Db(900, 0, 0, DatabaseFlags(kWrite, kSystem), Normal(1)),
               Db(900, 0, 0, DatabaseFlags(kRead, kSystem), Normal(1))}));
  ASSERT_EQ(Errors().size(), 3u);
  EXPECT_EQ(Errors()[0].first, "このDBにタイプ100は存在しません、対象DBを間違えていないかご確認下さい");
  EXPECT_EQ(Errors()[1].first, "このDBにタイプ900は存在しません、対象DBを間違えていないかご確認下さい");
  // The refused read must leave its target alone, so the variable still has 42, which the write
  // further down then uses.
  EXPECT_EQ(Read(Normal(1)), 42);
  // A carry inside one database stays: item 100 of row 0 is item 0 of row 1.
  Errors().clear();
  Run(Program({Db(0, 0, 100, DatabaseFlags(kWrite, kChangeable), Normal(1))}));
  EXPECT_EQ(Cell(0, 1, 0), 42);
  EXPECT_TRUE(Errors().empty());
}

TEST_F(DatabaseCommandsTest, NamesAndCountsAreRead) {
  struct Case {
    const char* name;
    EventCommand command;
    VariableCallId target;
    std::string expected;
  };
  const std::vector<std::string> names = {"", "Party", "Bob", "Title"};
  // The value -3 asks for a name or a number instead of a cell: in both places it means the type,
  // in the item alone the data, in the data alone the item. A -1 asks for a count in the same way.
  // Without name bits the text comes back, with them the number. Item 2 is named with the code
  // \d[3], so it reads as 3 + 2, "Slot5". System type 2 has 15 rows and reports 5.
  const Case cases[] = {
      {"type name", Db(0, -3, -3, DatabaseFlags(kRead, kChangeable), StringVar(2)), StringVar(2), "Party"},
      {"data name", Db(0, 1, -3, DatabaseFlags(kRead, kChangeable), StringVar(2)), StringVar(2), "Bob"},
      {"item name with its number code", Db(0, -3, 2, DatabaseFlags(kRead, kChangeable), StringVar(2)),
       StringVar(2), "Slot5"},
      {"type number by name", Db(0, -3, -3, DatabaseFlags(kRead, kChangeable, 0, 0, 1), Normal(5), names),
       Normal(5), "0"},
      {"data number by name", Db(0, 0, -3, DatabaseFlags(kRead, kChangeable, 0, 0, 2), Normal(5), names),
       Normal(5), "1"},
      {"item number by name", Db(0, -3, 0, DatabaseFlags(kRead, kChangeable, 0, 0, 4), Normal(5), names),
       Normal(5), "1"},
      {"cell by three names", Db(0, 0, 0, DatabaseFlags(kRead, kChangeable, 0, 0, 7), StringVar(2), names),
       StringVar(2), "Sir"},
      {"row count", Db(0, -1, 0, DatabaseFlags(kRead, kChangeable), Normal(5)), Normal(5), "3"},
      {"item count", Db(0, 0, -1, DatabaseFlags(kRead, kChangeable), Normal(5)), Normal(5), "3"},
      {"system types 1 to 3 count 10 rows less", Db(2, -1, 0, DatabaseFlags(kRead, kSystem), Normal(5)),
       Normal(5), "5"},
      {"other system types count all rows", Db(4, -1, 0, DatabaseFlags(kRead, kSystem), Normal(5)), Normal(5),
       "100"},
  };
  GameVariableStore.WriteStringVariable(ChangeableCell(0, 1, 1), nullptr, "Sir");
  for (const Case& c : cases) {
    // -9 is the answer of no case, so a command that stores nothing cannot pass by chance.
    GameVariableStore.WriteIntVariable(Normal(5), -9);
    GameVariableStore.WriteStringVariable(StringVar(2), nullptr, "");
    Run(Program({c.command}));
    // Each case has one target, a number or a text; both are compared as text so that one table
    // can hold them.
    const std::string value =
        c.target == Normal(5) ? std::to_string(Read(Normal(5))) : ReadText(StringVar(2));
    EXPECT_EQ(value, c.expected) << c.name;
    // The first message is read only when there is one, since indexing the empty log would be
    // undefined.
    EXPECT_TRUE(Errors().empty()) << c.name << ": " << (Errors().empty() ? "" : Errors()[0].first);
    Errors().clear();
  }
}

TEST_F(DatabaseCommandsTest, MissingNamesAndTypesAreReported) {
  GameVariableStore.WriteIntVariable(Normal(1), 5);
  // An unknown type name, an unknown data name within type 0, and a row count asked of a user type
  // that does not exist. All three run in one program, so an error does not stop the commands
  // after it.
  Run(Program({Db(0, 0, 0, DatabaseFlags(kWrite, kChangeable, 0, 0, 1), Normal(1), {"", "Nobody", "", ""}),
               Db(0, 0, 0, DatabaseFlags(kWrite, kChangeable, 0, 0, 2), Normal(1), {"", "", "Zed", ""}),
               Db(7, -1, 0, DatabaseFlags(kRead, kUser), Normal(1))}));
  ASSERT_EQ(Errors().size(), 3u);
  EXPECT_EQ(Errors()[0].first, "【DB操作】 以下のタイプ名は存在しません");
  EXPECT_EQ(Errors()[0].second, "Nobody");
  EXPECT_EQ(Errors()[1].first, "【DB操作】 タイプ0  には以下のデータ名は存在しません");
  EXPECT_EQ(Errors()[1].second, "Zed");
  EXPECT_EQ(Errors()[2].first, "DB読込 ERROR：読み込もうとしたタイプ番号が存在しません ");
  EXPECT_EQ(Errors()[2].second, "ユーザDB タイプ7");
  // The cell still has its initial value 7, so a name that is not found does not fall back to the
  // number 0 given beside it.
  EXPECT_EQ(Cell(0, 0, 0), 7);
  EXPECT_EQ(Read(Normal(1)), 5);
}

TEST_F(DatabaseCommandsTest, ItemNumberCodesExpand) {
  struct Case {
    const char* name;
    std::string text;
    int32_t item;
    std::string expected;
  };
  // Each code becomes its own number plus the item: with item 2, \d[0] gives 2 and \d[10] gives
  // 12. If the closing bracket is missing, the text is cut where the code begins.
  const Case cases[] = {
      {"the code gives its number plus the item", "Slot\\d[1]", 4, "Slot5"},
      {"every code is expanded", "\\d[0]-\\d[10]", 2, "2-12"},
      {"a code without its bracket ends the name", "Slot\\d[1", 4, "Slot"},
      {"a name without codes stays", "Plain", 4, "Plain"},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpandItemNumberCodes(c.text, c.item), c.expected) << c.name;
}

TEST_F(DatabaseCommandsTest, ResetsActOnTheChangeableDatabaseWhateverTheSelector) {
  // Three rows are added beyond the loaded ones, and each row gets its own number, so the checks
  // can tell a reset row from an untouched one.
  ChangeableDatabase.ResizeDatabaseData(0, 6);
  for (int32_t row = 0; row < 6; ++row)
    GameVariableStore.WriteIntVariable(ChangeableCell(0, row, 0), 50 + row);
  // One row, with the system database selected.
  Run(Program({Db(0, 4, -2, DatabaseFlags(kWrite, kSystem), 0)}));
  // An item of -2 resets the row that is named, here row 4, while a data number of -2 stands for
  // the whole type. Row 3 keeps 50 + 3.
  EXPECT_EQ(Cell(0, 4, 0), 7);
  EXPECT_EQ(Cell(0, 3, 0), 53);
  // The whole type: back to its three loaded rows, each reset.
  Run(Program({Db(0, -2, 0, DatabaseFlags(kWrite, kUser), 0)}));
  EXPECT_EQ(ChangeableDatabase.GetDatabaseDataCount(0), 3);
  EXPECT_EQ(Cell(0, 0, 0), 7);
  EXPECT_EQ(Cell(0, 2, 0), 7);
  EXPECT_TRUE(Errors().empty());
}

// --- Commands 251 and 252 ---

EventCommand Rows(int32_t code, int32_t type, int32_t data, int32_t operation, int32_t count,
                  int32_t selector = 0, std::vector<std::string> texts = {"", "", "", ""}) {
  // Selector and operation are packed as in DatabaseFlags, with the operation starting at the
  // direction's bit. For 252, operation 0 inserts, 1 removes and 2 copies; for 251, 0 reads a file
  // and 1 writes one.
  return Command(code, {type, data, 0, selector << 8 | operation << 12, count}, 0, std::move(texts));
}

TEST_F(DatabaseCommandsTest, InsertingRowsStopsAtTenThousand) {
  ChangeableDatabase.ResizeDatabaseData(0, 9995);
  // 9995 + 20 would be 10015 rows. The command adds the five that fit and reports nothing.
  Run(Program({Rows(252, 0, 9995, 0, 20)}));
  EXPECT_EQ(ChangeableDatabase.GetDatabaseDataCount(0), 10000);
  EXPECT_TRUE(Errors().empty());
}

TEST_F(DatabaseCommandsTest, RemovingRowsShiftsTheDataNames) {
  ChangeableDatabase.ResizeDatabaseData(0, 10);
  // Row 9 can be named only because the resize has grown the list of names along with the rows;
  // SetUp gave it three.
  ChangeableDatabase.types[0].dataNames[9] = "Last";
  // The name was set directly and not by a command, so the index has to be built again by hand.
  BuildDatabaseNameIndex();
  GameVariableStore.WriteIntVariable(ChangeableCell(0, 9, 0), 99);
  // Rows 1 to 3 go, so 10 rows become 7, and what was row 9 is now row 6.
  Run(Program({Rows(252, 0, 1, 1, 3)}));
  EXPECT_EQ(ChangeableDatabase.GetDatabaseDataCount(0), 7);
  EXPECT_EQ(Cell(0, 6, 0), 99);
  // No rebuild happens in between, so the command itself has to keep the index in step with the
  // moved names. "Bob" was row 1 and is gone, which the lookup reports as -1.
  EXPECT_EQ(GameDatabaseNameIndex.FindDataNumber(kChangeableNameIndexEntry, 0, "Last"), 6);
  EXPECT_EQ(GameDatabaseNameIndex.FindDataNumber(kChangeableNameIndexEntry, 0, "Bob"), -1);
  // Removing past the end takes what is there.
  Run(Program({Rows(252, 0, 5, 1, 50)}));
  // Only rows 5 and 6 were left from there on, so 7 rows become 5.
  EXPECT_EQ(ChangeableDatabase.GetDatabaseDataCount(0), 5);
}

TEST_F(DatabaseCommandsTest, CopyingARowGrowsTheType) {
  GameVariableStore.WriteIntVariable(ChangeableCell(0, 2, 0), 123);
  GameVariableStore.WriteStringVariable(ChangeableCell(0, 2, 1), nullptr, "copied");
  // For a copy the count argument is the source row: row 2 goes to row 15, and the type grows from
  // 3 rows to 16 to hold it.
  Run(Program({Rows(252, 0, 15, 2, 2)}));
  EXPECT_EQ(ChangeableDatabase.GetDatabaseDataCount(0), 16);
  EXPECT_EQ(Cell(0, 15, 0), 123);
  EXPECT_EQ(CellText(0, 15, 1), "copied");
  EXPECT_TRUE(Errors().empty());
  // A source past the last row is reported.
  Run(Program({Rows(252, 0, 1, 2, 40)}));
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0].first, "「このイベント」のID番号のイベントが見つかりません。");
}

TEST_F(DatabaseCommandsTest, RowCommandsRefuseOtherDatabases) {
  // The first command picks a real database that rows cannot be inserted into; the second uses
  // selector 3, which names none of the three.
  Run(Program({Rows(252, 0, 0, 0, 2, kSystem), Rows(251, 0, 0, 0, 2, 3, {"x.csv", "", "", ""})}));
  ASSERT_EQ(Errors().size(), 2u);
  EXPECT_EQ(Errors()[0].first, "DB操作：データの挿入/抜き取り　CDB以外のデータベース操作はできません");
  EXPECT_EQ(Errors()[1].first, "DB操作：CSV読み書き　データベース指定がおかしいです");
  EXPECT_EQ(ChangeableDatabase.GetDatabaseDataCount(0), 3);
}

// --- CSV files in a temporary game folder ---

class DatabaseCsvTest : public DatabaseCommandsTest {
 protected:
  void SetUp() override {
    DatabaseCommandsTest::SetUp();
    // User type 1 as tools/gamedata's monsters.csv describes it.
    AddType(UserDatabase, {1000, 2000}, 2, 0, "Monsters");
    UserDatabase.types[1].fieldNames = {"HP", "Name"};
    // Integers and texts are stored apart and each is counted from 0, so field 1, the first text,
    // is texts[0].
    UserDatabase.tables[1].rows[0].integers[0] = 100;
    UserDatabase.tables[1].rows[0].texts[0] = "Slime";
    UserDatabase.tables[1].rows[1].integers[0] = -5;
    UserDatabase.tables[1].rows[1].texts[0] = "Bat";
  }

  // As a member the folder is created before SetUp and removed after TearDown, so it is there for
  // the whole case.
  ScratchGameFolder folder_{L"database_csv"};
};

TEST_F(DatabaseCsvTest, ExportMatchesTheGameDataWriter) {
  // The count of 50 exceeds the two rows of the type; only those two are written.
  Run(Program({Rows(251, 1, 0, 1, 50, kUser, {"out/monsters.csv", "", "", ""})}));
  const std::vector<unsigned char> expected = TestSupport::ReadFileBytes(
      Utf8ToWide(DataTest::RepositoryRoot() + "\\tests\\fixtures\\gamedb\\csv\\monsters.csv"));
  // A fixture that could not be read might come back empty and equal an export that failed in the
  // same way, so that is ruled out first.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(TestSupport::ReadFileBytes(folder_.File(L"out\\monsters.csv")), expected);
  EXPECT_TRUE(Errors().empty());
}

TEST_F(DatabaseCsvTest, ImportCountsFirstAndGrowsTheType) {
  // Five rows written from a user type, read into rows 8 .. of a changeable type of ten rows.
  AddType(UserDatabase, {1000, 2000}, 5, 0, "Five");
  for (int32_t row = 0; row < 5; ++row)
    UserDatabase.tables[2].rows[static_cast<size_t>(row)].integers[0] = 10 + row;
  // This is changeable type 2, the same number as the user type above, so both commands below name
  // type 2 and differ in the selector.
  AddType(ChangeableDatabase, {1000, 2000}, 10, 0, "Ten");
  Run(Program({Rows(251, 2, 0, 1, 5, kUser, {"five.csv", "", "", ""}),
               Rows(251, 2, 8, 0, 5, kChangeable, {"five.csv", "", "", ""})}));
  // Five rows placed from row 8 on end at row 12, which makes 13 rows out of 10.
  EXPECT_EQ(ChangeableDatabase.GetDatabaseDataCount(2), 13);
  EXPECT_EQ(Cell(2, 8, 0), 10);
  EXPECT_EQ(Cell(2, 12, 0), 14);
  // Writing 50 rows from row 3 of the ten-row type writes the 10 rows there are from row 3 on.
  Run(Program({Rows(251, 2, 3, 1, 50, kChangeable, {"seven.csv", "", "", ""})}));
  const std::string text = TestSupport::ReadFileText(folder_.File(L"seven.csv"));
  // The type has 13 rows since the import, and 13 - 3 leaves 10 to write. The file has one line
  // more than that.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + 10);
  EXPECT_TRUE(Errors().empty());
}

TEST_F(DatabaseCsvTest, FilesOutsideTheGameFolderAreRefusedUntouched) {
  // One path climbs out of the folder, one names a drive and one starts at the root.
  for (const std::string name : {"../x.csv", "C:\\x.csv", "\\x.csv"}) {
    Run(Program({Rows(251, 1, 0, 1, 2, kUser, {name, "", "", ""})}));
    ASSERT_EQ(Errors().size(), 1u) << name;
    EXPECT_EQ(Errors()[0].first,
              "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)");
    EXPECT_EQ(Errors()[0].second, name);
    Errors().clear();
  }
  // Beyond the message, the file must not have been created next to the scratch folder.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(folder_.path()).parent_path() / L"x.csv"));
}

// --- Plain and precompiled forms ---

struct DatabaseSnapshot {
  // Only integers are collected, row after row from the changeable and the user database, since
  // the random programs address only the integer fields.
  std::vector<std::vector<int32_t>> cells;
  std::vector<int32_t> variables;
  bool operator==(const DatabaseSnapshot&) const = default;
};

DatabaseSnapshot RunDatabaseProgram(const std::vector<EventCommand>& program, bool precompiled) {
  // The world is built anew on each call, so the plain and the precompiled run start from the same
  // cells and variables.
  BuildInterpreterWorld(3);
  // Row numbers are picked from 0 to 7, so with five rows some of them lie past the end.
  ChangeableDatabase.ResizeDatabaseData(0, 5);
  SetCommonEvent(2, program);
  // The values run from -12 to 23 in steps of 5. Used as row numbers they cover negative rows, a
  // present one and rows past the end.
  for (int32_t i = 0; i < 8; ++i) GameVariableStore.WriteIntVariable(Normal(i), i * 5 - 12);
  // The commands have to be in the list by now, and the rewriting has to be done before the
  // interpreter starts on them.
  if (precompiled) PrecompileCommonEvents();
  CommandInterpreter runner;
  runner.StartRun(CommandListRef::CommonEvent(2), -1, 2);
  RunFrames(runner, 2);
  DatabaseSnapshot snapshot;
  for (const Database* database : {&ChangeableDatabase, &UserDatabase}) {
    for (const DatabaseTable& table : database->tables) {
      for (const DatabaseRow& row : table.rows) snapshot.cells.push_back(row.integers);
    }
  }
  snapshot.variables = GameVariableStore.numberedLists[0];
  return snapshot;
}

std::string Describe(const std::vector<EventCommand>& program) {
  std::string text;
  for (const EventCommand& command : program) {
    for (const int32_t arg : command.intArgs) text += std::to_string(arg) + " ";
    text += "\n";
  }
  return text;
}

TEST_F(DatabaseCommandsTest, PlainAndPrecompiledFormsLeaveEqualDatabases) {
  // The fixed seed makes a failure repeatable with the same standard library; how the distribution
  // turns the engine's numbers into a range is left to each implementation.
  std::mt19937 random(20261212);
  auto pick = [&random](int32_t low, int32_t high) {
    return std::uniform_int_distribution<int32_t>(low, high)(random);
  };
  int32_t fastCommands = 0;
  for (int32_t program = 0; program < 200; ++program) {
    std::vector<EventCommand> commands;
    for (int32_t line = 0; line < 12; ++line) {
      const int32_t selector = pick(0, 1) == 0 ? kChangeable : kUser;
      const int32_t field = pick(0, 1) * 2;  // the integer fields 0 and 2
      // Rows by number or by a variable, some past the end and past the last row number.
      const int32_t data = pick(0, 3) == 0 ? Normal(pick(0, 7)) : (pick(0, 5) == 0 ? 10001 : pick(0, 7));
      // About one in six commands gets a small literal where the others have a variable, which is
      // an odd target for a read.
      const int32_t variable = pick(0, 5) == 0 ? pick(-3, 3) : Normal(pick(0, 7));
      // Operators go up to 9, so some commands use ones that store nothing, and both forms have to
      // agree on that too.
      commands.push_back(Db(0, data, field, DatabaseFlags(pick(0, 1), selector, pick(0, 9)), variable));
    }
    const DatabaseSnapshot plain = RunDatabaseProgram(commands, false);
    // The precompiled run must come second: it leaves the rewritten commands in common event 2,
    // where the loop below counts the codes from 250100 up.
    const DatabaseSnapshot fast = RunDatabaseProgram(commands, true);
    for (const EventCommand& command : CommonEventList[2].commands)
      fastCommands += command.intArgs[0] >= 250100;
    EXPECT_TRUE(plain == fast) << "program " << program << ": cells equal " << (plain.cells == fast.cells)
                               << ", variables equal " << (plain.variables == fast.variables) << "\n"
                               << Describe(commands);
  }
  // Out of 200 times 12 = 2400 commands more than 500 must have become fast. Otherwise the
  // comparison would mostly set the plain form against itself.
  EXPECT_GT(fastCommands, 500);
}

}  // namespace
