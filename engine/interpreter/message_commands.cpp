/*
 * Starts messages and choices by filling GameEventRuntimeState and marking the interpreter as
 * waiting. Both commands first give way to a window that is still open, which they recognise by
 * its leftover text. A message directly followed by a choice command takes that command in as
 * well, so both share one window state. Choices whose texts are all empty open nothing and are
 * answered at once with the cancel setting.
 */
#include "engine/interpreter/message_commands.h"

#include <algorithm>
#include <string>

#include "engine/data/engine_utilities.h"
#include "engine/data/text_conversion.h"
#include "engine/interpreter/command_dispatch.h"
#include "engine/interpreter/command_interpreter.h"
#include "engine/presentation/text_codes.h"
#include "engine/state/event_runtime_state.h"
#include "engine/state/game_ini_settings.h"

namespace {

constexpr int32_t kChoiceCommandCode = 102;

bool WindowStillOpen() {
  return !GameEventRuntimeState.messageText.empty() || !GameEventRuntimeState.choiceText.empty();
}

std::string ConvertFor(const CommandInterpreter& interpreter, const std::string& text, int32_t mode) {
  return ConvertTextCodes(text, interpreter.commonEventId, interpreter.mapId, interpreter.mapEventId, mode);
}

int32_t WaitingIndent(const CommandInterpreter& interpreter, const EventCommand& command) {
  const EventCommand* current = interpreter.currentCommand;
  // Limited to the last slot, because SetUpChoices uses the result as an index into branchStates.
  return std::min<int32_t>(current != nullptr ? current->indent : command.indent, kBranchStateCount - 1);
}

}  // namespace

bool ShowMessageCommand(CommandInterpreter& interpreter) {
  // Returns before anything is changed, so the command can be tried again later.
  if (WindowStillOpen()) return false;
  const EventCommand& command = *interpreter.currentCommand;
  const std::string text = ConvertFor(
      interpreter, command.stringArgs.empty() ? std::string() : command.stringArgs[0], kTextCodesMessage);

  EventRuntimeState& runtime = GameEventRuntimeState;
  interpreter.waitMessage = 1;
  runtime.messageWindowShown = true;
  runtime.messageWaiter = &interpreter;
  // An empty message is stored as a space, because WindowStillOpen takes an empty text for a
  // closed window. lastMessageText keeps the real, empty text.
  runtime.messageText = text.empty() ? " " : text;
  runtime.lastMessageText = text;
  runtime.messageCloseWhenShown = false;
  if (GameIni.MainText_to_ClipBoard >= 1 && GameIni.ClipBoard_Use >= 1)
    CopyTextToClipboard(StripTextCodes(text));

  const EventCommand* next = interpreter.CommandAt(interpreter.line + 1);
  if (next != nullptr && CommandArg(*next, 0) == kChoiceCommandCode) {
    // Steps onto the choice command so that it is not run a second time; currentCommand must
    // follow, as WaitingIndent reads the indent from it.
    ++interpreter.line;
    interpreter.SetCurrentCommand(*interpreter.CommandList(), interpreter.line);
    runtime.windowTypingState = 0;
    runtime.messageWithChoices = true;
    const EventCommand choices = *next;
    // With nothing to choose from, the message goes on as a plain one.
    if (!SetUpChoices(interpreter, choices)) runtime.messageWithChoices = false;
  }
  return true;
}

bool SetUpChoices(CommandInterpreter& interpreter, const EventCommand& command) {
  EventRuntimeState& runtime = GameEventRuntimeState;
  const int32_t setting = CommandArg(command, 1);
  // The setting packs three fields of four bits: 0x132 means 2 choices, cancel number 3 - 2 = 1
  // and options 1.
  runtime.choiceCount = setting & 15;
  runtime.choiceCloseWhenShown = false;
  for (std::string& text : runtime.choiceTexts) text.clear();
  runtime.choiceText.clear();

  bool allEmpty = true;
  for (size_t i = 0; i < command.stringArgs.size(); ++i) {
    const std::string converted = ConvertFor(interpreter, command.stringArgs[i], kTextCodesPlain);
    allEmpty = allEmpty && converted.empty();
    // Each text adds a line break, even an empty one, so a single filled choice is enough to keep
    // its neighbours' lines in place.
    runtime.choiceText += converted + "\n";
    // Choices beyond the ten slots have nowhere to go.
    if (i < runtime.choiceTexts.size()) runtime.choiceTexts[i] = converted;
  }

  interpreter.waitMessage = 1;
  runtime.choiceCancelNumber = ((setting >> 4) & 15) - 2;
  runtime.choiceOptions = (setting >> 8) & 15;
  runtime.waitingIndent = WaitingIndent(interpreter, command);
  runtime.choiceWaiter = &interpreter;
  if (!allEmpty) return true;

  runtime.choiceCloseWhenShown = true;
  runtime.messageCloseWhenShown = false;
  // The line breaks alone would make WindowStillOpen report an open window.
  runtime.choiceText.clear();
  // Adding 2 restores the field as stored in the setting, 3 in the example above. A command
  // without any texts ends here too.
  interpreter.branchStates[static_cast<size_t>(runtime.waitingIndent)] = runtime.choiceCancelNumber + 2;
  interpreter.waitMessage = 0;
  return false;
}

bool ExecuteChoiceCommand(CommandInterpreter& interpreter) {
  if (WindowStillOpen()) return false;
  GameEventRuntimeState.windowTypingState = 0;
  GameEventRuntimeState.messageWithChoices = false;
  const EventCommand choices = *interpreter.currentCommand;
  // The result is not needed: choices that are all empty have already been answered, so the
  // command is done either way.
  SetUpChoices(interpreter, choices);
  return true;
}
