#pragma once

#include <string>
#include <vector>

// Scratch folders and files for tests that touch the disk. Every folder is unique to its process
// and test, so that tests run in parallel.
namespace TestSupport {

// A new folder under the system temporary folder, removed with everything in it.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::wstring& prefix);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::wstring& path() const { return path_; }
  std::wstring File(const std::wstring& name) const { return path_ + L"\\" + name; }

 private:
  std::wstring path_;
};

std::vector<unsigned char> RandomBytes(size_t size, unsigned seed);
// Creates or replaces the file; false when it cannot be written.
bool WriteFileBytes(const std::wstring& path, const std::vector<unsigned char>& bytes);
// The whole file (empty when it cannot be read); readable while others hold it open.
std::vector<unsigned char> ReadFileBytes(const std::wstring& path);
std::string ReadFileText(const std::wstring& path);

}  // namespace TestSupport
