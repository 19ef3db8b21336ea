/*
 * Runs the commands that read or write one database cell (250), move rows to and from CSV files
 * (251) and insert, remove or copy rows of the changeable database (252). Each entry point
 * resolves its numeric arguments, lets LookUpNames replace those given by name, then branches on
 * the direction bits of argument 4. A cell is turned into a variable call id, so the interpreter's
 * ordinary resolve and store calls do the access. The databases and the name index are shared
 * globals, and inserting or removing rows must shift the index as well. Errors end in a message
 * box, and the entry points still return true.
 */
#include "engine/interpreter/database_commands.h"

#include <cstdlib>
#include <optional>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/database.h"
#include "engine/data/database_csv.h"
#include "engine/data/database_name_index.h"
#include "engine/data/engine_utilities.h"
#include "engine/interpreter/command_dispatch.h"
#include "engine/interpreter/command_interpreter.h"
#include "engine/interpreter/location_text.h"
#include "engine/interpreter/variable_operation.h"
#include "engine/interpreter/variable_reference.h"
#include "engine/interpreter/variable_store.h"
#include "engine/presentation/text_codes.h"
#include "engine/state/engine_globals.h"
#include "engine/state/error_report.h"

namespace {

// Flag bits shared by the three commands (integer argument 4).
constexpr int32_t kTypeByName = 1 << 16;
constexpr int32_t kDataByName = 1 << 17;
constexpr int32_t kItemByName = 1 << 18;
// Covers bits 16 to 19, one more than the three names above use; bit 19 alone passes the early
// test in LookUpNames but triggers no lookup.
constexpr int32_t kAnyByName = 0xF0000;

// Raw values of the data and item arguments that select the special forms.
constexpr int32_t kCountForm = -1;
// These forms are recognised from the raw argument as written in the command, before variables are
// resolved. In a cell read, a variable that happens to hold -3 is therefore an ordinary negative
// number and gets reported.
constexpr int32_t kResetForm = -2;
constexpr int32_t kNameForm = -3;

// Operators 8 to 15 do nothing.
constexpr int32_t kLastOperator = 7;

// A cell id is base + type x 1000000 + data x 100 + item, so type 2, data 5, item 3 lies 2000503
// past the base of its database.
constexpr int32_t kCellsPerType = 1000000;
constexpr int32_t kCellsPerData = 100;

const char kOutsideGameFolder[] =
    "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)";

void Report(const std::string& first, const std::string& second, const std::string& third) {
  ShowErrorBox(first, second, third);
}

std::string Catalogue(const char* key) { return GetMessageText(std::string_view(key)); }

// The database a selector names (0 changeable, 1 system, 2 user), or null.
Database* SelectedDatabase(int32_t selector) {
  switch (selector) {
    case 0:
      return &ChangeableDatabase;
    case 1:
      return &SystemDatabase;
    case 2:
      return &UserDatabase;
    default:
      return nullptr;
  }
}

// The 0 for an unknown selector is never used as a base, because CellNumber rejects such a
// selector first.
int64_t CellBase(int32_t selector) {
  switch (selector) {
    case 0:
      return kChangeableDatabaseFirst;
    case 1:
      return kSystemDatabaseFirst;
    case 2:
      return kUserDatabaseFirst;
    default:
      return 0;
  }
}

// The three numbers a command names, after the lookups by name.
struct CellAddress {
  int32_t type = 0;
  int32_t data = 0;
  int32_t item = 0;
};

// Looks the names of the set flag bits up in the name index of the selected database; false after
// the error box of the first name that is missing.
bool LookUpNames(const EventCommand& command, int32_t flags, int32_t selector, CellAddress& address) {
  // String 0 is the text or file name and strings 1 to 3 are the names. With fewer than four
  // strings no lookup takes place and the numbers already in address stand.
  if ((flags & kAnyByName) == 0 || command.stringArgs.size() < 4) return true;
  const DatabaseNameIndex& index = GameDatabaseNameIndex;
  if ((flags & kTypeByName) != 0) {
    // The type has to be looked up first, because the data and item searches below run inside
    // address.type.
    const std::optional<int32_t> type = index.FindTypeNumber(selector, command.stringArgs[1]);
    if (!type) {
      Report(Catalogue("【DB操作】 以下のタイプ名は存在しません"), command.stringArgs[1],
             ProcessLocationText());
      return false;
    }
    address.type = *type;
  }
  if ((flags & kDataByName) != 0) {
    const std::optional<int32_t> data = index.FindDataNumber(selector, address.type, command.stringArgs[2]);
    if (!data) {
      Report(FormatText(Catalogue("【DB操作】 タイプ%d  には以下のデータ名は存在しません").c_str(),
                        address.type),
             command.stringArgs[2], ProcessLocationText());
      return false;
    }
    address.data = *data;
  }
  if ((flags & kItemByName) != 0) {
    const std::optional<int32_t> item = index.FindFieldNumber(selector, address.type, command.stringArgs[3]);
    if (!item) {
      Report(FormatText(Catalogue("【DB操作】 タイプ%d データ%d には以下の項目名は存在しません").c_str(),
                        address.type, address.data),
             command.stringArgs[3], ProcessLocationText());
      return false;
    }
    address.item = *item;
  }
  return true;
}

// With stops set, the offending number takes the second line of the box and the location the
// third. The row commands pass false, as they carry on after the report, and show the location
// only.
void ReportNegativeType(int32_t type, bool stops) {
  Report(Catalogue("DB操作：タイプ番号がマイナスです！"), stops ? IntToText(type) : ProcessLocationText(),
         stops ? ProcessLocationText() : "");
}

void ReportNegativeData(int32_t data) {
  Report(FormatText(Catalogue("DB操作：データ番号がマイナスです！ => データ %d").c_str(), data),
         ProcessLocationText(), "");
}

// The negative-number reports of a cell write, tested in turn: the first negative number is
// reported and the command stops there, as a read does.
bool CellNumbersAreValid(const CellAddress& address) {
  if (address.type < 0) {
    ReportNegativeType(address.type, true);
    return false;
  }
  if (address.data < 0) {
    ReportNegativeData(address.data);
    return false;
  }
  if (address.item < 0) {
    Report(Catalogue("DB操作：内容番号がマイナスです！"), IntToText(address.item), ProcessLocationText());
    return false;
  }
  return true;
}

// The cell number in the selected database's range. Carries of a large data or item number stay
// inside the database; a number that leaves its range (a type past 99, or a type so large the
// sum leaves 32 bits) is refused.
std::optional<VariableCallId> CellNumber(int32_t selector, const CellAddress& address) {
  if (SelectedDatabase(selector) == nullptr) return std::nullopt;
  const int64_t base = CellBase(selector);
  // The sum is made in 64 bits because type 3000 alone already gives 3000000000, which does not
  // fit 32 bits. Large parts carry over: type 1 with data 10000 gives 2000000, the same cell as
  // type 2, data 0.
  const int64_t cell = base + int64_t{address.type} * kCellsPerType + int64_t{address.data} * kCellsPerData +
                       int64_t{address.item};
  if (cell < base || cell >= base + kDatabaseRangeSpan) {
    // The type shown is worked back from the sum, so it includes carries: type 99 with data 10000
    // is reported as type 100.
    Report(
        FormatText(Catalogue("このDBにタイプ%dは存在しません、対象DBを間違えていないかご確認下さい").c_str(),
                   static_cast<int32_t>((cell - base) / kCellsPerType)),
        ProcessLocationText(), "");
    return std::nullopt;
  }
  return static_cast<VariableCallId>(cell);
}

// Expands text codes in the context of the running event, using the common event, map and map
// event ids the interpreter holds at this moment.
std::string Convert(CommandInterpreter& interpreter, const std::string& text) {
  return ConvertTextCodes(text, interpreter.commonEventId, interpreter.mapId, interpreter.mapEventId,
                          kTextCodesPlain);
}

// A missing string argument counts as empty text instead of indexing past the list.
std::string TextArg(const EventCommand& command, size_t index) {
  return index < command.stringArgs.size() ? command.stringArgs[index] : std::string();
}

// Operators 0 (assign) and 1 (append) of a text; false for the others (nothing stored).
bool ApplyTextOperator(const std::string& current, int32_t op, const std::string& text, std::string& result) {
  // Operators 2 to 7 pass the callers' kLastOperator test, since they can apply to integers, but
  // for text they end here with result untouched.
  if (op == 0) {
    result = text;
  } else if (op == 1) {
    result = current + text;
  } else {
    return false;
  }
  return true;
}

// --- Command 250, write direction ---

void ResetChangeableRows(CommandInterpreter& interpreter, const EventCommand& command,
                         const CellAddress& address) {
  // The data argument is tested first, so when both arguments are -2 the whole type is reset and
  // not a single row.
  if (interpreter.ResolveIntArgument(CommandArg(command, 2)) == kResetForm) {
    const std::vector<int32_t>& loaded = GameChangeableDatabaseLayout.loadedRowCounts;
    if (address.type < 0 || address.type >= static_cast<int32_t>(loaded.size())) return;
    // The type returns to the row count recorded at load, with a negative count taken as 0. A type
    // loaded with 20 rows and since grown to 35 is cut back to 20, and those 20 are then
    // initialised one by one.
    const int32_t rows = std::max(loaded[static_cast<size_t>(address.type)], 0);
    ChangeableDatabase.ResizeDatabaseData(address.type, rows);
    for (int32_t row = 0; row < rows; ++row) ChangeableDatabase.InitChangeableDatabaseData(address.type, row);
  } else if (interpreter.ResolveIntArgument(CommandArg(command, 3)) == kResetForm) {
    ChangeableDatabase.InitChangeableDatabaseData(address.type, address.data);
  }
}

// Mode 0 takes the value of argument 5 itself, and mode 1 treats that value as the id of the
// variable to read. Mode 2 supplies literal text, which an integer cell cannot take, so it only
// produces an error. Higher modes do nothing.
void WriteIntegerCell(CommandInterpreter& interpreter, const EventCommand& command, VariableCallId cell,
                      int32_t mode, int32_t op) {
  const VariableCallId source = CommandArg(command, 5);
  int32_t operand = 0;
  if (mode == 0) {
    if (!GameVariableStore.IsIntegerVariable(source)) {
      Report(Catalogue("DB書込 ERROR1：変数を格納すべき場所に文字列を代入しようとしました"),
             ProcessLocationText(), "");
      return;
    }
    operand = interpreter.ResolveIntArgument(source);
  } else if (mode == 1) {
    // One extra step of indirection: if argument 5 names a variable holding the id X, the operand
    // is the value of X. The kind test must therefore be made on X and not on argument 5.
    const VariableCallId indirect = interpreter.ResolveIntArgument(source);
    if (!GameVariableStore.IsIntegerVariable(indirect)) {
      Report(Catalogue("DB書込 ERROR3.5：変数を格納すべき場所に文字列を代入しようとしました"),
             FormatText(Catalogue("代入先 %d").c_str(), cell), ProcessLocationText());
      return;
    }
    operand = interpreter.ResolveIntArgument(indirect);
  } else if (mode == 2) {
    Report(Catalogue("DB書込 ERROR5：変数を格納すべき場所に文字列を代入しようとしました"),
           ProcessLocationText(), "");
    return;
  } else {
    return;
  }
  // The present value is fetched for assignment too, as ApplyDatabaseOperator takes both sides.
  // When it returns false the cell is left as it was.
  const int32_t current = interpreter.ResolveIntArgument(cell);
  int32_t result = 0;
  if (ApplyDatabaseOperator(current, op, operand, result)) interpreter.StoreIntResult(cell, result);
}

// Mirrors WriteIntegerCell with the kind tests reversed: an integer source is refused, and mode 2
// becomes the valid literal form.
void WriteStringCell(CommandInterpreter& interpreter, const EventCommand& command, VariableCallId cell,
                     int32_t mode, int32_t op) {
  const VariableCallId source = CommandArg(command, 5);
  std::string text;
  if (mode == 0) {
    if (GameVariableStore.IsIntegerVariable(source)) {
      Report(Catalogue("DB書込 ERROR2：文字列を格納すべき場所に変数を代入しようとしました"),
             ProcessLocationText(), IntToText(cell));
      return;
    }
    text = interpreter.ResolveStringArgument(source);
  } else if (mode == 1) {
    const VariableCallId indirect = interpreter.ResolveIntArgument(source);
    if (GameVariableStore.IsIntegerVariable(indirect)) {
      Report(Catalogue("DB書込 ERROR4：文字列を格納すべき場所に変数を代入しようとしました"),
             ProcessLocationText(), "");
      return;
    }
    text = interpreter.ResolveStringArgument(indirect);
  } else if (mode == 2) {
    // Only the literal text is expanded here. Modes 0 and 1 pass on what ResolveStringArgument
    // returns, and an append leaves the text already in the cell unexpanded.
    text = Convert(interpreter, TextArg(command, 0));
  } else {
    return;
  }
  std::string result;
  if (ApplyTextOperator(interpreter.ResolveStringArgument(cell), op, text, result)) {
    interpreter.StoreStringResult(cell, result);
  }
}

void WriteDirection(CommandInterpreter& interpreter, const EventCommand& command, int32_t flags,
                    const CellAddress& address) {
  // The reset forms must be caught before the checks below, which would report -2 as a negative
  // data or item number.
  if (CommandArg(command, 2) == kResetForm || CommandArg(command, 3) == kResetForm) {
    ResetChangeableRows(interpreter, command, address);
    return;
  }
  const int32_t mode = flags & 15;
  const int32_t op = (flags >> 4) & 15;
  // Operators past 7 store nothing, so the cell is not even read.
  if (op > kLastOperator) return;
  // Negative numbers must be refused before the id is built, because the sum could hide them: type
  // 1, data -1, item 0 gives 999900, a valid-looking cell of type 0, data 9999.
  if (!CellNumbersAreValid(address)) return;
  const std::optional<VariableCallId> cell = CellNumber((flags >> 8) & 15, address);
  if (!cell) return;
  // The kind of the destination cell picks the path; the source is checked against it afterwards,
  // and no conversion between number and text is made.
  if (GameVariableStore.IsIntegerVariable(*cell)) {
    WriteIntegerCell(interpreter, command, *cell, mode, op);
  } else {
    WriteStringCell(interpreter, command, *cell, mode, op);
  }
}

// --- Command 250, read direction ---

void StoreIntegerRead(CommandInterpreter& interpreter, VariableCallId target, int32_t op, int32_t value) {
  int32_t result = 0;
  if (ApplyDatabaseOperator(interpreter.ResolveIntArgument(target), op, value, result)) {
    interpreter.StoreIntResult(target, result);
  }
}

// Text codes are expanded at read time, in the context of the event doing the read, so one stored
// text can give different results in different events. On an append the target's own text is not
// expanded again.
void StoreTextRead(CommandInterpreter& interpreter, VariableCallId target, int32_t op,
                   const std::string& text) {
  std::string result;
  if (ApplyTextOperator(interpreter.ResolveStringArgument(target), op, Convert(interpreter, text), result)) {
    interpreter.StoreStringResult(target, result);
  }
}

// A name read: the number found by name into an integer target, or the name into a string target.
void ReadNameOrNumber(CommandInterpreter& interpreter, VariableCallId target, int32_t op, bool byName,
                      int32_t number, const std::string& name, const char* nameError) {
  // The flag reverses the question. An entry given by name yields its number and needs an integer
  // target; an entry given by number yields its name and needs a string target. The nameError text
  // has one %d, filled with the target id.
  const bool integerTarget = GameVariableStore.IsIntegerVariable(target);
  if (byName) {
    if (!integerTarget) {
      Report(Catalogue("DB書込 ERROR3.5：変数を格納すべき場所に文字列を代入しようとしました"),
             ProcessLocationText(), "");
      return;
    }
    StoreIntegerRead(interpreter, target, op, number);
    return;
  }
  if (integerTarget) {
    Report(FormatText(Catalogue(nameError).c_str(), target), ProcessLocationText(), "");
    return;
  }
  StoreTextRead(interpreter, target, op, name);
}

void ReadCount(CommandInterpreter& interpreter, const EventCommand& command, int32_t selector, int32_t type,
               VariableCallId target, int32_t op) {
  const Database* database = SelectedDatabase(selector);
  // Starting at -1 sends an unknown selector or a missing type to the report below.
  int32_t count = -1;
  if (database != nullptr && database->HasTable(type)) {
    // A raw -1 in the item argument asks for the number of fields and wins when both arguments are
    // -1; otherwise the rows are counted.
    if (CommandArg(command, 3) == kCountForm) {
      count = database->GetDatabaseFieldCount(type);
    } else {
      count = database->GetDatabaseDataCount(type);
      // Types 1 to 3 of the system database are reported with ten rows fewer than they hold, so 30
      // rows read as 20.
      if (selector == 1 && type >= 1 && type <= 3) count -= 10;
    }
  }
  if (count == -1) {
    static const char* const kDatabaseTypeTexts[] = {"可変DB タイプ%d", "ｼｽﾃﾑDB タイプ%d",
                                                     "ユーザDB タイプ%d"};
    // The texts stand in selector order: changeable, system, user. Any other selector leaves the
    // middle line empty.
    const std::string which = selector >= 0 && selector <= 2
                                  ? FormatText(Catalogue(kDatabaseTypeTexts[selector]).c_str(), type)
                                  : "";
    Report(Catalogue("DB読込 ERROR：読み込もうとしたタイプ番号が存在しません "), which,
           ProcessLocationText());
    return;
  }
  StoreIntegerRead(interpreter, target, op, count);
}

void ReadCell(CommandInterpreter& interpreter, int32_t selector, const CellAddress& address,
              VariableCallId target, int32_t op) {
  // The same tests in the same order as CellNumbersAreValid, but the boxes for type and item show
  // the location without the number.
  if (address.type < 0) {
    Report(Catalogue("DB操作：タイプ番号がマイナスです！"), ProcessLocationText(), "");
    return;
  }
  if (address.data < 0) {
    ReportNegativeData(address.data);
    return;
  }
  if (address.item < 0) {
    Report(Catalogue("DB操作：内容番号がマイナスです！"), ProcessLocationText(), "");
    return;
  }
  const std::optional<VariableCallId> cell = CellNumber(selector, address);
  if (!cell) return;
  const bool integerTarget = GameVariableStore.IsIntegerVariable(target);
  // Cell and target must be of the same kind. Each mismatch has its own message and leaves the
  // target unchanged.
  if (!GameVariableStore.IsIntegerVariable(*cell)) {
    if (integerTarget) {
      Report(
          FormatText(Catalogue("DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (%dを%dに)")
                         .c_str(),
                     *cell, target),
          ProcessLocationText(), "");
      return;
    }
    StoreTextRead(interpreter, target, op, interpreter.ResolveStringArgument(*cell));
    return;
  }
  if (!integerTarget) {
    Report(Catalogue("DB読込 ERROR6：文字列を格納すべき場所に変数を代入しようとしました"),
           FormatText(Catalogue("代入先 %d 代入元 %d").c_str(), target, *cell), ProcessLocationText());
    return;
  }
  StoreIntegerRead(interpreter, target, op, interpreter.ResolveIntArgument(*cell));
}

void ReadDirection(CommandInterpreter& interpreter, const EventCommand& command, int32_t flags,
                   const CellAddress& address) {
  const int32_t mode = flags & 15;
  const int32_t op = (flags >> 4) & 15;
  const int32_t selector = (flags >> 8) & 15;
  // Modes past 2 name no variable side: nothing is read or stored.
  if (op > kLastOperator || mode > 2) return;
  VariableCallId target = CommandArg(command, 5);
  // In mode 1 the argument's value is the id of the target; modes 0 and 2 use the argument itself
  // as the target.
  if (mode == 1) target = interpreter.ResolveIntArgument(target);
  const Database* database = SelectedDatabase(selector);
  const int32_t rawData = CommandArg(command, 2);
  const int32_t rawItem = CommandArg(command, 3);
  // The order of these tests matters. Both arguments at -3 mean the type name and must be tested
  // before either alone; -3 in the item argument alone means the data name, in the data argument
  // alone the item name. The counts come last, so data -1 with item -3 still reads a data name.
  if (rawData == kNameForm && rawItem == kNameForm) {
    if (database == nullptr) return;
    ReadNameOrNumber(interpreter, target, op, (flags & kTypeByName) != 0, address.type,
                     database->GetDatabaseTypeName(address.type),
                     "DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (タイプ名を%dに)");
  } else if (rawItem == kNameForm) {
    if (database == nullptr) return;
    ReadNameOrNumber(interpreter, target, op, (flags & kDataByName) != 0, address.data,
                     database->GetDatabaseDataName(address.type, address.data, 0),
                     "DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (データ名を%dに)");
  } else if (rawData == kNameForm) {
    if (database == nullptr) return;
    // The stored field name may hold number codes relative to the item, so it is expanded for this
    // item before the general text codes are converted in StoreTextRead.
    ReadNameOrNumber(
        interpreter, target, op, (flags & kItemByName) != 0, address.item,
        ExpandItemNumberCodes(database->GetDatabaseFieldName(address.type, address.item), address.item),
        "DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (項目名を%dに)");
  } else if (rawData == kCountForm || rawItem == kCountForm) {
    ReadCount(interpreter, command, selector, address.type, target, op);
  } else {
    ReadCell(interpreter, selector, address, target, op);
  }
}

// --- Commands 251 and 252 ---

// The common start of the row commands: numbers, names and the negative reports; false when the
// command stops.
bool PrepareRowCommand(CommandInterpreter& interpreter, const EventCommand& command, int32_t selector,
                       CellAddress& address) {
  address.type = interpreter.ResolveIntArgument(CommandArg(command, 1));
  address.data = interpreter.ResolveIntArgument(CommandArg(command, 2));
  const int32_t flags = CommandArg(command, 4);
  // The item bit is masked out because the row commands work on whole rows; address.item stays 0.
  if (!LookUpNames(command, flags & (kTypeByName | kDataByName), selector, address)) return false;
  // Both reports can appear for one command, and neither stops it here. The CSV command,
  // RemoveRows and CopyRow test the numbers again themselves.
  if (address.type < 0) ReportNegativeType(address.type, false);
  if (address.data < 0) ReportNegativeData(address.data);
  return true;
}

// The table must be large enough before the final import. A range ending inside the table needs no
// preparation; otherwise a first call, with the last argument false, tells how many rows the file
// supplies. With 10 rows, data 8 and count 5, a file supplying 3 rows grows the table to 11, not
// 13. If it supplies only 1, then 9 is below 10 and nothing is resized, so an import never shrinks
// the table.
void ImportRows(Database& database, const std::string& file, int32_t type, int32_t data, int32_t count) {
  int32_t rows = database.GetDatabaseDataCount(type);
  if (data + count >= rows) {
    const int32_t supplied = ImportDatabaseCsv(database, file, type, data, count, false);
    rows = database.GetDatabaseDataCount(type);
    if (data + supplied >= rows) database.ResizeDatabaseData(type, data + supplied);
  }
  ImportDatabaseCsv(database, file, type, data, count, true);
}

void InsertRows(int32_t type, int32_t data, int32_t count) {
  if (count < 1) return;
  const int32_t rows = ChangeableDatabase.GetDatabaseDataCount(type);
  // Limits the insertion so that the type does not grow past kMaxInsertedDatabaseRows in total.
  if (count >= kMaxInsertedDatabaseRows - rows) count = kMaxInsertedDatabaseRows - rows;
  if (ChangeableDatabase.InsertChangeableDatabaseData(type, data, count)) {
    // The index is shifted only after a successful insertion; without the shift, names of rows
    // from data onward would still lead to their old numbers.
    ShiftDatabaseNameIndex(kChangeableNameIndexEntry, type, data, count);
  }
}

void RemoveRows(int32_t type, int32_t data, int32_t count) {
  if (count < 1) return;
  const int32_t rows = ChangeableDatabase.GetDatabaseDataCount(type);
  // Cuts the range at the last row: with 10 rows, data 7 and count 5 become 3. A start beyond the
  // end makes count negative, which the next test turns away.
  if (count >= rows - data) count = rows - data;
  if (type < 0 || data < 0 || count < 0 || !ChangeableDatabase.HasTable(type) || rows <= data) return;
  if (ChangeableDatabase.RemoveDatabaseData(type, data, count)) {
    ShiftDatabaseNameIndex(kChangeableNameIndexEntry, type, data, -count);
  }
}

// Copies row source over row data, taking a negative source as row 0. The source is checked
// against the row count before the table grows, so it cannot name a row that this call creates.
void CopyRow(int32_t type, int32_t data, int32_t source) {
  source = std::max(source, 0);
  Database& database = ChangeableDatabase;
  if (type < 0 || !database.HasTable(type) || data < 0 || data > 9999 ||
      source >= database.GetDatabaseDataCount(type)) {
    Report(Catalogue("「このイベント」のID番号のイベントが見つかりません。"), ProcessLocationText(), "");
    return;
  }
  // A destination past the end extends the table just far enough: data 12 in a type of 10 rows
  // makes 13 rows, with rows 10 and 11 added on the way.
  if (database.GetDatabaseDataCount(type) <= data) database.ResizeDatabaseData(type, data + 1);
  std::vector<DatabaseRow>& rows = database.tables[static_cast<size_t>(type)].rows;
  // Copying a row onto itself is skipped. Otherwise a full copy is built first and then assigned,
  // so the two rows share nothing through this step.
  if (source != data) rows[static_cast<size_t>(data)] = DatabaseRow(rows[static_cast<size_t>(source)]);
}

}  // namespace

