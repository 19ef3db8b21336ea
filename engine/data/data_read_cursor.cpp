/*
 * Turns a data file into one byte image and hands out its contents through a moving,
 * bounds-checked position. Every consuming read asks Take first, and a refused Take is sticky:
 * later reads give zeros or empty results until SetImage installs another image. BeginDataFile
 * reads the plain header, unscrambles the body in place and leaves the position at its start.
 * VerifyDataFileSum sums from there to the current position, so it has to run when the records
 * have been read and before ReleaseImage.
 */
#include "engine/data/data_read_cursor.h"

#include <cstring>

#include "engine/data/data_file_scrambler.h"
#include "engine/data/text_conversion.h"
#include "media/base/file_stream.h"
#include "media/base/handle.h"

int32_t GameEditorVersion = 0;
DataReadCursor GameDataCursor;

const char* CurrentDataLocale() {
  return CharsetIndex >= 0 && CharsetIndex < kLocaleTableSize ? LocaleTable[CharsetIndex] : LocaleTable[1];
}

namespace {

struct HeaderLayout {
  int32_t size;
  int32_t seedPositions[3];
  int32_t checkPosition;  // -1: none
  int32_t utf8Position;
};

HeaderLayout LayoutOf(DataFileKind kind) {
  switch (kind) {
    case DataFileKind::Map:
      return {20, {0, 3, 9}, 2, 16};
    case DataFileKind::GameDat:
      return {10, {0, 8, 6}, -1, 9};
    case DataFileKind::CommonEvents:
    case DataFileKind::Database:
    case DataFileKind::TileSets:
      break;
  }
  return {10, {0, 3, 9}, 2, 6};
}

// Reads up to byte 14 for a map and up to byte 8 for the other kinds, so the caller must already
// have checked that the whole header is there.
bool HasFormatLetters(DataFileKind kind, const uint8_t* header) {
  if (kind == DataFileKind::Map) return std::memcmp(header + 10, "ZORVM", 5) == 0;
  const char fileLetter = kind == DataFileKind::CommonEvents ? 'C' : 'M';
  return header[1] == 'Z' && header[4] == 'O' && header[5] == 'R' && header[7] == 'V' &&
         header[8] == fileLetter;
}

}  // namespace

