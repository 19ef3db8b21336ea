#include "engine/data/database_file.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/data_read_cursor.h"
#include "engine/data/engine_utilities.h"
#include "engine/data/save_cursor.h"
#include "engine/data/system_calls.h"
#include "engine/data/system_message_box.h"
#include "engine/presentation/text_codes.h"
#include "engine/state/engine_globals.h"

namespace {

ProcessExitFunction loadExit = nullptr;

// The UTF-8 flag and the version byte of the changeable database's ".dat" as last loaded: its
// ".project" is read again with them when a save is loaded, whatever database was made since.
bool changeableTextsUtf8 = true;
uint8_t changeableFileVersion = kNewDatabaseFileVersion;

// Saves of format numbers below this one number their text codes the old way.
constexpr int16_t kFirstCurrentTextCodeFormat = 125;

// The smallest record sizes in bytes, so that a count from a file can be tested against the bytes
// that remain before anything is sized by it.
constexpr int32_t kMinTableRecordBytes = 8;       // field count, row count
constexpr int32_t kMinSaveTableRecordBytes = 16;  // tag, mode, field count, row count
constexpr int32_t kMinTypeRecordBytes = 16;       // name, field count, data count, memo

// The one reader of table, row and type records over either source.
class RecordReader {
 public:
  bool FromSave() const { return DatabaseRecordReaderSource == DatabaseRecordSource::SaveStream; }
  bool Failed() const { return FromSave() ? GameSaveCursor.readError != 0 : GameDataCursor.failed; }

  bool Int32(int32_t& value) {
    if (FromSave()) return GameSaveCursor.ReadInt32(value);
    value = GameDataCursor.ReadInt32();
    return !GameDataCursor.failed;
  }

  bool Byte(uint8_t& value) {
    if (FromSave()) return GameSaveCursor.ReadByte(value);
    value = GameDataCursor.ReadByte();
    return !GameDataCursor.failed;
  }

  bool Text(std::string& text) {
    if (!FromSave()) {
      text = GameDataCursor.ReadString();
      return !GameDataCursor.failed;
    }
    if (!GameSaveCursor.ReadString32(text)) return false;
    if (GameSaveCursor.formatVersion < kFirstCurrentTextCodeFormat) text = RemapOldTextCodes(text);
    return true;
  }

  // False (and the source marked failed) unless count items of at least minBytesEach bytes can
  // still follow.
  bool Fits(int32_t count, int32_t minBytesEach) {
    if (!FromSave()) return GameDataCursor.CountFits(count, minBytesEach);
    const int64_t remaining = static_cast<int64_t>(GameSaveCursor.size) - GameSaveCursor.position;
    if (count < 0 || static_cast<int64_t>(count) * minBytesEach > remaining) {
      GameSaveCursor.readError = 1;
      return false;
    }
    return true;
  }

  // A count followed by that many texts; entries below keep are stored into the list, the rest
  // are read and dropped.
  bool Texts(std::vector<std::string>& list, size_t keep) {
    int32_t count = 0;
    if (!Int32(count) || !Fits(count, 4)) return false;
    for (int32_t i = 0; i < count; ++i) {
      std::string text;
      if (!Text(text)) return false;
      if (static_cast<size_t>(i) < keep && static_cast<size_t>(i) < list.size())
        list[static_cast<size_t>(i)] = std::move(text);
    }
    return true;
  }

