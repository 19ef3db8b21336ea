/*
 * Checks the pixel layouts that MemImg_StandardColorData hands out for a type, an alpha flag and a
 * palette flag. A loop over a table compares pixel size, depth and masks for each listed
 * combination and asks twice to see that the same record comes back. Single lookups after it check
 * some widths and shifts, and the null answer for types just outside 0 to 3.
 */
#include "media/soft/standard_color_data.h"

#include <gtest/gtest.h>

namespace {

using namespace DiVod;

TEST(StandardColorData, EveryCombination) {
  struct Case {
    const char* name;
    int type, alpha, palette;
    int bytes, depth;
    uint32_t red, green, blue, alphaMask, spare;
  };
  // A palette row keeps the colour masks of its type while the pixel shrinks to 1 byte. Type 0
  // with alpha but no palette grows from 2 to 4 bytes, its alpha sitting above the 16 colour bits.
  const Case cases[] = {
      {"16-bit", 0, 0, 0, 2, 16, 0xF800, 0x07E0, 0x001F, 0, 0},
      {"16-bit alpha", 0, 1, 0, 4, 32, 0xF800, 0x07E0, 0x001F, 0x00FF0000, 0xFF000000},
      {"16-bit palette", 0, 0, 1, 1, 8, 0xF800, 0x07E0, 0x001F, 0, 0},
      {"16-bit palette alpha", 0, 1, 1, 1, 8, 0xF800, 0x07E0, 0x001F, 0x00FF0000, 0},
      {"32-bit", 1, 0, 0, 4, 32, 0xFF0000, 0xFF00, 0xFF, 0, 0xFF000000},
      {"32-bit alpha", 1, 1, 0, 4, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0},
      {"32-bit palette", 1, 0, 1, 1, 8, 0xFF0000, 0xFF00, 0xFF, 0, 0},
      {"32-bit palette alpha", 1, 1, 1, 1, 8, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0},
      {"8-bit one channel", 2, 1, 1, 1, 8, 0xFF, 0xFF, 0xFF, 0xFF, 0},
      {"16-bit one channel", 3, 0, 0, 2, 16, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ColorData* cd = MemImg_StandardColorData(c.type, c.alpha, c.palette);
    // Ends the test on null, because the lines below read through the pointer.
    ASSERT_NE(cd, nullptr);
    EXPECT_EQ(cd, MemImg_StandardColorData(c.type, c.alpha, c.palette)) << "one cached record";
    EXPECT_EQ(cd->bytesPerPixel, c.bytes);
    EXPECT_EQ(cd->colorBitDepth, c.depth);
    EXPECT_EQ(cd->redMask, c.red);
    EXPECT_EQ(cd->greenMask, c.green);
    EXPECT_EQ(cd->blueMask, c.blue);
    EXPECT_EQ(cd->alphaMask, c.alphaMask);
    EXPECT_EQ(cd->spareMask, c.spare);
    // Zero is expected even for the one-channel rows.
    EXPECT_EQ(cd->channelCount, 0);
  }
  const ColorData* rgb565 = MemImg_StandardColorData(0, 0, 0);
  // 0xF800 has its five set bits at positions 11 to 15, hence width 5 and shift 11; 0x07E0 has six
  // set bits.
  EXPECT_EQ(rgb565->redWidth, 5);
  EXPECT_EQ(rgb565->greenWidth, 6);
  EXPECT_EQ(rgb565->redShift, 11);
  const ColorData* gray16 = MemImg_StandardColorData(3, 0, 0);
  EXPECT_EQ(gray16->redWidth, 16);
  EXPECT_EQ(gray16->alphaShift, 0);
  EXPECT_EQ(MemImg_StandardColorData(4, 0, 0), nullptr);
  EXPECT_EQ(MemImg_StandardColorData(-1, 0, 0), nullptr);
}

}  // namespace
