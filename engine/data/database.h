#pragma once

// The three databases of a game (user, changeable, system): each a list of types, a type being a
// table of data rows whose cells are integers or texts, and a type definition that names the type,
// its rows and its fields. Every read, write, name query and row change of a cell goes through the
// member functions here.
//
// Cell addresses: GetDatabaseIntAddress hands out the address of an integer cell for commands that
// resolve their operands once. Such an address is valid only while DatabaseCellGeneration keeps the
// value it had when the address was taken: every operation that resizes, inserts, removes, copies
// over or replaces rows (or whole databases) moves the generation on, and nothing may keep an
// address across such a change.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Names a database in messages: 0 user, 1 changeable, 2 system.
using DatabaseKind = int32_t;
inline constexpr DatabaseKind kUserDatabaseKind = 0;
inline constexpr DatabaseKind kChangeableDatabaseKind = 1;
inline constexpr DatabaseKind kSystemDatabaseKind = 2;

// 1000 to 1999: an integer field in integer slot code - 1000; 2000 to 2999: a string field in text
// slot code - 2000; any other value holds no cell.
using DatabaseFieldCode = int32_t;
inline constexpr bool IsIntegerFieldCode(DatabaseFieldCode code) { return code >= 1000 && code <= 1999; }
inline constexpr bool IsStringFieldCode(DatabaseFieldCode code) { return code >= 2000 && code <= 2999; }

// A type never grows past this many rows through inserts of the changeable database.
inline constexpr int32_t kMaxInsertedDatabaseRows = 10000;
// Data names are followed through name-source links this deep before "×LoopError".
inline constexpr int32_t kMaxDataNameDepth = 50;
// The editor keeps one kind byte per field for this many fields.
inline constexpr int32_t kDatabaseFieldKindBytes = 100;

// Moves on whenever cells may have moved (see the top of this file). Starts at 1.
extern uint64_t DatabaseCellGeneration;
void NoteDatabaseCellsMoved();

// Set to 1 by ReadDatabaseInt and ReadDatabaseString when they report a missing type, row or field;
// the interpreter reports and clears it after the command.
extern int32_t DatabaseReadError;

// The version byte of the database file read last: 0xC0, 0xC1 or 0xC2. A new Database sets it to
// 0xC1. Type definitions carry their per-field block unless their own ".dat" holds 0xC0: the
// readers take that version from the file they read, never from here, since a Database made in
// between (every save-slot read makes one) would change it.
extern uint8_t DatabaseFileVersion;
inline constexpr uint8_t kDatabaseVersionWithoutFieldBlock = 0xC0;
inline constexpr uint8_t kNewDatabaseFileVersion = 0xC1;

// Where the table and row readers take their bytes from: the data image of the file being loaded,
// or the save stream while a save is being read. A new Database sets it back to the data image.
enum class DatabaseRecordSource { DataImage, SaveStream };
extern DatabaseRecordSource DatabaseRecordReaderSource;

struct DatabaseRow {
  std::vector<int32_t> integers;
  std::vector<std::string> texts = std::vector<std::string>(1);

  DatabaseRow() = default;
  DatabaseRow(const DatabaseRow&) = default;
  DatabaseRow(DatabaseRow&&) noexcept = default;
  // Assigning over a row of a live table moves its cells, so both assignments move the
  // generation on.
  DatabaseRow& operator=(const DatabaseRow& other);
  DatabaseRow& operator=(DatabaseRow&& other) noexcept;
};

struct DatabaseTable {
  std::vector<DatabaseFieldCode> fieldCodes = {2000};
  std::vector<DatabaseRow> rows = std::vector<DatabaseRow>(1);
  int32_t formatTag = -2;
  // Where the row names come from: 0 own data names, 1 the row's first text, 2 the nearest
  // earlier type not in mode 2, 10000 + u / 20000 + u / 30000 + u type u of the system / user /
  // changeable database.
  int32_t nameSourceMode = 0;

  int32_t IntegerFieldCount() const;
  int32_t StringFieldCount() const;
  // Brings the row's integer and text lists to this table's shape; new integers 0, new texts empty.
  void ShapeRow(DatabaseRow& row) const;
};

struct DatabaseType {
  std::string name;
  std::string memo;
  std::vector<std::string> dataNames = std::vector<std::string>(1);
  std::vector<std::string> fieldNames = std::vector<std::string>(1);
  std::array<uint8_t, kDatabaseFieldKindBytes> fieldKindBytes{};
  std::vector<std::string> fieldTexts = std::vector<std::string>(1);
  std::vector<std::vector<std::string>> fieldOptionTexts = std::vector<std::vector<std::string>>(1);
  std::vector<std::vector<int32_t>> fieldOptionValues = std::vector<std::vector<int32_t>>(1);
  // Per field position: the value integer cells of new or reset rows start with.
  std::vector<int32_t> initialValues = {0};
};

