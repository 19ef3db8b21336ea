#pragma once

#include <cstddef>
#include <cstdint>

// The output file of the image writers: the path (wide, or narrow in the current narrow char
// code), every write checked, and a file that could not be written completely removed again so
// no truncated image is left behind under the caller's name.
namespace DiVod {

struct ImageFileWriter {
  void* file;
  // Set by the first write that did not take all its bytes; later writes do nothing.
  int failed;
  wchar_t path[512];
};

// Resolves the path (the wide one wins; the narrow one is converted) and opens the file.
// -1 when neither path is usable or the file cannot be created.
int ImageFileWriter_Open(ImageFileWriter* writer, const wchar_t* path, const char* narrowPath);

// Appends the bytes; -1 (and the writer marked failed) when they were not all written.
int ImageFileWriter_Write(ImageFileWriter* writer, const void* data, size_t size);

// Closes the file. When the writer failed, or `success` is 0, the file is deleted and -1
// returned; otherwise 0.
int ImageFileWriter_Close(ImageFileWriter* writer, int success);

}  // namespace DiVod
