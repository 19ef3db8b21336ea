// Text pictures against the text renderer's recorded draw calls (every ASCII character half the
// font size wide): the show and its re-show, typing frame by frame, the measured cell, the empty
// text, the released image of a replaced picture, property 10, and where the text lands for each
// anchor, zoom and angle.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/presentation/graphic_cache.h"
#include "engine/presentation/picture_draw.h"
#include "engine/presentation/picture_image_cache.h"
#include "engine/presentation/picture_properties.h"
#include "engine/presentation/picture_record.h"
#include "engine/presentation/picture_show.h"
#include "engine/presentation/picture_update.h"
#include "engine/presentation/text_renderer.h"
#include "media/graphics/draw_target.h"
#include "media/soft/mem_image.h"
#include "tests/engine/presentation/graphics_fixture_session.h"
#include "tests/engine/presentation/picture_screen_support.h"
#include "tests/engine/presentation/picture_test_support.h"
#include "tests/engine/presentation/text_renderer_support.h"

namespace {

using TextRendererTest::Log;

// Font size 20: an ASCII character is 10 pixels wide.
constexpr int32_t kCharacterWidth = 10;

class PictureTextTest : public PictureTest::PictureTestBase {
 protected:
  void SetUp() override {
    PictureTestBase::SetUp();
    TextRendererTest::InstallFakes();
    TextRendererTest::SetGame(TextRendererTest::Game());
    Log().clear();
    PictureDrawCalls draws;
    draws.setBlendMode = [](int32_t, int32_t) { return 0; };
    draws.setBrightness = [](int32_t, int32_t, int32_t) { return 0; };
    draws.setSampleFilter = [](int32_t) { return 0; };
    draws.setMaskUse = [](int32_t) { return 0; };
    draws.screenMaskOn = [] { return 0; };
    previousDraws_ = SetPictureDrawCalls(draws);
    // One typed character a frame at 60 frames per second.
    GameSystemState.messageValues[1] = 30;
  }
  void TearDown() override {
    GameSystemState.messageValues[1] = 1000000;
    SetPictureDrawCalls(previousDraws_);
    SetTextRendererCalls({});
    SetEngineFontServices({});
    PictureTestBase::TearDown();
  }

  static PictureTextRequest Text(const std::string& text, int32_t x = 0, int32_t y = 0) {
    PictureTextRequest request;
    request.text = text;
    request.x = x;
    request.y = y;
    return request;
  }

  // The characters drawn when the layer is drawn now.
  static std::string Drawn() {
    Log().clear();
    DrawAllPictures(0);
    std::string text;
    for (const TextRendererTest::Drawn& call : Log()) text += call.text;
    return text;
  }

