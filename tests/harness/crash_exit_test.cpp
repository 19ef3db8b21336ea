// A program that crashes under the test prefix ends at once with a failure code: a crash must
// never leave a test program waiting on a dialog nobody answers until its time limit.
// Its death test faults on purpose, so Wine's fault lines in its output are its work:
// ctest: FAULTS_ON_PURPOSE

#include <gtest/gtest.h>
#include <windows.h>

#include "tests/support/child_program.h"

namespace {

TEST(CrashUnderWine, ACrashingProgramEndsWithoutWaitingOnADialog) {
  const TestSupport::ChildEnd end = TestSupport::RunInChildProgram([] {
    // Wine asks in a message box only when user32 is loaded, as in every windowed program.
    LoadLibraryW(L"user32.dll");
    void (*volatile call)() = nullptr;
    call();
  });
  EXPECT_NE(end.exitCode, 0) << end.output;
  EXPECT_NE(end.exitCode, TestSupport::kChildStatementReturned) << "the statement returned: " << end.output;
}

}  // namespace
