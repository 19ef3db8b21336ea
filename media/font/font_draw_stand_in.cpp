#include "media/font/font_text.h"

namespace DiVod {

// Stand-ins for the drawing half of text until it lands: nothing is drawn (-1).
int Font_DrawTextW(int, int, const wchar_t*, int, uint32_t, int, uint32_t, int) { return -1; }
int Font_DrawScaledTextW(int, int, double, double, const wchar_t*, int, uint32_t, int, uint32_t, int) {
  return -1;
}

}  // namespace DiVod
