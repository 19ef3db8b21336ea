/*
 * Asks Windows whether a font family exists by enumerating the screen's fonts under that name; the
 * callback running at all is the answer.
 */
#include <windows.h>

#include <string>

#include "engine/data/text_conversion.h"
#include "engine/presentation/engine_fonts.h"

namespace {

int CALLBACK NoteFace(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;
}

}  // namespace

// The system's font families, asked by name; the face is UTF-8.
int IsFontFaceInstalledOnSystem(const char* faceName, int charSet) {
  if (faceName == nullptr || faceName[0] == '\0') return 0;
  const std::wstring face = Utf8ToWide(faceName);
  // The name needs room for its closing zero, which copy does not write and the zeroed query
  // supplies.
  if (face.size() >= LF_FACESIZE) return 0;
  LOGFONTW query{};
  query.lfCharSet = charSet == 5 || charSet == 6 ? ANSI_CHARSET : DEFAULT_CHARSET;
  face.copy(query.lfFaceName, face.size());
  HDC screen = GetDC(nullptr);
  bool found = false;
  EnumFontFamiliesExW(screen, &query, &NoteFace, reinterpret_cast<LPARAM>(&found), 0);
  ReleaseDC(nullptr, screen);
  return found ? 1 : 0;
}
