// Picture effects as a game runs them: the common event of tests/fixtures/picture_effects,
// written by the game-data writer, filters one of two pictures of one image, runs a flash, a
// shift and a shake, copies pictures onto numbers, free-transforms a shown picture and reads
// picture properties before and after a wait. Each frame the interpreter runs, the pictures are
// updated and drawn through the graphics front end on the software renderer. With
// PICTURE_EFFECTS_OUT set, the chosen frames are saved as PPM files and the properties read as
// text for picture_effects_test.py to compare with ref_picture_effects.py.
//
// The effect command and the variable operation that reads picture properties come with the
// other event commands; until then this test installs its own handlers for their codes, each
// handing its arguments to the pictures as those commands do.

#include "engine/presentation/picture_effects.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/data/common_event_list.h"
#include "engine/interpreter/command_dispatch.h"
#include "engine/interpreter/command_interpreter.h"
#include "engine/interpreter/interpreter_frame.h"
#include "engine/map/current_map.h"
#include "engine/presentation/picture_draw.h"
#include "engine/presentation/picture_filters.h"
#include "engine/presentation/picture_image_cache.h"
#include "engine/presentation/picture_properties.h"
#include "engine/presentation/picture_record.h"
#include "engine/presentation/picture_show.h"
#include "engine/presentation/picture_update.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graph_handle.h"
#include "media/soft/mem_image.h"
#include "tests/engine/presentation/graphics_fixture_session.h"
#include "tests/engine/presentation/picture_screen_support.h"

namespace {

// As make_picture_effect_fixtures.py: FRAMES.
constexpr int32_t kSavedFrames[] = {0, 6, 12, 20};
constexpr int32_t kLastFrame = 20;

struct PropertyRead {
  int32_t frame, number, code, value;
};
std::vector<PropertyRead> PropertyReads;
int32_t CurrentFrame = 0;

bool EffectCommand(CommandInterpreter& interpreter) {
  const EventCommand& command = *interpreter.currentCommand;
  if ((CommandArg(command, 1) & 0xF) != 0) return true;
  const int32_t first = interpreter.ResolveIntArgument(CommandArg(command, 3));
  const int32_t last = interpreter.ResolveIntArgument(CommandArg(command, 4));
  ApplyPictureEffect(std::min(first, last), std::max(first, last), (CommandArg(command, 1) >> 4) & 0xFF,
                     interpreter.ResolveIntArgument(CommandArg(command, 5)),
                     interpreter.ResolveIntArgument(CommandArg(command, 6)),
                     interpreter.ResolveIntArgument(CommandArg(command, 7)),
                     interpreter.ResolveIntArgument(CommandArg(command, 2)));
  return true;
}

bool PropertyCommand(CommandInterpreter& interpreter) {
  const EventCommand& command = *interpreter.currentCommand;
  const int32_t number = interpreter.ResolveIntArgument(CommandArg(command, 3));
  const int32_t code = CommandArg(command, 4);
  PictureRecord* record = GamePictureList.Find(number);
  const int32_t value = record != nullptr ? GetPictureProperty(*record, code) : code == 9 ? 0 : -1;
  PropertyReads.push_back({CurrentFrame, number, code, value});
  return true;
}

using PictureScreen::ClearScreen;
using PictureScreen::SaveScreen;
using PictureScreen::ScreenPixel;
using PictureScreen::TargetWithoutAlpha;

class PictureEffectsTest : public GraphicsFixture::Session {
 protected:
  void SetUp() override {
    DiVod::MemImg_SetDefaultColorType(1);
    GraphicsFixture::Session::SetUp();
    const std::string data = TestSupport::SourceFolder() + "\\tests\\fixtures\\picture_effects\\Data\\";
    DataFolder = data;
    DataFolderPath = data;
    ClearPictures(true);
    FrameStep = 1;
    GameCurrentMap.scrollX = GameCurrentMap.scrollY = 0;
    ASSERT_EQ(DiVod::DrawScreen_SetTarget(-2), 0);
    previousEffect_ = SetCommandHandler(290, EffectCommand);
    previousProperty_ = SetCommandHandler(124, PropertyCommand);
    PictureFilterCalls calls;
    calls.createTarget = TargetWithoutAlpha;
    previousFilters_ = SetPictureFilterCalls(calls);
    PropertyReads.clear();
  }
  void TearDown() override {
    ClearPictures(true);
    SetCommandHandler(290, previousEffect_);
    SetCommandHandler(124, previousProperty_);
    SetPictureFilterCalls(previousFilters_);
    GraphicsFixture::Session::TearDown();
  }

