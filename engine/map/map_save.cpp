#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/map_data.h"
#include "engine/data/save_cursor.h"
#include "engine/map/current_map.h"
#include "engine/state/error_report.h"
#include "engine/state/runtime_state.h"
#include "engine/state/system_state.h"

// The current map's save block: what event commands may have changed about the map (scroll,
// layers, image names, attributes, the events' character blocks, the zoom), not the map file.
// Older formats lack the size and layers (below 105), hold fewer image names (below 115 and
// 138), store attributes as bytes (up to 99) and have no zoom (below 114).

namespace {

constexpr int16_t kFormatWithAttributeInts = 100;
constexpr int16_t kFormatWithLayers = 105;
constexpr int16_t kFormatWithZoom = 114;
constexpr int16_t kFormatWithFifteenNames = 115;
constexpr int16_t kFormatWithAllNames = 138;
constexpr int32_t kNoLayersSaved = -1;
constexpr size_t kSavedImageNames = 31;
// Attributes 16 to 31 came with format 138; older lists get them as zeros.
constexpr size_t kAttributesBeforeGap = 16;
constexpr size_t kAttributeGap = 16;
// The smallest character block: ID, x, y, height, erased flag, tile, an empty name and the
// fixed items after it come to well over this.
constexpr int64_t kSmallestCharacterBlock = 20;

// What a map block of a format holds, the one list that the reader and the filling in of an older
// block's missing parts both follow.
struct MapBlockParts {
  bool sizeAndLayers;  // else the map file's
  size_t imageNames;   // the first this many autotile names; the rest are the tile set's
  bool attributeInts;  // else one byte an attribute
  bool allAttributes;  // else attributes 16 to 31 are missing (zeros)
  bool ownTileSet;     // else the tile set and its attributes are the map file's
  bool zoom;
};

MapBlockParts PartsOfFormat(int16_t format) {
  return MapBlockParts{
      .sizeAndLayers = format >= kFormatWithLayers,
      .imageNames = format < kFormatWithFifteenNames ? 7
                    : format < kFormatWithAllNames   ? 15
                                                     : kSavedImageNames,
      .attributeInts = format >= kFormatWithAttributeInts,
      .allAttributes = format >= kFormatWithAllNames,
      .ownTileSet = format >= kFormatWithFifteenNames,
      .zoom = format >= kFormatWithZoom,
  };
}

bool ReadZoom(SaveCursor& cursor, MapZoomState& zoom) {
  int32_t* const values[] = {&zoom.targetCentreX, &zoom.startCentreX, &zoom.targetCentreY, &zoom.startCentreY,
                             &zoom.targetPercent, &zoom.startPercent, &zoom.duration,      &zoom.framesLeft,
                             &zoom.centreX,       &zoom.centreY,      &zoom.percent};
  for (int32_t* value : values) {
    if (!cursor.ReadInt32(*value)) return false;
  }
  return true;
}

void WriteZoom(SaveCursor& cursor, const MapZoomState& zoom) {
  for (const int32_t value :
       {zoom.targetCentreX, zoom.startCentreX, zoom.targetCentreY, zoom.startCentreY, zoom.targetPercent,
        zoom.startPercent, zoom.duration, zoom.framesLeft, zoom.centreX, zoom.centreY, zoom.percent}) {
    cursor.WriteInt32(value);
  }
}

bool ReadIntList(SaveCursor& cursor, std::vector<int32_t>& list) {
  int32_t count = 0;
  if (!cursor.ReadInt32(count) || !cursor.CountFits(count, 4)) return false;
  list.assign(static_cast<size_t>(count), 0);
  for (int32_t& value : list) {
    if (!cursor.ReadInt32(value)) return false;
  }
  return true;
}

void WriteIntList(SaveCursor& cursor, const std::vector<int32_t>& list) {
  cursor.WriteInt32(static_cast<int32_t>(list.size()));
  for (const int32_t value : list) cursor.WriteInt32(value);
}

// Reads the next int32 only when it is value.
bool ConsumeIf(SaveCursor& cursor, int32_t value) {
  const int32_t start = cursor.position;
  int32_t next = 0;
  if (!cursor.ReadInt32(next)) return false;
  if (next == value) return true;
  cursor.position = start;
  return false;
}

}  // namespace

