#include "media/base/char_code.h"
#include "media/base/code_conversion.h"
#include "media/base/log.h"
#include "media/base/memory.h"
#include "media/base/win_api.h"

namespace DiVod {

int LogWin_CreateFile(const wchar_t* path) {
  WinApi_EnsureLoaded();
  WinApi_DeleteFile(path);
  HANDLE file =
      WinApi_CreateFile(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  static const unsigned char kSignature[] = {0xEF, 0xBB, 0xBF};
  DWORD written = 0;
  WinApi.WriteFile(file, kSignature, sizeof(kSignature), &written, nullptr);
  WinApi.CloseHandle(file);
  return 0;
}

int LogWin_AppendLine(const wchar_t* path, const wchar_t* text) {
  WinApi_EnsureLoaded();
  HANDLE file = WinApi_CreateFile(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    WinApi.SetFilePointer(file, 0, nullptr, FILE_END);
    const CharCode wideCode = Base_GetWideCharCode();
    const int needed = CharCode_ConvertString(text, -1, wideCode, nullptr, 0, kCharCodeUtf8);
    char local[2048];
    char* utf8 = local;
    if (needed > static_cast<int>(sizeof(local)))
      utf8 = static_cast<char*>(DV_ALLOC(static_cast<size_t>(needed)));
    if (utf8 != nullptr && needed > 1) {
      const int bytes = CharCode_ConvertString(text, -1, wideCode, utf8, needed, kCharCodeUtf8);
      DWORD written = 0;
      if (bytes > 1) WinApi.WriteFile(file, utf8, static_cast<DWORD>(bytes - 1), &written, nullptr);
    }
    if (utf8 != nullptr && utf8 != local) DV_FREE(utf8);
    WinApi.CloseHandle(file);
  }
  WinApi_OutputDebugString(text);
  return 0;
}

namespace {
// stand-in until the window module, the graphics front end and the Direct3D 11 back end land:
// there is no main window and no graphics device yet.
bool MainWindowExists() { return false; }
int GraphicsUsesHardware() { return 0; }
void* DDraw7Object() { return nullptr; }
int GraphicsApiInUse() { return 0; }
int D3D11DeviceCreated() { return 0; }
}  // namespace

int LogWin_MayStart() {
  if (!MainWindowExists()) return 0;
  if (!GraphicsUsesHardware()) return DDraw7Object() != nullptr ? 1 : 0;
  switch (GraphicsApiInUse()) {
    case 1:
      return DDraw7Object() != nullptr ? 1 : 0;
    case 2:
      return D3D11DeviceCreated();
    default:
      return 0;
  }
}

}  // namespace DiVod