 private:
  PictureDrawCalls previousDraws_;
};

TEST_F(PictureTextTest, ADurationZeroTextIsOpaqueAtOnceAndTypesFrameByFrame) {
  const struct {
    const char* what;
    int32_t frameStep;
    std::vector<std::string> drawn;  // after each update
    std::vector<int32_t> typedToEnd;
  } cases[] = {
      {"60 frames per second",
       1,
       {"A", "AB", "ABC", "ABCD", "ABCDE", "ABCDEF", "ABCDEF"},
       {0, 0, 0, 0, 0, 1, 1}},
      {"30 frames per second", 2, {"AB", "ABCD", "ABCDEF", "ABCDEF"}, {0, 0, 0, 1}},
  };
  for (const auto& c : cases) {
    ClearPictures(false);
    FrameStep = c.frameStep;
    ShowTextPicture(5, 5, Text("ABCDEF", 40, 30));
    PictureRecord& record = *GamePictureList.Find(5);
    EXPECT_EQ(record.isText, 1);
    EXPECT_EQ(record.cellWidth, 6 * kCharacterWidth) << c.what;
    EXPECT_GT(record.cellHeight, 0) << c.what;
    EXPECT_EQ(GetPictureProperty(record, 10), 0) << c.what;
    for (size_t frame = 0; frame < c.drawn.size(); ++frame) {
      UpdateAllPictures();
      EXPECT_EQ(GetPictureProperty(record, 5), 255) << c.what << ": full opacity at once";
      EXPECT_EQ(Drawn(), c.drawn[frame]) << c.what << " frame " << frame;
      EXPECT_EQ(GetPictureProperty(record, 10), c.typedToEnd[frame]) << c.what << " frame " << frame;
    }
  }
  EXPECT_TRUE(TakeErrorBoxes().empty());
}

TEST_F(PictureTextTest, AReShowElsewhereAppearsThereAndFadesInAgain) {
  ShowTextPicture(1, 1, Text("ABC", 10, 20));
  for (int i = 0; i < 5; ++i) UpdateAllPictures();
  ASSERT_EQ(Drawn(), "ABC");
  PictureTextRequest again = Text("ABC", 300, 200);
  again.duration = 20;
  ShowTextPicture(1, 1, again);
  PictureRecord& record = *GamePictureList.Find(1);
  EXPECT_EQ(record.startX, 300);
  EXPECT_EQ(record.targetX, 300);
  EXPECT_EQ(record.startY, 200);
  EXPECT_EQ(record.startOpacity, 0);
  EXPECT_EQ(record.opacity, 255);
  EXPECT_EQ(record.remainingFrames, 20);
  EXPECT_EQ(record.renderer.typed, 0.0) << "the typing starts again";
  for (int i = 0; i < 10; ++i) UpdateAllPictures();
  EXPECT_EQ(GetPictureProperty(record, 0), 300) << "no slide from the old position";
  EXPECT_NEAR(GetPictureProperty(record, 5), 127.5, 1.0) << "half way in from opacity 0";
}

TEST_F(PictureTextTest, ATextReplacingAnImageReleasesTheImage) {
  PictureRecord& image = GamePictureList.records.InsertDefault(0);
  image.number = 8;
  image.source = image.previousSource = "Picture/a.png";
  image.graph = image.previousGraph = 1234;
  image.hidden = 0;
  GamePictureList.RebuildPictureSamples();
  ShowTextPicture(8, 8, Text("XY"));
  PictureRecord& text = *GamePictureList.Find(8);
  EXPECT_EQ(GamePictureImageCache.releasedImages["Picture/a.png"], 1);
  EXPECT_EQ(GamePictureImageCache.releasingPictures["Picture/a.png"], 8);
  EXPECT_TRUE(text.source.empty());
  EXPECT_TRUE(text.previousSource.empty());
  EXPECT_EQ(text.graph, 0);
  EXPECT_EQ(text.previousGraph, 0);
  EXPECT_EQ(text.renderer.source, "XY");
}

TEST_F(PictureTextTest, AnEmptyTextMeasuresNothingAndDrawsNothing) {
  ShowTextPicture(2, 2, Text("ABCD"));
  ASSERT_EQ(GamePictureList.Find(2)->cellWidth, 40);
  // The same record shows the empty text next: nothing of the old text is left.
  ShowTextPicture(2, 2, Text(""));
  const PictureRecord& record = *GamePictureList.Find(2);
  EXPECT_EQ(record.cellWidth, 0);
  EXPECT_EQ(record.cellHeight, 0);
  UpdateAllPictures();
  EXPECT_EQ(Drawn(), "");
  EXPECT_EQ(GetPictureProperty(*GamePictureList.Find(2), 10), 1);
}

TEST_F(PictureTextTest, ADelayedShowWaitsInTheQueueAndAMoveMeasuresAgain) {
  PictureTextRequest delayed = Text("ABC", 5, 5);
  delayed.delay = 2;
  ShowTextPicture(3, 3, delayed);
  PictureRecord& record = *GamePictureList.Find(3);
  ASSERT_EQ(record.pendingArgs.size(), 1u);
  EXPECT_EQ(record.pendingArgs[0][1], kQueueShowText);
  EXPECT_EQ(record.pendingTexts[0][0], "ABC");
  EXPECT_EQ(record.isText, 0);
  UpdateAllPictures();
  UpdateAllPictures();
  UpdateAllPictures();
  EXPECT_EQ(record.isText, 1);
  EXPECT_EQ(record.renderer.source, "ABC");
  EXPECT_EQ(record.cellWidth, 30);
  // A text lengthened under the picture is measured again by the next move.
  record.renderer.source = "ABCDE";
  PictureMoveRequest move;
  move.x = 9, move.y = 9;
  MovePicture(record, move);
  EXPECT_EQ(record.cellWidth, 50);
}

TEST_F(PictureTextTest, TheTextTurnsAboutItsAnchorPoint) {
  // The text "ABCD" is 40 wide; its height h is measured. At (300, 200): the origin is the anchor
  // point less the anchor offset of the zoomed box, turned by the angle.
  ShowTextPicture(4, 4, Text("ABCD", 300, 200));
  const double h = GamePictureList.Find(4)->cellHeight;
  const struct {
    const char* what;
    int32_t anchor, zoom, angle;
    double x, y;
  } cases[] = {
      {"top-left", 0, 100, 0, 300, 200},
      {"centre", 1, 100, 0, 280, 200 - h / 2},
      {"bottom-right", 4, 100, 0, 260, 200 - h},
      {"bottom-centre at 200 percent", 6, 200, 0, 260, 200 - 2 * h},
      {"top-right turned a quarter", 3, 100, 900, 300, 160},
      {"centre turned a quarter", 1, 100, 900, 300 + h / 2, 180},
      {"bottom-left at 200 percent turned a quarter", 2, 200, 900, 300 + 2 * h, 200},
  };
  for (const auto& c : cases) {
    PictureTextRequest request = Text("ABCD", 300, 200);
    request.anchor = c.anchor;
    request.zoomX = request.zoomY = c.zoom;
    request.angle = c.angle;
    ShowTextPicture(4, 4, request);
    PictureRecord& record = *GamePictureList.Find(4);
    DrawPicture(record, false);
    EXPECT_NEAR(record.renderer.originX, c.x, 0.01) << c.what;
    EXPECT_NEAR(record.renderer.originY, c.y, 0.01) << c.what;
  }
}

// --- With a real face on the software renderer ---

// IPA Gothic of the system's fonts-ipafont-gothic, registered for this process only.
constexpr wchar_t kGothicFile[] = L"Z:\\usr\\share\\fonts\\opentype\\ipafont-gothic\\ipag.ttf";
constexpr char kGothicFace[] = "IPAGothic";

struct InkBox {
  int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
  int count = 0;
};

InkBox InkOnScreen() {
  InkBox box{640, 480, 0, 0, 0};
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      if (PictureScreen::ScreenPixel(x, y) == 0) continue;
      box.left = std::min(box.left, x), box.top = std::min(box.top, y);
      box.right = std::max(box.right, x + 1), box.bottom = std::max(box.bottom, y + 1);
      ++box.count;
    }
  }
  return box;
}