class Database {
 public:
  DatabaseKind kind = kChangeableDatabaseKind;
  // The three process-wide databases, set by BuildDatabaseNameIndex; followed by the data names of
  // types whose names come from another database.
  Database* systemLink = nullptr;
  Database* userLink = nullptr;
  Database* changeableLink = nullptr;
  // One table per type. The type definitions come from another file and may differ in number.
  std::vector<DatabaseTable> tables;
  std::vector<DatabaseType> types;

  Database();
  Database(const Database&) = default;
  Database(Database&& other) noexcept;
  Database& operator=(const Database& other);
  Database& operator=(Database&& other) noexcept;
  ~Database();

  int32_t TableCount() const { return static_cast<int32_t>(tables.size()); }
  int32_t TypeCount() const { return static_cast<int32_t>(types.size()); }
  bool HasTable(int32_t type) const { return type >= 0 && type < TableCount(); }
  bool HasType(int32_t type) const { return type >= 0 && type < TypeCount(); }

  // Rows of table t; -1 when the table does not exist or has no rows.
  int32_t GetDatabaseDataCount(int32_t type) const;
  // Field codes of table t; 0 for a table that does not exist.
  int32_t GetDatabaseFieldCount(int32_t type) const;
  // The integer cell, or null unless the table, row and field exist and the field is an integer
  // field. Valid while DatabaseCellGeneration stays the same.
  int32_t* GetDatabaseIntAddress(int32_t type, int32_t data, int32_t field);
  // 0 for a string field (no report). A missing type, row or field is reported and sets
  // DatabaseReadError; the result is then 0, or for a missing row the field's initial value.
  int32_t ReadDatabaseInt(int32_t type, int32_t data, int32_t field) const;
  // "<<ERROR>>" for an integer field (no report), and after the report of a missing type, row or
  // field. The result is also assigned to out when one is given.
  std::string ReadDatabaseString(int32_t type, int32_t data, int32_t field, std::string* out = nullptr) const;
  // Stores the text when the field is a string field of an existing row; false otherwise.
  bool WriteDatabaseString(int32_t type, int32_t data, int32_t field, const std::string& text);

  // Names answer with the catalogue texts "×NoData" and "×LoopError" instead of reporting.
  std::string GetDatabaseTypeName(int32_t type) const;
  std::string GetDatabaseFieldName(int32_t type, int32_t field) const;
  // The row's name by the table's name-source mode; callers pass depth 0.
  std::string GetDatabaseDataName(int32_t type, int32_t data, int32_t depth) const;

  // Sets the row count of table t to n and shapes every row; new rows take the initial values.
  // A missing type is reported.
  void ResizeDatabaseData(int32_t type, int32_t count);
  // Resets row d of type t: integers to the initial values, texts empty.
  void InitChangeableDatabaseData(int32_t type, int32_t data);
  // Inserts n new rows at p (a position beyond the end first grows the table to p). False when an
  // argument is negative, the type is missing, or the type would pass kMaxInsertedDatabaseRows.
  bool InsertChangeableDatabaseData(int32_t type, int32_t position, int32_t count);
  // Removes rows p .. p+n-1 of table t (later rows move down); the data names stay. False and
  // nothing changed unless 0 <= p < row count and n >= 1; n is cut to the rows present.
  bool RemoveDatabaseData(int32_t type, int32_t position, int32_t count);
  // Widens type t to n fields of the given kinds (1 integer, 2 string); new cells take the initial
  // values. Used when a save made with fewer fields is read.
  void ExtendDatabaseFields(int32_t type, const std::vector<uint8_t>& fieldKinds, int32_t count,
                            const std::vector<int32_t>& initialValues);

 private:
  // The row of an existing table, row and field, with the field's code; null when any is missing.
  DatabaseRow* CellRow(int32_t type, int32_t data, int32_t field, DatabaseFieldCode& code);
  // The initial value of field position k of type t, or 0 when the definition has none.
  int32_t InitialValue(int32_t type, int32_t fieldPosition) const;
  // Integer cells of the given rows of table t take their initial values.
  void ApplyInitialValues(int32_t type, int32_t firstRow, int32_t rowCount);
  std::string NamePrefix() const;
};

// The process-wide databases.
extern Database UserDatabase;
extern Database ChangeableDatabase;
extern Database SystemDatabase;

// The catalogue name of a database kind ("ユーザDB", "可変DB", "システムDB"), or "Error DB".
std::string DatabaseKindName(DatabaseKind kind);

// The changeable database as loaded, kept to widen the tables of saves made before fields or types
// were added in the editor. Not changed by row operations.
struct ChangeableDatabaseLayout {
  // Per type: the row count as loaded, -1 when the type had no rows.
  std::vector<int32_t> loadedRowCounts;
  // Per type, per field: field code / 1000 (1 integer, 2 string).
  std::vector<std::vector<int32_t>> fieldKinds;
  // Per type, per field: the type definition's initial value.
  std::vector<std::vector<int32_t>> initialValues;

  void Build(const Database& changeable);
};

extern ChangeableDatabaseLayout GameChangeableDatabaseLayout;
