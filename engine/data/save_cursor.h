#pragma once

// The save-data stream shared by every save block writer and reader: the whole file image, the
// position in it and the state of the running write or read. Integers are little-endian. Writers run twice, first measuring (only the position advances),
// then storing. Readers check position + width against the size and set readError instead of
// reading past it.

#include <cstdint>
#include <string>
#include <vector>

class SaveCursor {
 public:
  static constexpr int16_t kCurrentFormatVersion = 139;
  // A 16-bit string's count is read signed: at most this much text fits.
  static constexpr int32_t kLongestString16 = 32766;
  // The longest text code a cut looks back for ("\\" and a bracketed number).
  static constexpr size_t kLongestTextCode = 16;

  std::vector<uint8_t> buffer;
  int32_t position = 0;
  int32_t size = 0;
  int32_t measuring = 0;
  uint8_t readError = 0;
  int32_t lastWidth = 0;
  int16_t formatVersion = kCurrentFormatVersion;
  int32_t utf8Strings = 1;
  uint8_t databaseInSave = 0;

  // Starts a pass: a measuring pass (measure true) or a writing pass into a buffer of the size
  // the measuring pass found.
  void BeginWrite(bool measure);
  // Starts reading the given bytes from position 0.
  void BeginRead(std::vector<uint8_t> data);

  void WriteByte(uint8_t value);
  void WriteInt16(int16_t value);
  void WriteInt32(int32_t value);
  void WriteBytes(const void* data, int32_t count);
  // count int32 items at once (the map layers): the same bytes as count WriteInt32 calls.
  void WriteInt32s(const int32_t* values, int32_t count);
  // Count (text length + 1) as int16 or int32, then the text and its zero. A 16-bit string is
  // cut to what fits, at a character and text-code boundary, and the cut reported in test play.
  void WriteString16(const std::string& text);
  void WriteString32(const std::string& text);

  bool ReadByte(uint8_t& value);
  bool ReadInt16(int16_t& value);
  bool ReadInt32(int32_t& value);
  bool ReadBytes(int32_t count, std::vector<uint8_t>& out);
  // count int32 items at once; false (readError set, nothing stored) when they are not all there.
  bool ReadInt32s(int32_t* values, int32_t count);
  // Whether count records of at least recordBytes each can still be in the data; a count the bytes
  // cannot hold (or a negative one) sets readError like any read past the end.
  bool CountFits(int64_t count, int64_t recordBytes);
  // Texts of a save in the game's code page are converted to UTF-8, text codes kept.
  bool ReadString16(std::string& text);
  bool ReadString32(std::string& text);

  // The bytes of text a 16-bit string keeps.
  static size_t String16Length(const std::string& text);

 private:
  void Store(const void* data, int32_t count);
  // False (and readError set) when count bytes are not there.
  bool Available(int32_t count);
  bool ReadStringBody(int32_t count, std::string& text);
};

extern SaveCursor GameSaveCursor;
