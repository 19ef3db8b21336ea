#include <gtest/gtest.h>

#include "media/system/system_core.h"
#include "tests/support/message_box_recorder.h"

int main(int argc, char** argv) {
  // No test may ever wait on a dialog.
  TestSupport::InstallMessageBoxRecorder();
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  // Ended as the player ends, so that the system libraries' teardown at exit cannot turn a run
  // whose every case ended into a kill.
  DiVod::System_EndProcessAfterShutdown_PF(result);
}
