/*
 * Maps an event command code to the function that carries the command out. The mapping is a plain
 * switch without any stored state, so the answer for a code is the same at every call. The
 * included command headers supply the functions whose addresses are returned.
 */
#include "engine/interpreter/command_handlers.h"

#include "engine/interpreter/chip_write_command.h"
#include "engine/interpreter/database_commands.h"
#include "engine/interpreter/download_command.h"
#include "engine/interpreter/effect_command.h"
#include "engine/interpreter/key_input_commands.h"
#include "engine/interpreter/party_commands.h"
#include "engine/interpreter/save_load_commands.h"
#include "engine/interpreter/screen_commands.h"
#include "engine/interpreter/string_operation.h"
#include "engine/interpreter/system_command.h"
#include "engine/interpreter/transfer_commands.h"
#include "engine/interpreter/variable_operation_plus.h"

// A new command needs a case here and the include of its header. Its function must take the
// interpreter by reference and return bool, otherwise its address does not convert to
// CommandHandler.
CommandHandler BuiltInCommandHandler(int32_t code) {
  switch (code) {
    case 122:
      return &ExecuteStringOperation;
    case 123:
      return &ExecuteKeyInput;
    case 124:
      return &ExecuteVariableOperationPlus;
    case 125:
      return &ExecuteSimulateInput;
    case 126:
      return &ExecuteInputEnable;
    case 130:
      return &ExecuteTransfer;
    case 140:
      return &ExecuteSoundCommand;
    case 151:
      return &ExecuteScreenTone;
    case 162:
      return &ExecuteTransition;
    case 173:
      return &ExecuteEraseEvent;
    case 201:
      return &ExecuteMoveRoute;
    case 220:
      return &ExecuteSaveLoadCommand;
    case 221:
      return &ExecuteReadSaveVariableCommand;
    case 222:
      return &ExecuteWriteSaveVariableCommand;
    case 242:
      return &ExecuteChipWriteCommand;
    case 250:
      return &ExecuteDatabaseCommand;
    case 251:
      return &ExecuteDatabaseCsvCommand;
    case 252:
      return &ExecuteChangeableDataCommand;
    case 260:
      return &ExecuteDownloadCommand;
    case 270:
      return &ExecutePartyCommand;
    case 281:
      return &ExecuteScrollCommand;
    case 290:
      return &ExecuteEffectCommand;
    case 10001:
      return &ExecuteSystemCommand;
    // Null means that no handler is built in for this code, so a caller has to test the result
    // before calling through it.
    default:
      return nullptr;
  }
}