bool CurrentMap::SaveCurrentMap() const { return SaveCurrentMap(GameSystemState.mapTilesNotSaved != 0); }

bool CurrentMap::SaveCurrentMap(bool layersLeftOut) const {
  SaveCursor& cursor = GameSaveCursor;
  cursor.WriteInt32(mapId);
  cursor.WriteInt32(scrollX);
  cursor.WriteInt32(scrollY);
  const int32_t width = GetMapWidth();
  const int32_t height = GetMapHeight();
  cursor.WriteInt32(width);
  cursor.WriteInt32(height);
  if (layersLeftOut) {
    cursor.WriteInt32(kNoLayersSaved);
  } else {
    for (int32_t layer = 0; layer < kMapLayerCount; ++layer) {
      // A layer of the map's size goes as one block; any other is written cell by cell.
      const auto& layers = mapData.layers;
      if (static_cast<size_t>(layer) < layers.size() && width > 0 && height > 0 &&
          layers[static_cast<size_t>(layer)].width() == static_cast<size_t>(width) &&
          layers[static_cast<size_t>(layer)].height() == static_cast<size_t>(height)) {
        cursor.WriteInt32s(layers[static_cast<size_t>(layer)][0].data(), width * height);
        continue;
      }
      for (int32_t column = 0; column < width; ++column) {
        for (int32_t row = 0; row < height; ++row) cursor.WriteInt32(LayerCell(layer, column, row));
      }
    }
  }
  cursor.WriteString32(baseImageName);
  for (size_t i = 0; i < kSavedImageNames; ++i) cursor.WriteString32(autotileImageNames[i]);
  WriteIntList(cursor, tileAttributes);
  cursor.WriteInt32(static_cast<int32_t>(events.size()));
  for (const Game_Event& event : events) event.SaveCharacter();
  WriteZoom(cursor, zoom);
  WriteIntList(cursor, extraValues);
  return true;
}

int32_t CurrentMap::LayerCell(int32_t layer, int32_t column, int32_t row) const {
  const auto& layers = mapData.layers;
  if (layer < 0 || static_cast<size_t>(layer) >= layers.size()) return 0;
  const auto& columns = layers[static_cast<size_t>(layer)];
  if (column < 0 || static_cast<size_t>(column) >= columns.size()) return 0;
  const auto& cells = columns[static_cast<size_t>(column)];
  if (row < 0 || static_cast<size_t>(row) >= cells.size()) return 0;
  return cells[static_cast<size_t>(row)];
}

bool CurrentMap::LoadSavedLayers(bool reload) {
  SaveCursor& cursor = GameSaveCursor;
  int32_t width = 0;
  int32_t height = 0;
  if (!cursor.ReadInt32(width) || !cursor.ReadInt32(height)) return false;
  const int64_t cells = int64_t{width} * height;
  const bool withoutLayers = ConsumeIf(cursor, kNoLayersSaved);
  if (cursor.readError != 0) return false;
  const int64_t limit = withoutLayers ? kMaxCellsWithoutLayerData : kMaxMapCells;
  const bool sizeFits =
      width >= 0 && height >= 0 && width <= kMaxMapSide && height <= kMaxMapSide && cells <= limit;
  if (!sizeFits || (!withoutLayers && !cursor.CountFits(cells * kMapLayerCount, 4))) {
    cursor.readError = 1;
    return false;
  }
  mapData.header.width = width;
  mapData.header.height = height;
  mapData.layers.assign(kMapLayerCount, MapLayer(static_cast<size_t>(width), static_cast<size_t>(height), 0));
  // Only a load into the running game has its layers read again from the map file.
  if (reload) GameRuntimeState.layersReread = withoutLayers;
  if (withoutLayers || width == 0 || height == 0) return true;
  // Each layer is one block of columns, as the file holds it.
  for (MapLayer& layer : mapData.layers) {
    if (!cursor.ReadInt32s(layer[0].data(), width * height)) return false;
  }
  return true;
}

