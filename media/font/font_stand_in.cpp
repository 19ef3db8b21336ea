/*
 * Answers the font calls with constants and keeps no state: start, end, re-creation, the validity
 * test and the default settings give 0, while handle queries, measuring and drawing give -1.
 */
#include "media/font/font_stand_in.h"

namespace DiVod {

// Stand-ins: see the header.
int Font_Initialize() { return 0; }
int Font_Terminate() { return 0; }
int Font_RecreateAll() { return 0; }
int Font_IsValidHandle(int) { return 0; }
// Leaves every output argument unwritten, so callers have to look at the result before reading
// them.
int Font_GetHandleInfo(wchar_t*, int*, int*, int, int*, int*, int*, int*) { return -1; }
int Font_GetHandleSpacing(int) { return -1; }
int Font_SetDefaultStateW(const wchar_t*, int, int, int, int, int, int) { return 0; }
int Font_SetDefaultSpacing(int) { return 0; }
int Font_GetDefaultHandle() { return -1; }
int Font_GetHandleSize(int) { return -1; }
int Font_GetTextWidthW(const wchar_t*, int, int, int, int) { return -1; }
int Font_GetScaledTextWidthW(double, const wchar_t*, int, int, int, int) { return -1; }
int Font_DrawTextW(int, int, const wchar_t*, int, uint32_t, int, uint32_t, int) { return -1; }
int Font_DrawScaledTextW(int, int, double, double, const wchar_t*, int, uint32_t, int, uint32_t, int) {
  return -1;
}

}  // namespace DiVod
