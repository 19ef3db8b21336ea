/*
 * Builds small Targa files in memory and runs them through the Targa reader, checking pixels,
 * pitch, masks and refusals. A header description is turned into bytes, the test appends pixel,
 * packet or colour-map data, and the reader's result is compared with values worked out by hand.
 * One test instead reads fixture files and compares them pixel by pixel with reference images. The
 * failure cases also check that nothing stays allocated or that no pixel block is returned.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "media/base/memory.h"
#include "media/image/base_image.h"
#include "media/image/image_loader.h"
#include "media/image/pixel_access.h"
#include "tests/support/image_fixtures.h"

namespace {

using namespace DiVod;
using TestSupport::Bytes;
using TestSupport::OwnedImage;
using TestSupport::PixelArgb;
using TestSupport::PutU16;
using TestSupport::RunReader;

// The defaults describe a valid uncompressed 24-bit image of 2 x 1 pixels stored from the top
// left, so a test sets only the fields it is about.
struct TgaSpec {
  int type = 2, mapFirst = 0, mapLength = 0, mapBits = 0;
  int xOrigin = 0, width = 2, height = 1, depth = 24, descriptor = 0x20;
};

// Writes the 18-byte header with its 16-bit fields in file order, then the given bytes. The
// colour-map flag follows from mapLength, so a map is declared exactly when it has entries.
Bytes MakeTga(const TgaSpec& s, const Bytes& rest) {
  Bytes b = {0, uint8_t(s.mapLength ? 1 : 0), uint8_t(s.type)};
  PutU16(b, s.mapFirst);
  PutU16(b, s.mapLength);
  b.push_back(uint8_t(s.mapBits));
  PutU16(b, s.xOrigin);
  PutU16(b, 0);
  PutU16(b, s.width);
  PutU16(b, s.height);
  b.push_back(uint8_t(s.depth));
  b.push_back(uint8_t(s.descriptor));
  b.insert(b.end(), rest.begin(), rest.end());
  return b;
}

Bytes Footer() {
  Bytes f(8, 0);
  const char sig[] = "TRUEVISION-XFILE.";
  // The signature has 17 characters, and copying 18 bytes includes its terminating zero, which is
  // part of the 26-byte footer.
  f.insert(f.end(), sig, sig + 18);
  return f;
}

// Every orientation of types 1, 2, 9 and 10 against PIL's decode (or the pattern itself where
// PIL does not read right-to-left files).
TEST(TgaReader, MatchesTheFixtureReferences) {
  int checked = 0;
  for (const std::string& name : TestSupport::ImageFixtureNames()) {
    // The prefix and suffix tests pass over other formats and the .ref files that sit beside each
    // Targa fixture.
    if (name.rfind("tga_", 0) != 0 || name.size() < 4 || name.substr(name.size() - 4) != ".tga") continue;
    SCOPED_TRACE(name);
    OwnedImage img, ref;
    ASSERT_EQ(RunReader(ImageLoader_Tga, TestSupport::ImageFixture(name), img.get()), 0);
    ASSERT_EQ(RunReader(ImageLoader_Bgra, TestSupport::ImageFixture(name + ".ref"), ref.get()), 0);
    ASSERT_EQ(img->width, ref->width);
    ASSERT_EQ(img->height, ref->height);
    const bool sixteen = img->format.colorBitDepth == 16;
    // Without alpha bits in the decoded format the top byte carries no information from the file,
    // so it is masked out of both sides.
    const uint32_t compared = img->format.alphaWidth != 0 ? 0xFFFFFFFFu : 0xFFFFFFu;
    for (int y = 0; y < img->height; ++y) {
      for (int x = 0; x < img->width; ++x) {
        uint32_t got = PixelArgb(img.get(), x, y) & compared;
        uint32_t want = PixelArgb(ref.get(), x, y) & compared;
        if (sixteen) {  // five-bit channels: compare the kept bits
          got &= 0xF8F8F8;
          want &= 0xF8F8F8;
        }
        ASSERT_EQ(got, want) << x << "," << y;
      }
    }
    ++checked;
  }
  // The count makes the test fail if fixtures are missing, when the loop would otherwise pass
  // without comparing anything.
  EXPECT_EQ(checked, 32);
}

TEST(TgaReader, OrientationsPlaceThePixels) {
  struct Case {
    int descriptor;
    uint8_t first;  // blue byte of the top-left pixel; the file holds 1, 2 / 3, 4 in file order
  };
  // Bit 0x20 stores the top row first and bit 0x10 stores each row from the right. With 0x00 the
  // second stored row is on top, so its first pixel, 3, is top left; with 0x10 that row is also
  // reversed, which gives 4.
  const Case cases[] = {{0x00, 3}, {0x20, 1}, {0x10, 4}, {0x30, 2}};
  for (const Case& c : cases) {
    TgaSpec s;
    s.height = 2;
    s.descriptor = c.descriptor;
    OwnedImage img;
    ASSERT_EQ(RunReader(ImageLoader_Tga, MakeTga(s, {1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0}), img.get()), 0);
    EXPECT_EQ(img->pixels[0], c.first) << c.descriptor;
    // Two pixels of three bytes make 6: rows are packed without padding to four bytes.
    EXPECT_EQ(img->pitch, 6);
  }
}

TEST(TgaReader, RunLengthDataEndsAtTheFooter) {
  TgaSpec s;
  s.type = 10;
  s.width = 3;
  // One run packet of 2 then a raw packet of 1; the footer must not be read as packets.
  Bytes packets = {0x81, 9, 8, 7, 0x00, 1, 2, 3};
  Bytes withFooter = packets;
  const Bytes footer = Footer();
  withFooter.insert(withFooter.end(), footer.begin(), footer.end());
  for (const Bytes& body : {packets, withFooter}) {
    OwnedImage img;
    ASSERT_EQ(RunReader(ImageLoader_Tga, MakeTga(s, body), img.get()), 0);
    // In a packet byte the top bit marks a run and the low seven bits hold the count less one, so
    // 0x81 repeats 9, 8, 7 twice and 0x00 copies one pixel.
    EXPECT_EQ(Bytes(img->pixels, img->pixels + 9), (Bytes{9, 8, 7, 9, 8, 7, 1, 2, 3}));
  }
  // Packet data that stops before the image is complete, or a packet longer than the image.
  BASEIMAGE img;
  const int before = Mem_GetBlockCount();
  // The run supplies two of the three pixels, so the read must fail and give back what it had
  // allocated.
  EXPECT_EQ(RunReader(ImageLoader_Tga, MakeTga(s, {0x81, 9, 8, 7}), &img), -1);
  EXPECT_EQ(img.pixels, nullptr);
  EXPECT_EQ(Mem_GetBlockCount(), before);
  OwnedImage longer;
  // 0xFF announces a run of 128 pixels for an image of 3; the run is cut at the image's end and
  // the read succeeds.
  ASSERT_EQ(RunReader(ImageLoader_Tga, MakeTga(s, {0xFF, 5, 5, 5}), longer.get()), 0);
  EXPECT_EQ(longer->pixels[8], 5);
}

TEST(TgaReader, ColourMapFromItsFirstEntry) {
  TgaSpec s;
  s.type = 1;
  s.mapFirst = 16;
  s.mapLength = 16;
  s.mapBits = 24;
  s.depth = 8;
  Bytes map;
  for (int i = 0; i < 16; ++i) map.insert(map.end(), {uint8_t(i + 1), 0, 0});
  // Index 3 lies below the first mapped entry, 16, and decodes to black; index 17 is the second
  // stored entry, whose blue is 2.
  map.insert(map.end(), {3, 17});  // indices
  OwnedImage img;
  ASSERT_EQ(RunReader(ImageLoader_Tga, MakeTga(s, map), img.get()), 0);
  EXPECT_EQ(Bytes(img->pixels, img->pixels + 6), (Bytes{0, 0, 0, 2, 0, 0}));
  // Entries 16 to 256 would be needed, one more than an 8-bit index can reach.
  s.mapLength = 241;  // past the 256 entries
  BASEIMAGE other;
  EXPECT_EQ(RunReader(ImageLoader_Tga, MakeTga(s, map), &other), -1);
}

TEST(TgaReader, SixteenBitKeepsTheAttributeBitAsASpareBit) {
  TgaSpec s;
  s.depth = 16;
  s.width = 1;
  OwnedImage img;
  // The little-endian word is 0x801F: full five-bit blue plus the top bit, which must survive in
  // the pixel but be described as spare rather than alpha.
  ASSERT_EQ(RunReader(ImageLoader_Tga, MakeTga(s, {0x1F, 0x80}), img.get()), 0);
  EXPECT_EQ(img->pixels[1], 0x80);
  EXPECT_EQ(img->format.spareMask, 0x8000u);
  EXPECT_EQ(img->format.alphaMask, 0u);
}

TEST(TgaReader, RefusesWhatItDoesNotRead) {
  struct Case {
    const char* why;
    TgaSpec spec;
  };
  TgaSpec grey;
  grey.type = 3;
  grey.depth = 8;
  TgaSpec origin;
  origin.xOrigin = 1;
  TgaSpec wide;
  wide.width = 32769;
  TgaSpec depth;
  depth.depth = 8;
  TgaSpec noImage;
  noImage.type = 0;
  for (const Case& c : {Case{"grey", grey}, Case{"origin", origin}, Case{"wide", wide}, Case{"depth", depth},
                        Case{"no image", noImage}}) {
    BASEIMAGE img;
    // The final 1 asks for the header alone, so these refusals come from the header fields and not
    // from short pixel data.
    EXPECT_EQ(RunReader(ImageLoader_Tga, MakeTga(c.spec, Bytes(16)), &img, 1), -1) << c.why;
  }
  TgaSpec limit;
  limit.width = 32768;
  limit.height = 2;
  limit.depth = 32;
  BASEIMAGE img;
  EXPECT_EQ(RunReader(ImageLoader_Tga, MakeTga(limit, {}), &img, 1), 0)
      << "the side limit itself is accepted";
  EXPECT_EQ(img.pitch, 32768 * 4);
  EXPECT_EQ(img.pixels, nullptr);
  // 32768 x 32768 x 4 bytes is 2^32: refused rather than wrapped to an empty block.
  limit.height = 32768;
  EXPECT_EQ(RunReader(ImageLoader_Tga, MakeTga(limit, {}), &img), -1);
  // Seventeen bytes are one short of a complete header.
  EXPECT_EQ(RunReader(ImageLoader_Tga, Bytes(17, 0), &img), -1);
}

}  // namespace
