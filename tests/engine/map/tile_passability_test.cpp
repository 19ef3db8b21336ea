#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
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

// A map of that size whose attribute words and cells come from a fixed generator: plain chips,
// empty and other autotiles, chips and autotiles whose index lies past the attribute table,
// negative chips, over attribute words of every bit the step reads.
void FillRandomMap(CurrentMap& map, int32_t width, int32_t height, bool loopX, bool loopY, uint32_t seed) {
  uint32_t state = seed;
  auto next = [&state](uint32_t n) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % n;
  };
  map.mapData.header.width = width;
  map.mapData.header.height = height;
  map.loopX = loopX;
  map.loopY = loopY;
  map.mapId = 1;
  map.tileAttributes.assign(40, 0);
  for (int32_t& attribute : map.tileAttributes) {
    attribute = next(3) == 0 ? 0 : static_cast<int32_t>(next(0x400)) & 0x2BF;
  }
  const int32_t specials[] = {kEmptyMapCell, kEmptyMapCell, 2 * kEmptyMapCell + 5, 7 * kEmptyMapCell,
                              60 * kEmptyMapCell, -33, -40, 7, 20};
  map.mapData.layers.assign(kMapLayerCount,
                            MapLayer(static_cast<size_t>(width), static_cast<size_t>(height), kEmptyMapCell));
  for (auto& layer : map.mapData.layers) {
    for (auto& column : layer) {
      for (int32_t& cell : column) {
        cell = next(2) == 0 ? specials[next(9)] : static_cast<int32_t>(next(8));
      }
    }
  }
}

// Random maps of every kind of cell, with and without looping: every answer around and beyond the
// map, for every direction and step mode, folded into one digest per map, from CanPassTile and from
// the step by step search alike. The digests are those the queries gave before the inline answer
// existed.
TEST(TilePassability, RandomMapsGiveTheAnswersOfTheStepByStepSearch) {
  struct Case {
    int32_t width;
    int32_t height;
    bool loopX;
    bool loopY;
    uint32_t seed;
    uint64_t digest;
  };
  const Case cases[] = {
      {7, 5, false, false, 1, 13953099843293039274ull},
      {7, 5, true, false, 2, 10749393110901743190ull},
      {6, 6, false, true, 3, 14014592150658731204ull},
      {9, 4, true, true, 4, 15205496803176327794ull},
      {1, 1, true, true, 5, 10606328016511954725ull},
      {1, 3, false, false, 6, 17653401492898814314ull},
      {12, 9, true, true, 7, 14651150374799872816ull},
      {5, 8, false, false, 8, 16377907912528254243ull},
  };
  auto map = std::make_unique<CurrentMap>();
  for (const Case& test : cases) {
    FillRandomMap(*map, test.width, test.height, test.loopX, test.loopY, test.seed);
    uint64_t digest = 14695981039346656037ull;
    uint64_t stepDigest = digest;
    for (int32_t y = -3; y < 2 * test.height + 3; ++y) {
      for (int32_t x = -3; x < 2 * test.width + 3; ++x) {
        for (int32_t direction : {0, 1, 2, 4, 6, 8}) {
          for (int32_t mode : {0, 1, 2, 3}) {
            digest = (digest ^ (map->CanPassTile(x, y, direction, mode) ? 1u : 0u)) * 1099511628211ull;
            stepDigest =
                (stepDigest ^ (map->CanPassTileOnAnyMap(x, y, direction, mode) ? 1u : 0u)) * 1099511628211ull;
          }
        }
      }
    }
    EXPECT_EQ(digest, test.digest) << test.width << " x " << test.height << ", seed " << test.seed;
    EXPECT_EQ(stepDigest, test.digest) << "step by step, " << test.width << " x " << test.height;
  }
}

// At the ends of the 32-bit range x + 1 and y + 1 wrap to the other end, and on a map whose
// span does not divide 2^32 that lands on another cell than the next one.
TEST(TilePassability, PositionsAtTheEndsOfTheRangeGiveTheAnswersOfTheStepByStepSearch) {
  constexpr int32_t kLowest = std::numeric_limits<int32_t>::min();
  constexpr int32_t kHighest = std::numeric_limits<int32_t>::max();
  const int32_t positions[] = {kLowest, kLowest + 1, -1, 0, 1, 2, 5, kHighest - 1, kHighest};
  auto map = std::make_unique<CurrentMap>();
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    FillRandomMap(*map, 3, 5, seed % 2 == 0, seed % 3 != 0, seed);
    for (const int32_t y : positions) {
      for (const int32_t x : positions) {
        for (const int32_t direction : {0, 2, 4, 6, 8}) {
          for (const int32_t mode : {1, 2}) {
            EXPECT_EQ(map->CanPassTile(x, y, direction, mode),
                      map->CanPassTileOnAnyMap(x, y, direction, mode))
                << "seed " << seed << " at " << x << ", " << y << " direction " << direction << " mode "
                << mode;
          }
        }
      }
    }
  }
}

}  // namespace
