#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "media/image/pixel_access.h"
#include "media/image/pixel_convert.h"

// Shared by the pieces of the conversion blit: the request with its derived flags, the pixel
// classes, the named formats and the row walkers. Internal to media/image.
namespace DiVod::PixelConvert {

enum class PixelClass { kNone, kFloat16, kFloat32, kInt16, kPacked8, kPacked16, kPacked24, kPacked32 };

inline PixelClass ClassOf(const ColorData& cd) {
  if (cd.floatFlag && cd.channelBits == 16) return PixelClass::kFloat16;
  if (cd.floatFlag && cd.channelBits == 32) return PixelClass::kFloat32;
  if (!cd.floatFlag && cd.channelBits == 16) return PixelClass::kInt16;
  switch (cd.colorBitDepth) {
    case 8:
      return PixelClass::kPacked8;
    case 16:
      return PixelClass::kPacked16;
    case 24:
      return PixelClass::kPacked24;
    case 32:
      return PixelClass::kPacked32;
    default:
      return PixelClass::kNone;
  }
}

inline bool IsChannelClass(PixelClass c) {
  return c == PixelClass::kFloat16 || c == PixelClass::kFloat32 || c == PixelClass::kInt16;
}

inline int PackedBytes(PixelClass c) {
  switch (c) {
    case PixelClass::kPacked8:
      return 1;
    case PixelClass::kPacked16:
      return 2;
    case PixelClass::kPacked24:
      return 3;
    case PixelClass::kPacked32:
      return 4;
    default:
      return 0;
  }
}

// One conversion call: copies of the three formats, the rectangle and the options, with the
// flags derived from them before dispatch.
struct Request {
  uint8_t* dst;
  int dstPitch;
  ColorData dstFormat;
  const uint8_t* src;
  int srcPitch;
  ColorData srcFormat;
  const uint8_t* alpha;
  int alphaPitch;
  ColorData alphaFormat;
  int dstX, dstY;
  PixelRect rect;
  int width, height;
  int mirror, colorKey;
  uint32_t keyColor;
  int ditherMode, clearColor, alphaFromRed, skip, paletteRemap;
  bool dstHasAlpha, alphaFromImage, alphaCopied;

  const uint8_t* SrcRow(int row, int bytesPerPixel) const {
    return src + static_cast<ptrdiff_t>(rect.top + row) * srcPitch +
           static_cast<ptrdiff_t>(rect.left) * bytesPerPixel;
  }
  const uint8_t* AlphaRow(int row, int bytesPerPixel) const {
    return alpha + static_cast<ptrdiff_t>(rect.top + row) * alphaPitch +
           static_cast<ptrdiff_t>(rect.left) * bytesPerPixel;
  }
  uint8_t* DstRow(int row, int bytesPerPixel) const {
    return dst + static_cast<ptrdiff_t>(dstY + row) * dstPitch + static_cast<ptrdiff_t>(dstX) * bytesPerPixel;
  }
};

// A packed format by its depth and four masks (a mask of 0: the channel is absent).
struct NamedFormat {
  uint8_t depth;
  uint32_t red, green, blue, alpha;
};

constexpr NamedFormat kR5G6B5 = {16, 0xF800, 0x07E0, 0x001F, 0};
constexpr NamedFormat kX1R5G5B5 = {16, 0x7C00, 0x03E0, 0x001F, 0};
constexpr NamedFormat kA1R5G5B5 = {16, 0x7C00, 0x03E0, 0x001F, 0x8000};
constexpr NamedFormat kA4R4G4B4 = {16, 0x0F00, 0x00F0, 0x000F, 0xF000};
constexpr NamedFormat kR5G5B5X1 = {16, 0xF800, 0x07C0, 0x003E, 0};
constexpr NamedFormat kR5G5B5A1 = {16, 0xF800, 0x07C0, 0x003E, 0x0001};
constexpr NamedFormat kR8G8B8 = {24, 0xFF0000, 0xFF00, 0xFF, 0};
constexpr NamedFormat kB8G8R8 = {24, 0xFF, 0xFF00, 0xFF0000, 0};
constexpr NamedFormat kX8R8G8B8 = {32, 0xFF0000, 0xFF00, 0xFF, 0};
constexpr NamedFormat kA8R8G8B8 = {32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000};
constexpr NamedFormat kX8B8G8R8 = {32, 0xFF, 0xFF00, 0xFF0000, 0};
constexpr NamedFormat kA8B8G8R8 = {32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000};
// A palette entry's value, split as the palette formats split it.
constexpr NamedFormat kPaletteEntry = {32, 0xFF0000, 0xFF00, 0xFF, 0};
constexpr NamedFormat kPaletteEntryAlpha = {32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000};

inline bool Is(const ColorData& cd, const NamedFormat& f) {
  return cd.colorBitDepth == f.depth && cd.redMask == f.red && cd.greenMask == f.green &&
         cd.blueMask == f.blue && cd.alphaMask == f.alpha;
}

// The palette format, with or without alpha in its entries.
inline bool IsP8(const ColorData& cd) {
  return cd.colorBitDepth == 8 && cd.redMask == 0xFF0000 && cd.greenMask == 0xFF00 && cd.blueMask == 0xFF &&
         (cd.alphaMask == 0 || cd.alphaMask == 0xFF000000);
}

inline bool IsArgbOrder32(const ColorData& cd) {
  return cd.colorBitDepth == 32 && cd.redMask == 0xFF0000 && cd.greenMask == 0xFF00 && cd.blueMask == 0xFF;
}

inline bool IsAbgrOrder32(const ColorData& cd) {
  return cd.colorBitDepth == 32 && cd.redMask == 0xFF && cd.greenMask == 0xFF00 && cd.blueMask == 0xFF0000;
}

inline bool IsByteChannels(const ColorData& cd, int count) {
  return !cd.floatFlag && cd.channelBits == 8 && cd.channelCount == count;
}

template <int Bytes>
inline uint32_t Load(const uint8_t* p) {
  if constexpr (Bytes == 1) {
    return p[0];
  } else if constexpr (Bytes == 2) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  } else if constexpr (Bytes == 3) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16;
  } else {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }
}

