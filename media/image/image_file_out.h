#pragma once

#include <cstddef>

// One image file being written: every write is checked, and a file that could not be written
// whole is deleted rather than left half-written.
namespace DiVod {

class ImageFileOut {
 public:
  // Deletes any file of that name and creates it anew; IsOpen() tells whether that worked.
  explicit ImageFileOut(const wchar_t* path);
  ~ImageFileOut();
  ImageFileOut(const ImageFileOut&) = delete;
  ImageFileOut& operator=(const ImageFileOut&) = delete;

  bool IsOpen() const { return file_ != nullptr; }
  // False once any write has fallen short; later writes are skipped.
  bool Write(const void* data, size_t size);
  // Closes the file: 0 when everything was written, else -1 with the file deleted.
  int Finish();

 private:
  const wchar_t* path_;
  void* file_;
  bool failed_ = false;
};

}  // namespace DiVod
