/*
 * Stores game data as cells addressed by type, data (row) and field, and serves reads, writes,
 * names and changes of shape. `tables` holds the rows and field codes while `types` holds names
 * and initial values; both are indexed by type, and either may lack an entry the other has. A
 * field code selects the cell inside a row: 1000 and up index `integers`, 2000 and up index
 * `texts`. Failed reads report the missing part and return a fallback. Operations that can move or
 * free cells raise DatabaseCellGeneration, which tells holders of cell addresses that they are
 * stale.
 */
#include "engine/data/database.h"

#include <algorithm>
#include <utility>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/engine_utilities.h"
#include "engine/data/interpreter_services.h"
#include "engine/state/error_report.h"

// An address from GetDatabaseIntAddress can be relied on only while this number is the same as
// when it was taken. New code that adds, removes or reallocates rows or their integers must call
// NoteDatabaseCellsMoved afterwards.
uint64_t DatabaseCellGeneration = 1;
int32_t DatabaseReadError = 0;
uint8_t DatabaseFileVersion = kNewDatabaseFileVersion;
DatabaseRecordSource DatabaseRecordReaderSource = DatabaseRecordSource::DataImage;

ChangeableDatabaseLayout GameChangeableDatabaseLayout;

namespace {

const char kErrorCellText[] = "<<ERROR>>";

std::string NoDataText() { return GetMessageText(L"×NoData"); }

int32_t Size32(size_t size) { return static_cast<int32_t>(size); }

}  // namespace

void NoteDatabaseCellsMoved() { ++DatabaseCellGeneration; }

std::string DatabaseKindName(DatabaseKind kind) {
  switch (kind) {
    case kUserDatabaseKind:
      return GetMessageText(L"ユーザDB");
    case kChangeableDatabaseKind:
      return GetMessageText(L"可変DB");
    case kSystemDatabaseKind:
      return GetMessageText(L"システムDB");
    default:
      return "Error DB";
  }
}

// ---------------------------------------------------------------------------------------------
// Records

DatabaseRow& DatabaseRow::operator=(const DatabaseRow& other) {
  // Assigning a row to itself moves nothing, so the generation stays. Otherwise the vectors may
  // reallocate, and addresses into the old integers die.
  if (this != &other) {
    integers = other.integers;
    texts = other.texts;
    NoteDatabaseCellsMoved();
  }
  return *this;
}

DatabaseRow& DatabaseRow::operator=(DatabaseRow&& other) noexcept {
  integers = std::move(other.integers);
  texts = std::move(other.texts);
  NoteDatabaseCellsMoved();
  return *this;
}

int32_t DatabaseTable::IntegerFieldCount() const {
  return Size32(std::count_if(fieldCodes.begin(), fieldCodes.end(), IsIntegerFieldCode));
}

int32_t DatabaseTable::StringFieldCount() const {
  return Size32(std::count_if(fieldCodes.begin(), fieldCodes.end(), IsStringFieldCode));
}

// Existing cells keep their values; missing ones are added as 0 or empty text and surplus ones are
// cut from the end. With codes 1000, 2000, 1001 a row gets two integers and one text. The counts
// serve as sizes because the codes of each kind run without gaps. The resize can move the
// integers, so callers raise the generation afterwards.
void DatabaseTable::ShapeRow(DatabaseRow& row) const {
  row.integers.resize(static_cast<size_t>(IntegerFieldCount()), 0);
  row.texts.resize(static_cast<size_t>(StringFieldCount()));
}

// Creating a database also resets these two program-wide values, so code that wants others must
// set them after the object exists.
Database::Database() {
  DatabaseFileVersion = kNewDatabaseFileVersion;
  DatabaseRecordReaderSource = DatabaseRecordSource::DataImage;
}

// The links are copied as plain pointers and still lead to the same databases as before. The rows
// keep their place in memory but now belong to this object, hence the new generation.
Database::Database(Database&& other) noexcept
    : kind(other.kind),
      systemLink(other.systemLink),
      userLink(other.userLink),
      changeableLink(other.changeableLink),
      tables(std::move(other.tables)),
      types(std::move(other.types)) {
  NoteDatabaseCellsMoved();
}

Database& Database::operator=(const Database& other) {
  if (this != &other) {
    kind = other.kind;
    systemLink = other.systemLink;
    userLink = other.userLink;
    changeableLink = other.changeableLink;
    tables = other.tables;
    types = other.types;
    NoteDatabaseCellsMoved();
  }
  return *this;
}

