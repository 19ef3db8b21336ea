#pragma once

#include <string>
#include <vector>

// Test programs answer every message box through this recorder instead of showing it.
namespace TestSupport {

struct RecordedMessageBox {
  std::wstring text;
  std::wstring caption;
  unsigned int type;
};

// Boxes shown since the last call, oldest first; the list is emptied.
std::vector<RecordedMessageBox> TakeRecordedMessageBoxes();

// The answer the next boxes get (IDOK unless a test says otherwise).
void SetMessageBoxAnswer(int answer);

void InstallMessageBoxRecorder();

}  // namespace TestSupport
