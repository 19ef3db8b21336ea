/*
 * Carries one error report from any layer to the player. ShowErrorBox first applies the silence
 * rule, then strips the game folder, writes the error log, and only after that feeds the debug
 * text, the last error text and the installed presenter. A closing window cuts this path short
 * after the log.
 */
#include "engine/state/error_report.h"

#include "engine/data/engine_utilities.h"
#include "engine/data/system_calls.h"
#include "engine/data/text_conversion.h"
#include "engine/state/debug_log.h"
#include "engine/state/engine_globals.h"
#include "engine/state/running_command.h"
#include "engine/state/runtime_state.h"
#include "media/base/message_box.h"
#include "media/system/window.h"

namespace {

ErrorBoxPresenter currentPresenter = &ShowErrorReportMessageBox;

constexpr char kLogSeparator[] = "--------------------";

// Line 1 keeps what follows the game folder; lines 2 and 3 lose it only at their beginning.
void HideGameFolder(std::string& line1, std::string& line2, std::string& line3) {
  if (GameFolder.empty()) return;
  const size_t found = line1.find(GameFolder);
  if (found != std::string::npos) line1 = line1.substr(found + GameFolder.size());
  for (std::string* line : {&line2, &line3}) {
    if (line->compare(0, GameFolder.size(), GameFolder) == 0) line->erase(0, GameFolder.size());
  }
}

void AppendDebugText(const std::string& line1, const std::string& line2, const std::string& line3) {
  AppendDebugLogLine(line1);
  AppendDebugLogLine(line2);
  AppendDebugLogLine(line3 + DebugPlaceText());
}

}  // namespace

bool ErrorBoxCanShow() { return GameRuntimeState.RunMode >= 1 && !GameRuntimeState.sceneReloadRequest; }

void ShowErrorBox(std::string line1, std::string line2, std::string line3) {
  if (!ErrorBoxCanShow()) return;
  // Shortened before anything is stored, so the log, debug text, last error text and presenter all
  // get the same lines.
  HideGameFolder(line1, line2, line3);
  AppendErrorLog(line1);
  AppendErrorLog(line2);
  AppendErrorLog(line3);
  AppendErrorLog(kLogSeparator);
  // From here on, a closing window leaves the debug text and the last error text as they were, and
  // no box opens.
  if (DiVod::Window_IsClosePending() != 0) {
    RequestQuitFromErrorBox();
    return;
  }
  AppendDebugText(line1, line2, line3);
  GameRuntimeState.lastErrorText = line1 + "\n" + line2 + "\n" + line3;
  if (currentPresenter != nullptr) currentPresenter(line1, line2, line3);
}

void ShowErrorReportMessageBox(const std::string& line1, const std::string& line2, const std::string& line3) {
  const std::wstring text = Utf8ToWide(line1 + "\n" + line2 + "\n" + line3);
  DiVod::ShowMessageBoxW(nullptr, text.c_str(), nullptr, kMessageBoxOk | kMessageBoxIconError);
}

void RequestQuitFromErrorBox() {
  FrameCommandCount = kFrameCommandBudget;
  // -1 also makes ErrorBoxCanShow false, so later reports are dropped.
  GameRuntimeState.RunMode = -1;
}

const std::string& LastErrorBoxText() { return GameRuntimeState.lastErrorText; }

ErrorBoxPresenter SetErrorBoxPresenter(ErrorBoxPresenter presenter) {
  ErrorBoxPresenter previous = currentPresenter;
  currentPresenter = presenter;
  return previous;
}
