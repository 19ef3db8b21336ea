/*
 * Closes the two windows by clearing their text in the shared event state and releasing the event
 * that waits on each.
 */
#include "engine/presentation/message_windows.h"

#include "engine/interpreter/command_interpreter.h"
#include "engine/state/event_runtime_state.h"

void CloseMessageWindow() {
  EventRuntimeState& state = GameEventRuntimeState;
  state.messageText.clear();
  state.messageWindowShown = false;
  if (state.messageWaiter != nullptr) state.messageWaiter->waitMessage = 0;
  state.messageWaiter = nullptr;
}

void CloseChoiceWindow() {
  EventRuntimeState& state = GameEventRuntimeState;
  // A cursor of 0 or more wins over the cancel number: cursor 2 stores 4 below.
  const int32_t chosen =
      state.choiceCursorPosition >= 0 ? state.choiceCursorPosition : state.choiceCancelNumber;
  state.choiceText.clear();
  for (std::string& text : state.choiceTexts) text.clear();
  if (state.choiceWaiter != nullptr) {
    // An indent outside the branch array skips the store, but the wait still ends.
    if (state.waitingIndent >= 0 && state.waitingIndent < kBranchStateCount) {
      state.choiceWaiter->branchStates[static_cast<size_t>(state.waitingIndent)] = chosen + 2;
    }
    state.choiceWaiter->waitMessage = 0;
  }
  state.choiceWaiter = nullptr;
}
