// The refresh of a filtered picture on the software renderer: after its source file was replaced
// and the image refreshed under a name in another case, the picture shows the new image with its
// filters applied again in order, pixel for pixel what a picture newly shown from the new image
// with the same filters shows.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/data/database.h"
#include "engine/presentation/picture_effects.h"
#include "engine/presentation/picture_filters.h"
#include "engine/presentation/picture_image_cache.h"
#include "engine/presentation/picture_record.h"
#include "engine/presentation/picture_services.h"
#include "engine/presentation/picture_show.h"
#include "engine/shell/picture_image_maintenance.h"
#include "media/graphics/graphics_rebuild.h"
#include "tests/engine/data/data_test_support.h"
#include "tests/engine/presentation/graphics_fixture_session.h"
#include "tests/engine/presentation/picture_screen_support.h"

namespace {

namespace fs = std::filesystem;
using GraphLoadSupport::GraphPixels;
using GraphLoadSupport::ReadGraph;

// Each test gets a scratch game folder whose Data/Picture/PIC.PNG starts as photo.png, with
// sprites.png at hand to replace it. The tests show pictures from that file, read their graphs
// back as pixels and compare them before and after the images are remade. The picture list, filter
// calls and shell services are process-wide, so SetUp keeps the previous calls and services for
// TearDown.
class PictureRefreshPixelsTest : public GraphicsFixture::Session {
 protected:
  void SetUp() override {
    GraphicsFixture::Session::SetUp();
    VariableTestWorld::UseSystemDatabaseWithoutWindowImages();
    const fs::path fixtures = fs::path(TestSupport::SourceFolder()) / "tests" / "fixtures" / "picture_draw" / "Data";
    fs::create_directories(temp_.path() / "Data" / "Picture");
    fs::copy_file(fixtures / "Picture" / "photo.png", temp_.path() / "Data" / "Picture" / "PIC.PNG");
    // The new image has transparent pixels: the new own graphs must start empty, whatever the
    // deleted ones left in memory.
    newImage_ = fixtures / "Picture" / "sprites.png";
    DataFolderPath = temp_.Text() + "Data\\";
    ClearPictures(true);
    FrameStep = 1;
    PictureFilterCalls calls;
    // Only createTarget is replaced; the other calls keep the defaults of PictureFilterCalls.
    calls.createTarget = PictureScreen::TargetWithoutAlpha;
    previousCalls_ = SetPictureFilterCalls(calls);
    previousShell_ = SetPictureShellServices({});
  }
  // The pictures are cleared while the calls they were made with are still in place; the graphics
  // session ends last.
  void TearDown() override {
    ClearPictures(true);
    SetPictureFilterCalls(previousCalls_);
    SetPictureShellServices(previousShell_);
    SystemDatabase = Database();
    GraphicsFixture::Session::TearDown();
  }

  // Shows the picture undivided, then adds two effects in a fixed order. Every picture made here
  // therefore has the same two filters, and two of them made from the same file can be compared
  // pixel by pixel.
  static PictureRecord& ShowFiltered(int32_t number) {
    PictureShowRequest request;
    request.source = "Picture/PIC.PNG";
    request.divisionsX = 1;
    request.divisionsY = 1;
    ShowPicture(number, number, request);
    ApplyPictureEffect(number, number, 24, 0, 0, 0, 0);  // invert
    ApplyPictureEffect(number, number, 23, 5, 0, 0, 0);  // blur 5
    PictureRecord* record = GamePictureList.Find(number);
    EXPECT_NE(record, nullptr);
    return *record;
  }

  // Counts the pixels whose colour differs, without regard to alpha: 0xFF102030 and 0x00102030
  // count as equal. Graphs of different sizes give the greatest size_t, which fails a check for 0
  // and passes a check for "not 0".
  static size_t Differing(const GraphPixels& got, const GraphPixels& want) {
    if (got.width != want.width || got.height != want.height) return static_cast<size_t>(-1);
    size_t differ = 0;
    for (size_t i = 0; i < got.argb.size(); ++i) differ += (got.argb[i] & 0xFFFFFF) != (want.argb[i] & 0xFFFFFF);
    return differ;
  }

