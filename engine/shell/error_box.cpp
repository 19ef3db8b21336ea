#include "engine/shell/error_box.h"

#include "engine/data/engine_utilities.h"
#include "engine/state/runtime_state.h"

namespace {
ErrorBoxPresenter currentPresenter = nullptr;
std::string lastErrorText;
}  // namespace

bool ErrorBoxCanShow() { return GameRuntimeState.RunMode >= 1 && !GameRuntimeState.sceneReloadRequest; }

void ShowErrorBox(std::string line1, std::string line2, std::string line3) {
  if (!ErrorBoxCanShow()) return;
  AppendErrorLog(line1);
  AppendErrorLog(line2);
  AppendErrorLog(line3);
  AppendErrorLog("--------------------");
  lastErrorText = line1 + "\n" + line2 + "\n" + line3;
  if (currentPresenter != nullptr) currentPresenter(line1, line2, line3);
}

const std::string& LastErrorBoxText() { return lastErrorText; }

ErrorBoxPresenter SetErrorBoxPresenter(ErrorBoxPresenter presenter) {
  ErrorBoxPresenter previous = currentPresenter;
  currentPresenter = presenter;
  return previous;
}
