/*
 * Keeps one handler pointer, null at the start, which HandleHotKeys calls and SetHotKeyHandler
 * swaps.
 */
#include "engine/shell/hot_keys_stand_in.h"

namespace {
HotKeyHandler installedHandler = nullptr;
}  // namespace

void HandleHotKeys(bool) {
  if (installedHandler != nullptr) installedHandler();
}

HotKeyHandler SetHotKeyHandler(HotKeyHandler handler) {
  const HotKeyHandler previous = installedHandler;
  installedHandler = handler;
  return previous;
}
