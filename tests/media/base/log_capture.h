#pragma once

// Points the library's log at a folder of the test's own and reads Log.txt back.
#include <windows.h>

#include <atomic>
#include <string>

#include "media/base/log.h"

namespace TestSupport {

// A folder under the system temporary folder that no other test process uses.
inline std::wstring MakeUniqueTempFolder(const wchar_t* prefix) {
  static std::atomic<int> counter{0};
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  std::wstring folder = std::wstring(temp) + prefix + L"_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                        std::to_wstring(GetTickCount()) + L"_" + std::to_wstring(counter++);
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

inline std::string ReadWholeFile(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::string();
  std::string bytes;
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(file, chunk, sizeof(chunk), &got, nullptr) && got > 0) bytes.append(chunk, got);
  CloseHandle(file);
  return bytes;
}

inline bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// u8"..." literals as plain bytes.
inline std::string Utf8(const char8_t* text) { return std::string(reinterpret_cast<const char*>(text)); }

class LogCapture {
 public:
  LogCapture() : folder_(MakeUniqueTempFolder(L"dvlog")) {
    DiVod::Log_SetFileOutput(1);
    DiVod::Log_SetFolder(folder_.c_str());
  }
  ~LogCapture() {
    DiVod::Log_SetFolder(nullptr);
    DeleteFileW(Path().c_str());
    RemoveDirectoryW(folder_.c_str());
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::wstring Path() const { return folder_ + L"\\Log.txt"; }
  const std::wstring& Folder() const { return folder_; }
  // The file as written, signature included.
  std::string Bytes() const { return ReadWholeFile(Path()); }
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
  std::wstring folder_;
};

}  // namespace TestSupport
