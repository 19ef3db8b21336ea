// A GDI bitmap described as a BASEIMAGE view (the graph blits and reload sources read bitmaps so).
#include <windows.h>

#include <cstring>

#include "media/base/win_api.h"
#include "media/graphics/graph_transfer.h"

namespace DiVod {

int BaseImage_ViewOfBitmap_PF(void* bitmap, const ColorData* colorData, BASEIMAGE* out) {
  if (!bitmap || !colorData || !out) return -1;
  if (!WinApi.GetObjectA && WinApi_Load() < 0) return -1;
  // The record at its own size: 32 bytes with 64-bit pointers.
  BITMAP object{};
  if (WinApi.GetObjectA(static_cast<HGDIOBJ>(bitmap), sizeof(BITMAP), &object) != sizeof(BITMAP) ||
      !object.bmBits) {
    return -1;
  }
  std::memset(out, 0, sizeof(*out));
  out->format = *colorData;
  out->width = object.bmWidth;
  out->height = object.bmHeight;
  out->pitch = (object.bmWidthBytes + 3) & ~3;
  out->pixels = static_cast<uint8_t*>(object.bmBits);
  return 0;
}

}  // namespace DiVod
