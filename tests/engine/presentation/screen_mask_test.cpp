// The screen mask on the software renderer: the replay list each operation leaves, the mask
// screen's bytes against a model of the combinations, the missing image, the clear, and the mask
// played back after the front end rebuilt its screens.

#include "engine/presentation/screen_mask.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/presentation/picture_reload.h"
#include "engine/state/engine_globals.h"
#include "media/graphics/graphics_rebuild.h"
#include "media/graphics/mask_screen.h"
#include "tests/engine/presentation/graphics_fixture_session.h"
#include "tests/engine/presentation/mask_image_files.h"

namespace {

namespace fs = std::filesystem;

using MaskImages::WriteMaskBmp;

// The low four bits are always set, so no pixel is 0. Sums above 255 wrap: at (29, 19) the sum is
// 260, the OR makes it 271, and the cast leaves 15.
uint8_t ValueA(int x, int y) { return static_cast<uint8_t>((x * 7 + y * 3) | 0x0F); }
// Multiplication binds before the XOR, and the cast keeps the low eight bits. Pixel (0, 0) is 0,
// so this image can clear mask bytes completely in mode 0.
uint8_t ValueB(int x, int y) { return static_cast<uint8_t>(x * 5 ^ y * 9); }

// The same function writes the file and feeds the model, so the two cannot disagree about what an
// image holds.
struct MaskImageFile {
  const char* name;
  int width, height;
  uint8_t (*value)(int, int);
};
// The second image has odd sides, which shows how centring rounds: half of 17 is taken as 8 and
// half of 33 as 16.
constexpr MaskImageFile kImages[] = {{"maskA.bmp", 30, 20, ValueA}, {"maskB.bmp", 17, 33, ValueB}};

// The mask screen as a model computes it.
class MaskModel {
 public:
  MaskModel(int width, int height) : width_(width), height_(height), bytes_(size_t(width) * height) {}
  // Any value but 0 fills with 255, the neutral value for an AND; 0 is the neutral value for an
  // OR.
  void Fill(int value) { std::fill(bytes_.begin(), bytes_.end(), value != 0 ? 0xFF : 0); }
  // Mode 0 ANDs the image into the mask, other modes OR it. Pixels that fall outside the screen
  // are skipped, so an image may hang over any edge.
  void Combine(const MaskImageFile& image, int px, int py, int mode) {
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) {
        const int sx = px + x, sy = py + y;
        if (sx < 0 || sy < 0 || sx >= width_ || sy >= height_) continue;
        uint8_t& to = bytes_[size_t(sy) * width_ + sx];
        to = mode == 0 ? (to & image.value(x, y)) : (to | image.value(x, y));
      }
    }
  }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  int width_, height_;
  std::vector<uint8_t> bytes_;
};

// Copies the mask row by row, because a row in memory may be longer than its 640 visible bytes.
// Without a mask buffer the result is empty, which matches no full screen.
std::vector<uint8_t> MaskScreenBytes() {
  const DiVod::MaskScreenState& m = DiVod::g_MaskScreen;
  std::vector<uint8_t> bytes;
  if (m.maskBuffer == nullptr) return bytes;
  for (int y = 0; y < 480; ++y)
    bytes.insert(bytes.end(), m.maskBuffer + size_t(y) * m.pitch, m.maskBuffer + size_t(y) * m.pitch + 640);
  return bytes;
}

using Op = std::array<int32_t, 3>;

