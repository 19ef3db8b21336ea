#pragma once

#include <string>
#include <vector>

#include "engine/state/error_report.h"

// Records the first line of every error-box report while it lives; reports are shown (the game
// counts as running) for that time.
namespace TestSupport {

class ErrorReportRecorder {
 public:
  ErrorReportRecorder();
  ~ErrorReportRecorder();
  ErrorReportRecorder(const ErrorReportRecorder&) = delete;
  ErrorReportRecorder& operator=(const ErrorReportRecorder&) = delete;

  // The reports so far, oldest first.
  static std::vector<std::string>& Reports();
  // The presenter that records; a test that replaces it may call it.
  static void Record(const std::string& line1, const std::string& line2, const std::string& line3);

 private:
  ErrorBoxPresenter previous_;
  int previousRunMode_;
};

}  // namespace TestSupport