namespace {

// Closes the file however the load ends: the image of a large file may not find its memory.
class OpenFile {
 public:
  explicit OpenFile(const std::string& path) : handle_(DiVod::File_OpenRead(path.c_str(), 0)) {}
  ~OpenFile() {
    if (handle_ != 0) DiVod::Handle_Delete(handle_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  DiVod::HandleId handle() const { return handle_; }

 private:
  DiVod::HandleId handle_;
};

}  // namespace

bool DataReadCursor::LoadImage(const std::string& path) {
  const OpenFile file(path);
  if (file.handle() == 0) return false;
  const int64_t size = DiVod::File_GetSizeByPath(path.c_str());
  // A size of zero or less, or one that does not fit the int32 position, gives an empty image. The
  // load still returns true, and the file is refused later, when BeginDataFile cannot take its
  // header.
  std::vector<uint8_t> bytes(static_cast<size_t>(size > 0 && size < INT32_MAX ? size : 0), 0);
  if (!bytes.empty()) {
    const int64_t read = DiVod::File_ReadData(bytes.data(), bytes.size(), file.handle());
    // A short read leaves zeros, as the block was zero-filled; the loader then meets them.
    if (read < 0) bytes.assign(bytes.size(), 0);
  }
  SetImage(std::move(bytes));
  return true;
}

void DataReadCursor::SetImage(std::vector<uint8_t> bytes) {
  image = std::move(bytes);
  position = 0;
  failed = false;
  utf8 = false;
}

void DataReadCursor::ReleaseImage() {
  // Swapping with an empty vector gives the memory back, which clear() would not do. `failed`
  // keeps its value, so it can still be tested after the release.
  std::vector<uint8_t>().swap(image);
  position = 0;
}

bool DataReadCursor::Take(int32_t count) {
  // On success the position stays put and the caller advances it. On failure it jumps to the end,
  // so Remaining() becomes 0. The negative test matters because lengths come straight from the
  // file.
  if (failed || count < 0 || count > Remaining()) {
    failed = true;
    position = Size();
    return false;
  }
  return true;
}

uint8_t DataReadCursor::ReadByte() {
  if (!Take(1)) return 0;
  return image[static_cast<size_t>(position++)];
}

int32_t DataReadCursor::PeekInt32() {
  // Unlike ReadInt32, a peek with fewer than four bytes left gives 0 without setting `failed`.
  if (failed || Remaining() < 4) return 0;
  const uint8_t* bytes = image.data() + position;
  return static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
                              (static_cast<uint32_t>(bytes[2]) << 16) |
                              (static_cast<uint32_t>(bytes[3]) << 24));
}

int32_t DataReadCursor::ReadInt32() {
  if (!Take(4)) return 0;
  const int32_t value = PeekInt32();
  position += 4;
  return value;
}

std::vector<uint8_t> DataReadCursor::ReadBytes(int32_t count) {
  if (!Take(count)) return {};
  std::vector<uint8_t> bytes(image.begin() + position, image.begin() + position + count);
  position += count;
  return bytes;
}

void DataReadCursor::Skip(int32_t count) {
  if (Take(count)) position += count;
}

std::string DataReadCursor::ReadRawText(int32_t count) {
  if (!Take(count)) return {};
  const char* start = reinterpret_cast<const char*>(image.data() + position);
  position += count;
  // The position has already moved by the full count, even if the text is shorter: five bytes
  // holding "AB" and three zeros give "AB" and consume five.
  return std::string(start, strnlen(start, static_cast<size_t>(count)));
}

std::string DataReadCursor::ReadStringBytes(int32_t length) {
  std::string raw = ReadRawText(length);
  if (utf8 || raw.empty()) return raw;
  return CodePageToUtf8(raw, nullptr, CurrentDataLocale());
}

std::string DataReadCursor::ReadString() { return ReadStringBytes(ReadInt32()); }

bool DataReadCursor::CountFits(int32_t count, int32_t minBytesEach) {
  // The product is formed in 64 bits, because a damaged count such as 1,000,000,000 with 8 bytes
  // each would overflow 32 bits and could appear to fit.
  if (failed || count < 0 || static_cast<int64_t>(count) * minBytesEach > Remaining()) {
    failed = true;
    return false;
  }
  return true;
}

DataFileHeader DataReadCursor::BeginDataFile(DataFileKind kind, const std::string& fileName) {
  const HeaderLayout layout = LayoutOf(kind);
  DataFileHeader header;
  header.kind = kind;
  header.bodyStart = layout.size;
  header.hasCheckByte = layout.checkPosition >= 0;
  position = 0;
  if (!Take(layout.size)) return header;
  const uint8_t* bytes = image.data();
  for (int k = 0; k < 3; ++k) header.seeds[static_cast<size_t>(k)] = bytes[layout.seedPositions[k]];
  if (header.hasCheckByte) header.checkByte = bytes[layout.checkPosition];
  header.plain = HasFormatLetters(kind, bytes);
  header.utf8 = bytes[layout.utf8Position] == 'U';
  position = layout.size;
  if (!header.plain) {
    uint8_t unusedCheck = 0;
    // Mode 0 neither computes nor compares the sum; that waits until the loader knows where the
    // body ends.
    DescrambleDataFile(image, layout.size, Size(), 3, header.seeds.data(), 0, unusedCheck, fileName);
  }
  utf8 = header.utf8;
  return header;
}

bool DataReadCursor::VerifyDataFileSum(const DataFileHeader& header, const std::string& fileName) {
  if (!header.hasCheckByte || !header.AnySeed()) return true;
  uint8_t checkByte = header.checkByte;
  // A seed count of 0 runs no pass, as the body is already unscrambled, and the positive mode only
  // compares the sum.
  return DescrambleDataFile(image, header.bodyStart, position, 0, nullptr, 3, checkByte, fileName);
}
