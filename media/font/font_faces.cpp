// The front ends of the face enumeration: the names are counted in the enumeration itself, so a
// caller without a names buffer needs no scratch memory.
#include <cstring>

#include "media/base/char_code.h"
#include "media/base/code_conversion.h"
#include "media/base/memory.h"
#include "media/font/font_gdi.h"

namespace DiVod {

// A null or empty name answers 0 without an enumeration. Otherwise the name goes into a 64-unit
// buffer, and the one-face search reports through the request's found field, not through its
// count.
int Font_IsFaceInstalled(const char* faceName, int charSet) {
  if (faceName == nullptr || faceName[0] == 0) return 0;
  wchar_t face[64];
  CharCode_ConvertString(faceName, -1, Base_GetNarrowCharCode(), face, sizeof(face), Base_GetWideCharCode());
  FontEnumRequest request{};
  request.faceName = face;
  FontWin_EnumFaces_PF(&request, 1, charSet);
  return request.found ? 1 : 0;
}

int Font_EnumFaceNamesOfCharSet(wchar_t (*names)[64], int maximum, const wchar_t* faceName, int charSet) {
  FontEnumRequest request{};
  request.names = names;
  // Without a names buffer the maximum becomes 0, which the request takes as no limit, so the
  // caller's maximum does not cut the count.
  request.maximum = names != nullptr ? maximum : 0;
  request.faceName = faceName;
  FontWin_EnumFaces_PF(&request, 1, charSet);
  return request.count;
}

int Font_EnumFaceNamesW(wchar_t (*names)[64], int maximum, int japaneseOnly) {
  FontEnumRequest request{};
  request.names = names;
  request.maximum = names != nullptr ? maximum : 0;
  request.japaneseOnly = japaneseOnly;
  FontWin_EnumFaces_PF(&request, 0, -1);
  return request.count;
}

// Enumerates into a temporary wide list and converts it name by name afterwards; -1 when that list
// cannot be allocated.
int Font_EnumFaceNames(char (*names)[64], int maximum, int japaneseOnly) {
  if (names == nullptr || maximum <= 0) return Font_EnumFaceNamesW(nullptr, 0, japaneseOnly);
  wchar_t(*wide)[64] =
      static_cast<wchar_t(*)[64]>(DV_ALLOC(sizeof(wchar_t[64]) * static_cast<size_t>(maximum)));
  if (wide == nullptr) return -1;
  const int count = Font_EnumFaceNamesW(wide, maximum, japaneseOnly);
  for (int i = 0; i < count; ++i) {
    // The limit is 64 bytes, not characters, so a name in two-byte characters has room for about
    // half as many.
    CharCode_ConvertString(wide[i], -1, Base_GetWideCharCode(), names[i], 64, Base_GetNarrowCharCode());
  }
  Mem_Free(wide);
  return count;
}

}  // namespace DiVod