  bool Ints(std::vector<int32_t>& list, size_t keep) {
    int32_t count = 0;
    if (!Int32(count) || !Fits(count, 4)) return false;
    for (int32_t i = 0; i < count; ++i) {
      int32_t value = 0;
      if (!Int32(value)) return false;
      if (static_cast<size_t>(i) < keep && static_cast<size_t>(i) < list.size())
        list[static_cast<size_t>(i)] = value;
    }
    return true;
  }
};

void EndAfterFatalReport() {
  // The media library's end (Library_End) belongs to the shell's shutdown, which does not exist
  // yet; ending the process is what counts.
  if (loadExit != nullptr) {
    loadExit(1);
  } else {
    std::exit(1);
  }
}

void ReportMissingDatabaseFile(const std::string& path) {
  ShowSystemMessageBox(
      FormatText(GetMessageText(L"データベースファイル読み込みに失敗、強制終了します。\n\r\n\r"
                                L"%s\r\nのファイルがあるか確認してください"),
                 path.c_str()),
      GetMessageText(L"読み込みエラー"), kMessageBoxOk);
  EndAfterFatalReport();
}

void ReportDamagedDatabaseFile(const std::string& baseName) {
  ShowSystemMessageBox(
      FormatText(
          GetMessageText(L"データベースファイル\n%sが\n破損しているか、バージョンが古い可能性があります。"),
          baseName.c_str()),
      "MsgBox", kMessageBoxOk);
}

bool IsDatabaseVersion(uint8_t version) { return version >= 0xC0 && version <= 0xC2; }

// The type definitions of a ".project" file, from position 0 of the data image, in the layout of
// its ".dat"'s version byte.
bool ReadTypeDefinitions(Database& database, uint8_t fileVersion) {
  RecordReader reader;
  int32_t count = 0;
  if (!reader.Int32(count) || !reader.Fits(count, kMinTypeRecordBytes)) return false;
  database.types.resize(static_cast<size_t>(count));
  for (DatabaseType& type : database.types) {
    if (!ReadDatabaseType(type, fileVersion)) return false;
  }
  return true;
}

// Loads a ".project" file into the data image with the texts flag of its ".dat"; a missing file is
// fatal.
bool LoadProjectImage(const std::string& path, bool utf8) {
  if (!GameDataCursor.LoadImage(path)) {
    ReportMissingDatabaseFile(path);
    return false;
  }
  GameDataCursor.position = 0;
  GameDataCursor.utf8 = utf8;
  return true;
}

}  // namespace

ProcessExitFunction SetDatabaseLoadExitFunction(ProcessExitFunction exitFunction) {
  ProcessExitFunction previous = loadExit;
  loadExit = exitFunction;
  return previous;
}

// ---------------------------------------------------------------------------------------------
// Records

bool ReadDatabaseRow(DatabaseRow& row, int32_t integerCount, int32_t stringCount) {
  RecordReader reader;
  row.integers.assign(static_cast<size_t>(std::max(integerCount, 0)), 0);
  row.texts.assign(static_cast<size_t>(std::max(stringCount, 0)), std::string());
  for (int32_t& value : row.integers) {
    if (!reader.Int32(value)) return false;
  }
  for (std::string& text : row.texts) {
    if (!reader.Text(text)) return false;
  }
  return true;
}

namespace {

// Rows without cells cost no file space; one load may make at most this many of them in all its
// tables, so that a small file cannot claim memory table after table.
class CelllessRowBudget {
 public:
  // False when the rows do not fit in what is left.
  bool Take(int32_t rows) {
    if (rows > kMaxCelllessDatabaseRows || rows > left_) return false;
    left_ -= rows;
    return true;
  }

 private:
  int64_t left_ = kMaxCelllessDatabaseRowsPerLoad;
};

bool ReadDatabaseTable(DatabaseTable& table, CelllessRowBudget& budget) {
  RecordReader reader;
  int32_t first = 0;
  int32_t fieldCount = 0;
  if (!reader.Int32(first)) return false;
  if (first >= 0) {
    fieldCount = first;
  } else if (first == -1) {
    table.formatTag = -1;
    if (!reader.Int32(fieldCount)) return false;
  } else {
    table.formatTag = first;
    if (!reader.Int32(table.nameSourceMode) || !reader.Int32(fieldCount)) return false;
  }
  if (!reader.Fits(fieldCount, 4)) return false;
  table.fieldCodes.assign(static_cast<size_t>(fieldCount), 0);
  for (DatabaseFieldCode& code : table.fieldCodes) {
    if (!reader.Int32(code)) return false;
  }
  const int32_t integerCount = table.IntegerFieldCount();
  const int32_t stringCount = table.StringFieldCount();
  const int32_t rowBytes = 4 * (integerCount + stringCount);
  int32_t rowCount = 0;
  if (!reader.Int32(rowCount) || !reader.Fits(rowCount, rowBytes)) return false;
  if (rowBytes == 0 && !budget.Take(rowCount)) {
    reader.Fits(-1, 0);  // marks the source failed
    return false;
  }
  // Rows are made without cells: reading gives each its own, so no row allocates twice.
  DatabaseRow unread;
  unread.texts.clear();
  unread.texts.shrink_to_fit();
  table.rows.assign(static_cast<size_t>(rowCount), unread);
  NoteDatabaseCellsMoved();
  for (DatabaseRow& row : table.rows) {
    if (!ReadDatabaseRow(row, integerCount, stringCount)) return false;
  }
  return true;
}

// The tables of one load, under one budget.
bool ReadDatabaseTables(Database& database, int32_t tableCount, int32_t minTableBytes) {
  RecordReader reader;
  if (!reader.Fits(tableCount, minTableBytes)) return false;
  database.tables.resize(static_cast<size_t>(tableCount));
  NoteDatabaseCellsMoved();
  CelllessRowBudget budget;
  for (DatabaseTable& table : database.tables) {
    if (!ReadDatabaseTable(table, budget)) return false;
  }
  return true;
}

}  // namespace

