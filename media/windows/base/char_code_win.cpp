#include <windows.h>

#include "media/base/char_code.h"
#include "media/base/code_conversion.h"

namespace DiVod {

int CharCode_GetOemCodePage_PF() { return static_cast<int>(GetOEMCP()); }

int CharCode_MultiByteToWide_PF(unsigned int codePage, unsigned int flags, const char* src, int srcLength,
                                uint16_t* dest, int destUnits) {
  static_assert(sizeof(wchar_t) == sizeof(uint16_t), "UTF-16 units are wchar_t on Windows");
  return MultiByteToWideChar(codePage, flags, src, srcLength, reinterpret_cast<wchar_t*>(dest), destUnits);
}

}  // namespace DiVod