 private:
  CommandHandler previousEffect_ = nullptr;
  CommandHandler previousProperty_ = nullptr;
  PictureFilterCalls previousFilters_;
};

TEST_F(PictureEffectsTest, TheCommonEventsEffectsAreDrawnFrameByFrame) {
  ASSERT_EQ(LoadCommonEvents("BasicData/CommonEvent.dat"), 1);
  CommandInterpreter interpreter;
  interpreter.StartRun(CommandListRef::CommonEvent(0), -1, 0);
  const int32_t sharedGraph = [] {
    ShowPicture(999, 999, [] {
      PictureShowRequest request;
      request.source = "Picture/photo.png";
      return request;
    }());
    const int32_t graph = GamePictureList.Find(999)->graph;
    ErasePicture(*GamePictureList.Find(999), 0, 0, kPictureKeepColour);
    return graph;
  }();
  const GraphLoadSupport::GraphPixels shared = GraphLoadSupport::ReadGraph(sharedGraph);

  const char* out = std::getenv("PICTURE_EFFECTS_OUT");
  size_t saved = 0;
  for (int32_t frame = 0; frame <= kLastFrame; ++frame) {
    CurrentFrame = frame;
    FrameCommandCount = 0;
    RunInterpreterFrame(interpreter);
    UpdateAllPictures();
    ClearScreen();
    for (const int32_t layer : {-2, -1, 0, 1}) DrawAllPictures(layer);
    if (saved < std::size(kSavedFrames) && kSavedFrames[saved] == frame) {
      ++saved;
      if (out != nullptr) SaveScreen(std::string(out) + "\\frame" + std::to_string(frame) + ".ppm");
    }
    if (frame == 0) {
      // The unfiltered picture of the filtered image, and its graph, are unchanged; the filtered
      // one and its copy are inverted.
      EXPECT_EQ(ScreenPixel(150 + 5, 10 + 7), (5u * 2 + 10) << 16 | 7u * 4 << 8 | 128u);
      EXPECT_EQ(ScreenPixel(10 + 5, 10 + 7), ~((5u * 2 + 10) << 16 | 7u * 4 << 8 | 128u) & 0xFFFFFF);
      EXPECT_EQ(ScreenPixel(150 + 5, 370 + 7), ScreenPixel(10 + 5, 10 + 7));
      EXPECT_EQ(GamePictureList.Find(2)->graph, sharedGraph);
    }
  }
  const GraphLoadSupport::GraphPixels after = GraphLoadSupport::ReadGraph(sharedGraph);
  EXPECT_EQ(after.argb, shared.argb) << "the shared graph was filtered";
  EXPECT_TRUE(GraphicsFixture::Boxes().empty());

  struct Read {
    int32_t number, code, value;
  };
  // Read in the event's first frame: values in force, effects not included.
  const Read firstReads[] = {{4, 0, 10}, {3, 9, 1}, {2, 2, 100}, {6, 13, -1}, {99, 9, 0}, {99, 0, -1}};
  ASSERT_EQ(PropertyReads.size(), std::size(firstReads) + 5);
  for (size_t i = 0; i < std::size(firstReads); ++i) {
    EXPECT_EQ(PropertyReads[i].frame, 0) << i;
    EXPECT_EQ(PropertyReads[i].number, firstReads[i].number) << i;
    EXPECT_EQ(PropertyReads[i].code, firstReads[i].code) << i;
    EXPECT_EQ(PropertyReads[i].value, firstReads[i].value) << i;
  }
  if (out != nullptr) {
    std::FILE* file = std::fopen((std::string(out) + "\\properties.txt").c_str(), "w");
    ASSERT_NE(file, nullptr);
    for (const PropertyRead& read : PropertyReads)
      std::fprintf(file, "%d %d %d %d\n", read.frame, read.number, read.code, read.value);
    std::fclose(file);
  }
}

}  // namespace