bool ReadDatabaseTable(DatabaseTable& table) {
  CelllessRowBudget budget;
  return ReadDatabaseTable(table, budget);
}

bool ReadDatabaseType(DatabaseType& type, uint8_t fileVersion) {
  RecordReader reader;
  int32_t fieldCount = 0;
  if (!reader.Text(type.name)) return false;
  if (!reader.Int32(fieldCount) || !reader.Fits(fieldCount, 4)) return false;
  const size_t fields = static_cast<size_t>(fieldCount);
  type.fieldNames.resize(fields);
  for (std::string& name : type.fieldNames) {
    if (!reader.Text(name)) return false;
  }
  int32_t dataCount = 0;
  if (!reader.Int32(dataCount) || !reader.Fits(dataCount, 4)) return false;
  type.dataNames.resize(static_cast<size_t>(dataCount));
  for (std::string& name : type.dataNames) {
    if (!reader.Text(name)) return false;
  }
  type.fieldTexts.resize(fields);
  type.fieldOptionTexts.resize(fields);
  type.fieldOptionValues.resize(fields);
  type.initialValues.resize(fields, 0);
  if (!reader.Text(type.memo)) return false;
  if (fileVersion == kDatabaseVersionWithoutFieldBlock) return true;

  // The per-field block. Entries beyond the fields (or beyond the 100 kind bytes) are read past
  // and dropped.
  int32_t kindCount = 0;
  if (!reader.Int32(kindCount) || !reader.Fits(kindCount, 1)) return false;
  for (int32_t i = 0; i < kindCount; ++i) {
    uint8_t kind = 0;
    if (!reader.Byte(kind)) return false;
    if (i < kDatabaseFieldKindBytes) type.fieldKindBytes[static_cast<size_t>(i)] = kind;
  }
  if (!reader.Texts(type.fieldTexts, fields)) return false;
  int32_t optionFields = 0;
  if (!reader.Int32(optionFields) || !reader.Fits(optionFields, 4)) return false;
  for (int32_t i = 0; i < optionFields; ++i) {
    std::vector<std::string> options;
    int32_t optionCount = 0;
    if (!reader.Int32(optionCount) || !reader.Fits(optionCount, 4)) return false;
    options.resize(static_cast<size_t>(optionCount));
    for (std::string& option : options) {
      if (!reader.Text(option)) return false;
    }
    if (static_cast<size_t>(i) < fields) type.fieldOptionTexts[static_cast<size_t>(i)] = std::move(options);
  }
  int32_t valueFields = 0;
  if (!reader.Int32(valueFields) || !reader.Fits(valueFields, 4)) return false;
  for (int32_t i = 0; i < valueFields; ++i) {
    int32_t valueCount = 0;
    if (!reader.Int32(valueCount) || !reader.Fits(valueCount, 4)) return false;
    std::vector<int32_t> values(static_cast<size_t>(valueCount), 0);
    for (int32_t& value : values) {
      if (!reader.Int32(value)) return false;
    }
    if (static_cast<size_t>(i) < fields) type.fieldOptionValues[static_cast<size_t>(i)] = std::move(values);
  }
  return reader.Ints(type.initialValues, fields);
}

void WriteDatabaseRow(DatabaseRow& row, int32_t integerCount, int32_t stringCount) {
  if (static_cast<int32_t>(row.integers.size()) < integerCount) {
    row.integers.resize(static_cast<size_t>(integerCount), 0);
    NoteDatabaseCellsMoved();
  }
  if (static_cast<int32_t>(row.texts.size()) < stringCount)
    row.texts.resize(static_cast<size_t>(stringCount));
  for (int32_t i = 0; i < integerCount; ++i) GameSaveCursor.WriteInt32(row.integers[static_cast<size_t>(i)]);
  for (int32_t i = 0; i < stringCount; ++i) GameSaveCursor.WriteString32(row.texts[static_cast<size_t>(i)]);
}

