// DDS files (plain, block-compressed, mipmapped and cube-map textures) and the decoder that turns
// DXT blocks into ARGB8 pixels when software needs them.
#include "media/image/dds_image.h"

#include <algorithm>
#include <cstring>

#include "media/base/log.h"
#include "media/base/memory.h"
#include "media/image/image_file_writer.h"
#include "media/image/image_loader.h"
#include "media/image/image_size.h"

namespace DiVod {

namespace {

// Byte count stored in the file's own size field; ImageLoader_Dds refuses any other value.
constexpr uint32_t kDdsHeaderSize = 124;
constexpr uint32_t kFlagPitch = 0x8;
constexpr uint32_t kFlagMipCount = 0x20000;
constexpr uint32_t kPfAlpha = 0x1;
constexpr uint32_t kPfFourCc = 0x4;
constexpr uint32_t kPfRgb = 0x40;
// Two bits that must both be set before the mipmap count of a file is believed.
constexpr uint32_t kCapsMipChain = 0x400008;
constexpr uint32_t kCaps2CubeMap = 0x200;
// One bit for each of the six faces. A cube map with fewer bits set is loaded as a single image.
constexpr uint32_t kCaps2AllFaces = 0xFC00;
// Bounds the levelBytes array in ImageLoader_Dds, so a larger count has to be refused before that
// array is filled.
constexpr int kMaxLevels = 32;

// Packs four characters with the first in the low byte, which is how a little-endian 32-bit read
// of the file sees them.
constexpr uint32_t FourCc(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}

// The header after its size field, at the offsets of the file.
struct DdsHeader {
  // The loader reads the file straight over this struct, so field order and 32-bit widths are
  // fixed. 6 + 11 + 8 + 5 words make 30, or 120 bytes: the 124 of the header less its size field.
  uint32_t flags, height, width, pitch, depth, mipCount;
  uint32_t reserved[11];
  uint32_t pfSize, pfFlags, fourCc, rgbBits, redMask, greenMask, blueMask, alphaMask;
  uint32_t caps, caps2, caps3, caps4, reserved2;
};
static_assert(sizeof(DdsHeader) == kDdsHeaderSize - 4);

// One numeric format code and its pixel layout. With channels set, bits is the width of one
// channel and the masks are unused; with channels 0, bits is the width of the whole pixel and the
// masks describe it.
struct DdsFormatRow {
  uint32_t code;
  uint8_t isFloat, channels, bits;
  uint32_t red, green, blue, alpha;
};

// clang-format off
constexpr DdsFormatRow kDdsFormatTable[] = {
    {20, 0, 0, 24, 0xFF0000, 0xFF00, 0xFF, 0},
    {21, 0, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
    {22, 0, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0},
    {23, 0, 0, 16, 0xF800, 0x7E0, 0x1F, 0},
    {24, 0, 0, 16, 0x7C00, 0x3E0, 0x1F, 0},
    {25, 0, 0, 16, 0x7C00, 0x3E0, 0x1F, 0x8000},
    {26, 0, 0, 16, 0xF00, 0xF0, 0xF, 0xF000},
    {27, 0, 0, 8, 0xE0, 0x1C, 0x3, 0},
    {29, 0, 0, 16, 0xE0, 0x1C, 0x3, 0xFF00},
    {30, 0, 0, 16, 0xF00, 0xF0, 0xF, 0},
    {31, 0, 0, 32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000},
    {32, 0, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000},
    {33, 0, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0},
    {34, 0, 2, 16, 0, 0, 0, 0},
    {35, 0, 0, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000},
    {36, 0, 4, 16, 0, 0, 0, 0},
    {81, 0, 1, 16, 0, 0, 0, 0},
    {111, 1, 1, 16, 0, 0, 0, 0},
    {112, 1, 2, 16, 0, 0, 0, 0},
    {113, 1, 4, 16, 0, 0, 0, 0},
    {114, 1, 1, 32, 0, 0, 0, 0},
    {115, 1, 2, 32, 0, 0, 0, 0},
    {116, 1, 4, 32, 0, 0, 0, 0},
};
// clang-format on

void SetChannelFormat(ColorData* cd, int channels, int bits, int isFloat) {
  std::memset(cd, 0, sizeof(*cd));
  cd->channelCount = static_cast<uint8_t>(channels);
  cd->channelBits = static_cast<uint8_t>(bits);
  cd->floatFlag = static_cast<uint8_t>(isFloat);
  // Whole bytes per pixel: 4 channels of 16 bits give 8.
  cd->bytesPerPixel = static_cast<uint8_t>(channels * bits / 8);
}

// The ARGB8 description block-compressed images carry, with their own kind and depth.
void SetCompressedFormat(ColorData* cd, int kind) {
  std::memset(cd, 0, sizeof(*cd));
  // The masks go in first because the lines below overwrite fields of the same record; the other
  // order could lose the kind and the depth.
  ColorData_FromMasks(cd, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0, 0, 0);
  cd->formatKind = static_cast<uint8_t>(kind);
  cd->channelCount = 0;
  cd->channelBits = 0;
  cd->bytesPerPixel = 4;
  // Bits per pixel in the compressed data: a 4x4 block has 16 pixels, so 8 bytes give 4 bits and
  // 16 bytes give 8.
  cd->colorBitDepth = kind == kColorFormatDxt1 ? 4 : 8;
}

int BlockBytes(int kind) { return kind == kColorFormatDxt1 ? 8 : 16; }

// Halves the side once per level but never goes below 1, so a 256x4 image has a fourth level
// (level 3) of 32x1.
int64_t LevelSide(int64_t side, int level) { return std::max<int64_t>(1, side >> level); }

bool ReadOne(StreamSource* src, void* buffer, int64_t bytes) {
  // The whole buffer is requested as one item, so a short read gives 0 and counts as failure. Zero
  // bytes succeed without a call, because a read of size 0 could not return 1.
  return bytes == 0 || src->functions.Read(buffer, static_cast<size_t>(bytes), 1, src->stream) == 1;
}

// A new block of bytes read in one piece; null when it cannot be allocated or read.
uint8_t* ReadBlock(StreamSource* src, int64_t bytes) {
  // An empty request still allocates one byte, which keeps null free to mean failure.
  uint8_t* block = static_cast<uint8_t*>(DV_ALLOC_ZERO(static_cast<size_t>(bytes == 0 ? 1 : bytes)));
  if (block != nullptr && !ReadOne(src, block, bytes)) {
    DV_FREE(block);
    block = nullptr;
  }
  return block;
}

// The format of the header's pixel format fields; the kind of a compressed format, 0 for a
// plain one, -1 when refused.
int ReadDdsFormat(StreamSource* src, const DdsHeader& h, ColorData* cd) {
  // Numeric codes are looked up only when the four-character flag stands alone. A code not in the
  // table falls through to the name tests below.
  if (h.pfFlags == kPfFourCc) {
    for (const DdsFormatRow& row : kDdsFormatTable) {
      if (row.code != h.fourCc) continue;
      // Tells channel formats from mask formats: code 36 (4 channels of 16 bits) goes here, while
      // code 23 (16 bits, no channels) is built from its masks.
      if (row.isFloat || (row.bits == 16 && row.channels != 0)) {
        SetChannelFormat(cd, row.channels, row.bits, row.isFloat);
      } else {
        std::memset(cd, 0, sizeof(*cd));
        ColorData_FromMasks(cd, row.bits, row.red, row.green, row.blue, row.alpha, 0, 0, 0);
      }
      return 0;
    }
  }
  if (h.pfFlags & kPfFourCc) {
    std::memset(cd, 0, sizeof(*cd));
    int kind = 0;
    if (h.fourCc == FourCc("DX10")) {
      uint32_t extension[5];
      // The extra header sits between the main header and the pixels, so reading it here also
      // leaves the stream at the first pixel byte.
      if (!ReadOne(src, extension, sizeof(extension))) return -1;
      if (extension[0] == 98) kind = kColorFormatBc7;
      if (extension[0] == 99) kind = kColorFormatBc7Srgb;
    } else if (h.fourCc == FourCc("DXT1")) {
      kind = kColorFormatDxt1;
    } else if (h.fourCc == FourCc("DXT2")) {
      kind = kColorFormatDxt2;
    } else if (h.fourCc == FourCc("DXT3")) {
      kind = kColorFormatDxt3;
    } else if (h.fourCc == FourCc("DXT4")) {
      kind = kColorFormatDxt4;
    } else if (h.fourCc == FourCc("DXT5")) {
      kind = kColorFormatDxt5;
    }
    if (kind != 0) {
      SetCompressedFormat(cd, kind);
      return kind;
    }
  }
  // Reached by plain RGB files and by unknown four-character codes; the latter are refused unless
  // the RGB flag is set as well.
  if (!(h.pfFlags & kPfRgb)) return -1;
  std::memset(cd, 0, sizeof(*cd));
  // These two mask patterns are taken as one and two 8-bit channels, so they must be tested before
  // the general mask case, which would accept them as colours.
  if (h.rgbBits == 8 && h.redMask == 0xFF) {
    SetChannelFormat(cd, 1, 8, 0);
  } else if (h.rgbBits == 16 && h.redMask == 0xFF00 && h.greenMask == 0xFF) {
    SetChannelFormat(cd, 2, 8, 0);
  } else {
    // Only whole-byte pixels of 8, 16, 24 or 32 bits go on to the masks.
    if (h.rgbBits == 0 || h.rgbBits > 32 || h.rgbBits % 8 != 0) return -1;
    ColorData_FromMasks(cd, static_cast<int>(h.rgbBits), h.redMask, h.greenMask, h.blueMask, h.alphaMask, 0,
                        0, 0);
  }
  return 0;
}

}  // namespace

// Works in order through magic, size, header, format and pixels, since the stream is only read
// forwards. out is written at the very end, so -1 leaves it untouched. With headerOnly the pixels
// stay null and the pitch 0; otherwise out receives the new pixel block.
int ImageLoader_Dds(StreamSource* src, BASEIMAGE* out, int headerOnly) {
  char magic[4];
  if (!ReadOne(src, magic, 4) || std::memcmp(magic, "DDS ", 4) != 0) return -1;
  uint32_t size = 0;
  DdsHeader h;
  if (!ReadOne(src, &size, 4) || size != kDdsHeaderSize) return -1;
  std::memset(&h, 0, sizeof(h));
  if (!ReadOne(src, &h, sizeof(h))) return -1;
  if (h.width == 0 || h.height == 0 || h.width > kImageSizeLimit || h.height > kImageSizeLimit) return -1;
  ColorData format;
  const int kind = ReadDdsFormat(src, h, &format);
  if (kind < 0) return -1;
  // 0 means the file has no usable mipmap chain; the first level is then still read.
  int levels = (h.flags & kFlagMipCount) && (h.caps & kCapsMipChain) == kCapsMipChain
                   ? static_cast<int>(h.mipCount)
                   : 0;
  // Compares the unsigned count from the file, so a huge value that turned negative in levels is
  // refused too.
  if (h.mipCount > kMaxLevels && levels != 0) return -1;
  const int faces = (h.caps2 & kCaps2CubeMap) && (h.caps2 & kCaps2AllFaces) == kCaps2AllFaces ? 6 : 1;
  const int64_t width = h.width;
  const int64_t height = h.height;
  uint8_t* pixels = nullptr;
  int pitch = 0;
  int levelsRead = levels;
  if (kind > 0) {
    if (!headerOnly) {
      int64_t face = 0;
      for (int k = 0; k < std::max(levels, 1); ++k) {
        // Sides are rounded up to whole 4x4 blocks: a 256x256 DXT1 level takes 64 * 64 * 8 = 32768
        // bytes, and a 1x1 level still takes one full block.
        const int64_t bytes = ImageSize_Product((LevelSide(width, k) + 3) / 4, (LevelSide(height, k) + 3) / 4,
                                                BlockBytes(kind));
        if (bytes < 0) return -1;
        face += bytes;
      }
      const int64_t total = ImageSize_Product(face, faces);
      if (total < 0) return -1;
      // Compressed data is all or nothing: one short read refuses the image. The pitch stays 0 for
      // these formats.
      if ((pixels = ReadBlock(src, total)) == nullptr) return -1;
    }
  } else {
    const int bpp = format.bytesPerPixel;
    if (bpp == 0) return -1;
    const int64_t rowBytes = ImageSize_Product(width, bpp);
    if (rowBytes < 0) return -1;
    // A pitch shorter than a row would make every row overlap the next.
    const int64_t givenPitch = (h.flags & kFlagPitch) ? int64_t{h.pitch} : rowBytes;
    if (givenPitch < rowBytes || givenPitch > kImageSizeLimit) return -1;
    if (!headerOnly) {
      pitch = static_cast<int>(givenPitch);
      if (levels < 2) {
        const int64_t total = ImageSize_Product(givenPitch, height, faces);
        if (total < 0) return -1;
        if ((pixels = ReadBlock(src, total)) == nullptr) return -1;
      } else {
        // The first level keeps its pitch, as the data size of the image counts it.
        int64_t levelBytes[kMaxLevels];
        int64_t total = 0;
        for (int k = 0; k < levels; ++k) {
          // Later levels are tightly packed whatever the pitch: a 10-pixel-wide 32-bit image with
          // a pitch of 64 has second-level rows of 5 * 4 = 20 bytes. Each entry covers that level
          // for all faces.
          levelBytes[k] = k == 0 ? ImageSize_Product(givenPitch, height, faces)
                                 : ImageSize_Product(LevelSide(width, k) * bpp, LevelSide(height, k), faces);
          // The running sum is checked too, as levels that fit one by one may not fit together.
          if (levelBytes[k] < 0 || total + levelBytes[k] > kImageSizeLimit) return -1;
          total += levelBytes[k];
        }
        pixels = static_cast<uint8_t*>(DV_ALLOC_ZERO(static_cast<size_t>(total)));
        if (pixels == nullptr) return -1;
        int64_t at = 0;
        levelsRead = 0;
        // Stops at the first level that cannot be read in full. The complete levels before it are
        // kept, and levelsRead becomes the mipmap count of the image.
        for (int k = 0; k < levels && ReadOne(src, pixels + at, levelBytes[k]); ++k) {
          at += levelBytes[k];
          ++levelsRead;
        }
        // Without a complete first level there is no image, so the block is released here, before
        // out could take it over.
        if (levelsRead == 0) {
          DV_FREE(pixels);
          return -1;
        }
      }
    }
  }
  out->format = format;
  out->pixels = pixels;
  out->width = static_cast<int>(width);
  out->height = static_cast<int>(height);
  out->pitch = pitch;
  out->mipmapCount = levelsRead;
  out->imageCount = faces == 6 ? 6 : 0;
  return 0;
}

namespace {

struct Rgba {
  int r, g, b, a;
};

// Stretches 5 and 6 bits to 0-255, truncating: 31 and 63 both become 255, and a green of 32
// becomes 32 * 255 / 63 = 129.
Rgba Expand565(uint16_t c) {
  return {(c >> 11) * 255 / 31, ((c >> 5) & 63) * 255 / 63, (c & 31) * 255 / 31, 255};
}

// Writes the 16 pixels of one block into out (pitch bytes a row).
void DecodeBlock(int kind, const uint8_t* block, uint8_t* out, int pitch) {
  uint8_t alpha[16];
  std::memset(alpha, 255, sizeof(alpha));
  if (kind == kColorFormatDxt2 || kind == kColorFormatDxt3) {
    // Two pixels share a byte, the low four bits first. Multiplying by 17 spreads 0-15 over 0-255,
    // so 10 becomes 170.
    for (int i = 0; i < 16; ++i) alpha[i] = static_cast<uint8_t>(((block[i / 2] >> ((i & 1) * 4)) & 15) * 17);
  } else if (kind == kColorFormatDxt4 || kind == kColorFormatDxt5) {
    const int a0 = block[0], a1 = block[1];
    int table[8] = {a0, a1};
    // The order of the two end values selects the table. 255 and 0 give six steps between them,
    // the first (6 * 255) / 7 = 218; 0 and 255 give four steps, the first 255 / 5 = 51, plus fixed
    // 0 and 255.
    if (a0 > a1) {
      for (int i = 1; i <= 6; ++i) table[i + 1] = ((7 - i) * a0 + i * a1) / 7;
    } else {
      for (int i = 1; i <= 4; ++i) table[i + 1] = ((5 - i) * a0 + i * a1) / 5;
      table[6] = 0;
      table[7] = 255;
    }
    // The 48 index bits are taken as two groups of 24, eight pixels of 3 bits each, so that each
    // group fits a 32-bit value.
    for (int group = 0; group < 2; ++group) {
      const uint8_t* b = block + 2 + group * 3;
      const uint32_t bits = b[0] | b[1] << 8 | b[2] << 16;
      for (int i = 0; i < 8; ++i) alpha[group * 8 + i] = static_cast<uint8_t>(table[(bits >> (i * 3)) & 7]);
    }
  }
  const uint8_t* colour = kind == kColorFormatDxt1 ? block : block + 8;
  const uint16_t c0 = static_cast<uint16_t>(colour[0] | colour[1] << 8);
  const uint16_t c1 = static_cast<uint16_t>(colour[2] | colour[3] << 8);
  Rgba c[4] = {Expand565(c0), Expand565(c1)};
  // Only DXT1 has the second mode, chosen when the first packed colour is not the larger. End
  // values of 255 and 0 give 170 and 85 here, but a single average of 127 in the other branch.
  if (kind != kColorFormatDxt1 || c0 > c1) {
    c[2] = {(2 * c[0].r + c[1].r) / 3, (2 * c[0].g + c[1].g) / 3, (2 * c[0].b + c[1].b) / 3, 255};
    c[3] = {(c[0].r + 2 * c[1].r) / 3, (c[0].g + 2 * c[1].g) / 3, (c[0].b + 2 * c[1].b) / 3, 255};
  } else {
    c[2] = {(c[0].r + c[1].r) >> 1, (c[0].g + c[1].g) >> 1, (c[0].b + c[1].b) >> 1, 255};
    // The transparent entry: alpha 0 with the colour of the average.
    c[3] = {c[2].r, c[2].g, c[2].b, 0};
  }
  const uint32_t indices = colour[4] | colour[5] << 8 | colour[6] << 16 | uint32_t(colour[7]) << 24;
  for (int i = 0; i < 16; ++i) {
    const Rgba& p = c[(indices >> (i * 2)) & 3];
    int r = p.r, g = p.g, b = p.b;
    int a = kind == kColorFormatDxt1 ? p.a : alpha[i];
    // The premultiplied kinds go back to straight alpha; a quotient above 255 is clamped.
    if (kind == kColorFormatDxt2 || kind == kColorFormatDxt4) {
      // Alpha 0 cannot be divided by. A stored 100 at alpha 128 becomes 100 * 255 / 128 = 199.
      if (a != 0) {
        r = std::min(255, r * 255 / a);
        g = std::min(255, g * 255 / a);
        b = std::min(255, b * 255 / a);
      } else if (kind == kColorFormatDxt2) {
        r = g = b = 0;
      }
    }
    // Pixels run row by row in the 4x4 block; the bytes go out as blue, green, red, alpha, which
    // is ARGB8 in little-endian memory.
    uint8_t* px = out + (i / 4) * pitch + (i % 4) * 4;
    px[0] = static_cast<uint8_t>(b);
    px[1] = static_cast<uint8_t>(g);
    px[2] = static_cast<uint8_t>(r);
    px[3] = static_cast<uint8_t>(a);
  }
}

}  // namespace

// Decodes the first level of each face into a new block and swaps it into img only once everything
// has succeeded.
int BaseImage_DecodeDxt(BASEIMAGE* img, int freeOld) {
  const int kind = img->format.formatKind;
  if (kind == kColorFormatPlain) return 0;
  if (kind < kColorFormatDxt1 || kind > kColorFormatDxt5 || img->pixels == nullptr) return -1;
  const int faces = img->imageCount != 0 ? 6 : 1;
  const int64_t blocksX = (int64_t{img->width} + 3) / 4;
  const int64_t blocksY = (int64_t{img->height} + 3) / 4;
  // 4 pixels of 4 bytes per block. Rows are rounded up to whole blocks so that DecodeBlock can
  // write edge blocks in full: a width of 10 gives 3 blocks and a pitch of 48, while img->width
  // stays 10.
  const int64_t pitch = ImageSize_Product(blocksX, 16);
  const int64_t faceBytes = ImageSize_Product(pitch, blocksY, 4);
  const int64_t total = ImageSize_Product(faceBytes, faces);
  // The distance from one face to the next in the compressed data, so it has to be taken before
  // the format is changed below.
  const int sourceFace = BaseImage_DataSize(img);
  if (pitch < 0 || faceBytes < 0 || total < 0 || sourceFace < 0) return -1;
  uint8_t* pixels = static_cast<uint8_t*>(DV_ALLOC(total == 0 ? 1 : static_cast<size_t>(total)));
  if (pixels == nullptr) return -1;
  const int blockBytes = BlockBytes(kind);
  for (int f = 0; f < faces; ++f) {
    const uint8_t* block = img->pixels + static_cast<size_t>(f) * sourceFace;
    uint8_t* face = pixels + f * faceBytes;
    for (int64_t by = 0; by < blocksY; ++by) {
      for (int64_t bx = 0; bx < blocksX; ++bx, block += blockBytes) {
        DecodeBlock(kind, block, face + by * 4 * pitch + bx * 16, static_cast<int>(pitch));
      }
    }
  }
  // Comes after the last block is decoded, as the source is read until then. With freeOld 0 the
  // caller needs its own pointer to the old data, because img->pixels is replaced next.
  if (freeOld) DV_FREE(img->pixels);
  ColorData_SetARGB8(&img->format);
  img->format.formatKind = kColorFormatPlain;
  img->pixels = pixels;
  img->pitch = static_cast<int>(pitch);
  // Only the first level of each face was decoded.
  img->mipmapCount = 1;
  return 0;
}

namespace {

// The pixel format fields of the file header for a plain image; false (logged) when the format
// cannot be written.
bool SetDdsPixelFormat(const ColorData& cd, uint32_t* header) {
  uint32_t* pf = header + 19;  // pixel format: size, flags, FourCC, bit count, four masks
  uint32_t& caps = header[27];
  if (cd.floatFlag) {
    // Offset from the one-channel code: 1, 2 and 4 channels give 0, 1 and 2, so two 16-bit floats
    // become 111 + 1 = 112, the code ReadDdsFormat looks up.
    const int index = cd.channelCount == 1 ? 0 : cd.channelCount == 2 ? 1 : cd.channelCount == 4 ? 2 : -1;
    if (index < 0) {
      Log_AddUtf16(u"ＤＤＳセーブエラー：非対応のfloat型チャンネル数です\n");
      return false;
    }
    if (cd.channelBits != 16 && cd.channelBits != 32) {
      Log_AddUtf16(u"ＤＤＳセーブエラー：非対応のfloat型ビット数です\n");
      return false;
    }
    pf[1] = kPfFourCc;
    pf[2] = (cd.channelBits == 16 ? 111 : 114) + index;
  } else if (cd.channelCount != 0 && cd.channelBits == 16) {
    // Indexed by channel count; 0 marks a count that has no code.
    const uint32_t codes[5] = {0, 81, 34, 0, 36};
    if (cd.channelCount > 4 || codes[cd.channelCount] == 0) {
      Log_AddUtf16(u"ＤＤＳセーブエラー：非対応の整数型1チャンネル16ビットの型チャンネル数です\n");
      return false;
    }
    pf[1] = kPfFourCc;
    pf[2] = codes[cd.channelCount];
  } else if (cd.channelCount != 0 && cd.channelBits == 8) {
    const int n = std::min<int>(cd.channelCount, 4);
    // The one- and two-channel rows are the patterns ReadDdsFormat recognises as channel formats,
    // so they must change together.
    const uint32_t masks[4][4] = {{0xFF, 0, 0, 0},
                                  {0xFF00, 0xFF, 0, 0},
                                  {0xFF0000, 0xFF00, 0xFF, 0},
                                  {0xFF0000, 0xFF00, 0xFF, 0xFF000000}};
    pf[1] = kPfRgb;
    pf[3] = 8u * n;
    std::memcpy(pf + 4, masks[n - 1], 16);
  } else {
    pf[1] = cd.alphaWidth != 0 ? (kPfRgb | kPfAlpha) : kPfRgb;
    if (cd.alphaWidth != 0) caps |= 0x2;
    pf[3] = cd.colorBitDepth;
    pf[4] = cd.redMask;
    pf[5] = cd.greenMask;
    pf[6] = cd.blueMask;
    pf[7] = cd.alphaMask;
  }
  return true;
}

}  // namespace

// images holds one entry per face and level, 6 * mipCount for a mipmapped cube map, and array
// order is file order. The first entry alone supplies the size and format in the header.
int BaseImage_WriteDds(const wchar_t* path, BASEIMAGE* images, int cubeMap, int mipCount) {
  // "DDS " and the 124-byte header as 32 words: the magic is word 0, the header field at byte
  // offset n is word 1 + n / 4.
  uint32_t header[32] = {};
  header[0] = FourCc("DDS ");
  header[1] = kDdsHeaderSize;
  // Includes kFlagPitch, so the loader will use the row size stored in word 5.
  header[2] = 0x100F;
  header[27] = 0x1000;
  if (mipCount >= 2) {
    // Adds kFlagMipCount, and the caps word below contains both bits of kCapsMipChain; the loader
    // needs all three to accept the count.
    header[2] = 0x2100F;
    header[27] = 0x401008;
    header[7] = static_cast<uint32_t>(mipCount);
  }
  // kCaps2CubeMap together with the six face bits.
  if (cubeMap) header[28] |= 0xFE00;
  const BASEIMAGE& first = images[0];
  header[3] = static_cast<uint32_t>(first.height);
  header[4] = static_cast<uint32_t>(first.width);
  header[5] = static_cast<uint32_t>(first.width * first.format.bytesPerPixel);
  header[19] = 32;
  // Done before the file is opened, so a refused format creates no file.
  if (!SetDdsPixelFormat(first.format, header)) return -1;
  ImageFileWriter file;
  if (ImageFileWriter_Open(&file, path, nullptr) != 0) {
    Log_AddUtf16(u"ＤＤＳセーブ用ファイルのオープンに失敗しました\n");
    return -1;
  }
  ImageFileWriter_Write(&file, header, sizeof(header));
  const int faces = cubeMap ? 6 : 1;
  const int levels = mipCount >= 2 ? mipCount : 1;
  for (int i = 0; i < faces * levels; ++i) {
    const BASEIMAGE& img = images[i];
    const size_t rowBytes = static_cast<size_t>(img.width) * img.format.bytesPerPixel;
    for (int y = 0; y < img.height; ++y) {
      // Writes only the pixels of a row and skips any padding up to img.pitch, which matches the
      // tight row size in the header.
      if (ImageFileWriter_Write(&file, img.pixels + static_cast<size_t>(y) * img.pitch, rowBytes) != 0) break;
    }
  }
  return ImageFileWriter_Close(&file, 1);
}

}  // namespace DiVod