class PictureTextScreenTest : public GraphicsFixture::Session {
 protected:
  void SetUp() override {
    DiVod::MemImg_SetDefaultColorType(1);
    GraphicsFixture::Session::SetUp();
    ASSERT_GT(AddFontResourceExW(kGothicFile, FR_PRIVATE, nullptr), 0);
    SetTextRendererCalls({});
    SetEngineFontServices({});
    TextRendererTest::SetGame(TextRendererTest::Game());
    GameBasicDataRecord.basicTexts[3] = kGothicFace;
    GameBasicDataRecord.basicBytes[14] = 1;  // plain fonts without antialiasing
    GameFontHandleCache.SelectDefaultFont();
    GameFontHandleCache.iconGraphs.clear();
    GameSystemState.messageValues[1] = 1000000;
    ClearPictures(true);
    GameCurrentMap.scrollX = GameCurrentMap.scrollY = 0;
    ASSERT_EQ(DiVod::DrawScreen_SetTarget(-2), 0);
  }
  void TearDown() override {
    ClearPictures(true);
    GameFontHandleCache.ResetFontHandleCache();
    RemoveFontResourceExW(kGothicFile, FR_PRIVATE, nullptr);
    GraphicsFixture::Session::TearDown();
  }
};

// Every anchor at 100 and 200 percent, unturned and turned a quarter, at (320, 240). The boxes of
// drawn pixels go to PICTURE_TEXT_OUT for picture_text_test.py, whose model places them from the
// first box and the measured cell; here the first box must lie in the cell and every box be inked.
TEST_F(PictureTextScreenTest, TheDrawnTextOfEachAnchorZoomAndAngle) {
  const char* out = std::getenv("PICTURE_TEXT_OUT");
  std::FILE* file = out != nullptr ? std::fopen(out, "w") : nullptr;
  bool first = true;
  for (const int32_t angle : {0, 900}) {
    for (const int32_t zoom : {100, 200}) {
      for (int32_t anchor = 0; anchor < 7; ++anchor) {
        ClearPictures(true);
        PictureTextRequest request;
        request.text = "Ag文字";
        request.x = 320, request.y = 240;
        request.anchor = anchor;
        request.zoomX = request.zoomY = zoom;
        request.angle = angle;
        ShowTextPicture(1, 1, request);
        UpdateAllPictures();
        PictureScreen::ClearScreen();
        DrawAllPictures(0);
        const InkBox ink = InkOnScreen();
        const PictureRecord& record = *GamePictureList.Find(1);
        EXPECT_GT(ink.count, 20) << anchor << " " << zoom << " " << angle;
        if (first) {
          EXPECT_GE(ink.left, 320);
          EXPECT_GE(ink.top, 240);
          EXPECT_LE(ink.right, 320 + record.cellWidth);
          EXPECT_LE(ink.bottom, 240 + record.cellHeight);
          if (file != nullptr) std::fprintf(file, "cell %d %d\n", record.cellWidth, record.cellHeight);
          first = false;
        }
        if (file != nullptr)
          std::fprintf(file, "%d %d %d %d %d %d %d\n", anchor, zoom, angle, ink.left, ink.top, ink.right,
                       ink.bottom);
      }
    }
  }
  if (file != nullptr) std::fclose(file);
  EXPECT_TRUE(GraphicsFixture::Boxes().empty());
}

}  // namespace
