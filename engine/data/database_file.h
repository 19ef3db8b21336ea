#pragma once

// The database files and the changeable database's block of save data. Each database is stored as
// a ".dat" file (header, tables of field codes and rows) and a ".project" file (type definitions:
// names, data names, field names, per-field settings and initial values) with a common base name
// under the data folder. The table and row readers serve both the data image and the save stream
// (DatabaseRecordReaderSource).

#include <cstdint>
#include <string>

#include "engine/data/data_file_scrambler.h"
#include "engine/data/database.h"

inline constexpr char kSystemDatabaseBase[] = "BasicData/SysDataBase";
inline constexpr char kUserDatabaseBase[] = "BasicData/DataBase";
inline constexpr char kChangeableDatabaseBase[] = "BasicData/CDataBase";

// The block tag written before the changeable database's tables in save data.
inline constexpr uint8_t kChangeableDatabaseSaveTag = 0x6F;

// A row of no bytes costs memory but no file space, so a table of rows without cells may hold at
// most this many rows, and all the tables of one file (or one save block) together at most
// kMaxCelllessDatabaseRowsPerLoad; more counts as a damaged file.
inline constexpr int32_t kMaxCelllessDatabaseRows = 100000;
inline constexpr int64_t kMaxCelllessDatabaseRowsPerLoad = 4 * int64_t{kMaxCelllessDatabaseRows};

// Reads the base name's ".dat" and ".project" files (under DataFolder) into the database.
// 1 when both were read; 0 when a version byte is refused or the files are damaged (a damaged
// file, or one that needs more memory than there is, is reported in a message box; a refused
// first version byte is not). A missing file is fatal: a message box, then the process ends with
// status 1 (through the exit seam).
int32_t LoadDatabaseFile(Database& database, const std::string& baseName);

// Replaces SystemDatabase and UserDatabase (and ChangeableDatabase unless keepChangeable) by freshly
// loaded ones, gives the system database's sound types 1 to 3 ten empty rows each at their end, and
// rebuilds GameChangeableDatabaseLayout. BuildDatabaseNameIndex follows, called by the caller.
void LoadDatabases(bool keepChangeable);
// The three databases as LoadDatabases loads them, into the given ones instead: the running
// game's databases, their layout and what the reading of a file leaves set stay as they were.
void LoadDatabasesAside(Database& system, Database& user, Database& changeable);

// Record readers: from the data image, or from the save stream while switched to it. False when the
// record could not be read whole (a damaged file, or the save cursor's overrun flag set).
bool ReadDatabaseTable(DatabaseTable& table);
bool ReadDatabaseRow(DatabaseRow& row, int32_t integerCount, int32_t stringCount);
// A type definition of a ".project" file whose ".dat" holds the version byte fileVersion.
bool ReadDatabaseType(DatabaseType& type, uint8_t fileVersion);

// Writers of the save stream (GameSaveCursor): a table record in the form with format tag -2, and
// one row. Both grow short integer and text lists to the table's shape first.
void WriteDatabaseTable(DatabaseTable& table);
void WriteDatabaseRow(DatabaseRow& row, int32_t integerCount, int32_t stringCount);
// The whole block of the changeable database: the tag, the table count and every table.
void WriteDatabaseSaveBlock(Database& database);

// Reads the changeable database's block from the save stream into the database, re-reads the
// changeable database's ".project" file (in the layout of its ".dat" as last loaded) and widens
// the tables to GameChangeableDatabaseLayout, so a save made before types or fields were added
// gains them with their initial values.
void ReadChangeableDatabaseFromSave(Database& database);

// Seam for the end of the process after a missing database file; tests install one that returns.
ProcessExitFunction SetDatabaseLoadExitFunction(ProcessExitFunction exitFunction);
