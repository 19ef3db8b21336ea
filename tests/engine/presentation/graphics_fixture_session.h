#pragma once

// What the graphic cache and icon tests share: the library started on the software renderer (for
// each case, or once for the cases of a suite), the image fixtures of make_graphic_fixtures.py as
// the data folder, error boxes recorded with their three lines, and the pixels of a graph read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/catalogue/message_catalogue.h"
#include "engine/presentation/graphic_cache.h"
#include "engine/state/engine_globals.h"
#include "engine/state/error_report.h"
#include "engine/state/runtime_state.h"
#include "media/base/archive_file.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_calls.h"
#include "media/graphics/graphics_start.h"
#include "media/system/system_core.h"
#include "tests/engine/interpreter/variable_test_world.h"
#include "tests/media/graphics/graph_load_support.h"
#include "tests/support/library_session.h"
#include "tests/support/shared_library_start.h"
#include "tests/support/source_folder.h"

namespace GraphicsFixture {

using VariableTestWorld::RecordError;
// The error boxes shown, oldest first, with their three lines.
inline std::vector<VariableTestWorld::RecordedError>& Boxes() { return VariableTestWorld::Errors(); }

// The colour of pixel (x, y) of Graphics/sheet.png (96 x 128).
inline uint32_t SheetRgb(int x, int y) {
  return static_cast<uint32_t>((x * 2 + 1) & 255) << 16 | static_cast<uint32_t>((y * 2) & 255) << 8 |
         static_cast<uint32_t>((x * 3 + y * 5) & 255);
}

// "folder", "iconlist", "iconfolder" or "archive": its Data folder with the final separator.
inline std::string FixtureDataFolder(const std::string& set) {
  return TestSupport::SourceFolder() + "\\tests\\fixtures\\presentation_graphics\\" + set + "\\Data\\";
}

// Reads the archive set's Data.zorv in place of a Data folder.
inline void UseFixtureArchives() {
  DiVod::Archive_SetExtensionW(L"zorv");
  DiVod::Archive_SetKeyString("text1key");
  DiVod::Archive_SetFolderFirst(0);
  DiVod::Archive_SetUse(1);
}

class Session : public ::testing::Test {
 protected:
  void SetUp() override {
    DiVod::GraphicsConfig_SetUseHardware(requestHardware_ ? 1 : 0);
    DiVod::GraphicsConfig_SetScreenMode(640, 480, 32, 60);
    ASSERT_EQ(TestSupport::StartLibraryWithTitle("presentation_graphics"), 0);
    UseFixtureGame();
  }

  // The fixture game's folder and the boxes recorded, on a running library.
  void UseFixtureGame() {
    SetMessageLanguage(0);
    GameRuntimeState.RunMode = 1;
    TestPlayFlag = 0;
    previousPresenter_ = SetErrorBoxPresenter(&RecordError);
    Boxes().clear();
    DataFolderPath = FixtureDataFolder("folder");
  }

  // Asks for a hardware device, as a game without soft mode does; the library falls back to the
  // software renderer when it has none.
  bool requestHardware_ = false;

  void TearDown() override {
    LeaveFixtureGame();
    DiVod::Archive_TerminateLayer();
    DiVod::Library_End();
  }

  void LeaveFixtureGame() {
    SetErrorBoxPresenter(previousPresenter_);
    GameRuntimeState.RunMode = 0;
  }

 private:
  ErrorBoxPresenter previousPresenter_ = nullptr;
};

// The same on one software start shared by the cases of a suite
// (tests/support/shared_library_start.h): each case gives back its graphs with the graphic cache
// that names them, and the archives it opened close as at the library's end.
class SharedSession : public Session {
 protected:
  static void TearDownTestSuite() { TestSupport::EndSharedLibrary(); }
  void SetUp() override {
    ASSERT_TRUE(TestSupport::UseSharedLibraryOn(TestSupport::kSoftware, 640, 480, "presentation_graphics"));
    UseFixtureGame();
  }
  void TearDown() override {
    LeaveFixtureGame();
    if (DiVod::System_State().started == 1) {
      GameGraphicCache.ClearGraphicCache();
      DiVod::Archive_TerminateLayer();
      DiVod::Archive_InitLayer();
      DiVod::GraphHandle_DeleteAll();
    }
    TestSupport::LeaveSharedLibrary();
  }
};

}  // namespace GraphicsFixture
