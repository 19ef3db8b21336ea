/*
 * Swaps in a recording presenter and a run mode of 1 on construction and puts both earlier values
 * back on destruction.
 */
#include "tests/support/error_report_recorder.h"

#include "engine/state/runtime_state.h"

namespace TestSupport {

ErrorReportRecorder::ErrorReportRecorder()
    : previous_(SetErrorBoxPresenter(&Record)), previousRunMode_(GameRuntimeState.RunMode) {
  // The list is one static that outlives each recorder, so what an earlier one left must go.
  Reports().clear();
  GameRuntimeState.RunMode = 1;
}

ErrorReportRecorder::~ErrorReportRecorder() {
  SetErrorBoxPresenter(previous_);
  GameRuntimeState.RunMode = previousRunMode_;
}

std::vector<std::string>& ErrorReportRecorder::Reports() {
  static std::vector<std::string> reports;
  return reports;
}

void ErrorReportRecorder::Record(const std::string& line1, const std::string&, const std::string&) {
  Reports().push_back(line1);
}

}  // namespace TestSupport
