/*
 * Copies a rectangle of pixels between two formats by describing the job once, picking a single
 * conversion path for it and running that path's loop. The request is built first and its
 * contradictory options are settled; a ladder of tests then names the first path that fits, from
 * plain row copies through dedicated loops to the general per-pixel conversion. The path query
 * runs the same ladder without touching pixels, so its answer follows the same rules as the blit.
 * The halving blit at the end stands apart and averages pixels channel by channel.
 */
#include "media/image/pixel_convert.h"

#include <algorithm>
#include <cstring>

#include "media/image/color_value.h"
#include "media/image/pixel_convert_internal.h"

namespace DiVod {

using namespace PixelConvert;

namespace {

// Settles options that exclude each other, so that the ladder and the loops need not. An alpha
// image counts as the alpha source only if the source format has no alpha of its own.
void DeriveFlags(Request& r) {
  r.dstHasAlpha = r.dstFormat.alphaWidth != 0;
  r.alphaFromImage = r.dstHasAlpha && r.alpha != nullptr && r.srcFormat.alphaWidth == 0;
  r.alphaCopied = r.dstHasAlpha && (r.alpha != nullptr || r.srcFormat.alphaWidth != 0);
  // The key works by writing destination alpha, so it is dropped when there is none, or when alpha
  // already comes from the source, the alpha image or red. An A8R8G8B8 source with a key is
  // therefore converted as if no key were given.
  if (r.alphaCopied || !r.dstHasAlpha || r.alphaFromRed) r.colorKey = 0;
  // Mirroring wins over skipping.
  if (r.mirror) r.skip = 0;
}

bool SameChannelLayout(const ColorData& a, const ColorData& b) {
  return a.floatFlag == b.floatFlag && a.channelBits == b.channelBits && a.channelCount == b.channelCount &&
         a.bytesPerPixel == b.bytesPerPixel;
}

bool SameMasks(const ColorData& a, const ColorData& b) {
  return a.redMask == b.redMask && a.greenMask == b.greenMask && a.blueMask == b.blueMask &&
         a.alphaMask == b.alphaMask;
}

// The alpha masks are left out of the comparison, so X8R8G8B8 to A8R8G8B8 qualifies. The depths
// listed are those the keyed row loop is instantiated for.
bool ColourKeyOnOneLayout(const Request& r) {
  const ColorData& s = r.srcFormat;
  const ColorData& d = r.dstFormat;
  return r.dstHasAlpha && r.colorKey && !r.clearColor && !r.alphaFromRed && s.redMask == d.redMask &&
         s.greenMask == d.greenMask && s.blueMask == d.blueMask && s.colorBitDepth == d.colorBitDepth &&
         (d.colorBitDepth == 8 || d.colorBitDepth == 16 || d.colorBitDepth == 24 || d.colorBitDepth == 32);
}

// The first rung that fits wins, so the order of the tests is part of the behaviour: later rungs
// rely on earlier ones having taken their cases. `dedicated` ends up non-null only when one of the
// table paths is returned.
PixelConvertPath Choose(const Request& r, Converter* dedicated) {
  const ColorData& s = r.srcFormat;
  const ColorData& d = r.dstFormat;
  if (r.width <= 0 || r.height <= 0) return PixelConvertPath::kRefused;
  if (!ColorData_ShiftsFit(&s) || !ColorData_ShiftsFit(&d) || !ColorData_ShiftsFit(&r.alphaFormat)) {
    return PixelConvertPath::kRefused;
  }
  // None of the options that change colour or alpha values is active, so bytes may be copied
  // unchanged.
  const bool plainOptions = !r.colorKey && !r.alphaFromImage && !r.clearColor && !r.alphaFromRed;
  if (IsChannelClass(ClassOf(s)) || IsChannelClass(ClassOf(d))) {
    return plainOptions && SameChannelLayout(s, d) ? PixelConvertPath::kChannelRowCopy
                                                   : PixelConvertPath::kGeneral;
  }
  // Nibble packing starts on a whole destination byte, hence the even column.
  if (d.colorBitDepth == 4) {
    return s.colorBitDepth == 8 && r.dstX % 2 == 0 ? PixelConvertPath::kNibblePack
                                                   : PixelConvertPath::kRefused;
  }
  // Equal palettes need no mapping and fall through to the cheaper rungs below.
  if (r.paletteRemap && s.colorBitDepth == 8 && d.colorBitDepth == 8 && !r.mirror &&
      std::memcmp(s.palette, d.palette, sizeof(s.palette)) != 0) {
    return PixelConvertPath::kPaletteRemap;
  }
  if (d.colorBitDepth == 8 && s.colorBitDepth != 8 && !r.alphaFromRed && !r.mirror) {
    return PixelConvertPath::kPackedToPalette;
  }
  // Indices are copied unchanged here even if the palettes differ, since only the remap option
  // asks for matching. Skipping and mirroring are left to the rungs below because this copy does
  // neither.
  if (d.colorBitDepth == 8 && !r.clearColor && !r.skip && !r.alphaFromRed && !r.mirror) {
    return s.colorBitDepth == 8 ? PixelConvertPath::kPaletteCopy : PixelConvertPath::kRefused;
  }
  // The alpha masks must agree too: X8R8G8B8 to A8R8G8B8 has to fill in alpha and cannot be a row
  // copy. The dither mode is not tested, as no channel gets narrower.
  if (plainOptions && s.channelCount == 0 && d.channelCount == 0 && s.colorBitDepth == d.colorBitDepth &&
      SameMasks(s, d)) {
    return PixelConvertPath::kSameLayout;
  }
  // Must come before the keyed and table rungs: their loops write every pixel and would overwrite
  // those to be left alone.
  if (r.skip) {
    const bool xrgbToArgb = !r.clearColor && !r.alphaFromRed && !r.colorKey && r.alpha == nullptr &&
                            Is(s, kX8R8G8B8) && Is(d, kA8R8G8B8);
    return xrgbToArgb ? PixelConvertPath::kSkipXrgbToArgb : PixelConvertPath::kGeneral;
  }
  if (ColourKeyOnOneLayout(r)) return PixelConvertPath::kColorKeySameLayout;
  // The dedicated loops simply cut or shift channels and know nothing of dithering or a second
  // image. With a key only the keyed table is searched, as the other two would ignore the key.
  if (r.ditherMode == kDitherNone && !r.clearColor && !r.alphaFromRed && !r.mirror && r.alpha == nullptr) {
    if (r.colorKey) {
      if ((*dedicated = FindTableC(r)) != nullptr) return PixelConvertPath::kTableC;
    } else {
      if ((*dedicated = FindTableA(r)) != nullptr) return PixelConvertPath::kTableA;
      if ((*dedicated = FindTableB(r)) != nullptr) return PixelConvertPath::kTableB;
    }
  }
  return PixelConvertPath::kGeneral;
}

// Rows as they stand; one block when both images are packed rows of exactly the rectangle.
void CopyRows(const Request& r, int bytesPerPixel) {
  const size_t rowBytes = static_cast<size_t>(r.width) * bytesPerPixel;
  // A negative pitch turns into a huge size_t and never equals the row size, so bottom-up images
  // are copied row by row. Two images 100 pixels wide with 4-byte pixels and a pitch of 400 go as
  // one block.
  if (r.srcPitch == r.dstPitch && static_cast<size_t>(r.srcPitch) == rowBytes) {
    std::memcpy(r.DstRow(0, bytesPerPixel), r.SrcRow(0, bytesPerPixel), rowBytes * r.height);
    return;
  }
  for (int row = 0; row < r.height; ++row) {
    std::memcpy(r.DstRow(row, bytesPerPixel), r.SrcRow(row, bytesPerPixel), rowBytes);
  }
}

// Pairs of 8-bit indices into 4-bit pixels, the first in the low half of the byte.
void PackNibbles(const Request& r) {
  for (int row = 0; row < r.height; ++row) {
    const uint8_t* s = r.SrcRow(row, 1);
    uint8_t* d = r.dst + static_cast<ptrdiff_t>(r.dstY + row) * r.dstPitch + r.dstX / 2;
    int x = 0;
    // Indices 3 and 10 become the byte 0xA3.
    for (; x + 1 < r.width; x += 2) *d++ = static_cast<uint8_t>(s[x + 1] << 4 | s[x]);
    // An odd width leaves one index, which takes a byte with its high half 0.
    if (x < r.width) *d = s[x];
  }
}

// The nearest-entry lookup runs once per source index, 256 times in all, and the pixels then only
// go through the resulting table.
void RemapPalette(const Request& r) {
  uint8_t map[256];
  for (int i = 0; i < 256; ++i) {
    const uint32_t entry = r.srcFormat.palette[i];
    map[i] = static_cast<uint8_t>(
        ColorData_PackColor(&r.dstFormat, (entry >> 16) & 0xFF, (entry >> 8) & 0xFF, entry & 0xFF, 0));
  }
  for (int row = 0; row < r.height; ++row) {
    const uint8_t* s = r.SrcRow(row, 1);
    uint8_t* d = r.DstRow(row, 1);
    for (int x = 0; x < r.width; ++x) d[x] = map[s[x]];
  }
}

// Each packed colour is rescaled to 0-255 before the nearest palette entry is looked up, so a
// narrow channel's full value meets full intensity in the palette.
void PackedToPalette(const Request& r) {
  const int bytes = PackedBytes(ClassOf(r.srcFormat));
  if (bytes < 2) return;
  // Runs of one colour are common, so the last lookup is kept, also across rows. The flag is
  // needed because 0 is a valid pixel value and could not mark an empty cache.
  uint32_t lastValue = 0;
  uint8_t lastIndex = 0;
  bool haveLast = false;
  for (int row = 0; row < r.height; ++row) {
    const uint8_t* s = r.SrcRow(row, bytes);
    uint8_t* d = r.DstRow(row, 1);
    for (int x = 0; x < r.width; ++x) {
      const uint32_t v = Pixel_Load(s + x * bytes, bytes);
      if (!haveLast || v != lastValue) {
        int red, green, blue, alpha;
        ColorData_UnpackColor(&r.srcFormat, v, &red, &green, &blue, &alpha);
        lastIndex = static_cast<uint8_t>(ColorData_PackColor(&r.dstFormat, red, green, blue, alpha));
        lastValue = v;
        haveLast = true;
      }
      d[x] = lastIndex;
    }
  }
}

// The largest index becomes the result of the whole blit, so on this path a positive return is
// success, not an error code.
int CopyPaletteIndices(const Request& r) {
  int largest = 0;
  for (int row = 0; row < r.height; ++row) {
    const uint8_t* s = r.SrcRow(row, 1);
    std::memcpy(r.DstRow(row, 1), s, static_cast<size_t>(r.width));
    for (int x = 0; x < r.width; ++x) largest = std::max<int>(largest, s[x]);
  }
  return largest;
}

// Keeps the bits a pixel of this size can hold: 0x12345678 at 2 bytes gives 0x5678. Four bytes are
// handled apart because shifting by 32 is undefined.
uint32_t CutToPixel(uint32_t value, int bytes) {
  return bytes >= 4 ? value : value & ((1u << (8 * bytes)) - 1u);
}

void CopySameLayout(const Request& r) {
  // A depth that is not a whole number of bytes, such as 15, falls back to the stored pixel size.
  const int bytes = r.srcFormat.colorBitDepth % 8 == 0 && r.srcFormat.colorBitDepth != 0
                        ? r.srcFormat.colorBitDepth / 8
                        : r.srcFormat.bytesPerPixel;
  if (r.mirror) {
    if (bytes < 1 || bytes > 4) return;
    for (int row = 0; row < r.height; ++row) {
      const uint8_t* s = r.SrcRow(row, bytes);
      // Starts at the last destination pixel and walks left: with a width of 4, source column 0
      // lands in column 3.
      uint8_t* d = r.DstRow(row, bytes) + static_cast<ptrdiff_t>(r.width - 1) * bytes;
      for (int x = 0; x < r.width; ++x)
        std::memcpy(d - static_cast<ptrdiff_t>(x) * bytes, s + x * bytes, bytes);
    }
  } else if (r.skip) {
    if (bytes < 1 || bytes > 4) return;
    // The key is compared with raw pixel values, so its bits above the pixel size are removed;
    // otherwise a 16-bit pixel could never equal 0xFF00F81F, although its low half 0xF81F matches.
    const uint32_t key = CutToPixel(r.keyColor, bytes);
    for (int row = 0; row < r.height; ++row) {
      const uint8_t* s = r.SrcRow(row, bytes);
      uint8_t* d = r.DstRow(row, bytes);
      for (int x = 0; x < r.width; ++x) {
        if (Pixel_Load(s + x * bytes, bytes) != key) std::memcpy(d + x * bytes, s + x * bytes, bytes);
      }
    }
  } else {
    CopyRows(r, bytes);
  }
}

// The source's top byte carries no meaning, so it is ignored in the comparison and replaced by
// full alpha in the pixels written.
void SkipXrgbToArgb(const Request& r) {
  const uint32_t key = r.keyColor & 0xFFFFFF;
  for (int row = 0; row < r.height; ++row) {
    const uint8_t* s = r.SrcRow(row, 4);
    uint8_t* d = r.DstRow(row, 4);
    for (int x = 0; x < r.width; ++x) {
      const uint32_t v = Load<4>(s + 4 * x);
      if ((v & 0xFFFFFF) != key) Store<4>(d + 4 * x, v | 0xFF000000);
    }
  }
}

// Pixel size is a template argument so that each loop loads and stores a fixed number of bytes.
template <int Bytes>
void ColourKeySameLayoutRows(const Request& r) {
  const ColorData& d = r.dstFormat;
  constexpr uint32_t depthBits = Bytes >= 4 ? 0xFFFFFFFFu : (1u << (8 * Bytes)) - 1u;
  const uint32_t colourMask = d.redMask | d.greenMask | d.blueMask;
  const uint32_t outsideColour = depthBits & ~colourMask;
  const uint32_t outsideChannels = Bytes == 4 ? depthBits & ~(colourMask | d.alphaMask) : 0;
  const uint32_t alphaMask = d.alphaMask;
  // The key is packed with full alpha, and the comparison sets the source's non-colour bits to
  // match. For A1R5G5B5 and key 0xFF00FF the packed key is 0xFC1F: a source of 0x7C1F becomes
  // 0xFC1F, matches, and is stored as 0x7C1F with alpha clear, while 0x0000 does not match and is
  // stored as 0x8000.
  const uint32_t keyValue = CutToPixel(
      ColorData_PackColor(&d, (r.keyColor >> 16) & 0xFF, (r.keyColor >> 8) & 0xFF, r.keyColor & 0xFF, 255),
      Bytes);
  auto keyed = [=](uint32_t v) {
    return ((v | outsideColour) == keyValue ? v & ~alphaMask : v | alphaMask) | outsideChannels;
  };
  const int width = r.width, height = r.height;
  for (int row = 0; row < height; ++row) {
    // The qualifiers promise that source and destination rows do not overlap; converting an image
    // onto itself would break that promise.
    const uint8_t* __restrict s = r.SrcRow(row, Bytes);
    uint8_t* __restrict dstRow = r.DstRow(row, Bytes);
    if (r.mirror) {
      for (int x = 0; x < width; ++x)
        Store<Bytes>(dstRow + (width - 1 - x) * Bytes, keyed(Load<Bytes>(s + x * Bytes)));
    } else {
      for (int x = 0; x < width; ++x) Store<Bytes>(dstRow + x * Bytes, keyed(Load<Bytes>(s + x * Bytes)));
    }
  }
}

// The destination alpha bits cleared where the colour equals the key and set elsewhere (a 32-bit
// value also gets its bits outside the four masks set). A palette index holds no alpha bits, so
// indices are copied as they stand.
void ColourKeySameLayout(const Request& r) {
  switch (r.dstFormat.colorBitDepth) {
    case 8:
      ColourKeySameLayoutRows<1>(r);
      break;
    case 16:
      ColourKeySameLayoutRows<2>(r);
      break;
    case 24:
      ColourKeySameLayoutRows<3>(r);
      break;
    default:
      ColourKeySameLayoutRows<4>(r);
      break;
  }
}

// Used by both the blit and the path query, so the two settle their options alike. The formats are
// copied into the request; their pointers and the rectangle must not be null, while the alpha
// format may be.
Request MakeRequest(uint8_t* dst, int dstPitch, const ColorData* dstFormat, const uint8_t* src, int srcPitch,
                    const ColorData* srcFormat, const uint8_t* alpha, int alphaPitch,
                    const ColorData* alphaFormat, int dstX, int dstY, const PixelRect* srcRect, int mirror,
                    int colorKey, uint32_t keyColor, int ditherMode, int clearColor, int alphaFromRed,
                    int skip, int paletteRemap) {
  Request r;
  r.dst = dst;
  r.dstPitch = dstPitch;
  r.dstFormat = *dstFormat;
  r.src = src;
  r.srcPitch = srcPitch;
  r.srcFormat = *srcFormat;
  r.alpha = alpha;
  r.alphaPitch = alphaPitch;
  if (alphaFormat != nullptr) {
    r.alphaFormat = *alphaFormat;
  } else {
    std::memset(&r.alphaFormat, 0, sizeof(r.alphaFormat));
  }
  r.dstX = dstX;
  r.dstY = dstY;
  r.rect = *srcRect;
  // Right and bottom are exclusive: left 2 and right 10 give a width of 8. A reversed rectangle
  // gives a negative size, which the ladder refuses.
  r.width = srcRect->right - srcRect->left;
  r.height = srcRect->bottom - srcRect->top;
  r.mirror = mirror;
  r.colorKey = colorKey;
  r.keyColor = keyColor;
  r.ditherMode = ditherMode;
  r.clearColor = clearColor;
  r.alphaFromRed = alphaFromRed;
  r.skip = skip;
  r.paletteRemap = paletteRemap;
  // Comes last because it reads the formats, the alpha pointer and the options, and may clear the
  // key and skip fields set above.
  DeriveFlags(r);
  return r;
}

}  // namespace

int Pixels_ConvertBlt(uint8_t* dst, int dstPitch, const ColorData* dstFormat, const uint8_t* src,
                      int srcPitch, const ColorData* srcFormat, const uint8_t* alpha, int alphaPitch,
                      const ColorData* alphaFormat, int dstX, int dstY, const PixelRect* srcRect, int mirror,
                      int colorKey, uint32_t keyColor, int ditherMode, int clearColor, int alphaFromRed,
                      int skip, int paletteRemap) {
  Request r = MakeRequest(dst, dstPitch, dstFormat, src, srcPitch, srcFormat, alpha, alphaPitch, alphaFormat,
                          dstX, dstY, srcRect, mirror, colorKey, keyColor, ditherMode, clearColor,
                          alphaFromRed, skip, paletteRemap);
  Converter dedicated = nullptr;
  switch (Choose(r, &dedicated)) {
    case PixelConvertPath::kRefused:
      return -1;
    case PixelConvertPath::kChannelRowCopy:
      CopyRows(r, r.srcFormat.bytesPerPixel);
      return 0;
    case PixelConvertPath::kNibblePack:
      PackNibbles(r);
      return 0;
    case PixelConvertPath::kPaletteRemap:
      RemapPalette(r);
      return 0;
    case PixelConvertPath::kPackedToPalette:
      PackedToPalette(r);
      return 0;
    case PixelConvertPath::kPaletteCopy:
      return CopyPaletteIndices(r);
    case PixelConvertPath::kSameLayout:
      CopySameLayout(r);
      return 0;
    case PixelConvertPath::kSkipXrgbToArgb:
      SkipXrgbToArgb(r);
      return 0;
    case PixelConvertPath::kColorKeySameLayout:
      ColourKeySameLayout(r);
      return 0;
    case PixelConvertPath::kTableA:
    case PixelConvertPath::kTableB:
    case PixelConvertPath::kTableC:
      // Non-null here, since the ladder returns a table path only after its search has found a
      // converter.
      dedicated(r);
      return 0;
    case PixelConvertPath::kGeneral:
      return ConvertGeneral(r);
  }
  return -1;
}

PixelConvertPath Pixels_ConvertBltPath(const ColorData* dstFormat, const ColorData* srcFormat,
                                       bool alphaImage, const ColorData* alphaFormat, int width, int height,
                                       int mirror, int colorKey, int ditherMode, int clearColor,
                                       int alphaFromRed, int skip, int paletteRemap) {
  // The ladder asks only whether an alpha image is present, so the address of a dummy byte stands
  // for one and is not read.
  static const uint8_t someAlpha = 0;
  const PixelRect rect = {0, 0, width, height};
  // The destination column is given as 0, so a 4-bit destination is judged as if the blit began at
  // an even column; the blit itself refuses an odd one.
  const Request r = MakeRequest(nullptr, 0, dstFormat, nullptr, 0, srcFormat,
                                alphaImage ? &someAlpha : nullptr, 0, alphaFormat, 0, 0, &rect, mirror,
                                colorKey, 0, ditherMode, clearColor, alphaFromRed, skip, paletteRemap);
  Converter dedicated = nullptr;
  return Choose(r, &dedicated);
}

namespace {

// Each channel is summed on its own, so a carry cannot spill into its neighbour, and in 64 bits,
// so wide channels cannot overflow. Four red values 31, 30, 30 and 30 sum to 121 and give 30 after
// the shift by 2. Bits outside the masks come out as 0.
uint32_t AverageChannels(const ColorData& f, const uint32_t* values, int count, int shift) {
  const uint32_t masks[4] = {f.redMask, f.greenMask, f.blueMask, f.alphaMask};
  const int shifts[4] = {f.redShift, f.greenShift, f.blueShift, f.alphaShift};
  uint32_t out = 0;
  for (int k = 0; k < 4; ++k) {
    if (masks[k] == 0) continue;
    uint64_t sum = 0;
    for (int i = 0; i < count; ++i) sum += (values[i] & masks[k]) >> shifts[k];
    out |= (static_cast<uint32_t>(sum >> shift) << shifts[k]) & masks[k];
  }
  return out;
}

}  // namespace

int Pixels_HalfScaleBlt(const ColorData* format, uint8_t* dst, int dstPitch, const uint8_t* src, int srcPitch,
                        int dstX, int dstY, int srcX, int srcY, int srcWidth, int srcHeight) {
  // A side of 1 is allowed because the last mip levels of a long, thin image keep it while the
  // other side still halves.
  if ((srcWidth != 1 && srcWidth % 2 != 0) || (srcHeight != 1 && srcHeight % 2 != 0)) return -1;
  // An even size of 0 or below leaves no pixel to read: nothing is written.
  if (srcWidth <= 0 || srcHeight <= 0) return 0;
  const int depth = format->colorBitDepth;
  const int bytes = depth / 8;
  auto at = [bytes](auto* base, int pitch, int x, int y) {
    return base + static_cast<ptrdiff_t>(y) * pitch + static_cast<ptrdiff_t>(x) * bytes;
  };
  // A single pixel has nothing to average and is copied as it stands.
  if (srcWidth == 1 && srcHeight == 1) {
    if (depth != 16 && depth != 32) return 0;
    std::memcpy(at(dst, dstPitch, dstX, dstY), at(src, srcPitch, srcX, srcY), bytes);
    return 0;
  }
  if (depth != 16 && depth != 32) return -1;
  // A side of 1 is not halved: a 1 x 8 source gives 1 x 4, each pixel the mean of two.
  const int stepX = srcWidth == 1 ? 1 : 2;
  const int stepY = srcHeight == 1 ? 1 : 2;
  const int outWidth = srcWidth / stepX, outHeight = srcHeight / stepY;
  const int count = stepX * stepY;
  // The count is 2 or 4 here, as the 1 x 1 case has returned, so dividing is a shift by 1 or 2.
  const int shift = count == 4 ? 2 : 1;
  for (int y = 0; y < outHeight; ++y) {
    for (int x = 0; x < outWidth; ++x) {
      uint32_t values[4];
      int n = 0;
      for (int dy = 0; dy < stepY; ++dy) {
        for (int dx = 0; dx < stepX; ++dx) {
          values[n++] = Pixel_Load(at(src, srcPitch, srcX + x * stepX + dx, srcY + y * stepY + dy), bytes);
        }
      }
      Pixel_Store(at(dst, dstPitch, dstX + x, dstY + y), bytes,
                  AverageChannels(*format, values, count, shift));
    }
  }
  return 0;
}

}  // namespace DiVod
