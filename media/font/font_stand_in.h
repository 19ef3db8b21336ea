#pragma once

#include <cstdint>

// Stand-in for the font module's calls until that module is built: they answer as when no font
// exists (no default handle, no size, no width, nothing drawn: -1).
namespace DiVod {

// The module start and end called by the graphics start and end, and the font settings the draw
// settings and the graphics restore read and re-apply.
int Font_Initialize();
int Font_Terminate();
int Font_RecreateAll();
// -2 names the default font.
int Font_IsValidHandle(int font);
int Font_GetHandleInfo(wchar_t* faceName, int* size, int* thickness, int font, int* fontType, int* charSet,
                       int* edgeSize, int* italic);
int Font_GetHandleSpacing(int font);
int Font_SetDefaultStateW(const wchar_t* faceName, int size, int thickness, int fontType, int charSet,
                          int edgeSize, int italic);
int Font_SetDefaultSpacing(int spacing);

int Font_GetDefaultHandle();
int Font_GetHandleSize(int font);
// length 0 measures up to the terminator; a negative maximum is no cap.
int Font_GetTextWidthW(const wchar_t* text, int length, int maxLength, int font, int vertical);
int Font_GetScaledTextWidthW(double scaleX, const wchar_t* text, int length, int maxLength, int font,
                             int vertical);
int Font_DrawTextW(int x, int y, const wchar_t* text, int length, uint32_t color, int font,
                   uint32_t edgeColor, int vertical);
int Font_DrawScaledTextW(int x, int y, double scaleX, double scaleY, const wchar_t* text, int length,
                         uint32_t color, int font, uint32_t edgeColor, int vertical);

}  // namespace DiVod
