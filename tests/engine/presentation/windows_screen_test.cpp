// Screens of the message and choice windows on the software renderer and on Direct3D 11 for
// windows_screen_test.py: the message at its key wait and the choice after its fade with the cursor
// on the second line, for data version 230 (tiles of 16) and data version 225 with tiles of 32 and
// 48, with the window images of make_window_fixtures.py and the box face. With WINDOWS_SCREEN_OUT
// set, each screen is saved as a PPM file named after its renderer, with the same texts drawn alone
// at (0, 0) by a renderer of their own and the choice's measured lines, for the script to build the
// expected screens from the images.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>

#include "engine/presentation/choice_window.h"
#include "engine/presentation/message_window.h"
#include "engine/presentation/text_renderer.h"
#include "engine/state/engine_globals.h"
#include "engine/state/game_ini_settings.h"
#include "engine/state/input_state.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_transfer.h"
#include "media/graphics/graphics_start.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/screen_flip.h"
#include "tests/engine/presentation/box_face_session.h"
#include "tests/engine/presentation/text_renderer_support.h"

namespace {

using TextRendererTest::Converted;

// As windows_screen_test.py: the texts, the updates before each screen and the configurations.
constexpr char kMessage[] = "ABC\nDEF";
constexpr char kChoices[] = "AB\nCD\nEF\n";
constexpr int32_t kMessageUpdates = 7;
constexpr int32_t kChoiceUpdates = 16;  // the last one moves the cursor down

struct Configuration {
  const char* name;
  int32_t version, tileSize;
};
constexpr Configuration kConfigurations[] = {{"v230", 230, 16}, {"v225t32", 225, 32}, {"v225t48", 225, 48}};

// The renderers the screens are drawn on; a game without soft mode asks for the hardware device.
struct Renderer {
  const char* name;
  bool hardware;
};
constexpr Renderer kRenderers[] = {{"soft", false}, {"d3d11", true}};
void PrintTo(const Renderer& renderer, std::ostream* out) { *out << renderer.name; }

// The back screen cleared to black.
void ClearScreen() {
  DiVod::g_GraphicsSystem.backgroundRed = DiVod::g_GraphicsSystem.backgroundGreen =
      DiVod::g_GraphicsSystem.backgroundBlue = 0;
  ASSERT_EQ(DiVod::DrawScreen_Clear(nullptr), 0);
}

// The back screen read through the front end, as "P6".
void SaveScreen(const std::string& path) {
  DiVod::DrawBatch_Flush();
  DiVod::BASEIMAGE copy = {};
  const DiVod::IntRect all = {0, 0, ScreenWidth, ScreenHeight};
  ASSERT_EQ(DiVod::DrawScreen_LockRead(&all, &copy, -1, -1, -1, 1, 0), 0);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) DiVod::DrawScreen_UnlockRead();
  ASSERT_NE(file, nullptr) << path;
  std::fprintf(file, "P6\n%d %d\n255\n", ScreenWidth, ScreenHeight);
  const DiVod::ColorData& f = copy.format;
  for (int y = 0; y < ScreenHeight; ++y) {
    for (int x = 0; x < ScreenWidth; ++x) {
      uint32_t value = 0;
      std::memcpy(&value, copy.pixels + y * copy.pitch + x * f.bytesPerPixel, f.bytesPerPixel);
      const unsigned char rgb[3] = {static_cast<unsigned char>(value >> f.redShift),
                                    static_cast<unsigned char>(value >> f.greenShift),
                                    static_cast<unsigned char>(value >> f.blueShift)};
      std::fwrite(rgb, 1, 3, file);
    }
  }
  std::fclose(file);
  DiVod::DrawScreen_UnlockRead();
}

class WindowsScreen : public BoxFace::Session, public testing::WithParamInterface<Renderer> {
 protected:
  void SetUp() override {
    requestHardware_ = GetParam().hardware;
    BoxFace::Session::SetUp();
    if (GetParam().hardware) {
      ASSERT_EQ(DiVod::g_GraphicsApiType, DiVod::GraphicsApi_D3D11) << "Direct3D 11 did not start";
      ASSERT_EQ(DiVod::GraphicsCaps_UsesHardware(), 1);
    }
    ASSERT_EQ(DiVod::DrawScreen_SetTarget(DiVod::kGraphBackScreen), 0);
    DataFolderPath = TestSupport::SourceFolder() + "\\tests\\fixtures\\windows\\Data\\";
    out_ = std::getenv("WINDOWS_SCREEN_OUT") != nullptr ? std::getenv("WINDOWS_SCREEN_OUT") : "";
  }
  void TearDown() override {
    CloseChoiceWindow();
    CloseMessageWindow();
    ReleaseChoiceWindowGraphics();
    BoxFace::Session::TearDown();
  }

