// The pictures as a game draws them: the common event of tests/fixtures/picture_draw, written by
// the game-data writer, shows, moves and erases pictures on all four layers; each frame the
// pictures are updated and drawn through the graphics front end on the software renderer into
// the window's back screen. With PICTURE_DRAW_OUT set, the chosen frames are saved as PPM files
// that picture_draw_test.py compares with ref_pictures.py; on its own the test checks a few
// pixels that need no compositing.

#include "engine/presentation/picture_draw.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/data/common_event_list.h"
#include "engine/interpreter/command_interpreter.h"
#include "engine/interpreter/interpreter_frame.h"
#include "engine/map/current_map.h"
#include "engine/presentation/picture_image_cache.h"
#include "engine/presentation/picture_record.h"
#include "engine/presentation/picture_update.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graphics_system.h"
#include "media/soft/mem_image.h"
#include "tests/engine/presentation/graphics_fixture_session.h"
#include "tests/engine/presentation/picture_screen_support.h"

namespace {

// As make_picture_draw_fixtures.py: FRAMES and MAP.
constexpr int32_t kSavedFrames[] = {0, 10, 25};
constexpr int32_t kLastFrame = 25;

using PictureScreen::ClearScreen;
using PictureScreen::SaveScreen;
using PictureScreen::ScreenPixel;

class PictureDrawTest : public GraphicsFixture::Session {
 protected:
  void SetUp() override {
    DiVod::MemImg_SetDefaultColorType(1);
    GraphicsFixture::Session::SetUp();
    const std::string data = TestSupport::SourceFolder() + "\\tests\\fixtures\\picture_draw\\Data\\";
    DataFolder = data;
    DataFolderPath = data;
    ClearPictures(true);
    GameCurrentMap.scrollX = GameCurrentMap.scrollY = 0;
    ASSERT_EQ(DiVod::DrawScreen_SetTarget(-2), 0);
  }
  void TearDown() override {
    ClearPictures(true);
    GraphicsFixture::Session::TearDown();
  }
};

TEST_F(PictureDrawTest, TheCommonEventsPicturesAreDrawnFrameByFrame) {
  ASSERT_EQ(LoadCommonEvents("BasicData/CommonEvent.dat"), 1);
  CommandInterpreter interpreter;
  interpreter.StartRun(CommandListRef::CommonEvent(0), -1, 0);
  FrameCommandCount = 0;
  RunInterpreterFrame(interpreter);
  EXPECT_TRUE(GraphicsFixture::Boxes().empty());
  ASSERT_EQ(GamePictureList.records.size(), 21u);
  // The map the picture of number 20 follows: it loops, and is scrolled once the event has run.
  GameCurrentMap.mapData.header.width = 20;
  GameCurrentMap.mapData.header.height = 15;
  GameCurrentMap.loopX = true;
  GameCurrentMap.scrollX = 100 * 4;

  const char* out = std::getenv("PICTURE_DRAW_OUT");
  size_t saved = 0;
  for (int32_t frame = 0; frame <= kLastFrame; ++frame) {
    UpdateAllPictures();
    ClearScreen();
    for (const int32_t layer : {-2, -1, 0, 1}) DrawAllPictures(layer);
    if (saved < std::size(kSavedFrames) && kSavedFrames[saved] == frame) {
      ++saved;
      if (out != nullptr) SaveScreen(std::string(out) + "\\frame" + std::to_string(frame) + ".ppm");
    }
    if (frame == 0) {
      // Pixels no blend touches: the photo beneath the map, a cell at 200 percent; the box is
      // red through its brightness.
      EXPECT_EQ(ScreenPixel(5, 7), (5u * 2 + 10) << 16 | 7u * 4 << 8 | 128u);
      EXPECT_EQ(ScreenPixel(120 + 2 * 20, 10 + 2 * 12), (20u * 8) << 16 | 220u << 8 | (255u - 12 * 8));
      EXPECT_GE(ScreenPixel(20, 210), 0xFE0000u);
      EXPECT_EQ(ScreenPixel(20, 210) & 0xFFFF, 0u);
      EXPECT_EQ(GamePictureList.Find(20)->loopWrapX, 640) << "the map-following picture wrapped";
    }
  }
  EXPECT_EQ(GamePictureList.Find(22), nullptr) << "faded out and removed";
  EXPECT_EQ(GamePictureList.Find(23)->targetX, 500);
  EXPECT_TRUE(GraphicsFixture::Boxes().empty());
}

}  // namespace
