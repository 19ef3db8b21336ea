/*
 * Routes the font module's creation call through a wrapper that can fail it or alter the finished
 * font. Each setter changes one shared flag and installs again, so the wrapper stays while either
 * flag is set and the plain function returns once both are clear.
 */
#include "tests/support/font_platform_faults.h"

#include "media/font/font_gdi.h"

namespace TestSupport {

namespace {

struct Faults {
  int failCreation = 0;
  int bitmapOnly = 0;
};
Faults faults;

// GDI's creation with the faults switched on; fonts from font data images are made as always.
int CreateWithFaults(const DiVod::FontCreateParams* params, DiVod::FontHandleData* font, int checkFace) {
  if (font->fromFontData) return DiVod::FontWin_CreateFont_PF(params, font, checkFace);
  if (faults.failCreation) return -1;
  const int result = DiVod::FontWin_CreateFont_PF(params, font, checkFace);
  // A failed creation keeps its own result and its font unaltered.
  if (result == 0 && faults.bitmapOnly) {
    font->gdi->bitmapOnly = 1;
    font->textureBits = 16;
  }
  return result;
}

void Install() {
  DiVod::g_FontPlatform.createFont =
      faults.failCreation || faults.bitmapOnly ? CreateWithFaults : DiVod::FontWin_CreateFont_PF;
}

}  // namespace

void SetFontCreationFailure(int fail) {
  faults.failCreation = fail != 0;
  Install();
}

void SetFontsBitmapOnly(int bitmapOnly) {
  faults.bitmapOnly = bitmapOnly != 0;
  Install();
}

}  // namespace TestSupport
