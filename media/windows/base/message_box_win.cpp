#include <windows.h>

#include "media/base/message_box.h"
#include "media/base/win_api.h"

namespace DiVod {

// On a system whose wide functions do nothing the box goes through the narrow form. A box never
// loads the function table itself: one shown before the library starts is a wide one.
int MessageBox_PF(void* ownerWindow, const wchar_t* text, const wchar_t* caption, unsigned int type) {
  HWND owner = static_cast<HWND>(ownerWindow);
  if (!WinApi.loaded || WinApi.wideFunctionsWork || WinApi.MessageBoxA == nullptr)
    return MessageBoxW(owner, text, caption, type);
  return WinApi_MessageBoxNarrow(owner, text, caption, type);
}

}  // namespace DiVod
