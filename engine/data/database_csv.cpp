/*
 * Turns rows of a database table into CSV text and back. Export builds the whole text in memory
 * before a file is written. Import loads the file into the shared GameDataCursor, settles the
 * encoding, skips the header and passes the data lines to CsvRowParser, a byte-by-byte state
 * machine. A run with store false only counts rows, so that the caller can grow the table before a
 * second run fills it. The parser itself never adds rows: cells are reached through
 * GetDatabaseIntAddress and WriteDatabaseString, which turn down rows that don't exist.
 */
#include "engine/data/database_csv.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/data_read_cursor.h"
#include "engine/data/engine_utilities.h"
#include "engine/data/interpreter_services.h"
#include "engine/data/saturating_arithmetic.h"
#include "engine/data/text_conversion.h"
#include "engine/state/error_report.h"

namespace {

constexpr char kUtf8Signature[] = "\xEF\xBB\xBF";
constexpr char kQuote = '"';
constexpr char kComma = ',';
constexpr uint8_t kTextCodeLead = 1;

// 1005 gives 1 (integer) and 2003 gives 2 (string); a field of another kind is parsed but not
// stored.
int32_t FieldKind(DatabaseFieldCode code) { return code / 1000; }

// The parse of the data lines. The states and row ends never depend on storing, so the counting
// pass and the storing pass always agree.
class CsvRowParser {
 public:
  // The field kinds are copied once here. For a missing table the list stays empty, so rows are
  // still counted but no field is stored.
  CsvRowParser(Database& database, int32_t type, int32_t firstRow, bool store, bool utf8)
      : database_(database), type_(type), row_(firstRow), store_(store), utf8_(utf8) {
    if (database.HasTable(type)) {
      for (DatabaseFieldCode code : database.tables[static_cast<size_t>(type)].fieldCodes) {
        fieldKinds_.push_back(FieldKind(code));
      }
    }
  }

  int32_t Parse(std::string_view text, size_t position, int32_t rowLimit) {
    while (position < text.size()) {
      const char byte = text[position];
      if (static_cast<uint8_t>(byte) == kTextCodeLead) {
        // A run: the lead byte, the length byte m and m - 1 more bytes. One cut off by the end of
        // the text ends the text.
        if (position + 1 >= text.size()) break;
        // A length byte of 4 gives a run of 5 bytes; 0 would give 1 and is raised to 2, so the
        // length byte is not parsed again as text. The run is taken whole, so a quote, comma or
        // line feed inside it has no CSV meaning.
        const size_t runLength = std::max<size_t>(static_cast<uint8_t>(text[position + 1]) + 1u, 2u);
        if (position + runLength > text.size()) break;
        lineHasBytes_ = true;
        if (state_ != kAfterQuote) {
          if (state_ == kFieldStart) state_ = kUnquoted;
          Append(text.substr(position, runLength));
        }
        position += runLength;
        continue;
      }
      ++position;
      // Carriage returns are dropped even inside quotes; a quoted line feed puts CR LF back, so
      // both line-end styles store the same text.
      if (byte == '\r') continue;
      if (byte == '\n') {
        if (state_ == kQuoted) {
          Append("\r\n");
          continue;
        }
        // An empty field at the line end is not stored, because the writer ends each line with a
        // comma. With "5,,", field 0 becomes 5, field 1 is stored empty and field 2 keeps its
        // value. A blank line counts as a row and changes no cell.
        if (state_ == kUnquoted) StoreField();
        if (EndRow() == rowLimit) return completedRows_;
        continue;
      }
      lineHasBytes_ = true;
      if (byte == kQuote) {
        if (state_ == kFieldStart) {
          state_ = kQuoted;
        } else if (state_ == kQuoted) {
          // Looks one byte ahead: "a""b" in quotes stores a"b, while a single quote closes the
          // field.
          if (position < text.size() && text[position] == kQuote) {
            Append(std::string_view(&kQuote, 1));
            ++position;
          } else {
            StoreField();
            state_ = kAfterQuote;
          }
        }
      } else if (byte == kComma) {
        if (state_ == kQuoted) {
          Append(std::string_view(&kComma, 1));
        } else {
          // A quoted field was stored at its closing quote; storing again would overwrite it with
          // the emptied buffer.
          if (state_ != kAfterQuote) StoreField();
          state_ = kFieldStart;
          ++field_;
        }
      } else if (state_ != kAfterQuote) {
        if (state_ == kFieldStart) state_ = kUnquoted;
        Append(std::string_view(&byte, 1));
      }
    }
    // A last line without a line feed is a row when it holds a byte; its open field is stored.
    if (lineHasBytes_ && completedRows_ < rowLimit) {
      if (state_ == kQuoted || state_ == kUnquoted) StoreField();
      ++completedRows_;
    }
    return completedRows_;
  }

 private:
  // Commas and line feeds are data only in kQuoted. In kAfterQuote the field is already stored,
  // and bytes up to the next comma or line feed are ignored.
  enum State { kFieldStart, kQuoted, kUnquoted, kAfterQuote };

  void Append(std::string_view bytes) {
    if (store_) buffer_.append(bytes);
  }

  int32_t EndRow() {
    ++row_;
    ++completedRows_;
    field_ = 0;
    state_ = kFieldStart;
    lineHasBytes_ = false;
    return completedRows_;
  }