bool CurrentMap::LoadSavedAttributes() {
  SaveCursor& cursor = GameSaveCursor;
  const MapBlockParts parts = PartsOfFormat(cursor.formatVersion);
  int32_t count = 0;
  const bool bytes = !parts.attributeInts;
  if (!cursor.ReadInt32(count) || !cursor.CountFits(count, bytes ? 1 : 4)) return false;
  tileAttributes.assign(static_cast<size_t>(count), 0);
  for (int32_t& value : tileAttributes) {
    if (bytes) {
      uint8_t byte = 0;
      if (!cursor.ReadByte(byte)) return false;
      value = byte;
    } else if (!cursor.ReadInt32(value)) {
      return false;
    }
  }
  if (tileAttributes.size() > kAttributesBeforeGap && !parts.allAttributes) {
    tileAttributes.insert(tileAttributes.begin() + kAttributesBeforeGap, kAttributeGap, 0);
  }
  return true;
}

bool CurrentMap::LoadSavedEvents(bool reload) {
  SaveCursor& cursor = GameSaveCursor;
  int32_t count = 0;
  if (!cursor.ReadInt32(count) || !cursor.CountFits(count, kSmallestCharacterBlock)) return false;
  if (events.size() < static_cast<size_t>(count)) {
    events.resize(static_cast<size_t>(count));
    if (reload) {
      ShowErrorBox(
          GetMessageText(L"【警告】エディットにより、これから表示しようとしているマップのイベント数が、セーブ"
                         L"時より少なくなっています！"),
          GetMessageText(
              L"安全のため、この後、マップを再移動するなどして、マップの再読み込みを行ってください。"),
          GetMessageText(
              L"このままイベントを起動させると、IDズレや強制終了エラーが発生する可能性があります"));
    }
  }
  for (int32_t i = 0; i < count; ++i) {
    if (!events[static_cast<size_t>(i)].LoadCharacter()) return false;
  }
  return true;
}

void CurrentMap::TakeWhatOldBlockLacked(int16_t blockFormat, const MapData& mapFile,
                                        const TileSetList& tileSets) {
  const MapBlockParts parts = PartsOfFormat(blockFormat);
  if (!parts.sizeAndLayers) {
    mapData.header.width = mapFile.header.width;
    mapData.header.height = mapFile.header.height;
    mapData.layers = mapFile.layers;
  }
  const TileSet& fileTileSet = TileSetOfMapFile(tileSets, mapFile, mapId);
  for (size_t i = parts.imageNames; i < kSavedImageNames; ++i) {
    autotileImageNames[i] = fileTileSet.imageNames[i + 1];
  }
  const int32_t number = mapFile.header.tileset;
  if (!parts.ownTileSet && number >= 0 && static_cast<size_t>(number) < tileSets.size()) {
    tileSet = tileSets[static_cast<size_t>(number)];
    tileAttributes = tileSet.tileAttributes;
  }
  // A load reads the blocks into the events it built from the map's pages; events past those of
  // the file start newly constructed there as here. The running map is another one, so nothing is
  // placed on it.
  const size_t built = std::min(events.size(), mapFile.events.size());
  for (size_t i = 0; i < built; ++i) {
    events[i].TakeItemsBlockLacked(blockFormat, Game_Event::BeforeSavedBlock(mapId, mapFile.events[i]));
  }
}

bool CurrentMap::LoadCurrentMap(bool reload) {
  SaveCursor& cursor = GameSaveCursor;
  const MapBlockParts parts = PartsOfFormat(cursor.formatVersion);
  int32_t savedMapId = 0;
  if (!cursor.ReadInt32(savedMapId)) return false;
  mapId = savedMapId;
  if (reload) LoadMap(savedMapId);
  if (!cursor.ReadInt32(scrollX) || !cursor.ReadInt32(scrollY)) return false;
  if (parts.sizeAndLayers && !LoadSavedLayers(reload)) return false;
  if (!cursor.ReadString32(baseImageName)) return false;
  for (size_t i = 0; i < parts.imageNames; ++i) {
    if (!cursor.ReadString32(autotileImageNames[i])) return false;
  }
  if (!LoadSavedAttributes() || !LoadSavedEvents(reload)) return false;
  if (parts.zoom && !ReadZoom(cursor, zoom)) return false;
  if (!ReadIntList(cursor, extraValues)) return false;
  if (!parts.ownTileSet) {
    const int32_t number = mapData.header.tileset;
    if (number >= 0 && static_cast<size_t>(number) < tileSets.size()) {
      tileSet = tileSets[static_cast<size_t>(number)];
      tileAttributes = tileSet.tileAttributes;
    }
  }
  return true;
}
