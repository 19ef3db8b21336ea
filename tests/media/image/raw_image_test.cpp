/*
 * Feeds hand-built BGRA and DBIM files to the two image readers and checks the pixels, pitch and
 * format that come back. Bgra() and Dbim() assemble a file in memory from the fields given,
 * without checking that they agree, so a test can declare one size and supply another. RunReader
 * then passes the bytes to a reader, where 0 means loaded and -1 refused. The refusal tests also
 * compare the memory block count before and after, so a reader that fails must leave nothing
 * allocated.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "media/base/memory.h"
#include "media/image/base_image.h"
#include "media/image/image_loader.h"
#include "tests/support/image_fixtures.h"

namespace {

using namespace DiVod;
using TestSupport::Bytes;
using TestSupport::OwnedImage;
using TestSupport::PutU32;
using TestSupport::RunReader;

// The header takes 16 bytes: the magic and three 32-bit fields. Nothing ties the length of pixels
// to width and height.
Bytes Bgra(uint32_t channels, int width, int height, const Bytes& pixels, const char* magic = "BGRA") {
  Bytes b(magic, magic + 4);
  PutU32(b, channels);
  PutU32(b, static_cast<uint32_t>(width));
  PutU32(b, static_cast<uint32_t>(height));
  b.insert(b.end(), pixels.begin(), pixels.end());
  return b;
}

TEST(BgraReader, EightBitPixelsAreArgb8AsStored) {
  OwnedImage img;
  ASSERT_EQ(RunReader(ImageLoader_Bgra, Bgra(0x08080808, 2, 1, {1, 2, 3, 4, 5, 6, 7, 8}), img.get()), 0);
  EXPECT_EQ(img->pitch, 8);
  EXPECT_EQ(img->format.alphaMask, 0xFF000000u);
  EXPECT_EQ(Bytes(img->pixels, img->pixels + 8), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(BgraReader, SixteenBitChannelsKeepTheirHighBytes) {
  // Each channel is a little-endian 16-bit value: 0x1234, 0x5678, 0x9ABC, 0xDEF0. Their high bytes
  // 12, 56, 9A, DE, stored in that order, read back as 0xDE9A5612.
  Bytes pixels = {0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A, 0xF0, 0xDE};
  pixels.resize(16, 0xFF);
  OwnedImage img;
  ASSERT_EQ(RunReader(ImageLoader_Bgra, Bgra(0x10101010, 2, 1, pixels), img.get()), 0);
  uint32_t first;
  std::memcpy(&first, img->pixels, 4);
  EXPECT_EQ(first, 0xDE9A5612u);
}

TEST(BgraReader, RefusesOtherHeadersAndDataThatEndsEarly) {
  const int before = Mem_GetBlockCount();
  BASEIMAGE img;
  EXPECT_EQ(RunReader(ImageLoader_Bgra, Bgra(0x08080800, 1, 1, Bytes(4)), &img), -1);
  EXPECT_EQ(RunReader(ImageLoader_Bgra, Bgra(0x08080808, 1, 1, Bytes(4), "bgra"), &img), -1);
  EXPECT_EQ(RunReader(ImageLoader_Bgra, Bgra(0x08080808, 1, 1, {}), &img), -1);
  EXPECT_EQ(img.pixels, nullptr);
  EXPECT_EQ(RunReader(ImageLoader_Bgra, Bgra(0x08080808, -1, 1, Bytes(4)), &img), -1) << "negative width";
  // In 32 bits this byte count wraps to 0, so a size computed that way would seem to fit the four
  // bytes supplied.
  EXPECT_EQ(RunReader(ImageLoader_Bgra, Bgra(0x08080808, 0x10000, 0x10000, Bytes(4)), &img), -1)
      << "2^34 bytes";
  // Compared before the load below, which succeeds and keeps its pixels.
  EXPECT_EQ(Mem_GetBlockCount(), before);
  OwnedImage shortByOne;
  // Data that stops partway is accepted, unlike data that is missing altogether: seven of the
  // eight bytes load.
  ASSERT_EQ(RunReader(ImageLoader_Bgra, Bgra(0x08080808, 2, 1, {1, 2, 3, 4, 5, 6, 7}), shortByOne.get()), 0);
  EXPECT_EQ(shortByOne->pixels[6], 7);
}

TEST(BgraReader, HeaderOnly) {
  BASEIMAGE img;
  ASSERT_EQ(RunReader(ImageLoader_Bgra, Bgra(0x08080808, 3, 2, {}), &img, 1), 0);
  EXPECT_EQ(img.width, 3);
  EXPECT_EQ(img.height, 2);
  EXPECT_EQ(img.pitch, 12);
  EXPECT_EQ(img.pixels, nullptr);
}

// A DBIM file: the size fields, data offset and size, then the format bytes given.
Bytes Dbim(int width, int height, int pitch, uint32_t offset, uint32_t sizeLow, uint32_t sizeHigh,
           const Bytes& format, const Bytes& data, int mipmaps = 0, int images = 0) {
  // The fixed fields fill 36 bytes, so the format starts at 36. The resize pads up to the data
  // offset, but would cut the format short if the offset were smaller than 36 plus its length.
  Bytes b = {'D', 'B', 'I', 'M'};
  for (int v : {width, height, pitch, mipmaps, images}) PutU32(b, static_cast<uint32_t>(v));
  PutU32(b, offset);
  PutU32(b, sizeLow);
  PutU32(b, sizeHigh);
  b.insert(b.end(), format.begin(), format.end());
  b.resize(offset, 0);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

Bytes FormatBytes(const ColorData& cd, size_t count) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&cd);
  return Bytes(p, p + count);
}

TEST(DbimReader, PerChannelFormatHasNoMaskBytes) {
  ColorData cd{};
  ColorData_FromMasks(&cd, 0, 0, 0, 0, 0, 4, 32, 1);
  const Bytes data(16, 0x3F);
  OwnedImage img;
  // Five format bytes put the data at 36 + 5 = 41, and four 32-bit channels make the one pixel 16
  // bytes.
  ASSERT_EQ(RunReader(ImageLoader_Dbim, Dbim(1, 1, 16, 41, 16, 0, FormatBytes(cd, 5), data), img.get()), 0);
  EXPECT_EQ(img->format.channelCount, 4);
  EXPECT_EQ(img->format.floatFlag, 1);
  EXPECT_EQ(img->pixels[15], 0x3F);
}

TEST(DbimReader, PaletteFormatCarriesItsPalette) {
  ColorData cd{};
  ColorData_SetPalette(&cd);
  for (int i = 0; i < 256; ++i) cd.palette[i] = 0x010101u * i;
  Bytes format = FormatBytes(cd, 40);
  const uint8_t* palette = reinterpret_cast<const uint8_t*>(cd.palette);
  format.insert(format.end(), palette, palette + 1024);
  // The palette must end before the data offset of 1200, or Dbim() would truncate it.
  ASSERT_EQ(36 + format.size(), 1100u);
  OwnedImage img;
  ASSERT_EQ(
      RunReader(ImageLoader_Dbim, Dbim(2, 2, 4, 1200, 8, 7, format, {1, 2, 0, 0, 3, 4, 0, 0}), img.get()), 0)
      << "the high half of the data size is not used";
  EXPECT_EQ(img->format.palette[200], 0xC8C8C8u);
  // With a pitch of 4, index 4 is the start of the second row, after two pixels and two bytes of
  // padding.
  EXPECT_EQ(img->pixels[4], 3);
}

TEST(DbimReader, RefusesSizesTheDataDoesNotCover) {
  ColorData cd{};
  ColorData_SetARGB8(&cd);
  const Bytes format = FormatBytes(cd, 36);
  const int before = Mem_GetBlockCount();
  struct Case {
    const char* why;
    Bytes file;
  };
  // ARGB8 takes 36 format bytes, hence the offset 72. For the row beyond an int, 0x40000001 * 4 is
  // 2^32 + 4, which wraps to 4 and would match the declared pitch.
  const Case cases[] = {
      {"ends where the data begins", Dbim(1, 1, 4, 72, 4, 0, format, {})},
      {"data smaller than the fields imply", Dbim(2, 2, 8, 72, 12, 0, format, Bytes(12))},
      {"negative width", Dbim(-1, 1, 4, 72, 4, 0, format, Bytes(4))},
      {"pitch below a row", Dbim(2, 1, 4, 72, 8, 0, format, Bytes(8))},
      {"a row beyond an int", Dbim(0x40000001, 1, 4, 72, 8, 0, format, Bytes(8))},
      {"a face count other than a cube", Dbim(1, 1, 4, 72, 4, 0, format, Bytes(4), 0, 2)},
      {"cut in the format", Bytes{'D', 'B', 'I', 'M', 1, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    BASEIMAGE img;
    EXPECT_EQ(RunReader(ImageLoader_Dbim, c.file, &img), -1) << c.why;
    EXPECT_EQ(img.pixels, nullptr) << c.why;
  }
  EXPECT_EQ(Mem_GetBlockCount(), before);
  OwnedImage ok;
  ASSERT_EQ(RunReader(ImageLoader_Dbim, Dbim(2, 2, 8, 72, 16, 0, format, Bytes(16, 9)), ok.get()), 0);
  BASEIMAGE header;
  // A header-only read succeeds with no data behind the offset, where a full read of such a file
  // is refused.
  ASSERT_EQ(RunReader(ImageLoader_Dbim, Dbim(2, 2, 8, 72, 16, 0, format, {}), &header, 1), 0);
  EXPECT_EQ(header.pixels, nullptr);
  EXPECT_EQ(header.pitch, 8);
}

}  // namespace