  // Fields beyond the table's columns are dropped, but the buffer is emptied for them too, or
  // their text would run into the next field.
  void StoreField() {
    if (!store_) return;
    if (field_ < static_cast<int32_t>(fieldKinds_.size())) {
      const int32_t kind = fieldKinds_[static_cast<size_t>(field_)];
      if (kind == 1) {
        // The address is used at once and not kept, since it holds only until cells move.
        if (int32_t* cell = database_.GetDatabaseIntAddress(type_, row_, field_))
          *cell = ReadLeadingDecimal(buffer_, kBlanksOfC);  // as atoi reads it
      } else if (kind == 2) {
        database_.WriteDatabaseString(
            type_, row_, field_, utf8_ ? buffer_ : CodePageToUtf8(buffer_, nullptr, CurrentDataLocale()));
      }
    }
    buffer_.clear();
  }

  Database& database_;
  int32_t type_;
  int32_t row_;
  bool store_;
  bool utf8_;
  std::vector<int32_t> fieldKinds_;
  State state_ = kFieldStart;
  int32_t field_ = 0;
  int32_t completedRows_ = 0;
  // Set by any byte other than CR or LF, so a stray CR at the end of the text makes no extra row.
  bool lineHasBytes_ = false;
  std::string buffer_;
};

}  // namespace

void BuildDatabaseCsvText(const Database& database, std::string& out, int32_t type, int32_t firstRow,
                          int32_t rowCount) {
  out += kUtf8Signature;
  if (!database.HasTable(type)) return;
  const DatabaseTable& table = database.tables[static_cast<size_t>(type)];
  const std::vector<std::string>* names =
      database.HasType(type) ? &database.types[static_cast<size_t>(type)].fieldNames : nullptr;
  const size_t fieldCount = table.fieldCodes.size();
  // A definition with fewer names than fields gives empty names for the rest.
  for (size_t i = 0; i < fieldCount; ++i) {
    out += kQuote;
    if (names != nullptr && i < names->size()) out += (*names)[i];
    out += kQuote;
    out += kComma;
  }
  out += "\r\n";
  // The sum is taken in 64 bits so that a large row count cannot overflow before it is cut to the
  // table's rows.
  const int32_t lastRow =
      std::min<int64_t>(static_cast<int64_t>(firstRow) + rowCount, static_cast<int64_t>(table.rows.size()));
  // A negative first row shortens the range instead of shifting it: first row -2 with count 5
  // writes rows 0 to 2.
  for (int32_t row = std::max(firstRow, 0); row < lastRow; ++row) {
    for (size_t i = 0; i < fieldCount; ++i) {
      const int32_t field = static_cast<int32_t>(i);
      switch (FieldKind(table.fieldCodes[i])) {
        case 1:
          out += std::to_string(database.ReadDatabaseInt(type, row, field));
          out += kComma;
          break;
        case 2:
          out += kQuote;
          out += database.ReadDatabaseString(type, row, field);
          out += kQuote;
          out += kComma;
          break;
        default:
          break;
      }
    }
    out += "\r\n";
  }
}

bool ExportDatabaseCsv(const Database& database, const std::string& fileName, int32_t type, int32_t firstRow,
                       int32_t rowCount) {
  std::string text;
  BuildDatabaseCsvText(database, text, type, firstRow, rowCount);
  return ReplaceFileWhole(Utf8ToWide(fileName), text, false);
}

int32_t ImportDatabaseCsv(Database& database, const std::string& fileName, int32_t type, int32_t firstRow,
                          int32_t rowCount, bool store) {
  if (!GameDataCursor.LoadImage(fileName)) {
    ShowErrorBox(GetMessageText(L"読み込みエラー"),
                 FormatText(GetMessageText(L"データファイル %s がありません"), fileName.c_str()),
                 InterpreterLocationText());
    return 0;
  }
  const std::vector<uint8_t>& image = GameDataCursor.image;
  // The view points into the cursor's image, so the image may be released only after parsing.
  const std::string_view text(reinterpret_cast<const char*>(image.data()), image.size());
  const int32_t rows = ImportDatabaseCsvText(database, text, type, firstRow, rowCount, store);
  GameDataCursor.ReleaseImage();
  return rows;
}

int32_t ImportDatabaseCsvText(Database& database, std::string_view text, int32_t type, int32_t firstRow,
                              int32_t rowCount, bool store) {
  // The text ends at the first zero byte, if there is one.
  text = text.substr(0, std::min(text.find('\0'), text.size()));
  size_t position = 0;
  bool utf8 = false;
  if (text.starts_with(kUtf8Signature)) {
    position = 3;
    utf8 = true;
  } else {
    // Without a signature, the whole text, header included, must be valid UTF-8; otherwise its
    // string fields are converted from the code page. Plain ASCII passes as UTF-8.
    utf8 = IsValidUtf8(std::string(text).c_str());
  }
  GameDataCursor.utf8 = utf8;
  // The header line is skipped whatever it holds; without a line feed nothing follows it.
  const size_t headerEnd = text.find('\n', position);
  // Parse compares the finished rows with the limit for equality after each row, so a limit below
  // 1 would never stop it.
  if (headerEnd == std::string_view::npos || rowCount < 1) return 0;
  CsvRowParser parser(database, type, firstRow, store, utf8);
  return parser.Parse(text, headerEnd + 1, rowCount);
}