template <int Bytes>
inline void Store(uint8_t* p, uint32_t v) {
  if constexpr (Bytes == 1) {
    p[0] = static_cast<uint8_t>(v);
  } else if constexpr (Bytes == 2) {
    const uint16_t w = static_cast<uint16_t>(v);
    std::memcpy(p, &w, 2);
  } else if constexpr (Bytes == 3) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
  } else {
    std::memcpy(p, &v, 4);
  }
}

// Every pixel of the rectangle through fn (value in, value out), rows top to bottom. The sizes
// are copied first: the byte stores could otherwise alias the request and stop vectorising.
template <int SrcBytes, int DstBytes, typename PixelFn>
inline void ForEachPixel(const Request& r, PixelFn fn) {
  const int width = r.width, height = r.height;
  for (int row = 0; row < height; ++row) {
    const uint8_t* __restrict s = r.SrcRow(row, SrcBytes);
    uint8_t* __restrict d = r.DstRow(row, DstBytes);
    if constexpr (SrcBytes == 3) {
      // Four pixels from three 32-bit words.
      int x = 0;
      for (; x + 4 <= width; x += 4) {
        const uint32_t w0 = Load<4>(s + x * 3), w1 = Load<4>(s + x * 3 + 4), w2 = Load<4>(s + x * 3 + 8);
        Store<DstBytes>(d + x * DstBytes, fn(w0 & 0xFFFFFF));
        Store<DstBytes>(d + (x + 1) * DstBytes, fn((w0 >> 24 | w1 << 8) & 0xFFFFFF));
        Store<DstBytes>(d + (x + 2) * DstBytes, fn((w1 >> 16 | w2 << 16) & 0xFFFFFF));
        Store<DstBytes>(d + (x + 3) * DstBytes, fn(w2 >> 8));
      }
      for (; x < width; ++x) Store<DstBytes>(d + x * DstBytes, fn(Load<3>(s + x * 3)));
    } else {
      for (int x = 0; x < width; ++x) Store<DstBytes>(d + x * DstBytes, fn(Load<SrcBytes>(s + x * SrcBytes)));
    }
  }
}

// The rungs of the ladder that take whole requests, each a function over the request.
using Converter = void (*)(const Request&);

// The dedicated pairs of tables A and B (colour key off) or C (colour key on); null when the pair
// is not listed.
Converter FindTableA(const Request& r);
Converter FindTableB(const Request& r);
Converter FindTableC(const Request& r);

// Whether the processor runs AVX2 (asked once).
bool ProcessorHasAvx2();
// The dedicated loops and the YUV conversions run their AVX2 form when this answers true, their
// SSE2 form otherwise: ProcessorHasAvx2.
extern bool (*g_PixelConvertHasWideVectors)();

// The general per-pixel conversion: 0, or -1 for a format outside the pixel classes.
int ConvertGeneral(Request& r);

}  // namespace DiVod::PixelConvert
