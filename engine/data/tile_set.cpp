/*
 * Loads the tilesets of a game from one data file through the shared read cursor. LoadTileSets
 * hands the target list over in a file-level pointer and runs the parser under GuardedLoad. The
 * parser takes the version from the file and stores it in TileSetFileVersion before any record is
 * read, because each record picks its number of image names and the width of its attributes by it.
 * Records of older versions are widened as soon as they are read.
 */
#include "engine/data/tile_set.h"

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/data_read_cursor.h"
#include "engine/data/system_calls.h"
#include "engine/data/system_message_box.h"
#include "engine/state/engine_globals.h"

int32_t TileSetFileVersion = 4;

namespace {

constexpr uint8_t kRecordSeparator = 0xFF;
constexpr uint8_t kClosingByte = 0xCF;
// Version bytes 0xCF to 0xD2 are versions 1 to 4.
constexpr uint8_t kFirstVersionByte = 0xCF;
constexpr int32_t kLastVersion = 4;
// Attribute bits of old files that imply bit 0x200 in the current layout.
constexpr int32_t kOldAttributeBits = 0x10 | 0x100;
constexpr int32_t kImpliedAttributeBit = 0x200;

int32_t ImageSlotsOfVersion(int32_t version) { return version >= 4 ? 32 : version == 3 ? 16 : 8; }

// Name and image names (4 bytes each at least), separator, tag count, gap byte, attribute count.
int32_t MinRecordBytes(int32_t version) { return 4 * (1 + ImageSlotsOfVersion(version)) + 1 + 4 + 1 + 4; }

// Inserts count zero entries at index; a list shorter than index is first filled up to it.
template <typename T>
void InsertEmptySlots(std::vector<T>& list, size_t index, size_t count) {
  // Inserting beyond end() is undefined, so 5 entries with index 8 first grow to 8 and then, with
  // count 8, to 16.
  if (list.size() < index) list.resize(index, 0);
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(index), count, 0);
}

void ReportDamagedTileSetFile() {
  ShowSystemMessageBox(GetMessageText(L"タイルセットデータの読み込みに失敗しました"),
                       GetMessageText(L"ファイル読み込みエラー"), kMessageBoxOkCancel);
}

}  // namespace

TileSet::TileSet() : tileAttributes(kTileSetImageSlots, 0) {
  for (int32_t tile = 0; tile < kTileSetImageSlots; ++tile) tileTags.push_back(static_cast<uint8_t>(tile));
}

bool TileSet::ReadTileSet() {
  DataReadCursor& cursor = GameDataCursor;
  const int32_t version = TileSetFileVersion;
  name = cursor.ReadString();
  const int32_t storedSlots = ImageSlotsOfVersion(version);
  for (int32_t slot = 0; slot < kTileSetImageSlots; ++slot) {
    // Slots the file does not store are cleared, so that a list entry used again keeps no image
    // name of an earlier load.
    imageNames[static_cast<size_t>(slot)] = slot < storedSlots ? cursor.ReadString() : std::string();
  }
  const uint8_t separator = cursor.ReadByte();
  if (cursor.failed) return false;
  // A wrong separator brings up a message but does not stop the reading of the record.
  if (separator != kRecordSeparator) {
    ShowSystemMessageBox(
        GetMessageText(L"タイルセットのロードに失敗しました、ファイル破損の可能性があります"), "",
        kMessageBoxOk);
  }
  const int32_t tagCount = cursor.ReadInt32();
  // The count comes from the file and is checked against the entry size before it sizes a buffer.
  if (!cursor.CountFits(tagCount, 1)) return false;
  tileTags = cursor.ReadBytes(tagCount);
  cursor.Skip(1);
  const int32_t attributeCount = cursor.ReadInt32();
  if (!cursor.CountFits(attributeCount, version == 1 ? 1 : 4)) return false;
  tileAttributes.assign(static_cast<size_t>(attributeCount), 0);
  for (int32_t& attribute : tileAttributes) attribute = version == 1 ? cursor.ReadByte() : cursor.ReadInt32();
  if (cursor.failed) return false;

  if (version < 3) {
    // With version 2, tiles 0 to 7 keep their numbers and old tile 8 moves to 16 here; the version
    // 4 step below then moves it on to 32.
    InsertEmptySlots(tileTags, 8, 8);
    InsertEmptySlots(tileAttributes, 8, 8);
    for (int32_t& attribute : tileAttributes) {
      if ((attribute & kOldAttributeBits) != 0) attribute |= kImpliedAttributeBit;
    }
  }
  if (version < 4) {
    InsertEmptySlots(tileTags, 16, 16);
    InsertEmptySlots(tileAttributes, 16, 16);
  }
  return true;
}

void InitTileSetList(TileSetList& list) { list.assign(1, TileSet()); }

namespace {

// The list being loaded, for the guarded load that takes no arguments.
TileSetList* tileSetsBeingLoaded = nullptr;

void LoadTileSetsUnguarded() {
  TileSetList& list = *tileSetsBeingLoaded;
  const std::string path = DataFolderPath + kTileSetFileName;
  DataReadCursor& cursor = GameDataCursor;
  // From here on every exit releases the image that was loaded.
  if (!cursor.LoadImage(path)) return;
  const DataFileHeader header = cursor.BeginDataFile(DataFileKind::TileSets, path);
  const uint8_t versionByte = cursor.ReadByte();
  // The subtraction is done in int, so a byte below 0xCF gives 0 or less instead of wrapping
  // round, and the range test turns it away.
  const int32_t version = versionByte - kFirstVersionByte + 1;
  if (cursor.failed || version < 1 || version > kLastVersion) {
    cursor.ReleaseImage();
    return;
  }
  TileSetFileVersion = version;
  const int32_t count = cursor.ReadInt32();
  // A version 4 record takes at least 4 * 33 + 10 = 142 bytes, a version 1 record 4 * 9 + 10 = 46.
  if (!cursor.CountFits(count, MinRecordBytes(version))) {
    cursor.ReleaseImage();
    ReportDamagedTileSetFile();
    return;
  }
  list.resize(static_cast<size_t>(count));
  for (TileSet& tileSet : list) {
    // Later records could only be read from a wrong position, so reading stops; the list keeps its
    // new size.
    if (!tileSet.ReadTileSet()) break;
  }
  const uint8_t closingByte = cursor.ReadByte();
  if (cursor.failed || closingByte != kClosingByte) {
    cursor.ReleaseImage();
    ReportDamagedTileSetFile();
    return;
  }
  cursor.VerifyDataFileSum(header, path);
  cursor.ReleaseImage();
}

}  // namespace

void LoadTileSets(TileSetList& list) {
  tileSetsBeingLoaded = &list;
  GuardedLoad(&LoadTileSetsUnguarded, &ReportDamagedTileSetFile);
  tileSetsBeingLoaded = nullptr;
}
