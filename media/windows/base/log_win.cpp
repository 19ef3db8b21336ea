#include "media/base/char_code.h"
#include "media/base/code_conversion.h"
#include "media/base/log.h"
#include "media/base/win_api.h"
#include "media/graphics/graphics_calls.h"
#include "media/system/window.h"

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

namespace {
// Converts and writes the text a piece at a time through a local buffer: the log lock is held
// here, and a thread holding the allocator's lock may be waiting for it, so no block is taken.
void WriteUtf8InPieces(HANDLE file, const wchar_t* text) {
  constexpr int kPieceUnits = 600;  // at most 3 UTF-8 bytes a unit, 4 a surrogate pair
  char utf8[kPieceUnits * 3 + 8];
  const CharCode wideCode = Base_GetWideCharCode();
  const int length = CharCode_StrLength(wideCode, text);
  for (int start = 0; start < length;) {
    int units = length - start < kPieceUnits ? length - start : kPieceUnits;
    // A surrogate pair stays in one piece.
    const wchar_t last = text[start + units - 1];
    if (units > 1 && start + units < length && last >= 0xD800 && last <= 0xDBFF) --units;
    const int bytes =
        CharCode_ConvertString(text + start, units, wideCode, utf8, sizeof(utf8), kCharCodeUtf8);
    DWORD written = 0;
    if (bytes > 1) WinApi.WriteFile(file, utf8, static_cast<DWORD>(bytes - 1), &written, nullptr);
    start += units;
  }
}
}  // namespace

int LogWin_AppendLine(const wchar_t* path, const wchar_t* text) {
  WinApi_EnsureLoaded();
  HANDLE file = WinApi_CreateFile(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    WinApi.SetFilePointer(file, 0, nullptr, FILE_END);
    WriteUtf8InPieces(file, text);
    WinApi.CloseHandle(file);
  }
  WinApi_OutputDebugString(text);
  return 0;
}

namespace {
bool MainWindowExists() { return Window_GetMainHandle() != nullptr; }
int GraphicsUsesHardware() { return GraphicsSystem_IsHardwareInUse(); }
void* DDraw7Object() { return GraphicsSystem_GetDDraw7Object_PF(); }
int GraphicsApiInUse() { return GraphicsSystem_GetApiType(); }
// A Direct3D 11 device exists while the hardware renderer runs on Direct3D 11.
int D3D11DeviceCreated() { return GraphicsSystem_IsHardwareInUse() && GraphicsSystem_GetApiType() == 2 ? 1 : 0; }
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
