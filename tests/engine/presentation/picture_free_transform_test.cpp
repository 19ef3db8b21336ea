// Free-transform shows on the software renderer: the morph from the rectangle a picture was last
// drawn in (also mid-move), a first show placed at once, relative corners, the map link, the queue
// of a delayed show, sources the free transform does not know, and the pattern check.

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "engine/map/current_map.h"
#include "engine/presentation/picture_draw.h"
#include "engine/presentation/picture_image_cache.h"
#include "engine/presentation/picture_properties.h"
#include "engine/presentation/picture_record.h"
#include "engine/presentation/picture_show.h"
#include "engine/presentation/picture_update.h"
#include "tests/engine/presentation/graphics_fixture_session.h"

namespace {

using Corners = std::array<int32_t, 8>;
using GraphicsFixture::Boxes;

// The cases share one start; each gives back its pictures with its graphs.
class PictureFreeTransformTest : public GraphicsFixture::SharedSession {
 protected:
  void SetUp() override {
    GraphicsFixture::SharedSession::SetUp();
    if (HasFatalFailure()) return;
    DataFolderPath = TestSupport::SourceFolder() + "\\tests\\fixtures\\picture_draw\\Data\\";
    ClearPictures(true);
    FrameStep = 1;
    GameCurrentMap.scrollX = GameCurrentMap.scrollY = 0;
  }
  void TearDown() override {
    ClearPictures(true);
    GraphicsFixture::SharedSession::TearDown();
  }

  static PictureFreeTransformRequest Request(const Corners& corners, int32_t duration, const char* source) {
    PictureFreeTransformRequest request;
    request.corners = corners;
    request.duration = duration;
    request.source = source;
    return request;
  }

  static void ShowPlain(int32_t number, int32_t x, int32_t y) {
    PictureShowRequest request;
    request.source = "Picture/photo.png";
    request.x = x;
    request.y = y;
    ShowPicture(number, number, request);
  }

  // The corners as the properties read them: x and y of top-left, top-right, bottom-left,
  // bottom-right.
  static Corners CornersNow(int32_t number) {
    Corners corners{};
    PictureRecord* record = GamePictureList.Find(number);
    if (record == nullptr) return corners;
    for (int32_t code = 13; code <= 20; ++code)
      corners[size_t(code - 13)] = GetPictureProperty(*record, code);
    return corners;
  }

  static void Updates(int32_t count) {
    for (int32_t i = 0; i < count; ++i) UpdateAllPictures();
  }

