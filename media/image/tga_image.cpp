// Truevision TGA: colour-mapped and true-colour images, plain or run-length encoded, delivered
// top row first and left to right.
#include <cstring>

#include "media/base/memory.h"
#include "media/image/base_image.h"
#include "media/image/image_loader.h"
#include "media/image/image_size.h"

namespace DiVod {

namespace {

// Inclusive: a side of exactly 32768 is accepted, though the 16-bit header fields could hold up to
// 65535.
constexpr int kTgaSideLimit = 32768;
constexpr int kTgaFooterBytes = 26;

// Owns the blocks of one read so every exit frees them.
struct TgaBlocks {
  uint8_t* decoded = nullptr;
  uint8_t* colourMap = nullptr;
  uint8_t* input = nullptr;
  ~TgaBlocks() {
    DV_FREE(decoded);
    DV_FREE(colourMap);
    DV_FREE(input);
  }
};

// A size of zero still gets one byte, so a null result means a failed allocation and not an empty
// image.
uint8_t* AllocBytes(int64_t bytes) {
  return static_cast<uint8_t*>(DV_ALLOC_ZERO(bytes <= 0 ? 1 : static_cast<size_t>(bytes)));
}

// The signature is 17 characters and its terminating zero, hence 18 bytes from offset 8. A footer
// with a non-zero extension offset gives false; its bytes then stay in the packet data, where
// decoding stops once the image is full. The stream position is moved, so the caller must seek
// afterwards.
bool HasFooter(StreamSource* src) {
  uint8_t footer[kTgaFooterBytes];
  src->functions.Seek(src->stream, -kTgaFooterBytes, 2);
  if (src->functions.Read(footer, sizeof(footer), 1, src->stream) != 1) return false;
  uint32_t extensionOffset;
  std::memcpy(&extensionOffset, footer, 4);
  return std::memcmp(footer + 8, "TRUEVISION-XFILE.", 18) == 0 && extensionOffset == 0;
}

// The packet data from the current position to the footer (or the end), read whole.
uint8_t* ReadPackets(StreamSource* src, bool footer, int64_t* size) {
  // Must be called with the stream just past the header, the ID field and any colour map, since
  // the current position is taken as the first packet. An empty remainder gives a valid block and
  // size 0.
  const int64_t start = src->functions.Tell(src->stream);
  src->functions.Seek(src->stream, 0, 2);
  int64_t end = src->functions.Tell(src->stream);
  if (footer) end -= kTgaFooterBytes;
  src->functions.Seek(src->stream, start, 0);
  *size = end > start ? end - start : 0;
  if (*size > kImageSizeLimit) return nullptr;
  uint8_t* data = AllocBytes(*size);
  if (data != nullptr && *size > 0 &&
      src->functions.Read(data, static_cast<size_t>(*size), 1, src->stream) != 1) {
    DV_FREE(data);
    return nullptr;
  }
  return data;
}

// Decodes run-length packets of `unit`-byte items (an index byte or a pixel) into `count`
// pixels of `bpp` bytes; `map` turns an item into its pixel (null: the item is the pixel).
// Stops at the end of either block; false when the image was not completed.
bool DecodePackets(const uint8_t* in, int64_t inSize, uint8_t* out, int64_t count, int unit, int bpp,
                   const uint8_t* map) {
  int64_t pos = 0;
  int64_t written = 0;
  // An index byte reaches at most entry 255, so the map must hold 256 entries of bpp bytes
  // whatever the file's own map length is.
  auto put = [&](const uint8_t* item) {
    std::memcpy(out + written * bpp, map != nullptr ? map + static_cast<size_t>(*item) * bpp : item, bpp);
    ++written;
  };
  while (written < count && pos < inSize) {
    const uint8_t h = in[pos++];
    // The low seven bits hold the length less one and the high bit marks a repeat: 0x83 writes the
    // next item four times, 0x03 copies four separate items. A packet running past the image is
    // cut to the pixels still wanted.
    int64_t n = (h & 0x7F) + 1;
    if (n > count - written) n = count - written;
    if (h & 0x80) {
      if (pos + unit > inSize) return false;
      for (int64_t i = 0; i < n; ++i) put(in + pos);
      pos += unit;
    } else {
      for (int64_t i = 0; i < n; ++i) {
        // Checked per item, so a literal packet cut short by the end of input keeps its complete
        // items before the decode fails.
        if (pos + unit > inSize) return false;
        put(in + pos);
        pos += unit;
      }
    }
  }
  return written == count;
}

}  // namespace

// Fills size, pitch and format before touching pixel data, so a later failure leaves those set
// with null pixels. On success the caller owns out->pixels.
int ImageLoader_Tga(StreamSource* src, BASEIMAGE* out, int headerOnly) {
  const bool footer = HasFooter(src);
  src->functions.Seek(src->stream, 0, 0);
  uint8_t h[18];
  if (src->functions.Read(h, sizeof(h), 1, src->stream) != 1) return -1;
  if (src->functions.Tell(src->stream) < 18) return -1;
  const int idLength = h[0];
  const int type = h[2];
  // Header words are little-endian: bytes 0x80, 0x02 give 0x280 = 640.
  const int mapFirst = h[3] | h[4] << 8;
  const int mapLength = h[5] | h[6] << 8;
  const int mapEntryBits = h[7];
  const int xOrigin = h[8] | h[9] << 8;
  const int yOrigin = h[10] | h[11] << 8;
  const int width = h[12] | h[13] << 8;
  const int height = h[14] | h[15] << 8;
  const int pixelBits = h[16];
  const int descriptor = h[17];
  // Skips the ID field, which lies between the header and the colour map.
  if (idLength != 0) src->functions.Seek(src->stream, idLength, 1);

  // Types 1 and 2 are plain colour-mapped and true-colour, 9 and 10 their run-length forms; other
  // types, such as greyscale, are refused.
  if (type != 1 && type != 2 && type != 9 && type != 10) return -1;
  const bool mapped = type == 1 || type == 9;
  // A mapped image is delivered expanded, so its output depth is that of the map entries, not of
  // the indexes.
  const int depth = mapped ? mapEntryBits : pixelBits;
  if (xOrigin != 0 || yOrigin != 0) return -1;
  if (width > kTgaSideLimit || height > kTgaSideLimit) return -1;
  if (depth != 16 && depth != 24 && depth != 32) return -1;
  // The colour map holds 256 entries: a map reaching past them is not an 8-bit index map.
  if (mapped && mapFirst + mapLength > 256) return -1;
  const int bpp = depth / 8;
  const int64_t count = ImageSize_Product(width, height);
  const int64_t bytes = ImageSize_Product(width, height, bpp);
  if (count < 0 || bytes < 0) return -1;

  const bool rle = type == 9 || type == 10;
  const bool rightToLeft = (descriptor & 0x10) != 0;
  // Bit 5 set means top row first, so a clear bit is what calls for the vertical flip.
  const bool bottomUp = (descriptor & 0x20) == 0;
  out->width = width;
  out->height = height;
  out->pitch = width * bpp;
  out->pixels = nullptr;
  if (depth == 16) {
    ColorData_SetX1R5G5B5(&out->format);
  } else if (depth == 24) {
    ColorData_SetRGB8(&out->format);
  } else {
    ColorData_SetARGB8(&out->format);
  }
  if (headerOnly) return 0;

  TgaBlocks blocks;
  blocks.decoded = AllocBytes(bytes);
  if (blocks.decoded == nullptr) return -1;
  if (mapped) {
    blocks.colourMap = AllocBytes(256 * bpp);
    if (blocks.colourMap == nullptr) return -1;
    std::memset(blocks.colourMap, 0, 256 * bpp);
    // Entries are stored at their file index, so pixel bytes need no offset: with mapFirst 16 and
    // 3-byte entries, reading starts at byte 48. Indexes outside the stored range find zeroed
    // entries.
    if (mapLength > 0 && src->functions.Read(blocks.colourMap + mapFirst * bpp,
                                             static_cast<size_t>(mapLength) * bpp, 1, src->stream) != 1) {
      return -1;
    }
  }
  if (rle) {
    int64_t size = 0;
    blocks.input = ReadPackets(src, footer, &size);
    if (blocks.input == nullptr) return -1;
    // Mapped packets carry one-byte indexes, true-colour packets whole pixels; colourMap is null
    // in the second case, which makes the decoder copy items directly.
    if (!DecodePackets(blocks.input, size, blocks.decoded, count, mapped ? 1 : bpp, bpp, blocks.colourMap)) {
      return -1;
    }
  } else if (mapped) {
    blocks.input = AllocBytes(count);
    if (blocks.input == nullptr) return -1;
    if (count > 0 && src->functions.Read(blocks.input, static_cast<size_t>(count), 1, src->stream) != 1)
      return -1;
    for (int64_t i = 0; i < count; ++i) {
      std::memcpy(blocks.decoded + i * bpp, blocks.colourMap + static_cast<size_t>(blocks.input[i]) * bpp,
                  bpp);
    }
  } else if (bytes > 0 &&
             src->functions.Read(blocks.decoded, static_cast<size_t>(bytes), 1, src->stream) != 1) {
    return -1;
  }

  if (rightToLeft || bottomUp) {
    uint8_t* turned = AllocBytes(bytes);
    if (turned == nullptr) return -1;
    const int pitch = width * bpp;
    for (int r = 0; r < height; ++r) {
      const uint8_t* from = blocks.decoded + static_cast<size_t>(r) * pitch;
      // Both flips happen in one pass: with height 4 and bottom-up storage, row 0 lands in row 3.
      uint8_t* to = turned + static_cast<size_t>(bottomUp ? height - 1 - r : r) * pitch;
      if (!rightToLeft) {
        std::memcpy(to, from, pitch);
        continue;
      }
      // Whole pixels are mirrored, keeping the byte order inside each one.
      for (int c = 0; c < width; ++c) std::memcpy(to + (width - 1 - c) * bpp, from + c * bpp, bpp);
    }
    // The old block is freed before the pointer is replaced, because the destructor will then see
    // just the turned one.
    DV_FREE(blocks.decoded);
    blocks.decoded = turned;
  }
  out->pixels = blocks.decoded;
  // Hands the block to the caller; without this the destructor would free the pixels just
  // returned.
  blocks.decoded = nullptr;
  return 0;
}

}  // namespace DiVod
