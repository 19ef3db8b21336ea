#include <windows.h>

#include "media/base/char_code.h"
#include "media/base/code_conversion.h"
#include "media/base/win_api.h"

namespace DiVod {

// Both go through the library's function table, loading it first; a table without the entry
// (a test's fake loader) falls back to the system function itself.
int CharCode_GetOemCodePage_PF() {
  WinApi_EnsureLoaded();
  return static_cast<int>(WinApi.GetOEMCP != nullptr ? WinApi.GetOEMCP() : GetOEMCP());
}

int CharCode_MultiByteToWide_PF(unsigned int codePage, unsigned int flags, const char* src, int srcLength,
                                uint16_t* dest, int destUnits) {
  static_assert(sizeof(wchar_t) == sizeof(uint16_t), "UTF-16 units are wchar_t on Windows");
  WinApi_EnsureLoaded();
  const auto decode = WinApi.MultiByteToWideChar != nullptr ? WinApi.MultiByteToWideChar : &MultiByteToWideChar;
  return decode(codePage, flags, src, srcLength, reinterpret_cast<wchar_t*>(dest), destUnits);
}

}  // namespace DiVod