  // A 30-frame free-transform show of picture 1 toward target: its corners start at from, lie at
  // halfWay after 15 frames and reach the target after 30.
  static void ExpectMorph(const Corners& from, const Corners& halfWay, const Corners& target) {
    ShowPictureFreeTransform(1, 1, Request(target, 30, "Picture/photo.png"));
    ASSERT_EQ(GamePictureList.Find(1)->freeTransform, 1);
    EXPECT_EQ(CornersNow(1), from);
    Updates(15);
    EXPECT_EQ(CornersNow(1), halfWay);
    Updates(15);
    EXPECT_EQ(CornersNow(1), target);
  }
};

TEST_F(PictureFreeTransformTest, MorphsFromTheRectangleLastDrawn) {
  ShowPlain(1, 10, 20);
  PictureRecord& record = *GamePictureList.Find(1);
  DrawPicture(record, false);  // drawn at (10, 20) - (110, 80)
  const Corners target = {200, 100, 300, 110, 190, 200, 310, 220};
  ShowPictureFreeTransform(1, 1, Request(target, 30, "Picture/photo.png"));
  ASSERT_EQ(record.freeTransform, 1);
  EXPECT_EQ(CornersNow(1), (Corners{10, 20, 110, 20, 10, 80, 110, 80}));
  Updates(15);
  EXPECT_EQ(CornersNow(1), (Corners{105, 60, 205, 65, 100, 140, 210, 150}));
  EXPECT_EQ(GetPictureProperty(record, 0), (105 + 205 + 100 + 210) / 4);
  // The placement draws the corners in force.
  DrawPicture(record, false);
  EXPECT_EQ(record.drawnCornerX, (std::array<double, 4>{105, 205, 100, 210}));
  EXPECT_EQ(record.drawnCornerY, (std::array<double, 4>{60, 65, 140, 150}));
  Updates(15);
  EXPECT_EQ(CornersNow(1), target);
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(PictureFreeTransformTest, AShowTenFramesIntoAFadeInMorphsFromWhereThePictureWasDrawn) {
  PictureShowRequest fadeIn;
  fadeIn.source = "Picture/photo.png";
  fadeIn.x = 10;
  fadeIn.y = 20;
  fadeIn.duration = 30;
  ShowPicture(1, 1, fadeIn);
  PictureRecord& record = *GamePictureList.Find(1);
  Updates(10);
  ASSERT_GE(record.remainingFrames, 1);
  DrawPicture(record, false);  // drawn at (10, 20) - (110, 80), mid-fade
  // Both ends of the morph are known: the drawn rectangle now, halfway after 15 frames.
  ExpectMorph({10, 20, 110, 20, 10, 80, 110, 80}, {105, 60, 205, 65, 100, 140, 210, 150},
              {200, 100, 300, 110, 190, 200, 310, 220});
}

TEST_F(PictureFreeTransformTest, AShowMidMoveMorphsFromWhereThePictureWasDrawnNotFromItsTarget) {
  ShowPlain(1, 10, 20);
  PictureRecord& record = *GamePictureList.Find(1);
  PictureMoveRequest move;
  move.x = 110;
  move.y = 120;
  move.duration = 30;
  MovePicture(record, move);
  Updates(10);
  ASSERT_EQ(record.remainingFrames, 20);
  // 20 of 30 frames left: drawn a third of the way, (43, 53) - (143, 113); the target is (110, 120).
  DrawPicture(record, false);
  ASSERT_EQ(record.drawnLeft, 43);
  ASSERT_EQ(record.drawnTop, 53);
  ExpectMorph({43, 53, 143, 53, 43, 113, 143, 113}, {123, 73, 223, 83, 113, 153, 233, 173},
              {203, 93, 303, 113, 183, 193, 323, 233});
}

TEST_F(PictureFreeTransformTest, AnImageShowOfTheSameSourceMidMorphFreezesTheCorners) {
  ShowPictureFreeTransform(1, 1, Request({0, 0, 100, 0, 0, 100, 100, 100}, 0, "Picture/photo.png"));
  ShowPictureFreeTransform(1, 1, Request({100, 200, 300, 0, 0, 300, 300, 300}, 10, "Picture/photo.png"));
  Updates(6);
  PictureShowRequest again;
  again.source = "Picture/photo.png";
  again.duration = 10;
  ShowPicture(1, 1, again);
  const PictureRecord& record = *GamePictureList.Find(1);
  ASSERT_EQ(record.freeTransform, 1);
  // The corners stop where the next frame shows them (3 of 10 frames left), then go on to their
  // targets over the new duration.
  const Corners frozen = {70, 140, 240, 0, 0, 240, 240, 240};
  EXPECT_EQ(CornersNow(1), frozen);
  Updates(10);
  EXPECT_EQ(CornersNow(1), (Corners{100, 200, 300, 0, 0, 300, 300, 300}));
}

TEST_F(PictureFreeTransformTest, AFirstShowIsPlacedAtOnceAndARelativeOneActsAsAbsolute) {
  const Corners corners = {50, 60, 150, 60, 50, 160, 150, 160};
  PictureFreeTransformRequest request = Request(corners, 30, "Picture/photo.png");
  request.relative = 1;
  ShowPictureFreeTransform(2, 3, request);
  for (const int32_t number : {2, 3}) {
    EXPECT_EQ(CornersNow(number), corners) << number;
    const PictureRecord& record = *GamePictureList.Find(number);
    EXPECT_EQ(record.startOpacity, 0);
    EXPECT_EQ(record.opacity, 255);
    EXPECT_EQ(record.totalFrames, 30);
  }
}

TEST_F(PictureFreeTransformTest, ARelativeShowMovesEachCornerFromWhereItIsNow) {
  const Corners first = {0, 0, 100, 0, 0, 100, 100, 100};
  ShowPictureFreeTransform(1, 1, Request(first, 0, "Picture/photo.png"));
  ShowPictureFreeTransform(1, 1, Request({100, 200, 300, 0, 0, 300, 300, 300}, 10, "Picture/photo.png"));
  Updates(6);
  // Frozen where the next frame shows them (3 of 10 frames left), then moved by the offsets.
  PictureFreeTransformRequest relative =
      Request({10, -10, 10, -10, 10, -10, 10, -10}, 10, "Picture/photo.png");
  relative.relative = 1;
  ShowPictureFreeTransform(1, 1, relative);
  const PictureRecord& record = *GamePictureList.Find(1);
  EXPECT_EQ(record.startCornerX, (std::array<double, 4>{70, 240, 0, 240}));
  EXPECT_EQ(record.startCornerY, (std::array<double, 4>{140, 0, 240, 240}));
  EXPECT_EQ(record.targetCornerX, (std::array<double, 4>{80, 250, 10, 250}));
  EXPECT_EQ(record.targetCornerY, (std::array<double, 4>{130, -10, 230, 230}));
}

TEST_F(PictureFreeTransformTest, CornersFollowTheMapAllEight) {
  GameCurrentMap.scrollX = 400;
  GameCurrentMap.scrollY = 800;
  PictureFreeTransformRequest request = Request({0, 0, 10, 1, 2, 20, 30, 40}, 0, "Picture/photo.png");
  request.blend = kBlendFollowsMap;
  ShowPictureFreeTransform(1, 1, request);
  const PictureRecord& record = *GamePictureList.Find(1);
  EXPECT_EQ(record.followsMap, 1);
  EXPECT_EQ(record.targetCornerX, (std::array<double, 4>{100, 110, 102, 130}));
  EXPECT_EQ(record.targetCornerY, (std::array<double, 4>{200, 201, 220, 240}));
  // The properties take the scroll off again.
  EXPECT_EQ(CornersNow(1), (Corners{0, 0, 10, 1, 2, 20, 30, 40}));
}

TEST_F(PictureFreeTransformTest, ADelayedShowWaitsInTheQueue) {
  PictureFreeTransformRequest request = Request({1, 2, 3, 4, 5, 6, 7, 8}, 0, "Picture/photo.png");
  request.delay = 2;
  request.pattern = 1;
  request.opacity = 99;
  ShowPictureFreeTransform(1, 1, request);
  const PictureRecord& record = *GamePictureList.Find(1);
  ASSERT_EQ(record.pendingArgs.size(), 1u);
  EXPECT_EQ(record.pendingArgs[0].size(), 22u);
  EXPECT_EQ(record.pendingArgs[0][1], kQueueShowFreeTransform);
  EXPECT_EQ(record.freeTransform, 0);
  Updates(2);
  EXPECT_EQ(GamePictureList.Find(1)->pendingArgs.size(), 1u);
  Updates(1);
  const PictureRecord& shown = *GamePictureList.Find(1);
  EXPECT_EQ(shown.freeTransform, 1);
  EXPECT_EQ(shown.opacity, 99);
  EXPECT_EQ(CornersNow(1), (Corners{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(PictureFreeTransformTest, ShapeKeywordsAreFileNamesThatDoNotExist) {
  ShowPictureFreeTransform(1, 1, Request({0, 0, 10, 0, 0, 10, 10, 10}, 0, "<SQUARE>"));
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_NE(Boxes()[0].second.find("<SQUARE>"), std::string::npos) << Boxes()[0].second;
  EXPECT_EQ(GamePictureList.Find(1)->released, 1);
  EXPECT_EQ(GamePictureList.Find(1)->freeTransform, 0);
}

TEST_F(PictureFreeTransformTest, APatternBeyondTheCellsLeavesTheDurationUnapplied) {
  ShowPictureFreeTransform(1, 1, Request({0, 0, 10, 0, 0, 10, 10, 10}, 0, "Picture/photo.png"));
  PictureFreeTransformRequest request = Request({0, 0, 20, 0, 0, 20, 20, 20}, 40, "Picture/photo.png");
  request.pattern = 3;
  ShowPictureFreeTransform(1, 1, request);
  ASSERT_EQ(Boxes().size(), 1u);
  const PictureRecord& record = *GamePictureList.Find(1);
  EXPECT_NE(record.totalFrames, 40);
  // Grids beyond the cell limit are refused before anything loads.
  PictureFreeTransformRequest grid = Request({0, 0, 20, 0, 0, 20, 20, 20}, 0, "Picture/photo.png");
  grid.divisionsX = 100;
  grid.divisionsY = 100;
  ShowPictureFreeTransform(4, 4, grid);
  EXPECT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(GamePictureList.Find(4)->released, 1);
}

}  // namespace
