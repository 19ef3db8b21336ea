// The map chip write command as the scene draws it: the chip writes of the fixture's common event
// (tests/fixtures/interpreter/effect_commands, written by the game-data writer) are run on its
// map, the tile map is drawn into the back screen on the software renderer with the tile images of
// the tile-drawing tests, read back, and compared with the drawing of the map the writer stored
// with the layers its own reference computed.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/data/common_event_list.h"
#include "engine/data/map_data.h"
#include "engine/interpreter/chip_write_command.h"
#include "engine/interpreter/command_interpreter.h"
#include "engine/map/current_map.h"
#include "engine/map/tile_map.h"
#include "media/graphics/draw_screen_capture.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/screen_flip.h"
#include "media/image/base_image.h"
#include "tests/engine/data/data_test_support.h"
#include "tests/engine/map/tile_render_support.h"

namespace {

constexpr int32_t kChipWriteCode = 242;
constexpr int32_t kEffectsEvent = 0;
// The fixture's maps as seen from the tile-drawing game's data folder.
constexpr char kFixtureMaps[] = "../../interpreter/effect_commands/Data/MapData/";

class ChipWriteDrawTest : public TileRenderSupport::Session {
 protected:
  // The fixture's common events, read from its own folder.
  static void LoadFixtureCommonEvents() {
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(
        DataTest::PathOf(TestSupport::SourceFolder() + "\\tests\\fixtures\\interpreter\\effect_commands"));
    const std::string previousDataFolder = DataFolder;
    DataFolder = "Data/";
    EXPECT_EQ(LoadCommonEvents("BasicData/CommonEvent.dat"), 1);
    DataFolder = previousDataFolder;
    std::filesystem::current_path(previous);
  }

  // The tile layers of the current map drawn into the back screen and read back.
  static std::vector<uint8_t> DrawnTiles() {
    EXPECT_EQ(DiVod::DrawScreen_SetTarget(-2), 0);
    DiVod::DrawScreen_ClearAll();
    GameRuntimeState.visibleFirstColumn = kVisibleRangeUnset;
    GameRuntimeState.skipTableDirty = true;
    TileMap tiles;
    TileRenderSupport::DrawPasses(tiles, "012", 0, 0);
    DiVod::BASEIMAGE image{};
    EXPECT_EQ(DiVod::BaseImage_AllocXRGB8(640, 480, &image), 0);
    EXPECT_EQ(DiVod::DrawScreen_CaptureToBaseImage(0, 0, 640, 480, &image), 0);
    std::vector<uint8_t> pixels(image.pixels, image.pixels + static_cast<size_t>(image.pitch) * image.height);
    DiVod::BaseImage_Free(&image);
    return pixels;
  }
};

TEST_F(ChipWriteDrawTest, TheWrittenTilesDrawAsTheLayersTheWriterStored) {
  LoadFixtureCommonEvents();
  ASSERT_FALSE(CommonEventList.empty());
  TileRenderSupport::UseMap("random32", 1, 32, 1);
  CurrentMap& map = GameCurrentMap;
  ASSERT_GT(map.tileAttributes.size(), 3u) << "the tileset has autotile 3";

  ASSERT_TRUE(LoadMapFile(map.mapData, std::string(kFixtureMaps) + "Start.mps"));
  const std::vector<uint8_t> before = DrawnTiles();

  const std::vector<EventCommand>& commands = CommonEventList[kEffectsEvent].commands;
  CommandInterpreter interpreter;
  size_t writes = 0;
  for (size_t line = 0; line < commands.size(); ++line) {
    if (commands[line].intArgs.empty() || commands[line].intArgs[0] != kChipWriteCode) continue;
    interpreter.SetCurrentCommand(commands, static_cast<int32_t>(line));
    ExecuteChipWriteCommand(interpreter);
    ++writes;
  }
  ASSERT_EQ(writes, 3u);
  const std::vector<uint8_t> written = DrawnTiles();

  ASSERT_TRUE(LoadMapFile(map.mapData, std::string(kFixtureMaps) + "Expected.mps"));
  const std::vector<uint8_t> expected = DrawnTiles();

  EXPECT_TRUE(TileRenderSupport::Boxes().empty());
  EXPECT_NE(written, before) << "the writes show on the screen";
  EXPECT_TRUE(written == expected) << "the drawn writes equal the writer's layers drawn";
  ResizeCommonEventList(1);
}

}  // namespace
