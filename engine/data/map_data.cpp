/*
 * Loads a map file into a MapData: header, tile layers, then events with their pages. LoadMapFile
 * runs LoadMapFileUnguarded inside GuardedLoad; that loads the image into the shared cursor, has
 * ReadMapBody walk it in file order, checks the sum and releases the image. Each size or count
 * from the file is tested against a limit or the bytes left before memory is taken for it. A map
 * whose body proves damaged is emptied, so callers do not see a half-read one.
 */
#include "engine/data/map_data.h"

#include <algorithm>
#include <utility>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/data_read_cursor.h"
#include "engine/data/engine_utilities.h"
#include "engine/data/system_calls.h"
#include "engine/data/text_conversion.h"
#include "engine/state/engine_globals.h"
#include "media/base/message_box.h"

namespace {

constexpr uint8_t kMapVersionOld = 0x65;
constexpr uint8_t kMapVersionCurrent = 0x66;
constexpr int32_t kNoLayerData = -1;
// Separators, skipped i32, ID, name length, x, y, page count, extra count.
constexpr int32_t kSmallestEventBytes = 30;
// Separators, graphic, name length, look bytes, conditions, route, counts and one command.
constexpr int32_t kSmallestPageBytes = 73;

void ShowMapMessage(const std::string& text, const wchar_t* caption, unsigned int type) {
  const std::wstring wideText = Utf8ToWide(text);
  DiVod::ShowMessageBoxW(nullptr, wideText.c_str(), caption, type);
}

void ReportDamagedMap(const std::string& fileName) {
  ShowMapMessage(
      FormatText(
          GetMessageText(L"エラー：マップデータ %s が破損しているか、\r\nマップファイル形式ではありません。"),
          fileName.c_str()),
      GetMessageTextW(L"マップ移動エラー"), kMessageBoxOk);
}

// Leaves no layers at all, unlike the MapData constructor, which has ResetMapLayers build them
// from the header's size.
void ClearMap(MapData& map) {
  map.header = MapHeader();
  map.layers.clear();
  map.events.clear();
}

// Stores the values unchecked; ReadMapBody tests the size and the event count before it relies on
// them.
bool ReadMapHeader(MapHeader& header) {
  DataReadCursor& cursor = GameDataCursor;
  header.name = cursor.ReadString();
  header.tileset = cursor.ReadInt32();
  header.width = cursor.ReadInt32();
  header.height = cursor.ReadInt32();
  header.eventCount = cursor.ReadInt32();
  return !cursor.failed;
}

bool ReadLayers(MapData& map) {
  DataReadCursor& cursor = GameDataCursor;
  // The marker stands where the first cell would be, so a first cell of -1 would be taken for it.
  // Without layer data the cells keep the kEmptyMapCell that ResetMapLayers gave them.
  if (cursor.PeekInt32() == kNoLayerData) {
    cursor.Skip(4);
    return !cursor.failed;
  }
  // The nesting is the file's order: layer by layer, and within a layer column by column. Swapping
  // the loops would scramble the tiles.
  for (auto& layer : map.layers) {
    for (auto& column : layer) {
      for (int32_t& cell : column) cell = cursor.ReadInt32();
    }
  }
  return !cursor.failed;
}

bool ReadMapEvent(MapEvent& event) {
  DataReadCursor& cursor = GameDataCursor;
  cursor.Skip(1);
  if (!ReadMapEventHeader(event)) return false;
  // A count of 0 is accepted and leaves the event with the page it was created with.
  if (event.pageCount < 0 || !cursor.CountFits(event.pageCount, kSmallestPageBytes)) return false;
  for (int32_t page = 0; page < event.pageCount; ++page) {
    if (page > 0) event.pages.emplace_back();  // the new event already holds its first page
    if (!ReadEventPage(event.pages.back())) return false;
  }
  cursor.Skip(1);
  return !cursor.failed;
}

// Moves the newest event toward the front past larger IDs, so equal IDs keep file order.
void SortNewestEvent(std::vector<MapEvent>& events) {
  // One insertion step: the events before the newest are already in order, so IDs 1, 4, 7 followed
  // by 3 take two swaps and give 1, 3, 4, 7. The list must hold at least one event, because size()
  // - 1 wraps on an empty one.
  for (size_t i = events.size() - 1; i > 0 && events[i].id < events[i - 1].id; --i) {
    std::swap(events[i], events[i - 1]);
  }
}

bool ReadMapBody(MapData& map) {
  DataReadCursor& cursor = GameDataCursor;
  cursor.Skip(4);
  const uint8_t version = cursor.ReadByte();
  if (cursor.failed || (version != kMapVersionOld && version != kMapVersionCurrent)) return false;
  if (!ReadMapHeader(map.header)) return false;
  // Multiplied in 64 bits, since two large sides such as 50000 x 50000 exceed a 32-bit integer.
  const int64_t cellsPerLayer = int64_t{map.header.width} * map.header.height;
  // Only peeks, so ReadLayers meets the same value again and consumes it.
  const bool layerDataFollows = cursor.PeekInt32() != kNoLayerData;
  // A file with layer data must hold every cell; one without may not ask for a giant map.
  if (layerDataFollows ? cellsPerLayer * kMapLayerCount > cursor.Remaining() / 4
                       : cellsPerLayer > kMaxCellsWithoutLayerData) {
    return false;
  }
  // Must come before ReadLayers, which fills only cells that exist. It also refuses negative
  // sides, which the test above can let through: -10 x 20 gives -200 cells.
  if (!ResetMapLayers(map)) return false;
  if (!ReadLayers(map)) return false;
  if (!cursor.CountFits(map.header.eventCount, kSmallestEventBytes)) return false;
  for (int32_t i = 0; i < map.header.eventCount; ++i) {
    map.events.emplace_back();
    if (!ReadMapEvent(map.events.back())) return false;
    // Sorted only after the event is read, because its ID comes from the file.
    SortNewestEvent(map.events);
  }
  cursor.Skip(1);
  return !cursor.failed;
}

}  // namespace