Database& Database::operator=(Database&& other) noexcept {
  // Moving a vector onto itself would leave its contents unspecified, so self-assignment must be
  // skipped.
  if (this != &other) {
    kind = other.kind;
    systemLink = other.systemLink;
    userLink = other.userLink;
    changeableLink = other.changeableLink;
    tables = std::move(other.tables);
    types = std::move(other.types);
    NoteDatabaseCellsMoved();
  }
  return *this;
}

Database::~Database() { NoteDatabaseCellsMoved(); }

// ---------------------------------------------------------------------------------------------
// Cells

int32_t Database::GetDatabaseDataCount(int32_t type) const {
  // A missing table and a table without rows both give -1, not 0, so the result must not be used
  // as a size unchecked. GetDatabaseFieldCount gives 0 for a missing table instead.
  if (!HasTable(type) || tables[static_cast<size_t>(type)].rows.empty()) return -1;
  return Size32(tables[static_cast<size_t>(type)].rows.size());
}

int32_t Database::GetDatabaseFieldCount(int32_t type) const {
  return HasTable(type) ? Size32(tables[static_cast<size_t>(type)].fieldCodes.size()) : 0;
}

// Finds the row and field code without reporting anything. `code` is written only on success, and
// the row may still be too short for it, so callers compare the cell index with the row's vector
// as well.
DatabaseRow* Database::CellRow(int32_t type, int32_t data, int32_t field, DatabaseFieldCode& code) {
  if (!HasTable(type)) return nullptr;
  DatabaseTable& table = tables[static_cast<size_t>(type)];
  if (data < 0 || data >= Size32(table.rows.size())) return nullptr;
  if (field < 0 || field >= Size32(table.fieldCodes.size())) return nullptr;
  code = table.fieldCodes[static_cast<size_t>(field)];
  return &table.rows[static_cast<size_t>(data)];
}

int32_t* Database::GetDatabaseIntAddress(int32_t type, int32_t data, int32_t field) {
  DatabaseFieldCode code = 0;
  DatabaseRow* row = CellRow(type, data, field, code);
  if (row == nullptr || !IsIntegerFieldCode(code) || code - 1000 >= Size32(row->integers.size()))
    return nullptr;
  // Code 1003, for example, is the fourth integer of the row, wherever the field stands among the
  // table's fields.
  return &row->integers[static_cast<size_t>(code - 1000)];
}

std::string Database::NamePrefix() const { return DatabaseKindName(kind); }

// Initial values are indexed by field position, not by cell index: a field at position 2 with code
// 1001 takes initialValues[2] but lives in integers[1].
int32_t Database::InitialValue(int32_t type, int32_t fieldPosition) const {
  if (!HasType(type)) return 0;
  const std::vector<int32_t>& values = types[static_cast<size_t>(type)].initialValues;
  if (fieldPosition < 0 || fieldPosition >= Size32(values.size())) return 0;
  return values[static_cast<size_t>(fieldPosition)];
}

namespace {

// The three failure reports of a cell read. Each sets DatabaseReadError when the report is shown:
// one made while the error box is silent (start-up, a title restart, a scene reload) would
// otherwise come out later against whatever command runs first.
enum class MissingCellPart { Type, Row, Field };

void ReportMissingCell(const std::string& databaseName, MissingCellPart part, int32_t type, int32_t data,
                       int32_t field, int32_t fieldCount) {
  if (ErrorBoxCanShow()) DatabaseReadError = 1;
  switch (part) {
    case MissingCellPart::Type:
      ShowErrorBox(FormatText(GetMessageText(L"【%s】エラー：存在しないタイプ番号 %d を読みに行っています"),
                              databaseName.c_str(), type),
                   InterpreterLocationText(), "");
      break;
    case MissingCellPart::Row:
      ShowErrorBox(FormatText(GetMessageText(
                                  L"【%s】エラー：タイプ %d に存在しないデータ番号 %d を読みに行っています"),
                              databaseName.c_str(), type, data),
                   InterpreterLocationText(), "");
      break;
    case MissingCellPart::Field:
      ShowErrorBox(GetMessageText(L"エラー：存在しない内容番号を読みに行っています"),
                   FormatText(GetMessageText(L"【%s】タイプ %d データ番号%d 項目%d(Max%d種)"),
                              databaseName.c_str(), type, data, field, fieldCount),
                   InterpreterLocationText());
      break;
  }
}

}  // namespace

