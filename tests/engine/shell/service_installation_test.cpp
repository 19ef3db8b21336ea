// The shell's own installation of the lower layers' services, as Game.exe runs it: after it no
// member of any engine service table is empty, and the members whose own default does nothing
// hold the shell's functions. A service that nobody installs fails here instead of in a player.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/data/interpreter_services.h"
#include "engine/interpreter/common_event_precompiler.h"
#include "engine/interpreter/key_input_evaluation.h"
#include "engine/interpreter/save_services.h"
#include "engine/interpreter/string_operation.h"
#include "engine/interpreter/system_command.h"
#include "engine/interpreter/system_variables.h"
#include "engine/interpreter/screen_commands.h"
#include "engine/interpreter/variable_operation_plus.h"
#include "engine/map/map_scene_services.h"
#include "engine/presentation/engine_fonts.h"
#include "engine/presentation/picture_services.h"
#include "engine/presentation/sound_calls.h"
#include "engine/shell/error_box.h"
#include "engine/shell/hot_keys.h"
#include "engine/shell/picture_image_maintenance.h"
#include "engine/shell/shell_services.h"
#include "engine/state/error_report.h"
#include "engine/state/game_end.h"

namespace {

using Member = void (*)();

// The members of a table of function pointers, in declaration order.
template <typename Table>
std::vector<Member> MembersOf(const Table& table) {
  static_assert(sizeof(Table) % sizeof(Member) == 0, "a service table holds function pointers only");
  std::vector<Member> members(sizeof(Table) / sizeof(Member));
  std::memcpy(members.data(), &table, sizeof(Table));
  return members;
}

// The table in force, read through its setter (which returns it) and put back.
template <typename Table>
Table Current(Table (*set)(const Table&)) {
  const Table current = set(Table());
  set(current);
  return current;
}

// The table as the lower layer fills it by itself, before the shell installs anything.
template <typename Table>
Table OwnDefaults(Table (*set)(const Table&)) {
  const Table current = set(Table());
  const Table defaults = Current(set);
  set(current);
  return defaults;
}

// The function a one-pointer seam holds, read through its setter (which returns it) and put back.
template <typename Pointer>
Pointer Installed(Pointer (*set)(Pointer)) {
  const Pointer current = set(nullptr);
  set(current);
  return current;
}

struct TableMembers {
  std::string name;
  std::vector<Member> members;
};

std::vector<TableMembers> EveryTable() {
  return {
      {"SystemVariableServices", MembersOf(GetSystemVariableServices())},
      {"PrecompilerServices", MembersOf(Current(&SetPrecompilerServices))},
      {"StringOperationServices", MembersOf(Current(&SetStringOperationServices))},
      {"SaveServices", MembersOf(Current(&SetSaveServices))},
      {"SystemCommandServices", MembersOf(GetSystemCommandServices())},
      {"MediaInputServices", MembersOf(Current(&SetMediaInputServices))},
      {"OperationPlusServices", MembersOf(Current(&SetOperationPlusServices))},
      {"InterpreterServices", MembersOf(Current(&SetInterpreterServices))},
      {"MapSceneServices", MembersOf(SceneServices())},
      {"EngineFontServices", MembersOf(Current(&SetEngineFontServices))},
      {"PictureShellServices", MembersOf(PictureShell())},
      {"SoundCallServices", MembersOf(Current(&SetSoundCallServices))},
  };
}

class ShellServiceInstallation : public testing::Test {
 protected:
  void SetUp() override {
    // Game.exe's order: the shell's services at once, the picture image upkeep after the
    // library started.
    InstallShellServices();
    InstallPictureImageMaintenance();
  }
};

TEST_F(ShellServiceInstallation, LeavesNoMemberOfAnyTableEmpty) {
  for (const TableMembers& table : EveryTable()) {
    for (size_t index = 0; index < table.members.size(); ++index) {
      EXPECT_NE(table.members[index], nullptr) << table.name << " member " << index << " is not installed";
    }
  }
}

TEST_F(ShellServiceInstallation, PutsTheShellsFunctionsWhereTheLowerLayersDoNothing) {
  const SystemVariableServices& variables = GetSystemVariableServices();
  EXPECT_EQ(variables.changeScreenMode, &ChangeScreenMode);
  EXPECT_EQ(variables.screenMode, &CurrentScreenMode);
  EXPECT_EQ(Current(&SetSaveServices).startTransition, &StartConfiguredTransition);
  EXPECT_EQ(Current(&SetStringOperationServices).prepareInputBoxFont, &SetInputBoxDefaultFont);

  const MapSceneServices sceneDefaults = OwnDefaults(&SetMapSceneServices);
  const MapSceneServices& scene = SceneServices();
  EXPECT_NE(scene.pollDownload, sceneDefaults.pollDownload);
  EXPECT_NE(scene.drawDebugInfo, sceneDefaults.drawDebugInfo);
  EXPECT_NE(scene.refreshDebugWindow, sceneDefaults.refreshDebugWindow);
  EXPECT_NE(scene.refreshPictureImage, sceneDefaults.refreshPictureImage);
}

TEST_F(ShellServiceInstallation, InstallsTheDrawnErrorBoxAndTheOrderlyShutdown) {
  // From the lower layers' own defaults: the report's message box and the immediate exit.
  const ErrorBoxPresenter presenterBefore = SetErrorBoxPresenter(&ShowErrorReportMessageBox);
  const GameFailureEnd endBefore = SetGameFailureEnd(nullptr);
  const GameFailureEnd ownEnd = Installed(&SetGameFailureEnd);
  InstallShellServices();

  EXPECT_EQ(Installed(&SetErrorBoxPresenter), &DrawErrorBox);
  EXPECT_NE(Installed(&SetGameFailureEnd), ownEnd);
  SetErrorBoxPresenter(presenterBefore);
  SetGameFailureEnd(endBefore);
}

}  // namespace
