// The map as the scene draws it: every case of tile_render_cases.txt (maps and tilesets written by
// the game-data writer, images of make_tile_images.py) is drawn through the graphics front end on
// the software renderer into the window's back screen, panorama first, then the tile passes, then
// the fog. With TILE_RENDER_OUT set, each back screen is saved as <case>.png, which
// tile_render_test.py compares with ref_compose.py's composition of the same case.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/tile_set.h"
#include "engine/map/current_map.h"
#include "engine/map/scrolling_image_layer.h"
#include "engine/map/tile_map.h"
#include "engine/presentation/graphic_cache.h"
#include "engine/state/engine_globals.h"
#include "engine/state/error_report.h"
#include "engine/state/event_runtime_state.h"
#include "engine/state/game_ini_settings.h"
#include "engine/state/runtime_state.h"
#include "engine/state/system_state.h"
#include "media/graphics/draw_screen_capture.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graphics_start.h"
#include "media/graphics/screen_flip.h"
#include "media/image/base_image.h"
#include "media/image/png_image.h"
#include "media/system/system_core.h"
#include "tests/engine/map/tile_render_support.h"
#include "tests/support/library_session.h"
#include "tests/support/source_folder.h"

namespace {

namespace fs = std::filesystem;

// The fields stand in the order in which ReadCases extracts them, separated by white space, so no
// field may contain a space. A panorama or fog of "-" means the case has none.
struct RenderCase {
  std::string name, mapName;
  int32_t tileset = 0, chip = 32, originX = 0, originY = 0, shakeX = 0, shakeY = 0, loopX = 0, loopY = 0;
  int32_t frame = 0;
  std::string passes;
  int32_t zoom = 100, scale = 1, images = 0;
  std::string panorama, fog;
};

// A file that can't be opened gives an empty list here, not an error; the size check in
// DrawsEveryCase is what turns that into a failure.
std::vector<RenderCase> ReadCases() {
  std::ifstream file(TestSupport::SourceFolder() + "\\tests\\engine\\map\\tile_render_cases.txt");
  std::vector<RenderCase> cases;
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    RenderCase c;
    in >> c.name >> c.mapName >> c.tileset >> c.chip >> c.originX >> c.originY >> c.shakeX >> c.shakeY >>
        c.loopX >> c.loopY >> c.frame >> c.passes >> c.zoom >> c.scale >> c.images >> c.panorama >> c.fog;
    cases.push_back(c);
  }
  return cases;
}

// Empty parts in the middle are kept, so "a,,b" gives three parts, but a trailing comma adds none:
// "a," gives one.
std::vector<std::string> SplitCommas(const std::string& text) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  std::string part;
  while (std::getline(in, part, ',')) parts.push_back(part);
  return parts;
}

class TileRenderTest : public TileRenderSupport::Session {};

// Copies the current draw target, so the back screen must still be selected. A failed ASSERT
// leaves only this helper, and the loop over the cases goes on.
void CaptureBackScreen(const fs::path& file) {
  DiVod::BASEIMAGE image{};
  ASSERT_EQ(DiVod::BaseImage_AllocXRGB8(640, 480, &image), 0);
  ASSERT_EQ(DiVod::DrawScreen_CaptureToBaseImage(0, 0, 640, 480, &image), 0);
  EXPECT_EQ(DiVod::Png_WriteImage(file.wstring().c_str(), nullptr, &image, 1), 0);
  DiVod::BaseImage_Free(&image);
}

// Sets the layer's settings to a file text and draws it once (which loads it), then updates it.
template <typename Layer>
void PrepareLayer(Layer& layer, const std::string& spec, bool fog) {
  // A panorama spec needs at least five parts: the four lines of the settings text and the number
  // of updates. Fog needs seven, with draw type and opacity last.
  const std::vector<std::string> parts = SplitCommas(spec);
  SystemState& state = GameSystemState;
  const std::string text = parts[0] + "\r\n" + parts[1] + "\r\n" + parts[2] + "\r\n" + parts[3];
  if (fog) {
    state.variables[kSysFogNumber] = -1;
    state.fogFileName = text;
    GameEventRuntimeState.fogChanged = true;
    state.variables[kSysFogDrawType] = std::stoi(parts[5]);
    state.variables[kSysFogOpacity] = std::stoi(parts[6]);
  } else {
    state.variables[kSysPanoramaNumber] = -1;
    state.panoramaFileName = text;
    GameEventRuntimeState.panoramaChanged = true;
  }
  // What this puts on the screen doesn't count, because the test clears the back screen before it
  // composes the case.
  layer.Draw();
  for (int i = 0; i < std::stoi(parts[4]); ++i) layer.Update();
}

TEST_F(TileRenderTest, DrawsEveryCase) {
  const char* outFolder = std::getenv("TILE_RENDER_OUT");
  const std::vector<RenderCase> cases = ReadCases();
  // Without this bound a missing or emptied case file would pass with next to nothing drawn.
  ASSERT_GT(cases.size(), 20u);
  for (const RenderCase& c : cases) {
    SCOPED_TRACE(c.name);
    TileRenderSupport::UseMap(c.mapName, c.tileset, c.chip, c.scale);
    // UseMap assigns a fresh CurrentMap, so the settings below have to come after it or they would
    // be lost.
    CurrentMap& map = GameCurrentMap;
    map.loopX = c.loopX != 0;
    map.loopY = c.loopY != 0;
    map.frameCounter = c.frame;
    map.shakeOffset = {c.shakeX, c.shakeY};
    map.zoom.percent = c.zoom;
    map.zoom.centreX = 160;
    map.zoom.centreY = 120;
    // The map's scroll is four times the origin, so an origin of 10 is stored as 40, while
    // DrawPasses takes the plain 10.
    map.scrollX = c.originX * 4;
    map.scrollY = c.originY * 4;
    TileRenderSupport::UseMapSettingImages(c.images != 0);
    // Chip size and scale may differ from the case before, so its visible range and skip table
    // must not carry over.
    GameRuntimeState.visibleFirstColumn = kVisibleRangeUnset;
    GameRuntimeState.skipTableDirty = true;
    TileMap tiles;
    PanoramaLayer panorama;
    FogLayer fog;
    if (c.panorama != "-") PrepareLayer(panorama, c.panorama, false);
    if (c.fog != "-") PrepareLayer(fog, c.fog, true);

    ASSERT_EQ(DiVod::DrawScreen_SetTarget(-2), 0);
    DiVod::DrawScreen_ClearAll();
    if (c.panorama != "-") panorama.Draw();
    // For passes "1" and "2" DrawPasses clears the screen after pass 0, which also wipes the
    // panorama drawn just above; the fog comes later and stays.
    TileRenderSupport::DrawPasses(tiles, c.passes, c.originX, c.originY);
    if (c.fog != "-") fog.Draw();
    if (outFolder != nullptr) CaptureBackScreen(fs::path(outFolder) / (c.name + ".png"));
  }
  // Boxes are cleared only at set-up, so they gather over the whole loop, and at least one is
  // expected from all the cases together.
  EXPECT_TRUE(TileRenderSupport::Boxes().size() >= 1u);
}

}  // namespace
