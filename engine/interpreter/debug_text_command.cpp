/*
 * Sorts one text by its leading keyword and shows it, changes a watch list or writes it to the
 * debug log. The watch lists are the lasting state: they change even while the debug window is
 * closed, and LogVariableWatch later looks a stored variable up in its list. Keywords are matched
 * on the text as the command holds it; text codes are expanded afterwards, in what is shown,
 * logged or read as a number.
 */
#include "engine/interpreter/debug_text_command.h"

#include <cstdlib>
#include <string_view>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/engine_utilities.h"
#include "engine/data/text_conversion.h"
#include "engine/interpreter/command_interpreter.h"
#include "engine/interpreter/variable_reference.h"
#include "engine/presentation/text_codes.h"
#include "engine/state/debug_log.h"
#include "media/base/message_box.h"


namespace {

constexpr std::string_view kMessageBoxKeyword = "MessageBox:";
constexpr std::string_view kPictureWatchKeyword = "PictureWatch:";
constexpr std::string_view kValueWatchKeyword = "ValWatch:";

bool StartsWith(const std::string& text, std::string_view prefix) {
  // A text shorter than the prefix compares unequal, so no length test is needed.
  return text.compare(0, prefix.size(), prefix) == 0;
}

std::string Convert(CommandInterpreter& interpreter, const std::string& text) {
  return ConvertTextCodes(text, interpreter.commonEventId, interpreter.mapId, interpreter.mapEventId,
                          kTextCodesPlain);
}

// "ON=" switches on, "OFF=" and anything else switch off; the number follows (0 without digits).
struct WatchRequest {
  bool on = false;
  int32_t number = 0;
};

// The switch must stand literally in the text, because it is cut off before codes are expanded;
// the number itself may come from a code. Reading ends after the digits, so "ON=12 x" gives on and
// 12.
WatchRequest ParseWatchRequest(CommandInterpreter& interpreter, const std::string& rest) {
  WatchRequest request;
  std::string numberText = rest;
  if (StartsWith(rest, "ON=")) {
    request.on = true;
    numberText = rest.substr(3);
  } else if (StartsWith(rest, "OFF=")) {
    numberText = rest.substr(4);
  }
  const std::string converted = Convert(interpreter, numberText);
  request.number = static_cast<int32_t>(std::strtol(converted.c_str(), nullptr, 10));
  return request;
}

void LogWatchChange(const std::string& line) {
  if (DebugWindowOpen != 0) {
    AppendDebugLogLine(line);
  } else {
    // With the window closed the line is dropped and only the refresh flag is set.
    DebugWindowRefresh = 1;
  }
}

void ShowDesignerMessageBox(CommandInterpreter& interpreter, const std::string& text) {
  const std::string shown = Convert(interpreter, text.substr(kMessageBoxKeyword.size()));
  DiVod::ShowMessageBoxW(nullptr, Utf8ToWide(shown), L"Message", 0);
}

void WatchPicture(CommandInterpreter& interpreter, const std::string& text) {
  const WatchRequest request = ParseWatchRequest(interpreter, text.substr(kPictureWatchKeyword.size()));
  if (request.on) {
    PictureWatchList[request.number] = 1;
    LogWatchChange(FormatText(GetMessageText(L"# 開始 ﾋﾟｸﾁｬ番号監視 %d"), request.number));
  } else {
    PictureWatchList.erase(request.number);
    LogWatchChange(FormatText(GetMessageText(L"# 終了 ﾋﾟｸﾁｬ番号監視 %d"), request.number));
  }
}

void WatchVariable(CommandInterpreter& interpreter, const std::string& text) {
  const WatchRequest request = ParseWatchRequest(interpreter, text.substr(kValueWatchKeyword.size()));
  VariableCallId id = request.number;
  // RebaseForStore rewrites id in place, and the list is keyed by that form so that
  // LogVariableWatch can match it. On failure the list stays as it was and the number is reported
  // as written.
  if (!interpreter.RebaseForStore(id)) {
    ReportSelfVariableWithoutMapEvent(request.number);
    return;
  }
  if (request.on) {
    VariableWatchList[id] = 1;
    LogWatchChange(FormatText(GetMessageText(L"# 開始 変数監視=> %d"), id));
  } else {
    VariableWatchList.erase(id);
    LogWatchChange(FormatText(GetMessageText(L"# 停止 変数監視=> %d"), id));
  }
}

void WriteDebugLine(CommandInterpreter& interpreter, const std::string& text) {
  if (DebugWindowOpen == 0) return;
  // Codes are expanded first, so line breaks that come out of them are turned into "\r\n" too.
  const std::string converted = StripTextCodes(ReplaceAll(Convert(interpreter, text), "\n", "\r\n"));
  AppendDebugLogLine(converted + DebugPlaceText());
}

}  // namespace

void ExecuteDebugText(CommandInterpreter& interpreter) {
  const EventCommand* command = interpreter.currentCommand;
  // A missing command or string counts as empty text, which matches no keyword and goes to
  // WriteDebugLine.
  const std::string text = command != nullptr && !command->stringArgs.empty() ? command->stringArgs[0] : "";
  // This test stands outside the chain below: a message box text matches neither watch keyword, so
  // it is also written to the debug window if that is open.
  if (StartsWith(text, kMessageBoxKeyword)) ShowDesignerMessageBox(interpreter, text);
  if (StartsWith(text, kPictureWatchKeyword)) {
    WatchPicture(interpreter, text);
  } else if (StartsWith(text, kValueWatchKeyword)) {
    WatchVariable(interpreter, text);
  } else {
    WriteDebugLine(interpreter, text);
  }
}

void LogVariableWatch(VariableCallId id, const std::string& valueText) {
  if (DebugWindowOpen == 0 || VariableWatchList.empty() || VariableWatchList.count(id) == 0) return;
  std::string line = FormatText(GetMessageText(L"# ValWatch=>  %d = %s"), id, valueText.c_str());
  line += "\r\n    ";
  line += DebugPlaceText();
  AppendDebugLogLine(line);
}
