/*
 * Hands each box request to the installed handler, or to the platform's own box when none is set.
 * The handler pointer is atomic, so one thread may swap it while another opens a box.
 */
#include "media/base/message_box.h"

#include <atomic>

namespace DiVod {

namespace {
std::atomic<MessageBoxHandler> currentHandler{nullptr};
}

int ShowMessageBoxW(void* ownerWindow, const wchar_t* text, const wchar_t* caption, unsigned int type) {
  MessageBoxHandler handler = currentHandler.load();
  // The pointer is loaded once, so a handler cleared between the test and the call cannot turn
  // into a null call.
  if (handler != nullptr) return handler(ownerWindow, text, caption, type);
  return MessageBox_PF(ownerWindow, text, caption, type);
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) { return currentHandler.exchange(handler); }

}  // namespace DiVod