// Replaces each \d[n] with n + item, so "HP\d[1]" for item 4 becomes "HP5". A code without a
// closing bracket is cut off with all that follows it. The loop ends because each pass removes one
// code and the digits put in cannot form a new one.
std::string ExpandItemNumberCodes(std::string name, int32_t item) {
  for (size_t code = name.find("\\d["); code != std::string::npos; code = name.find("\\d[")) {
    const size_t close = name.find(']', code + 3);
    if (close == std::string::npos) {
      name.erase(code);
      break;
    }
    // Text that does not start with a number counts as 0, so \d[] gives the item number itself.
    // The sum below is unsigned so that a huge number wraps instead of overflowing a signed
    // integer.
    const int32_t number =
        static_cast<int32_t>(std::strtol(name.substr(code + 3, close - code - 3).c_str(), nullptr, 10));
    name.replace(
        code, close - code + 1,
        IntToText(static_cast<int32_t>(static_cast<uint32_t>(number) + static_cast<uint32_t>(item))));
  }
  return name;
}

bool ExecuteDatabaseCommand(CommandInterpreter& interpreter) {
  const EventCommand& command = *interpreter.currentCommand;
  CellAddress address;
  address.type = interpreter.ResolveIntArgument(CommandArg(command, 1));
  address.data = interpreter.ResolveIntArgument(CommandArg(command, 2));
  address.item = interpreter.ResolveIntArgument(CommandArg(command, 3));
  // Four bits each from the bottom: mode, operator, selector, direction, then the by-name bits
  // from 16 up. For example 0x1210 is mode 0, operator 1, selector 2 (user) and direction 1
  // (read).
  const int32_t flags = CommandArg(command, 4);
  if (!LookUpNames(command, flags, (flags >> 8) & 15, address)) return true;
  switch ((flags >> 12) & 15) {
    case 0:
      WriteDirection(interpreter, command, flags, address);
      break;
    case 1:
      ReadDirection(interpreter, command, flags, address);
      break;
    default:
      break;
  }
  return true;
}

