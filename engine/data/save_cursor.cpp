/*
 * Moves integers, byte runs and strings between the game's state and one in-memory save image. A
 * save takes two passes: BeginWrite(true) and all the writes, then BeginWrite(false) and the same
 * writes again, with the position reached by the first pass becoming the buffer size. Every write
 * ends in Store. Reads ask Available first, and a refused read does not move the position;
 * readError then stays set here until the next BeginWrite or BeginRead.
 */
#include "engine/data/save_cursor.h"

#include <bit>
#include <climits>
#include <cstring>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/data_read_cursor.h"
#include "engine/data/engine_utilities.h"
#include "engine/data/text_conversion.h"
#include "engine/state/engine_globals.h"
#include "engine/state/error_report.h"

SaveCursor GameSaveCursor;

void SaveCursor::BeginWrite(bool measure) {
  if (!measure) {
    // Exactly the measured length, zero-filled.
    size = position > 0 ? position : 0;
    buffer.assign(static_cast<size_t>(size), 0);
  }
  // Reset only after the size was taken from it: a measuring pass that ends at 120 gives a
  // 120-byte buffer, filled from 0.
  position = 0;
  measuring = measure ? 1 : 0;
  readError = 0;
  formatVersion = kCurrentFormatVersion;
}

// utf8Strings and formatVersion keep their values, and ReadStringBody depends on the former, so it
// must be right before the first string is read.
void SaveCursor::BeginRead(std::vector<uint8_t> data) {
  buffer = std::move(data);
  size = static_cast<int32_t>(buffer.size());
  position = 0;
  measuring = 0;
  readError = 0;
}

void SaveCursor::Store(const void* data, int32_t count) {
  if (count <= 0) return;
  if (measuring == 0) {
    // The measuring pass sized the buffer; growing here keeps a writer that differs between
    // the passes from writing past it.
    const size_t end = static_cast<size_t>(position) + static_cast<size_t>(count);
    if (end > buffer.size()) buffer.resize(end);
    std::memcpy(buffer.data() + position, data, static_cast<size_t>(count));
  }
  position += count;
}

void SaveCursor::WriteByte(uint8_t value) { Store(&value, 1); }

void SaveCursor::WriteInt16(int16_t value) {
  // The shift works on the unsigned value, so -2 is stored as FE FF.
  const uint8_t bytes[2] = {static_cast<uint8_t>(value),
                            static_cast<uint8_t>(static_cast<uint16_t>(value) >> 8)};
  Store(bytes, 2);
}

void SaveCursor::WriteInt32(int32_t value) {
  const uint32_t bits = static_cast<uint32_t>(value);
  const uint8_t bytes[4] = {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
                            static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24)};
  Store(bytes, 4);
}

void SaveCursor::WriteBytes(const void* data, int32_t count) { Store(data, count); }

// The items are stored little-endian, as the processors the player runs on hold them.
static_assert(std::endian::native == std::endian::little);

void SaveCursor::WriteInt32s(const int32_t* values, int32_t count) {
  if (count > 0) Store(values, count * 4);
}

bool SaveCursor::ReadInt32s(int32_t* values, int32_t count) {
  // The upper limit is tested before count * 4 is computed, so the product cannot overflow.
  if (count < 0 || count > INT32_MAX / 4 || !Available(count * 4)) {
    readError = 1;
    return false;
  }
  if (count > 0) std::memcpy(values, buffer.data() + position, static_cast<size_t>(count) * 4);
  position += count * 4;
  lastWidth = 4;
  return true;
}

void SaveCursor::WriteString16(const std::string& text) {
  const size_t kept = String16Length(text);
  // Every writer runs twice per save; reporting only while measuring shows the box once.
  if (kept < text.size() && measuring != 0 && TestPlayFlag != 0) {
    ShowErrorBox(GetMessageText(L"[セーブ処理] 文字列が長すぎるため、途中までを保存しました"),
                 FormatText("%d / %d", static_cast<int>(kept), static_cast<int>(text.size())), "");
  }
  // At most 32766 + 1 = 32767, the largest int16, so the narrowing below loses nothing.
  const int32_t count = static_cast<int32_t>(kept) + 1;
  WriteInt16(static_cast<int16_t>(count));
  Store(text.data(), static_cast<int32_t>(kept));
  WriteByte(0);
}