  DataTest::TempFolder temp_;
  fs::path newImage_;

 private:
  PictureFilterCalls previousCalls_;
  PictureShellServices previousShell_;
};

TEST_F(PictureRefreshPixelsTest, FilteredPictureShowsTheNewImageFilteredAgain) {
  PictureRecord& refreshed = ShowFiltered(1);
  // -1 stands for no own graph, so this must hold before the handle is kept for the validity check
  // below.
  ASSERT_NE(refreshed.effectScreen, -1);
  // The old pixels are read now because the refresh deletes the graph that holds them.
  const GraphPixels before = ReadGraph(refreshed.graph);
  const int32_t oldTarget = refreshed.effectScreen;
  fs::copy_file(newImage_, temp_.path() / "Data" / "Picture" / "PIC.PNG", fs::copy_options::overwrite_existing);

  EXPECT_TRUE(RefreshPictureImage("picture/pic.png"));
  EXPECT_FALSE(DiVod::GraphHandle_IsValid(oldTarget)) << "the old own graph is deleted";
  ASSERT_NE(refreshed.effectScreen, -1);
  // Two, not four: the refresh applies the recorded filters without recording them again.
  EXPECT_EQ(refreshed.filters.size(), 2u);

  // The expected pixels come from a second picture shown after the file was replaced, so no stored
  // reference image is needed.
  PictureRecord& fresh = ShowFiltered(2);
  const GraphPixels got = ReadGraph(refreshed.graph);
  EXPECT_EQ(Differing(got, ReadGraph(fresh.graph)), 0u) << "the same as a picture newly shown and filtered";
  // One division each way gives a single cell, which must follow the new image as the whole graph
  // does.
  ASSERT_EQ(refreshed.splitGraphs.size(), 1u);
  EXPECT_EQ(Differing(ReadGraph(refreshed.splitGraphs[0]), ReadGraph(fresh.splitGraphs[0])), 0u);
  EXPECT_NE(Differing(got, before), 0u) << "not the old image";
  EXPECT_TRUE(GraphicsFixture::Boxes().empty());
}

TEST_F(PictureRefreshPixelsTest, PicturesShowTheSameAfterADeviceRebuildAndAReset) {
  GameFolder = temp_.Text();
  // An image with transparent pixels, which the remade own graphs must not fill from stale memory.
  fs::copy_file(newImage_, temp_.path() / "Data" / "Picture" / "PIC.PNG", fs::copy_options::overwrite_existing);
  InstallPictureImageMaintenance();
  ShowFiltered(1);
  PictureShowRequest plain;
  plain.source = "Picture/PIC.PNG";
  plain.divisionsX = 2;
  plain.divisionsY = 1;
  ShowPicture(2, 2, plain);
  // Takes the handles from the list at each call, since remaking may change them. The order is
  // fixed, each record's whole graph and then its cells, so equal indexes mean the same graph.
  auto snapshot = [] {
    std::vector<GraphPixels> pixels;
    for (const PictureRecord& record : GamePictureList.records) {
      pixels.push_back(ReadGraph(record.graph));
      for (const int32_t cell : record.splitGraphs) pixels.push_back(ReadGraph(cell));
    }
    return pixels;
  };
  const std::vector<GraphPixels> before = snapshot();
  // Picture 1 gives its graph and one cell, picture 2 its graph and two cells: 2 + 3 = 5.
  ASSERT_EQ(before.size(), 5u);
  // The reset runs on what the device rebuild left, and both are held against the same first
  // snapshot.
  for (const char* what : {"device rebuild", "reset"}) {
    if (std::string(what) == "reset") {
      RestoreGraphicsAfterReset();
    } else {
      DiVod::GraphicsSystem_RestoreDevice();
    }
    const std::vector<GraphPixels> after = snapshot();
    ASSERT_EQ(after.size(), before.size()) << what;
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(Differing(after[i], before[i]), 0u) << what << " " << i;
    EXPECT_EQ(GamePictureList.Find(1)->filters.size(), 2u) << what;
  }
  EXPECT_TRUE(GraphicsFixture::Boxes().empty());
}

}  // namespace