class ScreenMaskTest : public GraphicsFixture::Session {
 protected:
  void SetUp() override {
    GraphicsFixture::Session::SetUp();
    // The process id keeps test processes that run at the same time out of each other's folders.
    folder_ = fs::temp_directory_path() / ("screen_mask_test_" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(folder_ / "Data");
    for (const MaskImageFile& image : kImages)
      WriteMaskBmp(folder_ / "Data" / image.name, image.width, image.height, image.value);
    // The trailing separator is needed because the image name is appended directly.
    DataFolderPath = folder_.string() + "\\Data\\";
    GameScreenMask = ScreenMask();
    ScreenScale = 1;
  }
  void TearDown() override {
    GameScreenMask = ScreenMask();
    ScreenScale = 1;
    GraphicsFixture::Session::TearDown();
    std::error_code error;
    // This overload reports a failure through the error code instead of throwing, so a file that
    // cannot be deleted does not fail the test.
    fs::remove_all(folder_, error);
  }

  fs::path folder_;
};

// A replay entry is x, y, mode. A fill is stored as -9999, -1, value, which is why a real x is
// never recorded below -9998. Positions are stored after scaling and centring: at scale 2 a
// centred image of 30 x 20 at (10, 10) gives 20 - 15 = 5 and 20 - 10 = 10.
TEST_F(ScreenMaskTest, EachOperationLeavesItsReplayList) {
  const struct {
    const char* what;
    int32_t scale;
    std::vector<std::array<int32_t, 5>> script;  // {kind 0 fill / 1 image a / 2 image b, x, y, mode, centred}
    std::vector<Op> ops;
    // Runs parallel to the operations; a fill has no image and takes an empty name to keep the
    // indices in step.
    std::vector<std::string> names;
  } cases[] = {
      {"the first use makes the mask screen and records a fill 0",
       1,
       {{1, 3, 4, 1, 0}},
       {{-9999, -1, 0}, {3, 4, 1}},
       {"", "maskA.bmp"}},
      {"a fill starts the list afresh",
       1,
       {{0, 0, 0, 1, 0}, {1, 5, 6, 0, 0}, {0, 0, 0, 0, 0}, {2, 7, 8, 1, 0}},
       {{-9999, -1, 0}, {7, 8, 1}},
       {"", "maskB.bmp"}},
      {"x far to the left is kept at -9998",
       1,
       {{1, -20000, 9, 0, 0}},
       {{-9999, -1, 0}, {-9998, 9, 0}},
       {"", "maskA.bmp"}},
      {"mode 2 is neither drawn nor recorded", 1, {{0, 0, 0, 1, 0}, {1, 3, 3, 2, 0}}, {{-9999, -1, 1}}, {""}},
      {"positions are scaled, then centred on the image",
       2,
       {{1, 10, 10, 0, 1}},
       {{-9999, -1, 0}, {5, 10, 0}},
       {"", "maskA.bmp"}},
      {"centred at scale 1", 1, {{2, 100, 50, 1, 1}}, {{-9999, -1, 0}, {92, 34, 1}}, {"", "maskB.bmp"}},
  };
  for (const auto& c : cases) {
    GameScreenMask = ScreenMask();
    ScreenScale = c.scale;
    for (const auto& step : c.script) {
      if (step[0] == 0) {
        GameScreenMask.FillScreenMask(step[3]);
      } else {
        // Kinds 1 and 2 stand for the first and second test image, hence the index one lower.
        GameScreenMask.LoadMaskImage(kImages[step[0] - 1].name, step[1], step[2], step[3], step[4]);
      }
    }
    EXPECT_EQ(GameScreenMask.replayOps, c.ops) << c.what;
    EXPECT_EQ(GameScreenMask.replayNames, c.names) << c.what;
    EXPECT_EQ(GameScreenMask.maskOn, 1) << c.what;
  }
  EXPECT_TRUE(GraphicsFixture::Boxes().empty());
}

TEST_F(ScreenMaskTest, TheMaskScreenHoldsTheCombinedImagesAndComesBackAfterAReset) {
  const struct {
    const char* what;
    int32_t scale;
    int32_t centred;
  } cases[] = {{"scale 1", 1, 0}, {"scale 2, centred", 2, 1}};
  for (const auto& c : cases) {
    GameScreenMask = ScreenMask();
    ScreenScale = c.scale;
    MaskModel model(640, 480);
    GameScreenMask.FillScreenMask(1);
    model.Fill(1);
    // Sends one image to the mask and to the model. Scale and centring change only the position,
    // never the size of the image: at scale 2, centred, the first image placed at (100, 100) has
    // its corner at (185, 190).
    const auto place = [&](const MaskImageFile& image, int x, int y, int mode) {
      GameScreenMask.LoadMaskImage(image.name, x, y, mode, c.centred);
      const int px = x * c.scale - (c.centred != 0 ? image.width / 2 : 0);
      const int py = y * c.scale - (c.centred != 0 ? image.height / 2 : 0);
      model.Combine(image, std::max(px, -9998), py, mode);
    };
    place(kImages[0], 40, 30, 0);
    place(kImages[1], 50, 35, 0);
    place(kImages[1], 300, 200, 1);
    place(kImages[0], -5, 230, 0);
    place(kImages[0], 3, 3, 2);
    // A fill wipes both sides and restarts the replay list. The bytes compared below therefore
    // come from this fill and the three images after it.
    GameScreenMask.FillScreenMask(0);
    model.Fill(0);
    place(kImages[0], 100, 100, 1);
    place(kImages[1], 110, 105, 1);
    place(kImages[1], 112, 108, 0);
    const std::vector<uint8_t> before = MaskScreenBytes();
    ASSERT_EQ(before, model.Bytes()) << c.what;

    // The front end's rebuild for a mode change makes its screens and mask buffer again; the
    // replay fills it. (A rebuild at the same mode keeps the software renderer's mask.)
    ASSERT_EQ(DiVod::GraphicsSystem_RebuildDevice_PF(1, 640, 480, 32, 60), 0);
    // Without this check the test could pass with a replay that does nothing, if the rebuild had
    // kept the mask.
    EXPECT_NE(MaskScreenBytes(), before) << "the rebuild lost the mask: " << c.what;
    ReloadPictureGraphics(kReloadRemake);
    EXPECT_EQ(MaskScreenBytes(), before) << c.what;
    EXPECT_EQ(GameScreenMask.recording, 1);
    // The fill and three images make four. Had the replay recorded its own operations, the list
    // would have grown and each further reset would lengthen it.
    EXPECT_EQ(GameScreenMask.replayOps.size(), 4u) << "the replay records nothing: " << c.what;
  }
  EXPECT_TRUE(GraphicsFixture::Boxes().empty());
}

// A failed load is kept under its name as -1. Later uses find that entry, so they neither try
// again nor show another box.
TEST_F(ScreenMaskTest, AMissingImageIsReportedOnceAndDrawsNothing) {
  // A full mask makes an unwanted draw visible, since mode 0 could only lower its bytes.
  GameScreenMask.FillScreenMask(1);
  const std::vector<uint8_t> filled = MaskScreenBytes();
  GameScreenMask.LoadMaskImage("missing.bmp", 0, 0, 0, 0);
  GameScreenMask.LoadMaskImage("missing.bmp", 5, 5, 0, 1);
  ASSERT_EQ(GraphicsFixture::Boxes().size(), 1u);
  EXPECT_EQ(GraphicsFixture::Boxes()[0].first, "■LoadGraphic error:以下のファイルが見つかりません");
  EXPECT_EQ(GraphicsFixture::Boxes()[0].second, "missing.bmp");
  EXPECT_EQ(GraphicsFixture::Boxes()[0].third,
            "ファイル読み込みエラー　※このままプレイを続行すると強制終了の恐れがあります");
  EXPECT_EQ(GameScreenMask.maskImages.at("missing.bmp"), -1);
  EXPECT_EQ(MaskScreenBytes(), filled);
  // Played back after each reset, it is not reported again and still draws nothing.
  GraphicsFixture::Boxes().clear();
  // Two rounds, because the -1 entry also has to survive a replay; if it were dropped, the next
  // one would report the file again.
  for (int reset = 0; reset < 2; ++reset) {
    DiVod::GraphicsSystem_RestoreDevice();
    GameScreenMask.ReplayMaskOperations();
    EXPECT_TRUE(GraphicsFixture::Boxes().empty()) << "reset " << reset;
    EXPECT_EQ(GameScreenMask.maskImages.at("missing.bmp"), -1);
    EXPECT_EQ(MaskScreenBytes(), filled);
  }
}

TEST_F(ScreenMaskTest, ClearingDeletesTheImagesAndEmptiesTheMask) {
  // The first clear comes before any use and must leave the mask off. Once the mask exists, a
  // clear works as a fill of 0 and so leaves that one entry in the replay list.
  GameScreenMask.ClearScreenMask();
  EXPECT_EQ(GameScreenMask.maskOn, 0) << "no mask screen is made by a clear";
  EXPECT_TRUE(GameScreenMask.replayOps.empty());
  GameScreenMask.FillScreenMask(1);
  GameScreenMask.LoadMaskImage("maskA.bmp", 10, 10, 1, 0);
  // Copied out before the clear, which empties the map, so that the handle can still be queried
  // afterwards.
  const int32_t handle = GameScreenMask.maskImages.at("maskA.bmp");
  int width = 0, height = 0;
  // Shows that the handle is valid at this point; otherwise the -1 after the clear would prove
  // nothing.
  ASSERT_EQ(DiVod::MaskHandle_GetSize(&width, &height, handle), 0);
  GameScreenMask.ClearScreenMask();
  EXPECT_EQ(DiVod::MaskHandle_GetSize(&width, &height, handle), -1) << "the handle is deleted";
  EXPECT_TRUE(GameScreenMask.maskImages.empty());
  EXPECT_EQ(MaskScreenBytes(), std::vector<uint8_t>(640 * 480, 0));
  EXPECT_EQ(GameScreenMask.replayOps, (std::vector<Op>{{-9999, -1, 0}}));
}

}  // namespace
