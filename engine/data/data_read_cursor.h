#pragma once

// The outer form shared by the editor's data files (a short header, then a body of little-endian
// records, stored plain or scrambled) and the one reading state all data loaders share. Loaders
// run one at a time on the main thread:
//   LoadImage, BeginDataFile, read the records, VerifyDataFileSum, ReleaseImage.
// Reads never pass the end of the image: a read that would sets `failed` and gives zeros or an
// empty text, and the loader then refuses the file as damaged.

#include <array>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

// Locale texts that name the code page of data-file texts without the UTF-8 flag, indexed by
// CharsetIndex; the code page is the number after the dot.
inline constexpr int32_t kLocaleTableSize = 7;
extern const char* const LocaleTable[kLocaleTableSize];

// The character set of the game's data, 1 until Game.dat has been read.
extern int32_t CharsetIndex;

// The editor version (number 21) of the last Game.dat read; 0 until then.
extern int32_t GameEditorVersion;

// LocaleTable[CharsetIndex]; an index outside the table (a damaged Game.dat) gives entry 1.
const char* CurrentDataLocale();

// The three seed bytes of a header, in pass order.
using ScrambleSeed = std::array<uint8_t, 3>;

enum class DataFileKind { Map, CommonEvents, Database, TileSets, GameDat };

struct DataFileHeader {
  DataFileKind kind = DataFileKind::Database;
  ScrambleSeed seeds{};
  uint8_t checkByte = 0;
  bool hasCheckByte = false;
  bool plain = false;  // the format letters are in place: the body is stored as is
  bool utf8 = false;
  int32_t bodyStart = 0;

  bool AnySeed() const { return seeds[0] != 0 || seeds[1] != 0 || seeds[2] != 0; }
};

class DataReadCursor {
 public:
  int32_t position = 0;
  std::vector<uint8_t> image;
  bool utf8 = false;  // texts of this file are UTF-8 and are not converted
  bool failed = false;

  // Reads the whole file through the media library's file layer (folders or archives); position
  // 0. False when the file does not open (nothing changes then).
  bool LoadImage(const std::string& path);
  // Takes bytes already in memory as the image (files read another way, tests).
  void SetImage(std::vector<uint8_t> bytes);
  void ReleaseImage();

  int32_t Size() const { return static_cast<int32_t>(image.size()); }
  int32_t Remaining() const { return position < Size() ? Size() - position : 0; }

  uint8_t ReadByte();
  int32_t ReadInt32();
  int32_t PeekInt32();
  std::vector<uint8_t> ReadBytes(int32_t count);
  void Skip(int32_t count);
  // count bytes taken up to their first zero, never converted.
  std::string ReadRawText(int32_t count);
  // An i32 length including the terminator, then the bytes; converted from the game's code page
  // unless the file is UTF-8. The result ends at the first zero byte.
  std::string ReadString();
  // The text part of ReadString for a length already read.
  std::string ReadStringBytes(int32_t length);

  // False (and failed set) unless count items of at least minBytesEach bytes can still follow:
  // tested before a count from the file sizes anything.
  bool CountFits(int32_t count, int32_t minBytesEach);

  // Reads the header of a file of that kind, descrambles the body when the format letters are not
  // in place, and sets the UTF-8 flag; the position is then the start of the body. An image too
  // short for the header sets failed.
  DataFileHeader BeginDataFile(DataFileKind kind, const std::string& fileName);
  // The closing sum over the body bytes consumed so far, for kinds with a check byte whose seeds
  // are not all zero. False when the tamper reaction ran (and the exit seam returned).
  bool VerifyDataFileSum(const DataFileHeader& header, const std::string& fileName);

 private:
  bool Take(int32_t count);
};

extern DataReadCursor GameDataCursor;

// Runs a loader. Memory running out while a file is read (one that claims more than there is) must
// not end the game: the data image is released and `damaged` reports the file and gives the
// loader's result for a file that cannot be read.
template <typename Load, typename Damaged>
auto GuardedLoad(Load load, Damaged damaged) -> decltype(load()) {
  try {
    return load();
  } catch (const std::bad_alloc&) {
    GameDataCursor.ReleaseImage();
    return damaged();
  }
}