bool ExecuteDatabaseCsvCommand(CommandInterpreter& interpreter) {
  const EventCommand& command = *interpreter.currentCommand;
  const int32_t flags = CommandArg(command, 4);
  const int32_t selector = (flags >> 8) & 15;
  // The selector is settled before anything else, as both directions below need a real database to
  // work on.
  Database* database = SelectedDatabase(selector);
  if (database == nullptr) {
    Report(Catalogue("DB操作：CSV読み書き　データベース指定がおかしいです"), ProcessLocationText(), "");
    return true;
  }
  CellAddress address;
  if (!PrepareRowCommand(interpreter, command, selector, address)) return true;
  const int32_t count = interpreter.ResolveIntArgument(CommandArg(command, 5));
  if (count < 1) return true;
  // The folder test applies to the file name in its final form, after codes are expanded and
  // reverted, and comes before either direction touches the disk.
  const std::string file = RevertTextCodes(Convert(interpreter, TextArg(command, 0)));
  if (!IsPathInsideGameFolder(1, file)) {
    Report(Catalogue(kOutsideGameFolder), file, ProcessLocationText());
    return true;
  }
  if (!database->HasTable(address.type) || address.data < 0) return true;
  switch ((flags >> 12) & 15) {
    case 0:
      ImportRows(*database, file, address.type, address.data, count);
      break;
    case 1: {
      const int32_t rows = database->GetDatabaseDataCount(address.type);
      // Exports stop at the last row: with 10 rows, data 7 and count 5, three rows are written.
      const int32_t written = count >= rows - address.data ? rows - address.data : count;
      // The folders of the path are created first, so that the export can write into one that does
      // not exist yet.
      CreateFolderPath(file, GameFolder);
      ExportDatabaseCsv(*database, file, address.type, address.data, written);
      break;
    }
    default:
      break;
  }
  return true;
}

bool ExecuteChangeableDataCommand(CommandInterpreter& interpreter) {
  const EventCommand& command = *interpreter.currentCommand;
  const int32_t flags = CommandArg(command, 4);
  // Rows can be inserted, removed or copied only in the changeable database, selector 0, which is
  // why the helpers take no database argument and the name lookup below is given 0.
  if (((flags >> 8) & 15) != 0) {
    Report(Catalogue("DB操作：データの挿入/抜き取り　CDB以外のデータベース操作はできません"),
           ProcessLocationText(), "");
    return true;
  }
  CellAddress address;
  if (!PrepareRowCommand(interpreter, command, 0, address)) return true;
  const int32_t count = interpreter.ResolveIntArgument(CommandArg(command, 5));
  switch ((flags >> 12) & 15) {
    case 0:
      InsertRows(address.type, address.data, count);
      break;
    case 1:
      RemoveRows(address.type, address.data, count);
      break;
    case 2:
      // For a copy, argument 5 is the source row and not a number of rows, so 0 is meaningful here
      // while InsertRows and RemoveRows ignore it.
      CopyRow(address.type, address.data, count);
      break;
    default:
      break;
  }
  return true;
}
