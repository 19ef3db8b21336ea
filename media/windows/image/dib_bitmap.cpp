// GDI work of the bitmap code: DIBs of any depth drawn into 24-bit sections, and DIB sections
// made for the window's pictures.
#include "media/windows/image/dib_bitmap.h"

#include <cstdlib>
#include <cstring>

#include "media/base/log.h"
#include "media/base/memory.h"
#include "media/image/image_loader.h"
#include "media/image/image_size.h"

namespace DiVod {

// Leaves pixel conversion to GDI: the source bits are drawn into a DIB section selected into a
// memory device context, and the section's memory then holds the result. One path copies that
// memory into an allocated 24-bit image and deletes the section. The other returns the section
// itself as a bitmap the caller owns, made from a DIB in memory or from an image that is loaded
// first. The failure paths release what was made up to that point.
int Dib_ConvertToRGB8_PF(const DibInfo* info, const uint8_t* bits, int headerOnly, BASEIMAGE* out) {
  WinApi_EnsureLoaded();
  const int width = info->header.width;
  const int height = std::abs(info->header.height);
  ColorData_SetRGB8(&out->format);
  out->width = width;
  out->height = height;
  out->pitch = 0;
  out->pixels = nullptr;
  // A header request ends with size and format filled in, a null pixel pointer and a pitch of 0;
  // bits is not read.
  if (headerOnly) return 0;
  // This must equal the section's own row length, which GDI rounds up to a multiple of 4 (width 5:
  // 15 bytes become 16), because all rows are copied below in one block.
  const int64_t rowBytes = ImageSize_Pitch(3, width);
  const int64_t bytes = ImageSize_Product(rowBytes, height);
  if (rowBytes < 0 || bytes < 0) return -1;
  HDC dc = WinApi.CreateCompatibleDC(nullptr);
  if (dc == nullptr) return -1;
  BITMAPINFO section{};
  section.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  section.bmiHeader.biWidth = width;
  section.bmiHeader.biHeight = -height;
  section.bmiHeader.biPlanes = 1;
  section.bmiHeader.biBitCount = 24;
  section.bmiHeader.biCompression = BI_RGB;
  void* sectionBits = nullptr;
  HBITMAP bitmap = WinApi.CreateDIBSection(dc, &section, DIB_RGB_COLORS, &sectionBits, nullptr, 0);
  if (bitmap == nullptr || sectionBits == nullptr) {
    if (bitmap != nullptr) WinApi.DeleteObject(bitmap);
    WinApi.DeleteDC(dc);
    Log_AddUtf16(u"ＤＩＢの作成に失敗しました3\n");
    return -1;
  }
  HGDIOBJ old = WinApi.SelectObject(dc, bitmap);
  // A DIB the system cannot draw (2-bit rows, say) draws no line: not an image of zeros.
  const int lines = WinApi.SetDIBitsToDevice(dc, 0, 0, width, height, 0, 0, 0, height, bits,
                                             reinterpret_cast<const BITMAPINFO*>(info), DIB_RGB_COLORS);
  // GDI does not delete a bitmap that is still selected into a device context, so the old one goes
  // back first.
  WinApi.SelectObject(dc, old);
  uint8_t* pixels = nullptr;
  if (lines > 0) {
    // A size of 0 asks for 1 byte, so a null pointer can only mean a failed allocation.
    pixels = static_cast<uint8_t*>(DV_ALLOC(static_cast<size_t>(bytes == 0 ? 1 : bytes)));
    if (pixels == nullptr) {
      Log_AddUtf16(u"２４ビットカラー化したグラフィックを格納するメモリ領域の確保に失敗しました\n");
    } else {
      std::memcpy(pixels, sectionBits, static_cast<size_t>(bytes));
    }
  }
  WinApi.DeleteObject(bitmap);
  WinApi.DeleteDC(dc);
  // Reached both when GDI drew no line and when the allocation failed. out then keeps its size and
  // format but has no pixels.
  if (pixels == nullptr) return -1;
  out->pixels = pixels;
  out->pitch = static_cast<int>(rowBytes);
  return 0;
}

HBITMAP CreateDIBGraph(const DibInfo* info, const uint8_t* bits, int mirror, ColorData* wanted) {
  WinApi_EnsureLoaded();
  HDC dc = WinApi.CreateCompatibleDC(nullptr);
  if (dc == nullptr) return nullptr;
  const DibInfoHeader& src = info->header;
  // Masks are used for 16 bits, and for more than 24 bits unless the source has 24. Wanted 32 with
  // an 8-bit source gives a 32-bit section with masks; wanted 32 with a 24-bit source does not.
  const bool withMasks = wanted != nullptr &&
                         (wanted->colorBitDepth == 16 || (wanted->colorBitDepth > 24 && src.bitCount != 24));
  // The bytes needed behind the header: 12 for three masks, otherwise the source's full palette at
  // 4 bytes a colour (4-bit: 64, 8-bit: 1024), and none above 8 bits.
  const size_t extra = withMasks ? 12 : src.bitCount <= 8 ? (size_t{4} << src.bitCount) : 0;
  DibInfo* header = static_cast<DibInfo*>(DV_ALLOC_ZERO(sizeof(DibInfo)));
  if (header == nullptr || extra > sizeof(header->colors)) {
    DV_FREE(header);
    Log_AddUtf16(u"メモリの確保に失敗しました in CreateDIBGraph \n");
    WinApi.DeleteDC(dc);
    return nullptr;
  }
  DibInfoHeader& h = header->header;
  h.size = 40;
  h.width = src.width;
  // The section is top-down whichever way the source rows are stored.
  h.height = -std::abs(src.height);
  h.planes = 1;
  if (withMasks) {
    h.compression = kDibBitFields;
    h.bitCount = wanted->colorBitDepth;
    header->colors[0] = wanted->redMask;
    header->colors[1] = wanted->greenMask;
    header->colors[2] = wanted->blueMask;
  } else if (wanted != nullptr) {
    h.compression = kDibRgb;
    h.bitCount = wanted->colorBitDepth;
    if (wanted->colorBitDepth == 32) {
      // Only a 24-bit source gets here with 32 wanted. The section is made with 24 bits, and
      // wanted is rewritten so that the caller reads the pixels correctly.
      h.bitCount = 24;
      ColorData_SetRGB8(wanted);
    }
  } else if (src.bitCount == 8) {
    h.bitCount = 8;
    h.compression = src.compression;
    // This copies all 256 entries of 4 bytes, so info must hold a full table even if the image
    // uses fewer colours.
    std::memcpy(header->colors, info->colors, 1024);
  } else {
    h.bitCount = 24;
    h.compression = kDibRgb;
  }
  void* sectionBits = nullptr;
  HBITMAP bitmap = WinApi.CreateDIBSection(dc, reinterpret_cast<const BITMAPINFO*>(header), DIB_RGB_COLORS,
                                           &sectionBits, nullptr, 0);
  DV_FREE(header);
  if (bitmap == nullptr) {
    Log_AddUtf16(u"ＤＩＢの作成に失敗しました3\n");
    WinApi.DeleteDC(dc);
    return nullptr;
  }
  BITMAP object{};
  WinApi.GetObjectA(bitmap, sizeof(BITMAP), &object);
  if (object.bmBits == nullptr) {
    Log_AddUtf16(u"ＤＩＢの作成に失敗しました2\n");
    WinApi.DeleteObject(bitmap);
    WinApi.DeleteDC(dc);
    return nullptr;
  }
  HGDIOBJ old = WinApi.SelectObject(dc, bitmap);
  const int width = src.width;
  const int height = std::abs(src.height);
  const BITMAPINFO* source = reinterpret_cast<const BITMAPINFO*>(info);
  if (mirror) {
    // The source starts at its last column and runs with a negative width: for width 4 the columns
    // are read 3, 2, 1, 0.
    WinApi.StretchDIBits(dc, 0, 0, width, src.height, width - 1, 0, -width, height, bits, source,
                         DIB_RGB_COLORS, SRCCOPY);
  } else {
    WinApi.SetDIBitsToDevice(dc, 0, 0, width, height, 0, 0, 0, height, bits, source, DIB_RGB_COLORS);
  }
  WinApi.SelectObject(dc, old);
  WinApi.DeleteDC(dc);
  return bitmap;
}

HBITMAP ImageLoad_ToDib(const wchar_t* path, const void* data, int size, int fromMemory, int mirror,
                        ColorData* wanted) {
  DibInfo* info = nullptr;
  uint8_t* bits = nullptr;
  if (ImageLoad_RunDefault(path, data, size, fromMemory, 1, 0, 0, nullptr, &info, &bits) != 0) return nullptr;
  HBITMAP bitmap = CreateDIBGraph(info, bits, mirror, wanted);
  // The section has its own copy of the pixels by now, so the loaded DIB can go, whether or not a
  // bitmap was made.
  DV_FREE(bits);
  DV_FREE(info);
  return bitmap;
}

HBITMAP ImageLoad_FileAsDib(const wchar_t* path, int mirror, ColorData* wanted) {
  return ImageLoad_ToDib(path, nullptr, 0, 0, mirror, wanted);
}

}  // namespace DiVod
