/*
 * Rebuilds the game data in dependency order. Common events load before their name index is
 * rebuilt, the databases before theirs, and precompilation runs once both are in place. Running
 * interpreters are then cleared, the database links set again and the map reloaded.
 */
#include "engine/shell/edited_data_reload.h"

#include <cstdint>

#include "engine/data/common_event_list.h"
#include "engine/data/database.h"
#include "engine/data/database_file.h"
#include "engine/data/database_name_index.h"
#include "engine/data/tile_set.h"
#include "engine/interpreter/command_interpreter.h"
#include "engine/interpreter/common_event_precompiler.h"
#include "engine/interpreter/event_calls.h"
#include "engine/map/current_map.h"
#include "engine/presentation/sound_manager.h"
#include "engine/state/system_state.h"

namespace {

constexpr char kCommonEventFile[] = "BasicData/CommonEvent.dat";

void LinkDatabases(Database& database) {
  // Each database receives all three links, its own included, so SystemDatabase.systemLink points
  // back to itself.
  database.systemLink = &SystemDatabase;
  database.userLink = &UserDatabase;
  database.changeableLink = &ChangeableDatabase;
}

}  // namespace

void ReloadEditedData() {
  // Taken before anything loads, because the same values are written back after LoadMap.
  const auto scrollX = GameCurrentMap.scrollX;
  const auto scrollY = GameCurrentMap.scrollY;
  CommonImportIndex.clear();
  CommonEventNameIndex.clear();
  // Gives an empty list one entry before loading; a list with entries keeps its size here.
  if (CommonEventList.empty()) ResizeCommonEventList(1);
  LoadCommonEvents(kCommonEventFile);
  RebuildCommonEventNameIndex();
  GameSystemState.panoramaNumber = -1;
  LoadDatabases(true);
  BuildDatabaseNameIndex();
  PrecompileCommonEvents();
  LoadTileSets(GameCurrentMap.tileSets);
  GameSoundManager.ResetSoundTables();
  // Interpreters are cleared while their runners still exist; the next line destroys the runners.
  for (CommonEventRunner& runner : GameCurrentMap.commonEventRunners) runner.interpreter.clear();
  GameCurrentMap.commonEventRunners.clear();
  GameSystemState.mainInterpreter.ResetInterpreter(1);
  LinkDatabases(SystemDatabase);
  LinkDatabases(UserDatabase);
  LinkDatabases(ChangeableDatabase);
  LoadMap(GameCurrentMap.mapId);
  PlayMapSounds();
  GameCurrentMap.scrollX = scrollX;
  GameCurrentMap.scrollY = scrollY;
}
