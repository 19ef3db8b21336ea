// The map scene's drawing pass on the software renderer: the player's sprite lands on the back
// screen where its position says, over the tiles, exactly as the image drawn alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/data/database.h"
#include "engine/data/game_basic_data.h"
#include "engine/map/game_player.h"
#include "engine/map/map_scene.h"
#include "media/graphics/draw_graph.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/screen_save.h"
#include "tests/engine/interpreter/variable_test_world.h"
#include "tests/engine/map/tile_render_support.h"

namespace {

constexpr int32_t kLeft = 160;
constexpr int32_t kTop = 160;
constexpr int32_t kSide = 32;

std::vector<uint32_t> ReadBlock(int32_t left, int32_t top) {
  std::vector<uint32_t> pixels;
  for (int32_t y = top; y < top + kSide; ++y)
    for (int32_t x = left; x < left + kSide; ++x) {
      uint32_t colour = 0;
      DiVod::DrawScreen_GetPixel(x, y, &colour);
      pixels.push_back(colour);
    }
  return pixels;
}

class MapSceneScreenTest : public TileRenderSupport::Session {};

TEST_F(MapSceneScreenTest, PlayerSpriteDrawsOverTheTilesAtItsPlace) {
  TileRenderSupport::UseMap("random32", 1, 32, 1);
  GameCurrentMap.mapId = 1;
  // Only the ground layer: nothing of the upper layers may cover the sprite here.
  for (size_t layer = 1; layer < GameCurrentMap.mapData.layers.size(); ++layer)
    for (auto column : GameCurrentMap.mapData.layers[layer])
      for (int32_t& cell : column) cell = kEmptyMapCell;
  // and every tile of the ground drawn in the first pass, under the characters.
  std::fill(GameCurrentMap.tileAttributes.begin(), GameCurrentMap.tileAttributes.end(), 0);
  GameBasicDataRecord.basicBytes[kBasicByteAnimationPatterns] = 3;
  GamePlayer = Game_Player();
  // A single 32 x 32 opaque image standing on tile (5, 5): drawn at (160, 160) .. (192, 192).
  GamePlayer.graphicName = "MapSetting/m0.png";
  GamePlayer.chipLayout = -1;
  GamePlayer.extraBytes[0] = 255;
  GamePlayer.x = 10;
  GamePlayer.y = 10;
  GamePlayer.preciseX = 5 * 32 * 4;
  GamePlayer.preciseY = 5 * 32 * 4;
  for (auto& follower : GamePlayer.followers) follower.graphicName.clear();

  VariableTestWorld::UseSystemDatabaseWithoutWindowImages();

  ASSERT_EQ(DiVod::DrawScreen_SetTarget(-2), 0);
  MapScene scene;
  scene.tileMap.ReloadTileMap();
  DiVod::DrawScreen_ClearAll();
  scene.DrawMapScene();
  const std::vector<uint32_t> drawn = ReadBlock(kLeft, kTop);
  const CharacterSprite& sprite = scene.playerSprite;
  SCOPED_TRACE(testing::Message() << "slot " << sprite.imageSlot << " cell " << sprite.cell << " at " << sprite.screenX
                                  << "," << sprite.screenY << " opacity " << sprite.opacity << " failed "
                                  << sprite.loadFailed << " layout " << sprite.chipLayout << " size "
                                  << sprite.chipWidth << "x" << sprite.chipHeight);
  // The tiles show beside the sprite.
  const std::vector<uint32_t> beside = ReadBlock(kLeft + kSide, kTop);

  DiVod::DrawScreen_ClearAll();
  const auto* graphs = GameGraphicCache.FindGraphList("MapSetting/m0.png");
  ASSERT_NE(graphs, nullptr);
  DiVod::Draw2D_Graph(kLeft, kTop, (*graphs)[0], 1);
  EXPECT_EQ(drawn, ReadBlock(kLeft, kTop));
  EXPECT_NE(beside, ReadBlock(kLeft + kSide, kTop)) << "the map was drawn around the sprite";
  EXPECT_TRUE(TileRenderSupport::Boxes().empty());
  GamePlayer = Game_Player();
  SystemDatabase = Database();
}

}  // namespace
