// Saves holding one field at the least or the greatest value of its type, loaded into the running
// game of tools/fixture_game/extreme_save_game.py and run a few frames, in the test build whose
// undefined behaviour traps. Driven by save_extremes_test.py: GAME_EXTREMES_FOLDER names the game
// folder, GAME_EXTREMES_SLOTS the first and the last slot of the cases tools/save wrote there,
// GAME_EXTREMES_RENDERER "software", "direct3d11" or "direct3d9". Each case prints a line as it
// begins and one when its frames have run, so that a case that ends the process is named by the
// last line.
// ctest: RUN_BY_SCRIPT (save_extremes_test.py, which makes the game and its saves)
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/database_file.h"
#include "engine/data/database_name_index.h"
#include "engine/data/event_command.h"
#include "engine/interpreter/command_interpreter.h"
#include "engine/interpreter/save_load_commands.h"
#include "engine/interpreter/variable_store.h"
#include "engine/map/map_scene.h"
#include "engine/shell/frame_loop.h"
#include "engine/shell/game_main.h"
#include "engine/shell/hot_keys.h"
#include "engine/shell/input_poll.h"
#include "engine/shell/picture_image_maintenance.h"
#include "engine/shell/shell_services.h"
#include "engine/state/engine_globals.h"
#include "engine/state/error_report.h"
#include "engine/state/runtime_state.h"
#include "engine/state/system_state.h"
#include "media/graphics/graphics_start.h"
#include "media/graphics/screen_flip.h"
#include "media/graphics/screen_mode.h"
#include "media/system/system_core.h"
#include "tests/support/library_session.h"

namespace {

// Frames run after each load: the first, which reloads the scene and in which the game's event
// begins and waits a frame, and the next, in which it reads every picture's properties and the
// movie's position, shows its far picture and reports; each updates and draws what it leaves. A
// third would run the second's update and draw again on the state the second left.
constexpr int32_t kFramesPerCase = 2;
// The game's phase variable: a fresh game with phase 1 does nothing, so a case whose load failed
// runs the frames of a game that stays put.
constexpr VariableCallId kPhaseVariable = 2000000;

// Reports are counted; each is printed too, since one may come right before an ordered end.
int reportCount = 0;
void CountReport(const std::string& first, const std::string& second, const std::string&) {
  ++reportCount;
  std::printf("report %s %s\n", first.c_str(), second.c_str());
  std::fflush(stdout);
}

// One pass of the frame loop without its pacing: the flip, the input, the scene's frame (drawn,
// as the pacing asks of a frame on time), the hot keys and the frame counter.
void RunFrame(MapScene& scene) {
  DiVod::DrawScreen_Flip();
  PollInput();
  scene.pacing.drawThisFrame = true;
  scene.UpdateAndDrawFrame();
  HandleHotKeys(false);
  CountFrames(true);
}

// Loads a slot as the game's load command does (outside an interpreter it takes place at once):
// the configured transition starts and the interpreters stop for the frame.
void RequestLoad(int32_t slot) {
  EventCommand command;
  command.intArgs = {220, 1, slot};
  CommandInterpreter interpreter;
  interpreter.currentCommand = &command;
  ExecuteSaveLoadCommand(interpreter);
}

// The renderer a case runs on, chosen before the library starts.
void ChooseRenderer(const std::string& renderer) {
  DiVod::GraphicsConfig_SetUseHardware(renderer == "software" ? 0 : 1);
  if (renderer == "direct3d9") DiVod::GraphicsConfig_SelectGraphicsApi(1);
}

TEST(SaveExtremes, EachCaseLoadsAndRunsFrames) {
  const char* folder = std::getenv("GAME_EXTREMES_FOLDER");
  const char* slots = std::getenv("GAME_EXTREMES_SLOTS");
  ASSERT_TRUE(folder != nullptr && slots != nullptr) << "save_extremes_test.py runs this with its game";
  int first = 0, last = -1;
  ASSERT_EQ(std::sscanf(slots, "%d %d", &first, &last), 2) << slots;
  const char* renderer = std::getenv("GAME_EXTREMES_RENDERER");
  ChooseRenderer(renderer != nullptr ? renderer : "software");

  // The game's own screen: 640 x 480 of 32-pixel tiles at 60 frames a second.
  TileSize = 32;
  ScreenScale = 1;
  ScreenWidth = 640;
  ScreenHeight = 480;
  FrameStep = 1;
  DiVod::GraphicsConfig_SetScreenMode(ScreenWidth, ScreenHeight, 32, 60);
  ASSERT_EQ(TestSupport::StartLibraryWithTitle("save_extremes"), 0);
  SetMessageLanguage(0);
  TestPlayFlag = 0;
  const std::string game = std::string(folder) + "\\";
  SetCurrentDirectoryA(game.c_str());
  GameFolder = game;
  DataFolder = "Data/";
  DataFolderPath = game + "Data\\";
  InstallShellServices();
  InstallPictureImageMaintenance();
  const ErrorBoxPresenter previous = SetErrorBoxPresenter(&CountReport);
  LoadDatabases(false);
  BuildDatabaseNameIndex();
  MapScene scene;
  ASSERT_TRUE(RunTitleRestart(scene, true));
  GameVariableStore.WriteIntVariable(kPhaseVariable, 1);

  for (int32_t slot = first; slot <= last; ++slot) {
    std::printf("case %d begins\n", slot);
    std::fflush(stdout);
    reportCount = 0;
    const std::string loadedMark = "loaded_" + std::to_string(slot) + ".txt";
    try {
      RequestLoad(slot);
      int32_t frames = 0;
      for (; frames < kFramesPerCase && GameRuntimeState.RunMode == 1; ++frames) RunFrame(scene);
      // A load sets the last save slot of the state it brings.
      const bool loaded = GameSystemState.lastSaveSlot == slot;
      std::printf("case %d loaded %d frames %d events %d reports %d\n", slot, loaded ? 1 : 0, frames,
                  std::filesystem::exists(loadedMark) ? 1 : 0, reportCount);
    } catch (const std::exception& error) {
      std::printf("case %d exception %s\n", slot, error.what());
    }
    std::fflush(stdout);
    // A case that went back to the title leaves the next one a fresh game to load into.
    if (GameRuntimeState.RunMode != 1) {
      ASSERT_TRUE(RunTitleRestart(scene, false));
      GameVariableStore.WriteIntVariable(kPhaseVariable, 1);
    }
  }
  ReleaseEngineObjects();
  SetErrorBoxPresenter(previous);
  DiVod::Library_End();
}

}  // namespace
