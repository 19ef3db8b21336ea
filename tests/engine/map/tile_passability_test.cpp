#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/map/current_map.h"
#include "tests/engine/map/tile_query_table.h"

namespace {

using TileQueryTable::TableMap;

// The map exactly as the table describes it.
void SetUpMap(CurrentMap& map, const TableMap& table) {
  map.mapData.header.width = table.width;
  map.mapData.header.height = table.height;
  map.mapData.layers = table.layers;
  map.loopX = table.loopX;
  map.loopY = table.loopY;
  map.mapId = table.loaded ? 1 : -1;
  map.tileAttributes = table.attributes;
  map.terrainTags = table.tags;
}

TEST(TilePassability, EveryQueryOfTheReferenceTableAgrees) {
  auto map = std::make_unique<CurrentMap>();
  std::vector<std::string> mismatches;
  int32_t checked = 0;
  for (const TableMap& table : TileQueryTable::ReadTable()) {
    SetUpMap(*map, table);
    checked += TileQueryTable::Replay(*map, table, mismatches);
  }
  EXPECT_GT(checked, 30000);
  TileQueryTable::ReportMismatches(mismatches);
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
