/*
 * Copies the rest of an open stream block by block into a new temporary file, keeping the
 * extension of the original path.
 */
#include "media/windows/sound/movie_temporary_copy_win.h"

#include <cwchar>

#include "media/base/file_stream.h"
#include "media/base/memory.h"
#include "media/base/win_api.h"

namespace DiVod {

namespace {
constexpr size_t kCopyBlock = 0x100000;
}

int MovieTemporaryCopy_Write(void* stream, const wchar_t* path, wchar_t* temporaryPath, size_t pathBytes,
                             bool* complete) {
  *complete = false;
  const wchar_t* dot = std::wcsrchr(path, L'.');
  const wchar_t* slash = std::wcsrchr(path, L'\\');
  // A dot counts only after the last backslash: "a\clip.wmv" gives "wmv", while "a.b\clip" gives
  // none.
  const wchar_t* extension = dot != nullptr && (slash == nullptr || dot > slash) ? dot + 1 : nullptr;
  void* file = FileWin_CreateTempFile(temporaryPath, pathBytes, extension);
  if (file == nullptr) return 0;
  // Without a block the loop ends at once, yet 1 is returned because the file exists and must be
  // deleted.
  auto* block = static_cast<unsigned char*>(DV_ALLOC(kCopyBlock));
  bool written = block != nullptr;
  for (;;) {
    if (!written) break;
    const int64_t read = FileStream_Read(block, 1, kCopyBlock, stream);
    if (read <= 0) break;
    size_t wrote = 0;
    // A short write counts as a failure.
    written = FileOutWin_Write(file, block, static_cast<size_t>(read), &wrote) == 0 &&
              wrote == static_cast<size_t>(read);
  }
  DV_FREE(block);
  WinApi.CloseHandle(static_cast<HANDLE>(file));
  *complete = written;
  return 1;
}

}  // namespace DiVod
