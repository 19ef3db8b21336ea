// The message and choice windows on the software renderer with real images: the fixture sheet
// (96 x 128) serves as the wait cursor, the skin and the choice cursor, the text is drawn with
// the box face of make_text_box_font.py. The screens of both windows are saved as PNG files.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/presentation/choice_window.h"
#include "engine/presentation/message_window.h"
#include "engine/presentation/window_calls.h"
#include "engine/state/input_state.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/screen_save.h"
#include "tests/engine/presentation/box_face_session.h"
#include "tests/engine/presentation/picture_screen_support.h"
#include "tests/engine/presentation/text_renderer_support.h"

namespace {

using TextRendererTest::Converted;

constexpr char kWindowSheet[] = "Graphics\\sheet.png";

class WindowsDraw : public BoxFace::Session {
 protected:
  void SetUp() override {
    BoxFace::Session::SetUp();
    for (int32_t row = 0; row < 14; ++row)
      for (int32_t field = 0; field < 3; ++field) *SystemDatabase.GetDatabaseIntAddress(12, row, field) = 255;
    // Type 10 after the twelve plain types and the colours: the window images.
    VariableTestWorld::AddType(SystemDatabase, {2000, 1000}, 3);
    SystemDatabase.tables[10] = SystemDatabase.tables[13];
    SystemDatabase.types[10] = SystemDatabase.types[13];
    for (int32_t data = 0; data < 3; ++data) SystemDatabase.WriteDatabaseString(10, data, 0, kWindowSheet);
    *SystemDatabase.GetDatabaseIntAddress(10, 0, 1) = 4;  // the wait cursor's frames
    *SystemDatabase.GetDatabaseIntAddress(10, 2, 1) = 1;  // the choice cursor's divisions
    GameSystemState.messageSpeed = 1000;
    GameSystemState.messageValues[0] = 0;
    GameSystemState.windowSettings = {-1, -1, -1, -1, -1, -1, -1};
    GameSystemState.pauseCursorPosition = {320, 0};
    GameSystemState.choiceWindowSkin = 1;  // the skin fades in
    GameSystemState.choiceMargins = {14, 14};
  }
  void TearDown() override {
    CloseChoiceWindow();
    CloseMessageWindow();
    ReleaseChoiceWindowGraphics();
    BoxFace::Session::TearDown();
  }

  static void Frame() {
    UpdateChoiceWindow();
    UpdateMessageWindow();
    PictureScreen::ClearScreen();
    DrawMessageWindow();
    DrawChoiceWindow();
    GameInputState = InputState();
  }

  static int Ink(int left, int top, int right, int bottom) {
    int count = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) count += PictureScreen::ScreenPixel(x, y) != 0 ? 1 : 0;
    return count;
  }

  static void Save(const char* name) {
    EXPECT_EQ(DiVod::DrawScreen_SaveToFile(0, 0, 640, 480, name, DiVod::ScreenSave_Png, 80, 0, -1), 0);
    std::FILE* file = std::fopen(name, "rb");
    ASSERT_NE(file, nullptr) << name;
    std::fclose(file);
  }
};

TEST_F(WindowsDraw, TheGraphicsLoadAndTooManyDivisionsAreReported) {
  LoadMessageCursor();
  LoadChoiceWindowGraphics();
  const MessageWindow& m = GameMessageWindow();
  EXPECT_TRUE(m.cursorPresent);
  EXPECT_EQ(m.cursorWidth, 96);
  EXPECT_EQ(m.cursorHeight, 128);
  EXPECT_EQ(m.cursorFrames, 4);
  const ChoiceWindow& c = GameChoiceWindow();
  EXPECT_TRUE(c.skinPresent);
  EXPECT_EQ(c.skinPartWidth, 32);
  EXPECT_EQ(c.skinPartHeight, 42);
  EXPECT_EQ(c.cursorParts.size(), 10u);
  EXPECT_TRUE(GraphicsFixture::Boxes().empty());

  *SystemDatabase.GetDatabaseIntAddress(10, 2, 1) = 43;  // 129 rows of a 128-pixel image
  LoadChoiceWindowGraphics();
  EXPECT_EQ(c.cursorPartHeight, 0);
  ASSERT_EQ(GraphicsFixture::Boxes().size(), 1u);
  EXPECT_EQ(GraphicsFixture::Boxes()[0].first, "システムデータベース タイプ10「ウィンドウ画像」、データ2の");
  *SystemDatabase.GetDatabaseIntAddress(10, 2, 1) = 3;
  LoadChoiceWindowGraphics();
  EXPECT_EQ(c.cursorPartHeight, 14);
  EXPECT_EQ(c.cursorParts.size(), 28u);
}

TEST_F(WindowsDraw, TheMessageAndTheChoiceAreDrawnAndSaved) {
  LoadMessageCursor();
  LoadChoiceWindowGraphics();
  GameRuntimeState.messageText = Converted("ABC\nDEF");
  Frame();
  Frame();
  ASSERT_TRUE(GameMessageWindow().allTyped);
  // The text at (16, 304) and the cursor's first frame (96 x 32) centred on x 320 at 454.
  EXPECT_GT(Ink(16, 304, 16 + 60, 304 + 20), 300);
  EXPECT_GT(Ink(320 - 48, 454, 320 + 48, 480), 96 * 20);
  EXPECT_EQ(Ink(0, 0, 640, 300), 0);
  Save("message_window_soft.png");
  CloseMessageWindow();

  GameRuntimeState.choiceText = Converted("AB\nCD\nEF\n");
  GameRuntimeState.choiceCount = 3;
  GameRuntimeState.choiceCancelNumber = -1;
  GameRuntimeState.waitingIndent = -1;
  for (int i = 0; i < 10; ++i) Frame();
  GameInputState.dir4Repeat = 2;
  Frame();
  const ChoiceWindow& c = GameChoiceWindow();
  ASSERT_TRUE(c.showing);
  EXPECT_EQ(c.alpha, 255);
  EXPECT_EQ(c.selected, 1);
  // Lines 40 wide: the skin spans windowX - 14 .. windowX + 14 + 40 across.
  EXPECT_EQ(c.contentWidth, 40);
  EXPECT_EQ(c.windowX, 320 - 20);
  EXPECT_GT(Ink(c.windowX - 14, c.windowY, c.windowX + 54, c.windowY + 28 + c.contentHeight), 2000);
  Save("choice_window_soft.png");
}

}  // namespace
