#pragma once

// What the library's main window shows, read back through GDI: the client area's top-left
// width x height pixels as 0x00RRGGBB, top row first.
#include <windows.h>

#include <cstdint>
#include <vector>

#include "media/system/window.h"

namespace TestSupport {

inline std::vector<uint32_t> ReadWindowPixels(int width, int height) {
  HWND window = static_cast<HWND>(DiVod::Window_GetMainHandle());
  HDC source = GetDC(window);
  HDC memory = CreateCompatibleDC(source);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, source, 0, 0, SRCCOPY);
  GdiFlush();
  std::vector<uint32_t> pixels(static_cast<const uint32_t*>(bits),
                               static_cast<const uint32_t*>(bits) + static_cast<size_t>(width) * static_cast<size_t>(height));
  for (uint32_t& pixel : pixels) pixel &= 0xFFFFFF;
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(window, source);
  return pixels;
}

}  // namespace TestSupport
