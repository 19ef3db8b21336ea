#pragma once

// The case table of the tile queries, written by tools/map/tile_query_reference.py: per map its
// size, loop flags, whole-tile setting, attributes, tags and layers, then the expected answer of
// every query around it. Shared by the map tests that replay it against a map built from the
// table and against a map loaded from game data.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/data/game_basic_data.h"
#include "engine/map/current_map.h"
#include "tests/support/source_folder.h"

namespace TileQueryTable {

inline std::string TablePath() {
  return TestSupport::SourceFolder() + "\\tests\\fixtures\\map\\tile_queries.txt";
}

struct Query {
  std::string text;  // the table line
  std::string kind;  // pass, point, counter or tag
  std::vector<int32_t> values;
};

// One map of the table with its queries. layers is [layer][x][y].
struct TableMap {
  std::string name;
  int32_t width = 0;
  int32_t height = 0;
  bool loopX = false;
  bool loopY = false;
  bool wholeTile = false;
  bool loaded = true;
  std::vector<int32_t> attributes;
  std::vector<uint8_t> tags;
  std::vector<MapLayer> layers;
  std::vector<Query> queries;
};

inline std::vector<int32_t> Numbers(std::istringstream& line) {
  std::vector<int32_t> values;
  int32_t value = 0;
  while (line >> value) values.push_back(value);
  return values;
}

inline std::vector<TableMap> ReadTable() {
  std::ifstream file(TablePath());
  EXPECT_TRUE(file.is_open()) << TablePath();
  std::vector<TableMap> maps;
  std::string text;
  while (std::getline(file, text)) {
    std::istringstream line(text);
    std::string kind;
    line >> kind;
    if (kind == "map") {
      TableMap map;
      int32_t loopX = 0, loopY = 0, whole = 0, loaded = 0;
      line >> map.name >> map.width >> map.height >> loopX >> loopY >> whole >> loaded;
      map.loopX = loopX != 0;
      map.loopY = loopY != 0;
      map.wholeTile = whole != 0;
      map.loaded = loaded != 0;
      map.layers.resize(kMapLayerCount);
      maps.push_back(std::move(map));
    } else if (maps.empty()) {
      continue;
    } else if (kind == "attributes") {
      maps.back().attributes = Numbers(line);
    } else if (kind == "tags") {
      const std::vector<int32_t> tags = Numbers(line);
      maps.back().tags.assign(tags.begin(), tags.end());
    } else if (kind == "layer") {
      TableMap& map = maps.back();
      int32_t layer = 0;
      line >> layer;
      const std::vector<int32_t> cells = Numbers(line);
      const auto height = static_cast<size_t>(map.height);
      auto& columns = map.layers[static_cast<size_t>(layer)];
      columns = MapLayer(static_cast<size_t>(map.width), height, 0);
      for (size_t i = 0; i < cells.size(); ++i) columns[i / height][i % height] = cells[i];
    } else {
      maps.back().queries.push_back({text, kind, Numbers(line)});
    }
  }
  return maps;
}

// Asks every query of the table map of the given map (and the whole-tile setting it names);
// returns the number asked and adds the lines answered otherwise to mismatches.
inline int32_t Replay(const CurrentMap& map, const TableMap& table, std::vector<std::string>& mismatches) {
  const std::vector<int8_t> savedBytes = GameBasicDataRecord.basicBytes;
  GameBasicDataRecord.basicBytes.assign(kBasicByteCount, 0);
  GameBasicDataRecord.basicBytes[kBasicByteWholeTileMovement] = table.wholeTile ? 1 : 0;
  int32_t checked = 0;
  for (const Query& query : table.queries) {
    const std::vector<int32_t>& v = query.values;
    int32_t got = 0;
    if (query.kind == "pass") {
      got = map.CanPassTile(v[0], v[1], v[2], v[3]) ? 1 : 0;
    } else if (query.kind == "point") {
      got = map.IsTilePassable(v[0], v[1]) ? 1 : 0;
    } else if (query.kind == "counter") {
      got = map.IsCounterTile(v[0], v[1]) ? 1 : 0;
    } else if (query.kind == "tag") {
      got = map.GetTileTag(v[0], v[1]);
    } else {
      continue;
    }
    ++checked;
    if (got != v.back()) mismatches.push_back(table.name + ": " + query.text + " got " + std::to_string(got));
  }
  GameBasicDataRecord.basicBytes = savedBytes;
  return checked;
}

inline void ReportMismatches(const std::vector<std::string>& mismatches) {
  EXPECT_EQ(mismatches.size(), 0u);
  for (size_t i = 0; i < mismatches.size() && i < 20; ++i) ADD_FAILURE() << mismatches[i];
}

}  // namespace TileQueryTable
