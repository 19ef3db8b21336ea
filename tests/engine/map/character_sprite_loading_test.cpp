// Character sprites loading their sheets and overlays through the graphic cache, on the software
// renderer with the images of the tile-drawing game as sheets.
#include <gtest/gtest.h>

#include <string>

#include "engine/data/game_basic_data.h"
#include "engine/map/character_sprite.h"
#include "engine/map/game_character.h"
#include "tests/engine/map/tile_render_support.h"

namespace {

using TileRenderSupport::Boxes;

class CharacterSpriteLoadingTest : public TileRenderSupport::Session {
 protected:
  void SetUp() override {
    Session::SetUp();
    // Three patterns across make a 48-pixel sheet give cells 16 pixels wide, which the sizes
    // expected below depend on.
    GameBasicDataRecord.basicBytes[kBasicByteAnimationPatterns] = 3;
    GameRuntimeState.characterGraphicsChanged = false;
    GameCurrentMap.ResetCurrentMap();
    GameCurrentMap.mapId = 1;
    GameCurrentMap.mapData.header.width = 20;
    GameCurrentMap.mapData.header.height = 15;
  }
  void TearDown() override {
    GameCurrentMap.ResetCurrentMap();
    Session::TearDown();
  }
};

// Layout -1 uses the whole 32 x 32 image as one chip, while layout 0 divides 48 x 80 into 3 x 4
// cells of 16 x 20. An overlay is compared with the size of the whole base image, not with one
// cell.
TEST_F(CharacterSpriteLoadingTest, OverlaySizeIsCheckedAgainstTheBase) {
  struct Case {
    const char* what;
    std::string base;
    int16_t layout;
    std::string overlay;
    int32_t chipWidth;
    int32_t chipHeight;
    // Part of the expected message, giving the overlay's size and then the base's.
    std::string box;  // empty: none
  };
  const Case cases[] = {
      {"a single image takes an overlay of its own size", "MapSetting/m0.png", -1, "MapSetting/m0.png", 32, 32, ""},
      {"a single image refuses another size", "MapSetting/m0.png", -1, "MapSetting/m1.png", 32, 32,
       "横40 縦72 (ベース 32 x 32)"},
      {"a sheet of 3 x 4 cells takes an overlay sheet of its size", "AutoTile/a16_2.png", 0, "AutoTile/a16_2.png",
       16, 20, ""},
      {"a sheet refuses a narrower overlay", "AutoTile/a16_2.png", 0, "AutoTile/a16_0.png", 16, 20,
       "横16 縦80 (ベース 48 x 80)"},
  };
  for (const Case& c : cases) {
    // Messages collect across cases, so they are cleared to let the count below belong to this
    // case.
    Boxes().clear();
    Game_Character character;
    character.graphicName = c.base;
    character.chipLayout = c.layout;
    character.eightDirChip = false;
    character.overlayChips = {c.overlay};
    // Set before construction so that the check for 0 shows the constructor has dealt with the
    // request.
    character.graphicReload = 1;
    character.extraBytes[0] = 255;  // no shadow: this game's System database has none
    CharacterSprite sprite(&character);
    EXPECT_FALSE(sprite.loadFailed) << c.what;
    EXPECT_EQ(sprite.chipWidth, c.chipWidth) << c.what;
    EXPECT_EQ(sprite.chipHeight, c.chipHeight) << c.what;
    EXPECT_EQ(character.chipHeight, c.chipHeight) << c.what;
    EXPECT_EQ(character.graphicReload, 0) << c.what;
    if (c.box.empty()) {
      EXPECT_TRUE(Boxes().empty()) << c.what << ": " << (Boxes().empty() ? "" : Boxes()[0].first + " / " + Boxes()[0].second);
      ASSERT_EQ(sprite.overlaySlots.size(), 1u) << c.what;
      EXPECT_GE(sprite.overlaySlots[0], 0) << c.what;
    } else {
      ASSERT_EQ(Boxes().size(), 1u) << c.what;
      EXPECT_NE(Boxes()[0].first.find(c.box), std::string::npos) << c.what << ": " << Boxes()[0].first;
      EXPECT_EQ(Boxes()[0].second, c.overlay) << c.what;
      // A refused overlay gets slot -1, yet the base stays loaded. Clearing the chip name as well
      // keeps a later load from reporting it again.
      EXPECT_EQ(sprite.overlaySlots[0], -1) << c.what;
      EXPECT_TRUE(character.overlayChips[0].empty()) << c.what << ": the overlay is dropped, reported once";
    }
  }
}

TEST_F(CharacterSpriteLoadingTest, AMissingSheetLeavesTheSpriteInvisible) {
  Game_Character character;
  character.graphicName = "CharaChip/none.png";
  CharacterSprite sprite(&character);
  EXPECT_TRUE(sprite.loadFailed);
  // The character must not be left pointing at a sprite that has no sheet.
  EXPECT_EQ(character.sprite, nullptr) << "a failed sprite never draws";
}

// A setting of 0 must count as one cell, or the width would be divided by zero. The 32 x 32 image
// then gives 32 / 1 = 32 across and 32 / 4 = 8 down.
TEST_F(CharacterSpriteLoadingTest, NoAnimationPatternsStillGiveOneCellAcross) {
  GameBasicDataRecord.basicBytes[kBasicByteAnimationPatterns] = 0;
  Game_Character character;
  character.graphicName = "MapSetting/m0.png";
  character.extraBytes[0] = 255;
  CharacterSprite sprite(&character);
  EXPECT_FALSE(sprite.loadFailed);
  EXPECT_EQ(sprite.cellsPerRow, 1);
  EXPECT_EQ(sprite.chipWidth, 32);
  EXPECT_EQ(sprite.chipHeight, 8);
  GameBasicDataRecord.basicBytes[kBasicByteAnimationPatterns] = 3;
}

}  // namespace