// Type, row and field are tested in that order and the first miss ends the read, so one call makes
// at most one report.
int32_t Database::ReadDatabaseInt(int32_t type, int32_t data, int32_t field) const {
  if (!HasTable(type)) {
    ReportMissingCell(NamePrefix(), MissingCellPart::Type, type, data, field, 0);
    return 0;
  }
  const DatabaseTable& table = tables[static_cast<size_t>(type)];
  if (data < 0 || data >= Size32(table.rows.size())) {
    ReportMissingCell(NamePrefix(), MissingCellPart::Row, type, data, field, 0);
    // A missing row reads as a newly created one would: if the field's initial value is 50, asking
    // for row 12 of 10 reports the error and gives 50. A field outside the definition gives 0.
    return InitialValue(type, field);
  }
  const int32_t fieldCount = Size32(table.fieldCodes.size());
  if (field < 0 || field >= fieldCount) {
    ReportMissingCell(NamePrefix(), MissingCellPart::Field, type, data, field, fieldCount);
    return 0;
  }
  const DatabaseFieldCode code = table.fieldCodes[static_cast<size_t>(field)];
  const DatabaseRow& row = table.rows[static_cast<size_t>(data)];
  // Reading a text field as a number is not reported; it just gives 0.
  if (!IsIntegerFieldCode(code) || code - 1000 >= Size32(row.integers.size())) return 0;
  return row.integers[static_cast<size_t>(code - 1000)];
}

std::string Database::ReadDatabaseString(int32_t type, int32_t data, int32_t field, std::string* out) const {
  // The error text stays in place on each path that finds no string cell, including a read of an
  // integer field, which makes no report. `out`, when given, receives the same text as the return
  // value.
  std::string text = kErrorCellText;
  if (!HasTable(type)) {
    ReportMissingCell(NamePrefix(), MissingCellPart::Type, type, data, field, 0);
  } else {
    const DatabaseTable& table = tables[static_cast<size_t>(type)];
    const int32_t fieldCount = Size32(table.fieldCodes.size());
    if (data < 0 || data >= Size32(table.rows.size())) {
      ReportMissingCell(NamePrefix(), MissingCellPart::Row, type, data, field, 0);
    } else if (field < 0 || field >= fieldCount) {
      ReportMissingCell(NamePrefix(), MissingCellPart::Field, type, data, field, fieldCount);
    } else {
      const DatabaseFieldCode code = table.fieldCodes[static_cast<size_t>(field)];
      const DatabaseRow& row = table.rows[static_cast<size_t>(data)];
      if (IsStringFieldCode(code) && code - 2000 < Size32(row.texts.size())) {
        text = row.texts[static_cast<size_t>(code - 2000)];
      }
    }
  }
  if (out != nullptr) *out = text;
  return text;
}