void WriteDatabaseTable(DatabaseTable& table) {
  table.formatTag = -2;
  GameSaveCursor.WriteInt32(-2);
  GameSaveCursor.WriteInt32(table.nameSourceMode);
  GameSaveCursor.WriteInt32(static_cast<int32_t>(table.fieldCodes.size()));
  for (DatabaseFieldCode code : table.fieldCodes) GameSaveCursor.WriteInt32(code);
  const int32_t integerCount = table.IntegerFieldCount();
  const int32_t stringCount = table.StringFieldCount();
  GameSaveCursor.WriteInt32(static_cast<int32_t>(table.rows.size()));
  for (DatabaseRow& row : table.rows) WriteDatabaseRow(row, integerCount, stringCount);
}

void WriteDatabaseSaveBlock(Database& database) {
  GameSaveCursor.WriteByte(kChangeableDatabaseSaveTag);
  GameSaveCursor.WriteInt32(database.TableCount());
  for (DatabaseTable& table : database.tables) WriteDatabaseTable(table);
}

// ---------------------------------------------------------------------------------------------
// Loading

namespace {

int32_t LoadDatabaseFileUnguarded(Database& database, const std::string& baseName) {
  const std::string datPath = DataFolder + baseName + ".dat";
  if (!GameDataCursor.LoadImage(datPath)) {
    ReportMissingDatabaseFile(datPath);
    return 0;
  }
  DatabaseRecordReaderSource = DatabaseRecordSource::DataImage;
  const DataFileHeader header = GameDataCursor.BeginDataFile(DataFileKind::Database, datPath);
  DatabaseFileVersion = kDatabaseVersionWithoutFieldBlock;
  const uint8_t version = GameDataCursor.ReadByte();
  if (GameDataCursor.failed || !IsDatabaseVersion(version)) {
    GameDataCursor.ReleaseImage();
    return 0;
  }
  DatabaseFileVersion = version;
  RecordReader reader;
  int32_t tableCount = 0;
  const bool tablesRead =
      reader.Int32(tableCount) && ReadDatabaseTables(database, tableCount, kMinTableRecordBytes);
  const uint8_t closingVersion = GameDataCursor.ReadByte();
  if (!tablesRead || GameDataCursor.failed || !IsDatabaseVersion(closingVersion)) {
    GameDataCursor.ReleaseImage();
    ReportDamagedDatabaseFile(baseName);
    return 0;
  }
  const bool sumHolds = GameDataCursor.VerifyDataFileSum(header, datPath);
  GameDataCursor.ReleaseImage();
  if (!sumHolds) return 0;
  if (baseName == kChangeableDatabaseBase) {
    changeableTextsUtf8 = header.utf8;
    changeableFileVersion = version;
  }

  if (!LoadProjectImage(DataFolder + baseName + ".project", header.utf8)) return 0;
  const bool typesRead = ReadTypeDefinitions(database, version);
  GameDataCursor.ReleaseImage();
  if (!typesRead) {
    ReportDamagedDatabaseFile(baseName);
    return 0;
  }
  return 1;
}

}  // namespace

int32_t LoadDatabaseFile(Database& database, const std::string& baseName) {
  return GuardedLoad([&] { return LoadDatabaseFileUnguarded(database, baseName); },
                     [&] {
                       ReportDamagedDatabaseFile(baseName);
                       return 0;
                     });
}

namespace {

void LoadSystemAndUserDatabases(Database& system, Database& user) {
  system = Database();
  system.kind = kSystemDatabaseKind;
  LoadDatabaseFile(system, kSystemDatabaseBase);
  user = Database();
  user.kind = kUserDatabaseKind;
  LoadDatabaseFile(user, kUserDatabaseBase);
  // The sound types get ten free rows each for the entries registered at run time.
  for (int32_t soundType = 1; soundType <= 3; ++soundType) {
    system.ResizeDatabaseData(soundType, system.GetDatabaseDataCount(soundType) + 10);
  }
}

void LoadChangeableDatabase(Database& changeable) {
  changeable = Database();
  changeable.kind = kChangeableDatabaseKind;
  LoadDatabaseFile(changeable, kChangeableDatabaseBase);
}

}  // namespace

