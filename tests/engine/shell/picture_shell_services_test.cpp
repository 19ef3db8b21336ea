// The picture services as the game runs them: after the shell's own installation (what the game's
// start does) every service the pictures ask for and every graph call they make reaches the real
// thing on the software renderer: the screen snapshots shown as "<SCREENSHOT>" and
// "<MAP_SCREENSHOT>" and remade after a graphics reset, a movie played, given-up images purged,
// "\pic[n]" answered from the live pictures.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/data/database.h"
#include "engine/data/text_conversion.h"
#include "engine/presentation/picture_draw.h"
#include "engine/presentation/picture_image_cache.h"
#include "engine/presentation/picture_record.h"
#include "engine/presentation/picture_reload.h"
#include "engine/presentation/picture_services.h"
#include "engine/presentation/picture_show.h"
#include "engine/presentation/picture_update.h"
#include "engine/presentation/text_codes.h"
#include "engine/shell/picture_image_maintenance.h"
#include "engine/shell/shell_services.h"
#include "engine/state/system_state.h"
#include "media/graphics/draw_shapes.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_movie.h"
#include "media/graphics/graphics_rebuild.h"
#include "media/soft/mem_image.h"
#include "tests/engine/presentation/graphics_fixture_session.h"
#include "tests/media/sound/movie_fixtures.h"
#include "tests/support/scratch_files.h"

namespace {

using GraphLoadSupport::ReadGraph;

// The colour the test paints at (x, y) of the screen: four bands of 160 pixels.
uint32_t BandColour(int x) {
  constexpr uint32_t kBands[] = {0xFF2040, 0x30C050, 0x1060E0, 0xE0E020};
  return kBands[(x / 160) % 4];
}

void PaintBands() {
  ASSERT_EQ(DiVod::DrawScreen_SetTarget(-2), 0);
  for (int band = 0; band < 4; ++band)
    DiVod::Draw2D_FillBox(band * 160, 0, band * 160 + 160, 480, BandColour(band * 160));
}

// The pixels of graph that differ from the painted bands (alpha ignored), as a count.
int WrongPixels(int32_t graph) {
  const GraphLoadSupport::GraphPixels pixels = ReadGraph(graph);
  if (pixels.width != 640 || pixels.height != 480) return -1;
  int wrong = 0;
  for (int y = 0; y < 480; y += 8)
    for (int x = 0; x < 640; x += 8) wrong += (pixels.At(x, y) & 0xFFFFFF) != BandColour(x) ? 1 : 0;
  return wrong;
}

class PictureShellServicesTest : public GraphicsFixture::Session {
 protected:
  void SetUp() override {
    DiVod::MemImg_SetDefaultColorType(1);
    GraphicsFixture::Session::SetUp();
    VariableTestWorld::UseSystemDatabaseWithoutWindowImages();
    previousShell_ = SetPictureShellServices({});
    previousGraphs_ = SetPictureGraphCalls({});
    previousSource_ = SetPictureSourceTextFunction(nullptr);
    InstallShellServices();
    InstallPictureImageMaintenance();
    // The shell draws its error boxes; this test records them.
    SetErrorBoxPresenter(&GraphicsFixture::RecordError);
    GameSystemState = SystemState();
    ASSERT_TRUE(TestSupport::WriteFileBytes(folder_.File(L"clip.ogv"), MovieFixtures::Load("av_320x240.ogv")));
    DataFolderPath = std::string(WideToUtf8(folder_.path())) + "\\";
    ClearPictures(true);
    FrameStep = 1;
  }
  void TearDown() override {
    ClearPictures(true);
    GameSystemState = SystemState();
    SetPictureSourceTextFunction(previousSource_);
    SetPictureGraphCalls(previousGraphs_);
    SetPictureShellServices(previousShell_);
    SystemDatabase = Database();
    GraphicsFixture::Session::TearDown();
  }

