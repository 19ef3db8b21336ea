/*
 * Builds one HTTP request from the command's strings and numbers and hands it to the startDownload
 * service. Text codes are expanded first, then the code page is changed, then UrlEncode is
 * applied, each step working on the result of the one before. The tests that can stop the command
 * come after this preparation and before the service is called. Every path returns true, so a
 * failure shows at most an error box.
 */
#include "engine/interpreter/download_command.h"

#include <string>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/data_read_cursor.h"
#include "engine/data/engine_utilities.h"
#include "engine/data/game_basic_data.h"
#include "engine/data/text_conversion.h"
#include "engine/interpreter/command_dispatch.h"
#include "engine/interpreter/command_interpreter.h"
#include "engine/interpreter/location_text.h"
#include "engine/interpreter/system_variables.h"
#include "engine/presentation/text_codes.h"
#include "engine/state/error_report.h"

namespace {

// These two are bits of argument 1, not of the options in argument 3.
constexpr int32_t kNoFileBit = 0x1;
constexpr int32_t kWaitBit = 0x2;
// Option bits of argument 3.
constexpr int32_t kUrlUtf8Bit = 0x2;
constexpr int32_t kEncodeQueryBit = 0x4;
constexpr int32_t kPostBit = 0x10;
constexpr int32_t kBodyUtf8Bit = 0x20;
constexpr int32_t kEncodeBodyBit = 0x40;
constexpr int32_t kResultUtf8Bit = 0x100;
// Status values that cancel the command.
constexpr int32_t kCancelStatusA = -4;
constexpr int32_t kCancelStatusB = -1;

std::string TextArgument(const EventCommand& command, size_t index) {
  return index < command.stringArgs.size() ? command.stringArgs[index] : std::string();
}

std::string InGameCodePage(const std::string& text, bool keepUtf8) {
  return keepUtf8 ? text : std::string(Utf8ToCodePage(text, CurrentDataLocale()));
}

}  // namespace

bool ExecuteDownloadCommand(CommandInterpreter& interpreter) {
  if (interpreter.currentCommand == nullptr) return true;
  const EventCommand& command = *interpreter.currentCommand;
  const auto convert = [&interpreter](const std::string& text) {
    return ConvertTextCodes(text, interpreter.commonEventId, interpreter.mapId, interpreter.mapEventId,
                            kTextCodesName);
  };
  std::string url = convert(TextArgument(command, 0));
  const std::string file = RevertTextCodes(convert(TextArgument(command, 1)));
  const int32_t setting = CommandArg(command, 1);
  const bool wait = (setting & kWaitBit) != 0;

  VariableCallId status = CommandArg(command, 2);
  if (!interpreter.RebaseForStore(status)) {
    // A self variable of this map event, run by no map event: reported, and no status is kept.
    ReportSelfVariableWithoutMapEvent(status);
    // Zero is neither of the cancel values, so the download still goes ahead.
    status = 0;
  }

  const bool utf8Game = GameBasicDataRecord.utf8Flag != 0;
  // A command with fewer than four numbers has no options: it is sent without a body, and the URL
  // and the result are converted.
  const bool hasOptions = command.intArgs.size() >= 4;
  const int32_t options = hasOptions ? CommandArg(command, 3) : 0;
  const auto option = [&](int32_t bit) { return (options & bit) != 0; };
  // UTF-8 is kept only if both the option and the game's own flag ask for it.
  url = InGameCodePage(url, option(kUrlUtf8Bit) && utf8Game);
  const bool convertResult = !(option(kResultUtf8Bit) && utf8Game);
  if (option(kEncodeQueryBit)) {
    const size_t query = url.find('?');
    // Only the part after the first '?' is encoded: in "a?b c" the "a?" stays and "b c" goes
    // through UrlEncode. A URL without '?' is left alone.
    if (query != std::string::npos) url = url.substr(0, query + 1) + UrlEncode(url.substr(query + 1));
  }
  bool post = false;
  std::string body;
  // Without a third string the post bit is ignored; a third string that is empty still posts, with
  // an empty body.
  if (option(kPostBit) && command.stringArgs.size() >= 3) {
    post = true;
    body =
        InGameCodePage(RevertTextCodes(convert(TextArgument(command, 2))), option(kBodyUtf8Bit) && utf8Game);
    if (option(kEncodeBodyBit)) body = UrlEncode(body);
  }

  if (status == kCancelStatusA || status == kCancelStatusB) return true;
  // Tested on the expanded name, since codes can change the path, and also when the no-file bit is
  // set.
  if (!IsPathInsideGameFolder(1, file)) {
    ShowErrorBox(OutsideGameFolderText(), file, ProcessLocationText());
    return true;
  }
  const SystemVariableServices& services = GetSystemVariableServices();
  if (services.startDownload == nullptr) return true;
  int32_t request = 0;
  if (!services.startDownload(url, file, (setting & kNoFileBit) != 0, status, wait ? &request : nullptr, post,
                              body, convertResult)) {
    // Shows the URL as written in the command, before codes and encoding.
    ShowErrorBox(GetMessageText("前のインターネット接続が未終了です、以下のURLに接続できませんでした"),
                 TextArgument(command, 0), "");
    return true;
  }
  // Set only after a successful start, so a refused download does not touch the wait number.
  if (wait) interpreter.waitDownload = request;
  return true;
}
