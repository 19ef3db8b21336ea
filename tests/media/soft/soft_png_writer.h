/*
 * Turns a rendered frame into the bytes of a PNG in memory. RgbRows unpacks an image into tightly
 * packed three-byte pixels, and PngWriter::Encode wraps such rows in the compressed stream,
 * checksums and chunks that the format asks for. Neither keeps state, and writing the bytes to
 * disk is left to the caller.
 */
#pragma once

// PNG files of the software renderer's test frames, so a reader can look at what was drawn.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "media/soft/mem_image.h"

namespace SoftTest {

// A PNG of 8-bit RGB rows, written with stored deflate blocks (no compression needed).
class PngWriter {
 public:
  // Needs at least width * height * 3 bytes in rgb; the size is not checked.
  static std::vector<uint8_t> Encode(int width, int height, const std::vector<uint8_t>& rgb) {
    std::vector<uint8_t> raw;
    for (int y = 0; y < height; ++y) {
      raw.push_back(0);  // filter: none
      raw.insert(raw.end(), rgb.begin() + static_cast<size_t>(y) * width * 3,
                 rgb.begin() + static_cast<size_t>(y + 1) * width * 3);
    }
    std::vector<uint8_t> zlib = {0x78, 0x01};
    // A stored block holds at most 65535 bytes: 70000 raw bytes become a block of 65535 and a
    // final one of 4465. The at == 0 test still gives empty input its one final block.
    for (size_t at = 0; at < raw.size() || at == 0; at += 65535) {
      size_t length = std::min<size_t>(65535, raw.size() - at);
      zlib.push_back(at + length >= raw.size() ? 1 : 0);
      zlib.push_back(length & 0xFF), zlib.push_back(length >> 8);
      // The length is followed by its ones' complement, low byte first, which a decoder checks
      // before reading the block.
      zlib.push_back(~length & 0xFF), zlib.push_back((~length >> 8) & 0xFF);
      zlib.insert(zlib.end(), raw.begin() + at, raw.begin() + at + length);
      if (length == 0) break;
    }
    // Adler-32 runs over the raw rows with their filter bytes, not over the block headers.
    uint32_t a = 1, b = 0;
    for (uint8_t byte : raw) a = (a + byte) % 65521, b = (b + a) % 65521;
    PutBig(zlib, (b << 16) | a);

    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<uint8_t> header;
    PutBig(header, width), PutBig(header, height);
    header.insert(header.end(), {8, 2, 0, 0, 0});
    Chunk(png, "IHDR", header);
    Chunk(png, "IDAT", zlib);
    Chunk(png, "IEND", {});
    return png;
  }

 private:
  static void PutBig(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
  }
  static void Chunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data) {
    PutBig(png, static_cast<uint32_t>(data.size()));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    // The CRC covers the chunk's type and data but not its length, so the length is written to png
    // beforehand.
    uint32_t crc = 0xFFFFFFFF;
    for (uint8_t byte : body) {
      crc ^= byte;
      for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    png.insert(png.end(), body.begin(), body.end());
    PutBig(png, ~crc);
  }
};

// The 8-bit RGB rows of a 16- or 32-bit image, 16-bit fields widened to 8 bits.
inline std::vector<uint8_t> RgbRows(const DiVod::MEMIMG& image) {
  const bool is32 = image.base->colorType == 1;
  std::vector<uint8_t> rgb;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      uint32_t v = 0;
      std::memcpy(&v, image.pixels + static_cast<intptr_t>(y) * image.base->pitch + x * (is32 ? 4 : 2),
                  is32 ? 4 : 2);
      // Scaling by 255/31 instead of shifting lets full intensity reach 255: 31 gives 255 and 16
      // gives 131.
      const int r = is32 ? (v >> 16) & 0xFF : ((v >> 11) & 31) * 255 / 31;
      const int g = is32 ? (v >> 8) & 0xFF : ((v >> 5) & 63) * 255 / 63;
      const int b = is32 ? v & 0xFF : (v & 31) * 255 / 31;
      rgb.insert(rgb.end(), {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)});
    }
  }
  return rgb;
}

}  // namespace SoftTest
