#pragma once

// A map made in the editor: a header that names the map, its tileset and its size, three layers
// of chip numbers, and the map's events with all their pages.
//
// Map file (little-endian): a 20-byte header (seeds at 0, 3, 9; check byte 2; "ZORVM" at 10 when
// plain; 'U' at 16 for UTF-8), an unused i32, the version byte 0x65 or 0x66, the name, tileset,
// width, height and event count, then either -1 (no layer data) or 3 x width x height i32 cells
// (layer, then x, then y), the event records and an end byte.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/data/map_event.h"
#include "engine/data/map_layer.h"

struct MapHeader {
  std::string name;
  std::wstring nameWide;  // not filled by the reader
  int32_t tileset = 0;
  int32_t width = 20;  // in tiles
  int32_t height = 15;
  int32_t eventCount = 0;  // as stored in the file

  MapHeader();
  ~MapHeader();
};

// The value of every cell after sizing (an empty autotile).
inline constexpr int32_t kEmptyMapCell = 100000;
inline constexpr int32_t kMapLayerCount = 3;
// Cells of one layer: the most any map may have, and the most a file without layer data may ask
// for (a file with layer data must hold every cell).
inline constexpr int64_t kMaxMapCells = int64_t{1} << 24;
inline constexpr int64_t kMaxCellsWithoutLayerData = int64_t{1} << 22;
// The longest side, so that a map of height 0 cannot ask for millions of empty columns.
inline constexpr int32_t kMaxMapSide = 100000;

struct MapData {
  MapHeader header;
  // [layer][x][y] chip numbers.
  std::vector<MapLayer> layers;
  std::vector<MapEvent> events;  // ascending ID after a load; equal IDs in file order

  MapData();
  ~MapData();
};

// Sizes the layers to 3 x width x height with every cell kEmptyMapCell. False (and no layers)
// for a negative size, a side beyond kMaxMapSide or more cells than kMaxMapCells.
bool ResetMapLayers(MapData& map);

// Reads the map file named relative to DataFolderPath. False after a message box when the file
// does not open (the map is unchanged), or is not a map file or is damaged (the map is left
// cleared).
bool LoadMapFile(MapData& map, const std::string& fileName);

// Index of the first event with that ID, or -1.
int32_t FindMapEventIndex(const MapData& map, int32_t eventId);
