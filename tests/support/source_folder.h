#pragma once

#include <string>

// The repository as Windows programs under Wine see it: "Z:" and the host path with
// backslashes, no trailing separator. It comes from GAME_SOURCE_DIR, which the test session
// sets, else from where this support code was compiled.
namespace TestSupport {

std::string SourceFolder();
std::wstring SourceFolderW();

}  // namespace TestSupport
