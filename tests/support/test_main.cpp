#include <gtest/gtest.h>

#include "tests/support/message_box_recorder.h"

int main(int argc, char** argv) {
  // No test may ever wait on a dialog.
  TestSupport::InstallMessageBoxRecorder();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
