/*
 * Keeps one output stream and a failure flag that decides in Finish whether the file stays.
 */
#include "media/image/image_file_out.h"

#include "media/base/file_stream.h"

namespace DiVod {

ImageFileOut::ImageFileOut(const wchar_t* path) : path_(path) {
  File_DeletePath(path);
  file_ = FileOut_Open(path);
}

ImageFileOut::~ImageFileOut() {
  if (file_ != nullptr) {
    // Still open here means Finish never ran, so the output counts as incomplete.
    failed_ = true;
    Finish();
  }
}

bool ImageFileOut::Write(const void* data, size_t size) {
  if (file_ == nullptr || failed_) return false;
  size_t written = 0;
  FileOut_Write(file_, data, size, &written);
  if (written != size) failed_ = true;
  return !failed_;
}

int ImageFileOut::Finish() {
  if (file_ == nullptr) return -1;
  FileOut_Close(file_);
  file_ = nullptr;
  if (!failed_) return 0;
  // The path is the caller's pointer, so its string must still exist here.
  File_DeletePath(path_);
  return -1;
}

}  // namespace DiVod