  static void SetGame(const Configuration& configuration) {
    TextRendererTest::Game game;
    game.colours = 14;
    game.version = configuration.version;
    SetGameWith(game);
    GameIni.SoftModeFlag = GetParam().hardware ? 0 : 1;
    TileSize = configuration.tileSize;
    GameBasicDataRecord.basicBytes[kBasicByteTileSize] = static_cast<uint8_t>(configuration.tileSize);
    for (int32_t row = 0; row < 14; ++row)
      for (int32_t field = 0; field < 3; ++field) *SystemDatabase.GetDatabaseIntAddress(12, row, field) = 255;
    // Type 10 after the twelve plain types and the colours: the window images.
    VariableTestWorld::AddType(SystemDatabase, {2000, 1000}, 3);
    SystemDatabase.tables[10] = SystemDatabase.tables[13];
    SystemDatabase.types[10] = SystemDatabase.types[13];
    SystemDatabase.WriteDatabaseString(10, 0, 0, "Graphics\\wait_cursor.png");
    SystemDatabase.WriteDatabaseString(10, 1, 0, "Graphics\\skin.png");
    SystemDatabase.WriteDatabaseString(10, 2, 0, "Graphics\\choice_cursor.png");
    *SystemDatabase.GetDatabaseIntAddress(10, 0, 1) = 3;  // the wait cursor's frames
    *SystemDatabase.GetDatabaseIntAddress(10, 2, 1) = 2;  // the choice cursor's divisions
    GameSystemState.messageSpeed = 1000;
    GameSystemState.messageValues[0] = 0;
    GameSystemState.windowSettings = {-1, -1, -1, -1, -1, -1, -1};
    GameSystemState.pauseCursorPosition = {320, 0};
    GameSystemState.choiceCursorMode = 0;
    GameSystemState.choiceWindowSkin = 1;  // the skin fades in
    GameSystemState.choiceMargins = {14, 14};
  }

  static void Frame() {
    UpdateChoiceWindow();
    UpdateMessageWindow();
    ClearScreen();
    DrawMessageWindow();
    DrawChoiceWindow();
    GameInputState = InputState();
  }

  // The text drawn alone at (0, 0) on a cleared screen.
  void SaveTextAlone(const std::string& text, bool listMode, const std::string& name) {
    TextRenderer alone;
    alone.listMode = listMode;
    alone.showAll = true;
    alone.source = Converted(text);
    DrawLaidOutText(alone, false, 0, 1, 1);
    ClearScreen();
    DrawLaidOutText(alone, true, 0, 1, 1);
    if (!out_.empty()) SaveScreen(Path(name));
  }

  // The file of a saved screen: the renderer's name, then the screen's.
  std::string Path(const std::string& name) const {
    return out_ + "\\" + GetParam().name + "_" + name + (name == "layout" ? ".txt" : ".ppm");
  }

  std::string out_;
};

TEST_P(WindowsScreen, TheMessageAtItsKeyWaitAndTheChoiceOnItsSecondLineAreSaved) {
  std::string layout;
  for (const Configuration& configuration : kConfigurations) {
    SCOPED_TRACE(configuration.name);
    SetGame(configuration);
    LoadMessageCursor();
    LoadChoiceWindowGraphics();
    MessageWindow& message = GameMessageWindow();
    ChoiceWindow& choice = GameChoiceWindow();
    ASSERT_TRUE(message.cursorPresent);
    ASSERT_TRUE(choice.skinPresent && choice.cursorPresent);
    message.cursorFrame = 0;
    choice.cursorFrame = choice.blinkPhase = 0;

    GameRuntimeState.messageText = Converted(kMessage);
    for (int32_t update = 0; update < kMessageUpdates; ++update) Frame();
    ASSERT_TRUE(message.allTyped);
    if (!out_.empty()) SaveScreen(Path(std::string("message_") + configuration.name));
    CloseMessageWindow();

    choice.cursorFrame = choice.blinkPhase = 0;
    GameRuntimeState.choiceText = Converted(kChoices);
    GameRuntimeState.choiceCount = 3;
    GameRuntimeState.choiceCancelNumber = -1;
    GameRuntimeState.waitingIndent = -1;
    for (int32_t update = 0; update < kChoiceUpdates - 1; ++update) Frame();
    GameInputState.dir4Repeat = 2;
    Frame();
    ASSERT_TRUE(choice.showing);
    EXPECT_EQ(choice.alpha, 255);
    EXPECT_EQ(choice.selected, 1);
    if (!out_.empty()) SaveScreen(Path(std::string("choice_") + configuration.name));
    const TextRenderer& lines = choice.renderer;
    ASSERT_EQ(lines.lineTops.size(), 3u);
    layout += configuration.name;
    for (size_t line = 0; line < lines.lineTops.size(); ++line)
      layout += " " + std::to_string(lines.lineTops[line]) + " " + std::to_string(lines.lineHeights[line]) +
                " " + std::to_string(lines.lineWidths[line]);
    layout += "\n";
    CloseChoiceWindow();

    SaveTextAlone(kMessage, false, std::string("message_text_") + configuration.name);
    SaveTextAlone(kChoices, true, std::string("choice_text_") + configuration.name);
  }
  EXPECT_TRUE(GraphicsFixture::Boxes().empty());
  if (out_.empty()) return;
  std::FILE* file = std::fopen(Path("layout").c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs(layout.c_str(), file);
  std::fclose(file);
}

INSTANTIATE_TEST_SUITE_P(Renderers, WindowsScreen, testing::ValuesIn(kRenderers),
                         [](const testing::TestParamInfo<Renderer>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
