#pragma once

// A small game world for the tests of the variable store, the system variables, the variable
// operation and the precompiler: three databases, a few common events, error boxes recorded
// instead of shown, and a seeded random generator.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/common_event_list.h"
#include "engine/data/database.h"
#include "engine/data/event_command.h"
#include "engine/data/game_basic_data.h"
#include "engine/data/engine_random.h"
#include "engine/interpreter/variable_store.h"
#include "engine/state/error_report.h"
#include "engine/state/event_runtime_state.h"
#include "engine/state/runtime_state.h"
#include "engine/state/system_state.h"

namespace VariableTestWorld {

struct RecordedError {
  std::string first;
  std::string second;
  std::string third;
};

inline std::vector<RecordedError>& Errors() {
  static std::vector<RecordedError> errors;
  return errors;
}

inline void RecordError(const std::string& first, const std::string& second, const std::string& third) {
  Errors().push_back({first, second, third});
}

inline size_t TakeErrorCount() {
  const size_t count = Errors().size();
  Errors().clear();
  return count;
}

// A table of the given field codes and row count, its rows shaped, with a type definition whose
// initial values are initialValue for every field.
inline void AddType(Database& database, const std::vector<int32_t>& fieldCodes, int32_t rows,
                    int32_t initialValue = 0, const std::string& name = "") {
  DatabaseTable table;
  table.fieldCodes = fieldCodes;
  table.rows.assign(static_cast<size_t>(rows), DatabaseRow());
  for (DatabaseRow& row : table.rows) {
    table.ShapeRow(row);
    std::fill(row.integers.begin(), row.integers.end(), initialValue);
  }
  DatabaseType type;
  type.name = name;
  type.dataNames.assign(static_cast<size_t>(rows), std::string());
  type.fieldNames.assign(fieldCodes.size(), std::string());
  type.initialValues.assign(fieldCodes.size(), initialValue);
  database.tables.push_back(table);
  database.types.push_back(type);
}

inline void ClearDatabase(Database& database, DatabaseKind kind) {
  database.tables.clear();
  database.types.clear();
  database.kind = kind;
}

// A System Database of types 0 to 10 whose type 10, the window images, has none chosen (empty
// file names), as a new game has it: the scene's and the graphics restore's loads of the windows
// find nothing to load and report nothing.
inline void UseSystemDatabaseWithoutWindowImages() {
  ClearDatabase(SystemDatabase, kSystemDatabaseKind);
  for (int32_t type = 0; type <= 10; ++type) AddType(SystemDatabase, {2000, 1000}, 3);
}

// System database types 14 .. 23 give the lengths of the ten numbered lists.
inline constexpr int32_t kNormalVariableCount = 100;
inline constexpr int32_t kSpareListLength = 5;

inline void BuildWorld(int32_t commonEventCount = 3) {
  GameRuntimeState.RunMode = 1;
  GameRuntimeState.sceneReloadRequest = false;
  SetMessageLanguage(0);
  SetErrorBoxPresenter(&RecordError);
  Errors().clear();
  DatabaseReadError = 0;

  ClearDatabase(SystemDatabase, kSystemDatabaseKind);
  for (int32_t type = 0; type < 14; ++type) AddType(SystemDatabase, {1000, 2000}, 2);
  AddType(SystemDatabase, {1000}, kNormalVariableCount);
  for (int32_t type = 15; type < 24; ++type) AddType(SystemDatabase, {1000}, kSpareListLength);

  ClearDatabase(UserDatabase, kUserDatabaseKind);
  AddType(UserDatabase, {1000, 2000, 1001}, 2, 0, "Items");
  ClearDatabase(ChangeableDatabase, kChangeableDatabaseKind);
  AddType(ChangeableDatabase, {1000, 2000, 1001}, 3, 7, "Party");
  AddType(ChangeableDatabase, {1000}, 0, 0, "Empty");

  ResizeCommonEventList(commonEventCount);
  EngineRandom(2, 12345);
  GameSystemState = SystemState();
  GameBasicDataRecord = GameBasicData();
  GameEventRuntimeState = EventRuntimeState();
}

inline EventCommand Command(std::vector<int32_t> args, uint8_t indent = 0, std::vector<std::string> texts = {}) {
  EventCommand command;
  command.intArgs = std::move(args);
  command.indent = indent;
  command.stringArgs = std::move(texts);
  return command;
}

inline void TearDownWorld() {
  SetErrorBoxPresenter(nullptr);
  GameRuntimeState.RunMode = 0;
}

}  // namespace VariableTestWorld
