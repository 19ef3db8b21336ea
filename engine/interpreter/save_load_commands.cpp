#include "engine/interpreter/save_load_commands.h"

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/engine_utilities.h"
#include "engine/interpreter/command_dispatch.h"
#include "engine/interpreter/command_interpreter.h"
#include "engine/interpreter/interpreter_frame.h"
#include "engine/interpreter/location_text.h"
#include "engine/interpreter/save_services.h"
#include "engine/interpreter/variable_store.h"
#include "engine/presentation/text_codes.h"
#include "engine/state/error_report.h"

namespace {

struct SaveTarget {
  int32_t slot = 0;
  std::string name = kSaveBaseName;
};

// False after the error box when the name may leave the game folder.
bool NameStaysInside(const SaveTarget& target) {
  if (IsPathInsideGameFolder(1, target.name)) return true;
  ShowErrorBox(
      GetMessageText(L"エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"),
      target.name, ProcessLocationText());
  return false;
}

// Commands 221 and 222: an integer argument 2 is the slot, a string one the file name.
SaveTarget VariableSaveTarget(CommandInterpreter& interpreter, const EventCommand& command) {
  SaveTarget target;
  const VariableCallId source = CommandArg(command, 2);
  if (GameVariableStore.IsIntegerVariable(source)) {
    target.slot = interpreter.ResolveIntArgument(source);
  } else {
    target.name = CleanSaveFileName(interpreter.ResolveStringArgument(source));
  }
  return target;
}

// The number of the variable inside the save, read indirectly when bit 0 of argument 4 asks.
int32_t SavedVariableNumber(CommandInterpreter& interpreter, const EventCommand& command) {
  const int32_t number = CommandArg(command, 3);
  const bool indirect = command.intArgs.size() >= 5 && (CommandArg(command, 4) & 1) != 0;
  return indirect ? interpreter.ResolveIntArgument(number) : number;
}

void LoadNow(int32_t slot, const std::string& name) {
  if (!CallReadSaveFile(slot, true, false, name)) return;
  // Whether it started or not, the loaded game comes up.
  CallStartTransition();
  StateReloadFlag = true;
  MainInterpreter().commands = nullptr;
}

}  // namespace

std::string CleanSaveFileName(std::string name) {
  return CollapseBackslashRuns(std::move(name));
}

bool ExecuteSaveLoadCommand(CommandInterpreter& interpreter) {
  const EventCommand& command = *interpreter.currentCommand;
  SaveTarget target;
  const std::string named = interpreter.ResolveStringArgument(CommandArg(command, 2));
  if (named == "<<ERROR>>") {
    target.slot = interpreter.ResolveIntArgument(CommandArg(command, 2));
  } else {
    target.name = CleanSaveFileName(named);
  }
  if (!NameStaysInside(target)) return true;
  switch (CommandArg(command, 1)) {
    case 0:
      CallWriteSaveFile(target.slot, true, target.name);
      break;
    case 1:
      // The load replaces the running state, this interpreter's included, so it waits until no
      // interpreter is executing, and every interpreter stops meanwhile. Only a save that would
      // load is waited for: a missing or refused one is reported now, and the frame goes on.
      if (!CallSaveFileLoads(target.slot, target.name)) break;
      DeferUntilInterpretersIdle([target] { LoadNow(target.slot, target.name); });
      break;
    case 2:
      if (CallReadSaveFile(target.slot, false, true, target.name)) StateReloadFlag = true;
      break;
    default:
      break;
  }
  return true;
}

bool ExecuteReadSaveVariableCommand(CommandInterpreter& interpreter) {
  const EventCommand& command = *interpreter.currentCommand;
  const SaveTarget target = VariableSaveTarget(interpreter, command);
  if (!NameStaysInside(target)) return true;
  const int32_t number = SavedVariableNumber(interpreter, command);
  const VariableCallId destination = CommandArg(command, 1);
  if (GameVariableStore.IsIntegerVariable(destination)) {
    interpreter.StoreIntResult(destination, CallReadSaveVariable(target.slot, number, target.name));
  } else {
    interpreter.StoreStringResult(destination, CallReadSaveString(target.slot, number, target.name));
  }
  return true;
}

bool ExecuteWriteSaveVariableCommand(CommandInterpreter& interpreter) {
  const EventCommand& command = *interpreter.currentCommand;
  const SaveTarget target = VariableSaveTarget(interpreter, command);
  if (!NameStaysInside(target)) return true;
  const int32_t number = SavedVariableNumber(interpreter, command);
  const VariableCallId source = CommandArg(command, 1);
  if (GameVariableStore.IsIntegerVariable(source)) {
    CallWriteSaveVariable(target.slot, number, interpreter.ResolveIntArgument(source), target.name);
  } else {
    CallWriteSaveString(target.slot, number, interpreter.ResolveStringArgument(source), target.name);
  }
  return true;
}
