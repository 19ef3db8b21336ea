#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/data/game_basic_data.h"
#include "engine/map/current_map.h"
#include "tests/support/source_folder.h"

namespace {

// tools/map/tile_query_reference.py writes the table: per map its size, loop flags, whole-tile
// setting, attributes, tags and layers, then the expected answer of every query around it.
std::string TablePath() { return TestSupport::SourceFolder() + "\\tests\\fixtures\\map\\tile_queries.txt"; }

std::vector<int32_t> Numbers(std::istringstream& line) {
  std::vector<int32_t> values;
  int32_t value = 0;
  while (line >> value) values.push_back(value);
  return values;
}

struct TableRun {
  int32_t checked = 0;
  std::vector<std::string> mismatches;
};

void SetUpMap(CurrentMap& map, std::istringstream& line, bool& wholeTile, std::string& name) {
  int32_t width = 0, height = 0, loopX = 0, loopY = 0, whole = 0, loaded = 0;
  line >> name >> width >> height >> loopX >> loopY >> whole >> loaded;
  map.mapData.header.width = width;
  map.mapData.header.height = height;
  map.loopX = loopX != 0;
  map.loopY = loopY != 0;
  map.mapId = loaded != 0 ? 1 : -1;
  wholeTile = whole != 0;
}

TableRun ReplayTable() {
  std::ifstream file(TablePath());
  EXPECT_TRUE(file.is_open()) << TablePath();
  auto map = std::make_unique<CurrentMap>();
  std::string name;
  bool wholeTile = false;
  TableRun run;
  std::string text;
  while (std::getline(file, text)) {
    std::istringstream line(text);
    std::string kind;
    line >> kind;
    if (kind == "map") {
      SetUpMap(*map, line, wholeTile, name);
      GameBasicDataRecord.basicBytes.assign(kBasicByteCount, 0);
      GameBasicDataRecord.basicBytes[kBasicByteWholeTileMovement] = wholeTile ? 1 : 0;
    } else if (kind == "attributes") {
      map->tileAttributes = Numbers(line);
    } else if (kind == "tags") {
      const std::vector<int32_t> tags = Numbers(line);
      map->terrainTags.assign(tags.begin(), tags.end());
    } else if (kind == "layer") {
      int32_t layer = 0;
      line >> layer;
      const std::vector<int32_t> cells = Numbers(line);
      const int32_t width = map->GetMapWidth(), height = map->GetMapHeight();
      map->mapData.layers.resize(kMapLayerCount);
      auto& columns = map->mapData.layers[static_cast<size_t>(layer)];
      columns.assign(static_cast<size_t>(width), std::vector<int32_t>(static_cast<size_t>(height)));
      for (size_t i = 0; i < cells.size(); ++i) {
        columns[i / static_cast<size_t>(height)][i % static_cast<size_t>(height)] = cells[i];
      }
    } else {
      const std::vector<int32_t> v = Numbers(line);
      int32_t got = 0;
      int32_t expected = v.back();
      if (kind == "pass") {
        got = map->CanPassTile(v[0], v[1], v[2], v[3]) ? 1 : 0;
      } else if (kind == "point") {
        got = map->IsTilePassable(v[0], v[1]) ? 1 : 0;
      } else if (kind == "counter") {
        got = map->IsCounterTile(v[0], v[1]) ? 1 : 0;
      } else if (kind == "tag") {
        got = map->GetTileTag(v[0], v[1]);
      } else {
        continue;
      }
      ++run.checked;
      if (got != expected) run.mismatches.push_back(name + ": " + text + " got " + std::to_string(got));
    }
  }
  return run;
}

TEST(TilePassability, EveryQueryOfTheReferenceTableAgrees) {
  const std::vector<int8_t> savedBytes = GameBasicDataRecord.basicBytes;
  const TableRun run = ReplayTable();
  GameBasicDataRecord.basicBytes = savedBytes;
  EXPECT_GT(run.checked, 30000);
  EXPECT_EQ(run.mismatches.size(), 0u);
  for (size_t i = 0; i < run.mismatches.size() && i < 20; ++i) ADD_FAILURE() << run.mismatches[i];
}

TEST(TilePassability, AttributeIndexOfChipsAutotilesAndCellsOutside) {
  CurrentMap map;
  map.mapData.header.width = 2;
  map.mapData.header.height = 1;
  map.mapData.layers.assign(kMapLayerCount, std::vector<std::vector<int32_t>>(2, std::vector<int32_t>(1, kEmptyMapCell)));
  map.mapData.layers[1][0][0] = 7;
  map.mapData.layers[1][1][0] = 3 * kEmptyMapCell + 99;
  EXPECT_EQ(map.TileAttributeIndex(0, 0, 1), 39);
  EXPECT_EQ(map.TileAttributeIndex(1, 1, 1), 39);
  EXPECT_EQ(map.TileAttributeIndex(2, 0, 1), 2);
  EXPECT_EQ(map.TileAttributeIndex(-1, 0, 1), 2);  // always wrapped
  EXPECT_EQ(map.TileAttributeIndex(0, 0, 0), 0);
  EXPECT_EQ(map.TileAttributeIndex(0, 0, 3), -1);
  // Layers shorter than the header say, and a map of no width, have no cells there.
  map.mapData.header.width = 3;
  EXPECT_EQ(map.TileAttributeIndex(4, 0, 1), -1);
  map.mapData.header.width = 0;
  EXPECT_EQ(map.TileAttributeIndex(0, 0, 1), -1);
  map.tileAttributes.assign(48, 0);
  EXPECT_FALSE(map.CanPassTile(0, 0, 0, 1));
  EXPECT_FALSE(map.IsTilePassable(0, 0));
}

}  // namespace