bool Database::WriteDatabaseString(int32_t type, int32_t data, int32_t field, const std::string& text) {
  DatabaseFieldCode code = 0;
  DatabaseRow* row = CellRow(type, data, field, code);
  if (row == nullptr || !IsStringFieldCode(code) || code - 2000 >= Size32(row->texts.size())) return false;
  // Replacing a text moves neither the row nor its integers, so the generation is left alone.
  row->texts[static_cast<size_t>(code - 2000)] = text;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Names

std::string Database::GetDatabaseTypeName(int32_t type) const {
  return HasType(type) ? types[static_cast<size_t>(type)].name : NoDataText();
}

std::string Database::GetDatabaseFieldName(int32_t type, int32_t field) const {
  if (!HasType(type)) return NoDataText();
  const std::vector<std::string>& names = types[static_cast<size_t>(type)].fieldNames;
  if (field < 0 || field >= Size32(names.size())) return NoDataText();
  return names[static_cast<size_t>(field)];
}

// The table's nameSourceMode decides where the name comes from: 0 is the stored name, 1 the row's
// first text, 2 an earlier type of this database, and 10000 to 39999 a type of a linked database.
// Each hop to another type adds one to `depth`, so a ring of types ends in the loop text instead
// of endless recursion.
std::string Database::GetDatabaseDataName(int32_t type, int32_t data, int32_t depth) const {
  if (depth > kMaxDataNameDepth) return GetMessageText(L"×LoopError");
  const auto hasDataName = [](const Database& database, int32_t u, int32_t d) {
    return database.HasType(u) && d >= 0 &&
           d < Size32(database.types[static_cast<size_t>(u)].dataNames.size());
  };
  // This type's own dataNames must cover `data` even when the name is then taken from elsewhere.
  // The list therefore has to grow with the rows, or names from rows and links come out as
  // missing.
  if (type < 0 || data < 0 || !hasDataName(*this, type, data)) return NoDataText();
  // A type definition without a table reads as a table of mode 0.
  const int32_t mode = HasTable(type) ? tables[static_cast<size_t>(type)].nameSourceMode : 0;
  if (mode == 0) return types[static_cast<size_t>(type)].dataNames[static_cast<size_t>(data)];
  if (mode == 1) {
    const std::vector<DatabaseRow>& rows = tables[static_cast<size_t>(type)].rows;
    if (data >= Size32(rows.size()) || rows[static_cast<size_t>(data)].texts.empty()) return std::string();
    return rows[static_cast<size_t>(data)].texts[0];
  }
  if (mode == 2) {
    // Consecutive mode 2 types all use the nearest earlier type with another mode: with modes 0,
    // 2, 2, type 2 steps past type 1 and lands on type 0. Mode 2 can only have come from an
    // existing table, so the lower indexes exist too.
    int32_t source = type - 1;
    while (source >= 0 && tables[static_cast<size_t>(source)].nameSourceMode == 2) --source;
    if (source < 0 || !hasDataName(*this, source, data)) return NoDataText();
    return GetDatabaseDataName(source, data, depth + 1);
  }
  if (mode >= 10000 && mode <= 39999) {
    // The ten-thousands digit picks the database and the rest the type: 20005 means type 5 of the
    // user database, and 30012 type 12 of the changeable one.
    const int32_t source = mode % 10000;
    const Database* linked = mode < 20000 ? systemLink : mode < 30000 ? userLink : changeableLink;
    // An unset link gives an empty name, whereas a linked type or row that does not exist gives
    // the no-data text.
    if (linked == nullptr) return std::string();
    // The equal-mode test stops a type that names itself directly; the depth bound longer cycles.
    if (!hasDataName(*linked, source, data) ||
        (linked->HasTable(source) && linked->tables[static_cast<size_t>(source)].nameSourceMode == mode)) {
      return NoDataText();
    }
    return linked->GetDatabaseDataName(source, data, depth + 1);
  }
  return std::string();
}

// ---------------------------------------------------------------------------------------------
// Rows and fields

void Database::ApplyInitialValues(int32_t type, int32_t firstRow, int32_t rowCount) {
  // The caller guarantees that the table and the row range exist; nothing is tested here. The rows
  // must already be shaped, because integers a row does not have are skipped. Only integers are
  // written: codes 2000, 1000, 1001 with initial values 0, 7, 9 give the integers 7 and 9, and the
  // text is left as it is.
  DatabaseTable& table = tables[static_cast<size_t>(type)];
  const int32_t cellFields =
      std::min(table.IntegerFieldCount() + table.StringFieldCount(), Size32(table.fieldCodes.size()));
  for (int32_t r = firstRow; r < firstRow + rowCount; ++r) {
    DatabaseRow& row = table.rows[static_cast<size_t>(r)];
    for (int32_t k = 0; k < cellFields; ++k) {
      const DatabaseFieldCode code = table.fieldCodes[static_cast<size_t>(k)];
      if (IsIntegerFieldCode(code) && code - 1000 < Size32(row.integers.size())) {
        row.integers[static_cast<size_t>(code - 1000)] = InitialValue(type, k);
      }
    }
  }
}

void Database::ResizeDatabaseData(int32_t type, int32_t count) {
  if (!HasTable(type)) {
    ShowErrorBox(
        FormatText(GetMessageText(L"このDBにタイプ%dは存在しません、対象DBを間違えていないかご確認下さい"),
                   type),
        InterpreterLocationText(), "");
    return;
  }
  // A negative count empties the table instead of turning into a huge size.
  count = std::max(count, 0);
  DatabaseTable& table = tables[static_cast<size_t>(type)];
  const int32_t oldCount = Size32(table.rows.size());
  table.rows.resize(static_cast<size_t>(count));
  if (HasType(type)) {
    std::vector<std::string>& names = types[static_cast<size_t>(type)].dataNames;
    if (oldCount < count) {
      names.insert(names.end(), static_cast<size_t>(count - oldCount), std::string());
    } else {
      names.resize(static_cast<size_t>(count));
    }
  }
  // Shaping comes before the initial values, since freshly added rows have no cells to receive
  // them. Only the new rows are then filled: growing from 5 to 8 sets rows 5 to 7 and leaves the
  // values of rows 0 to 4.
  for (DatabaseRow& row : table.rows) table.ShapeRow(row);
  if (oldCount < count) ApplyInitialValues(type, oldCount, count - oldCount);
  NoteDatabaseCellsMoved();
}

// Resets one existing row to its initial values. A type past the end and a negative row number are
// each reported, and both reports can appear in one call. A negative type alone, or a row number
// past the end, does nothing and is not reported.
void Database::InitChangeableDatabaseData(int32_t type, int32_t data) {
  if (type >= TableCount()) {
    ShowErrorBox(FormatText(GetMessageText(L"DB初期化:初期化しようとしたタイプ番号%dがありません"), type),
                 InterpreterLocationText(), "");
  } else if (type >= 0 && data >= 0 && data < Size32(tables[static_cast<size_t>(type)].rows.size())) {
    const DatabaseTable& table = tables[static_cast<size_t>(type)];
    DatabaseRow& row = tables[static_cast<size_t>(type)].rows[static_cast<size_t>(data)];
    // The cells are overwritten in place and the vectors keep their size, so integer addresses
    // remain valid and the generation need not rise.
    std::fill(row.integers.begin(), row.integers.end(), 0);
    std::fill(row.texts.begin(), row.texts.end(), std::string());
    const int32_t cellFields =
        std::min(Size32(row.integers.size() + row.texts.size()), Size32(table.fieldCodes.size()));
    const int32_t definedValues =
        HasType(type) ? Size32(types[static_cast<size_t>(type)].initialValues.size()) : 0;
    // Fields beyond the defined initial values keep the 0 or empty text just written.
    for (int32_t k = 0; k < cellFields && k < definedValues; ++k) {
      const DatabaseFieldCode code = table.fieldCodes[static_cast<size_t>(k)];
      if (IsIntegerFieldCode(code) && code - 1000 < Size32(row.integers.size())) {
        row.integers[static_cast<size_t>(code - 1000)] = InitialValue(type, k);
      }
    }
    return;
  }
  if (data < 0) {
    ShowErrorBox(FormatText(GetMessageText(L"DB初期化:初期化しようとしたデータ番号 %d はマイナスです"), data),
                 InterpreterLocationText(), "");
  }
}

bool Database::InsertChangeableDatabaseData(int32_t type, int32_t position, int32_t count) {
  if (type < 0 || position < 0 || count < 0) return false;
  if (!HasTable(type)) {
    ResizeDatabaseData(type, position);  // reports the missing type
    return false;
  }
  const int32_t oldCount = Size32(tables[static_cast<size_t>(type)].rows.size());
  // Counted from the end the rows will have, so that an insert beyond the end cannot pass the
  // limit either.
  if (std::max(oldCount, position) + static_cast<int64_t>(count) > kMaxInsertedDatabaseRows) return false;
  // An insert at or past the end first grows the table up to `position`, so no gap is left. With 3
  // rows, position 5 and count 2, rows 3 and 4 are created here and rows 5 and 6 below, which
  // makes 7, the same total the limit test used.
  if (oldCount < 1 || position >= oldCount) ResizeDatabaseData(type, position);
  DatabaseTable& table = tables[static_cast<size_t>(type)];
  table.rows.insert(table.rows.begin() + position, static_cast<size_t>(count), DatabaseRow());
  if (HasType(type)) {
    std::vector<std::string>& names = types[static_cast<size_t>(type)].dataNames;
    // The name list may be shorter than the rows; clamping keeps the iterator inside it.
    const size_t namePosition = std::min(static_cast<size_t>(position), names.size());
    names.insert(names.begin() + static_cast<std::ptrdiff_t>(namePosition), static_cast<size_t>(count),
                 std::string());
  }
  // The inserted rows start without any cells, so they need their shape before ApplyInitialValues
  // can store anything.
  for (int32_t r = position; r < position + count; ++r) table.ShapeRow(table.rows[static_cast<size_t>(r)]);
  ApplyInitialValues(type, position, count);
  NoteDatabaseCellsMoved();
  return true;
}

bool Database::RemoveDatabaseData(int32_t type, int32_t position, int32_t count) {
  if (!HasTable(type) || count < 1) return false;
  std::vector<DatabaseRow>& rows = tables[static_cast<size_t>(type)].rows;
  if (position < 0 || position >= Size32(rows.size())) return false;
  // A count that reaches past the end is trimmed: removing 5 from position 8 of 10 rows removes 2.
  // Rows after the removed range move down and so change their numbers.
  count = std::min(count, Size32(rows.size()) - position);
  rows.erase(rows.begin() + position, rows.begin() + position + count);
  NoteDatabaseCellsMoved();
  return true;
}

// `count` is the new total number of fields, not the number to add, and a smaller total cuts
// fields off. Existing fields must keep their kinds, because cells are appended by kind and never
// rearranged; a changed kind would make codes point at other fields' values.
void Database::ExtendDatabaseFields(int32_t type, const std::vector<uint8_t>& fieldKinds, int32_t count,
                                    const std::vector<int32_t>& initialValues) {
  if (!HasTable(type) || count < 0) return;
  DatabaseTable& table = tables[static_cast<size_t>(type)];
  const int32_t oldCount = Size32(table.fieldCodes.size());
  const size_t newCount = static_cast<size_t>(count);
  table.fieldCodes.resize(newCount, 0);
  if (HasType(type)) {
    DatabaseType& definition = types[static_cast<size_t>(type)];
    definition.fieldNames.resize(newCount);
    definition.fieldOptionTexts.resize(newCount);
    definition.fieldOptionValues.resize(newCount);
    definition.fieldTexts.resize(newCount);
    definition.initialValues.resize(newCount, 0);
  }
  const auto kindAt = [&](int32_t k) {
    return k < Size32(fieldKinds.size()) ? fieldKinds[static_cast<size_t>(k)] : 0;
  };
  // All codes are numbered afresh from the first field on, separately for each kind: kinds 1, 2, 1
  // give 1000, 2000, 1001. A field of another kind, or one past the end of fieldKinds, keeps the
  // code it has, which is 0 for a new field.
  int32_t nextInteger = 1000;
  int32_t nextString = 2000;
  for (int32_t k = 0; k < count; ++k) {
    if (kindAt(k) == 1) table.fieldCodes[static_cast<size_t>(k)] = nextInteger++;
    if (kindAt(k) == 2) table.fieldCodes[static_cast<size_t>(k)] = nextString++;
  }
  for (DatabaseRow& row : table.rows) {
    // Only fields from the old count on add cells. Appending in field order matches the numbering:
    // a row with two integers puts the field coded 1002 at index 2. When fields are cut, this loop
    // does nothing and ShapeRow removes the surplus.
    for (int32_t k = oldCount; k < count; ++k) {
      const DatabaseFieldCode code = table.fieldCodes[static_cast<size_t>(k)];
      if (IsIntegerFieldCode(code)) {
        row.integers.push_back(k < Size32(initialValues.size()) ? initialValues[static_cast<size_t>(k)] : 0);
      } else if (IsStringFieldCode(code)) {
        row.texts.emplace_back();
      }
    }
    // Rows that did not have the old shape keep no stray cells.
    table.ShapeRow(row);
  }
  NoteDatabaseCellsMoved();
}

// ---------------------------------------------------------------------------------------------
// Layout of the changeable database

void ChangeableDatabaseLayout::Build(const Database& changeable) {
  loadedRowCounts.clear();
  fieldKinds.clear();
  initialValues.clear();
  for (int32_t i = 0; i < changeable.TableCount(); ++i) {
    const DatabaseTable& table = changeable.tables[static_cast<size_t>(i)];
    // -1 marks a table without rows, the same convention as GetDatabaseDataCount.
    loadedRowCounts.push_back(table.rows.empty() ? -1 : Size32(table.rows.size()));
    std::vector<int32_t>& kinds = fieldKinds.emplace_back();
    std::vector<int32_t>& values = initialValues.emplace_back();
    const std::vector<int32_t>* defined =
        changeable.HasType(i) ? &changeable.types[static_cast<size_t>(i)].initialValues : nullptr;
    for (size_t k = 0; k < table.fieldCodes.size(); ++k) {
      // Dividing turns a code back into the kind number ExtendDatabaseFields understands: 1003
      // gives 1, 2000 gives 2, and an unset 0 stays 0.
      kinds.push_back(table.fieldCodes[k] / 1000);
      // A field without a defined initial value is recorded as 0, so the values list is always as
      // long as the kinds list.
      values.push_back(defined != nullptr && k < defined->size() ? (*defined)[k] : 0);
    }
  }
}
