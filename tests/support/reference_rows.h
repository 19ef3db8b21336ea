#pragma once

// Reference tables written by the project's numpy scripts: one row a line,
// "Operation inputs... : outputs...", lines starting with '#' skipped.
#include <string>
#include <vector>

namespace TestSupport {

struct ReferenceRow {
  std::string operation;
  std::vector<double> inputs;
  std::vector<double> expected;
};

// relativePath: from the repository root, with backslashes (e.g. "tests\\fixtures\\model\\math.txt").
std::vector<ReferenceRow> ReadReferenceRows(const std::string& relativePath);

}  // namespace TestSupport
