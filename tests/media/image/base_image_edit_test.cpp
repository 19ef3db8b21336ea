/*
 * Checks edits on images small enough to draw by hand: filling, clipped copying, format
 * conversion, mirroring, circles and premultiplied alpha. Most tests build a GuardedImage, run an
 * edit on it, compare the rows as text and then look for stray writes in the guard bytes. Its
 * pixels belong to a vector, so it is never handed to BaseImage_Free. The tests of format
 * conversion and premultiplied alpha use images allocated by the library and must free them. Where
 * an edit needs memory of its own, the block count before and after shows that it was given back.
 */
#include "media/image/base_image_edit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "media/base/memory.h"
#include "media/image/pixel_access.h"

namespace {

using namespace DiVod;

// An 8-bit image in a vector with guard rows above and below, so that a write outside the image
// shows up.
struct GuardedImage {
  // Bytes, not rows, on each side of the pixels. A stray write that lands further away than this
  // is not seen.
  static constexpr int kGuard = 64;
  BASEIMAGE img;
  std::vector<uint8_t> bytes;
  // Builds a tightly packed image: the pitch has no padding, so the pixels can be walked as one
  // run. Formats exist for 1 to 4 bytes per pixel; any other size leaves the format zeroed.
  GuardedImage(int width, int height, int bytesPerPixel = 1, uint8_t fill = 0x11) {
    std::memset(&img, 0, sizeof(img));
    if (bytesPerPixel == 1) ColorData_SetPalette(&img.format);
    if (bytesPerPixel == 2) ColorData_SetX1R5G5B5(&img.format);
    if (bytesPerPixel == 3) ColorData_SetRGB8(&img.format);
    if (bytesPerPixel == 4) ColorData_SetARGB8(&img.format);
    img.width = width;
    img.height = height;
    img.pitch = width * bytesPerPixel;
    bytes.assign(static_cast<size_t>(img.pitch) * height + 2 * kGuard, 0xCC);
    std::memset(bytes.data() + kGuard, fill, static_cast<size_t>(img.pitch) * height);
    // This points into the object's own vector. A copied GuardedImage would still point at the
    // pixels of the one it was copied from, so pass it by reference.
    img.pixels = bytes.data() + kGuard;
  }
  bool GuardsIntact() const {
    for (int i = 0; i < kGuard; ++i) {
      if (bytes[i] != 0xCC || bytes[bytes.size() - 1 - i] != 0xCC) return false;
    }
    return true;
  }
  void Clear(uint8_t value) { std::memset(img.pixels, value, static_cast<size_t>(img.pitch) * img.height); }
  // x counts bytes, not pixels, so this and Rows fit 8-bit images only.
  uint8_t At(int x, int y) const { return img.pixels[static_cast<size_t>(y) * img.pitch + x]; }
  // Rows as text, '#' for the given byte and '.' for anything else.
  std::string Rows(uint8_t marked) const {
    std::string text;
    for (int y = 0; y < img.height; ++y) {
      for (int x = 0; x < img.width; ++x) text += At(x, y) == marked ? '#' : '.';
      text += '\n';
    }
    return text;
  }
};

TEST(BaseImageEdit, ZeroAndFillRectClipBothEdges) {
  struct Case {
    const char* name;
    int x, y, width, height;
    int result;
    const char* rows;  // '#' = written
  };
  // A start at or past the right or bottom edge, or a size of zero or less, is an error. A
  // negative start is merely clipped and returns 0, even when nothing remains. From -3 a width of
  // 5 leaves 2 columns. With the huge sizes, 2 + 0x7FFFFFFF does not fit an int, so the clipping
  // must not form that sum.
  const Case cases[] = {
      {"inside", 1, 1, 2, 1, 0, ".....\n.##..\n.....\n"},
      {"starting at the right edge", 5, 0, 1, 1, -1, ".....\n.....\n.....\n"},
      {"starting below", 0, 3, 1, 1, -1, ".....\n.....\n.....\n"},
      {"empty width", 0, 0, 0, 2, -1, ".....\n.....\n.....\n"},
      {"negative height", 0, 0, 2, -1, -1, ".....\n.....\n.....\n"},
      {"top-left corner", -3, -3, 5, 5, 0, "##...\n##...\n.....\n"},
      {"left of and past the right edge", -2, 1, 20, 1, 0, ".....\n#####\n.....\n"},
      {"above and past the bottom", 4, -1, 9, 9, 0, "....#\n....#\n....#\n"},
      {"wholly left", -9, 0, 4, 3, 0, ".....\n.....\n.....\n"},
      {"wholly above", 0, -9, 5, 4, 0, ".....\n.....\n.....\n"},
      {"huge sizes", 2, 2, 0x7FFFFFFF, 0x7FFFFFFF, 0, ".....\n.....\n..###\n"},
      {"huge negative start", -2147483647 - 1, 0, 0x7FFFFFFF, 1, 0, ".....\n.....\n.....\n"},
  };
  for (const Case& c : cases) {
    // The image starts out filled with 0x11, so neither the zeros nor the 7s written later can be
    // mistaken for untouched pixels.
    GuardedImage zeroed(5, 3);
    EXPECT_EQ(BaseImage_ZeroRect(&zeroed.img, c.x, c.y, c.width, c.height), c.result) << c.name;
    EXPECT_EQ(zeroed.Rows(0), c.rows) << "ZeroRect " << c.name;
    EXPECT_TRUE(zeroed.GuardsIntact()) << c.name;
    GuardedImage filled(5, 3);
    EXPECT_EQ(BaseImage_FillRect(&filled.img, c.x, c.y, c.width, c.height, 7, 200, 200, 0), c.result)
        << c.name;
    EXPECT_EQ(filled.Rows(7), c.rows) << "FillRect " << c.name;
    EXPECT_TRUE(filled.GuardsIntact()) << c.name;
  }
}

TEST(BaseImageEdit, FillStoresThePackedColour) {
  GuardedImage grey(3, 2, 1);
  EXPECT_EQ(BaseImage_Fill(&grey.img, 7, 255, 255, 255), 0);
  EXPECT_EQ(grey.Rows(7), "###\n###\n") << "a palette image stores the red argument";

  GuardedImage x1r5g5b5(3, 2, 2);
  EXPECT_EQ(BaseImage_Fill(&x1r5g5b5.img, 0, 0, 0, 0), 0);
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(Pixel_Load(x1r5g5b5.img.pixels + 2 * i, 2), 0x8000u) << "spare bit set";

  GuardedImage rgb(2, 2, 3);
  // The rectangle is cut to the single pixel (1, 1), at byte pitch + 3. Pixel (0, 0) must keep its
  // 0x11 bytes.
  EXPECT_EQ(BaseImage_FillRect(&rgb.img, 1, 1, 5, 5, 0x12, 0x34, 0x56, 0), 0);
  EXPECT_EQ(Pixel_Load(rgb.img.pixels + rgb.img.pitch + 3, 3), 0x123456u);
  EXPECT_EQ(Pixel_Load(rgb.img.pixels, 3), 0x111111u);
  EXPECT_TRUE(rgb.GuardsIntact());
}

TEST(BaseImageEdit, CopyRectClipsAgainstBothImages) {
  struct Case {
    const char* name;
    int srcX, srcY, width, height, dstX, dstY;
    const char* rows;  // destination, '#' = copied
  };
  // Clipping one image moves the start in the other by the same amount. Source x -2 with width 5
  // becomes source 0, destination 1 + 2 = 3, width 3. A destination past the edge copies nothing
  // and still returns 0, whereas a fill starting there returns -1.
  const Case cases[] = {
      {"negative source x moves both", -2, 0, 5, 1, 1, 0, "...###\n......\n......\n......\n"},
      {"negative destination y", 0, 0, 2, 3, 0, -2, "##....\n......\n......\n......\n"},
      {"cut by the destination", 0, 0, 4, 4, 4, 2, "......\n......\n....##\n....##\n"},
      {"cut by the source", 2, 2, 9, 9, 0, 0, "##....\n##....\n......\n......\n"},
      {"destination past the right edge", 0, 0, 4, 4, 6, 0, "......\n......\n......\n......\n"},
  };
  for (const Case& c : cases) {
    GuardedImage src(4, 4, 1, 9);
    GuardedImage dst(6, 4, 1, 0);
    // With equal palettes the index 9 arrives as 9. If they differed, the copy would look up the
    // nearest colour and might store another index.
    std::memcpy(dst.img.format.palette, src.img.format.palette, sizeof(src.img.format.palette));
    EXPECT_EQ(BaseImage_CopyRect(c.srcX, c.srcY, c.width, c.height, c.dstX, c.dstY, &src.img, &dst.img), 0);
    EXPECT_EQ(dst.Rows(9), c.rows) << c.name;
    EXPECT_TRUE(dst.GuardsIntact()) << c.name;
  }

  // Which source column lands where: srcX -2, width 5 copies columns 0-2 to dstX + 2.
  GuardedImage src(4, 1, 1, 0);
  for (int x = 0; x < 4; ++x) src.img.pixels[x] = static_cast<uint8_t>(x + 1);
  GuardedImage dst(6, 1, 1, 0);
  BaseImage_CopyRect(-2, 0, 5, 1, 1, 0, &src.img, &dst.img);
  // The length is given because the expected bytes begin with zeros, which would end a plain C
  // string at once.
  EXPECT_EQ(std::string(dst.img.pixels, dst.img.pixels + 6), std::string("\0\0\0\1\2\3", 6));
}

TEST(BaseImageEdit, CopyAtWritesTheOverlapOnly) {
  GuardedImage src(4, 4, 1, 9);
  GuardedImage dst(5, 5, 1, 0);
  EXPECT_EQ(BaseImage_CopyAt(3, 3, &src.img, &dst.img), 0);
  EXPECT_EQ(dst.Rows(9), ".....\n.....\n.....\n...##\n...##\n");
  // The destination starts as all zeros and the source is all 9s, so full rows of '#' for 0 mean
  // that not one pixel was written.
  GuardedImage untouched(5, 5, 1, 0);
  EXPECT_EQ(BaseImage_CopyAt(5, 0, &src.img, &untouched.img), 0);
  EXPECT_EQ(untouched.Rows(0), "#####\n#####\n#####\n#####\n#####\n") << "nothing copied";
}

TEST(BaseImageEdit, CopyBetweenPalettesRemapsToTheNearestColour) {
  GuardedImage src(2, 1, 1, 0);
  GuardedImage dst(2, 1, 1, 0);
  std::memset(src.img.format.palette, 0, sizeof(src.img.format.palette));
  std::memset(dst.img.format.palette, 0, sizeof(dst.img.format.palette));
  // Neither colour is in the destination palette exactly. Full red is 15 away from entry 9 and
  // full green 1 away from entry 5, while the other entries are black and much further off.
  // Indices 1 and 2 therefore become 9 and 5.
  src.img.format.palette[1] = 0x00FF0000;
  src.img.format.palette[2] = 0x0000FF00;
  dst.img.format.palette[5] = 0x0000FE00;
  dst.img.format.palette[9] = 0x00F00000;
  src.img.pixels[0] = 1;
  src.img.pixels[1] = 2;
  EXPECT_EQ(BaseImage_CopyAt(0, 0, &src.img, &dst.img), 0);
  EXPECT_EQ(dst.img.pixels[0], 9);
  EXPECT_EQ(dst.img.pixels[1], 5);
}

TEST(BaseImageEdit, CopyConvertsFormats) {
  BASEIMAGE src, dst;
  ASSERT_EQ(BaseImage_AllocARGB8(2, 1, &src), 0);
  std::memset(&dst, 0, sizeof(dst));
  ColorData r5g6b5;
  ColorData_SetR5G6B5(&r5g6b5);
  ASSERT_EQ(BaseImage_AllocFormat(2, 1, &r5g6b5, &dst), 0);
  Pixel_Store(src.pixels, 4, 0xFFFF0000);
  Pixel_Store(src.pixels + 4, 4, 0xFF00FF00);
  EXPECT_EQ(BaseImage_CopyAt(0, 0, &src, &dst), 0);
  // Red fills the top five bits, 31 << 11 = 0xF800, and green the middle six, 63 << 5 = 0x07E0.
  EXPECT_EQ(Pixel_Load(dst.pixels, 2), 0xF800u);
  EXPECT_EQ(Pixel_Load(dst.pixels + 2, 2), 0x07E0u);
  BaseImage_Free(&src);
  BaseImage_Free(&dst);

  // This image has a size and a format but no pixel memory, so the copy has to refuse it before
  // reading any pixel.
  BASEIMAGE compressed = {};
  compressed.format.formatKind = kColorFormatDxt1;
  compressed.width = compressed.height = 4;
  BASEIMAGE plain;
  ASSERT_EQ(BaseImage_AllocARGB8(4, 4, &plain), 0);
  EXPECT_EQ(BaseImage_CopyAt(0, 0, &compressed, &plain), -1) << "no decoder for the compressed source";
  BaseImage_Free(&plain);
}

TEST(BaseImageEdit, Mirrors) {
  struct Case {
    const char* name;
    int bytesPerPixel;
  };
  for (const Case& c : {Case{"8-bit", 1}, {"16-bit", 2}, {"24-bit", 3}, {"32-bit", 4}}) {
    GuardedImage img(3, 2, c.bytesPerPixel, 0);
    // Pixels are numbered 1 to 6 in reading order, with the number repeated in every byte. Loading
    // one byte then identifies a pixel at any depth.
    for (int i = 0; i < 6; ++i) {
      Pixel_Store(img.img.pixels + i * c.bytesPerPixel, c.bytesPerPixel,
                  static_cast<uint32_t>(i + 1) * 0x01010101u);
    }
    ASSERT_EQ(BaseImage_MirrorX(&img.img), 0);
    std::vector<uint32_t> values;
    for (int i = 0; i < 6; ++i) values.push_back(Pixel_Load(img.img.pixels + i * c.bytesPerPixel, 1));
    EXPECT_EQ(values, (std::vector<uint32_t>{3, 2, 1, 6, 5, 4})) << c.name;
    // The second flip works on the result of the first, so the expected values show both: rows 3 2
    // 1 and 6 5 4 change places.
    ASSERT_EQ(BaseImage_MirrorY(&img.img), 0);
    values.clear();
    for (int i = 0; i < 6; ++i) values.push_back(Pixel_Load(img.img.pixels + i * c.bytesPerPixel, 1));
    EXPECT_EQ(values, (std::vector<uint32_t>{6, 5, 4, 3, 2, 1})) << c.name;
    EXPECT_TRUE(img.GuardsIntact());
  }
  // An image without columns is an error here, not a successful edit of nothing.
  GuardedImage empty(0, 2);
  EXPECT_EQ(BaseImage_MirrorX(&empty.img), -1);
  GuardedImage compressed(4, 4);
  compressed.img.format.formatKind = kColorFormatDxt1;
  EXPECT_EQ(BaseImage_MirrorY(&compressed.img), -1);
}

TEST(BaseImageEdit, Circles) {
  struct Case {
    const char* name;
    int cx, cy, radius, fill;
    const char* rows;
  };
  // The shape is a little fuller than the exact circle: at radius 2 the offset (1, 2), whose
  // squares add up to 5, is drawn, and (2, 2), with 8, is not. A circle wholly outside is not an
  // error; it returns 0 and draws nothing.
  const Case cases[] = {
      {"radius 0", 3, 2, 0, 0, ".......\n.......\n...#...\n.......\n.......\n"},
      {"radius 0 filled", 3, 2, 0, 1, ".......\n.......\n...#...\n.......\n.......\n"},
      {"radius 2 filled", 3, 2, 2, 1, "..###..\n.#####.\n.#####.\n.#####.\n..###..\n"},
      {"radius 2 outline", 3, 2, 2, 0, "..###..\n.#...#.\n.#...#.\n.#...#.\n..###..\n"},
      {"filled across the corner", 0, 0, 2, 1, "###....\n###....\n##.....\n.......\n.......\n"},
      {"outline across the edge", 6, 2, 2, 0, ".....##\n....#..\n....#..\n....#..\n.....##\n"},
      {"wholly outside", 20, 20, 3, 1, ".......\n.......\n.......\n.......\n.......\n"},
  };
  const int blocks = Mem_GetBlockCount();
  for (const Case& c : cases) {
    GuardedImage img(7, 5, 1, 0);
    // The circle's colour is the nearest palette entry (the first of equal ones), not the red
    // value taken as an index; every entry not set here is black.
    img.img.format.palette[7] = 0x00F00A00;
    img.img.format.palette[9] = 0x00FF0000;
    // Entries 9 and 12 are the same red, so drawing (255, 0, 0) shows that the first of equal
    // matches wins.
    img.img.format.palette[12] = 0x00FF0000;
    struct Colour {
      int red, green;
      uint8_t index;
    };
    // Red 238 with green 12 is off by 2 in each from entry 7, (240, 10, 0), but by 17 and 12 from
    // entry 9. Red 5 is nearest to black, whose first entry is 0.
    for (const Colour& colour : {Colour{5, 0, 0}, Colour{238, 12, 7}, Colour{255, 0, 9}}) {
      // The background is 0x33 because 0 is itself one of the indices drawn; on a zeroed image
      // that circle could not be seen.
      img.Clear(0x33);
      EXPECT_EQ(BaseImage_DrawCircle(&img.img, c.cx, c.cy, c.radius, colour.red, colour.green, 0, 255, c.fill), 0);
      EXPECT_EQ(img.Rows(colour.index), c.rows) << c.name << ", red " << colour.red;
    }
    EXPECT_TRUE(img.GuardsIntact()) << c.name;
  }
  EXPECT_EQ(Mem_GetBlockCount(), blocks) << "the row flags are freed";
}

TEST(BaseImageEdit, PremultiplyAlpha) {
  BASEIMAGE img;
  ASSERT_EQ(BaseImage_AllocARGB8(1, 1, &img), 0);
  // Each colour is multiplied by alpha / 255, here 128 / 255: 0xFF becomes 0x80, 0x80 becomes 0x40
  // and 0x40 becomes 0x20. Alpha itself stays.
  Pixel_Store(img.pixels, 4, 0x80FF8040);
  EXPECT_EQ(BaseImage_PremultiplyAlpha(&img), 0);
  EXPECT_EQ(Pixel_Load(img.pixels, 4), 0x80804020u);
  BaseImage_Free(&img);

  ASSERT_EQ(BaseImage_AllocXRGB8(1, 1, &img), 0);
  // The unused top byte is 0. Taken for an alpha, it would turn the whole pixel black.
  Pixel_Store(img.pixels, 4, 0x00FF8040);
  EXPECT_EQ(BaseImage_PremultiplyAlpha(&img), 0);
  EXPECT_EQ(Pixel_Load(img.pixels, 4), 0x00FF8040u) << "no alpha channel: unchanged";
  BaseImage_Free(&img);

  // Another format with alpha is converted to ARGB8 first.
  const int blocks = Mem_GetBlockCount();
  ColorData abgr;
  ColorData_SetABGR8(&abgr);
  ASSERT_EQ(BaseImage_AllocFormat(2, 1, &abgr, &img), 0);
  Pixel_Store(img.pixels, 4, 0x804080FF);  // alpha 0x80, blue 0x40, green 0x80, red 0xFF
  // White with alpha 0 must come out as zero in all channels.
  Pixel_Store(img.pixels + 4, 4, 0x00FFFFFF);
  EXPECT_EQ(BaseImage_PremultiplyAlpha(&img), 0);
  // The image is converted in place, so the caller's format changes as well as its pixels. Code
  // that remembered the old masks would read red and blue the wrong way round.
  EXPECT_EQ(img.format.redMask, 0xFF0000u);
  EXPECT_EQ(img.format.alphaMask, 0xFF000000u);
  EXPECT_EQ(Pixel_Load(img.pixels, 4), 0x80804020u);
  EXPECT_EQ(Pixel_Load(img.pixels + 4, 4), 0x00000000u);
  BaseImage_Free(&img);
  // The conversion needs pixels in a new format. An equal count after the one BaseImage_Free shows
  // that no block from before or during it was left behind.
  EXPECT_EQ(Mem_GetBlockCount(), blocks);
}

}  // namespace
