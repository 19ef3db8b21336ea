/*
 * Builds DDS files in memory, loads them and checks the resulting image, then does the reverse
 * with the writer. A DdsSpec holds the header fields, MakeDds turns it into bytes with the pixel
 * data behind, and RunReader passes them to ImageLoader_Dds. Compressed images stay compressed
 * after loading, so the decode tests call BaseImage_DecodeDxt before they look at pixels. The
 * writer tests save to a scratch folder and check the file's size, its contents or its absence.
 */
#include "media/image/dds_image.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "media/base/memory.h"
#include "media/image/image_loader.h"
#include "media/image/pixel_access.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/image_test_files.h"
#include "tests/support/scratch_files.h"

namespace {

using namespace DiVod;
using TestSupport::Bytes;
using TestSupport::OwnedImage;
using TestSupport::PixelArgb;
using TestSupport::PutU32;
using TestSupport::RunReader;

// The defaults describe a valid 4x4 file whose format is named by fourCc. Tests change single
// fields, and must set the matching bit in flags when they give a pitch (0x8) or a mipCount
// (0x20000).
struct DdsSpec {
  uint32_t width = 4, height = 4;
  uint32_t flags = 0x1007, pitch = 0, mipCount = 0;
  uint32_t pfFlags = 0x4, fourCc = 0, rgbBits = 0, masks[4] = {};
  uint32_t caps = 0x1000, caps2 = 0;
  uint32_t headerSize = 124;
};

// The first character goes in the lowest byte, so a little-endian write puts the code in the file
// in reading order. Four characters are read without a length check, so s must have at least that
// many.
uint32_t FourCc(const char* s) {
  return uint32_t(s[0]) | uint32_t(s[1]) << 8 | uint32_t(s[2]) << 16 | uint32_t(s[3]) << 24;
}

// The fields after the magic add up to 124 bytes, so data starts at offset 128, or after the
// extension if there is one. Values are written as given, even inconsistent ones, which is how the
// damaged headers are made. Height comes before width.
Bytes MakeDds(const DdsSpec& s, const Bytes& data, const Bytes& extension = {}) {
  Bytes b = {'D', 'D', 'S', ' '};
  PutU32(b, s.headerSize);
  PutU32(b, s.flags);
  PutU32(b, s.height);
  PutU32(b, s.width);
  PutU32(b, s.pitch);
  PutU32(b, 0);
  PutU32(b, s.mipCount);
  for (int i = 0; i < 11; ++i) PutU32(b, 0);
  PutU32(b, 32);
  PutU32(b, s.pfFlags);
  PutU32(b, s.fourCc);
  PutU32(b, s.rgbBits);
  for (uint32_t m : s.masks) PutU32(b, m);
  PutU32(b, s.caps);
  PutU32(b, s.caps2);
  for (int i = 0; i < 3; ++i) PutU32(b, 0);
  b.insert(b.end(), extension.begin(), extension.end());
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

DdsSpec Dxt(const char* code, uint32_t w, uint32_t h) {
  DdsSpec s;
  s.width = w;
  s.height = h;
  s.fourCc = FourCc(code);
  return s;
}

// A DXT1 block: colours c0, c1 and 2-bit indices (pixel 0 lowest).
Bytes Dxt1Block(uint16_t c0, uint16_t c1, uint32_t indices) {
  Bytes b;
  TestSupport::PutU16(b, c0);
  TestSupport::PutU16(b, c1);
  PutU32(b, indices);
  return b;
}

TEST(DdsReader, Dxt1StaysCompressedUntilDecoded) {
  OwnedImage img;
  // A 6x6 image needs 2x2 blocks of 4x4 pixels, and DXT1 takes 8 bytes per block, hence 32 bytes.
  ASSERT_EQ(RunReader(ImageLoader_Dds, MakeDds(Dxt("DXT1", 6, 6), Bytes(32, 0x11)), img.get()), 0);
  EXPECT_EQ(img->format.formatKind, kColorFormatDxt1);
  EXPECT_EQ(img->format.colorBitDepth, 4);
  EXPECT_EQ(img->pitch, 0);
  EXPECT_EQ(BaseImage_DataSize(img.get()), 32);
  ASSERT_EQ(BaseImage_DecodeDxt(img.get(), 1), 0);
  EXPECT_EQ(img->format.formatKind, kColorFormatPlain);
  EXPECT_EQ(img->format.alphaMask, 0xFF000000u);
  EXPECT_EQ(img->width, 6);
  // Decoding works in whole blocks: a row is 8 pixels of 4 bytes although the width stays 6, so
  // code that walks rows must use pitch, not width.
  EXPECT_EQ(img->pitch, 32);
  EXPECT_EQ(img->mipmapCount, 1);
  EXPECT_EQ(BaseImage_DataSize(img.get()), 32 * 6);
}

TEST(DxtDecode, Dxt1ColoursAndTheThreeColourMode) {
  struct Case {
    uint16_t c0, c1;
    uint32_t expected[4];
  };
  // With c0 above c1, indices 2 and 3 are blends at one and two thirds: 255 * 2 / 3 is 0xAA and
  // 255 / 3 is 0x55. Otherwise index 2 is the average, 0x7F, and index 3 has alpha 0 but keeps the
  // averaged colour.
  const Case cases[] = {
      {0xF800, 0x001F, {0xFFFF0000, 0xFF0000FF, 0xFFAA0055, 0xFF5500AA}},
      {0x001F, 0xF800, {0xFF0000FF, 0xFFFF0000, 0xFF7F007F, 0x007F007F}},
  };
  for (const Case& c : cases) {
    OwnedImage img;
    // 0xE4 is 11 10 01 00 in binary, so pixels 0 to 3 use indices 0 to 3 in turn.
    ASSERT_EQ(RunReader(ImageLoader_Dds, MakeDds(Dxt("DXT1", 4, 4), Dxt1Block(c.c0, c.c1, 0xE4)), img.get()),
              0);
    ASSERT_EQ(BaseImage_DecodeDxt(img.get(), 1), 0);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(PixelArgb(img.get(), x, 0), c.expected[x]) << x;
  }
}

TEST(DxtDecode, Dxt5AlphaRamp) {
  Bytes block = {255, 0};
  // Indices 0..7 for pixels 0..7: 3 bits each, lowest first.
  uint32_t bits = 0;
  for (int i = 0; i < 8; ++i) bits |= uint32_t(i) << (i * 3);
  block.insert(block.end(), {uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16), 0, 0, 0});
  const Bytes colour = Dxt1Block(0xFFFF, 0xFFFF, 0);
  block.insert(block.end(), colour.begin(), colour.end());
  OwnedImage img;
  ASSERT_EQ(RunReader(ImageLoader_Dds, MakeDds(Dxt("DXT5", 4, 4), block), img.get()), 0);
  ASSERT_EQ(BaseImage_DecodeDxt(img.get(), 1), 0);
  // With the first endpoint above the second, index i from 2 up gives ((8 - i) * 255 + (i - 1) *
  // 0) / 7, cut to an integer: index 2 is 6 * 255 / 7 = 218.
  const uint32_t alphas[8] = {255, 0, 218, 182, 145, 109, 72, 36};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(PixelArgb(img.get(), i % 4, i / 4) >> 24, alphas[i]) << i;
}

// Premultiplied kinds are turned back to straight alpha; both clamp at 255.
TEST(DxtDecode, PremultipliedKindsGoBackToStraightAlpha) {
  struct Case {
    const char* code;
    Bytes alpha;
    uint16_t colour;
    uint32_t expected;
  };
  // Straight colour is colour * 255 / alpha. In the first row, green 64 * 255 / 128 gives 127, or
  // 0x7F. DXT2 stores 4-bit alpha, so 8 becomes 8 * 17 = 136. At alpha 0 the kinds differ: DXT4
  // keeps its red while DXT2 gives black.
  const Case cases[] = {
      {"DXT4", {128, 128, 0, 0, 0, 0, 0, 0}, 0x0200, 0x80007F00},  // green 64 over alpha 128
      {"DXT4", {128, 128, 0, 0, 0, 0, 0, 0}, 0xFFFF, 0x80FFFFFF},  // 255 x 255 / 128 clamps
      {"DXT4", {0, 0, 0, 0, 0, 0, 0, 0}, 0xF800, 0x00FF0000},      // alpha 0 keeps the colour
      {"DXT2", Bytes(8, 0x88), 0x4208, 0x88797879},                // 65, 64, 65 over 136
      {"DXT2", Bytes(8, 0x88), 0xFFFF, 0x88FFFFFF},                // clamps as DXT4 does
      {"DXT2", Bytes(8, 0x00), 0xFFFF, 0x00000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    Bytes block = c.alpha;
    // Equal endpoints and zero indices give the whole block one colour, so checking one pixel is
    // enough.
    const Bytes colour = Dxt1Block(c.colour, c.colour, 0);
    block.insert(block.end(), colour.begin(), colour.end());
    OwnedImage img;
    ASSERT_EQ(RunReader(ImageLoader_Dds, MakeDds(Dxt(c.code, 4, 4), block), img.get()), 0);
    ASSERT_EQ(BaseImage_DecodeDxt(img.get(), 1), 0);
    EXPECT_EQ(PixelArgb(img.get(), 0, 0), c.expected);
  }
}

TEST(DxtDecode, CubeMapFacesDecodeFromTheirOwnData) {
  DdsSpec s = Dxt("DXT1", 4, 4);
  s.flags |= 0x20000;
  s.mipCount = 3;
  s.caps |= 0x400008;
  s.caps2 = 0xFE00;
  Bytes data;
  for (int face = 0; face < 6; ++face) {
    for (int level = 0; level < 3; ++level) {
      // Each face stores its three levels before the next face begins, and even the 2x2 and 1x1
      // levels take a full block. Red encodes the face and blue the level.
      const Bytes block = Dxt1Block(static_cast<uint16_t>(0x0800 * (face + 1) + level), 0, 0);
      data.insert(data.end(), block.begin(), block.end());
    }
  }
  OwnedImage img;
  ASSERT_EQ(RunReader(ImageLoader_Dds, MakeDds(s, data), img.get()), 0);
  EXPECT_EQ(img->imageCount, 6);
  EXPECT_EQ(img->mipmapCount, 3);
  ASSERT_EQ(BaseImage_DecodeDxt(img.get(), 1), 0);
  for (int face = 0; face < 6; ++face) {
    // After decoding, the top levels of the faces lie back to back, 4 rows each. Byte 2 is red.
    // Face 1 must read 2 * 255 / 31 = 16; a decoder that skipped one block instead of three would
    // find face 0's red, 8.
    const uint8_t* px = img->pixels + static_cast<size_t>(face) * img->pitch * 4;
    EXPECT_EQ(px[2], (face + 1) * 255 / 31) << face;
  }
}

TEST(DdsReader, Bc7LoadsButIsNotDecodedAndOtherDxgiFormatsAreRefused) {
  DdsSpec s = Dxt("DX10", 4, 4);
  Bytes ext;
  // The extension is five 32-bit values placed between header and data, the first being the format
  // number. Its low byte alone is changed further down to get the refused format.
  PutU32(ext, 98);
  for (int i = 0; i < 4; ++i) PutU32(ext, 0);
  OwnedImage img;
  ASSERT_EQ(RunReader(ImageLoader_Dds, MakeDds(s, Bytes(16), ext), img.get()), 0);
  EXPECT_EQ(img->format.formatKind, kColorFormatBc7);
  EXPECT_EQ(BaseImage_DecodeDxt(img.get(), 1), -1);
  ext[0] = 71;
  BASEIMAGE other;
  EXPECT_EQ(RunReader(ImageLoader_Dds, MakeDds(s, Bytes(16), ext), &other), -1);
}

TEST(DdsReader, FormatTableRows) {
  struct Case {
    uint32_t code;
    int channels, bits, isFloat, bytes;
    uint32_t red;
  };
  // Rows with a channel count have no masks, and their pixel size is channels * bits / 8, so 4
  // channels of 16 bits take 8 bytes. The packed rows have masks and a channel count of 0.
  const Case cases[] = {
      {114, 1, 32, 1, 4, 0},    {113, 4, 16, 1, 8, 0},      {36, 4, 16, 0, 8, 0},
      {23, 0, 0, 0, 2, 0xF800}, {21, 0, 0, 0, 4, 0xFF0000}, {20, 0, 0, 0, 3, 0xFF0000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    DdsSpec s;
    s.width = 1;
    s.height = 1;
    s.fourCc = c.code;
    OwnedImage img;
    ASSERT_EQ(RunReader(ImageLoader_Dds, MakeDds(s, Bytes(16)), img.get()), 0);
    EXPECT_EQ(img->format.channelCount, c.channels);
    EXPECT_EQ(img->format.channelBits, c.bits);
    EXPECT_EQ(img->format.floatFlag, c.isFloat);
    EXPECT_EQ(img->format.bytesPerPixel, c.bytes);
    EXPECT_EQ(img->format.redMask, c.red);
  }
}

// The fourth mask stays 0, so the format has no alpha.
DdsSpec Rgb32(uint32_t w, uint32_t h) {
  DdsSpec s;
  s.width = w;
  s.height = h;
  s.pfFlags = 0x40;
  s.rgbBits = 32;
  s.masks[0] = 0xFF0000;
  s.masks[1] = 0xFF00;
  s.masks[2] = 0xFF;
  return s;
}

TEST(DdsReader, MipmapCountIsTheLevelsActuallyPresent) {
  DdsSpec s = Rgb32(4, 4);
  s.flags |= 0x20000;
  s.mipCount = 3;
  s.caps |= 0x400008;
  OwnedImage img;
  // The header claims three levels, but the data holds 64 bytes for 4x4 and 16 for 2x2; the 4
  // bytes of the 1x1 level are absent.
  ASSERT_EQ(RunReader(ImageLoader_Dds, MakeDds(s, Bytes(64 + 16, 7)), img.get()), 0);
  EXPECT_EQ(img->mipmapCount, 2);
}

TEST(DdsReader, RefusesDamagedHeaders) {
  DdsSpec badSize = Rgb32(4, 4);
  badSize.headerSize = 123;
  DdsSpec shortPitch = Rgb32(4, 4);
  shortPitch.flags |= 0x8;
  shortPitch.pitch = 12;
  DdsSpec noFormat = Rgb32(4, 4);
  noFormat.pfFlags = 0;
  DdsSpec huge = Rgb32(0x40000000, 0x40000000);
  // Each spec breaks one thing, so the refusal can be traced to it. A pitch of 12 is below the 16
  // bytes of a row, and the huge size needs 2^62 bytes, far beyond 32-bit arithmetic.
  for (const DdsSpec& s : {badSize, shortPitch, noFormat, huge}) {
    BASEIMAGE img;
    EXPECT_EQ(RunReader(ImageLoader_Dds, MakeDds(s, Bytes(64)), &img), -1);
  }
  DdsSpec widePitch = Rgb32(4, 1);
  widePitch.flags |= 0x8;
  // A pitch above the 16 bytes needed is legal padding and must be kept, or later rows would be
  // read from the wrong place.
  widePitch.pitch = 20;
  OwnedImage img;
  ASSERT_EQ(RunReader(ImageLoader_Dds, MakeDds(widePitch, Bytes(20, 1)), img.get()), 0);
  EXPECT_EQ(img->pitch, 20);
}

TEST(DdsReader, HeaderOnlyGivesSizeAndFormatWithoutPixels) {
  BASEIMAGE img;
  // The last argument asks for the header alone, so the empty pixel data is no error here.
  ASSERT_EQ(RunReader(ImageLoader_Dds, MakeDds(Dxt("DXT5", 8, 8), {}), &img, 1), 0);
  EXPECT_EQ(img.pixels, nullptr);
  EXPECT_EQ(img.width, 8);
  EXPECT_EQ(img.format.formatKind, kColorFormatDxt5);
}

// DXT fixtures made by ImageMagick against PIL's decode, within 2 per channel (colour compared
// only where the pixel is not transparent).
TEST(DxtDecode, MatchesPilOnTheFixtures) {
  for (const char* name :
       {"dds_dxt1_13x7.dds", "dds_dxt5_13x7.dds", "dds_dxt1_16x8_mips.dds", "dds_dxt5_16x8_mips.dds"}) {
    SCOPED_TRACE(name);
    OwnedImage img, ref;
    ASSERT_EQ(RunReader(ImageLoader_Dds, TestSupport::ImageFixture(name), img.get()), 0);
    ASSERT_EQ(RunReader(ImageLoader_Bgra, TestSupport::ImageFixture(std::string(name) + ".ref"), ref.get()),
              0);
    ASSERT_EQ(BaseImage_DecodeDxt(img.get(), 1), 0);
    ASSERT_EQ(img->width, ref->width);
    for (int y = 0; y < ref->height; ++y) {
      for (int x = 0; x < ref->width; ++x) {
        const uint32_t a = PixelArgb(img.get(), x, y), b = PixelArgb(ref.get(), x, y);
        // When the decoded alpha is 0 the loop starts at bit 24 and compares alpha alone.
        for (int shift = (a >> 24) == 0 ? 24 : 0; shift < 32; shift += 8) {
          ASSERT_LE(std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)), 2) << x << "," << y;
        }
      }
    }
  }
}

class DdsWriter : public testing::Test {
 protected:
  TestSupport::ScratchFolder folder_{L"ddswriter"};
};

TEST_F(DdsWriter, AChainOfTwoLevels) {
  OwnedImage a, b;
  ASSERT_EQ(BaseImage_AllocXRGB8(1, 1, a.get()), 0);
  ASSERT_EQ(BaseImage_AllocXRGB8(1, 1, b.get()), 0);
  // The array holds copies of the two structs, so a and b have to stay alive until the write is
  // done.
  BASEIMAGE chain[2] = {a.image, b.image};
  const std::wstring path = folder_.File(L"c.dds");
  ASSERT_EQ(BaseImage_WriteDds(path.c_str(), chain, 0, 2), 0);
  EXPECT_EQ(TestSupport::ReadFileBytes(path).size(), 128u + 4 + 4);
}

TEST_F(DdsWriter, RoundTripsThroughTheReader) {
  OwnedImage img;
  ASSERT_EQ(BaseImage_AllocARGB8(3, 2, img.get()), 0);
  for (int i = 0; i < 6; ++i)
    BaseImage_SetPixel(img.get(), i % 3, i / 3, i * 40, 255 - i * 30, i * 7, 100 + i);
  const std::wstring path = folder_.File(L"r.dds");
  ASSERT_EQ(BaseImage_WriteDds(path.c_str(), img.get(), 0, 0), 0);
  OwnedImage back;
  ASSERT_EQ(RunReader(ImageLoader_Dds, TestSupport::ReadFileBytes(path), back.get()), 0);
  EXPECT_EQ(back->format.alphaMask, 0xFF000000u);
  // Comparing with the source image, not with constants, also covers alpha, which differs in each
  // pixel.
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(PixelArgb(back.get(), i % 3, i / 3), PixelArgb(img.get(), i % 3, i / 3));
}

TEST_F(DdsWriter, UnsupportedFloatChannelsAreRefused) {
  OwnedImage img;
  ColorData cd{};
  ColorData_FromMasks(&cd, 0, 0, 0, 0, 0, 3, 32, 1);
  ASSERT_EQ(BaseImage_AllocFormat(1, 1, &cd, img.get()), 0);
  const std::wstring path = folder_.File(L"f.dds");
  EXPECT_EQ(BaseImage_WriteDds(path.c_str(), img.get(), 0, 0), -1);
  // A refused format must leave no bytes behind under the path.
  EXPECT_TRUE(TestSupport::ReadFileBytes(path).empty());
}

// A write that stops part way (a full disk) in the header, the first level or a later one fails
// the writer, which deletes the partial file.
TEST_F(DdsWriter, FailedWriteDeletesThePartialFile) {
  OwnedImage a, b;
  ASSERT_EQ(BaseImage_AllocARGB8(32, 32, a.get()), 0);
  ASSERT_EQ(BaseImage_AllocARGB8(16, 16, b.get()), 0);
  BASEIMAGE chain[2] = {a.image, b.image};
  const std::wstring path = folder_.File(L"short.dds");
  const size_t fullSize = 128 + 32 * 32 * 4 + 16 * 16 * 4;
  // The limits stop the write at the start of the header, inside it, right after it, in the first
  // level, 8 bytes into the second, and one byte before the end at 5248.
  for (size_t allowed : {size_t{0}, size_t{60}, size_t{128}, size_t{2000}, size_t{128 + 32 * 32 * 4 + 8},
                         fullSize - 1}) {
    SCOPED_TRACE(allowed);
    {
      // The inner scope ends the simulated failure before the file is looked for, and before the
      // last write, which has to succeed.
      TestSupport::FailingFileOut full(allowed);
      EXPECT_EQ(BaseImage_WriteDds(path.c_str(), chain, 0, 2), -1);
    }
    EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
  }
  // The same call without a limit must work, which shows that the limit caused the failures above.
  ASSERT_EQ(BaseImage_WriteDds(path.c_str(), chain, 0, 2), 0);
  EXPECT_EQ(TestSupport::ReadFileBytes(path).size(), fullSize);
}

}  // namespace
