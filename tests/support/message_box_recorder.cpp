/*
 * Keeps the text, caption and type of each message box handed to the handler and returns the set
 * answer; a lock guards the list.
 */
#include "tests/support/message_box_recorder.h"

#include <atomic>
#include <mutex>

#include "media/base/message_box.h"

namespace TestSupport {

namespace {
std::mutex recorderLock;
std::vector<RecordedMessageBox> recorded;
std::atomic<int> nextAnswer{1};  // IDOK

int RecordMessageBox(void*, const wchar_t* text, const wchar_t* caption, unsigned int type) {
  std::lock_guard<std::mutex> guard(recorderLock);
  recorded.push_back({text ? text : L"", caption ? caption : L"", type});
  return nextAnswer.load();
}
}  // namespace

std::vector<RecordedMessageBox> TakeRecordedMessageBoxes() {
  std::lock_guard<std::mutex> guard(recorderLock);
  // Swapping under the lock empties the list in the same step, so no box is lost or returned
  // twice.
  std::vector<RecordedMessageBox> taken;
  taken.swap(recorded);
  return taken;
}

void SetMessageBoxAnswer(int answer) { nextAnswer.store(answer); }

void InstallMessageBoxRecorder() { DiVod::SetMessageBoxHandler(&RecordMessageBox); }

}  // namespace TestSupport
