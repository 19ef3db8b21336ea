// ctest: RUN_SERIAL (reads its window back from the screen, which another test's window may cover)
// The engine's graphics after a device rebuild through the graphics front end (the restore
// callback) and after the reload that follows a screen-mode change, on the software renderer:
// the pictures, the message and the choice windows and the two work screens show in the window,
// read back with GDI, the same pixels as before.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/presentation/choice_window.h"
#include "engine/presentation/message_window.h"
#include "engine/presentation/picture_draw.h"
#include "engine/presentation/picture_effects.h"
#include "engine/presentation/picture_filters.h"
#include "engine/presentation/picture_image_cache.h"
#include "engine/presentation/picture_record.h"
#include "engine/presentation/picture_services.h"
#include "engine/presentation/picture_show.h"
#include "engine/presentation/picture_update.h"
#include "engine/shell/picture_image_maintenance.h"
#include "engine/state/input_state.h"
#include "media/graphics/draw_graph.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_transfer.h"
#include "media/graphics/graphics_rebuild.h"
#include "media/graphics/screen_flip.h"
#include "media/system/system_core.h"
#include "tests/engine/data/data_test_support.h"
#include "tests/engine/presentation/box_face_session.h"
#include "tests/engine/presentation/picture_screen_support.h"
#include "tests/engine/presentation/text_renderer_support.h"
#include "tests/support/window_pixels.h"

namespace {

namespace fs = std::filesystem;
using TextRendererTest::Converted;

constexpr char kSheet[] = "Graphics\\sheet.png";
constexpr int kWidth = 640;
constexpr int kHeight = 480;

class GraphicsRestoreWindowTest : public BoxFace::Session {
 protected:
  void SetUp() override {
    BoxFace::Session::SetUp();
    const fs::path source(TestSupport::SourceFolder());
    const fs::path data = temp_.path() / "Data";
    fs::create_directories(data / "Graphics");
    fs::copy(source / "tests" / "fixtures" / "picture_draw" / "Data", data, fs::copy_options::recursive);
    fs::copy_file(source / "tests" / "fixtures" / "presentation_graphics" / "folder" / "Data" / "Graphics" /
                      "sheet.png",
                  data / "Graphics" / "sheet.png");
    GameFolder = temp_.Text();
    DataFolderPath = temp_.Text() + "Data\\";
    ASSERT_EQ(DiVod::DrawScreen_SetTarget(DiVod::kDrawTargetBackScreen), 0);

    for (int32_t row = 0; row < 14; ++row)
      for (int32_t field = 0; field < 3; ++field) *SystemDatabase.GetDatabaseIntAddress(12, row, field) = 255;
    // Type 10, the window images: the sheet serves as the wait cursor (one frame, so every
    // update shows the same), the skin and the choice cursor.
    VariableTestWorld::AddType(SystemDatabase, {2000, 1000}, 3);
    SystemDatabase.tables[10] = SystemDatabase.tables[13];
    SystemDatabase.types[10] = SystemDatabase.types[13];
    for (int32_t data = 0; data < 3; ++data) SystemDatabase.WriteDatabaseString(10, data, 0, kSheet);
    *SystemDatabase.GetDatabaseIntAddress(10, 0, 1) = 1;
    *SystemDatabase.GetDatabaseIntAddress(10, 2, 1) = 1;
    GameSystemState.messageSpeed = 1000;
    GameSystemState.messageValues[0] = 0;
    GameSystemState.windowSettings = {-1, -1, -1, -1, -1, -1, -1};
    GameSystemState.pauseCursorPosition = {320, 0};
    GameSystemState.choiceWindowSkin = 0;
    GameSystemState.choiceMargins = {14, 14};

    ClearPictures(true);
    FrameStep = 1;
    PictureFilterCalls calls;
    calls.createTarget = PictureScreen::TargetWithoutAlpha;
    previousFilters_ = SetPictureFilterCalls(calls);
    previousShell_ = SetPictureShellServices({});
    InstallPictureImageMaintenance();
    LoadMessageCursor();
    LoadChoiceWindowGraphics();
    GameRuntimeState.CreateWorkScreens();
  }
  void TearDown() override {
    CloseChoiceWindow();
    CloseMessageWindow();
    ReleaseChoiceWindowGraphics();
    ClearPictures(true);
    for (int32_t& screen : GameRuntimeState.workScreens) {
      if (screen != -1) DiVod::GraphHandle_Delete(screen);
      screen = -1;
    }
    SetPictureFilterCalls(previousFilters_);
    SetPictureShellServices(previousShell_);
    BoxFace::Session::TearDown();
  }

  // A filtered picture, a divided one drawn at twice its size and a nine-part window.
  static void ShowPictures() {
    PictureShowRequest photo;
    photo.source = "Picture/photo.png";
    photo.x = 300, photo.y = 20;
    ShowPicture(1, 1, photo);
    ApplyPictureEffect(1, 1, 24, 0, 0, 0, 0);  // invert
    ApplyPictureEffect(1, 1, 23, 3, 0, 0, 0);  // blur 3
    PictureShowRequest sprites;
    sprites.source = "Picture/sprites.png";
    sprites.divisionsX = 4;
    sprites.divisionsY = 2;
    sprites.pattern = 6;
    sprites.x = 10, sprites.y = 10;
    sprites.zoomX = 200, sprites.zoomY = 200;
    ShowPicture(2, 2, sprites);
    PictureShowRequest window;
    window.kind = kShowWindow;
    window.source = "Picture/skin.png";
    window.divisionsX = 150;
    window.divisionsY = 70;
    window.x = 460, window.y = 150;
    ShowPicture(3, 3, window);
    UpdateAllPictures();
  }

