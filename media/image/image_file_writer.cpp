/*
 * Writes one file through a caller-held record: opening settles the path and stream, a short write
 * sets a lasting failure flag, and closing reads that flag to keep or delete the file.
 */
#include "media/image/image_file_writer.h"

#include "media/base/char_code.h"
#include "media/base/code_conversion.h"
#include "media/base/file_stream.h"

namespace DiVod {

int ImageFileWriter_Open(ImageFileWriter* writer, const wchar_t* path, const char* narrowPath) {
  writer->file = nullptr;
  writer->failed = 0;
  writer->path[0] = 0;
  if (path != nullptr) {
    size_t i = 0;
    for (; path[i] != 0; ++i) {
      // One element stays reserved for the terminator: with room for 4, three characters fit and a
      // fourth returns -1.
      if (i + 1 >= sizeof(writer->path) / sizeof(writer->path[0])) return -1;
      writer->path[i] = path[i];
    }
    writer->path[i] = 0;
  } else if (narrowPath != nullptr) {
    if (g_CharCodeSettings.narrowCode == 0 || g_CharCodeSettings.wideCode == 0) CharCode_SetDefaults();
    if (CharCode_ConvertString(narrowPath, -1, Base_GetNarrowCharCode(), writer->path, sizeof(writer->path),
                               Base_GetWideCharCode()) <= 0) {
      return -1;
    }
  } else {
    return -1;
  }
  writer->file = FileOut_Open(writer->path);
  return writer->file != nullptr ? 0 : -1;
}

int ImageFileWriter_Write(ImageFileWriter* writer, const void* data, size_t size) {
  if (writer->failed || writer->file == nullptr) {
    // Writing without a stream also counts as failure, so a later close returns -1 whatever
    // success says.
    writer->failed = 1;
    return -1;
  }
  size_t written = 0;
  FileOut_Write(writer->file, data, size, &written);
  if (written != size) writer->failed = 1;
  return writer->failed ? -1 : 0;
}

int ImageFileWriter_Close(ImageFileWriter* writer, int success) {
  if (writer->file != nullptr) FileOut_Close(writer->file);
  writer->file = nullptr;
  // Passing 0 for success discards the file even when the writes went through.
  if (writer->failed || !success) {
    if (writer->path[0] != 0) File_DeletePath(writer->path);
    return -1;
  }
  return 0;
}

}  // namespace DiVod
