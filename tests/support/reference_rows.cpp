/*
 * Parses a text table into rows of an operation name and two lists of numbers; a file that cannot
 * be opened gives no rows.
 */
#include "tests/support/reference_rows.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/support/source_folder.h"

namespace TestSupport {

std::vector<ReferenceRow> ReadReferenceRows(const std::string& relativePath) {
  std::ifstream file(SourceFolder() + "\\" + relativePath);
  std::vector<ReferenceRow> rows;
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    ReferenceRow row;
    fields >> row.operation;
    std::vector<double>* target = &row.inputs;
    std::string token;
    while (fields >> token) {
      // Only a colon standing alone switches lists: "Add 1 2 : 3" gives inputs 1 and 2, expected
      // 3.
      if (token == ":") {
        target = &row.expected;
        continue;
      }
      target->push_back(std::strtod(token.c_str(), nullptr));
    }
    rows.push_back(row);
  }
  return rows;
}

}  // namespace TestSupport