size_t SaveCursor::String16Length(const std::string& text) {
  if (text.size() <= static_cast<size_t>(kLongestString16)) return text.size();
  size_t cut = static_cast<size_t>(kLongestString16);
  // Never inside a character: back to the first byte of the one the cut would split.
  while (cut > 0 && (static_cast<uint8_t>(text[cut]) & 0xC0) == 0x80) --cut;
  // Never inside a text code such as "\c[12]": back to its backslash when its bracket is open.
  const size_t backslash = text.rfind('\\', cut == 0 ? 0 : cut - 1);
  // If the cut falls after "\c[1" of "\c[12]", the backslash is 4 bytes back and its bracket is
  // open, so the whole code is dropped. A backslash more than 16 bytes back is ignored.
  if (backslash != std::string::npos && cut - backslash <= kLongestTextCode) {
    const std::string_view code(text.data() + backslash, cut - backslash);
    const size_t open = code.find('[');
    if (open != std::string_view::npos && code.find(']', open) == std::string_view::npos) cut = backslash;
  }
  return cut;
}

void SaveCursor::WriteString32(const std::string& text) {
  const int32_t count = static_cast<int32_t>(text.size()) + 1;
  WriteInt32(count);
  // The count takes in the zero that c_str() supplies.
  Store(text.c_str(), count);
}

bool SaveCursor::Available(int32_t count) {
  // Added in 64 bits, so a large count cannot wrap past the test. Both size and the buffer's real
  // length must hold the bytes.
  if (count < 0 || position < 0 || static_cast<int64_t>(position) + count > size ||
      static_cast<int64_t>(position) + count > static_cast<int64_t>(buffer.size())) {
    readError = 1;
    return false;
  }
  return true;
}

bool SaveCursor::ReadByte(uint8_t& value) {
  if (!Available(1)) return false;
  value = buffer[static_cast<size_t>(position)];
  position += 1;
  lastWidth = 1;
  return true;
}

bool SaveCursor::ReadInt16(int16_t& value) {
  if (!Available(2)) return false;
  const uint8_t* bytes = buffer.data() + position;
  value = static_cast<int16_t>(static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)));
  position += 2;
  lastWidth = 2;
  return true;
}

bool SaveCursor::ReadInt32(int32_t& value) {
  if (!Available(4)) return false;
  const uint8_t* bytes = buffer.data() + position;
  value =
      static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
                           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24));
  position += 4;
  lastWidth = 4;
  return true;
}

bool SaveCursor::ReadBytes(int32_t count, std::vector<uint8_t>& out) {
  if (!Available(count)) return false;
  out.assign(buffer.begin() + position, buffer.begin() + position + count);
  position += count;
  lastWidth = count;
  return true;
}

// The count includes the zero, so 0 is refused even for an empty text. The text ends at the first
// zero, but the position moves over all count bytes, which keeps the next field aligned.
bool SaveCursor::ReadStringBody(int32_t count, std::string& text) {
  if (count < 1 || !Available(count)) {
    readError = 1;
    return false;
  }
  const char* start = reinterpret_cast<const char*>(buffer.data() + position);
  std::string raw(start, strnlen(start, static_cast<size_t>(count)));
  position += count;
  lastWidth = count;
  text = utf8Strings != 0 ? std::move(raw) : CodePageToUtf8KeepCodes(raw, CurrentDataLocale());
  return true;
}

bool SaveCursor::ReadString16(std::string& text) {
  int16_t count = 0;
  return ReadInt16(count) && ReadStringBody(count, text);
}

bool SaveCursor::ReadString32(std::string& text) {
  int32_t count = 0;
  return ReadInt32(count) && ReadStringBody(count, text);
}

// With size 100 and position 40, 15 records of 4 bytes fit (60 bytes) and 16 do not. Only the test
// is made; the position stays.
bool SaveCursor::CountFits(int64_t count, int64_t recordBytes) {
  if (count >= 0 && count * recordBytes <= int64_t{size} - position) return true;
  readError = 1;
  return false;
}
