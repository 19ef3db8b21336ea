#include <windows.h>

#include <string>

#include "media/base/char_code.h"
#include "media/base/code_conversion.h"
#include "media/base/message_box.h"
#include "media/base/win_api.h"

namespace DiVod {

namespace {

// A wide text (current wide code) in the current narrow code; false when it cannot be converted.
bool ToNarrow(const wchar_t* wide, std::string* narrow) {
  if (wide == nullptr) return true;
  const CharCode wideCode = Base_GetWideCharCode(), narrowCode = Base_GetNarrowCharCode();
  const int bytes = CharCode_MeasureConvertedString(wide, -1, wideCode, narrowCode);
  if (bytes <= 0) return false;
  narrow->assign(static_cast<size_t>(bytes), '\0');
  return CharCode_ConvertString(wide, -1, wideCode, narrow->data(), bytes, narrowCode) > 0;
}

}  // namespace

// On a system whose wide functions do nothing the box goes through the narrow form. A box never
// loads the function table itself: one shown before the library starts is a wide one.
int MessageBox_PF(void* ownerWindow, const wchar_t* text, const wchar_t* caption, unsigned int type) {
  HWND owner = static_cast<HWND>(ownerWindow);
  if (!WinApi.loaded || WinApi.wideFunctionsWork || WinApi.MessageBoxA == nullptr)
    return MessageBoxW(owner, text, caption, type);
  std::string narrowText, narrowCaption;
  if (!ToNarrow(text, &narrowText) || !ToNarrow(caption, &narrowCaption)) return 0;
  return WinApi.MessageBoxA(owner, text != nullptr ? narrowText.c_str() : nullptr,
                            caption != nullptr ? narrowCaption.c_str() : nullptr, type);
}

}  // namespace DiVod
