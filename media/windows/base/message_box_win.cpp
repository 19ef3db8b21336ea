#include <windows.h>

#include "media/base/message_box.h"

namespace DiVod {

int MessageBox_PF(void* ownerWindow, const wchar_t* text, const wchar_t* caption, unsigned int type) {
  return MessageBoxW(static_cast<HWND>(ownerWindow), text, caption, type);
}

}  // namespace DiVod
