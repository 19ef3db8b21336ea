// BMP files: the reader (every bit depth, RLE, bit fields), the writer, and DIB descriptions of
// BASEIMAGEs both ways.
#include "media/image/bmp_image.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "media/base/log.h"
#include "media/base/memory.h"
#include "media/image/image_file_writer.h"
#include "media/image/image_loader.h"
#include "media/image/jpeg_image.h"
#include "media/image/image_size.h"
#include "media/image/pixel_access.h"
#include "media/image/pixel_convert.h"
#include "media/image/png_image.h"

namespace DiVod {

namespace {

constexpr int kBmpFileHeaderBytes = 14;
// The largest information header taken (BITMAPV5HEADER is 124 bytes).
constexpr uint32_t kBmpInfoHeaderMax = 256;

// A request for no bytes becomes one byte, so a null result stands for a failed allocation.
uint8_t* AllocZero(int64_t bytes) {
  return static_cast<uint8_t*>(DV_ALLOC_ZERO(bytes <= 0 ? 1 : static_cast<size_t>(bytes)));
}

void SetPaletteEntries(ColorData* cd, const uint32_t* entries, int count) {
  // The fourth byte of a bitmap palette entry is reserved, so it is cleared rather than taken
  // over.
  for (int i = 0; i < count; ++i) cd->palette[i] = entries[i] & 0x00FFFFFFu;
}

// Decodes RLE8 (nibbles 0) or RLE4 (nibbles 1) data into a zeroed index image, one byte per
// pixel. Runs, literals and moves are cut at the image's edges and the data's end.
void DecodeRle(const uint8_t* data, int64_t size, bool nibbles, int width, int height, bool topDown,
               uint8_t* out, int pitch) {
  int64_t pos = 0;
  int x = 0;
  int row = 0;  // in file order
  // The column advances even when the pixel falls outside the image, so the position stays in step
  // with the data. Row 0 of a bottom-up image of height 10 lands in output row 9.
  auto put = [&](uint8_t value) {
    if (x < width && row < height) {
      const int y = topDown ? row : height - 1 - row;
      out[static_cast<size_t>(y) * pitch + x] = value;
    }
    ++x;
  };
  while (pos + 2 <= size && row < height) {
    const int n = data[pos];
    const uint8_t v = data[pos + 1];
    pos += 2;
    if (n > 0) {
      // In RLE4 the two nibbles alternate, high one first: count 5 with value 0x12 gives 1, 2, 1,
      // 2, 1.
      for (int i = 0; i < n && x < width; ++i)
        put(nibbles ? static_cast<uint8_t>(i & 1 ? v & 15 : v >> 4) : v);
      continue;
    }
    // A count of 0 makes the second byte a command: 0 ends the row, 1 ends the image, 2 moves the
    // position, and 3 or more announces that many literal pixels.
    if (v == 0) {
      x = 0;
      ++row;
    } else if (v == 1) {
      break;
    } else if (v == 2) {
      if (pos + 2 > size) break;
      // Both offsets are unsigned, so the position moves only right and onward in file order. The
      // pixels passed over keep index 0 from the cleared buffer.
      x += data[pos];
      row += data[pos + 1];
      pos += 2;
    } else {
      const int64_t bytes = nibbles ? (v + 1) / 2 : v;
      for (int i = 0; i < v; ++i) {
        const int64_t at = pos + (nibbles ? i / 2 : i);
        if (at >= size) break;
        put(nibbles ? static_cast<uint8_t>(i & 1 ? data[at] & 15 : data[at] >> 4) : data[at]);
      }
      // Literals are padded to an even byte count: 5 nibble pixels fill 3 bytes and the position
      // moves on by 4. When the data ended early this goes past the size and ends the outer loop.
      pos += (bytes + 1) & ~int64_t{1};
    }
  }
}

// The stored rows in top-to-bottom order: a top-down buffer is kept, a bottom-up one copied.
uint8_t* RowsTopDown(uint8_t* data, int64_t rowBytes, int height, bool topDown) {
  // The result is either the buffer passed in or a new one, so the caller has to compare the
  // pointers to know which to free.
  if (topDown) return data;
  uint8_t* rows =
      static_cast<uint8_t*>(DV_ALLOC(rowBytes * height <= 0 ? 1 : static_cast<size_t>(rowBytes * height)));
  if (rows == nullptr) return nullptr;
  for (int y = 0; y < height; ++y) {
    std::memcpy(rows + y * rowBytes, data + (height - 1 - y) * rowBytes, static_cast<size_t>(rowBytes));
  }
  return rows;
}

// 1- and 4-bit rows unpacked to one index byte per pixel, top row first.
uint8_t* UnpackIndices(const uint8_t* data, int64_t rowBytes, int bits, int width, int height, bool topDown,
                       int pitch) {
  uint8_t* out = AllocZero(int64_t{pitch} * height);
  if (out == nullptr) return nullptr;
  const int perByte = 8 / bits;
  const int mask = (1 << bits) - 1;
  for (int y = 0; y < height; ++y) {
    const uint8_t* src = data + (topDown ? y : height - 1 - y) * rowBytes;
    uint8_t* dst = out + static_cast<size_t>(y) * pitch;
    for (int x = 0; x < width; ++x) {
      // The leftmost pixel sits in the highest bits: at 4 bits, x = 0 shifts by 4 and x = 1 by 0;
      // at 1 bit, x = 0 shifts by 7.
      const int shift = 8 - bits * (x % perByte + 1);
      dst[x] = static_cast<uint8_t>((src[x / perByte] >> shift) & mask);
    }
  }
  return out;
}

// The formats of 16- and 32-bit rows by their masks; false when none fits.
bool SetMaskFormat(ColorData* cd, int bits, uint32_t red, uint32_t green, uint32_t blue, bool bitFields) {
  // Colours in the upper three bytes leave the lowest byte unused, so it is recorded as the spare
  // one.
  if (bits == 32 && red == 0xFF000000u && green == 0xFF0000u && blue == 0xFF00u) {
    ColorData_FromMasks(cd, 32, red, green, blue, 0, 0, 0, 0);
    cd->spareMask = 0xFF;
    cd->spareShift = 0;
    cd->spareWidth = 8;
    return true;
  }
  if (bits == 32 && red == 0xFF0000u && green == 0xFF00u && blue == 0xFFu) {
    ColorData_SetXRGB8(cd);
    return true;
  }
  if (bits == 16 && bitFields && red == 0xF800u && green == 0x7E0u && blue == 0x1Fu) {
    ColorData_SetR5G6B5(cd);
    cd->spareShift = 0;
    cd->spareWidth = 0;
    return true;
  }
  // Without bit fields a 16-bit bitmap is 5-5-5 by definition, so the masks are not looked at. The
  // top bit, 15, is the spare one.
  if (bits == 16 && (!bitFields || (red == 0x7C00u && green == 0x3E0u && blue == 0x1Fu))) {
    ColorData_SetX1R5G5B5(cd);
    cd->spareShift = 15;
    cd->spareWidth = 1;
    return true;
  }
  // 2-bit images also arrive here, with palette entries where the masks would be; the depth tests
  // turn them away and the caller falls back to the platform conversion.
  return false;
}

}  // namespace

// Reads and checks the headers, loads the pixel data with one read, then picks a decoder by
// compression and depth. The result is built in a local record, so out is written only on success.
// With headerOnly set, size, format and pitch are still worked out, but the pixel data is not
// read.
int ImageLoader_Bmp(StreamSource* src, BASEIMAGE* out, int headerOnly) {
  const StreamFunctions& fn = src->functions;
  fn.Seek(src->stream, 0, 2);
  const int64_t streamSize = fn.Tell(src->stream);
  fn.Seek(src->stream, 0, 0);
  uint8_t fileHeader[kBmpFileHeaderBytes];
  if (fn.Read(fileHeader, sizeof(fileHeader), 1, src->stream) != 1 || fileHeader[0] != 'B' ||
      fileHeader[1] != 'M') {
    return -1;
  }
  // 14 bytes of file header and 40 of information header are the least a file can have.
  if (streamSize < kBmpFileHeaderBytes + 40) return -1;
  uint32_t dataOffset;
  std::memcpy(&dataOffset, fileHeader + 10, 4);

  // The header copy: the 40-byte header, then three masks or the palette, as SetDIBitsToDevice
  // takes them.
  DibInfo* info = static_cast<DibInfo*>(DV_ALLOC_ZERO(sizeof(DibInfo)));
  if (info == nullptr) return -1;
  uint8_t* data = nullptr;
  // Both buffers are captured by reference, so this frees whatever they hold at the time of the
  // failure. Later exits before the end must go through it too.
  auto fail = [&]() {
    DV_FREE(info);
    DV_FREE(data);
    return -1;
  };
  uint8_t headerBytes[kBmpInfoHeaderMax] = {};
  // Reads 4 bytes past the 40-byte header. With a header of just that size they are already the
  // first colour mask or palette entry, which the code below allows for.
  if (fn.Read(headerBytes, 44, 1, src->stream) != 1) return fail();
  std::memcpy(&info->header, headerBytes, 40);
  const uint32_t headerSize = info->header.size;
  // An older core header is not this layout; a header size past the data is damage.
  if (headerSize < 40 || headerSize > kBmpInfoHeaderMax || kBmpFileHeaderBytes + headerSize > streamSize)
    return fail();
  if (headerSize > 44 && fn.Read(headerBytes + 44, headerSize - 44, 1, src->stream) != 1) return fail();
  const int bits = info->header.bitCount;
  const uint32_t compression = info->header.compression;
  const int32_t width = info->header.width;
  const int32_t rawHeight = info->header.height;
  // A negative height marks rows stored top first. INT32_MIN is refused because its absolute value
  // does not fit an int.
  if (width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN) return fail();
  const int height = std::abs(rawHeight);
  const bool topDown = rawHeight < 0;
  const bool paletted = bits >= 1 && bits <= 8;
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    return fail();
  // RLE8 goes only with 8 bits, RLE4 only with 4, and bit fields only with 16 or 32.
  if (compression > kDibBitFields || (compression == kDibRle8 && bits != 8) ||
      (compression == kDibRle4 && bits != 4) || (compression == kDibBitFields && bits != 16 && bits != 32)) {
    return fail();
  }
  if (paletted) {
    // The palette follows the header's own size (a V4 or V5 header is longer than 40 bytes).
    fn.Seek(src->stream, kBmpFileHeaderBytes + headerSize, 0);
    // Reads the full palette for the depth, 8 bytes at 1 bit and 1024 at 8 bits, and refuses the
    // file if the stream ends within it.
    if (fn.Read(info->colors, size_t{4} << bits, 1, src->stream) != 1) return fail();
  } else if (compression == kDibBitFields) {
    // After a 40-byte header the first mask was already read with the header, and the other two
    // are the next 8 bytes. Longer headers hold the masks themselves, from byte 40 on.
    if (headerSize == 40) {
      std::memcpy(info->colors, headerBytes + 40, 4);
      if (fn.Read(info->colors + 1, 8, 1, src->stream) != 1) return fail();
    } else {
      std::memcpy(info->colors, headerBytes + 40, 12);
    }
  }
  // The copy now has its colours or masks right behind 40 bytes, whatever the file's header size
  // was, so the size must say so.
  info->header.size = 40;

  // Bits are rounded up to bytes, then to 4: 10 pixels at 1 bit take 2 bytes, stored as 4.
  const int64_t rowBytes = ImageSize_Pitch(1, (int64_t{bits} * width + 7) / 8);
  const int64_t imageBytes = ImageSize_Product(rowBytes, height);
  if (rowBytes < 0 || imageBytes < 0) return fail();
  // Unpacked images use one byte per pixel, so 10 pixels need a pitch of 12 where the file row had
  // 4. They can outgrow the file's rows and get a size check of their own.
  const int indexPitch =
      static_cast<int>(std::min<int64_t>((int64_t{width} + 3) & ~int64_t{3}, kImageSizeLimit));
  if (ImageSize_Product(indexPitch, height) < 0) return fail();

  int64_t available = 0;
  if (!headerOnly) {
    // Rows missing from a short file read as zero.
    available = dataOffset < streamSize ? streamSize - dataOffset : 0;
    // Holds the larger of the data present and the full image: the row readers index all the rows,
    // while RLE data may have any length.
    const int64_t bufferBytes = std::max(available, imageBytes);
    data = static_cast<uint8_t*>(DV_ALLOC(bufferBytes <= 0 ? 1 : static_cast<size_t>(bufferBytes)));
    if (data == nullptr) return fail();
    fn.Seek(src->stream, dataOffset, 0);
    if (available > 0 && fn.Read(data, static_cast<size_t>(available), 1, src->stream) != 1) return fail();
    if (bufferBytes > available)
      std::memset(data + available, 0, static_cast<size_t>(bufferBytes - available));
  }

  BASEIMAGE img{};
  img.width = width;
  img.height = height;
  uint8_t* pixels = nullptr;
  const uint32_t* masks = info->colors;
  if (compression == kDibRle8 || compression == kDibRle4) {
    const bool rle4 = compression == kDibRle4;
    ColorData_SetPalette(&img.format);
    SetPaletteEntries(&img.format, info->colors, rle4 ? 16 : 256);
    // For RLE8 the file's row size is already one byte per pixel padded to 4, so it serves as the
    // pitch.
    img.pitch = rle4 ? indexPitch : static_cast<int>(rowBytes);
    if (!headerOnly) {
      pixels = AllocZero(int64_t{img.pitch} * height);
      if (pixels == nullptr) return fail();
      DecodeRle(data, available, rle4, width, height, topDown, pixels, img.pitch);
    }
  } else if (bits == 1 || bits == 4) {
    ColorData_SetPalette(&img.format);
    img.format.maxPaletteIndex = 15;
    SetPaletteEntries(&img.format, info->colors, 1 << bits);
    img.pitch = indexPitch;
    if (!headerOnly &&
        (pixels = UnpackIndices(data, rowBytes, bits, width, height, topDown, indexPitch)) == nullptr) {
      return fail();
    }
  } else if (bits == 8 || bits == 24 || (bits == 32 && compression == kDibRgb) ||
             SetMaskFormat(&img.format, bits, masks[0], masks[1], masks[2], compression == kDibBitFields)) {
    // 16-bit and masked 32-bit images need no branch here, because SetMaskFormat filled in the
    // format while the condition was tested.
    if (bits == 8) {
      ColorData_SetPalette(&img.format);
      SetPaletteEntries(&img.format, info->colors, 256);
    } else if (bits == 24) {
      ColorData_SetRGB8(&img.format);
    } else if (bits == 32 && compression == kDibRgb) {
      // An uncompressed 32-bit image keeps its fourth byte as alpha, whereas the same layout given
      // through bit fields becomes XRGB8.
      ColorData_SetARGB8(&img.format);
    }
    img.pitch = static_cast<int>(rowBytes);
    if (!headerOnly) {
      pixels = RowsTopDown(data, rowBytes, height, topDown);
      if (pixels == nullptr) return fail();
      // A top-down buffer becomes the image's pixels. Clearing data keeps the free at the end from
      // releasing them.
      if (pixels == data) data = nullptr;
    }
  } else {
    // Bit depths and masks without a format of their own: the platform draws them as 24 bits.
    if (Dib_ConvertToRGB8_PF(info, data, headerOnly, &img) != 0) return fail();
    // The conversion puts its pixels into img itself; taking them over here keeps the shared
    // assignment below from overwriting them with null.
    pixels = img.pixels;
  }
  img.pixels = pixels;
  *out = img;
  DV_FREE(info);
  DV_FREE(data);
  return 0;
}

// Returns 1 when out got a buffer of its own that must be freed, -1 on failure, and otherwise the
// copy argument, with out pointing into the caller's bits.
int BaseImage_FromBitmapInfo(const DibInfo* info, const uint8_t* bits, BASEIMAGE* out, int copy) {
  std::memset(out, 0, sizeof(*out));
  const DibInfoHeader& h = info->header;
  if (h.width <= 0 || h.height == 0 || h.height == INT32_MIN) return -1;
  out->width = h.width;
  out->height = std::abs(h.height);
  // Only top-down rows can be used directly, since images keep the top row first. Bottom-up,
  // palette and RLE bitmaps go through the conversion to 24 bits.
  const bool direct = h.height < 0 && (h.bitCount == 16 || h.bitCount == 24 || h.bitCount == 32) &&
                      (h.compression == kDibRgb || h.compression == kDibBitFields);
  if (!direct) {
    if (Dib_ConvertToRGB8_PF(info, bits, 0, out) != 0) return -1;
    return 1;
  }
  ColorData& cd = out->format;
  if (h.compression == kDibBitFields) {
    ColorData_FromMasks(&cd, h.bitCount, info->colors[0], info->colors[1], info->colors[2], 0, 0, 0, 0);
    // Shifting a 32-bit value by 32 is undefined, so that depth gets its full mask written out.
    const uint32_t all = h.bitCount == 32 ? 0xFFFFFFFFu : (1u << h.bitCount) - 1;
    const uint32_t used = info->colors[0] | info->colors[1] | info->colors[2];
    // Bits outside the three colours are spare: 5-5-5 in 16 bits leaves 0xFFFF & ~0x7FFF = 0x8000,
    // while 5-6-5 uses all 16 and leaves 0.
    cd.spareMask = cd.redWidth + cd.greenWidth + cd.blueWidth == h.bitCount ? 0 : all & ~used;
  } else if (h.bitCount == 16) {
    ColorData_FromMasks(&cd, 16, 0x7C00, 0x3E0, 0x1F, 0, 0, 0, 0);
    ColorData_UpdateNoneMask(&cd);
  } else if (h.bitCount == 24) {
    ColorData_FromMasks(&cd, 24, 0xFF0000, 0xFF00, 0xFF, 0, 0, 0, 0);
    ColorData_UpdateNoneMask(&cd);
  } else {
    return -1;
  }
  const int64_t pitch = ImageSize_Pitch(h.bitCount / 8, h.width);
  const int64_t bytes = ImageSize_Product(pitch, out->height);
  if (pitch < 0 || bytes < 0) return -1;
  out->pitch = static_cast<int>(pitch);
  if (copy == 1) {
    out->pixels = AllocZero(bytes);
    if (out->pixels == nullptr) return -1;
    std::memcpy(out->pixels, bits, static_cast<size_t>(bytes));
    return 1;
  }
  // The image shares the caller's memory here, so that memory must outlive it and must not be
  // freed through the image.
  out->pixels = const_cast<uint8_t*>(bits);
  return copy;
}

// Returns 1 when *bits is a new buffer for the caller to free, -1 on failure, and otherwise the
// copy argument, with *bits pointing at the image's own pixels.
int BaseImage_ToDibInfo(BASEIMAGE* img, DibInfo* out, uint8_t** bits, int copy, int force24) {
  std::memset(&out->header, 0, 44);
  DibInfoHeader& h = out->header;
  h.size = 40;
  h.width = img->width;
  // A negative height declares the rows top first, which is what lets the image's pixels be used
  // without turning them over.
  h.height = -img->height;
  h.planes = 1;
  h.compression = kDibRgb;
  if (img->format.colorBitDepth == 8 && !force24) {
    h.bitCount = 8;
    std::memcpy(out->colors, img->format.palette, 1024);
    const int rowBytes = (img->width + 3) & ~3;
    // Bitmap rows are padded to exactly 4 bytes, so width 5 needs 8. A cropped view keeps the
    // wider pitch of its source and has to be repacked.
    if (copy == 1 || rowBytes != img->pitch) {
      uint8_t* buffer = AllocZero(int64_t{rowBytes} * img->height);
      if (buffer == nullptr) return -1;
      for (int y = 0; y < img->height; ++y) {
        std::memcpy(buffer + static_cast<size_t>(y) * rowBytes,
                    img->pixels + static_cast<size_t>(y) * img->pitch, img->width);
      }
      *bits = buffer;
      return 1;
    }
    *bits = img->pixels;
    return copy;
  }
  h.bitCount = 24;
  const int64_t rowBytes = ImageSize_Pitch(3, img->width);
  if (rowBytes < 0 || ImageSize_Product(rowBytes, img->height) < 0) return -1;
  const ColorData& cd = img->format;
  const bool rgb8 = cd.formatKind == kColorFormatPlain && cd.channelCount == 0 && cd.colorBitDepth == 24 &&
                    cd.bytesPerPixel == 3 && cd.redMask == 0xFF0000u && cd.greenMask == 0xFF00u &&
                    cd.blueMask == 0xFFu;
  // Any other layout has to be converted, so it gets a new buffer even when the caller asked for
  // none.
  if (!rgb8 || copy == 1) {
    uint8_t* buffer = AllocZero(rowBytes * img->height);
    if (buffer == nullptr) return -1;
    if (!rgb8) {
      ColorData target{};
      ColorData_SetRGB8(&target);
      const PixelRect rect{0, 0, img->width, img->height};
      Pixels_ConvertBlt(buffer, static_cast<int>(rowBytes), &target, img->pixels, img->pitch, &img->format,
                        nullptr, 0, nullptr, 0, 0, &rect, 0, 0, 0, 0, 0, 0, 0, 0);
    } else {
      for (int y = 0; y < img->height; ++y) {
        std::memcpy(buffer + y * rowBytes, img->pixels + static_cast<size_t>(y) * img->pitch,
                    static_cast<size_t>(img->width) * 3);
      }
    }
    *bits = buffer;
    return 1;
  }
  // The layout already fits, but the row spacing does not, as with a cropped view; the rows are
  // copied closer together.
  if (img->pitch != rowBytes) {
    uint8_t* buffer = AllocZero(rowBytes * img->height);
    if (buffer == nullptr) return -1;
    for (int y = 0; y < img->height; ++y) {
      std::memcpy(buffer + y * rowBytes, img->pixels + static_cast<size_t>(y) * img->pitch,
                  static_cast<size_t>(img->width) * 3);
    }
    *bits = buffer;
    return 1;
  }
  *bits = img->pixels;
  return copy;
}

namespace {

// One image row as 24-bit blue, green, red bytes.
void RowToBgr(BASEIMAGE* img, int y, uint8_t* out) {
  const ColorData& cd = img->format;
  const uint8_t* row = img->pixels + static_cast<size_t>(y) * img->pitch;
  for (int x = 0; x < img->width; ++x, out += 3) {
    // Red in the lowest byte means red comes first in memory, so the outer two channels trade
    // places.
    if (cd.bytesPerPixel == 4 && cd.redMask == 0xFFu && cd.greenMask == 0xFF00u && cd.blueMask == 0xFF0000u) {
      out[0] = row[x * 4 + 2];
      out[1] = row[x * 4 + 1];
      out[2] = row[x * 4];
    } else if ((cd.bytesPerPixel == 4 || cd.bytesPerPixel == 3) && cd.redMask == 0xFF0000u &&
               cd.greenMask == 0xFF00u && cd.blueMask == 0xFFu) {
      // With blue in the lowest byte the first three bytes are already blue, green, red; a fourth
      // byte is dropped.
      std::memcpy(out, row + x * cd.bytesPerPixel, 3);
    } else if (cd.bytesPerPixel == 2) {
      const uint32_t v = row[x * 2] | row[x * 2 + 1] << 8;
      auto channel = [&](uint32_t mask, int shift, int width) {
        // Moves the channel up to the top of the byte and leaves the low bits zero: 31 in 5 bits
        // becomes 248.
        return static_cast<uint8_t>(((v & mask) >> shift) << (8 - width));
      };
      out[0] = channel(cd.blueMask, cd.blueShift, cd.blueWidth);
      out[1] = channel(cd.greenMask, cd.greenShift, cd.greenWidth);
      out[2] = channel(cd.redMask, cd.redShift, cd.redWidth);
    } else {
      int r = 0, g = 0, b = 0, a = 0;
      BaseImage_GetPixel(img, x, y, &r, &g, &b, &a);
      out[0] = static_cast<uint8_t>(b);
      out[1] = static_cast<uint8_t>(g);
      out[2] = static_cast<uint8_t>(r);
    }
  }
}

}  // namespace

// Writes 8-bit images with their palette and the other depths as 24 bits. A compressed image, or a
// depth other than 8, 16, 24 or 32, gives 0 and no file.
int BaseImage_WriteBmp(const wchar_t* path, BASEIMAGE* img) {
  const int depth = img->format.colorBitDepth;
  if (img->format.formatKind != kColorFormatPlain) return 0;
  if (depth != 8 && depth != 16 && depth != 24 && depth != 32) return 0;
  const bool paletted = depth == 8;
  const int64_t rowBytes = paletted ? ImageSize_Pitch(1, img->width) : ImageSize_Pitch(3, img->width);
  const int64_t rowsBytes = ImageSize_Product(rowBytes, img->height);
  // Leaves room for the 54 header bytes and a 1024-byte palette, so the file size computed below
  // stays within the limit.
  if (rowBytes < 0 || rowsBytes < 0 || rowsBytes > kImageSizeLimit - 54 - 1024) return -1;
  DibInfo* info = static_cast<DibInfo*>(DV_ALLOC_ZERO(sizeof(DibInfo)));
  if (info == nullptr) {
    Log_AddUtf16(u"BITMAPINFO構造体用メモリの確保に失敗しました\n");
    return -1;
  }
  // One row buffer serves the whole image. It starts cleared and the padding is never written, so
  // the padding goes out as zeros.
  uint8_t* row = AllocZero(rowBytes);
  if (row == nullptr) {
    DV_FREE(info);
    Log_AddUtf16(u"グラフィック保存用メモリの確保に失敗しました\n");
    return -1;
  }
  uint32_t offset = 54;
  info->header.size = 40;
  info->header.width = img->width;
  // A positive height declares the bottom row first, which is why the write loop runs from the
  // last row up.
  info->header.height = img->height;
  info->header.planes = 1;
  info->header.bitCount = paletted ? 8 : 24;
  if (paletted) {
    for (int i = 0; i < 256; ++i) info->colors[i] = img->format.palette[i] & 0x00FFFFFFu;
    offset += 1024;
  }
  uint8_t fileHeader[kBmpFileHeaderBytes] = {'B', 'M'};
  // A 5 x 2 image takes 54 + 2 x 16 = 86 bytes at 24 bits, and 1078 + 2 x 8 = 1094 with a palette.
  const uint32_t fileSize = offset + static_cast<uint32_t>(rowsBytes);
  std::memcpy(fileHeader + 2, &fileSize, 4);
  std::memcpy(fileHeader + 10, &offset, 4);
  int result = -1;
  ImageFileWriter file;
  if (ImageFileWriter_Open(&file, path, nullptr) != 0) {
    Log_AddUtf16(u"ＢＭＰセーブ用ファイルのオープンに失敗しました\n");
  } else {
    ImageFileWriter_Write(&file, fileHeader, sizeof(fileHeader));
    // The colours follow the 40-byte header directly in DibInfo, so one write covers both.
    ImageFileWriter_Write(&file, info, paletted ? 40 + 1024 : 40);
    for (int y = img->height - 1; y >= 0; --y) {
      if (paletted) {
        std::memcpy(row, img->pixels + static_cast<size_t>(y) * img->pitch, img->width);
      } else {
        RowToBgr(img, y, row);
      }
      // A failed row ends the loop, but the file is still closed, and the close supplies the
      // return value.
      if (ImageFileWriter_Write(&file, row, static_cast<size_t>(rowBytes)) != 0) break;
    }
    result = ImageFileWriter_Close(&file, 1);
  }
  DV_FREE(row);
  DV_FREE(info);
  return result;
}

// Hands the image over without the format and depth checks made for BMP, so what is accepted is up
// to the JPEG writer.
int BaseImage_WriteJpeg(const wchar_t* path, BASEIMAGE* img, int quality, int option) {
  return Jpeg_WriteImage(path, nullptr, img, quality, option);
}

int BaseImage_WritePng(const wchar_t* path, BASEIMAGE* img, int level) {
  return Png_WriteImage(path, nullptr, img, level);
}

}  // namespace DiVod
