#include "engine/interpreter/command_handlers.h"

#include "engine/interpreter/database_commands.h"
#include "engine/interpreter/save_load_commands.h"
#include "engine/interpreter/string_operation.h"

CommandHandler BuiltInCommandHandler(int32_t code) {
  switch (code) {
    case 122:
      return &ExecuteStringOperation;
    case 220:
      return &ExecuteSaveLoadCommand;
    case 221:
      return &ExecuteReadSaveVariableCommand;
    case 222:
      return &ExecuteWriteSaveVariableCommand;
    case 250:
      return &ExecuteDatabaseCommand;
    case 251:
      return &ExecuteDatabaseCsvCommand;
    case 252:
      return &ExecuteChangeableDataCommand;
    default:
      return nullptr;
  }
}
