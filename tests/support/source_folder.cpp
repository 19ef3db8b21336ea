#include "tests/support/source_folder.h"

#include <cstdlib>

namespace TestSupport {

std::string SourceFolder() {
  const char* source = std::getenv("GAME_SOURCE_DIR");
  std::string root = source != nullptr ? source : "";
  if (root.empty()) {
    root = __FILE__;
    const size_t support = root.rfind("/tests/support/");
    root = support == std::string::npos ? "." : root.substr(0, support);
  }
  for (char& c : root) {
    if (c == '/') c = '\\';
  }
  if (!root.empty() && root[0] == '\\') root = "Z:" + root;
  return root;
}

std::wstring SourceFolderW() {
  // Host paths of the repository are ASCII; anything else would need the code page anyway.
  const std::string narrow = SourceFolder();
  return std::wstring(narrow.begin(), narrow.end());
}

}  // namespace TestSupport