  // Updates the windows without the choice window, whose cursor blinks with every update.
  static void UpdateMessage() {
    UpdateMessageWindow();
    GameInputState = InputState();
  }

  // The scene drawn on the back screen and shown.
  static std::vector<uint32_t> Shown() {
    PictureScreen::ClearScreen();
    for (const int32_t layer : {-2, -1, 0, 1}) DrawAllPictures(layer);
    DrawMessageWindow();
    DrawChoiceWindow();
    return Flipped();
  }

  // The scene copied into each work screen and drawn from it alone.
  static std::vector<std::vector<uint32_t>> ThroughWorkScreens() {
    std::vector<std::vector<uint32_t>> shown;
    for (const int32_t screen : GameRuntimeState.workScreens) {
      Shown();
      EXPECT_EQ(DiVod::DrawScreen_CopyRectToGraph(0, 0, kWidth, kHeight, screen), 0);
      PictureScreen::ClearScreen();
      EXPECT_EQ(DiVod::Draw2D_Graph(0, 0, screen, 0), 0);
      shown.push_back(Flipped());
    }
    return shown;
  }

  static std::vector<uint32_t> Flipped() {
    DiVod::DrawScreen_Flip();
    DiVod::Library_ProcessMessages();
    return TestSupport::ReadWindowPixels(kWidth, kHeight);
  }

  static size_t Differing(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want) {
    if (got.size() != want.size()) return static_cast<size_t>(-1);
    size_t differ = 0;
    for (size_t i = 0; i < got.size(); ++i) differ += got[i] != want[i] ? 1 : 0;
    return differ;
  }

  static size_t Inked(const std::vector<uint32_t>& pixels, int left, int top, int right, int bottom) {
    size_t count = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) count += pixels[static_cast<size_t>(y * kWidth + x)] != 0 ? 1 : 0;
    return count;
  }

  DataTest::TempFolder temp_;

 private:
  PictureFilterCalls previousFilters_;
  PictureShellServices previousShell_;
};

TEST_F(GraphicsRestoreWindowTest, PicturesWindowsAndWorkScreensShowTheSameAfterARebuildAndAReset) {
  ShowPictures();
  GameRuntimeState.choiceText = Converted("AB\nCD\nEF\n");
  GameRuntimeState.choiceCount = 3;
  GameRuntimeState.choiceCancelNumber = -1;
  GameRuntimeState.waitingIndent = -1;
  for (int i = 0; i < 4; ++i) {
    UpdateChoiceWindow();
    GameInputState = InputState();
  }
  GameRuntimeState.messageText = Converted("ABC\nDEF");
  for (int i = 0; i < 3; ++i) UpdateMessage();
  ASSERT_TRUE(GameMessageWindow().allTyped);
  const ChoiceWindow& choice = GameChoiceWindow();
  ASSERT_TRUE(choice.showing);
  ASSERT_TRUE(choice.skinPresent);

  const std::vector<uint32_t> before = Shown();
  // Each part of the scene is there: the message's text and cursor, the choice's skin, the
  // pictures.
  EXPECT_GT(Inked(before, 16, 304, 76, 324), 300u);
  EXPECT_GT(Inked(before, 320 - 48, 454, 320 + 48, 480), 96u * 20u);
  EXPECT_GT(Inked(before, choice.windowX - 14, choice.windowY, choice.windowX + 54, choice.windowY + 28),
            1000u);
  EXPECT_GT(Inked(before, 460, 150, 610, 220), 5000u);
  EXPECT_GT(Inked(before, 300, 20, 340, 60), 1000u);
  const std::vector<std::vector<uint32_t>> workBefore = ThroughWorkScreens();
  for (const std::vector<uint32_t>& shown : workBefore) EXPECT_EQ(Differing(shown, before), 0u);

  for (const char* what : {"rebuild for a mode change", "reset"}) {
    if (std::string(what) == "reset") {
      RestoreGraphicsAfterReset();
    } else {
      // At the same size: the screens are made again and the restore reloads everything. (A
      // rebuild at the same mode keeps the software renderer's screens and runs no restore.)
      const DiVod::GraphicsSystemState& g = DiVod::g_GraphicsSystem;
      ASSERT_EQ(DiVod::GraphicsSystem_RebuildDevice_PF(1, kWidth, kHeight, g.colorBits, g.refreshRate), 0);
    }
    // The wait cursor was loaded again, which starts the message window over.
    EXPECT_FALSE(GameMessageWindow().showing) << what;
    EXPECT_TRUE(GameMessageWindow().cursorPresent) << what;
    EXPECT_TRUE(choice.skinPresent) << what;
    // The same text types out again at once.
    for (int i = 0; i < 3; ++i) UpdateMessage();
    EXPECT_TRUE(GameMessageWindow().allTyped) << what;
    const std::vector<uint32_t> after = Shown();
    EXPECT_EQ(Differing(after, before), 0u) << what;
    const std::vector<std::vector<uint32_t>> work = ThroughWorkScreens();
    for (size_t i = 0; i < work.size(); ++i) {
      EXPECT_TRUE(DiVod::GraphHandle_IsValid(GameRuntimeState.workScreens[i]))
          << what << " work screen " << i;
      EXPECT_EQ(Differing(work[i], before), 0u) << what << " work screen " << i;
    }
  }
  EXPECT_TRUE(GraphicsFixture::Boxes().empty());
}

}  // namespace
