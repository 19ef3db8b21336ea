#pragma once

// Rows of one database type as CSV text, for the event command that exchanges them with files a
// spreadsheet can open. The writer puts the UTF-8 signature, a header of the quoted field names and
// one line per row, every value followed by a comma and every line by CR LF; texts are quoted and
// their quote characters are not doubled. The reader takes UTF-8 (signature or not) or the game's
// code page, skips the header line, and unquotes doubled quote characters.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/data/database.h"

// Appends the CSV text of rows d .. d+n-1 of type t (signature, header, rows) to out.
void BuildDatabaseCsvText(const Database& database, std::string& out, int32_t type, int32_t firstRow,
                          int32_t rowCount);

// Writes rows d .. d+n-1 of type t as one file (UTF-8 name, relative to the current folder, folders
// not created). False when the file could not be created; no message.
bool ExportDatabaseCsv(const Database& database, const std::string& fileName, int32_t type, int32_t firstRow,
                       int32_t rowCount);

// Reads the file (through the archive-aware file layer) and parses it with ImportDatabaseCsvText;
// 0 after an error box when the file cannot be opened.
int32_t ImportDatabaseCsv(Database& database, const std::string& fileName, int32_t type, int32_t firstRow,
                          int32_t rowCount, bool store);

// Parses up to n data lines into rows d, d+1, ... of type t (only counting them when store is
// false) and gives the number of rows the text supplies. Counting and storing run the same state
// machine, so the count is exactly the number of rows a store fills; a last line without a line
// feed counts when it holds a byte. Rows beyond the type's rows are never written: the caller
// counts first and grows the type.
int32_t ImportDatabaseCsvText(Database& database, std::string_view text, int32_t type, int32_t firstRow,
                              int32_t rowCount, bool store);