void LoadDatabases(bool keepChangeable) {
  LoadSystemAndUserDatabases(SystemDatabase, UserDatabase);
  if (keepChangeable) return;
  LoadChangeableDatabase(ChangeableDatabase);
  GameChangeableDatabaseLayout.Build(ChangeableDatabase);
}

void LoadDatabasesAside(Database& system, Database& user, Database& changeable) {
  const DatabaseRecordSource source = DatabaseRecordReaderSource;
  const uint8_t fileVersion = DatabaseFileVersion;
  const bool textsUtf8 = changeableTextsUtf8;
  const uint8_t changeableVersion = changeableFileVersion;
  LoadSystemAndUserDatabases(system, user);
  LoadChangeableDatabase(changeable);
  DatabaseRecordReaderSource = source;
  DatabaseFileVersion = fileVersion;
  changeableTextsUtf8 = textsUtf8;
  changeableFileVersion = changeableVersion;
}

// ---------------------------------------------------------------------------------------------
// Save data

namespace {

// Reads the tag, the table count and the tables; false when the stream ended.
bool ReadSavedTables(Database& database, int32_t& tableCount) {
  RecordReader reader;
  const int32_t blockStart = GameSaveCursor.position;
  uint8_t tag = 0;
  if (!reader.Byte(tag) || !reader.Int32(tableCount)) {
    GameSaveCursor.position = blockStart;
    GameSaveCursor.readError = 1;
    return false;
  }
  try {
    return ReadDatabaseTables(database, tableCount, kMinSaveTableRecordBytes);
  } catch (const std::bad_alloc&) {
    // A block that claims more than memory holds is a damaged save.
    GameSaveCursor.readError = 1;
    return false;
  }
}

// Types added in the editor since the save was made are appended with one row; fields added
// since are appended to every row with their initial values.
void WidenToLayout(Database& database, int32_t savedTableCount) {
  const ChangeableDatabaseLayout& layout = GameChangeableDatabaseLayout;
  const int32_t layoutTypes = static_cast<int32_t>(layout.fieldKinds.size());
  const int32_t typeCount = database.TypeCount();
  for (int32_t type = savedTableCount; type < typeCount; ++type) {
    DatabaseTable& table = database.tables.emplace_back();
    // A type the layout knows starts without fields, so that the widening below gives it the
    // layout's fields and initial values; a default table would hold one text field instead.
    if (type < layoutTypes) table.fieldCodes.clear();
    database.ResizeDatabaseData(type, 1);
  }
  for (int32_t type = 0; type < typeCount && type < database.TableCount() && type < layoutTypes; ++type) {
    const std::vector<int32_t>& kinds = layout.fieldKinds[static_cast<size_t>(type)];
    const int32_t fieldCount = std::min(static_cast<int32_t>(kinds.size()), kDatabaseFieldKindBytes);
    if (database.GetDatabaseFieldCount(type) >= fieldCount) continue;
    std::vector<uint8_t> kindBytes;
    for (int32_t k = 0; k < fieldCount; ++k)
      kindBytes.push_back(static_cast<uint8_t>(kinds[static_cast<size_t>(k)]));
    database.ExtendDatabaseFields(type, kindBytes, fieldCount,
                                  layout.initialValues[static_cast<size_t>(type)]);
  }
}

}  // namespace

void ReadChangeableDatabaseFromSave(Database& database) {
  DatabaseRecordReaderSource = DatabaseRecordSource::SaveStream;
  int32_t tableCount = 0;
  const bool tablesRead = ReadSavedTables(database, tableCount);
  DatabaseRecordReaderSource = DatabaseRecordSource::DataImage;
  // A cut block leaves the overrun flag for the save loader, which refuses the save.
  if (!tablesRead) return;

  const std::string projectPath = DataFolder + kChangeableDatabaseBase + ".project";
  if (!LoadProjectImage(projectPath, changeableTextsUtf8)) return;
  const bool typesRead = ReadTypeDefinitions(database, changeableFileVersion);
  GameDataCursor.ReleaseImage();
  if (!typesRead) {
    ReportDamagedDatabaseFile(kChangeableDatabaseBase);
    return;
  }
  if (tableCount > 0) WidenToLayout(database, tableCount);
}