MapHeader::MapHeader() : name(GetMessageText(L"なし")) {}
MapHeader::~MapHeader() = default;

MapData::MapData() { ResetMapLayers(*this); }
MapData::~MapData() = default;

bool ResetMapLayers(MapData& map) {
  const int64_t cells = int64_t{map.header.width} * map.header.height;
  // The sides and the area are limited separately, so two sides that are each allowed can still be
  // refused together.
  if (map.header.width < 0 || map.header.height < 0 || map.header.width > kMaxMapSide ||
      map.header.height > kMaxMapSide || cells > kMaxMapCells) {
    // Dropping the old layers keeps a refused size from being paired with cells of an earlier one.
    map.layers.clear();
    return false;
  }
  map.layers.assign(kMapLayerCount, MapLayer(static_cast<size_t>(map.header.width),
                                             static_cast<size_t>(map.header.height), kEmptyMapCell));
  return true;
}

namespace {

bool LoadMapFileUnguarded(MapData& map, const std::string& fileName) {
  DataReadCursor& cursor = GameDataCursor;
  const std::string path = DataFolderPath + fileName;
  if (!cursor.LoadImage(path)) {
    const std::string message =
        fileName.empty()
            ? std::string(GetMessageText(L"マップファイル名が設定されていないマップに移動しようとしました。"))
            : FormatText(GetMessageText(L"マップファイル %s がありません"), fileName.c_str());
    ShowMapMessage(message, GetMessageTextW(L"読み込みエラー"), kMessageBoxOkCancel);
    return false;
  }
  // Done only once the image is loaded, so a missing file leaves the previous map untouched.
  ClearMap(map);
  // The tamper reaction renames the file it names, so it gets the path that was opened.
  const DataFileHeader header = cursor.BeginDataFile(DataFileKind::Map, path);
  if (!ReadMapBody(map)) {
    ClearMap(map);
    cursor.ReleaseImage();
    ReportDamagedMap(fileName);
    return false;
  }
  const bool sumHolds = cursor.VerifyDataFileSum(header, path);
  cursor.ReleaseImage();
  return sumHolds;
}

}  // namespace

bool LoadMapFile(MapData& map, const std::string& fileName) {
  return GuardedLoad([&] { return LoadMapFileUnguarded(map, fileName); },
                     [&] {
                       // The load may have stopped with the map partly filled, so this fallback
                       // empties it and reports it just as for a damaged body.
                       ClearMap(map);
                       ReportDamagedMap(fileName);
                       return false;
                     });
}

// Returns a position in the list, or -1 for an unknown ID. Among equal IDs the one stored first in
// the file is found, because loading keeps their order.
int32_t FindMapEventIndex(const MapData& map, int32_t eventId) {
  const auto found = std::find_if(map.events.begin(), map.events.end(),
                                  [eventId](const MapEvent& event) { return event.id == eventId; });
  return found == map.events.end() ? -1 : static_cast<int32_t>(found - map.events.begin());
}