  static PictureRecord* Show(int32_t number, const std::string& source) {
    PictureShowRequest request;
    request.source = source;
    ShowPicture(number, number, request);
    return GamePictureList.Find(number);
  }

  TestSupport::ScratchFolder folder_{L"picture_shell_services"};

 private:
  PictureShellServices previousShell_;
  PictureGraphCalls previousGraphs_;
  PictureSourceTextFunction previousSource_ = nullptr;
};

TEST_F(PictureShellServicesTest, AScreenshotPictureShowsTheScreenAndIsRemadeAfterAReset) {
  PaintBands();
  PictureRecord* shot = Show(1, "<SCREENSHOT>");
  ASSERT_NE(shot, nullptr);
  EXPECT_EQ(shot->released, 0);
  EXPECT_EQ(shot->screenshotKind, 2);
  EXPECT_EQ(GameSystemState.snapshotRequests[1], 0) << "the request was taken by the capture";
  EXPECT_EQ(GameSystemState.capturedThisFrame[1], 1);
  ASSERT_GE(GameSystemState.snapshotGraphs[1], 0);
  EXPECT_EQ(shot->graph, GameSystemState.snapshotGraphs[1]);
  EXPECT_EQ(PictureShell().snapshotGraph(2), GameSystemState.snapshotGraphs[1]);
  EXPECT_EQ(WrongPixels(shot->graph), 0) << "the screen as it was painted";

  // A second request in the same frame takes no new picture of the screen.
  PictureShell().requestScreenshot();
  EXPECT_EQ(GameSystemState.snapshotRequests[1], 1);
  EXPECT_EQ(PictureShell().captureScreenSnapshot(2), 0);

  DiVod::GraphicsSystem_RestoreDevice();
  ReloadPictureGraphics(kReloadRemake);
  shot = GamePictureList.Find(1);
  ASSERT_NE(shot, nullptr);
  EXPECT_EQ(DiVod::GraphHandle_IsValid(shot->graph), 1);
  EXPECT_EQ(shot->graph, GameSystemState.snapshotGraphs[1]);
  EXPECT_EQ(WrongPixels(shot->graph), 0) << "remade from the kept image";
  EXPECT_TRUE(GraphicsFixture::Boxes().empty());
}

TEST_F(PictureShellServicesTest, AMapScreenshotPictureShowsOnceTheFrameTookIt) {
  PictureRecord* before = Show(2, "<MAP_SCREENSHOT>");
  EXPECT_TRUE(before == nullptr || before->released != 0) << "nothing taken yet: nothing shown";
  EXPECT_TRUE(GraphicsFixture::Boxes().empty()) << "and nothing reported";
  ClearPictures(false);
  PaintBands();
  ASSERT_EQ(PictureShell().captureScreenSnapshot(kSnapshotMapScreen), 1);
  PictureRecord* map = Show(2, "<MAP_SCREENSHOT>");
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->graph, GameSystemState.snapshotGraphs[0]);
  EXPECT_EQ(WrongPixels(map->graph), 0);
}

TEST_F(PictureShellServicesTest, MoviesPlayImagesArePurgedAndPicturesAnswerTheirSource) {
  PictureRecord* movie = Show(3, "clip.ogv");
  ASSERT_NE(movie, nullptr);
  EXPECT_EQ(DiVod::GraphMovie_GetPlayState(movie->graph), 1) << "the movie calls reach the movie";
  EXPECT_EQ(ConvertTextCodes("[\\pic[3]]", 1, 2, 3, kTextCodesMessage), "[clip.ogv]");
  EXPECT_EQ(ConvertTextCodes("[\\pic[4]]", 1, 2, 3, kTextCodesMessage), "[<<NotFound>>]");

  DiscardPicture(*GamePictureList.Find(3));
  UpdateAllPictures();
  EXPECT_TRUE(GamePictureImageCache.names.empty()) << "the given-up movie went with the frame's purge";
}

}  // namespace
