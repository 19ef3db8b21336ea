#pragma once

// Points the library's log at a scratch folder of the test's own and reads Log.txt back.
#include <windows.h>

#include <string>

#include "media/base/log.h"
#include "tests/support/scratch_files.h"

namespace TestSupport {

inline bool FileExists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// u8"..." literals as plain bytes.
inline std::string Utf8(const char8_t* text) { return std::string(reinterpret_cast<const char*>(text)); }

class LogCapture {
 public:
  LogCapture() : folder_(L"dvlog") {
    DiVod::Log_SetFileOutput(1);
    DiVod::Log_SetFolder(folder_.path().c_str());
  }
  ~LogCapture() { DiVod::Log_SetFolder(nullptr); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::wstring Path() const { return folder_.File(L"Log.txt"); }
  const std::wstring& Folder() const { return folder_.path(); }
  // The file as written, signature included.
  std::string Bytes() const { return ReadFileText(Path()); }
  // The text after the UTF-8 signature.
  std::string Text() const {
    std::string bytes = Bytes();
    return bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? bytes.substr(3) : bytes;
  }
  bool Contains(const std::string& utf8) const { return Text().find(utf8) != std::string::npos; }
  size_t Count(const std::string& utf8) const {
    const std::string text = Text();
    size_t count = 0;
    for (size_t at = text.find(utf8); at != std::string::npos; at = text.find(utf8, at + 1)) ++count;
    return count;
  }

 private:
  ScratchFolder folder_;
};

}  // namespace TestSupport
